#pragma once

#include "Documents/DocInlineFormat.h"

#include <QRectF>

class QTextEdit;
class QWidget;

// What the format rules read of a live block text view. Positions in a block's
// QTextDocument are already storage units: UTF-16 units of text and one object
// character per mention chip.
namespace DocFormatViewBridge {

struct ViewSelection {
    DocFormatRange range;
    qsizetype textLength = 0;
    bool composing = false; // an input method's preedit text is open
};

ViewSelection read(const QTextEdit &edit);

// The selected line's rectangle in `area`'s coordinates: the caret rectangle at
// the start of `range` clamped to the text, as wide as the range's part on that line.
QRectF lineRect(const QTextEdit &edit, DocFormatRange range, const QWidget &area);

// Where the last line of `range` (clamped to the text) ends, in `area`'s coordinates.
qreal rangeBottom(const QTextEdit &edit, DocFormatRange range, const QWidget &area);

} // namespace DocFormatViewBridge
