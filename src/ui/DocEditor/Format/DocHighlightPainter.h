#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;
class QTextDocument;
class QTextEdit;

// Highlights (a run's background colour) drawn as rounded marks behind the
// glyphs, one per line, instead of the text system's full-line background. The
// palette name rides on the characters as DocBlockTypography::HighlightNameProperty;
// a block text view calls paintBehind() in its paintEvent before the text is drawn.
namespace DocHighlightPainter {

struct Mark {
    QRectF rect;  // document coordinates, already moved 2 to the left
    QString name; // palette name
};

// The marks of every highlighted stretch on the lines that meet `clip`
// (document coordinates); only those lines are measured.
QList<Mark> marks(const QTextDocument &document, const QRectF &clip);

// Paints the marks with `offset` from document to painter coordinates.
void paint(QPainter &painter, const QTextDocument &document, const QPointF &offset, const QRectF &clip, bool dark);

// For a QTextEdit: paints into its viewport under the exposed rectangle,
// following the scroll position. Call before QTextEdit::paintEvent.
void paintBehind(QTextEdit &edit, const QRect &exposed);

// The baseline of the first line, from the top of the document: where a list
// marker beside the text sits.
qreal firstBaseline(const QTextDocument &document);

inline constexpr qreal cornerRadius = 3;
inline constexpr qreal leftShift = 2;

} // namespace DocHighlightPainter
