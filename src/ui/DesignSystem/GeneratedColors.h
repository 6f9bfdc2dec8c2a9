#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// A colour with a light and a dark value; which one is drawn is the caller's
// or the Theme's decision at paint time.
struct ThemedColor {
    QColor light;
    QColor dark;

    QColor resolve(bool dark) const { return dark ? this->dark : light; }
    // In the scheme the interface currently shows (Theme::shared()).
    QColor current() const;
    // The same colour at a multiplied opacity, in both schemes.
    ThemedColor withAlpha(qreal factor) const;
    bool operator==(const ThemedColor &o) const { return light == o.light && dark == o.dark; }
};

// Reads colour text: "#RRGGBB" opaque, "#RRGGBBAA" with its alpha. One leading "#"
// is dropped, white space and a "0x" before the digits are allowed; text without
// hexadecimal digits gives opaque black. It never fails.
QColor colorFromHex(QStringView text);

// The colour table of the interface, as hex text (for drawing code that picks
// light or dark itself) and, for the tokens views use, as ThemedColor.
namespace GeneratedColors {

// The token's hex text in the light or dark column; empty for a name outside the table.
// Names compare exactly.
QString hex(QStringView name, bool dark);
// All 53 names in table order.
QStringList tokenNames();

const ThemedColor &background();
const ThemedColor &pageGray();
const ThemedColor &surface();
const ThemedColor &surfaceMuted();
const ThemedColor &surfaceSelected();
const ThemedColor &surfaceRaised();
const ThemedColor &textPrimary();
const ThemedColor &textSecondary();
const ThemedColor &textTertiary();
const ThemedColor &action();
const ThemedColor &success();
const ThemedColor &warning();
const ThemedColor &favorite();
const ThemedColor &danger();
const ThemedColor &divider();
const ThemedColor &link();
const ThemedColor &onAction();
const ThemedColor &actionMuted();
const ThemedColor &dangerMuted();
const ThemedColor &borderSubtle();
const ThemedColor &inputBorder();
const ThemedColor &hoverOverlay();
const ThemedColor &canvasBlue();
const ThemedColor &documentRed();
const ThemedColor &documentBlue();
const ThemedColor &documentGreen();
const ThemedColor &documentPurple();
const ThemedColor &agentAccent();
const ThemedColor &agentAccentStrong();
const ThemedColor &agentAccentSoft();
const ThemedColor &agentAccentInk();

} // namespace GeneratedColors
