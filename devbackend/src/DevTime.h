#pragma once

#include <QString>

// Timestamps as the hosted database writes them: UTC, microseconds, "+00:00".
// Kept as text in this fixed form, so text order is time order.
namespace DevTime {
qint64 nowMicros(); // strictly increasing within the process
QString nowText();
QString format(qint64 epochMicros);
// Any ISO-8601 date or date-time (with "T" or a space, any fraction, any offset,
// none meaning UTC) in the canonical form; empty when it does not parse.
QString canonical(const QString &text);
qint64 parseMicros(const QString &text, bool *ok);
QString dateText(qint64 epochMicros); // YYYY-MM-DD
} // namespace DevTime
