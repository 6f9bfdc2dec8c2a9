#pragma once

#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceRecord.h"

#include <QRectF>
#include <functional>

class LibraryImages;
class QPainter;

// How the library's cards and list rows look: one function measures a card at a
// width, one draws it. Both read the same text layout, so a drawn card always
// fills the height it was measured at. Measuring never loads a picture; drawing
// asks for the pictures of what is drawn.
namespace LibraryCardPainter {

struct Context {
    bool dark = false;
    NativeAppLanguage language = NativeAppLanguage::english;
    std::function<QString(const QDateTime &)> relativeTime;
    LibraryImages *thumbnails = nullptr;
    LibraryImages *siteIcons = nullptr;
};

inline constexpr qreal cardRadius = 16;
inline constexpr qreal cardPadding = 16;
// While an image loads, and when it cannot be had.
inline constexpr qreal imagePlaceholderHeight = 132;

qreal cardHeight(const WorkspaceRecord &record, qreal width, const Context &context);
// The card face alone; selection, lift and shadow are the view's.
void paintCard(QPainter &painter, const QRectF &rect, const WorkspaceRecord &record, const Context &context);

// Whether a web card shows its preview band: a remote image that has not failed.
bool webShowsPreview(const WorkspaceRecord &record, const Context &context);

// The remote pictures a card draws, by the set of images each comes from: a picture's
// arrival repaints only the cards that draw it.
struct Pictures {
    std::optional<QUrl> thumbnail;
    std::optional<QUrl> siteIcon;
};
Pictures cardPictures(const WorkspaceRecord &record);

// ---- List rows ----
inline constexpr qreal rowHeight = 40; // 32 tile + 4 padding
inline constexpr qreal rowGap = 8;
inline constexpr qreal rowRadius = 12;
// `lift` 0…1: the hover progress; `selected` draws the raised shadow too.
void paintRow(QPainter &painter, const QRectF &rect, const WorkspaceRecord &record, const Context &context,
              qreal lift, bool selected);

// The title a card or row shows: the record's, else "Untitled".
QString displayTitle(const WorkspaceRecord &record, NativeAppLanguage language);

} // namespace LibraryCardPainter
