/*
 * Turns a server-sent event stream that arrives in chunks into callbacks, one per JSON object.
 * feed() cuts the bytes into lines and hands them to line(), which remembers the event name and
 * collects data until dispatchIfObject() can parse it as an object; finish() takes a last line
 * that had no line ending. A reader built with a PayloadSink first tries Direct, a one-pass read
 * straight into ChatStreamPayload, and falls back to the tree parsers for text that Direct
 * refuses. Once a sink returns false the reader stays stopped, and later calls return false.
 */
#include "AgentChat/ChatEventStreamReader.h"

#include <algorithm>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cstring>
#include <simdjson.h>

namespace {
namespace od = simdjson::ondemand;
// The result points into the same bytes, so it is valid only as long as they are; a blank input
// gives an empty view.
QByteArrayView trimSpacesAndTabs(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && (v[b] == ' ' || v[b] == '\t')) ++b;
    while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t')) --e;
    return v.sliced(b, e - b);
}
// Walks a value the payload does not keep, so that it is checked as fully as
// the tree parser checks it: the one-pass reader skips values unread.
simdjson::error_code checkValue(od::value v)
{
    od::json_type type;
    if (const auto e = v.type().get(type))
        return e;
    switch (type) {
    case od::json_type::object: {
        od::object o;
        if (const auto e = v.get_object().get(o))
            return e;
        for (auto member : o) {
            od::field f;
            std::string_view key;
            if (const auto e = std::move(member).get(f))
                return e;
            if (const auto e = f.unescaped_key().get(key))
                return e;
            if (const auto e = checkValue(f.value()))
                return e;
        }
        return simdjson::SUCCESS;
    }
    case od::json_type::array: {
        od::array a;
        if (const auto e = v.get_array().get(a))
            return e;
        for (auto element : a) {
            od::value x;
            if (const auto e = std::move(element).get(x))
                return e;
            if (const auto e = checkValue(x))
                return e;
        }
        return simdjson::SUCCESS;
    }
    // Reading the string also decodes its escapes, so a malformed escape is reported here.
    case od::json_type::string: {
        std::string_view s;
        return v.get_string().get(s);
    }
    case od::json_type::number: {
        od::number n;
        return v.get_number().get(n);
    }
    case od::json_type::boolean: {
        bool b;
        return v.get_bool().get(b);
    }
    case od::json_type::null: {
        bool isNull = false;
        if (const auto e = v.is_null().get(isNull))
            return e;
        // The type is judged by the first character, so a token that merely begins like null gets
        // this far and is refused.
        return isNull ? simdjson::SUCCESS : simdjson::N_ATOM_ERROR;
    }
    }
    return simdjson::INCORRECT_TYPE;
}

// The last text a member held, handed out again while it comes back: a run's
// events all carry the same thread and run ids, and each copy cost an
// allocation and a conversion per event.
struct RecentText {
    QByteArray bytes;
    QString text;

    QString take(std::string_view s)
    {
        const QByteArrayView view(s.data(), qsizetype(s.size()));
        // The null test covers the first call: an empty first value would otherwise match the
        // empty bytes and hand back a null string instead of an empty one.
        if (!text.isNull() && view == QByteArrayView(bytes))
            return text;
        bytes = view.toByteArray();
        text = QString::fromUtf8(view);
        return text;
    }
};

// A text member; any other value reads as absent, as JsonReader::lenient has it.
bool readText(od::value v, std::optional<QString> *out, RecentText *recent = nullptr)
{
    od::json_type type;
    // A simdjson error code used as a condition is true on failure, because SUCCESS is zero.
    if (v.type().get(type))
        return false;
    if (type != od::json_type::string) {
        *out = std::nullopt;
        // A number or null here is still a good read with no text; false is returned only if the
        // value itself is malformed.
        return !checkValue(v);
    }
    std::string_view s;
    if (v.get_string().get(s))
        return false;
    *out = recent ? recent->take(s) : QString::fromUtf8(s.data(), qsizetype(s.size()));
    return true;
}

// An object member, kept as Qt's object: its text goes to Qt's reader as the
// tree reader's does, so both give the same object.
bool readObject(od::value v, std::optional<QJsonObject> *out)
{
    od::json_type type;
    if (v.type().get(type))
        return false;
    if (type != od::json_type::object) {
        *out = std::nullopt;
        return !checkValue(v);
    }
    od::object o;
    std::string_view raw;
    if (v.get_object().get(o) || o.raw_json().get(raw))
        return false;
    QJsonParseError err;
    // The raw bytes are wrapped without a copy; they lie in the buffer owned by Direct, which does
    // not change during this call.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(raw.data(), qsizetype(raw.size())), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *out = doc.object();
    return true;
}

} // namespace

// Exists only in a reader built with a PayloadSink. The parser, buffer and recent texts are kept
// from one event to the next, so their memory is reused.
struct ChatEventStreamReader::Direct {
    ChatEventStreamReader::PayloadSink sink;
    od::parser parser;
    std::unique_ptr<char[]> buffer; // the payload and the parser's padding
    size_t capacity = 0;
    RecentText threadID, runID, stage, label;

    // The payload of one object in one pass over its members, repeated keys
    // read in order so that the last wins; false for anything the tree
    // readers must decide (invalid or unusual JSON).
    bool read(QByteArrayView text, ChatStreamPayload *p)
    {
        const size_t length = size_t(text.size());
        if (capacity < length + simdjson::SIMDJSON_PADDING) {
            // Growth at least doubles: with a capacity of 1000 and a need of 1100 it becomes 2000.
            // The old contents need no copying, since each call writes its payload afresh.
            capacity = std::max(length + simdjson::SIMDJSON_PADDING, capacity * 2);
            buffer = std::make_unique<char[]>(capacity);
        }
        std::memcpy(buffer.get(), text.data(), length);
        std::memset(buffer.get() + length, 0, simdjson::SIMDJSON_PADDING);
        od::document doc;
        od::object root;
        if (parser.iterate(simdjson::padded_string_view(buffer.get(), length, capacity)).get(doc) || doc.get_object().get(root))
            return false;
        for (auto member : root) {
            od::field f;
            std::string_view key;
            if (std::move(member).get(f) || f.unescaped_key().get(key))
                return false;
            od::value v = f.value();
            bool ok;
            if (key == "delta" || key == "stage") {
                // A delta or stage that is not a string ends up empty, matching the default that
                // fromJson() gives.
                std::optional<QString> t;
                const bool delta = key == "delta";
                ok = readText(v, &t, delta ? nullptr : &stage);
                (delta ? p->delta : p->stage) = t.value_or(QString());
            } else if (key == "thread_id") {
                ok = readText(v, &p->threadID, &threadID);
            } else if (key == "run_id") {
                ok = readText(v, &p->runID, &runID);
            } else if (key == "label") {
                ok = readText(v, &p->label, &label);
            } else if (key == "block") {
                ok = readObject(v, &p->block);
            } else if (key == "citation") {
                ok = readObject(v, &p->citation);
            } else if (key == "error") {
                std::optional<QJsonObject> o;
                ok = readObject(v, &o);
                p->error = o.value_or(QJsonObject());
            } else {
                // Unknown members are walked too, so {"x": tru} is refused here instead of
                // slipping through unread.
                ok = !checkValue(v);
            }
            if (!ok)
                return false;
        }
        // Anything after the object: the tree readers refuse it.
        const char *next = nullptr;
        // The sense is inverted: an error means that the input is used up, which is the good end.
        // For "{} x" a location is still found, so the result is false.
        return doc.current_location().get(next) != simdjson::SUCCESS;
    }
};

ChatEventStreamReader::ChatEventStreamReader(Sink sink) : m_sink(std::move(sink)) {}

// Both routes end in the same callback: m_sink converts a parsed tree to a payload first, while
// Direct calls the sink itself. The lambda copies sink before the body moves it, so that order
// must stay.
ChatEventStreamReader::ChatEventStreamReader(PayloadSink sink)
    : m_sink([sink](const QString &event, const JsonValueRef &payload) {
          return sink(event, ChatStreamPayload::fromJson(JsonReader(payload)));
      })
    , m_direct(std::make_unique<Direct>())
{
    m_direct->sink = std::move(sink);
}

// Defined here because the unique_ptr needs the complete Direct type to delete it.
ChatEventStreamReader::~ChatEventStreamReader() = default;

// A chunk may end anywhere, even inside a line or between CR and LF; m_partial and m_afterCR carry
// what is left over to the next call. LF, CR and CRLF each end a line.
bool ChatEventStreamReader::feed(QByteArrayView bytes)
{
    if (m_stopped)
        return false;
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    if (m_afterCR && p < end) {
        // The LF of a CRLF pair whose CR ended the previous chunk.
        if (*p == '\n') ++p;
        m_afterCR = false;
    }
    while (p < end) {
        // memchr is vectorised; the CR search stops at the next LF.
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *limit = nl ? nl : end;
        const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(limit - p)));
        const char *q = cr ? cr : limit;
        // No line ending was found, so the rest is kept until a later chunk or finish() completes
        // it.
        if (q == end) {
            m_partial.append(p, q - p);
            break;
        }
        bool keepGoing;
        if (m_partial.isEmpty()) {
            keepGoing = line(QByteArrayView(p, q - p));
        } else {
            m_partial.append(p, q - p);
            // line() gets a view of m_partial, so the buffer may be emptied only after it returns.
            keepGoing = line(m_partial);
            m_partial.resize(0); // keeps the buffer for the next split line
        }
        if (!keepGoing) {
            m_stopped = true;
            return false;
        }
        if (*q == '\r') {
            if (q + 1 < end) {
                if (q[1] == '\n') ++q;
            } else {
                m_afterCR = true;
            }
        }
        p = q + 1;
    }
    return true;
}

// To be called after the last feed(). The exchange empties m_partial, so a second call does not
// deliver the line again. Data that never became a whole object is not passed to the sink.
bool ChatEventStreamReader::finish()
{
    if (m_stopped)
        return false;
    if (!m_partial.isEmpty()) {
        const QByteArray last = std::exchange(m_partial, {});
        if (!line(last)) {
            m_stopped = true;
            return false;
        }
    }
    return true;
}

// Blank lines dispatch nothing here: a payload goes out as soon as its data lines form one object.
// The event name stays in force after that, so further data lines are delivered under the same
// name until the next event line.
bool ChatEventStreamReader::line(QByteArrayView text)
{
    if (text.startsWith("event:")) {
        const QByteArrayView name = trimSpacesAndTabs(text.sliced(6));
        if (name != QByteArrayView(m_eventRaw)) {
            m_eventRaw = name.toByteArray();
            m_event = QString::fromUtf8(name);
        }
        // A new event line drops data collected so far that never formed an object.
        m_data.resize(0);
        m_hasData = false;
        return true;
    }
    if (!text.startsWith("data:"))
        return true; // blank lines, comments and other fields
    const QByteArrayView rest = trimSpacesAndTabs(text.sliced(5));
    QByteArray joined;
    if (!m_hasData) {
        // The usual case, one whole object on one line: parse it in place.
        if (!rest.isEmpty() && rest.front() == '{' && rest.back() == '}') {
            // The brace test is only a hint: {"a":{} passes it but does not parse, so dispatched
            // stays false and the text is collected for the lines that follow.
            bool dispatched = false;
            const bool keepGoing = dispatchIfObject(rest, &dispatched);
            if (dispatched)
                return keepGoing;
        }
        m_data.resize(0);
        m_data.append(rest);
        m_hasData = true;
        return true;
    }
    // Data lines are joined with a newline: {"a": followed by 1} becomes one object of two lines.
    m_data.append('\n');
    m_data.append(rest);
    if (!mayBeWholeObject(m_data))
        return true; // not an object yet: keep collecting
    bool dispatched = false;
    // This copy keeps the bytes alive for the parse while the members are reset, so the collecting
    // state is already empty when the sink runs.
    const QByteArray data = m_data;
    m_data.resize(0);
    m_hasData = false;
    const bool keepGoing = dispatchIfObject(data, &dispatched);
    // Balanced but not parseable: the text goes back, and the next data line is added to it.
    if (!dispatched) {
        m_data = data;
        m_hasData = true;
    }
    return keepGoing;
}

// Tries the parsers in turn and stops at the first that yields an object. The two results are
// separate: *dispatched says whether a sink was called, and the return value is the sink's answer,
// or true when none was called.
bool ChatEventStreamReader::dispatchIfObject(QByteArrayView text, bool *dispatched)
{
    if (m_direct) {
        // read() can fail after filling some members, so this payload is dropped then and the tree
        // parsers start afresh.
        ChatStreamPayload payload;
        if (m_direct->read(text, &payload)) {
            *dispatched = true;
            return m_direct->sink(m_event, payload);
        }
    }
    if (const auto root = m_parser.parse(text, JsonDateStyle::Iso8601)) {
        if (!root->isObject())
            return true;
        *dispatched = true;
        return m_sink(m_event, *root);
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size()), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return true;
    *dispatched = true;
    return m_sink(m_event, JsonValueRef(doc.object(), JsonDateStyle::Iso8601));
}

// The tree counterpart of Direct::read(): both must know the same keys and the same defaults, or a
// payload would depend on which parser took it.
ChatStreamPayload ChatStreamPayload::fromJson(const JsonReader &r)
{
    ChatStreamPayload p;
    p.threadID = r.lenient<std::optional<QString>>(u"thread_id", std::nullopt);
    p.runID = r.lenient<std::optional<QString>>(u"run_id", std::nullopt);
    p.label = r.lenient<std::optional<QString>>(u"label", std::nullopt);
    p.stage = r.lenient<QString>(u"stage", {});
    p.delta = r.lenient<QString>(u"delta", {});
    p.block = r.lenient<std::optional<QJsonObject>>(u"block", std::nullopt);
    p.citation = r.lenient<std::optional<QJsonObject>>(u"citation", std::nullopt);
    p.error = r.lenient<QJsonObject>(u"error", {});
    return p;
}

bool ChatEventStreamReader::mayBeWholeObject(QByteArrayView text)
{
    // Braces balanced outside strings, closing at the last character: anything
    // else cannot parse as one object, so the parser need not try.
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    while (end > p && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r')) --end;
    if (p == end || *p != '{' || end[-1] != '}')
        return false;
    // Curly and square brackets share one count without being paired, so {[}} passes and is left
    // for the parser to refuse.
    int depth = 0;
    bool inString = false;
    for (; p < end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string.
                ++p;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // For {}{} the depth reaches 0 at the second character, before the end, so the answer
            // is false.
            if (--depth == 0)
                return p + 1 == end;
        }
    }
    // Reached when a string or bracket is still open, as in {"a":"} where the last brace belongs
    // to the string.
    return false;
}
