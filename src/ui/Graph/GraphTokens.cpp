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
    return {textPrimary().resolve(dark),  canvasBlue().resolve(dark),    success().resolve(dark),
            QColor(255, 159, 10),         purple,                        canvasBlue().resolve(dark),
            textTertiary().resolve(dark), purple,                        warning().resolve(dark),
            teal,                         pageGray().resolve(dark),      textPrimary().resolve(dark),
            textSecondary().resolve(dark), borderSubtle().resolve(dark), halo};
}

int GraphTokens::dotColorIndex(const QUuid &id)
{
    const QString text = id.toString(QUuid::WithoutBraces).toLower();
    quint32 h = 0;
    for (const char32_t c : text.toUcs4()) h = h * 31u + quint32(c);
    return int(h % 5u);
}

const ThemedColor &GraphTokens::dotColor(const QUuid &id)
{
    static const std::array<const ThemedColor *, 5> palette{&GeneratedColors::canvasBlue(), &DS::success(),
                                                           &DS::warning(), &DS::documentPurple(), &DS::danger()};
    return *palette[size_t(dotColorIndex(id))];
}
