/*
 * Finds the highlighted stretches of a laid-out text document and fills a rounded rectangle for
 * each line they touch. paintBehind turns a view's scroll position into an offset and a clip,
 * paint asks marks for rectangles in document coordinates, and only then is each name resolved to
 * a colour. No marks are kept between calls, so each paint measures the current layout again.
 */
#include "DocHighlightPainter.h"

#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/Theme.h"
#include "Documents/Helpers/DocBlockTypography.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

QList<DocHighlightPainter::Mark> DocHighlightPainter::marks(const QTextDocument &document, const QRectF &clip)
{
    QList<Mark> out;
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    if (!layout)
        return out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QRectF blockRect = layout->blockBoundingRect(block);
        if (blockRect.bottom() < clip.top())
            continue;
        // Blocks run from top to bottom in document order, so the first one below the clip ends
        // the walk.
        if (blockRect.top() > clip.bottom())
            break;
        const QTextLayout *text = block.layout();
        if (!text || text->lineCount() == 0)
            continue;
        const QPointF origin = blockRect.topLeft();
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(DocBlockTypography::HighlightNameProperty))
                continue;
            const QString name = format.stringProperty(DocBlockTypography::HighlightNameProperty);
            // Fragment positions count from the document's start, but text lines count from their
            // block's. A fragment at 120 of length 15, in a block at 100, becomes 20 to 35.
            const int start = fragment.position() - block.position();
            const int end = start + fragment.length();
            for (int i = 0; i < text->lineCount(); ++i) {
                const QTextLine line = text->lineAt(i);
                const int lineStart = line.textStart(), lineEnd = lineStart + line.textLength();
                const int from = std::max(start, lineStart), to = std::min(end, lineEnd);
                // With lines covering 0 to 30 and 30 to 60, the stretch 20 to 35 gives two marks,
                // 20 to 30 and 30 to 35. Lines it doesn't reach have an empty overlap.
                if (from >= to)
                    continue;
                const QRectF lineRect(origin.x() + line.x(), origin.y() + line.y(), line.naturalTextWidth(), line.height());
                if (lineRect.bottom() < clip.top() || lineRect.top() > clip.bottom())
                    continue;
                const qreal x1 = line.cursorToX(from), x2 = line.cursorToX(to);
                // In right-to-left text the end can lie left of the start, hence the minimum and
                // the absolute width. The shift moves the mark without widening it: 50 to 90
                // becomes 48 to 88.
                const QRectF r(origin.x() + std::min(x1, x2) - leftShift, lineRect.top(), std::abs(x2 - x1), line.height());
                out.append({r, name});
            }
        }
    }
    return out;
}

void DocHighlightPainter::paint(QPainter &painter, const QTextDocument &document, const QPointF &offset, const QRectF &clip, bool dark)
{
    const QList<Mark> found = marks(document, clip);
    if (found.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Mark &m : found) {
        const std::optional<ThemedColor> colour = TextColorPalette::color(m.name, true);
        if (!colour)
            continue; // a name outside the palette shows no mark
        QPainterPath path;
        path.addRoundedRect(m.rect.translated(offset), cornerRadius, cornerRadius);
        painter.fillPath(path, colour->resolve(dark));
    }
    painter.restore();
}

void DocHighlightPainter::paintBehind(QTextEdit &edit, const QRect &exposed)
{
    // Scrolled down by 300, an exposed strip 0 to 50 gives a clip of 300 to 350, and a mark at 310
    // is painted at 10.
    const QPointF scroll(edit.horizontalScrollBar()->value(), edit.verticalScrollBar()->value());
    QPainter painter(edit.viewport());
    paint(painter, *edit.document(), -scroll, QRectF(exposed).translated(scroll), Theme::shared().isDark());
}

qreal DocHighlightPainter::firstBaseline(const QTextDocument &document)
{
    const QTextBlock first = document.begin();
    // Without a laid-out first line there is no ascent to read, so the document's margin stands
    // in.
    if (!first.isValid() || !first.layout() || first.layout()->lineCount() == 0 || !document.documentLayout())
        return document.documentMargin();
    const QRectF blockRect = document.documentLayout()->blockBoundingRect(first);
    const QTextLine line = first.layout()->lineAt(0);
    return blockRect.top() + line.y() + line.ascent();
}
