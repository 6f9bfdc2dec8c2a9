#include "IsoDate.h"

#include <QTimeZone>
#include <cmath>

namespace IsoDate {

namespace {

// The text's units read as char16_t: UTF-16 as it is, UTF-8 byte by byte (a
// byte past ASCII matches no digit or separator, so both forms accept alike).
struct Utf16Units {
    QStringView text;
    qsizetype size() const { return text.size(); }
    char16_t at(qsizetype i) const { return text[i].unicode(); }
};

struct Utf8Units {
    QByteArrayView bytes;
    qsizetype size() const { return bytes.size(); }
    char16_t at(qsizetype i) const { return char16_t(uchar(bytes[i])); }
};

template <class Text>
bool digits(const Text &t, qsizetype from, qsizetype count, int &out)
{
    if (from + count > t.size())
        return false;
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = t.at(i);
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    out = v;
    return true;
}

const QDateTime &referenceEpoch()
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

template <class Text>
std::optional<QDateTime> parseUnits(const Text &t)
{
    int y, mo, d, h, mi, s;
    if (t.size() < 20 || !digits(t, 0, 4, y) || t.at(4) != u'-' || !digits(t, 5, 2, mo)
        || t.at(7) != u'-' || !digits(t, 8, 2, d) || t.at(10) != u'T' || !digits(t, 11, 2, h)
        || t.at(13) != u':' || !digits(t, 14, 2, mi) || t.at(16) != u':' || !digits(t, 17, 2, s))
        return std::nullopt;
    qsizetype i = 19;
    int msec = 0;
    if (i < t.size() && t.at(i) == u'.') {
        ++i;
        const qsizetype start = i;
        double fraction = 0, scale = 0.1;
        while (i < t.size() && t.at(i) >= u'0' && t.at(i) <= u'9') {
            fraction += (t.at(i) - u'0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start)
            return std::nullopt;
        msec = std::min(999, static_cast<int>(std::floor(fraction * 1000 + 1e-9)));
    }
    if (i >= t.size())
        return std::nullopt;
    int offsetSeconds = 0;
    if (t.at(i) == u'Z') {
        ++i;
    } else if (t.at(i) == u'+' || t.at(i) == u'-') {
        int oh, om;
        if (!digits(t, i + 1, 2, oh) || i + 3 >= t.size() || t.at(i + 3) != u':' || !digits(t, i + 4, 2, om)
            || oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (t.at(i) == u'-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;
    const QDate date(y, mo, d);
    const QTime time(h, mi, s, msec);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The instant in UTC straight from the fields: a QDateTime made in an
    // offset and converted allocates twice for the same value.
    constexpr qint64 julianDayOf1970 = 2440588;
    const qint64 msecs = (date.toJulianDay() - julianDayOf1970) * 86400000 + time.msecsSinceStartOfDay()
                         - qint64(offsetSeconds) * 1000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}


} // namespace

std::optional<QDateTime> parse(QStringView text)
{
    return parseUnits(Utf16Units{text});
}

std::optional<QDateTime> parseUtf8(QByteArrayView text)
{
    return parseUnits(Utf8Units{text});
}

QString format(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

double toReferenceSeconds(const QDateTime &time)
{
    return referenceEpoch().msecsTo(time) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    return referenceEpoch().addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

} // namespace IsoDate
