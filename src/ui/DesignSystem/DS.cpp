/*
 * Gives the views their semantic colours, fonts and shadows. Each colour function only forwards a
 * reference to a generated token, and the light or dark value is picked later, where the caller
 * resolves it. The named fonts all go through font(), so the family order and the size rounding
 * are decided there alone. Shadows hold a finished colour instead of a token, so those that differ
 * by scheme take a dark flag and must be asked for again when the scheme changes.
 */
#include "DS.h"

#include <QFontDatabase>

namespace DS {

// bg() and pageBackground() stand for two different tokens, pageGray and background, so one cannot
// replace the other.
const ThemedColor &bg() { return GeneratedColors::pageGray(); }
const ThemedColor &pageBackground() { return GeneratedColors::background(); }
const ThemedColor &surface() { return GeneratedColors::surface(); }
const ThemedColor &surfaceRaised() { return GeneratedColors::surfaceRaised(); }
const ThemedColor &surfaceMuted() { return GeneratedColors::surfaceMuted(); }
const ThemedColor &surfaceSelected() { return GeneratedColors::surfaceSelected(); }
const ThemedColor &ink() { return GeneratedColors::textPrimary(); }
const ThemedColor &secondary() { return GeneratedColors::textSecondary(); }
const ThemedColor &tertiary() { return GeneratedColors::textTertiary(); }
const ThemedColor &line() { return GeneratedColors::divider(); }
const ThemedColor &lineStrong() { return GeneratedColors::borderSubtle(); }
const ThemedColor &inputBorder() { return GeneratedColors::inputBorder(); }
const ThemedColor &action() { return GeneratedColors::action(); }
const ThemedColor &onAction() { return GeneratedColors::onAction(); }
const ThemedColor &actionMuted() { return GeneratedColors::actionMuted(); }
// Shares its token with actionMuted(), so a new value for that token recolours both.
const ThemedColor &cardSelected() { return GeneratedColors::actionMuted(); }
const ThemedColor &hover() { return GeneratedColors::hoverOverlay(); }
const ThemedColor &success() { return GeneratedColors::success(); }
const ThemedColor &danger() { return GeneratedColors::danger(); }
const ThemedColor &dangerMuted() { return GeneratedColors::dangerMuted(); }
const ThemedColor &warning() { return GeneratedColors::warning(); }
const ThemedColor &favorite() { return GeneratedColors::favorite(); }
const ThemedColor &link() { return GeneratedColors::link(); }
const ThemedColor &documentPurple() { return GeneratedColors::documentPurple(); }
const ThemedColor &agentAccent() { return GeneratedColors::agentAccent(); }
const ThemedColor &agentAccentStrong() { return GeneratedColors::agentAccentStrong(); }
const ThemedColor &agentAccentSoft() { return GeneratedColors::agentAccentSoft(); }
const ThemedColor &agentAccentInk() { return GeneratedColors::agentAccentInk(); }

QFont font(qreal pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setFamilies({QStringLiteral("Inter"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Color Emoji")});
    // Qt refuses a pixel size of 0 or less, hence the floor of 1: 0.3 rounds to 0 and becomes 1,
    // while 12.5 becomes 13.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QFont pageTitle() { return font(30, GeneratedFontWeights::semibold); }
QFont cardTitleMain() { return font(16, GeneratedFontWeights::semibold); }
QFont cardTitle() { return font(14, GeneratedFontWeights::semibold); }
QFont sectionLabel() { return font(12, GeneratedFontWeights::semibold); }
QFont metaMedium() { return font(12, GeneratedFontWeights::medium); }
QFont pageIntro() { return font(14); }
QFont bodySm() { return font(14); }
QFont caption() { return font(13); }
QFont cardMeta() { return font(12); }

namespace {
// Opacity is a fraction from 0 to 1, so 0.06 gives an 8-bit alpha of about 15.
QColor black(qreal opacity)
{
    QColor c(Qt::black);
    c.setAlphaF(float(opacity));
    return c;
}
} // namespace

ShadowToken shadowCard() { return {black(0.06), 7, 4}; }
ShadowToken shadowEmphasized() { return {black(0.10), 10, 4}; }
ShadowToken tabShadow() { return {black(0.045), 6, 2}; }

ShadowToken cardFocusShadow(bool dark, bool visible, bool subdued)
{
    // Tested before subdued, so a hidden shadow stays hidden whatever the other flags say; alpha 0
    // makes isNone() true.
    if (!visible)
        return {black(0), 0, 0};
    if (subdued)
        return {black(dark ? 0.28 : 0.06), 9, 5};
    return {black(dark ? 0.40 : 0.08), 11, 8};
}

ShadowToken workspaceCardShadow(bool dark, bool shows)
{
    if (!shows)
        return {QColor(Qt::transparent), 0, 0};
    return {black(dark ? 0.35 : 0.06), 14, 4};
}

} // namespace DS
