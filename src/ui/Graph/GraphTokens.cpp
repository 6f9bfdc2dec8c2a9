/*
 * Supplies the graph's colours for a light or dark page and gives an item a dot colour that
 * depends on nothing but its id. forAppearance resolves a full set for one appearance and returns
 * it by value, so a theme change needs a new call. dotColor goes through dotColorIndex to one of
 * five themed colours, which the caller still has to resolve for its appearance.
 */
#include "Graph/GraphTokens.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/GeneratedColors.h"

#include <array>

GraphTokens GraphTokens::forAppearance(bool dark)
{
    using namespace GeneratedColors;
    const QColor purple = dark ? QColor(199, 125, 255) : QColor(175, 82, 222);
    const QColor teal = dark ? QColor(53, 212, 200) : QColor(10, 167, 155);
    QColor halo = canvasBlue().resolve(dark);
    halo.setAlphaF(dark ? 0.3f : 0.28f);
    // The values are positional and must follow the field order in the struct: five node colours,
    // five edge colours, then surface, ink, secondary, line and halo.
    return {textPrimary().resolve(dark),  canvasBlue().resolve(dark),    success().resolve(dark),
            QColor(255, 159, 10),         purple,                        canvasBlue().resolve(dark),
            textTertiary().resolve(dark), purple,                        warning().resolve(dark),
            teal,                         pageGray().resolve(dark),      textPrimary().resolve(dark),
            textSecondary().resolve(dark), borderSubtle().resolve(dark), halo};
}

int GraphTokens::dotColorIndex(const QUuid &id)
{
    // The hash of the id's text (lower-case hex in groups of 8-4-4-4-12 digits), read from its bytes:
    // every frame colours every dot, and spelling each id out cost more than the rest of the dots.
    const std::array<uchar, 16> bytes{uchar(id.data1 >> 24), uchar(id.data1 >> 16), uchar(id.data1 >> 8),
                                      uchar(id.data1),       uchar(id.data2 >> 8),  uchar(id.data2),
                                      uchar(id.data3 >> 8),  uchar(id.data3),       id.data4[0],
                                      id.data4[1],           id.data4[2],           id.data4[3],
                                      id.data4[4],           id.data4[5],           id.data4[6],
                                      id.data4[7]};
    // Unsigned 32-bit arithmetic wraps on overflow by definition, so a long id needs no special
    // care.
    quint32 h = 0;
    auto add = [&h](quint32 c) { h = h * 31u + c; };
    auto digit = [](uint n) { return quint32(n < 10 ? '0' + n : 'a' + n - 10); };
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens come before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) add('-');
        add(digit(bytes[i] >> 4));
        add(digit(bytes[i] & 15u));
    }
    // The divisor must equal the palette size in dotColor, which indexes without a check.
    return int(h % 5u);
}

const ThemedColor &GraphTokens::dotColor(const QUuid &id)
{
    static const std::array<const ThemedColor *, 5> palette{&GeneratedColors::canvasBlue(), &DS::success(),
                                                           &DS::warning(), &DS::documentPurple(), &DS::danger()};
    return *palette[size_t(dotColorIndex(id))];
}
