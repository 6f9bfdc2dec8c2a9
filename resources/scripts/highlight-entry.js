// Entry point for code blocks: evaluated after highlight.min.js in the same
// engine. Turns the library's HTML into plain segments whose texts join back
// to the code exactly; each segment carries the innermost class around it.
var __quorHighlight = (function () {
    var entities = { amp: "&", lt: "<", gt: ">", quot: "\"", "#x27": "'", "#39": "'" };
    function unescape(text) {
        return text.replace(/&(amp|lt|gt|quot|#x27|#39);/g, function (m, name) { return entities[name]; });
    }
    // Names this library version writes where the colour table knows another.
    var renamed = { "meta-string": "string", "meta-keyword": "keyword" };
    function className(attr) {
        var first = attr.split(/\s+/)[0] || "";
        if (first.indexOf("hljs-") === 0) first = first.substring(5);
        return renamed[first] || first;
    }
    function plain(code) { return [{ text: code, cls: "" }]; }

    function highlight(code, language) {
        if (typeof code !== "string" || code.length === 0) return [];
        var lib = typeof hljs !== "undefined" ? hljs : exports;
        if (!lib || !language || !lib.getLanguage(language)) return plain(code);
        var html;
        try {
            html = lib.highlight(language, code, true).value;
        } catch (e) {
            return plain(code);
        }
        var out = [];
        var stack = [];
        var pattern = /<span class="([^"]*)">|<\/span>|[^<]+/g;
        var match;
        while ((match = pattern.exec(html)) !== null) {
            if (match[1] !== undefined) {
                var cls = className(match[1]);
                // A function's own scope only wraps its name and parameters.
                if (cls === "title" && stack.length && stack[stack.length - 1] === "function") cls = "function_";
                stack.push(cls);
            } else if (match[0] === "</span>") {
                stack.pop();
            } else {
                var top = stack.length ? stack[stack.length - 1] : "";
                if (top === "function" || top === "subst") top = "";
                var text = unescape(match[0]);
                if (out.length && out[out.length - 1].cls === top) out[out.length - 1].text += text;
                else out.push({ text: text, cls: top });
            }
        }
        return out;
    }
    return { highlight: highlight };
})();
