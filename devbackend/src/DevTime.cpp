/*
 * Converts between microseconds since the epoch and one fixed UTC text form with six fraction
 * digits. Parsing accepts looser input, shifts it to UTC and yields microseconds; canonical() is
 * that parse followed by format(). The clock keeps its last value in a function-local static,
 * which is what lets successive calls differ.
 */
#include "DevTime.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace DevTime {

qint64 nowMicros()
{
    static qint64 last = 0;
    qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
    // Revisions compare updated_at; two writes in one millisecond still differ.
    if (now <= last)
        now = last + 1;
    // Keeps the bumped value rather than the raw clock reading, so a third call in the same
    // millisecond moves on again, as does a call after the system clock steps back.
    last = now;
    return now;
}

QString nowText() { return format(nowMicros()); }

QString format(qint64 epochMicros)
{
    qint64 secs = epochMicros / 1000000;
    qint64 micros = epochMicros % 1000000;
    // Division truncates toward zero, so -1 splits into 0 seconds and -1 micros; the borrow makes
    // that -1 seconds and 999999 micros, which prints as 1969-12-31T23:59:59.999999.
    if (micros < 0) {
        micros += 1000000;
        secs -= 1;
    }
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc());
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('.') +
           QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0')) + QStringLiteral("+00:00");
}

QString dateText(qint64 epochMicros)
{
    return QDateTime::fromSecsSinceEpoch(epochMicros / 1000000, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd"));
}

// Failure returns 0, which is also the epoch itself, so callers must test ok; the pointer must not
// be null.
qint64 parseMicros(const QString &text, bool *ok)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    *ok = false;
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return 0;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Groups that did not match are empty and toInt() gives 0 for them, so a bare date means
    // midnight.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return 0;
    qint64 secs = QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch();
    QString fraction = m.captured(7);
    // Pads or cuts to six digits: ".5" becomes 500000, and digits past the sixth are dropped, not
    // rounded.
    fraction = fraction.left(6).leftJustified(6, QLatin1Char('0'));
    const qint64 micros = fraction.toLongLong();
    const QString zone = m.captured(8);
    if (!zone.isEmpty() && zone.compare(QLatin1String("z"), Qt::CaseInsensitive) != 0) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return 0;
        // Local time minus its offset is UTC: 12:00+02:00 subtracts 7200 seconds and gives 10:00.
        secs -= sign * (hours * 3600 + minutes * 60);
    }
    *ok = true;
    return secs * 1000000 + micros;
}

QString canonical(const QString &text)
{
    bool ok = false;
    const qint64 micros = parseMicros(text, &ok);
    return ok ? format(micros) : QString();
}

} // namespace DevTime
