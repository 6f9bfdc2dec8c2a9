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
// Two numbers to a slot, the one used less lately making way for a new one: a few
// dozen numbers that recur share some slots, and pushed each other out at every row.
struct RecentNumber {
    std::array<quint64, 2> bits{};
    std::array<QString, 2> texts;
    quint8 older = 0;
};

std::array<RecentNumber, 128> &recentNumbers()
{
    thread_local std::unique_ptr<std::array<RecentNumber, 128>> recent;
    return JsonDetail::threadCache(recent);
}

} // namespace

QString toText(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    RecentNumber &slot = recentNumbers()[(bits * 0x9E3779B97F4A7C15ull) >> 57];
    for (quint8 way = 0; way < 2; ++way) {
        if (slot.bits[way] == bits && !slot.texts[way].isEmpty()) {
            slot.older = way ^ 1;
            return slot.texts[way];
        }
    }
    const quint8 way = slot.older;
    slot.older ^= 1;
    slot.texts[way] = format(value);
    slot.bits[way] = bits;
    return slot.texts[way];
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
