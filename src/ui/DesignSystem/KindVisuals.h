#pragma once

#include "GeneratedColors.h"
#include "Texts/AppIcon.h"

#include <QLinearGradient>
#include "Support/TextMap.h"
#include <QMap>
#include <QString>
#include <optional>

// Icon, tint and badge of a library item's kind and of an uploaded document type.
namespace LibraryTypeVisual {

struct Style {
    AppIcon icon = AppIcon::FileText;
    std::optional<ThemedColor> tint; // none: the caller's default colour
    std::optional<QString> badge;    // document types only
};

// Kinds compare exactly ("Doc" is not "doc").
Style kind(const QString &kind);
// "pdf", "docx", "xlsx", "csv", or the empty text for anything else.
QString normalize(const std::optional<QString> &documentType);
Style document(const std::optional<QString> &documentType);

} // namespace LibraryTypeVisual

// The top-to-bottom gradient of note and sticker cards.
namespace NoteCardStyle {

struct Stops {
    QColor top;
    QColor bottom;
};
Stops colors(qreal hue, bool dark);
// The gradient running from the top to the bottom of `rect`.
QLinearGradient gradient(qreal hue, bool dark, const QRectF &rect);

} // namespace NoteCardStyle

namespace LibraryDocumentType {

// The size label from metadata "byte_size": "512 B", "1 KB", "3.3 MB"; none
// for a missing, malformed or non-positive value.
std::optional<QString> fileSize(const TextMap &metadata);

} // namespace LibraryDocumentType

// The document editor's named text and highlight colours.
namespace TextColorPalette {

struct Entry {
    QString text;
    QString background;
    QString darkText;
    QString darkBackground;
};

// The nine names in display order.
QStringList names();
std::optional<Entry> entry(const QString &name);

// The highlight tone when `highlight`, else the text tone; none outside the palette.
std::optional<ThemedColor> color(const QString &name, bool highlight);

struct Tones {
    ThemedColor background;
    ThemedColor text;
};
// Outside the palette: the gray background tone and DS::ink.
Tones tones(const QString &name);

// The palette name of a colour given as any of its four tones; none for other colours.
std::optional<QString> nameForTextColor(const QColor &color);
std::optional<QString> nameForBackgroundColor(const QColor &color);
// A themed colour is matched by its light and dark value.
std::optional<QString> nameForColor(const ThemedColor &color);

} // namespace TextColorPalette
