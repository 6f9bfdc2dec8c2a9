#pragma once

#include "Texts/AppIcon.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTextObjectInterface>
#include <QUrl>
#include <functional>
#include <optional>

class MentionMediaCenter;

// A mention inside block text: one object character drawn as a pill with a
// round media spot (preview image, favicon, or the kind icon on a disc) and
// the item's title. Geometry is pure and takes the text measurer, so widths
// hold whatever fonts are installed.
namespace DocMentionChip {

constexpr qreal kHeight = 22;
constexpr qreal kLead = 26;      // 4 inset, 16 spot, 6 gap
constexpr qreal kTrail = 8;
constexpr qreal kMaxWidth = 280;
constexpr qreal kMaxTitleWidth = 246;

using Measure = std::function<qreal(const QString &)>;

QFont titleFont();
Measure fontMeasure(const QFont &font);

// The title as drawn: whole up to 246 px, else cut by whole graphemes while
// wider (keeping at least one) and ended with "…".
QString pillTitle(const QString &title, const Measure &measure);
// ceil(width of the drawn title) + 34, at most 280.
qreal width(const QString &title, const Measure &measure);

// The kind icon, or the file icon of an uploaded document's type.
AppIcon iconFor(AppIcon icon, const std::optional<QString> &documentType);

// What one chip shows.
struct Look {
    QString title;
    bool unavailable = false;
    std::optional<double> noteHue;
    std::optional<QColor> typeColor;
    AppIcon icon = AppIcon::Document;
    QImage image; // null: the icon
};

void paint(QPainter &painter, const QRectF &frame, const Look &look, bool dark);

// The image a chip shows: the preview image when cached, else the first cached
// favicon; otherwise a load is asked for (at most one per address) and the
// chip draws its icon this time.
QImage resolvedMedia(const std::optional<QUrl> &imageURL, const QString &faviconHost, MentionMediaCenter &center);

} // namespace DocMentionChip

// Draws the mention objects of one block's text document. The look of a chip
// is asked for at layout and paint time, so a display that changes only needs
// a relayout, never a rebuild of the text.
class DocMentionChipHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using LookFor = std::function<std::optional<DocMentionChip::Look>(const QString &itemId)>;

    explicit DocMentionChipHandler(QObject *parent = nullptr);
    void setLookFor(LookFor lookFor) { m_lookFor = std::move(lookFor); }
    void setDark(bool dark) { m_dark = dark; }
    // Registers the handler with the document's layout (again after a new layout).
    void install(class QTextDocument *document);

    QSizeF intrinsicSize(QTextDocument *doc, int posInDocument, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int posInDocument,
                    const QTextFormat &format) override;

private:
    std::optional<DocMentionChip::Look> lookFor(const QTextFormat &format) const;
    LookFor m_lookFor;
    bool m_dark = false;
};
