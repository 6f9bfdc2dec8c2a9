/*
 * Turns parsed Markdown blocks into a styled text document and keeps the results per message.
 * ChatDocumentCache::document() looks a message up by id and, on a miss, renders Markdown or
 * inserts plain text literally. Rendering parses the text to a block tree, which a Writer walks
 * depth first, moving one cursor through the document: startBlock() opens a paragraph, then runs()
 * or a plain insert fills it. List state carries over between sibling blocks, so blocks must be
 * written in document order.
 */
#include "ChatMarkdown.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/Theme.h"
#include "Documents/DocDocMarkdown.h"
#include "Documents/DocInlineCodec.h"
#include "Documents/Helpers/DocBlockTypography.h"

#include <QAbstractTextDocumentLayout>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>

namespace {

constexpr qreal kBlockGap = 8;
constexpr int kIndentWidth = 18;

// insertText() begins a new paragraph at a newline, so each line of a code block would otherwise
// repeat the block's top margin.
QString lineText(QString text)
{
    // A hard break inside a paragraph stays inside its block.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// The body must be sized in pixels: 14 gives 13 here, while a font sized in points reports -1 and
// would end at the floor of 1.
QFont monoFont(const QFont &body)
{
    // Started from a blank font rather than a copy of the body, because runs() merges just the
    // properties set here.
    QFont f(QStringLiteral("monospace"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(qMax(1, body.pixelSize() - 1));
    return f;
}

// Holds references to the document and the style, so both must outlive it. One Writer serves one
// document, as m_started and the list state are never reset for another.
class Writer {
public:
    Writer(QTextDocument &document, const ChatMarkdown::Style &style) : m_doc(document), m_style(style), m_cursor(&document)
    {
        m_doc.setDefaultFont(style.body);
        m_doc.setDocumentMargin(0);
    }

    void blocks(const QList<NativeDocBlock> &blocks, int depth)
    {
        for (const NativeDocBlock &b : blocks)
            block(b, depth);
    }

private:
    // The font is set on the format itself because runs() reads it back through base.font() to
    // size inline code.
    QTextCharFormat baseFormat() const
    {
        QTextCharFormat f;
        f.setFont(m_style.body);
        f.setForeground(m_style.ink);
        return f;
    }

    // A new block for the next piece; the first piece uses the document's first block.
    void startBlock(QTextBlockFormat format, const QTextCharFormat &chars)
    {
        // An empty document already has one block; inserting another would leave a blank line at
        // the top.
        if (!m_started) {
            m_cursor.setBlockFormat(format);
            m_cursor.setBlockCharFormat(chars);
            m_cursor.setCharFormat(chars);
            m_started = true;
            return;
        }
        // A top margin of 0 counts as not set and becomes the standard gap; a heading's 14 stays.
        if (format.topMargin() == 0)
            format.setTopMargin(kBlockGap);
        m_cursor.insertBlock(format, chars);
    }

    void runs(const std::optional<NativeJSONValue> &content, const QTextCharFormat &base)
    {
        // Each run starts again from the base format, so bold or a link does not leak into the
        // next run.
        for (const DocInline &run : DocDocModel::inlineRuns(content)) {
            QTextCharFormat f = base;
            // A mention takes the link colour but no anchor, and skips the styling below.
            if (run.isMention()) {
                f.setForeground(m_style.link);
                m_cursor.insertText(QStringLiteral("@") + run.text, f);
                continue;
            }
            if (run.bold)
                f.setFontWeight(QFont::Bold);
            if (run.italic)
                f.setFontItalic(true);
            if (run.strike)
                f.setFontStrikeOut(true);
            if (run.underline)
                f.setFontUnderline(true);
            if (run.code) {
                // Copying just the specified properties keeps the bold, italic, strike and
                // underline set above; a full setFont() would reset them.
                f.setFont(monoFont(base.font()), QTextCharFormat::FontPropertiesSpecifiedOnly);
                f.setFontFixedPitch(true);
                f.setBackground(m_style.codeBackground);
            }
            if (run.link && !run.link->isEmpty()) {
                // Kept as written: the click decides whether it may open.
                f.setAnchor(true);
                f.setAnchorHref(*run.link);
                f.setForeground(m_style.link);
                f.setFontUnderline(true);
            }
            m_cursor.insertText(lineText(run.text), f);
        }
    }

    // Missing props or a value that is not a string gives an empty string, so callers need just
    // isEmpty().
    QString prop(const NativeDocBlock &b, const char *key) const
    {
        if (!b.props)
            return {};
        return b.props->value(QLatin1String(key)).stringValue().value_or(QString());
    }

    void listItem(const NativeDocBlock &b, int depth, QTextListFormat::Style style)
    {
        QTextBlockFormat bf;
        // The marker draws a check box in place of the bullet. Check items get the same list style
        // as bullets, so both can share a list at one depth.
        if (b.type == u"checkListItem") {
            const bool checked = b.props && b.props->value(QStringLiteral("checked")).toBool();
            bf.setMarker(checked ? QTextBlockFormat::MarkerType::Checked : QTextBlockFormat::MarkerType::Unchecked);
        }
        // The block must exist before the list step, since add() and createList() both act on the
        // block under the cursor.
        startBlock(bf, baseFormat());
        // Items of one kind at one depth share a list, so numbering runs on.
        QTextList *&list = m_lists[depth];
        // Coming back from depth 1 to 0 passes (1 >= 0), so item 2 follows item 1 past its nested
        // items. Going down from 0 to 1 fails (0 >= 1), so nested numbering restarts under each
        // parent. The reference into m_lists must not be used after the recursion below, which may
        // insert and rehash.
        if (list && list->format().style() == style && m_lastListDepth >= depth) {
            list->add(m_cursor.block());
        } else {
            QTextListFormat lf;
            lf.setStyle(style);
            // A paragraph nested in a top-level item has depth 1 and so indent 1, which lines it
            // up with the item's text.
            lf.setIndent(depth + 1);
            list = m_cursor.createList(lf);
        }
        m_lastListDepth = depth;
        runs(b.content, baseFormat());
        if (b.children)
            blocks(*b.children, depth + 1);
    }

    void endLists()
    {
        m_lists.clear();
        m_lastListDepth = -1;
    }

    void block(const NativeDocBlock &b, int depth)
    {
        const bool isList = b.type == u"bulletListItem" || b.type == u"numberedListItem" || b.type == u"checkListItem";
        if (isList) {
            // Bullets alternate by depth: disc at 0, circle at 1, disc at 2.
            listItem(b, depth,
                     b.type == u"numberedListItem" ? QTextListFormat::ListDecimal
                     : depth % 2 == 0             ? QTextListFormat::ListDisc
                                                  : QTextListFormat::ListCircle);
            // listItem() has already written the children; falling through would write them twice.
            return;
        }
        // A nested paragraph leaves the lists open, so the next top-level item still continues the
        // numbering.
        if (depth == 0)
            endLists();
        QTextBlockFormat bf;
        bf.setIndent(depth);
        QTextCharFormat cf = baseFormat();
        if (b.type == u"heading") {
            // Clamping keeps the index inside sizes: level 6 becomes 4 and gets 15 px, level 0
            // becomes 1 and gets 22 px.
            const qint64 level = std::clamp<qint64>(b.level(), 1, 4);
            static constexpr int sizes[] = {22, 19, 17, 15};
            QFont f = m_style.body;
            f.setPixelSize(sizes[level - 1]);
            f.setWeight(QFont::DemiBold);
            cf.setFont(f);
            bf.setTopMargin(m_started ? 14 : 0);
            startBlock(bf, cf);
            runs(b.content, cf);
        } else if (b.type == u"codeBlock") {
            bf.setBackground(m_style.codeBackground);
            bf.setNonBreakableLines(true);
            bf.setLeftMargin(8);
            bf.setRightMargin(8);
            cf.setFont(monoFont(m_style.body));
            cf.setFontFixedPitch(true);
            startBlock(bf, cf);
            // Code content is read as one plain string, not as inline runs, so no styling is
            // applied inside it.
            const QString code = b.content ? b.content->stringValue().value_or(QString()) : QString();
            m_cursor.insertText(lineText(code), cf);
        } else if (b.type == u"divider") {
            // The rule is a property of an otherwise empty block.
            bf.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
            startBlock(bf, cf);
        } else if (b.type == u"quote" || b.type == u"callout") {
            bf.setLeftMargin(12);
            if (b.type == u"callout")
                bf.setBackground(m_style.codeBackground);
            // Passed to runs() as the base, so quoted text is muted while links and mentions keep
            // the link colour.
            cf.setForeground(m_style.secondary);
            startBlock(bf, cf);
            const QString emoji = prop(b, "emoji");
            if (!emoji.isEmpty())
                m_cursor.insertText(emoji + QLatin1Char(' '), cf);
            runs(b.content, cf);
        } else if (b.type == u"table") {
            table(b);
        } else if (b.type == u"image") {
            // Never fetched: the picture is a link to its address, under its caption.
            startBlock(bf, cf);
            const QString url = prop(b, "url");
            QString caption = prop(b, "caption");
            if (caption.isEmpty())
                caption = url;
            QTextCharFormat lf = cf;
            lf.setAnchor(true);
            lf.setAnchorHref(url);
            lf.setForeground(m_style.link);
            lf.setFontUnderline(true);
            m_cursor.insertText(caption, lf);
        } else {
            startBlock(bf, cf);
            runs(b.content, cf);
        }
        if (b.children)
            blocks(*b.children, depth + 1);
    }

    void table(const NativeDocBlock &b)
    {
        // The widest row sets the column count: rows of 2, 3 and 1 cells make 3 columns, with the
        // short rows' last cells left empty. A table without cells writes nothing, not even a
        // block.
        const QList<QList<NativeJSONValue>> rows = b.tableRows();
        int columns = 0;
        for (const auto &row : rows)
            columns = std::max(columns, int(row.size()));
        if (rows.isEmpty() || columns == 0)
            return;
        startBlock(QTextBlockFormat(), baseFormat());
        QTextTableFormat tf;
        tf.setBorder(1);
        tf.setBorderBrush(m_style.quoteBar);
        tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        tf.setCellPadding(4);
        tf.setCellSpacing(0);
        tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        QTextTable *table = m_cursor.insertTable(int(rows.size()), columns, tf);
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < rows.at(r).size(); ++c) {
                // Moving the shared cursor into the cell makes runs() write there.
                m_cursor = table->cellAt(r, c).firstCursorPosition();
                QTextCharFormat cf = baseFormat();
                if (r == 0)
                    cf.setFontWeight(QFont::DemiBold);
                const NativeJSONValue cell = rows.at(r).at(c);
                runs(cell.isObject() ? std::optional(cell.toObject().value(QStringLiteral("content"))) : std::nullopt, cf);
            }
        }
        // Steps out of the last cell into the block after the table; otherwise the next piece
        // would land inside that cell.
        m_cursor = table->lastCursorPosition();
        m_cursor.movePosition(QTextCursor::NextBlock);
    }

    QTextDocument &m_doc;
    const ChatMarkdown::Style &m_style;
    QTextCursor m_cursor;
    bool m_started = false;
    // Last list used at each depth. The document owns the lists; these pointers are borrowed.
    QHash<int, QTextList *> m_lists;
    // -1 is below any depth, so the next item starts a new list.
    int m_lastListDepth = -1;
};

} // namespace

// Colours are resolved to fixed values here, so a finished document does not follow a theme change
// and has to be built again.
ChatMarkdown::Style ChatMarkdown::currentStyle()
{
    const bool dark = Theme::shared().isDark();
    Style s;
    s.body = DS::font(14);
    s.ink = DS::ink().resolve(dark);
    s.secondary = DS::secondary().resolve(dark);
    s.link = DS::link().resolve(dark);
    s.codeBackground = DS::surfaceMuted().resolve(dark);
    s.quoteBar = DS::line().resolve(dark);
    return s;
}

void ChatMarkdown::write(QTextDocument &document, const QList<NativeDocBlock> &blocks, const Style &style)
{
    Writer(document, style).blocks(blocks, 0);
}

std::unique_ptr<QTextDocument> ChatMarkdown::render(const QString &markdown, const Style &style)
{
    auto document = std::make_unique<DocSafeHtmlDocument>();
    write(*document, DocDocMarkdown::blocksFromMarkdown(markdown), style);
    return document;
}

// The point is in document coordinates, so a caller must first take off its own offset and scroll.
QString ChatMarkdown::anchorAt(const QTextDocument &document, const QPointF &point)
{
    return document.documentLayout()->anchorAt(point);
}

// Each id has one entry: when a reply grows, its new text replaces the old document. Callers with
// the same id and inputs share one document, so a change made through one pointer shows in all.
std::shared_ptr<QTextDocument> ChatDocumentCache::document(const QString &id, const QString &content, bool markdown)
{
    const bool dark = Theme::shared().isDark();
    auto it = m_entries.find(id);
    if (it != m_entries.end() && it->content == content && it->markdown == markdown && it->dark == dark)
        return it->document;
    ++m_builds;
    const ChatMarkdown::Style style = ChatMarkdown::currentStyle();
    std::shared_ptr<QTextDocument> doc;
    if (markdown) {
        doc = ChatMarkdown::render(content, style);
    } else {
        // Inserted as literal text, so Markdown signs and tags show as typed.
        auto plain = std::make_shared<DocSafeHtmlDocument>();
        plain->setDefaultFont(style.body);
        plain->setDocumentMargin(0);
        QTextCursor cursor(plain.get());
        QTextCharFormat f;
        f.setForeground(style.ink);
        cursor.insertText(content, f);
        doc = plain;
    }
    m_entries.insert(id, Entry{content, markdown, dark, doc});
    return doc;
}

// Dropping an entry releases just the cache's share; a document still held elsewhere stays alive.
// An empty set clears the cache.
void ChatDocumentCache::retain(const QSet<QString> &ids)
{
    // erase() returns the next entry, so the iterator is advanced by hand just for kept ones.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (ids.contains(it.key()))
            ++it;
        else
            it = m_entries.erase(it);
    }
}
