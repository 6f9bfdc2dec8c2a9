#pragma once

#include "GeneratedColors.h"

#include <QFont>

// Weight tokens. The one called semibold is drawn medium, in both sets.
namespace GeneratedFontWeights {
constexpr QFont::Weight regular = QFont::Normal;
constexpr QFont::Weight medium = QFont::Medium;
constexpr QFont::Weight semibold = QFont::Medium;
} // namespace GeneratedFontWeights

// Qt has one font type; the platform set exists so drawing code says which it means.
namespace GeneratedPlatformFontWeights {
constexpr QFont::Weight regular = QFont::Normal;
constexpr QFont::Weight medium = QFont::Medium;
constexpr QFont::Weight semibold = QFont::Medium;
} // namespace GeneratedPlatformFontWeights

// A drop shadow: colour (with its opacity), blur radius and downward offset, in
// logical pixels; the horizontal offset is always 0.
struct ShadowToken {
    QColor color = Qt::transparent;
    qreal radius = 0;
    qreal y = 0;

    bool isNone() const { return color.alpha() == 0 || (radius <= 0 && y == 0); }
    bool operator==(const ShadowToken &o) const { return color == o.color && radius == o.radius && y == o.y; }
};

// The semantic names views use. Each colour is the very same object as its
// token in GeneratedColors.
namespace DS {

const ThemedColor &bg();
const ThemedColor &pageBackground();
const ThemedColor &surface();
const ThemedColor &surfaceRaised();
const ThemedColor &surfaceMuted();
const ThemedColor &surfaceSelected();
const ThemedColor &ink();
const ThemedColor &secondary();
const ThemedColor &tertiary();
const ThemedColor &line();
const ThemedColor &lineStrong();
const ThemedColor &inputBorder();
const ThemedColor &action();
const ThemedColor &onAction();
const ThemedColor &actionMuted();
const ThemedColor &cardSelected();
const ThemedColor &hover();
const ThemedColor &success();
const ThemedColor &danger();
const ThemedColor &dangerMuted();
const ThemedColor &warning();
const ThemedColor &favorite();
const ThemedColor &link();
const ThemedColor &documentPurple();
const ThemedColor &agentAccent();
const ThemedColor &agentAccentStrong();
const ThemedColor &agentAccentSoft();
const ThemedColor &agentAccentInk();

// The interface font at a pixel size: Inter for Latin text, Noto Sans CJK for
// Chinese and Japanese, the colour emoji font for emoji.
QFont font(qreal pixelSize, QFont::Weight weight = GeneratedFontWeights::regular);

QFont pageTitle();     // 30, medium
QFont cardTitleMain(); // 16, medium
QFont cardTitle();     // 14, medium
QFont sectionLabel();  // 12, medium
QFont metaMedium();    // 12, medium
QFont pageIntro();     // 14
QFont bodySm();        // 14
QFont caption();       // 13
QFont cardMeta();      // 12

ShadowToken shadowCard();
ShadowToken shadowEmphasized();
// The settings cards' fixed shadow.
ShadowToken tabShadow();
// Library cards: stronger in the dark scheme, softer when subdued, none when not visible.
ShadowToken cardFocusShadow(bool dark, bool visible, bool subdued);
// WorkspaceCard and the folded rail card.
ShadowToken workspaceCardShadow(bool dark, bool shows = true);

} // namespace DS
