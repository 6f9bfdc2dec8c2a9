/*
 * Shows one document block as a row: a painted marker or placeholder box and, for block types with
 * text, a text edit on top. The edit writes the block's runs into its QTextDocument and reads them
 * back on each change, so typing travels from textChanged through commit to the editor, while the
 * editor's own changes return through showBlock or a pending edit. The m_loading flag parts the
 * two directions: changes made while it is set are not committed. Row height comes from the
 * laid-out text, so a change in the edit makes the row place it again and announce a new height.
 */
#include "DocFallbackRow.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/GeneratedColors.h"
#include "DocDocEditor.h"
#include "Documents/Helpers/DocBlockTypography.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

using T = DocBlockModel::BlockType;

namespace {

// Space above and below the text. heightForWidth counts it twice and placeText starts from it, so
// both must use the same value.
constexpr int rowPadding = 3;

QFont blockFont(const DocBlockModel &block)
{
    if (block.type == T::heading) {
        // Levels 1 to 3 have their own size; level 4 and whatever else the block holds get 17.
        const int size = block.level == 1 ? 24 : block.level == 2 ? 22 : block.level == 3 ? 20 : 17;
        return DS::font(size, GeneratedFontWeights::semibold);
    }
    if (block.type == T::codeBlock) {
        QFont mono = DS::font(13);
        mono.setFamily(u"monospace"_qs);
        // The hint lets Qt pick another fixed-pitch font where no family goes by the name set
        // above.
        mono.setStyleHint(QFont::Monospace);
        return mono;
    }
    return DocBlockTypography::bodyFont();
}

// Decides whether a row gets a text edit. The three types left out are painted by the row and have
// their own heights in heightForWidth, so a new type without text needs an entry in all three
// places.
bool hasText(T type)
{
    return type != T::image && type != T::divider && type != T::table;
}

// Inserts the runs at the cursor. A mention takes exactly one character, U+FFFC, with its item id
// carried by the character's format, so text offsets count a mention as 1 however long its shown
// name is.
void writeRuns(QTextCursor &cursor, const DocInlineRuns &runs)
{
    for (const DocInline &run : runs) {
        if (run.isMention()) {
            cursor.insertText(QString(QChar(0xFFFC)), DocBlockTypography::mentionFormat(run.itemId()));
            continue;
        }
        // A fresh format for each run, so the styles of the run before do not carry over.
        QTextCharFormat format;
        format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(run.italic);
        format.setFontUnderline(run.underline);
        format.setFontStrikeOut(run.strike);
        if (run.code) format.setFontFixedPitch(true);
        cursor.insertText(run.text, format);
    }
}

} // namespace

// ---- Text view ----

DocFallbackTextEdit::DocFallbackTextEdit(DocDocEditor &editor, const DocBlockModel &block, QWidget *parent)
    : QTextEdit(parent), m_editor(editor), m_blockId(block.id)
{
    setFrameStyle(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAcceptRichText(false);
    setUndoRedoEnabled(false); // the editor's history owns undo
    // Without a margin contentHeight is the height of the text alone, and the row's padding is the
    // space around it.
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, DS::ink().current());
    setPalette(p);
    // Filled before textChanged is connected, so the first content is not taken for typing.
    showBlock(block);
    connect(this, &QTextEdit::textChanged, this, [this] {
        // The height is announced for loaded content too, since a refill can change it just as
        // typing does.
        if (!m_loading) commit(true);
        emit contentHeightChanged();
    });
    connect(&m_editor, &DocDocEditor::pendingEditChanged, this, &DocFallbackTextEdit::takePendingEdit);
    connect(&m_editor, &DocDocEditor::renderRevisionChanged, this, [this] {
        // The block may be gone from the document by now; the view then keeps what it shows.
        if (const DocBlockModel *b = m_editor.block(m_blockId)) showBlock(*b);
    });
    m_editor.docTextViews().put(m_blockId, this, this);
    // An edit for this block may have been set before the view existed, and its signal has then
    // already passed.
    takePendingEdit();
}

DocFallbackTextEdit::~DocFallbackTextEdit()
{
    m_editor.docTextViews().remove(m_blockId, this);
}

// Refills the view from the block, unless it already shows the same content. That early return
// matters after typing: the commit can come back here as a changed block, and a refill would
// disturb the text under the caret.
void DocFallbackTextEdit::showBlock(const DocBlockModel &block)
{
    // Set before the comparisons below, which depend on it: code is compared as plain text, other
    // blocks as runs.
    m_isCode = block.type == T::codeBlock;
    const QFont font = blockFont(block);
    if (document()->defaultFont() != font) document()->setDefaultFont(font);
    // The block's value is what this view last reported: nothing to redo.
    if (!m_loading && DocBlockTypography::runs(*document(), !m_isCode) == block.inline_ && !m_isCode) return;
    if (m_isCode && toPlainText() == block.code) return;
    // clear() and the inserts fire textChanged. Without the flag, clear() alone would commit an
    // empty text over the block.
    m_loading = true;
    const DocTextRange keep = selectedRange();
    clear();
    QTextCursor cursor(document());
    if (m_isCode)
        cursor.insertText(block.code);
    else
        writeRuns(cursor, block.inline_);
    // The old selection is put back by offset and cut to the new length, so it may cover other
    // words than before.
    setSelectedRange(keep);
    m_loading = false;
    emit contentHeightChanged();
}

// Rounded up so that a part of a pixel does not cut the last line. The result holds for the text
// width now set on the document, so set that first.
int DocFallbackTextEdit::contentHeight() const
{
    return qCeil(document()->documentLayout()->documentSize().height());
}

DocTextRange DocFallbackTextEdit::selectedRange() const
{
    const QTextCursor c = textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

void DocFallbackTextEdit::setSelectedRange(const DocTextRange &range)
{
    // characterCount includes the closing paragraph separator, so an empty document counts 1 and
    // has length 0. Both ends are held within the text: a range at 12 of length 3 in a text of 5
    // becomes a caret at 5.
    const int length = document()->characterCount() - 1;
    QTextCursor c(document());
    c.setPosition(std::clamp<int>(range.location, 0, length));
    c.setPosition(std::clamp<int>(range.end(), 0, length), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

// Without an offset the caret goes to the start. Taking the focus also makes this the active
// block, through focusInEvent.
void DocFallbackTextEdit::focusAt(std::optional<qsizetype> offset)
{
    setFocus(Qt::OtherFocusReason);
    setSelectedRange({offset.value_or(0), 0});
}

qsizetype DocFallbackTextEdit::offsetAt(const QPoint &point) const
{
    return cursorForPosition(point).position();
}

DocInlineRuns DocFallbackTextEdit::runsOf(const QString &) const
{
    return DocBlockTypography::runs(*document(), !m_isCode);
}

// Sends the view's content to the editor. The flag tells it whether the change came from typing or
// from a pending edit.
void DocFallbackTextEdit::commit(bool typing)
{
    if (m_isCode) {
        const DocBlockModel *b = m_editor.block(m_blockId);
        if (!b) return;
        // Code replaces one field in a copy of the block, so its other values stay as the editor
        // has them.
        DocBlockModel value = *b;
        value.code = toPlainText();
        m_editor.updateBlock(value);
        m_editor.scheduleSave(false, typing, true);
        return;
    }
    m_editor.commitBlockText(m_blockId, DocBlockTypography::runs(*document(), true), typing);
}

// Carries out an edit the editor asked for, in a fixed order: replace the text, delete a range,
// insert a mention, commit, then focus and caret. The delete range therefore counts in the
// replaced text. With "Hello @an", a delete range at 6 of length 3 and a mention, the text becomes
// "Hello ", the mention character and a space, and the caret lands at 8.
void DocFallbackTextEdit::applyPendingEdit(const DocPendingEdit &edit)
{
    if (edit.focusOnly) {
        focusAt(edit.caret);
        return;
    }
    // Holds back the commit until the steps are done, so the editor gets one change and no
    // half-finished text.
    m_loading = true;
    if (edit.replacement) {
        clear();
        QTextCursor cursor(document());
        writeRuns(cursor, *edit.replacement);
    }
    const int length = document()->characterCount() - 1;
    QTextCursor cursor(document());
    cursor.setPosition(std::clamp<int>(edit.deleteRange.location, 0, length));
    cursor.setPosition(std::clamp<int>(edit.deleteRange.end(), 0, length), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (edit.insertMention) {
        cursor.insertText(QString(QChar(0xFFFC)), DocBlockTypography::mentionFormat(*edit.insertMention));
        // The space has a plain format, so what is typed after it does not take on the mention's
        // format.
        cursor.insertText(u" "_qs, QTextCharFormat());
    }
    m_loading = false;
    commit(false);
    setFocus(Qt::OtherFocusReason);
    const int end = document()->characterCount() - 1;
    // An explicit caret wins, then the place after the mention, then the end if asked for, else
    // the start.
    const qsizetype caret = edit.caret ? *edit.caret : (edit.insertMention ? cursor.position() : (edit.selectEnd ? end : 0));
    setSelectedRange({caret, 0});
}

// The signal reaches each text view, and the one showing the edit's block acts on it. The edit is
// held as a copy with its token, because applying it calls back into the editor through the commit
// and the focus change before it is reported done.
void DocFallbackTextEdit::takePendingEdit()
{
    const std::optional<DocPendingEdit> edit = m_editor.pendingEdit();
    if (!edit || edit->blockId != m_blockId) return;
    const QUuid token = edit->token;
    applyPendingEdit(*edit);
    m_editor.pendingEditDone(token);
}

void DocFallbackTextEdit::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    m_editor.setActiveBlockId(m_blockId);
}

void DocFallbackTextEdit::mousePressEvent(QMouseEvent *event)
{
    m_editor.blockMouseDown();
    // Kept as the fixed end of a possible drag, whichever way the pointer goes from here.
    m_pressOffset = cursorForPosition(event->position().toPoint()).position();
    QTextEdit::mousePressEvent(event);
}

void DocFallbackTextEdit::mouseReleaseEvent(QMouseEvent *event)
{
    QTextEdit::mouseReleaseEvent(event);
    // Qt sends the release to the widget that was pressed, even with the pointer over another row.
    // The end point is therefore passed in window coordinates, and the start as block and offset.
    if (m_pressOffset >= 0 && window())
        m_editor.finishDocSelection(m_blockId, m_pressOffset, mapTo(window(), event->position().toPoint()));
    m_pressOffset = -1;
}

// Handles the keys that act on the document and not just on this block's text. A return here means
// the key is used up; a break lets QTextEdit handle it.
void DocFallbackTextEdit::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool ctrl = mods & Qt::ControlModifier;
    if (ctrl && event->key() == Qt::Key_Z) {
        m_editor.stepHistory(mods & Qt::ShiftModifier);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        m_editor.selectAllDoc();
        return;
    }
    // When there is no copy across blocks, the key falls through and QTextEdit copies its own
    // selection.
    if (event->matches(QKeySequence::Copy) && m_editor.copyCrossBlockSelection()) return;
    // Keys that would change the text. Arrow keys carry no text and so leave a selection across
    // blocks alone; Ctrl shortcuts are kept out by the test below.
    const bool edits = !event->text().isEmpty() || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete
        || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (edits && !ctrl && m_editor.docSelection()) {
        m_editor.replaceCrossBlockSelection();
        return;
    }
    const QTextCursor c = textCursor();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Shift+Return stays in the block: QTextEdit breaks the line there.
        if (mods & Qt::ShiftModifier) break;
        if (m_isCode) {
            const QString code = toPlainText();
            // A Return at the end of code that already closes with two line breaks leaves the
            // block. After "a" and two Returns the text is "a\n\n" with the caret at 3, so the
            // third Return exits.
            if (c.position() == code.size() && code.endsWith(u"\n\n"_qs)) {
                m_editor.exitCodeBlock(m_blockId, true);
                return;
            }
            break;
        } else {
            // The head runs up to the start of the selection and the tail from its end, so
            // selected text lands in neither. "Hello world" with the space selected gives "Hello"
            // and "world". Each part goes through a temporary document because runs() reads a
            // whole document, and this keeps styles and mentions.
            QTextCursor all(document());
            all.setPosition(c.selectionStart());
            all.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor);
            const DocInlineRuns head = [&] {
                QTextDocument d;
                QTextCursor w(&d);
                w.insertFragment(all.selection());
                return DocBlockTypography::runs(d, true);
            }();
            QTextCursor rest(document());
            rest.setPosition(c.selectionEnd());
            rest.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            const DocInlineRuns tail = [&] {
                QTextDocument d;
                QTextCursor w(&d);
                w.insertFragment(rest.selection());
                return DocBlockTypography::runs(d, true);
            }();
            m_editor.enterSplit(m_blockId, head, tail);
            return;
        }
    case Qt::Key_Backspace:
        if (!c.hasSelection() && c.position() == 0) {
            // In a code block that still has text, Backspace at the start does nothing; an empty
            // one is handed to the editor like other blocks.
            if (!(m_isCode && !toPlainText().isEmpty())) m_editor.backspaceAtStart(m_blockId);
            return;
        }
        break;
    case Qt::Key_Tab:
        // Tab puts two spaces into code and indents other blocks, so no tab character is typed.
        if (m_isCode) {
            insertPlainText(u"  "_qs);
            return;
        }
        m_editor.indentBlock(m_blockId, 1);
        return;
    case Qt::Key_Backtab:
        if (!m_isCode) m_editor.indentBlock(m_blockId, -1);
        return;
    default:
        break;
    }
    QTextEdit::keyPressEvent(event);
}

// ---- Row ----

DocFallbackRow::DocFallbackRow(DocDocEditor &editor, const DocBlockModel &block, QWidget *parent)
    : DocBlockRowView(parent), m_editor(editor), m_block(block)
{
    if (hasText(block.type)) {
        m_text = new DocFallbackTextEdit(editor, block, this);
        connect(m_text, &DocFallbackTextEdit::contentHeightChanged, this, [this] {
            placeText();
            emit heightChanged();
        });
    }
}

void DocFallbackRow::setBlock(const DocBlockModel &block, bool hiddenByHeading)
{
    // Read before m_block is overwritten, as it describes the old type.
    const bool hadText = hasText(m_block.type);
    m_block = block;
    setVisible(!hiddenByHeading);
    if (hadText != hasText(block.type)) {
        // The old edit goes first: its destructor takes its entry out of docTextViews before a new
        // edit puts in its own.
        delete m_text;
        // Types without text leave it null, and placeText and heightForWidth test for that.
        m_text = nullptr;
        if (hasText(block.type)) {
            m_text = new DocFallbackTextEdit(m_editor, block, this);
            connect(m_text, &DocFallbackTextEdit::contentHeightChanged, this, [this] {
                placeText();
                emit heightChanged();
            });
            // A child made after its parent was shown stays hidden until it is shown itself.
            m_text->show();
        }
    } else if (m_text) {
        m_text->showBlock(block);
    }
    placeText();
    update();
    emit heightChanged();
}

// Lists, quotes and callouts leave 24 more for the marker. At depth 2 a paragraph starts at 48 + 2
// * 24 = 96 and a list item at 120, with its marker between the two.
int DocFallbackRow::textLeft() const
{
    int left = leading + m_block.depth * indentStep;
    if (m_block.isList() || m_block.type == T::quote || m_block.type == T::callout) left += 24;
    return left;
}

// Lays the text out at the asked width and measures it. A heading whose text is 30 high gives 30 +
// 2 * 3 + 12 = 48; a table of 3 rows gives 16 + 28 * 3 = 100, and one without rows counts as one
// row. The width stays set on the document until placeText sets it from the row's real width.
int DocFallbackRow::heightForWidth(int width) const
{
    switch (m_block.type) {
    case T::divider:
        return 24;
    case T::image:
        return 48;
    case T::table:
        return 16 + 28 * std::max<int>(1, int(m_block.rows.size()));
    default:
        break;
    }
    if (!m_text) return 30;
    QTextDocument *doc = m_text->document();
    const qreal oldWidth = doc->textWidth();
    const int textWidth = std::max(40, width - textLeft() - trailing);
    if (!qFuzzyCompare(oldWidth, qreal(textWidth))) doc->setTextWidth(textWidth);
    const int h = m_text->contentHeight();
    return std::max(24, h) + 2 * rowPadding + (m_block.type == T::heading ? 12 : 0);
}

void DocFallbackRow::placeText()
{
    if (!m_text) return;
    // The heading's extra 12 goes above the text; heightForWidth must add the same amount.
    const int top = rowPadding + (m_block.type == T::heading ? 12 : 0);
    const int w = std::max(40, width() - textLeft() - trailing);
    // Set before contentHeight is read, since the line breaks decide the height.
    m_text->document()->setTextWidth(w);
    m_text->setGeometry(textLeft(), top, w, std::max(24, m_text->contentHeight()));
}

void DocFallbackRow::resizeEvent(QResizeEvent *event)
{
    DocBlockRowView::resizeEvent(event);
    placeText();
}

void DocFallbackRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int left = leading + m_block.depth * indentStep;
    const QColor secondary = DS::secondary().current();
    p.setFont(DocBlockTypography::bodyFont());
    const QRectF marker(left, rowPadding, 24, 24);
    switch (m_block.type) {
    case T::bulletListItem:
    case T::toggleListItem:
        p.setPen(Qt::NoPen);
        p.setBrush(secondary);
        p.drawEllipse(marker.center(), 2.5, 2.5);
        break;
    case T::numberedListItem: {
        // The number is not stored but counted back from the blocks above at the same depth.
        // Deeper blocks are skipped; a shallower one, or one of another type at this depth, ends
        // the list. Numbered, nested bullet, numbered therefore gives 1 and 2 for the numbered
        // ones.
        int n = 1;
        const int index = m_editor.indexOfBlock(m_block.id);
        for (int k = index - 1; k >= 0; --k) {
            const DocBlockModel &b = m_editor.blockAt(k);
            if (b.depth < m_block.depth || (b.depth == m_block.depth && b.type != T::numberedListItem)) break;
            if (b.depth == m_block.depth) ++n;
        }
        p.setPen(secondary);
        p.drawText(marker, Qt::AlignCenter, QString::number(n) + u'.');
        break;
    }
    case T::checkListItem:
        p.setPen(QPen(secondary, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(marker.adjusted(6, 6, -6, -6), 3, 3);
        if (m_block.checked) p.drawLine(marker.center() + QPointF(-3, 0), marker.center() + QPointF(3, 0));
        break;
    case T::quote:
        p.fillRect(QRectF(left + 2, rowPadding, 3, height() - 2 * rowPadding), DS::line().current());
        break;
    case T::callout:
        p.setPen(DS::ink().current());
        p.drawText(marker, Qt::AlignCenter, m_block.emoji.isEmpty() ? u"💡"_qs : m_block.emoji);
        break;
    case T::divider:
        p.fillRect(QRectF(left, height() / 2.0, width() - left - trailing, 1), DS::line().current());
        break;
    case T::image:
    case T::table: {
        const QRectF box(left, 4, width() - left - trailing, height() - 8);
        p.setPen(QPen(DS::line().current(), 1));
        p.setBrush(DS::surfaceMuted().current());
        p.drawRoundedRect(box, 6, 6);
        p.setPen(DS::tertiary().current());
        // An image shows up to 80 characters of its address; a table shows rows × columns, such as
        // 3 × 4, with the columns counted in its first row.
        const QString label = m_block.type == T::image
            ? (m_block.imageURL.left(80))
            : QString::number(m_block.rows.size()) + u" × "_qs
                + QString::number(m_block.rows.isEmpty() ? 0 : m_block.rows.first().size());
        p.drawText(box.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
        break;
    }
    default:
        break;
    }
}
