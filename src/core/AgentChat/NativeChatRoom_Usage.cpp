/*
 * Fetches the user's credit usage, decodes it, and offers helpers for the date on which credits
 * reset. loadUsage() starts usageTask() without waiting; the task passes the first row of the
 * reply to agentCreditUsageFromRow() and stores the result. A failed or unusable reply leaves the
 * usage shown so far in place.
 */
#include "AgentChat/AgentUsage.h"
#include "AgentChat/NativeChatRoom.h"

#include "Texts/NativeLocalization.h"

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

namespace {
// Accepts JSON numbers without a fraction: 12 and 12.0 give 12, while 12.5 and the text "12" give
// nothing.
std::optional<qint64> wholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d != double(qint64(d)))
        return std::nullopt;
    return qint64(d);
}
} // namespace

// Only credit_limit is required. Missing monthly counts become 0, but the window values and the
// question estimate stay empty, so that "not given" can be told from 0.
std::optional<AgentCreditUsage> agentCreditUsageFromRow(const QJsonObject &row)
{
    const auto limit = wholeNumber(row.value(u"credit_limit"));
    if (!limit)
        return std::nullopt;
    AgentCreditUsage u;
    u.creditLimit = *limit;
    u.creditsUsed = wholeNumber(row.value(u"credits_used")).value_or(0);
    u.creditsReserved = wholeNumber(row.value(u"credits_reserved")).value_or(0);
    u.creditsRemaining = wholeNumber(row.value(u"credits_remaining")).value_or(0);
    u.chatCredits = wholeNumber(row.value(u"chat_credits")).value_or(0);
    u.webSearchCredits = wholeNumber(row.value(u"web_search_credits")).value_or(0);
    u.libraryProcessingCredits = wholeNumber(row.value(u"library_processing_credits")).value_or(0);
    u.windowCreditLimit = wholeNumber(row.value(u"window_credit_limit"));
    u.windowCreditsUsed = wholeNumber(row.value(u"window_credits_used"));
    u.windowCreditsRemaining = wholeNumber(row.value(u"window_credits_remaining"));
    if (row.value(u"window_reset_at").isString())
        u.windowResetAt = row.value(u"window_reset_at").toString();
    u.questionEstimateCredits = wholeNumber(row.value(u"question_estimate_credits"));
    return u;
}

// The result is in UTC: a time of 10:00:00+02:00 becomes 08:00. A text without a zone is refused,
// as it would be read as local time.
std::optional<QDateTime> agentUsageWindowResetDate(const AgentCreditUsage &usage)
{
    if (!usage.windowResetAt)
        return std::nullopt;
    // Internet date and time: a zone is required, the fraction is optional.
    static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    if (!re.match(*usage.windowResetAt).hasMatch())
        return std::nullopt;
    // The pattern checks only the shape; a month 13 passes it and is caught by isValid().
    QDateTime t = QDateTime::fromString(*usage.windowResetAt, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toUTC();
}

// Uses the UTC day, which can differ from the local one. The fifth of March gives "3月5日" in
// Chinese and Japanese, "Mar 5" in English, and day before month elsewhere.
QString agentUsageMonthResetLabel(const QDateTime &date, bool english)
{
    Q_UNUSED(english); // the label always follows the interface language
    const QLocale locale = NativeLocalization::currentLanguage().locale();
    const QDate day = date.toUTC().date();
    const QString lang = locale.name();
    if (lang.startsWith(QLatin1String("zh")) || lang.startsWith(QLatin1String("ja")))
        return QStringLiteral("%1月%2日").arg(day.month()).arg(day.day());
    const QString month = locale.monthName(day.month(), QLocale::ShortFormat);
    if (lang.startsWith(QLatin1String("en")))
        return month + QLatin1Char(' ') + QString::number(day.day());
    return QString::number(day.day()) + QLatin1Char(' ') + month;
}

void NativeChatRoom::loadUsage()
{
    usageTask();
}

QCoro::Task<void> NativeChatRoom::usageTask()
{
    const Life alive = life();
    QJsonValue reply;
    try {
        reply = co_await api(QStringLiteral("rest/v1/rpc/get_my_agent_usage"), std::nullopt, QStringLiteral("POST"), {}, newTask());
    } catch (...) {
        co_return;
    }
    // The life check comes first because setUsage() below needs the room.
    if (alive.expired() || !reply.isArray() || reply.toArray().isEmpty() || !reply.toArray().first().isObject())
        co_return;
    if (auto usage = agentCreditUsageFromRow(reply.toArray().first().toObject()))
        setUsage(*usage);
}
