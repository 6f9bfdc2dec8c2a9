#pragma once

#include "Backend/NativeModels.h"

#include <QDateTime>
#include <QJsonObject>
#include <optional>

// Reading the agent credit figures as the chat shows them: lenient per key, but
// a row without a whole-number "credit_limit" is no record at all.
std::optional<AgentCreditUsage> agentCreditUsageFromRow(const QJsonObject &row);
// The rolling window's reset time, with or without fractional seconds.
std::optional<QDateTime> agentUsageWindowResetDate(const AgentCreditUsage &usage);
// Month and day in the current interface language, in UTC ("Jan 1", "1月1日").
QString agentUsageMonthResetLabel(const QDateTime &date, bool english);
