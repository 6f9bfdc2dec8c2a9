#include "JsonNumber.h"
#include "JsonThreadCaches.h"

#include <QLocale>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace JsonNumber {

bool isWhole(double value)
{
    return std::isfinite(value) && std::trunc(value) == value;
}

namespace {

QString format(double value)
{
    if (isWhole(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
        // The same digits as QString::number, written without its locale machinery.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<qint64>(value)).ptr;
        return QString::fromLatin1(digits, end - digits);
    }
    // A fraction from a thousandth up: QString::number writes these with a point,
    // never an exponent, in the same shortest digits, at about half the cost.
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-3 && magnitude < 1e15) {
        char digits[48];
        const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed).ptr;
        return QString::fromLatin1(digits, end - digits);
    }
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Numbers recur across rows (page counts, durations, flags written as numbers):
// the text last made in each slot is handed out again, shared, rather than made
// anew. Slots are told apart by the double's bits; an empty text marks a free one.
struct RecentNumber {
    quint64 bits = 0;
    QString text;
};

std::array<RecentNumber, 128> &recentNumbers()
{
    thread_local std::array<RecentNumber, 128> recent;
    return recent;
}

} // namespace

QString toText(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    RecentNumber &slot = recentNumbers()[(bits * 0x9E3779B97F4A7C15ull) >> 57];
    if (slot.bits != bits || slot.text.isEmpty()) {
        slot.text = format(value);
        slot.bits = bits;
    }
    return slot.text;
}

void prepareThreadCache()
{
    recentNumbers();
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
