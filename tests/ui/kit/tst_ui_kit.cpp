// Pure parts of the interface kit: the colour table and hex parser, kind
// visuals, size labels, the text palette, icon resolution, motion curves and
// the geometry of layouts, skeletons, scroll thumbs, fades and arrows.
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Glass.h"
#include "DesignSystem/KeyMap.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/Layouts.h"
#include "DesignSystem/LoadingDots.h"
#include "DesignSystem/Motion.h"
#include "DesignSystem/ScrollDecorations.h"
#include "DesignSystem/ScrollHelpers.h"
#include "DesignSystem/Skeletons.h"
#include "Texts/AppIcon.h"

#include <QFile>
#include <QtTest>
#include <cmath>
#include <limits>

using Placement = GreedyWaterfallLayout::Placement;

// QtTest runs each private slot as a test, except that a slot named with the suffix _data fills
// the table for the slot of the same name, which then runs once per row. Column names and types in
// the table must match the QFETCH lines, since both are resolved at run time. A new test therefore
// needs its declaration here, and its _data partner if it fetches anything.
class TstUiKit : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function and every data row, also after a failed one. It takes out the
    // lookup that iconFallsBackBetweenForms() installs, which would otherwise leave later icon
    // tests seeing only the star.
    void cleanup() { IconRenderer::setImageLookup({}); }

    // Tokens
    void hexParsing_data();
    void hexParsing();
    void tokenHex_data();
    void tokenHex();
    void tokenTableIsComplete();
    void dynamicTokensAndAliases();
    void fontsAndShadows_data();
    void fontsAndShadows();

    // Kind visuals and palettes
    void kindVisual_data();
    void kindVisual();
    void documentVisual_data();
    void documentVisual();
    void fileSize_data();
    void fileSize();
    void textPaletteMatching_data();
    void textPaletteMatching();
    void textPaletteOutsideNames();
    void noteGradient();

    // Icons
    void iconTable();
    void everyIconShipsInEveryForm();
    void suffixOrder_data();
    void suffixOrder();
    void iconFallsBackBetweenForms_data();
    void iconFallsBackBetweenForms();
    void iconRasterSize_data();
    void iconRasterSize();

    // Motion
    void easing_data();
    void easing();
    void spring();

    // Geometry
    void loadingDots();
    void waterfallColumnCount_data();
    void waterfallColumnCount();
    void waterfallMeasure_data();
    void waterfallMeasure();
    void frozenChildRect_data();
    void frozenChildRect();
    void folderTreeLines_data();
    void folderTreeLines();
    void skeletonCards_data();
    void skeletonCards();
    void skeletonShimmer_data();
    void skeletonShimmer();
    void scrollThumbGeometry_data();
    void scrollThumbGeometry();
    void rowOverflow_data();
    void rowOverflow();
    void nudgeTarget_data();
    void nudgeTarget();
    void edgeFadeStops_data();
    void edgeFadeStops();
    void headerGlassMask_data();
    void headerGlassMask();
    void headerRowContent_data();
    void headerRowContent();
    void keyMap_data();
    void keyMap();
};

// ---- Tokens ----

void TstUiKit::hexParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("six digits") << "#f7f7f5" << QColor(247, 247, 245);
    QTest::newRow("without hash") << "f7f7f5" << QColor(247, 247, 245);
    QTest::newRow("upper case") << "#E03E3E" << QColor(224, 62, 62);
    // Only one leading hash is skipped. The second one is already a non-digit, so parsing stops
    // with no digits read and yields opaque black instead of an invalid colour.
    QTest::newRow("two hashes read nothing") << "##f7f7f5" << QColor(0, 0, 0);
    QTest::newRow("empty") << "" << QColor(0, 0, 0);
    QTest::newRow("no digits") << "#zz" << QColor(0, 0, 0);
    // Blanks and a 0x prefix are passed over before the digits: 2f, 6f and ed give 47, 111 and
    // 237.
    QTest::newRow("leading blank and 0x") << " 0x2f6fed" << QColor(47, 111, 237);
    QTest::newRow("digits stop at the first other char") << "#2f6fedzz" << QColor(47, 111, 237);
    // Eight digits carry their alpha: the canvas hover overlay stays nearly transparent.
    QTest::newRow("hover overlay keeps alpha") << "#24242205" << QColor(36, 36, 34, 5);
    // Alpha is the last pair here, while QColor's own eight-digit text puts it first. Handing this
    // string to QColor directly would read 00 as alpha and 85 as blue.
    QTest::newRow("scrim dark") << "#00000085" << QColor(0, 0, 0, 0x85);
    QTest::newRow("glass surface") << "#fefefec7" << QColor(254, 254, 254, 0xc7);
}

void TstUiKit::hexParsing()
{
    QFETCH(QString, text);
    QFETCH(QColor, expected);
    const QColor c = colorFromHex(text);
    // Comparing the packed 8-bit values ignores how each QColor stores its channels. QColor's own
    // equality also looks at the colour model and the 16-bit components.
    QCOMPARE(c.rgba(), expected.rgba());
}

void TstUiKit::tokenHex_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("hex");
    QTest::newRow("background light") << "background" << false << "#f7f7f5";
    QTest::newRow("background dark") << "background" << true << "#191919";
    QTest::newRow("scrim dark has alpha") << "scrim" << true << "#00000085";
    QTest::newRow("success same in dark") << "success" << true << "#34c759";
    QTest::newRow("hover overlay") << "hoverOverlay" << false << "#24242205";
    QTest::newRow("dangerText last row") << "dangerText" << true << "#d93025";
    // An unknown name gives an empty string and no substitute colour, so a wrong capital or a
    // stray blank shows up as a missing token.
    QTest::newRow("names compare exactly") << "Background" << false << "";
    QTest::newRow("no trimming") << " background" << false << "";
}

void TstUiKit::tokenHex()
{
    QFETCH(QString, name);
    QFETCH(bool, dark);
    QFETCH(QString, hex);
    QCOMPARE(GeneratedColors::hex(name, dark), hex);
}

// Guards the whole table, where tokenHex() samples single rows. Adding or removing a token means
// changing both counts below.
void TstUiKit::tokenTableIsComplete()
{
    const QStringList names = GeneratedColors::tokenNames();
    QCOMPARE(names.size(), 53);
    // The set drops repeats, so an equal size proves that no name is listed twice.
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), 53);
    for (const QString &name : names) {
        for (bool dark : {false, true}) {
            const QString hex = GeneratedColors::hex(name, dark);
            // A hash with six digits makes 7 characters, and with an alpha pair 9. Any other
            // length would be a damaged entry.
            QVERIFY2(hex.size() == 7 || hex.size() == 9, qPrintable(name));
            // Lower case throughout lets tokenHex() compare the text directly.
            QVERIFY2(hex == hex.toLower(), qPrintable(name));
        }
    }
}

void TstUiKit::dynamicTokensAndAliases()
{
    // The translucent dynamic tokens carry their exact decimal alpha
    // (finer than the 255 steps of the hex text: 0.02 is not 5/255).
    const auto permille = [](const QColor &c) { return qRound(c.alphaF() * 1000); };
    // Alpha is compared in thousandths, which absorbs the rounding QColor does when it stores a
    // fraction: 0.08 comes back slightly off but still rounds to 80.
    QCOMPARE(permille(GeneratedColors::divider().light), 80);
    QCOMPARE(permille(GeneratedColors::divider().dark), 100);
    QCOMPARE(permille(GeneratedColors::hoverOverlay().light), 20);
    QCOMPARE(permille(GeneratedColors::hoverOverlay().dark), 30);
    QCOMPARE(permille(GeneratedColors::actionMuted().dark), 50);
    QCOMPARE(permille(GeneratedColors::dangerMuted().dark), 160);
    QCOMPARE(GeneratedColors::surface().dark, QColor(0x24, 0x24, 0x24));
    // resolve(true) has to pick the dark half: 0x24 is 36, so blue is 36/255, about 0.141.
    QCOMPARE(GeneratedColors::surface().resolve(true).blueF(), float(0x24) / 255.f);

    // An alias is the very same colour object as its token.
    QCOMPARE(&DS::cardSelected(), &DS::actionMuted());
    // Taking the address compiles only because these functions return references. It also needs
    // them to hand out the same object on each call, so an alias must forward its token and not
    // build a copy.
    QCOMPARE(&DS::ink(), &GeneratedColors::textPrimary());
    QCOMPARE(&DS::hover(), &GeneratedColors::hoverOverlay());
    // Equal values, different tokens.
    QVERIFY(DS::bg() == DS::pageBackground());
    // Value equality cannot tell these two apart, so only the addresses show that they are
    // separate tokens and one may change without the other.
    QVERIFY(&DS::bg() != &DS::pageBackground());
}

void TstUiKit::fontsAndShadows_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("subdued");
    QTest::addColumn<qreal>("opacity");
    QTest::addColumn<qreal>("radius");
    QTest::addColumn<qreal>("y");
    QTest::newRow("focus light") << false << true << false << 0.08 << 11.0 << 8.0;
    QTest::newRow("focus dark") << true << true << false << 0.40 << 11.0 << 8.0;
    QTest::newRow("subdued light") << false << true << true << 0.06 << 9.0 << 5.0;
    QTest::newRow("subdued dark") << true << true << true << 0.28 << 9.0 << 5.0;
    // Without visibility the answer is still a token, with zero opacity, radius and offset, so a
    // caller needs no separate case for "no shadow".
    QTest::newRow("not visible") << true << false << false << 0.0 << 0.0 << 0.0;
}

void TstUiKit::fontsAndShadows()
{
    QFETCH(bool, dark);
    QFETCH(bool, visible);
    QFETCH(bool, subdued);
    QFETCH(qreal, opacity);
    QFETCH(qreal, radius);
    QFETCH(qreal, y);
    // The two flags combine: dark raises the opacity (0.08 to 0.40, or 0.06 to 0.28 when subdued),
    // while subdued also shrinks radius and offset from 11 and 8 to 9 and 5.
    const ShadowToken t = DS::cardFocusShadow(dark, visible, subdued);
    // Rounded to hundredths on both sides, because the alpha read back from a QColor is not
    // exactly the decimal that went in.
    QCOMPARE(qRound(t.color.alphaF() * 100), qRound(opacity * 100));
    QCOMPARE(t.radius, radius);
    QCOMPARE(t.y, y);

    // The type scale: semibold is drawn medium.
    QCOMPARE(DS::pageTitle().pixelSize(), 30);
    QCOMPARE(DS::pageTitle().weight(), QFont::Medium);
    QCOMPARE(DS::caption().pixelSize(), 13);
    QCOMPARE(DS::caption().weight(), QFont::Normal);
    QCOMPARE(DS::shadowCard().radius, 7.0);
    // The checks from the type scale down do not use the fetched row. They repeat with the same
    // result for each one.
    QCOMPARE(qRound(DS::shadowEmphasized().color.alphaF() * 100), 10);
}

// ---- Kind visuals ----

void TstUiKit::kindVisual_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<AppIcon>("icon");
    // The row names a token instead of a colour, so changing a shade in the colour table does not
    // break these rows.
    QTest::addColumn<QString>("tint"); // token name, or empty for none
    QTest::newRow("doc") << "doc" << AppIcon::FileDoc << "documentBlue";
    QTest::newRow("canvas") << "canvas" << AppIcon::ChalkboardSimple << "warning";
    QTest::newRow("table") << "table" << AppIcon::Table << "documentGreen";
    QTest::newRow("note uses sticker") << "note" << AppIcon::Sticker << "";
    QTest::newRow("sticker") << "sticker" << AppIcon::Sticker << "";
    QTest::newRow("link") << "link" << AppIcon::LinkSimple << "";
    QTest::newRow("image") << "image" << AppIcon::ImageSquare << "";
    // Matching is by exact case, so "Doc" counts as unknown and gets the plain text icon without a
    // tint, just like "podcast".
    QTest::newRow("kinds compare exactly") << "Doc" << AppIcon::FileText << "";
    QTest::newRow("unknown") << "podcast" << AppIcon::FileText << "";
}

void TstUiKit::kindVisual()
{
    QFETCH(QString, kind);
    QFETCH(AppIcon, icon);
    QFETCH(QString, tint);
    const LibraryTypeVisual::Style s = LibraryTypeVisual::kind(kind);
    QCOMPARE(s.icon, icon);
    // Library kinds carry no badge. Badges come from document(), which documentVisual() covers.
    QVERIFY(!s.badge);
    // The tint is optional, and an empty token name stands for "none". It has to be checked before
    // the dereference below.
    if (tint.isEmpty()) {
        QVERIFY(!s.tint);
    } else {
        QVERIFY(s.tint);
        // Only the light half is compared with the table. A tint whose dark half was wrong would
        // not be noticed here.
        QCOMPARE(s.tint->light, colorFromHex(GeneratedColors::hex(tint, false)));
    }
}

void TstUiKit::documentVisual_data()
{
    QTest::addColumn<std::optional<QString>>("type");
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<AppIcon>("icon");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<bool>("tinted");
    // Blanks and line ends are trimmed and case is folded before matching, and the older name is
    // mapped to the newer one: " XLS\n" becomes "xlsx", and its badge is the upper-case form.
    QTest::newRow("XLS with blanks") << std::optional<QString>(" XLS\n") << "xlsx" << AppIcon::FileXls << "XLSX" << true;
    QTest::newRow("word") << std::optional<QString>("Word") << "docx" << AppIcon::FileDoc << "DOCX" << true;
    QTest::newRow("pdf") << std::optional<QString>("pdf") << "pdf" << AppIcon::FilePdf << "PDF" << true;
    QTest::newRow("csv") << std::optional<QString>("CSV") << "csv" << AppIcon::FileCsv << "CSV" << true;
    QTest::newRow("markdown") << std::optional<QString>("markdown") << "" << AppIcon::FileText << "DOC" << false;
    QTest::newRow("missing") << std::optional<QString>() << "" << AppIcon::FileText << "DOC" << false;
    // A type outside the known set normalizes to an empty string, the same as a missing one, and
    // ends up with the text icon, the DOC badge and no tint.
    QTest::newRow("pptx") << std::optional<QString>("pptx") << "" << AppIcon::FileText << "DOC" << false;
}

void TstUiKit::documentVisual()
{
    QFETCH(std::optional<QString>, type);
    QFETCH(QString, normalized);
    QFETCH(AppIcon, icon);
    QFETCH(QString, badge);
    QFETCH(bool, tinted);
    QCOMPARE(LibraryTypeVisual::normalize(type), normalized);
    const auto s = LibraryTypeVisual::document(type);
    QCOMPARE(s.icon, icon);
    // value_or() turns a missing badge into an empty string, so a lost badge fails as a plain text
    // mismatch.
    QCOMPARE(s.badge.value_or(QString()), badge);
    QCOMPARE(s.tint.has_value(), tinted);
}

void TstUiKit::fileSize_data()
{
    QTest::addColumn<std::optional<QString>>("value");
    QTest::addColumn<std::optional<QString>>("label");
    using S = std::optional<QString>;
    QTest::newRow("512") << S("512") << S("512 B");
    QTest::newRow("1023") << S("1023") << S("1023 B");
    QTest::newRow("1024") << S("1024") << S("1 KB");
    // Kilobytes are cut, not rounded: 1536 / 1024 is 1.5 and shows as 1 KB. The row below shows
    // the same at the upper edge, where 1023.999 stays 1023 KB.
    QTest::newRow("1536") << S("1536") << S("1 KB");
    QTest::newRow("1048575") << S("1048575") << S("1023 KB");
    QTest::newRow("1048576") << S("1048576") << S("1.0 MB");
    // From 1048576 up there is one decimal: 3500000 / 1048576 is about 3.34 and shows as 3.3 MB.
    QTest::newRow("3500000") << S("3500000") << S("3.3 MB");
    QTest::newRow("plus sign") << S("+2048") << S("2 KB");
    // Zero, negative and unreadable sizes give no label at all, so nothing like "0 B" is ever
    // shown.
    QTest::newRow("zero") << S("0") << S();
    QTest::newRow("negative") << S("-5") << S();
    // The whole text must be a number. Reading just the leading 12 would pass off a value in some
    // other unit as bytes.
    QTest::newRow("12kb") << S("12kb") << S();
    QTest::newRow("fraction") << S("12.5") << S();
    QTest::newRow("sign alone") << S("+") << S();
    // Twenty nines are more than even an unsigned 64-bit integer can hold, so the conversion has
    // to fail and must not wrap to a plausible size.
    QTest::newRow("beyond 64 bits") << S("99999999999999999999") << S();
    QTest::newRow("empty") << S("") << S();
    QTest::newRow("missing") << S() << S();
}

void TstUiKit::fileSize()
{
    QFETCH(std::optional<QString>, value);
    QFETCH(std::optional<QString>, label);
    QMap<QString, QString> metadata;
    // An unrelated entry keeps the map from being empty, so the "missing" row tests an absent
    // byte_size key and not empty metadata.
    metadata.insert(QStringLiteral("mime"), QStringLiteral("application/pdf"));
    if (value)
        metadata.insert(QStringLiteral("byte_size"), *value);
    QCOMPARE(LibraryDocumentType::fileSize(metadata), label);
}

void TstUiKit::textPaletteMatching_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<std::optional<QString>>("name");
    using S = std::optional<QString>;
    QTest::newRow("upper-case hex") << colorFromHex(u"#E03E3E") << S("red");
    QTest::newRow("red dark highlight") << colorFromHex(u"#5a2619") << S("red");
    QTest::newRow("blue text") << colorFromHex(u"#0b6e99") << S("blue");
    QTest::newRow("not a palette colour") << QColor(1, 2, 3) << S();
    // The same purple stored as HSV must still be found, so the lookup cannot rely on QColor
    // equality, which treats different colour models as different colours.
    QTest::newRow("hsv colour converts") << colorFromHex(u"#6940a5").toHsv() << S("purple");
    // A default-constructed QColor is invalid yet reads as black through its channels, so it must
    // be turned away before any matching.
    QTest::newRow("invalid colour") << QColor() << S();
}

void TstUiKit::textPaletteMatching()
{
    QFETCH(QColor, color);
    QFETCH(std::optional<QString>, name);
    QCOMPARE(TextColorPalette::nameForTextColor(color), name);
    // Both lookups get the same colour and must agree: a highlight shade is recognised as a text
    // colour and a text shade as a background. Text whose colour was put in the other role thus
    // keeps its name.
    QCOMPARE(TextColorPalette::nameForBackgroundColor(color), name);
}

// Two ways of treating a name outside the palette. color() reports nothing and leaves the choice
// to the caller, while tones() always returns a drawable pair, here the #ebeced background with
// ink text.
void TstUiKit::textPaletteOutsideNames()
{
    QVERIFY(!TextColorPalette::color(QStringLiteral("teal"), false));
    const auto tones = TextColorPalette::tones(QStringLiteral("teal"));
    QCOMPARE(tones.background.light, colorFromHex(u"#ebeced"));
    QVERIFY(tones.text == DS::ink());
    // The flag selects the highlight shade instead of the text shade: its dark half is the #5a2619
    // that textPaletteMatching_data() lists as red.
    const auto red = TextColorPalette::color(QStringLiteral("red"), true);
    QVERIFY(red);
    QCOMPARE(red->dark, colorFromHex(u"#5a2619"));
    // Going from name to colour and back must end at the same name.
    QCOMPARE(TextColorPalette::nameForColor(*red), std::optional<QString>(QStringLiteral("red")));
    QCOMPARE(TextColorPalette::names().size(), 9);
}

void TstUiKit::noteGradient()
{
    const auto dark = NoteCardStyle::colors(0.5, true);
    // Hue 0.5 passes through unchanged, while saturation and brightness depend on the theme and on
    // the end of the gradient. Hundredths are compared because QColor rounds the stored channels.
    QCOMPARE(qRound(dark.top.hsvHueF() * 100), 50);
    QCOMPARE(qRound(dark.top.hsvSaturationF() * 100), 28);
    QCOMPARE(qRound(dark.top.valueF() * 100), 32);
    QCOMPARE(qRound(dark.bottom.hsvSaturationF() * 100), 24);
    QCOMPARE(qRound(dark.bottom.valueF() * 100), 25);
    const auto light = NoteCardStyle::colors(0.5, false);
    QCOMPARE(qRound(light.top.valueF() * 100), 96);
    QCOMPARE(qRound(light.bottom.hsvSaturationF() * 100), 20);
    // The gradient runs straight down the rectangle: for a height of 40 it goes from (0, 0) to (0,
    // 40), and the width of 10 plays no part.
    const QLinearGradient g = NoteCardStyle::gradient(0.5, true, QRectF(0, 0, 10, 40));
    QCOMPARE(g.start(), QPointF(0, 0));
    QCOMPARE(g.finalStop(), QPointF(0, 40));
}

// ---- Icons ----

void TstUiKit::iconTable()
{
    // The count is fixed on purpose, so adding an icon to the enum means updating this number
    // together with the tables.
    QCOMPARE(AppIcons::all().size(), 113);
    QCOMPARE(AppIcons::phosphorName(AppIcon::TextH2), QStringLiteral("TextH2"));
    QCOMPARE(AppIcons::fallbackSymbol(AppIcon::TextH2), QStringLiteral("textformat.size"));
    // The names follow no single pattern: TextH1 becomes TextHOne while TextH2 stays TextH2, and
    // yet its file stem is text-h-two. Neither can be derived from the enum name, so they need a
    // table.
    QCOMPARE(AppIcons::phosphorName(AppIcon::TextH1), QStringLiteral("TextHOne"));
    QCOMPARE(AppIcons::phosphorName(AppIcon::TextH3), QStringLiteral("TextHThree"));
    QCOMPARE(AppIcons::phosphorName(AppIcon::TextH4), QStringLiteral("TextHFour"));
    QCOMPARE(AppIcons::fallbackSymbol(AppIcon::TextH4), QStringLiteral("textformat"));
    QCOMPARE(AppIcons::phosphorFileStem(AppIcon::TextH2), QStringLiteral("text-h-two"));
    QCOMPARE(AppIcons::phosphorName(AppIcon::Settings), QStringLiteral("GearSix"));
    // An empty fallback symbol is a valid answer, so callers have to expect icons that have none.
    QVERIFY(AppIcons::fallbackSymbol(AppIcon::AppleLogo).isEmpty());
    QVERIFY(AppIcons::fallbackSymbol(AppIcon::Graph).isEmpty());
    // Case names start with a small letter and compare exactly, which is why the enum's own
    // spelling on the next line finds nothing.
    QCOMPARE(AppIcons::fromCaseName(QStringLiteral("textH2")), std::optional<AppIcon>(AppIcon::TextH2));
    QVERIFY(!AppIcons::fromCaseName(QStringLiteral("TextH2")));
    // The round trip also proves that case names are unique: if two icons shared one, at least one
    // of them would come back as the other.
    for (AppIcon icon : AppIcons::all())
        QCOMPARE(AppIcons::fromCaseName(AppIcons::caseName(icon)), std::optional<AppIcon>(icon));
}

void TstUiKit::everyIconShipsInEveryForm()
{
    for (AppIcon icon : AppIcons::all()) {
        for (const char *form : {"Regular", "Bold", "Fill"}) {
            // Builds the resource path from the drawn name, for example
            // :/icons/PhosphorGearSixBold.svg for Settings in bold.
            const QString path = QStringLiteral(":/icons/Phosphor") + AppIcons::phosphorName(icon)
                + QLatin1String(form) + QStringLiteral(".svg");
            QVERIFY2(QFile::exists(path), qPrintable(path));
        }
        // A file can exist and still fail to render, so each icon is also rasterised once in its
        // regular form.
        QVERIFY(!IconRenderer::templateImage(icon, 16, false).isNull());
    }
    QVERIFY(QFile::exists(QStringLiteral(":/icons/NoData.svg")));
}

void TstUiKit::suffixOrder_data()
{
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("fill");
    QTest::addColumn<QStringList>("order");
    // Each order holds the wanted form and one substitute. Bold and filled icons fall back to
    // regular, and regular falls back to bold.
    const QStringList fill{"Fill", "Regular"}, bold{"Bold", "Regular"}, regular{"Regular", "Bold"};
    QTest::newRow("fill wins over bold") << int(QFont::Bold) << true << fill;
    QTest::newRow("semibold") << int(QFont::DemiBold) << false << bold;
    QTest::newRow("bold") << int(QFont::Bold) << false << bold;
    // Medium stays regular. It matters because the type scale draws its semibold text in medium,
    // so icons beside such text do not turn bold.
    QTest::newRow("medium token") << int(QFont::Medium) << false << regular;
    // The bold form belongs to DemiBold and Bold only. Weights above them go back to regular, so
    // the choice is not a simple "at least semibold" test.
    QTest::newRow("heavy") << int(QFont::ExtraBold) << false << regular;
    QTest::newRow("black") << int(QFont::Black) << false << regular;
    QTest::newRow("light") << int(QFont::Light) << false << regular;
}

void TstUiKit::suffixOrder()
{
    QFETCH(int, weight);
    QFETCH(bool, fill);
    QFETCH(QStringList, order);
    QCOMPARE(IconRenderer::suffixOrder(QFont::Weight(weight), fill), order);
}

void TstUiKit::iconFallsBackBetweenForms_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("fill");
    QTest::addColumn<QString>("drawn"); // the image name that resolves, empty for none
    QTest::addColumn<QString>("key");
    QTest::newRow("fill falls back to regular")
        << QStringList{"PhosphorStarRegular"} << int(QFont::Normal) << true << "PhosphorStarRegular"
        << "PhosphorStarFill@16.0";
    QTest::newRow("bold falls back to regular")
        << QStringList{"PhosphorStarRegular"} << int(QFont::Bold) << false << "PhosphorStarRegular"
        << "PhosphorStarBold@16.0";
    QTest::newRow("regular falls back to bold")
        << QStringList{"PhosphorStarBold"} << int(QFont::Normal) << false << "PhosphorStarBold"
        << "PhosphorStarRegular@16.0";
    // Bold is not in the fill order, so a lone bold file leaves the filled star without a picture.
    QTest::newRow("fill does not take bold") << QStringList{"PhosphorStarBold"} << int(QFont::Normal) << true << ""
                                             << "PhosphorStarFill@16.0";
    QTest::newRow("nothing shipped") << QStringList{} << int(QFont::Normal) << false << ""
                                     << "PhosphorStarRegular@16.0";
}

void TstUiKit::iconFallsBackBetweenForms()
{
    QFETCH(QStringList, present);
    QFETCH(int, weight);
    QFETCH(bool, fill);
    QFETCH(QString, drawn);
    QFETCH(QString, key);
    // Stand-ins: every "present" name serves the real regular star image.
    const QString star = QStringLiteral(":/icons/PhosphorStarRegular.svg");
    // Both values are captured by copy because the renderer keeps the lookup after this function's
    // locals are gone, until cleanup() replaces it.
    IconRenderer::setImageLookup([present, star](const QString &name) { return present.contains(name) ? star : QString(); });
    const QString path = IconRenderer::resolvedImagePath(AppIcon::Star, QFont::Weight(weight), fill);
    // Only emptiness is compared, since every present name leads to the same star file and the
    // path cannot tell which form was picked.
    QCOMPARE(path.isEmpty(), drawn.isEmpty());
    QCOMPARE(IconRenderer::cacheKey(IconRenderer::resolvedKey(AppIcon::Star, QFont::Weight(weight), fill), 16), key);
    const QImage image = IconRenderer::templateImage(AppIcon::Star, 16, fill, QFont::Weight(weight));
    QCOMPARE(image.isNull(), drawn.isEmpty());
    // A missing picture adds no cache entry. The exact count also relies on images from earlier
    // rows and tests being gone once the lookup has been set.
    QCOMPARE(IconRenderer::cachedCount(), drawn.isEmpty() ? 0 : 1);
}

void TstUiKit::iconRasterSize_data()
{
    QTest::addColumn<qreal>("size");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("0.2") << 0.2 << 1 << "@0.2";
    // The raster side is three times the size, rounded with halves going up: 0.5 gives 1.5 and so
    // 2 pixels, and 16.5 gives 49.5 and so 50. The smallest row, 0.2, gives 0.6 and still gets one
    // pixel.
    QTest::newRow("0.5 rounds to 2") << 0.5 << 2 << "@0.5";
    QTest::newRow("16") << 16.0 << 48 << "@16.0";
    QTest::newRow("16.5 halves up") << 16.5 << 50 << "@16.5";
    QTest::newRow("22") << 22.0 << 66 << "@22.0";
}

void TstUiKit::iconRasterSize()
{
    QFETCH(qreal, size);
    QFETCH(int, pixels);
    QFETCH(QString, suffix);
    QCOMPARE(IconRenderer::pixelSide(size), pixels);
    // The size enters the key with exactly one decimal, so 16 is written 16.0.
    QVERIFY(IconRenderer::cacheKey(QStringLiteral("PhosphorGearSixRegular"), size).endsWith(suffix));
    const QImage first = IconRenderer::templateImage(AppIcon::Settings, size, false);
    QCOMPARE(first.width(), pixels);
    // The count is taken after the first request, so whatever other tests left in the cache does
    // not matter.
    const int cached = IconRenderer::cachedCount();
    // Once per icon, form and size: a second request is served from the cache.
    const QImage second = IconRenderer::templateImage(AppIcon::Settings, size, false);
    QCOMPARE(IconRenderer::cachedCount(), cached);
    // Equal QImage cache keys mean that both images share the same pixel data, which a second
    // rendering could not produce.
    QCOMPARE(second.cacheKey(), first.cacheKey());
}

// ---- Motion ----

void TstUiKit::easing_data()
{
    QTest::addColumn<qreal>("x");
    QTest::addColumn<qreal>("dots");
    QTest::addColumn<qreal>("inOut");
    QTest::newRow("0") << 0.0 << 0.0 << 0.0;
    // The dots' curve is steep at both ends and flat in the middle. With x = 3t² − 2t³ and y =
    // 3t(1 − t)² + t³, x = 0.1 gives t of about 0.196 and y of about 0.387. The row for 0.9
    // mirrors it, as 1 − 0.387 is 0.613.
    QTest::newRow("0.1") << 0.1 << 0.387 << 0.0200;
    QTest::newRow("0.5") << 0.5 << 0.5 << 0.5;
    QTest::newRow("0.9") << 0.9 << 0.613 << 0.9800;
    QTest::newRow("1") << 1.0 << 1.0 << 1.0;
}

void TstUiKit::easing()
{
    QFETCH(qreal, x);
    QFETCH(qreal, dots);
    QFETCH(qreal, inOut);
    // The expected values are rounded to three decimals, so the tolerance allows for that and the
    // message shows the computed value.
    QVERIFY2(std::abs(Motion::loadingDotsEase(x) - dots) < 0.001, qPrintable(QString::number(Motion::loadingDotsEase(x))));
    QVERIFY2(std::abs(Motion::easeInOut(x) - inOut) < 0.002, qPrintable(QString::number(Motion::easeInOut(x))));
    // The general solver agrees with the closed form of the dots' curve.
    QVERIFY(std::abs(Motion::cubicBezier(0, 1, 1, 0, x) - Motion::loadingDotsEase(x)) < 1e-6);
}

void TstUiKit::spring()
{
    // The first argument is the response time and the second the elapsed time, both in seconds.
    // After one response the spring has covered about 98.6 percent of the way, so it is still
    // moving slightly at that point.
    QCOMPARE(Motion::spring(0.35, 0), 0.0);
    // One response in: 1 − (1 + 2π)e^(−2π).
    QVERIFY(std::abs(Motion::spring(0.35, 0.35) - (1 - (1 + 2 * M_PI) * std::exp(-2 * M_PI))) < 1e-12);
    QVERIFY(Motion::spring(0.35, 10) > 0.999999);
    const QEasingCurve curve = Motion::springCurve();
    QCOMPARE(curve.valueForProgress(0), 0.0);
    // A real spring only approaches 1, but an animation has to land on its target exactly, so the
    // curve is scaled to finish there.
    QVERIFY(std::abs(curve.valueForProgress(1) - 1.0) < 1e-9);
    qreal last = 0;
    for (int i = 1; i <= 100; ++i) {
        const qreal v = curve.valueForProgress(i / 100.0);
        QVERIFY(v >= last); // critically damped: no overshoot
        last = v;
    }
    // The curve over springDurationMs is the spring itself (scaled to end at 1).
    const int ms = Motion::springDurationMs(0.35);
    // Progress is a share of the full duration, so 0.35 s becomes 350 / ms. The tolerance covers
    // the scaling to 1 and the whole milliseconds.
    QVERIFY(std::abs(curve.valueForProgress(0.35 * 1000 / ms) - Motion::spring(0.35, 0.35)) < 0.002);
}

// ---- Geometry ----

void TstUiKit::loadingDots()
{
    // The diameter is not a plain third of the size: 18 gives 6, but 6 gives 3 where a third would
    // be 2, so small dots stay visible.
    QCOMPARE(LoadingDots::dotDiameter(6), 3.0);
    QCOMPARE(LoadingDots::boxSize(6).height(), 5.6);
    QCOMPARE(LoadingDots::dotDiameter(18), 6.0);
    const auto start = LoadingDots::frame(18, 0);
    // 0.6 s is one whole cycle, so this frame must equal the one at 0. Any difference would show
    // as a jump each time the animation repeats.
    const auto end = LoadingDots::frame(18, 0.6);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(start[i].rect, end[i].rect);
        QCOMPARE(start[i].scale, end[i].scale);
    }
    // At the start of a cycle: no first dot, the middle one at the left end, a full last dot.
    QCOMPARE(start[0].scale, 0.0);
    QCOMPARE(start[1].rect.left(), 0.0);
    QCOMPARE(start[2].scale, 1.0);
    const auto middle = LoadingDots::frame(18, 0.3);
    // The middle dot travels the box width less its own diameter, 18 − 6 = 12. Half a cycle puts
    // the easing at 0.5, so the dot stands at 6.
    QCOMPARE(middle[1].rect.left(), 0.5 * (18 - 6));
}

void TstUiKit::waterfallColumnCount_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<int>("minColumns");
    QTest::addColumn<int>("columns");
    QTest::newRow("571") << 571.0 << 1 << 1;
    // The threshold counts one gap fewer than columns: two columns need 2 × 280 + 12 = 572, and
    // five need 5 × 280 + 4 × 12 = 1448. One unit less drops a column.
    QTest::newRow("572") << 572.0 << 1 << 2;
    QTest::newRow("300 one column") << 300.0 << 1 << 1;
    QTest::newRow("900") << 900.0 << 1 << 3;
    QTest::newRow("1447") << 1447.0 << 1 << 4;
    QTest::newRow("1448") << 1448.0 << 1 << 5;
    QTest::newRow("5000 capped") << 5000.0 << 1 << 5;
    // Infinite, undefined and negative widths fall back to the minimum, because converting such a
    // quotient to an integer has no usable result.
    QTest::newRow("infinite") << qInf() << 1 << 1;
    QTest::newRow("nan") << qQNaN() << 1 << 1;
    QTest::newRow("negative width") << -500.0 << 1 << 1;
    // Zero columns could hold nothing: never fewer than one.
    QTest::newRow("minimum 0, narrow") << 100.0 << 0 << 1;
    // When the minimum of 6 exceeds the maximum of 5, the minimum wins. Clamp helpers that require
    // ordered bounds would not accept this pair.
    QTest::newRow("bounds cross") << 100.0 << 6 << 6;
}

void TstUiKit::waterfallColumnCount()
{
    QFETCH(qreal, width);
    QFETCH(int, minColumns);
    QFETCH(int, columns);
    // The arguments are the gap, the smallest column width, and the least and greatest number of
    // columns.
    GreedyWaterfallLayout layout(12, 280, minColumns, 5);
    QCOMPARE(layout.columnCount(width), columns);
}

void TstUiKit::waterfallMeasure_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<QList<qreal>>("heights");
    QTest::addColumn<QList<Placement>>("placements");
    QTest::addColumn<qreal>("total");
    // Each item goes to the column that is shortest so far. After 100 and 50 the next tops are 112
    // and 62, so the third item lands in column 1 at 62 and moves that top to 124. The fourth then
    // goes to column 0 at 112 and ends at 192, the total height without a trailing gap.
    QTest::newRow("100 50 50 80 in two columns")
        << 600.0 << QList<qreal>{100, 50, 50, 80}
        << QList<Placement>{{0, 0, 100}, {1, 0, 50}, {1, 62, 50}, {0, 112, 80}} << 192.0;
    QTest::newRow("ties go to the lowest index")
        << 900.0 << QList<qreal>{10, 10, 10, 10}
        << QList<Placement>{{0, 0, 10}, {1, 0, 10}, {2, 0, 10}, {0, 22, 10}} << 32.0;
    // Both columns stand at 12 after their empty items, so the third starts at 12. The total of 12
    // includes that gap although nothing has any height.
    QTest::newRow("zero height still adds spacing")
        << 600.0 << QList<qreal>{0, 0, 0} << QList<Placement>{{0, 0, 0}, {1, 0, 0}, {0, 12, 0}} << 12.0;
    QTest::newRow("negative height counts as 0") << 300.0 << QList<qreal>{-5} << QList<Placement>{{0, 0, 0}} << 0.0;
    QTest::newRow("empty") << 600.0 << QList<qreal>{} << QList<Placement>{} << 0.0;
    // Without width there is nothing to place, so the item gets no placement at all and callers
    // cannot assume one per item.
    QTest::newRow("no width") << 0.0 << QList<qreal>{10} << QList<Placement>{} << 0.0;
}

void TstUiKit::waterfallMeasure()
{
    QFETCH(qreal, width);
    QFETCH(QList<qreal>, heights);
    QFETCH(QList<Placement>, placements);
    QFETCH(qreal, total);
    GreedyWaterfallLayout layout(12, 280, 1, 5);
    QList<qreal> askedWidths;
    const auto m = layout.measure(
        width,
        [&](int i, qreal colW) {
            // Records the width passed for measuring, since an item's height may depend on how
            // wide its column is.
            askedWidths.append(colW);
            return heights[i];
        },
        int(heights.size()));
    QCOMPARE(m.placements, placements);
    QCOMPARE(m.height, total);
    if (width == 300.0)
        QCOMPARE(askedWidths, QList<qreal>{300.0}); // one column takes the whole width
}

void TstUiKit::frozenChildRect_data()
{
    QTest::addColumn<std::optional<qreal>>("width");
    QTest::addColumn<FrozenPin>("pin");
    QTest::addColumn<QRectF>("rect");
    // The child keeps its frozen 400 inside a parent of 300. Pinned at the trailing edge it starts
    // at 300 − 400 = −100, so the surplus sticks out on the leading side.
    QTest::newRow("wider child pinned trailing") << std::optional<qreal>(400) << FrozenPin::Trailing
                                                 << QRectF(-100, 0, 400, 50);
    QTest::newRow("wider child pinned leading") << std::optional<qreal>(400) << FrozenPin::Leading
                                                << QRectF(0, 0, 400, 50);
    // With no frozen width the child takes the parent's rectangle and the pin has no effect.
    QTest::newRow("not frozen follows") << std::optional<qreal>() << FrozenPin::Trailing << QRectF(0, 0, 300, 50);
}

void TstUiKit::frozenChildRect()
{
    QFETCH(std::optional<qreal>, width);
    QFETCH(FrozenPin, pin);
    QFETCH(QRectF, rect);
    QCOMPARE(FrozenWidthLayout::childRect(QRectF(0, 0, 300, 50), width, pin), rect);
}

void TstUiKit::folderTreeLines_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("isFirst");
    QTest::addColumn<bool>("isLast");
    QTest::addColumn<QList<int>>("ancestors");
    QTest::addColumn<QList<QLineF>>("lines");
    const qreal h = 30;
    // Trunk lines sit 14 apart, at 20 for depth 1 and 34 for depth 2, and a branch of 14 leaves at
    // mid-height, 15. For a last child the trunk ends at the branch, because no sibling follows
    // below.
    QTest::newRow("last child at depth 2")
        << 2 << false << true << QList<int>{} << QList<QLineF>{QLineF(34, 0, 34, 15), QLineF(34, 15, 48, 15)};
    // A first child's trunk starts at −15, reaching up into the row above to meet its parent. When
    // siblings follow, it runs to 31, one past the row height of 30, so the pieces of neighbouring
    // rows join.
    QTest::newRow("first child at depth 1")
        << 1 << true << false << QList<int>{} << QList<QLineF>{QLineF(20, -15, 20, h + 1), QLineF(20, 15, 34, 15)};
    // Ancestor entries count from 0, so entry 0 draws its full-height line at 20, the trunk
    // position of depth 1. These lines come before the item's own, and the comparison depends on
    // that order.
    QTest::newRow("middle child with an ancestor line")
        << 2 << false << false << QList<int>{0}
        << QList<QLineF>{QLineF(20, 0, 20, h + 1), QLineF(34, 0, 34, h + 1), QLineF(34, 15, 48, 15)};
    QTest::newRow("top level") << 0 << true << true << QList<int>{} << QList<QLineF>{};
}

void TstUiKit::folderTreeLines()
{
    QFETCH(int, depth);
    QFETCH(bool, isFirst);
    QFETCH(bool, isLast);
    QFETCH(QList<int>, ancestors);
    QFETCH(QList<QLineF>, lines);
    // The height of 30 must equal h in the data function, which the expected lines are built from.
    QCOMPARE(FolderTreeLines::segments({depth, isFirst, isLast, ancestors}, 30), lines);
}

void TstUiKit::skeletonCards_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("bars");
    QTest::addColumn<QRectF>("firstBar");
    // A card of 300 leaves 268 after 16 of padding on each side, and a 4:3 picture of that width
    // is 268 × 3 / 4 = 201 high.
    QTest::newRow("link: 4:3 media") << "link" << 4 << QRectF(16, 16, 268, 201);
    QTest::newRow("image: 240 media") << "image" << 2 << QRectF(16, 16, 268, 240);
    QTest::newRow("doc: badge first") << "doc" << 4 << QRectF(16, 16, 18, 18);
    QTest::newRow("sticker: badge, title, two lines") << "sticker" << 5 << QRectF(16, 16, 18, 18);
    QTest::newRow("table: title alone") << "table" << 1 << QRectF(16, 16, 268 * 0.88, 14);
    QTest::newRow("canvas: title alone") << "canvas" << 1 << QRectF(16, 16, 268 * 0.88, 14);
}

void TstUiKit::skeletonCards()
{
    QFETCH(QString, kind);
    QFETCH(int, bars);
    QFETCH(QRectF, firstBar);
    const auto l = SkeletonLayouts::libraryCard(kind, 300);
    QCOMPARE(l.bars.size(), bars);
    QCOMPARE(l.bars.first().rect, firstBar);
    // The card ends 16 below its last bar, so the height always follows from the bars.
    // QRectF::bottom() is the true lower edge here, without the one-pixel offset of the integer
    // QRect.
    QCOMPARE(l.bars.last().rect.bottom() + 16, l.height);

    QStringList kinds;
    // The kind depends on the index alone, so placeholders do not change between repaints. Indexes
    // 10 and 11 give link and doc again, as 0 and 1 do.
    for (int i = 0; i < 12; ++i)
        kinds << SkeletonLayouts::masonryKind(i);
    QCOMPARE(kinds, (QStringList{"link", "doc", "link", "image", "sticker", "link", "doc", "link", "image", "link",
                                 "link", "doc"}));

    // Digest items: the picture right of the text, or full width on top.
    const auto side = SkeletonLayouts::digestRow(false, 400);
    // The picture is searched for by its rectangle because its place in the bar list is not part
    // of the rule. Its left edge is 16 + 368 − 112 = 272, flush with the right padding.
    QVERIFY(std::any_of(side.bars.cbegin(), side.bars.cend(), [](const SkeletonBarRect &b) {
        return b.rect == QRectF(16 + 368 - 112, 16, 112, 84);
    }));
    const auto stacked = SkeletonLayouts::digestRow(true, 400);
    QCOMPARE(stacked.bars.first().rect, QRectF(16, 16, 368, 84));
    QCOMPARE(SkeletonLayouts::todoRow(400).height, 60.0);
}

void TstUiKit::skeletonShimmer_data()
{
    QTest::addColumn<qreal>("seconds");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<qreal>("left");
    QTest::addColumn<qreal>("band");
    QTest::newRow("start: outside the leading edge") << 0.0 << 100.0 << -62.0 << 62.0;
    QTest::newRow("a full cycle later") << 1.4 << 100.0 << -62.0 << 62.0;
    // The band is 62 percent of the width and travels from just outside the left edge to just
    // outside the right one. Half way that is −62 + 0.5 × (100 + 62) = 19, which centres it.
    QTest::newRow("half way: centred") << 0.7 << 100.0 << 19.0 << 62.0;
    // Widths below 1 are treated as 1, so the band keeps a size of 0.62 and does not shrink to
    // almost nothing.
    QTest::newRow("tiny bar computes from 1") << 0.0 << 0.5 << -0.62 << 0.62;
}

void TstUiKit::skeletonShimmer()
{
    QFETCH(qreal, seconds);
    QFETCH(qreal, width);
    QFETCH(qreal, left);
    QFETCH(qreal, band);
    const auto b = SkeletonShimmer::band(seconds, width);
    QVERIFY2(std::abs(b.x - left) < 1e-6, qPrintable(QString::number(b.x)));
    QVERIFY(std::abs(b.width - band) < 1e-9);
}

void TstUiKit::scrollThumbGeometry_data()
{
    QTest::addColumn<qreal>("offset");
    QTest::addColumn<qreal>("content");
    QTest::addColumn<qreal>("viewport");
    QTest::addColumn<qreal>("track");
    QTest::addColumn<std::optional<QRectF>>("thumb");
    using R = std::optional<QRectF>;
    // The thumb covers the visible share of the track, 400 / 1000 × 400 = 160. At the last offset,
    // 600, it sits at 400 − 160 = 240 and touches the end.
    QTest::newRow("top") << 0.0 << 1000.0 << 400.0 << 400.0 << R(QRectF(0, 0, 7, 160));
    QTest::newRow("end") << 600.0 << 1000.0 << 400.0 << 400.0 << R(QRectF(0, 240, 7, 160));
    QTest::newRow("past the end") << 900.0 << 1000.0 << 400.0 << 400.0 << R(QRectF(0, 240, 7, 160));
    QTest::newRow("above the top") << -50.0 << 1000.0 << 400.0 << 400.0 << R(QRectF(0, 0, 7, 160));
    // An undefined offset is treated as the top. Ordinary comparisons with NaN are all false, so
    // clamping alone may let it through.
    QTest::newRow("not a number") << qQNaN() << 1000.0 << 400.0 << 400.0 << R(QRectF(0, 0, 7, 160));
    // The proportional length would be 300 × 100 / 10000 = 3, too small to see or grab, so 36 is
    // used instead.
    QTest::newRow("minimum length 36") << 0.0 << 10000.0 << 100.0 << 300.0 << R(QRectF(0, 0, 7, 36));
    // Content only half a unit longer than the viewport counts as fitting, so rounding in a layout
    // does not make a thumb appear.
    QTest::newRow("fits within a point") << 0.0 << 400.5 << 400.0 << 400.0 << R();
    QTest::newRow("no viewport") << 0.0 << 400.0 << 0.0 << 400.0 << R();
    QTest::newRow("no track") << 0.0 << 1000.0 << 400.0 << 1.0 << R();
}

void TstUiKit::scrollThumbGeometry()
{
    QFETCH(qreal, offset);
    QFETCH(qreal, content);
    QFETCH(qreal, viewport);
    QFETCH(qreal, track);
    QFETCH(std::optional<QRectF>, thumb);
    QCOMPARE(ScrollThumb::thumbRect(offset, content, viewport, 7, track), thumb);
}

void TstUiKit::rowOverflow_data()
{
    QTest::addColumn<qreal>("offset");
    QTest::addColumn<qreal>("content");
    QTest::addColumn<bool>("start");
    QTest::addColumn<bool>("end");
    QTest::newRow("2 wider: no arrows") << 0.0 << 502.0 << false << false;
    // The hidden part must be strictly greater than the tolerance of 2. With a viewport of 500,
    // content of 502 hides exactly 2 and shows no arrow, while 503 does.
    QTest::newRow("3 wider: end arrow") << 0.0 << 503.0 << false << true;
    QTest::newRow("offset 2: no start arrow") << 2.0 << 1200.0 << false << true;
    QTest::newRow("offset 2.5: start arrow") << 2.5 << 1200.0 << true << true;
    // The greatest offset is 1200 − 500 = 700, which leaves nothing hidden after it, so the end
    // arrow goes away.
    QTest::newRow("at the end") << 700.0 << 1200.0 << true << false;
}

void TstUiKit::rowOverflow()
{
    QFETCH(qreal, offset);
    QFETCH(qreal, content);
    QFETCH(bool, start);
    QFETCH(bool, end);
    const EdgeOverflow o = EdgeFade::overflow(offset, content, 500, 2);
    QCOMPARE(o.start, start);
    QCOMPARE(o.end, end);
}

void TstUiKit::nudgeTarget_data()
{
    QTest::addColumn<qreal>("offset");
    QTest::addColumn<int>("direction");
    QTest::addColumn<qreal>("target");
    QTest::newRow("end arrow from 0") << 0.0 << 1 << 400.0;
    // One press moves by 80 percent of the viewport, 400 of 500. From 400 that would reach 800,
    // past the limit of 1200 − 500 = 700, so it stops there.
    QTest::newRow("again: clamped to the end") << 400.0 << 1 << 700.0;
    QTest::newRow("start arrow clamps at 0") << 300.0 << -1 << 0.0;
}

void TstUiKit::nudgeTarget()
{
    QFETCH(qreal, offset);
    QFETCH(int, direction);
    QFETCH(qreal, target);
    QCOMPARE(ScrollRowArrows::nudgeTarget(offset, 1200, 500, direction), target);
    // A row that has not been laid out yet has no viewport, and pressing an arrow must then leave
    // the offset as it is.
    QCOMPARE(ScrollRowArrows::nudgeTarget(offset, 1200, 0, direction), offset);
}

void TstUiKit::edgeFadeStops_data()
{
    QTest::addColumn<qreal>("length");
    QTest::addColumn<bool>("start");
    QTest::addColumn<bool>("end");
    QTest::addColumn<QList<qreal>>("locations");
    QTest::addColumn<QList<int>>("alphas");
    // Each fade is limited to half the length, so two fades of 24 on 30 become 15 each and meet at
    // 0.5. Otherwise the stops would cross and no longer be in ascending order.
    QTest::newRow("30 wide, both: half each side") << 30.0 << true << true << QList<qreal>{0, 0.5, 0.5, 1}
                                                   << QList<int>{0, 255, 255, 0};
    // 24 of 240 is 0.1. The end that does not fade keeps its stop, moved to 1 with full alpha.
    QTest::newRow("240 wide, start only") << 240.0 << true << false << QList<qreal>{0, 0.1, 1, 1}
                                          << QList<int>{0, 255, 255, 255};
    QTest::newRow("no overflow") << 240.0 << false << false << QList<qreal>{0, 0, 1, 1}
                                 << QList<int>{255, 255, 255, 255};
}

void TstUiKit::edgeFadeStops()
{
    QFETCH(qreal, length);
    QFETCH(bool, start);
    QFETCH(bool, end);
    QFETCH(QList<qreal>, locations);
    QFETCH(QList<int>, alphas);
    const QGradientStops stops = EdgeFade::stops(length, 24, {start, end});
    // There are four stops in every case, even without overflow, so the loop below can index them
    // directly.
    QCOMPARE(stops.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(std::abs(stops[i].first - locations[i]) < 1e-9);
        QCOMPARE(stops[i].second.alpha(), alphas[i]);
    }
}

void TstUiKit::headerGlassMask_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<bool>("leading");
    QTest::addColumn<bool>("trailing");
    QTest::addColumn<QList<qreal>>("locations"); // empty: no mask
    // A width of 100 fades over 25, below the usual 32, while at 400 the 32 applies and gives 32 /
    // 400 = 0.08. Narrow headers thus keep an unfaded part.
    QTest::newRow("100 wide fades over 25") << 100.0 << true << false << QList<qreal>{0, 0.25, 1};
    QTest::newRow("400 wide fades over 32") << 400.0 << true << true << QList<qreal>{0, 0.08, 0.92, 1};
    QTest::newRow("trailing only") << 400.0 << false << true << QList<qreal>{0, 0.92, 1};
    QTest::newRow("both off: no mask") << 400.0 << false << false << QList<qreal>{};
    QTest::newRow("1 wide: no mask") << 1.0 << true << true << QList<qreal>{};
}

void TstUiKit::headerGlassMask()
{
    QFETCH(qreal, width);
    QFETCH(bool, leading);
    QFETCH(bool, trailing);
    QFETCH(QList<qreal>, locations);
    const auto mask = HeaderGlassBackground::horizontalMask(width, leading, trailing);
    QCOMPARE(mask.has_value(), !locations.isEmpty());
    // Rows without a mask are done once its absence has been confirmed above. Going on would
    // dereference an empty optional.
    if (!mask)
        return;
    // A size mismatch leaves the test here, so the indexing below stays inside the list. One faded
    // side gives three stops and two give four.
    QCOMPARE(mask->size(), locations.size());
    for (int i = 0; i < locations.size(); ++i)
        QVERIFY(std::abs(mask->at(i).first - locations[i]) < 1e-9);
    QCOMPARE(mask->first().second.alpha(), leading ? 0 : 255);
    QCOMPARE(mask->last().second.alpha(), trailing ? 0 : 255);
}

void TstUiKit::headerRowContent_data()
{
    QTest::addColumn<qreal>("rowWidth");
    QTest::addColumn<std::optional<qreal>>("column");
    QTest::addColumn<QRectF>("content");
    // The column is centred while it fits: (1200 − 800) / 2 = 200. In the 600 row below it does
    // not, so the side insets decide and leave 600 − 2 × 20 = 560.
    QTest::newRow("wide window keeps the column centred") << 1200.0 << std::optional<qreal>(800)
                                                          << QRectF(200, 10, 800, 30);
    QTest::newRow("narrow window: insets") << 600.0 << std::optional<qreal>(800) << QRectF(20, 10, 560, 30);
    QTest::newRow("no column limit") << 1200.0 << std::optional<qreal>() << QRectF(20, 10, 1160, 30);
}

void TstUiKit::headerRowContent()
{
    QFETCH(qreal, rowWidth);
    QFETCH(std::optional<qreal>, column);
    QFETCH(QRectF, content);
    // After the side inset of 20 come the top and bottom insets of 10 and 8, so a row of 48 leaves
    // a content height of 30.
    QCOMPARE(WorkspaceHeaderRow::contentRect(QSizeF(rowWidth, 48), column, 20, 10, 8), content);
}

void TstUiKit::keyMap_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("expected");
    QTest::newRow("Command") << int(KeyMap::Command) << int(Qt::ControlModifier);
    QTest::newRow("Command+Shift") << int(KeyMap::Command | KeyMap::Shift) << int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Option") << int(KeyMap::Option) << int(Qt::AltModifier);
    // Command already takes Ctrl, so Control alone is given Ctrl+Shift to stay distinct. Together
    // with Command it becomes Alt on top of Ctrl, because Ctrl+Shift is what Command+Shift
    // produces.
    QTest::newRow("Control alone") << int(KeyMap::Control) << int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Control+Command takes Alt") << int(KeyMap::Control | KeyMap::Command)
                                               << int(Qt::ControlModifier | Qt::AltModifier);
}

void TstUiKit::keyMap()
{
    QFETCH(int, modifiers);
    QFETCH(int, expected);
    // Flags travel through the table as plain integers, which QtTest can store without registering
    // a type, and are turned back only for the call.
    QCOMPARE(int(KeyMap::qtModifiers(KeyMap::Modifiers(modifiers))), expected);
    QCOMPARE(KeyMap::qtKey(53), Qt::Key_Escape);
    QCOMPARE(KeyMap::qtKey(36), Qt::Key_Return);
    QCOMPARE(KeyMap::qtKey(51), Qt::Key_Backspace);
    QCOMPARE(KeyMap::qtKey(117), Qt::Key_Delete);
    // A code that is not in the table gives Qt::Key_unknown, so callers can tell it from a real
    // key.
    QCOMPARE(KeyMap::qtKey(999), Qt::Key_unknown);
}

// QTEST_MAIN supplies main() and creates the application object that fonts and images need. The
// moc output is included after it because the Q_OBJECT class is declared in a source file and not
// in a header.
QTEST_MAIN(TstUiKit)
#include "tst_ui_kit.moc"
