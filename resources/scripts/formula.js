// Table formulas: an expression language over the fields of one record.
//
// Stored formulas name fields by id ({#id}); the editor shows them by name
// ({Name}). Inside braces "\}" stands for "}" and "\\" for "\". Every function
// below the engine is pure: the host passes the whole field list (and records)
// on every call and keeps nothing here between calls.
//
// Errors end up as cell texts:
//   #ERROR!  the formula does not parse
//   #REF!    it names a field that no longer exists
//   #CYCLE!  it depends on itself through other formula fields
//   #VALUE!  a value of the wrong kind (text where a number is needed, a bad date)
//   #DIV/0!  division by zero, or AVERAGE of nothing
//   #NUM!    a result that is not a finite number, or DATEDIF with start after end
//   #NAME?   an unknown function

var FormulaErrors = {
    syntax: "#ERROR!",
    ref: "#REF!",
    cycle: "#CYCLE!",
    value: "#VALUE!",
    div0: "#DIV/0!",
    num: "#NUM!",
    name: "#NAME?"
};

function FormulaError(code) {
    this.code = code;
}

// `reason` names the refusal for the editor, which words it in the interface's language;
// `detail` is the part of the formula it points at, when there is one.
function FormulaSyntaxError(message, reason, detail) {
    this.message = message;
    this.reason = reason;
    this.detail = detail;
}

function refusal(message, reason, detail) {
    var out = { error: message };
    if (reason !== undefined) out.reason = reason;
    if (detail !== undefined) out.detail = String(detail);
    return out;
}

function isError(v) {
    return v instanceof FormulaError;
}

// ---- Tokens -------------------------------------------------------------------

// mode "stored": {#id} references; mode "editable": {Name} references.
function tokenize(text, mode) {
    var tokens = [];
    var i = 0;
    var n = text.length;
    while (i < n) {
        var c = text.charAt(i);
        if (c === " " || c === "\t" || c === "\n" || c === "\r") {
            i++;
            continue;
        }
        var start = i;
        if (c === "{") {
            var inner = "";
            i++;
            var closed = false;
            while (i < n) {
                var d = text.charAt(i);
                if (d === "\\" && i + 1 < n) {
                    inner += text.charAt(i + 1);
                    i += 2;
                } else if (d === "}") {
                    i++;
                    closed = true;
                    break;
                } else {
                    inner += d;
                    i++;
                }
            }
            if (!closed)
                throw new FormulaSyntaxError("A field reference is missing its closing brace", "openReference");
            if (mode === "stored") {
                if (inner.charAt(0) !== "#")
                    throw new FormulaSyntaxError("A stored reference must name a field id", "storedReference");
                tokens.push({ t: "ref", id: inner.substring(1), start: start, end: i });
            } else {
                tokens.push({ t: "ref", name: inner, start: start, end: i });
            }
            continue;
        }
        if (c === "\"") {
            var s = "";
            i++;
            var ended = false;
            while (i < n) {
                var e = text.charAt(i);
                if (e === "\"") {
                    if (text.charAt(i + 1) === "\"") {
                        s += "\"";
                        i += 2;
                        continue;
                    }
                    i++;
                    ended = true;
                    break;
                }
                s += e;
                i++;
            }
            if (!ended)
                throw new FormulaSyntaxError("A text is missing its closing quote", "openText");
            tokens.push({ t: "str", v: s, start: start, end: i });
            continue;
        }
        if ((c >= "0" && c <= "9") || (c === "." && text.charAt(i + 1) >= "0" && text.charAt(i + 1) <= "9")) {
            var m = /^(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?/.exec(text.substring(i));
            tokens.push({ t: "num", v: Number(m[0]), start: start, end: i + m[0].length });
            i += m[0].length;
            continue;
        }
        if ((c >= "A" && c <= "Z") || (c >= "a" && c <= "z") || c === "_") {
            var w = /^[A-Za-z_][A-Za-z0-9_]*/.exec(text.substring(i))[0];
            tokens.push({ t: "word", v: w.toUpperCase(), start: start, end: i + w.length });
            i += w.length;
            continue;
        }
        var two = text.substring(i, i + 2);
        if (two === "<=" || two === ">=" || two === "<>" || two === "!=") {
            tokens.push({ t: "op", v: two === "!=" ? "<>" : two, start: start, end: i + 2 });
            i += 2;
            continue;
        }
        if ("+-*/&=<>(),".indexOf(c) >= 0) {
            tokens.push({ t: c === "(" || c === ")" || c === "," ? c : "op", v: c, start: start, end: i + 1 });
            i++;
            continue;
        }
        throw new FormulaSyntaxError("Unexpected character " + c, "unexpectedCharacter", c);
    }
    return tokens;
}

// ---- Parser -------------------------------------------------------------------

var FunctionArity = {
    IF: [2, 3], AND: [1, Infinity], OR: [1, Infinity], NOT: [1, 1],
    SUM: [1, Infinity], AVERAGE: [1, Infinity], MIN: [1, Infinity], MAX: [1, Infinity],
    ROUND: [1, 2], ABS: [1, 1],
    CONCAT: [1, Infinity], LEN: [1, 1], LEFT: [1, 2], RIGHT: [1, 2],
    UPPER: [1, 1], LOWER: [1, 1], TRIM: [1, 1],
    TODAY: [0, 0], DATEDIF: [3, 3]
};

function parse(tokens) {
    var pos = 0;
    var term, additive, concat, comparison;
    function peek() { return tokens[pos]; }
    function isOp(tok, ops) { return tok && tok.t === "op" && ops.indexOf(tok.v) >= 0; }
    function expect(type) {
        var tok = tokens[pos];
        if (!tok || tok.t !== type)
            throw tok ? unexpected(tok) : new FormulaSyntaxError("The formula ends too early", "endsEarly");
        pos++;
        return tok;
    }
    function describe(tok) {
        if (tok.t === "num") return "number " + tok.v;
        if (tok.t === "str") return "text";
        if (tok.t === "ref") return "field reference";
        return "\"" + (tok.v === undefined ? tok.t : tok.v) + "\"";
    }
    // The token as it stands in the formula, for a reason worded by the editor.
    function spelled(tok) {
        if (tok.t === "str") return "\"" + tok.v + "\"";
        if (tok.t === "ref") return "{" + (tok.name !== undefined ? tok.name : "#" + tok.id) + "}";
        return String(tok.v === undefined ? tok.t : tok.v);
    }
    function unexpected(tok) {
        return new FormulaSyntaxError("Unexpected " + describe(tok), "unexpected", spelled(tok));
    }
    function binary(next, ops) {
        return function () {
            var left = next();
            while (isOp(peek(), ops)) {
                var op = tokens[pos++].v;
                left = { k: "bin", op: op, a: left, b: next() };
            }
            return left;
        };
    }
    function unary() {
        var tok = peek();
        if (isOp(tok, ["-", "+"])) {
            pos++;
            var operand = unary();
            return tok.v === "-" ? { k: "neg", a: operand } : { k: "pos", a: operand };
        }
        return primary();
    }
    function primary() {
        var tok = peek();
        if (!tok)
            throw new FormulaSyntaxError("The formula ends too early", "endsEarly");
        pos++;
        if (tok.t === "num") return { k: "lit", v: tok.v };
        if (tok.t === "str") return { k: "lit", v: tok.v };
        if (tok.t === "ref") return { k: "ref", id: tok.id, name: tok.name, tok: tok };
        if (tok.t === "(") {
            var inner = comparison();
            expect(")");
            return inner;
        }
        if (tok.t === "word") {
            if (peek() && peek().t === "(") {
                pos++;
                var args = [];
                if (peek() && peek().t === ")") {
                    pos++;
                } else {
                    for (;;) {
                        args.push(comparison());
                        if (peek() && peek().t === ",") {
                            pos++;
                            continue;
                        }
                        expect(")");
                        break;
                    }
                }
                return { k: "call", name: tok.v, args: args };
            }
            if (tok.v === "TRUE") return { k: "lit", v: true };
            if (tok.v === "FALSE") return { k: "lit", v: false };
            throw new FormulaSyntaxError("Unknown name " + tok.v, "unknownName", tok.v);
        }
        throw unexpected(tok);
    }
    term = binary(unary, ["*", "/"]);
    additive = binary(term, ["+", "-"]);
    concat = binary(additive, ["&"]);
    comparison = binary(concat, ["=", "<>", "<", ">", "<=", ">="]);
    if (tokens.length === 0)
        return null;
    var tree = comparison();
    if (pos < tokens.length)
        throw unexpected(tokens[pos]);
    return tree;
}

function walk(node, visit) {
    if (!node) return;
    visit(node);
    if (node.a) walk(node.a, visit);
    if (node.b) walk(node.b, visit);
    if (node.args) for (var i = 0; i < node.args.length; i++) walk(node.args[i], visit);
}

// ---- Values -------------------------------------------------------------------

function numberText(n) {
    return String(n);
}

function toText(v) {
    if (v === null) return "";
    if (typeof v === "number") return numberText(v);
    if (typeof v === "boolean") return v ? "true" : "false";
    return v;
}

var NumberPattern = /^[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/;

function toNumber(v) {
    if (typeof v === "number") return v;
    if (v === null) return 0;
    if (typeof v === "boolean") return v ? 1 : 0;
    var s = v.trim();
    if (s === "") return 0;
    if (!NumberPattern.test(s)) return new FormulaError(FormulaErrors.value);
    var n = Number(s);
    return isFinite(n) ? n : new FormulaError(FormulaErrors.value);
}

function toBoolean(v) {
    if (typeof v === "boolean") return v;
    if (v === null) return false;
    if (typeof v === "number") return v !== 0;
    var s = v.trim().toLowerCase();
    if (s === "" || s === "false") return false;
    if (s === "true") return true;
    if (NumberPattern.test(s)) return Number(s) !== 0;
    return new FormulaError(FormulaErrors.value);
}

function finite(n) {
    return isFinite(n) ? n : new FormulaError(FormulaErrors.num);
}

// Code points, so that a character outside the basic plane counts once.
function chars(s) {
    var out = [];
    for (var i = 0; i < s.length; i++) {
        var c = s.charCodeAt(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.length) {
            var d = s.charCodeAt(i + 1);
            if (d >= 0xDC00 && d <= 0xDFFF) {
                out.push(s.substring(i, i + 2));
                i++;
                continue;
            }
        }
        out.push(s.charAt(i));
    }
    return out;
}

function parseDay(v) {
    if (isError(v)) return v;
    var s = toText(v);
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s);
    if (!m) return new FormulaError(FormulaErrors.value);
    var y = Number(m[1]), mo = Number(m[2]), d = Number(m[3]);
    var t = Date.UTC(y, mo - 1, d);
    var back = new Date(t);
    if (back.getUTCFullYear() !== y || back.getUTCMonth() !== mo - 1 || back.getUTCDate() !== d)
        return new FormulaError(FormulaErrors.value);
    return { y: y, m: mo, d: d, t: t };
}

function pad(n, width) {
    var s = String(n);
    while (s.length < width) s = "0" + s;
    return s;
}

function compareValues(a, b) {
    var numeric = (typeof a === "number" || a === null || typeof a === "boolean")
        && (typeof b === "number" || b === null || typeof b === "boolean");
    if (numeric) {
        var x = toNumber(a), y = toNumber(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    var s = toText(a).toLowerCase(), t = toText(b).toLowerCase();
    return s < t ? -1 : (s > t ? 1 : 0);
}

// ---- Functions ----------------------------------------------------------------

function numbersOf(values) {
    var out = [];
    for (var i = 0; i < values.length; i++) {
        var v = values[i];
        if (isError(v)) return v;
        if (v === null) continue;
        var n = toNumber(v);
        if (isError(n)) return n;
        out.push(n);
    }
    return out;
}

var Functions = {
    AND: function (args) {
        var result = true;
        for (var i = 0; i < args.length; i++) {
            var b = toBoolean(args[i]);
            if (isError(args[i])) return args[i];
            if (isError(b)) return b;
            result = result && b;
        }
        return result;
    },
    OR: function (args) {
        var result = false;
        for (var i = 0; i < args.length; i++) {
            var b = toBoolean(args[i]);
            if (isError(args[i])) return args[i];
            if (isError(b)) return b;
            result = result || b;
        }
        return result;
    },
    NOT: function (args) {
        var b = isError(args[0]) ? args[0] : toBoolean(args[0]);
        return isError(b) ? b : !b;
    },
    SUM: function (args) {
        var ns = numbersOf(args);
        if (isError(ns)) return ns;
        var total = 0;
        for (var i = 0; i < ns.length; i++) total += ns[i];
        return finite(total);
    },
    AVERAGE: function (args) {
        var ns = numbersOf(args);
        if (isError(ns)) return ns;
        if (ns.length === 0) return new FormulaError(FormulaErrors.div0);
        var total = 0;
        for (var i = 0; i < ns.length; i++) total += ns[i];
        return finite(total / ns.length);
    },
    MIN: function (args) {
        var ns = numbersOf(args);
        if (isError(ns)) return ns;
        return ns.length === 0 ? 0 : Math.min.apply(null, ns);
    },
    MAX: function (args) {
        var ns = numbersOf(args);
        if (isError(ns)) return ns;
        return ns.length === 0 ? 0 : Math.max.apply(null, ns);
    },
    ROUND: function (args) {
        var x = isError(args[0]) ? args[0] : toNumber(args[0]);
        if (isError(x)) return x;
        var digits = args.length > 1 ? (isError(args[1]) ? args[1] : toNumber(args[1])) : 0;
        if (isError(digits)) return digits;
        digits = Math.trunc(digits);
        if (digits > 15 || digits < -15) return new FormulaError(FormulaErrors.num);
        // Through the decimal text so that 1.005 rounds the way it is written.
        var sign = x < 0 ? -1 : 1;
        var shifted = Number(Math.abs(x) + "e" + digits);
        if (!isFinite(shifted)) return finite(x);
        return finite(sign * Number(Math.round(shifted) + "e" + (-digits)));
    },
    ABS: function (args) {
        var x = isError(args[0]) ? args[0] : toNumber(args[0]);
        return isError(x) ? x : Math.abs(x);
    },
    CONCAT: function (args) {
        var s = "";
        for (var i = 0; i < args.length; i++) {
            if (isError(args[i])) return args[i];
            s += toText(args[i]);
        }
        return s;
    },
    LEN: function (args) {
        return isError(args[0]) ? args[0] : chars(toText(args[0])).length;
    },
    LEFT: function (args) {
        if (isError(args[0])) return args[0];
        var n = args.length > 1 ? (isError(args[1]) ? args[1] : toNumber(args[1])) : 1;
        if (isError(n)) return n;
        if (n < 0) return new FormulaError(FormulaErrors.value);
        return chars(toText(args[0])).slice(0, Math.floor(n)).join("");
    },
    RIGHT: function (args) {
        if (isError(args[0])) return args[0];
        var n = args.length > 1 ? (isError(args[1]) ? args[1] : toNumber(args[1])) : 1;
        if (isError(n)) return n;
        if (n < 0) return new FormulaError(FormulaErrors.value);
        var cs = chars(toText(args[0]));
        n = Math.min(Math.floor(n), cs.length);
        return n === 0 ? "" : cs.slice(cs.length - n).join("");
    },
    UPPER: function (args) {
        return isError(args[0]) ? args[0] : toText(args[0]).toUpperCase();
    },
    LOWER: function (args) {
        return isError(args[0]) ? args[0] : toText(args[0]).toLowerCase();
    },
    TRIM: function (args) {
        return isError(args[0]) ? args[0] : toText(args[0]).replace(/\s+/g, " ").trim();
    },
    TODAY: function (args, context) {
        return context.today;
    },
    DATEDIF: function (args) {
        var start = parseDay(args[0]);
        if (isError(start)) return start;
        var end = parseDay(args[1]);
        if (isError(end)) return end;
        if (isError(args[2])) return args[2];
        if (start.t > end.t) return new FormulaError(FormulaErrors.num);
        var unit = toText(args[2]).toUpperCase();
        if (unit === "D") return Math.round((end.t - start.t) / 86400000);
        var months = (end.y - start.y) * 12 + (end.m - start.m) - (end.d < start.d ? 1 : 0);
        if (unit === "M") return months;
        if (unit === "Y") return Math.floor(months / 12);
        return new FormulaError(FormulaErrors.value);
    }
};

// ---- Compilation --------------------------------------------------------------

// A compiled formula is a function of one record's evaluation context.
function compile(node, fieldById) {
    switch (node.k) {
    case "lit":
        var value = node.v;
        return function () { return value; };
    case "ref":
        var field = fieldById[node.id];
        if (!field) {
            var missing = new FormulaError(FormulaErrors.ref);
            return function () { return missing; };
        }
        var id = node.id;
        if (field.type === "formula")
            return function (ctx) { return ctx.formula(id); };
        var read = cellReader(field);
        return function (ctx) { return read(ctx.cells[id]); };
    case "neg":
    case "pos":
        var operand = compile(node.a, fieldById);
        var negate = node.k === "neg";
        return function (ctx) {
            var v = operand(ctx);
            if (isError(v)) return v;
            var x = toNumber(v);
            if (isError(x)) return x;
            return negate ? -x : x;
        };
    case "bin":
        return compileBinary(node.op, compile(node.a, fieldById), compile(node.b, fieldById));
    case "call":
        return compileCall(node, fieldById);
    }
    throw new FormulaSyntaxError("Unknown node");
}

function compileBinary(op, left, right) {
    if (op === "&") {
        return function (ctx) {
            var a = left(ctx); if (isError(a)) return a;
            var b = right(ctx); if (isError(b)) return b;
            return toText(a) + toText(b);
        };
    }
    if (op === "+" || op === "-" || op === "*" || op === "/") {
        return function (ctx) {
            var a = left(ctx); if (isError(a)) return a;
            var b = right(ctx); if (isError(b)) return b;
            var x = typeof a === "number" ? a : toNumber(a); if (isError(x)) return x;
            var y = typeof b === "number" ? b : toNumber(b); if (isError(y)) return y;
            switch (op) {
            case "+": return finite(x + y);
            case "-": return finite(x - y);
            case "*": return finite(x * y);
            default:
                if (y === 0) return new FormulaError(FormulaErrors.div0);
                return finite(x / y);
            }
        };
    }
    return function (ctx) {
        var a = left(ctx); if (isError(a)) return a;
        var b = right(ctx); if (isError(b)) return b;
        var c = compareValues(a, b);
        switch (op) {
        case "=": return c === 0;
        case "<>": return c !== 0;
        case "<": return c < 0;
        case ">": return c > 0;
        case "<=": return c <= 0;
        default: return c >= 0;
        }
    };
}

function compileCall(node, fieldById) {
    var args = [];
    for (var i = 0; i < node.args.length; i++) args.push(compile(node.args[i], fieldById));
    var arity = FunctionArity[node.name];
    if (!arity || args.length < arity[0] || args.length > arity[1]) {
        var bad = new FormulaError(arity ? FormulaErrors.syntax : FormulaErrors.name);
        return function () { return bad; };
    }
    if (node.name === "IF") {
        return function (ctx) {
            var c = args[0](ctx);
            if (isError(c)) return c;
            var b = toBoolean(c);
            if (isError(b)) return b;
            if (b) return args[1](ctx);
            return args.length > 2 ? args[2](ctx) : null;
        };
    }
    var fn = Functions[node.name];
    return function (ctx) {
        var values = new Array(args.length);
        for (var k = 0; k < args.length; k++) values[k] = args[k](ctx);
        return fn(values, ctx);
    };
}

// How a stored cell reads inside a formula, by the referenced field's type.
function cellReader(field) {
    var type = field.type;
    if (type === "number") {
        return function (v) {
            if (typeof v === "number") return v;
            if (typeof v === "string") {
                var n = toNumber(v);
                return isError(n) ? v : n;
            }
            if (typeof v === "boolean") return v ? 1 : 0;
            return null;
        };
    }
    if (type === "checkbox")
        return function (v) { return v === true || v === 1; };
    if (type === "select" || type === "multiSelect") {
        var names = {};
        var order = [];
        var choices = field.choices;
        for (var i = 0; i < choices.length; i++) {
            if (!(choices[i].id in names)) names[choices[i].id] = choices[i].name;
            order.push(choices[i]);
        }
        return function (v) {
            if (typeof v === "string") return type === "select" ? (v in names ? names[v] : null) : v;
            if (Array.isArray(v)) {
                var shown = [];
                for (var k = 0; k < order.length; k++) if (v.indexOf(order[k].id) >= 0) shown.push(order[k].name);
                return shown.length ? shown.join(", ") : null;
            }
            if (typeof v === "number" || typeof v === "boolean") return toText(v);
            return null;
        };
    }
    if (type === "image")
        return function (v) { return v && typeof v === "object" && typeof v.name === "string" ? v.name : null; };
    return function (v) {
        if (typeof v === "string") return v === "" ? null : v;
        if (typeof v === "number" || typeof v === "boolean") return v;
        return null;
    };
}

// ---- Fields -------------------------------------------------------------------

function fieldTable(fields) {
    var byId = {};
    var list = [];
    for (var i = 0; i < fields.length; i++) {
        var f = fields[i];
        if (!f || typeof f.id !== "string" || f.id in byId) continue;
        var choices = [];
        var raw = f.options && Array.isArray(f.options.choices) ? f.options.choices : [];
        for (var k = 0; k < raw.length; k++) {
            var c = raw[k];
            if (c && typeof c.id === "string")
                choices.push({ id: c.id, name: typeof c.name === "string" ? c.name : "Option" });
        }
        var entry = {
            id: f.id,
            name: typeof f.name === "string" ? f.name : "",
            type: typeof f.type === "string" ? f.type : "text",
            formula: typeof f.formula === "string" ? f.formula : "",
            choices: choices
        };
        byId[f.id] = entry;
        list.push(entry);
    }
    return { byId: byId, list: list };
}

function escapeReference(text) {
    return text.replace(/\\/g, "\\\\").replace(/\}/g, "\\}");
}

function referencedIds(tree) {
    var ids = [];
    walk(tree, function (node) { if (node.k === "ref" && ids.indexOf(node.id) < 0) ids.push(node.id); });
    return ids;
}

// Formula fields in an order where each comes after the formula fields it uses;
// those on a cycle are marked.
function evaluationPlan(table, trees) {
    var order = [];
    var state = {};
    var cyclic = {};
    var stack = [];
    function visit(id) {
        if (state[id] === 2) return;
        if (state[id] === 1) {
            for (var k = stack.indexOf(id); k < stack.length; k++) cyclic[stack[k]] = true;
            return;
        }
        state[id] = 1;
        stack.push(id);
        var deps = trees[id] ? referencedIds(trees[id]) : [];
        for (var i = 0; i < deps.length; i++) {
            var dep = table.byId[deps[i]];
            if (dep && dep.type === "formula") visit(dep.id);
        }
        stack.pop();
        state[id] = 2;
        order.push(id);
    }
    for (var i = 0; i < table.list.length; i++)
        if (table.list[i].type === "formula") visit(table.list[i].id);
    return { order: order, cyclic: cyclic };
}

function todayText(options) {
    if (options && typeof options.today === "string") return options.today;
    var now = new Date();
    return pad(now.getFullYear(), 4) + "-" + pad(now.getMonth() + 1, 2) + "-" + pad(now.getDate(), 2);
}

function storedValue(v) {
    if (isError(v)) return v.code;
    if (typeof v === "number") return isFinite(v) ? v : FormulaErrors.num;
    return v;
}

// ---- Entry points ---------------------------------------------------------------

function formulaRecords(fields, records, options) {
    var table = fieldTable(fields);
    var trees = {};
    var compiled = {};
    var broken = {};
    for (var i = 0; i < table.list.length; i++) {
        var f = table.list[i];
        if (f.type !== "formula") continue;
        try {
            trees[f.id] = parse(tokenize(f.formula, "stored"));
            compiled[f.id] = trees[f.id] ? compile(trees[f.id], table.byId) : null;
        } catch (e) {
            if (!(e instanceof FormulaSyntaxError)) throw e;
            broken[f.id] = true;
        }
    }
    var plan = evaluationPlan(table, trees);
    var today = todayText(options);
    var out = new Array(records.length);
    for (var r = 0; r < records.length; r++) {
        var record = records[r];
        var cells = record && record.cells && typeof record.cells === "object" && !Array.isArray(record.cells)
            ? record.cells : {};
        var values = {};
        var ctx = {
            cells: cells,
            today: today,
            formula: function (id) { return id in values ? values[id] : null; }
        };
        for (var p = 0; p < plan.order.length; p++) {
            var id = plan.order[p];
            if (broken[id]) values[id] = new FormulaError(FormulaErrors.syntax);
            else if (plan.cyclic[id]) values[id] = new FormulaError(FormulaErrors.cycle);
            else values[id] = compiled[id] ? compiled[id](ctx) : null;
        }
        var newCells = {};
        for (var key in cells) if (!(key in values)) newCells[key] = cells[key];
        for (var vid in values) {
            var v = storedValue(values[vid]);
            if (v !== null && v !== "") newCells[vid] = v;
        }
        var copy = {};
        for (var rk in record) copy[rk] = record[rk];
        copy.cells = newCells;
        out[r] = copy;
    }
    return out;
}

function editableFormula(field, fields) {
    var source = field && typeof field.formula === "string" ? field.formula : "";
    var table = fieldTable(fields);
    var tokens;
    try {
        tokens = tokenize(source, "stored");
    } catch (e) {
        if (!(e instanceof FormulaSyntaxError)) throw e;
        return source;
    }
    var text = "";
    var at = 0;
    for (var i = 0; i < tokens.length; i++) {
        var tok = tokens[i];
        if (tok.t !== "ref") continue;
        var target = table.byId[tok.id];
        text += source.substring(at, tok.start) + "{" + escapeReference(target ? target.name : "#REF!") + "}";
        at = tok.end;
    }
    return text + source.substring(at);
}

function prepareFormula(text, fields, fieldId) {
    var table = fieldTable(fields);
    var self = table.byId[fieldId];
    var tokens, tree;
    try {
        tokens = tokenize(text, "editable");
        tree = parse(tokens);
    } catch (e) {
        if (!(e instanceof FormulaSyntaxError)) throw e;
        return refusal(e.message, e.reason, e.detail);
    }
    var source = "";
    var at = 0;
    for (var i = 0; i < tokens.length; i++) {
        var tok = tokens[i];
        if (tok.t !== "ref") continue;
        var target = null;
        for (var k = 0; k < table.list.length; k++) {
            if (table.list[k].name === tok.name && table.list[k].id !== fieldId) {
                target = table.list[k];
                break;
            }
        }
        if (!target) {
            if (self && self.name === tok.name) return refusal("A formula cannot refer to its own field", "ownField");
            return refusal("Unknown field: " + tok.name, "unknownField", tok.name);
        }
        tok.id = target.id;
        source += text.substring(at, tok.start) + "{#" + escapeReference(target.id) + "}";
        at = tok.end;
    }
    source += text.substring(at);
    if (tree) {
        var problem = null;
        walk(tree, function (node) {
            if (problem || node.k !== "call") return;
            var arity = FunctionArity[node.name];
            if (!arity) problem = refusal("Unknown function: " + node.name, "unknownFunction", node.name);
            else if (node.args.length < arity[0] || node.args.length > arity[1])
                problem = refusal(node.name + " does not take " + node.args.length + " argument" + (node.args.length === 1 ? "" : "s"),
                                  "argumentCount", node.name);
        });
        if (problem) return problem;
        // Reference nodes carry their token, which now holds the resolved id.
        walk(tree, function (node) { if (node.k === "ref") node.id = node.tok.id; });
        var trees = {};
        for (var j = 0; j < table.list.length; j++) {
            var f = table.list[j];
            if (f.type !== "formula" || f.id === fieldId) continue;
            try {
                trees[f.id] = parse(tokenize(f.formula, "stored"));
            } catch (e2) {
                if (!(e2 instanceof FormulaSyntaxError)) throw e2;
            }
        }
        trees[fieldId] = tree;
        if (self) {
            var saved = self.type;
            self.type = "formula";
            var plan = evaluationPlan(table, trees);
            self.type = saved;
            if (plan.cyclic[fieldId]) return refusal("Circular reference", "cycle");
        }
    }
    return { source: source.trim() };
}

function fieldReferences(fields, fieldId) {
    var table = fieldTable(fields);
    var out = [];
    for (var i = 0; i < table.list.length; i++) {
        var f = table.list[i];
        if (f.id === fieldId) continue;
        out.push({ name: f.name === "" ? "Untitled" : f.name, reference: "{" + escapeReference(f.name) + "}" });
    }
    return out;
}

export { formulaRecords, editableFormula, prepareFormula, fieldReferences };
