#include "JsonNumber.h"

#include <QLocale>
#include <charconv>
#include <cmath>

namespace JsonNumber {

bool isWhole(double value)
{
    return std::isfinite(value) && std::trunc(value) == value;
}

QString toText(double value)
{
    if (isWhole(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
        // The same digits as QString::number, written without its locale machinery.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<qint64>(value)).ptr;
        return QString::fromLatin1(digits, end - digits);
    }
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<qint64> toInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!isWhole(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    // Prefer Qt's own integer when the parser kept one: doubles lose precision past 2^53.
    const qint64 exact = value.toInteger(static_cast<qint64>(d));
    return exact;
}

} // namespace JsonNumber
