#include "DocFormatViewBridge.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

DocFormatViewBridge::ViewSelection DocFormatViewBridge::read(const QTextEdit &edit)
{
    ViewSelection s;
    const QTextCursor cursor = edit.textCursor();
    s.range = {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    s.textLength = std::max(0, edit.document()->characterCount() - 1);
    const QTextLayout *layout = cursor.block().layout();
    s.composing = layout && !layout->preeditAreaText().isEmpty();
    return s;
}

QRectF DocFormatViewBridge::lineRect(const QTextEdit &edit, DocFormatRange range, const QWidget &area)
{
    const qsizetype n = std::max(0, edit.document()->characterCount() - 1);
    const qsizetype location = std::min(range.location, n);
    const qsizetype length = std::min(range.length, n - location);
    QTextCursor start(edit.document());
    start.setPosition(int(location));
    QTextCursor end(edit.document());
    end.setPosition(int(location + length));
    const QRect a = edit.cursorRect(start);
    const QRect b = edit.cursorRect(end);
    // The part of the range on its first line: to the end's caret when on the same line.
    const qreal right = b.top() == a.top() && b.left() > a.left() ? b.left() : edit.viewport()->width();
    // The overlays are siblings of the block list, not its ancestors: map through the screen.
    const QPoint topLeft = area.mapFromGlobal(edit.viewport()->mapToGlobal(a.topLeft()));
    return QRectF(topLeft.x(), topLeft.y(), std::max<qreal>(1, right - a.left()), a.height());
}

qreal DocFormatViewBridge::rangeBottom(const QTextEdit &edit, DocFormatRange range, const QWidget &area)
{
    const qsizetype n = std::max(0, edit.document()->characterCount() - 1);
    const qsizetype location = std::min(range.location, n);
    const qsizetype length = std::min(range.length, n - location);
    // The caret before the last selected character: at the range's end the caret may
    // already stand on the next line (a wrap right after the selection).
    QTextCursor last(edit.document());
    last.setPosition(int(location + std::max<qsizetype>(0, length - 1)));
    const QRect r = edit.cursorRect(last);
    return area.mapFromGlobal(edit.viewport()->mapToGlobal(r.bottomLeft())).y() + 1;
}
