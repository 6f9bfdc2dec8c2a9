#include "CanvasRender.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
bool isSpaceOrTab(QChar c)
{
    // Below U+0080 the only space separator is the space itself: digits need no table look-up.
    if (c.unicode() < 0x80) return c == u'\t' || c == u' ';
    return c.category() == QChar::Separator_Space;
}

// The value of a plain decimal ("-12", "3.25") whose digits form an integer below 2^53, found
// without from_chars: that integer and the power of ten that scales it are both exact doubles, so
// their quotient is the correctly rounded value, as from_chars gives it. Anything else: none.
std::optional<double> exactDecimal(const char *first, const char *last)
{
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15};
    const bool negative = first != last && *first == '-';
    if (negative) ++first;
    quint64 mantissa = 0;
    int digits = 0;
    int fraction = -1; // digits after the point, once one is seen
    for (const char *at = first; at != last; ++at) {
        if (*at == '.') {
            if (fraction >= 0 || digits == 0) return std::nullopt;
            fraction = 0;
            continue;
        }
        if (*at < '0' || *at > '9' || ++digits > 15) return std::nullopt;
        mantissa = mantissa * 10 + quint64(*at - '0');
        if (fraction >= 0) ++fraction;
    }
    if (digits == 0 || fraction == 0) return std::nullopt;
    const double value = double(mantissa) / kPowers[fraction < 0 ? 0 : fraction];
    return negative ? -value : value;
}

// Plain decimal numbers with an optional sign, fraction and exponent; anything else (and
// infinities or NaN, which no rect can use) is refused.
std::optional<double> parseNumber(QStringView piece)
{
    qsizetype begin = 0;
    qsizetype end = piece.size();
    while (begin < end && isSpaceOrTab(piece.at(begin))) ++begin;
    while (end > begin && isSpaceOrTab(piece.at(end - 1))) --end;
    if (begin == end) return std::nullopt;
    // Every item's rect is parsed at each projection: a number fits the buffer on the stack.
    char shortBytes[64];
    QByteArray longBytes;
    char *bytes = shortBytes;
    if (end - begin > qsizetype(sizeof shortBytes)) {
        longBytes.resize(end - begin);
        bytes = longBytes.data();
    }
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = piece.at(i).unicode();
        const bool allowed = (c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' || c == u'+' || c == u'-';
        if (!allowed) return std::nullopt;
        bytes[i - begin] = char(c);
    }
    const char *first = bytes;
    const char *last = first + (end - begin);
    // from_chars takes no leading "+"; a second sign after it is still refused below.
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-' || *first == '+') return std::nullopt;
    }
    if (const std::optional<double> exact = exactDecimal(first, last)) return exact;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
    return value;
}
}

CanvasRect CanvasRect::parse(const std::optional<QString> &text)
{
    QStringView rest = text ? QStringView(*text) : QStringView();
    auto isBracket = [](QChar c) { return c == u'[' || c == u']'; };
    while (!rest.isEmpty() && isBracket(rest.front())) rest = rest.mid(1);
    while (!rest.isEmpty() && isBracket(rest.back())) rest.chop(1);
    double numbers[4] = {0, 0, 0, 0};
    int count = 0;
    // The pieces between commas, empty ones skipped.
    for (qsizetype begin = 0; begin < rest.size();) {
        qsizetype end = begin;
        while (end < rest.size() && rest[end] != u',') ++end;
        if (end > begin) {
            if (const std::optional<double> value = parseNumber(rest.sliced(begin, end - begin))) {
                if (count == 4) return {0, 0, kDefaultWidth, kDefaultHeight};
                numbers[count++] = *value;
            }
        }
        begin = end + 1;
    }
    if (count != 4) return {0, 0, kDefaultWidth, kDefaultHeight};
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

QString CanvasRect::numberText(double value)
{
    char buffer[64];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, ec == std::errc() ? ptr - buffer : 0);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
    return text;
}

QString CanvasRect::text() const
{
    return u'[' + numberText(x) + u',' + numberText(y) + u',' + numberText(width) + u',' + numberText(height) + u']';
}

const QString &CanvasItem::id() const
{
    return std::visit([](const auto &p) -> const QString & { return p.id; }, payload);
}

const QString &CanvasItem::index() const
{
    return std::visit([](const auto &p) -> const QString & { return p.index; }, payload);
}

std::optional<CanvasRect> CanvasRenderModel::rectOf(const QString &id) const
{
    for (const CanvasItem &item : items) {
        if (item.id() != id) continue;
        if (item.as<CanvasConnector>()) continue;
        if (const CanvasBrush *brush = item.as<CanvasBrush>()) {
            if (brush->points.isEmpty()) return std::nullopt;
            double minX = brush->points.first().x, maxX = minX;
            double minY = brush->points.first().y, maxY = minY;
            for (const CanvasPoint &p : brush->points) {
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
            return CanvasRect{minX, minY, maxX - minX, maxY - minY};
        }
        return std::visit(
            [](const auto &p) -> std::optional<CanvasRect> {
                if constexpr (requires { p.rect; }) return p.rect;
                else return std::nullopt;
            },
            item.payload);
    }
    return std::nullopt;
}
