/*
 * Formats dates and answers weekday questions through ICU, with Qt types at the border. Each
 * function builds the ICU object it needs for the given locale, uses it once and drops it, so no
 * state is shared between calls. ICU reports failure through a status or a null pointer, and each
 * such check leads to a plainer result: the skeleton itself, Qt's short format, an empty list or
 * Sunday. Weekdays are numbered as in ICU, from 1 for Sunday to 7 for Saturday.
 */
#include "DateText.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QDateTime>
#include <QTimeZone>
#include <memory>

namespace {

icu::Locale icuLocale(const QLocale &locale)
{
    return icu::Locale(locale.name().toUtf8().constData());
}

// Both libraries hold UTF-16, so the units are copied without conversion.
icu::UnicodeString toIcu(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString &s)
{
    // The length is passed because ICU's buffer need not end in a null character.
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

} // namespace

namespace DateText {

// A skeleton only names the wanted fields; the locale decides their order and punctuation. "yMMMd"
// becomes "MMM d, y" in US English.
QString pattern(const QString &skeleton, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> gen(
        icu::DateTimePatternGenerator::createInstance(icuLocale(locale), status));
    if (U_FAILURE(status) || !gen)
        return skeleton;
    const icu::UnicodeString best = gen->getBestPattern(toIcu(skeleton), status);
    return U_FAILURE(status) ? skeleton : fromIcu(best);
}

QString format(const QDate &date, const QString &skeleton, const QLocale &locale)
{
    if (!date.isValid())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(toIcu(pattern(skeleton, locale)), icuLocale(locale), status);
    if (U_FAILURE(status))
        return locale.toString(date, QLocale::ShortFormat);
    // Noon UTC of the day, read in UTC: the day is the same everywhere.
    formatter.adoptTimeZone(icu::TimeZone::createTimeZone("Etc/UTC"));
    const UDate at = UDate(QDateTime(date, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    icu::UnicodeString out;
    formatter.format(at, out);
    return fromIcu(out);
}

QString formatDateTime(const QDateTime &moment, const QLocale &locale)
{
    if (!moment.isValid())
        return {};
    // This factory has no status argument; a null pointer is its only sign of failure.
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, icuLocale(locale)));
    if (!formatter)
        return locale.toString(moment.toLocalTime(), QLocale::ShortFormat);
    formatter->adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(QTimeZone::systemTimeZoneId()))));
    icu::UnicodeString out;
    formatter->format(UDate(moment.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

// Below 86400 seconds the elapsed time decides, above it the local calendar days. Division drops
// the remainder towards zero and keeps the sign: 90 seconds ago is -1 minute, 10 days ago is -1
// week and 45 days ahead is 1 month.
QString relative(const QDateTime &date, const QDateTime &now, const QLocale &locale)
{
    const qint64 seconds = now.secsTo(date); // negative in the past
    const qint64 magnitude = qAbs(seconds);
    double amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    if (magnitude < 60) {
        amount = double(seconds);
    } else if (magnitude < 3600) {
        amount = double(seconds / 60), unit = UDAT_REL_UNIT_MINUTE;
    } else if (magnitude < 86400) {
        amount = double(seconds / 3600), unit = UDAT_REL_UNIT_HOUR;
    } else {
        // Days and larger count calendar days, so "yesterday" means the day before today.
        const qint64 days = now.toLocalTime().date().daysTo(date.toLocalTime().date());
        const qint64 d = qAbs(days);
        if (d < 7)
            amount = double(days), unit = UDAT_REL_UNIT_DAY;
        else if (d < 31)
            amount = double(days / 7), unit = UDAT_REL_UNIT_WEEK;
        else if (d < 365)
            amount = double(days / 30), unit = UDAT_REL_UNIT_MONTH;
        else
            amount = double(days / 365), unit = UDAT_REL_UNIT_YEAR;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icuLocale(locale), status);
    if (U_FAILURE(status))
        return locale.toString(date, QLocale::ShortFormat);
    icu::UnicodeString out;
    // format() prefers words where the locale has them, such as "yesterday" for -1 day, and a
    // number otherwise.
    formatter.format(amount, unit, out, status);
    return U_FAILURE(status) ? locale.toString(date, QLocale::ShortFormat) : fromIcu(out);
}

QStringList narrowWeekdaySymbols(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(icuLocale(locale), status);
    if (U_FAILURE(status))
        return {};
    int32_t count = 0;
    // The array belongs to symbols, so its strings are copied out before the function returns.
    // Sunday ends up at index 0, which is its weekday number minus 1.
    const icu::UnicodeString *days =
        symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::NARROW);
    QStringList out;
    // Entry 0 is empty; 1 is Sunday.
    for (int32_t i = 1; i < count; ++i)
        out.append(fromIcu(days[i]));
    return out;
}

int firstWeekday(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(icuLocale(locale), status));
    if (U_FAILURE(status) || !cal)
        return 1;
    const int first = int(cal->getFirstDayOfWeek(status));
    return U_FAILURE(status) ? 1 : first;
}

int weekdayNumber(const QDate &date)
{
    // Qt counts Monday as 1 and Sunday as 7, so Sunday gives 7 % 7 + 1 = 1 and Saturday 7. An
    // invalid date has day 0 and also gives 1, so callers must rule it out beforehand.
    return date.dayOfWeek() % 7 + 1;
}

} // namespace DateText
