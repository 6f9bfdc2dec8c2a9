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
        const char *q = p;
        while (q < end && *q != '\n' && *q != '\r') ++q;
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
            m_partial.clear();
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
        m_event = QString::fromUtf8(trimSpacesAndTabs(text.sliced(6)));
        m_data.clear();
        return true;
    }
    if (!text.startsWith("data:"))
        return true; // blank lines, comments and other fields
    m_data.append(trimSpacesAndTabs(text.sliced(5)).toByteArray());
    QByteArray joined;
    if (m_data.size() == 1) {
        joined = m_data.first();
    } else {
        for (qsizetype i = 0; i < m_data.size(); ++i) {
            if (i) joined.append('\n');
            joined.append(m_data.at(i));
        }
    }
    // Cheap refusal before parsing: an object starts with "{".
    qsizetype first = 0;
    while (first < joined.size() && (joined[first] == '\n' || joined[first] == ' ' || joined[first] == '\t')) ++first;
    if (first == joined.size() || joined[first] != '{')
        return true;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(joined, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return true; // not an object yet: keep collecting
    m_data.clear();
    return m_sink(m_event, doc.object());
}
