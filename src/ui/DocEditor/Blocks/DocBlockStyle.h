#pragma once

#include "DesignSystem/GeneratedColors.h"
#include "Documents/DocDocEditorModel.h"

#include <QFont>
#include <QTextBlockFormat>
#include <QTextCharFormat>

class QTextDocument;

// How a block's text looks, and the conversion between its runs and the text
// document of its text view. Rows, markers and table cells measure with the
// same fonts and line heights, so everything that sizes block text lives here.
namespace DocBlockStyle {

// 15 px, regular, proportional.
QFont bodyFont();
// The fixed-pitch font of code and box-drawing trees.
QFont monoFont(qreal pixelSize);

// The block's base font: headings by level, code and tree paragraphs fixed-pitch.
QFont font(const DocBlockModel &block);
// One line of the block, whole pixels: code 1.65 × its size, headings 1.25 ×,
// everything else 1.7 × the body size (26).
qreal lineHeight(const DocBlockModel &block);
// Every line exactly lineHeight high, except that a line holding a mention chip
// taller than the line may grow.
QTextBlockFormat blockFormat(const DocBlockModel &block);
// The base text colour: quotes secondary, code the panel's ink, else ink.
ThemedColor baseInk(const DocBlockModel &block);
// The typing format: the block's font. The ink comes from the view's palette,
// so a theme switch needs no re-render.
QTextCharFormat baseFormat(const DocBlockModel &block);

// A paragraph whose text is a box-drawing tree is shown fixed-pitch, yet its
// text is not code: reading back must not turn the display font into code.
bool monoMeansCode(const DocBlockModel &block);
bool isTreeParagraph(const DocBlockModel &block);

// The one object character of a mention chip, centred on the surrounding text.
QTextCharFormat mentionFormat(const QString &itemId, const QFont &base);
// The char format of one text run over the base font.
QTextCharFormat runFormat(const DocInline &run, const QFont &base);
// Replaces the document's content by the runs; every paragraph gets `format`.
void renderRuns(QTextDocument &document, const DocInlineRuns &runs, const QFont &base,
                const QTextBlockFormat &format);
// The block as its text view shows it: the code of a code block, else its runs.
void renderBlock(QTextDocument &document, const DocBlockModel &block);
// The code of a code block, in the panel's ink; segments the highlighter knows
// get their bucket colours.
void renderCode(QTextDocument &document, const DocBlockModel &block);
// The document's text back into runs with the block's rule for fixed pitch.
DocInlineRuns readRuns(const QTextDocument &document, const DocBlockModel &block);
// The document's plain text, paragraphs joined by line feeds.
QString plainText(const QTextDocument &document);

// Whether two documents hold the same characters in the same formats, so a
// render that would change nothing leaves the view (selection, layout) alone.
bool sameContent(const QTextDocument &a, const QTextDocument &b);

// The distance from a line's top to its baseline. A line lower than the font's
// natural one keeps the font's ascent; otherwise capitals are centred in the
// line, never higher than the ascent allows nor so low that the descent leaves
// the line. `descent` is the positive distance below the baseline.
qreal baselineFor(qreal ascent, qreal descent, qreal capHeight, qreal height);
// baselineFor with the font's metrics. Every line of a block's text sits on it
// (see alignBaselines), and markers beside the block centre on it.
qreal lineBaseline(const QFont &font, qreal height);
// The text layout puts a fixed-height line's baseline at four fifths of the
// height less the leading. Moving the whole text by the difference puts every
// line on lineBaseline, since all lines of a block share its font and line
// height. A line that grows around a chip is left where the layout puts it.
void alignBaselines(QTextDocument &document, const QFont &font, const QTextBlockFormat &format);
// How far a marker frame of the first line's height moves down so its middle
// sits half a cap height above the first baseline.
qreal markerOffset(const DocBlockModel &block);

} // namespace DocBlockStyle

// The fixed colours of the dark code panel, the same in light and dark.
namespace DocCodePanel {
QColor background();
QColor ink();
QColor muted();
} // namespace DocCodePanel
