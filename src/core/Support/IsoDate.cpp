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

// Two ASCII digits as their number; -1 for anything else.
inline int twoDigits(const char *p)
{
    const unsigned a = uchar(p[0]) - unsigned('0'), b = uchar(p[1]) - unsigned('0');
    return a > 9 || b > 9 ? -1 : int(a * 10 + b);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, year 1 on.
constexpr qint64 daysSince1970(int y, int m, int d)
{
    y -= m <= 2;
    const int era = y / 400; // y >= 0 here
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return qint64(era) * 146097 + dayOfEra - 719468;
}
static_assert(daysSince1970(1970, 1, 1) == 0 && daysSince1970(2000, 3, 1) == 11017 && daysSince1970(1, 1, 1) == -719162);

// The dates the backend writes ("2025-10-01T08:00:00Z", "…T08:30:12.123456+00:00")
// read straight off their fixed places: true with the instant for a valid date of
// that shape, false for anything else, which the general reader then decides
// (and refuses, or reads alike). Up to nine digits of fraction, whose first three
// are the milliseconds: the general reader's sum of the digits comes to the same.
bool readBackendDate(QByteArrayView text, qint64 &msecs)
{
    const qsizetype n = text.size();
    const char *t = text.data();
    if (n < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':')
        return false;
    const int century = twoDigits(t), yy = twoDigits(t + 2), mo = twoDigits(t + 5), d = twoDigits(t + 8),
              h = twoDigits(t + 11), mi = twoDigits(t + 14), s = twoDigits(t + 17);
    if ((century | yy | mo | d | h | mi | s) < 0)
        return false;
    const int y = century * 100 + yy;
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    if (y == 0 || mo < 1 || mo > 12 || d < 1 || d > kMonthDays[mo - 1] + (mo == 2 && leap) || h > 23 || mi > 59
        || s > 59)
        return false;
    qsizetype i = 19;
    int msec = 0;
    if (t[i] == '.') {
        const qsizetype start = ++i;
        while (i < n && i - start < 10 && uchar(t[i]) - unsigned('0') <= 9) {
            if (i - start < 3)
                msec = msec * 10 + (t[i] - '0');
            ++i;
        }
        const qsizetype count = i - start;
        if (count == 0 || count > 9)
            return false;
        for (qsizetype k = count; k < 3; ++k)
            msec *= 10;
    }
    int offsetSeconds = 0;
    if (i + 1 == n && t[i] == 'Z') {
    } else if (i + 6 == n && (t[i] == '+' || t[i] == '-') && t[i + 3] == ':') {
        const int oh = twoDigits(t + i + 1), om = twoDigits(t + i + 4);
        if (oh < 0 || om < 0 || oh > 23 || om > 59)
            return false;
        offsetSeconds = (oh * 3600 + om * 60) * (t[i] == '-' ? -1 : 1);
    } else {
        return false;
    }
    msecs = daysSince1970(y, mo, d) * 86400000 + ((h * 60 + mi) * 60 + s) * qint64(1000) + msec
            - qint64(offsetSeconds) * 1000;
    return true;
}

} // namespace

std::optional<QDateTime> parse(QStringView text)
{
    return parseUnits(Utf16Units{text});
}

std::optional<QDateTime> parseUtf8(QByteArrayView text)
{
    // Every row carries a few dates: the backend's shape is read on its fixed
    // places, and anything else by the general reader.
    if (qint64 msecs; readBackendDate(text, msecs))
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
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
