#include "AgentChat/ChatEventStreamReader.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cstring>

namespace {
QByteArrayView trimSpacesAndTabs(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && (v[b] == ' ' || v[b] == '\t')) ++b;
    while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t')) --e;
    return v.sliced(b, e - b);
}
} // namespace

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
        if (q == end) {
            m_partial.append(p, q - p);
            break;
        }
        bool keepGoing;
        if (m_partial.isEmpty()) {
            keepGoing = line(QByteArrayView(p, q - p));
        } else {
            m_partial.append(p, q - p);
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

bool ChatEventStreamReader::line(QByteArrayView text)
{
    if (text.startsWith("event:")) {
        const QByteArrayView name = trimSpacesAndTabs(text.sliced(6));
        if (name != QByteArrayView(m_eventRaw)) {
            m_eventRaw = name.toByteArray();
            m_event = QString::fromUtf8(name);
        }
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
    m_data.append('\n');
    m_data.append(rest);
    if (!mayBeWholeObject(m_data))
        return true; // not an object yet: keep collecting
    bool dispatched = false;
    const QByteArray data = m_data;
    m_data.resize(0);
    m_hasData = false;
    const bool keepGoing = dispatchIfObject(data, &dispatched);
    if (!dispatched) {
        m_data = data;
        m_hasData = true;
    }
    return keepGoing;
}

bool ChatEventStreamReader::dispatchIfObject(QByteArrayView text, bool *dispatched)
{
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
    int depth = 0;
    bool inString = false;
    for (; p < end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\') {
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
            if (--depth == 0)
                return p + 1 == end;
        }
    }
    return false;
}
