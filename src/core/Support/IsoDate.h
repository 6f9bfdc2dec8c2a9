#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace IsoDate {

// ISO 8601 internet date-time as the backend writes it: full date, "T", time,
// an optional fraction of any number of digits, and a zone ("Z" or "+hh:mm").
// A text without a zone is refused: reading it as local time would shift it.
std::optional<QDateTime> parse(QStringView text);
std::optional<QDateTime> parseUtf8(QByteArrayView text);

// "2025-03-01T08:30:00Z": UTC, whole seconds; the form every request body carries.
QString format(const QDateTime &time);

// Records kept on the device store dates as seconds since 2001-01-01 00:00:00 UTC.
double toReferenceSeconds(const QDateTime &time);
QDateTime fromReferenceSeconds(double seconds);

} // namespace IsoDate
