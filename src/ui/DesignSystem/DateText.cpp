#include "DateText.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QDateTime>
#include <memory>

namespace {

icu::Locale icuLocale(const QLocale &locale)
{
    return icu::Locale(locale.name().toUtf8().constData());
}

icu::UnicodeString toIcu(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

} // namespace

namespace DateText {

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

QStringList narrowWeekdaySymbols(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(icuLocale(locale), status);
    if (U_FAILURE(status))
        return {};
    int32_t count = 0;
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
    return date.dayOfWeek() % 7 + 1;
}

} // namespace DateText
