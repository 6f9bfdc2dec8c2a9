/*
 * Turns a document block into fonts, line heights, colours and the content of a QTextDocument, and
 * reads an edited document back into runs. Rendering splits by block type into code or inline
 * runs; both paths clear the document, apply the block's paragraph format, insert the text and
 * finish by shifting the baselines through the root frame's margins. Font and line height are
 * derived from the block alone, so paragraph formats, baselines and marker positions agree as long
 * as they all take them from here. No state is kept between calls except the shared code
 * highlighter's.
 */
#include "DocBlockStyle.h"

#include "DocCodeHighlight.h"

#include "DocCodeLanguages.h"
#include "DocMentionChip.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KindVisuals.h"
#include "Documents/DocInlineCodec.h"
#include "Documents/Helpers/DocBlockTypography.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QUrl>
#include <algorithm>
#include <cmath>

using BlockType = DocBlockModel::BlockType;

QFont DocBlockStyle::bodyFont()
{
    return DS::font(15);
}

// The TypeWriter hint lets Qt fall back to another fixed-width family where "monospace" does not
// resolve. Pixel sizes are whole numbers in QFont, hence the rounding.
QFont DocBlockStyle::monoFont(qreal pixelSize)
{
    QFont f(QStringLiteral("monospace"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(QFont::Normal);
    return f;
}

bool DocBlockStyle::isTreeParagraph(const DocBlockModel &block)
{
    return block.type == BlockType::paragraph
        && DocBlockModel::isTreePlainText(DocDocModel::runsPlainText(block.inline_));
}

// A tree paragraph is monospaced as a whole by font(), so there the fixed pitch says nothing about
// inline code. In other blocks a monospaced run is one that runFormat() marked as code.
bool DocBlockStyle::monoMeansCode(const DocBlockModel &block)
{
    return !isTreeParagraph(block);
}

QFont DocBlockStyle::font(const DocBlockModel &block)
{
    switch (block.type) {
    case BlockType::heading: {
        // Levels other than 1 to 3 share the size 17.
        const qreal size = block.level == 1 ? 24 : block.level == 2 ? 22 : block.level == 3 ? 20 : 17;
        return DS::font(size, GeneratedPlatformFontWeights::semibold);
    }
    case BlockType::codeBlock:
        return monoFont(13);
    default:
        return isTreeParagraph(block) ? monoFont(13) : bodyFont();
    }
}

// Rounded up to whole pixels: code at 13 gives 21.45, so 22; a level 2 heading at 22 gives 27.5,
// so 28. Other blocks get 26 from the fixed body size 15, so a tree paragraph keeps the body's
// line height although its font is smaller. The size is read in pixels, and Qt reports -1 for a
// font sized in points, so font() must set pixel sizes.
qreal DocBlockStyle::lineHeight(const DocBlockModel &block)
{
    const qreal size = font(block).pixelSize();
    switch (block.type) {
    case BlockType::codeBlock:
        return std::ceil(size * 1.65);
    case BlockType::heading:
        return std::ceil(size * 1.25);
    default:
        return std::ceil(15 * 1.7);
    }
}

QTextBlockFormat DocBlockStyle::blockFormat(const DocBlockModel &block)
{
    QTextBlockFormat f;
    const bool hasMention = std::any_of(block.inline_.cbegin(), block.inline_.cend(),
                                        [](const DocInline &r) { return r.isMention(); });
    // A line lets a chip grow it only where the chip is taller than the line:
    // such a line sits on the chip's ascent, not on the baseline rule.
    const bool chipGrows = hasMention && DocMentionChip::kHeight > lineHeight(block);
    f.setLineHeight(lineHeight(block), chipGrows ? QTextBlockFormat::MinimumHeight : QTextBlockFormat::FixedHeight);
    f.setTopMargin(0);
    f.setBottomMargin(0);
    return f;
}

ThemedColor DocBlockStyle::baseInk(const DocBlockModel &block)
{
    if (block.type == BlockType::quote) return DS::secondary();
    // The code panel does not follow the theme, so both values are the same ink.
    if (block.type == BlockType::codeBlock) return ThemedColor{DocCodePanel::ink(), DocCodePanel::ink()};
    return DS::ink();
}

QTextCharFormat DocBlockStyle::baseFormat(const DocBlockModel &block)
{
    QTextCharFormat f;
    f.setFont(font(block), QTextCharFormat::FontPropertiesAll);
    return f;
}

QTextCharFormat DocBlockStyle::mentionFormat(const QString &itemId, const QFont &base)
{
    QTextCharFormat chip = DocBlockTypography::mentionFormat(itemId);
    // Replaces the font properties with those of the surrounding text, so the chip's character is
    // measured like its neighbours.
    chip.setFont(base, QTextCharFormat::FontPropertiesAll);
    chip.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    return chip;
}

QTextCharFormat DocBlockStyle::runFormat(const DocInline &run, const QFont &base)
{
    // Code runs drop the base font entirely: inside a heading they are 13 pixels and normal
    // weight, unless the run is also bold.
    QFont font = run.code ? monoFont(13) : base;
    if (run.bold) font.setWeight(QFont::Bold);
    if (run.italic) font.setItalic(true);
    QTextCharFormat f;
    // Must come before the strike, underline and fixed pitch settings below, because
    // FontPropertiesAll writes those properties too and would reset them.
    f.setFont(font, QTextCharFormat::FontPropertiesAll);
    if (run.code) {
        f.setFontFixedPitch(true);
        f.setBackground(DS::surfaceRaised().current());
    }
    if (run.textColor) {
        // A name the palette does not know sets neither the colour nor the name property. The
        // colour is resolved for the current theme here, so a theme change shows only after
        // rendering again.
        if (const auto c = TextColorPalette::color(*run.textColor, false)) {
            f.setForeground(c->current());
            f.setProperty(DocBlockTypography::TextColorNameProperty, *run.textColor);
        }
    }
    if (run.strike) f.setFontStrikeOut(true);
    if (run.underline) f.setFontUnderline(true);
    if (run.backgroundColor) {
        // The mark behind the glyphs is painted by the view (rounded, per line), not
        // as the text system's full-height background.
        if (TextColorPalette::color(*run.backgroundColor, true))
            f.setProperty(DocBlockTypography::HighlightNameProperty, *run.backgroundColor);
    }
    if (run.link) {
        // Stored links are not filtered; what a click may open is decided at the click.
        const QUrl url(*run.link);
        if (url.isValid() && !run.link->isEmpty()) {
            f.setAnchor(true);
            f.setAnchorHref(*run.link);
            f.setFontUnderline(true);
        }
    }
    return f;
}

void DocBlockStyle::renderRuns(QTextDocument &document, const DocInlineRuns &runs, const QFont &base,
                               const QTextBlockFormat &format)
{
    document.clear();
    document.setDocumentMargin(0);
    QTextCursor cursor(&document);
    cursor.setBlockFormat(format);
    QTextCharFormat plain;
    plain.setFont(base, QTextCharFormat::FontPropertiesAll);
    // An empty block has no fragment to carry a font, so the block's own character format gives it
    // its size.
    cursor.setBlockCharFormat(plain);
    for (const DocInline &run : runs) {
        if (run.isMention()) {
            // A mention takes exactly one character in the document, whatever its label; the item
            // id travels in the format.
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), mentionFormat(run.itemId(), base));
            continue;
        }
        const QTextCharFormat f = runFormat(run, base);
        // Line feeds start new paragraphs, which take the block's line height too.
        const QStringList lines = run.text.split(u'\n');
        // "a\n" splits into "a" and an empty piece: the second opens a paragraph but inserts
        // nothing, and the next run continues there. "a\n\nb" gives three paragraphs with the
        // middle one empty.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) cursor.insertBlock(format, f);
            if (!lines[i].isEmpty()) cursor.insertText(lines[i], f);
        }
    }
    // Comes last because setDocumentMargin() also writes the root frame's margins and would wipe
    // out the shift.
    alignBaselines(document, base, format);
}

void DocBlockStyle::renderCode(QTextDocument &document, const DocBlockModel &block)
{
    document.clear();
    document.setDocumentMargin(0);
    const QTextBlockFormat format = blockFormat(block);
    QTextCursor cursor(&document);
    cursor.setBlockFormat(format);
    QTextCharFormat f;
    f.setFont(font(block), QTextCharFormat::FontPropertiesAll);
    f.setFontFixedPitch(true);
    cursor.setBlockCharFormat(f);
    // A long block not highlighted yet shows plain until the worker is done;
    // the text view asks for it and renders again.
    const QString language = DocCodeLanguages::normalize(block.language);
    auto &highlighter = DocCodeHighlight::shared();
    const auto segments = DocCodeHighlight::isLong(block.code)
        ? highlighter.cached(block.code, language, nullptr)
        : highlighter.segments(block.code, language);
    // Without segments the whole code becomes a single piece, so the text is complete whether or
    // not it is highlighted.
    const DocCodeSegments pieces = segments ? *segments : DocCodeSegments{{block.code, QString()}};
    for (const DocCodeSegment &piece : pieces) {
        QTextCharFormat pf = f;
        const QColor colour = DocCodeHighlight::bucketColor(DocCodeHighlight::bucket(piece.cls));
        if (colour.isValid()) pf.setForeground(colour);
        const QStringList lines = piece.text.split(u'\n');
        // One piece may span several lines, such as a block comment, and keeps its colour on each
        // of them.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) cursor.insertBlock(format, f);
            if (!lines[i].isEmpty()) cursor.insertText(lines[i], pf);
        }
    }
    alignBaselines(document, f.font(), format);
}

void DocBlockStyle::renderBlock(QTextDocument &document, const DocBlockModel &block)
{
    if (block.type == BlockType::codeBlock)
        renderCode(document, block);
    else
        renderRuns(document, block.inline_, font(block), blockFormat(block));
}

// The tree test looks at the block's stored runs, not at the document's present text, so the block
// passed in decides how monospaced text is read.
DocInlineRuns DocBlockStyle::readRuns(const QTextDocument &document, const DocBlockModel &block)
{
    return DocBlockTypography::runs(document, monoMeansCode(block));
}

// Each replacement swaps one character for one, so positions in the string still match cursor
// positions.
QString DocBlockStyle::plainText(const QTextDocument &document)
{
    QString out = document.toPlainText();
    out.replace(QChar::ParagraphSeparator, u'\n');
    out.replace(QChar::LineSeparator, u'\n');
    return out;
}

bool DocBlockStyle::sameContent(const QTextDocument &a, const QTextDocument &b)
{
    if (a.blockCount() != b.blockCount() || a.characterCount() != b.characterCount()) return false;
    // The root frame carries the baseline shift, which follows the font.
    if (a.rootFrame()->frameFormat() != b.rootFrame()->frameFormat()) return false;
    for (QTextBlock x = a.begin(), y = b.begin(); x.isValid() && y.isValid(); x = x.next(), y = y.next()) {
        if (x.text() != y.text() || x.blockFormat() != y.blockFormat()) return false;
        auto i = x.begin();
        auto j = y.begin();
        // Fragments are compared pairwise, so equal text with formatting that starts or ends
        // elsewhere counts as different.
        for (; !i.atEnd() && !j.atEnd(); ++i, ++j) {
            const QTextFragment p = i.fragment();
            const QTextFragment q = j.fragment();
            if (p.text() != q.text() || p.charFormat() != q.charFormat()) return false;
        }
        if (i.atEnd() != j.atEnd()) return false;
    }
    return true;
}

// Centres the capitals in the line, then clamps so that neither ascent nor descent leaves it. With
// ascent 15, descent 4, capitals 11 and height 26 the baseline is 18.5; with capitals 9 and height
// 20 the centre 14.5 is raised to the ascent, 15. A line too low for the font just uses the
// ascent.
qreal DocBlockStyle::baselineFor(qreal ascent, qreal descent, qreal capHeight, qreal height)
{
    if (height < ascent + descent) return ascent;
    const qreal centred = (capHeight + height) * 0.5;
    return std::min(height - descent, std::max(centred, ascent));
}

qreal DocBlockStyle::lineBaseline(const QFont &font, qreal height)
{
    const QFontMetricsF m(font);
    return baselineFor(m.ascent(), m.descent(), m.capHeight(), height);
}

void DocBlockStyle::alignBaselines(QTextDocument &document, const QFont &font, const QTextBlockFormat &format)
{
    const QFontMetricsF m(font);
    const qreal h = format.lineHeight();
    // A line that grows around a taller chip sits where its content puts it.
    const qreal shift = format.lineHeightType() == QTextBlockFormat::FixedHeight
        ? lineBaseline(font, h) - (h * 0.8 - std::max<qreal>(m.leading(), 0))
        : 0;
    QTextFrameFormat frame = document.rootFrame()->frameFormat();
    frame.setTopMargin(shift);
    // The opposite bottom margin cancels the top one, so the document's total height stays the
    // same.
    frame.setBottomMargin(-shift);
    document.rootFrame()->setFrameFormat(frame);
}

// Distance from the line's middle down to the middle of its capitals. It is 0 while baselineFor()
// can centre them; in its clamped example it is 15 - 4.5 - 10 = 0.5.
qreal DocBlockStyle::markerOffset(const DocBlockModel &block)
{
    const QFont f = font(block);
    const qreal l = lineHeight(block);
    return lineBaseline(f, l) - 0.5 * QFontMetricsF(f).capHeight() - 0.5 * l;
}

QColor DocCodePanel::background()
{
    return colorFromHex(u"#0d1117");
}

QColor DocCodePanel::ink()
{
    return colorFromHex(u"#e6edf3");
}

QColor DocCodePanel::muted()
{
    return colorFromHex(u"#8b949e");
}
