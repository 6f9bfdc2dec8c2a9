/*
 * Maps library data to what the interface shows: icons and tints for kinds and document types,
 * card gradients from a hue, a size label from metadata, and the named text colours. The functions
 * keep no state between calls apart from constant tables built on first use. The palette works in
 * both directions from one list of rows: names lead to themed colours, and a colour is turned into
 * a hex string and looked up to find its name.
 */
#include "KindVisuals.h"

#include "DS.h"
#include "Support/TextUtil.h"

#include <QHash>
#include <cmath>
#include <limits>

namespace LibraryTypeVisual {

// An unknown or empty kind falls through to the plain text-file icon with no tint. No kind sets a
// badge; those come from document().
Style kind(const QString &kind)
{
    if (kind == u"doc")
        return {AppIcon::FileDoc, GeneratedColors::documentBlue(), std::nullopt};
    if (kind == u"canvas")
        return {AppIcon::ChalkboardSimple, GeneratedColors::warning(), std::nullopt};
    if (kind == u"table")
        return {AppIcon::Table, GeneratedColors::documentGreen(), std::nullopt};
    if (kind == u"link")
        return {AppIcon::LinkSimple, std::nullopt, std::nullopt};
    if (kind == u"sticker" || kind == u"note")
        return {AppIcon::Sticker, std::nullopt, std::nullopt};
    if (kind == u"image")
        return {AppIcon::ImageSquare, std::nullopt, std::nullopt};
    return {AppIcon::FileText, std::nullopt, std::nullopt};
}

// Trimming and lower-casing come before the comparisons, so " XLS " becomes "xlsx". A missing
// value is treated as empty text and gives empty text back.
QString normalize(const std::optional<QString> &documentType)
{
    const QString t = TextUtil::trimmed(documentType.value_or(QString())).toLower();
    if (t == u"xls")
        return QStringLiteral("xlsx");
    if (t == u"word")
        return QStringLiteral("docx");
    if (t == u"pdf" || t == u"docx" || t == u"xlsx" || t == u"csv")
        return t;
    return {};
}

// Goes through normalize(), so aliases share the icon and badge of their type: "word" shows DOCX.
// Unlike kind(), the fallback carries a badge too.
Style document(const std::optional<QString> &documentType)
{
    const QString t = normalize(documentType);
    if (t == u"pdf")
        return {AppIcon::FilePdf, GeneratedColors::documentRed(), QStringLiteral("PDF")};
    if (t == u"docx")
        return {AppIcon::FileDoc, GeneratedColors::documentBlue(), QStringLiteral("DOCX")};
    if (t == u"xlsx")
        return {AppIcon::FileXls, GeneratedColors::documentGreen(), QStringLiteral("XLSX")};
    if (t == u"csv")
        return {AppIcon::FileCsv, GeneratedColors::documentGreen(), QStringLiteral("CSV")};
    return {AppIcon::FileText, std::nullopt, QStringLiteral("DOC")};
}

} // namespace LibraryTypeVisual

namespace NoteCardStyle {

// Both stops share the hue; the bottom one is less saturated and darker. The hue is clamped
// because fromHsvF gives no valid colour outside 0 to 1, so 1.3 is drawn as 1.
Stops colors(qreal hue, bool dark)
{
    const float h = float(qBound<qreal>(0, hue, 1));
    if (dark)
        return {QColor::fromHsvF(h, 0.28f, 0.32f), QColor::fromHsvF(h, 0.24f, 0.25f)};
    return {QColor::fromHsvF(h, 0.30f, 0.96f), QColor::fromHsvF(h, 0.20f, 0.92f)};
}

QLinearGradient gradient(qreal hue, bool dark, const QRectF &rect)
{
    const Stops s = colors(hue, dark);
    // Both points lie on the left edge, so the colour changes with height alone.
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0, s.top);
    g.setColorAt(1, s.bottom);
    return g;
}

} // namespace NoteCardStyle

namespace LibraryDocumentType {

// KB are whole and rounded down, MB have one decimal: 1023 gives "1023 B", 1536 gives "1 KB",
// 1048575 gives "1023 KB" and 1048576 gives "1.0 MB". MB is the largest unit.
std::optional<QString> fileSize(const TextMap &metadata)
{
    const QString raw = metadata.value(QStringLiteral("byte_size"));
    if (raw.isEmpty())
        return std::nullopt;
    // Whole decimal numbers only: an optional sign, then digits.
    qsizetype i = (raw.startsWith(u'+') || raw.startsWith(u'-')) ? 1 : 0;
    // A sign with no digits after it isn't a number.
    if (i == raw.size())
        return std::nullopt;
    // The scan is stricter than toLongLong, which would accept surrounding spaces.
    for (qsizetype j = i; j < raw.size(); ++j) {
        if (raw.at(j) < u'0' || raw.at(j) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 n = raw.toLongLong(&ok);
    // Digits too many for 64 bits clear ok; "-5" and "0" pass the scan and are dropped here.
    if (!ok || n <= 0)
        return std::nullopt;
    if (n < 1024)
        return QString::number(n) + QStringLiteral(" B");
    if (n < 1048576)
        return QString::number(n / 1024) + QStringLiteral(" KB");
    return QString::asprintf("%.1f MB", double(n) / 1024.0 / 1024.0);
}

} // namespace LibraryDocumentType

namespace TextColorPalette {

namespace {

struct Row {
    const char16_t *name;
    Entry entry;
};

// The single source of the palette: names(), entry() and the reverse lookup all read it, and its
// order is the order names() returns.
const QList<Row> &rows()
{
    static const QList<Row> r = {
        {u"gray", {"#9b9a97", "#ebeced", "#a3a3a3", "#383838"}},
        {u"brown", {"#64473a", "#e9e5e3", "#c79d86", "#473328"}},
        {u"red", {"#e03e3e", "#fbe4e4", "#e69783", "#5a2619"}},
        {u"orange", {"#d9730d", "#f6e9d9", "#daa168", "#532d00"}},
        {u"yellow", {"#dfab01", "#fbf3db", "#c2ad61", "#453700"}},
        {u"green", {"#4d6461", "#ddedea", "#92bc7c", "#254112"}},
        {u"blue", {"#0b6e99", "#ddebf1", "#6ab8e4", "#003d5b"}},
        {u"purple", {"#6940a5", "#eae4f2", "#b7a0e4", "#3f2d5b"}},
        {u"pink", {"#ad1a72", "#f4dfeb", "#dc94bc", "#542541"}},
    };
    return r;
}

// Every tone of each row is a key leading to the row's name. Keys are lower case to match what
// hexOf() prints. insert() replaces, so if two rows shared a hex value, the later row's name would
// win.
const QHash<QString, QString> &nameByHex()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        for (const Row &r : rows()) {
            const QString name = QString::fromUtf16(r.name);
            for (const QString &hex : {r.entry.text, r.entry.background, r.entry.darkText, r.entry.darkBackground})
                m.insert(hex.toLower(), name);
        }
        return m;
    }();
    return map;
}

// "#rrggbb" of the colour's sRGB components, halves rounded away from zero.
std::optional<QString> hexOf(const QColor &color)
{
    if (!color.isValid())
        return std::nullopt;
    // Colours in another model, such as HSV, are converted first so that they can match. Alpha
    // isn't part of the string, so a translucent palette colour still finds its name.
    const QColor rgb = color.toRgb();
    if (!rgb.isValid())
        return std::nullopt;
    const auto byte = [](float v) { return int(std::lround(double(v) * 255.0)); };
    return QString::asprintf("#%02x%02x%02x", byte(rgb.redF()), byte(rgb.greenF()), byte(rgb.blueF()));
}

// The order of the candidates decides: the first one found in the palette gives the name, and
// invalid or unknown colours are skipped.
std::optional<QString> firstName(const QList<QColor> &candidates)
{
    for (const QColor &c : candidates) {
        if (const auto hex = hexOf(c)) {
            const auto it = nameByHex().constFind(*hex);
            if (it != nameByHex().constEnd())
                return *it;
        }
    }
    return std::nullopt;
}

} // namespace

QStringList names()
{
    QStringList n;
    for (const Row &r : rows())
        n.append(QString::fromUtf16(r.name));
    return n;
}

// Names compare exactly, case included.
std::optional<Entry> entry(const QString &name)
{
    for (const Row &r : rows()) {
        if (name == QStringView(r.name))
            return r.entry;
    }
    return std::nullopt;
}

std::optional<ThemedColor> color(const QString &name, bool highlight)
{
    const auto e = entry(name);
    if (!e)
        return std::nullopt;
    if (highlight)
        return ThemedColor{colorFromHex(e->background), colorFromHex(e->darkBackground)};
    return ThemedColor{colorFromHex(e->text), colorFromHex(e->darkText)};
}

// Always yields usable tones, where color() yields none for an unknown name.
Tones tones(const QString &name)
{
    if (const auto e = entry(name)) {
        return {{colorFromHex(e->background), colorFromHex(e->darkBackground)},
                {colorFromHex(e->text), colorFromHex(e->darkText)}};
    }
    // Dereferenced without a check, so the "gray" row must stay in the table.
    const Entry gray = *entry(QStringLiteral("gray"));
    return {{colorFromHex(gray.background), colorFromHex(gray.darkBackground)}, DS::ink()};
}

std::optional<QString> nameForTextColor(const QColor &color)
{
    return firstName({color});
}

std::optional<QString> nameForBackgroundColor(const QColor &color)
{
    return firstName({color});
}

// Light is tried before dark: red's light tone paired with blue's dark tone gives "red".
std::optional<QString> nameForColor(const ThemedColor &color)
{
    return firstName({color.light, color.dark});
}

} // namespace TextColorPalette
