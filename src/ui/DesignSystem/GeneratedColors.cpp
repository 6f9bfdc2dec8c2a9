/*
 * Keeps the interface's colours as one table of hex text and turns its rows into light and dark
 * pairs. hex() finds a row by name, colorFromHex() parses the text, and fromTable() joins both
 * columns into a ThemedColor. The accessors at the end do that work on their first call and then
 * hand out the same object. The cached pairs hold both schemes, so a theme switch does not make
 * them stale; the Theme is asked in ThemedColor::current().
 */
#include "GeneratedColors.h"

#include "Theme.h"

#include <limits>

namespace {

// Eight-digit values put the alpha last (RRGGBBAA), while QColor's own text parser expects it
// first, so these strings have to go through colorFromHex().
struct TokenRow {
    const char16_t *name;
    const char16_t *light;
    const char16_t *dark;
};

// Tried in this order by hex().
const TokenRow kTokens[] = {
    {u"background", u"#f7f7f5", u"#191919"},
    {u"pageGray", u"#f7f7f5", u"#191919"},
    {u"surface", u"#ffffff", u"#242424"},
    {u"controlSurface", u"#ffffff", u"#242424"},
    {u"surfaceMuted", u"#efefed", u"#303030"},
    {u"surfaceSelected", u"#e9e9e6", u"#424242"},
    {u"surfaceRaised", u"#ffffff", u"#242424"},
    {u"materialRegular", u"#ffffffb8", u"#191919a8"},
    {u"textPrimary", u"#242422", u"#f0f0ee"},
    {u"textSecondary", u"#52524e", u"#c2c2be"},
    {u"textTertiary", u"#6b6b67", u"#a3a39e"},
    {u"textQuaternary", u"#84847f", u"#858581"},
    {u"brand", u"#242422", u"#f0f0ee"},
    {u"action", u"#242422", u"#f0f0ee"},
    {u"success", u"#34c759", u"#34c759"},
    {u"onSuccess", u"#ffffff", u"#ffffff"},
    {u"successMuted", u"#34c7591a", u"#34c75929"},
    {u"warning", u"#f9b950", u"#f9b950"},
    {u"favorite", u"#f9b950", u"#f9b950"},
    {u"onFavorite", u"#242422", u"#242422"},
    {u"danger", u"#ff3b30", u"#ff3b30"},
    {u"divider", u"#24242214", u"#f0f0ee1a"},
    {u"link", u"#2f6fed", u"#6ea8ff"},
    {u"googleBlue", u"#4285f4", u"#4285f4"},
    {u"onAction", u"#ffffff", u"#191919"},
    {u"onDanger", u"#ffffff", u"#ffffff"},
    {u"actionMuted", u"#2424220a", u"#f0f0ee0d"},
    {u"dangerMuted", u"#ff3b301a", u"#ff3b3029"},
    {u"dangerMutedHover", u"#ff3b3014", u"#ff3b301f"},
    {u"borderSubtle", u"#e2e2de", u"#3b3b39"},
    {u"inputBorder", u"#e2e2de", u"#3b3b39"},
    {u"hoverOverlay", u"#24242205", u"#f0f0ee08"},
    {u"scrollbarThumb", u"#24242229", u"#f0f0ee33"},
    {u"scrim", u"#12121452", u"#00000085"},
    {u"canvasBlue", u"#3e7bfa", u"#6aa1ff"},
    {u"documentRed", u"#d94242", u"#ff7a7a"},
    {u"documentBlue", u"#2f6fed", u"#6ea8ff"},
    {u"documentGreen", u"#2f9e62", u"#5ad08a"},
    {u"documentPurple", u"#7c4dce", u"#b08cff"},
    {u"bestMatchFrom", u"#fff0dc", u"#fff0dc"},
    {u"bestMatchTo", u"#ffe7c5", u"#ffe7c5"},
    {u"bestMatchText", u"#c87300", u"#c87300"},
    {u"bestMatchTextStrong", u"#d77d00", u"#d77d00"},
    {u"agentAccent", u"#fea741", u"#ffb35a"},
    {u"agentAccentStrong", u"#f18b1a", u"#ff941f"},
    {u"agentAccentSoft", u"#ffeccc", u"#5a3a19"},
    {u"agentAccentInk", u"#a85b00", u"#ffc273"},
    {u"glassSurface", u"#fefefec7", u"#1c1c1cd1"},
    {u"glassBorder", u"#ffffffb8", u"#ffffff24"},
    {u"onMedia", u"#ffffff", u"#ffffff"},
    {u"onMediaSecondary", u"#ffffffb8", u"#ffffffb8"},
    {u"successText", u"#247d3b", u"#247d3b"},
    {u"dangerText", u"#d93025", u"#d93025"},
};

// A name without a row gives empty text, which parses as opaque black: a misspelt token shows up
// as black and raises no error.
ThemedColor fromTable(QStringView name)
{
    return {colorFromHex(GeneratedColors::hex(name, false)), colorFromHex(GeneratedColors::hex(name, true))};
}

// The translucent tokens views use carry an exact decimal alpha, of which the hex
// text is only the nearest of 255 steps.
ThemedColor withExactAlpha(QStringView name, qreal light, qreal dark)
{
    // Red, green and blue still come from the table; the alpha parsed from the hex text is
    // replaced in both schemes.
    ThemedColor c = fromTable(name);
    c.light.setAlphaF(float(light));
    c.dark.setAlphaF(float(dark));
    return c;
}

} // namespace

QColor ThemedColor::current() const
{
    // Asked on each call, so a QColor kept by the caller does not follow a later theme change.
    return resolve(Theme::shared().isDark());
}

ThemedColor ThemedColor::withAlpha(qreal factor) const
{
    // Works on a copy, because the accessors below return shared constants.
    ThemedColor c = *this;
    // Multiplies the alpha already there: 0.08 with a factor of 0.5 becomes 0.04, not 0.5. The
    // product has to stay between 0 and 1, the range setAlphaF accepts.
    c.light.setAlphaF(float(c.light.alphaF() * factor));
    c.dark.setAlphaF(float(c.dark.alphaF() * factor));
    return c;
}

namespace {
// Value of an ASCII hex digit in either case, or -1, which colorFromHex() takes as the end of the
// number.
int hexDigit(QChar c)
{
    const char16_t ch = c.unicode();
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}
} // namespace

QColor colorFromHex(QStringView text)
{
    // The "#" counts only as the very first character. In text that starts with a space, the space
    // is skipped and the "#" then ends the scan with no digits read.
    qsizetype i = text.startsWith(u'#') ? 1 : 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    // Without this skip "0xff0000" would stop at the "x" with the value 0. The prefix is dropped
    // only when a hex digit follows, and the size test keeps the look-ahead inside the text.
    if (i + 2 < text.size() && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')
        && hexDigit(text.at(i + 2)) >= 0)
        i += 2;
    quint64 value = 0;
    int digits = 0;
    bool overflow = false;
    // Reading stops at the first other character and keeps what came before. Short forms are not
    // expanded: "#fff" is 0x000fff, so red 0, green 15, blue 255.
    for (; i < text.size(); ++i) {
        const int d = hexDigit(text.at(i));
        if (d < 0)
            break;
        // Tested before the shift, while the top four bits that would be lost are still there.
        // Leading zeros do not trigger it. An overflowing number becomes all ones and, having more
        // than eight digits, ends as opaque white.
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            overflow = true;
        value = (value << 4) | quint64(d);
        ++digits;
    }
    if (overflow)
        value = std::numeric_limits<quint64>::max();
    // Eight digits carry an alpha: reading them as the colour of their last six
    // would make the near-transparent overlays ("#24242205") opaque.
    if (digits == 8) {
        // "#24242205" gives red 36, green 36, blue 34 and alpha 5, about 2 percent.
        return QColor::fromRgb(int((value >> 24) & 0xff), int((value >> 16) & 0xff), int((value >> 8) & 0xff),
                               int(value & 0xff));
    }
    // For other lengths the lowest 24 bits count, so a seventh digit at the front is dropped.
    return QColor::fromRgb(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

namespace GeneratedColors {

QString hex(QStringView name, bool dark)
{
    // A linear scan in which the first match wins; a duplicate name further down would not be
    // reached.
    for (const TokenRow &row : kTokens) {
        if (name == QStringView(row.name))
            return QString::fromUtf16(dark ? row.dark : row.light);
    }
    return {};
}

QStringList tokenNames()
{
    QStringList names;
    for (const TokenRow &row : kTokens)
        names.append(QString::fromUtf16(row.name));
    return names;
}

// This accessor sets the pattern for those below: the local static is built on first use, which
// C++ makes thread-safe, and the returned reference stays valid until static objects are destroyed
// at exit.
const ThemedColor &background()
{
    static const ThemedColor c = fromTable(u"background");
    return c;
}

// Equal to background in both columns, but SidebarGlassSurface::tint() is built from this row, so
// a change here also recolours the sidebar glass.
const ThemedColor &pageGray()
{
    static const ThemedColor c = fromTable(u"pageGray");
    return c;
}

const ThemedColor &surface()
{
    static const ThemedColor c = fromTable(u"surface");
    return c;
}

const ThemedColor &surfaceMuted()
{
    static const ThemedColor c = fromTable(u"surfaceMuted");
    return c;
}

const ThemedColor &surfaceSelected()
{
    static const ThemedColor c = fromTable(u"surfaceSelected");
    return c;
}

const ThemedColor &surfaceRaised()
{
    static const ThemedColor c = fromTable(u"surfaceRaised");
    return c;
}

const ThemedColor &textPrimary()
{
    static const ThemedColor c = fromTable(u"textPrimary");
    return c;
}

const ThemedColor &textSecondary()
{
    static const ThemedColor c = fromTable(u"textSecondary");
    return c;
}

const ThemedColor &textTertiary()
{
    static const ThemedColor c = fromTable(u"textTertiary");
    return c;
}

const ThemedColor &action()
{
    static const ThemedColor c = fromTable(u"action");
    return c;
}

const ThemedColor &success()
{
    static const ThemedColor c = fromTable(u"success");
    return c;
}

const ThemedColor &warning()
{
    static const ThemedColor c = fromTable(u"warning");
    return c;
}

const ThemedColor &favorite()
{
    static const ThemedColor c = fromTable(u"favorite");
    return c;
}

const ThemedColor &danger()
{
    static const ThemedColor c = fromTable(u"danger");
    return c;
}

const ThemedColor &divider()
{
    // Hex 14 is 20/255, about 0.078, and 1a is 26/255, about 0.102; views get 0.08 and 0.10.
    static const ThemedColor c = withExactAlpha(u"divider", 0.08, 0.10);
    return c;
}

const ThemedColor &link()
{
    static const ThemedColor c = fromTable(u"link");
    return c;
}

// Has to contrast with action, which turns from near black to near white in the dark scheme; this
// one goes from white to near black.
const ThemedColor &onAction()
{
    static const ThemedColor c = fromTable(u"onAction");
    return c;
}

const ThemedColor &actionMuted()
{
    static const ThemedColor c = withExactAlpha(u"actionMuted", 0.04, 0.05);
    return c;
}

const ThemedColor &dangerMuted()
{
    // The table's 1a and 29 are about 0.102 and 0.161. dangerMutedHover is a separate row and does
    // not follow a change made here.
    static const ThemedColor c = withExactAlpha(u"dangerMuted", 0.10, 0.16);
    return c;
}

const ThemedColor &borderSubtle()
{
    static const ThemedColor c = fromTable(u"borderSubtle");
    return c;
}

const ThemedColor &inputBorder()
{
    static const ThemedColor c = fromTable(u"inputBorder");
    return c;
}

const ThemedColor &hoverOverlay()
{
    static const ThemedColor c = withExactAlpha(u"hoverOverlay", 0.02, 0.03);
    return c;
}

const ThemedColor &canvasBlue()
{
    static const ThemedColor c = fromTable(u"canvasBlue");
    return c;
}

const ThemedColor &documentRed()
{
    static const ThemedColor c = fromTable(u"documentRed");
    return c;
}

const ThemedColor &documentBlue()
{
    static const ThemedColor c = fromTable(u"documentBlue");
    return c;
}

const ThemedColor &documentGreen()
{
    static const ThemedColor c = fromTable(u"documentGreen");
    return c;
}

const ThemedColor &documentPurple()
{
    static const ThemedColor c = fromTable(u"documentPurple");
    return c;
}

const ThemedColor &agentAccent()
{
    static const ThemedColor c = fromTable(u"agentAccent");
    return c;
}

const ThemedColor &agentAccentStrong()
{
    static const ThemedColor c = fromTable(u"agentAccentStrong");
    return c;
}

const ThemedColor &agentAccentSoft()
{
    static const ThemedColor c = fromTable(u"agentAccentSoft");
    return c;
}

const ThemedColor &agentAccentInk()
{
    static const ThemedColor c = fromTable(u"agentAccentInk");
    return c;
}

} // namespace GeneratedColors
