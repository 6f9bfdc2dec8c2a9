/*
 * Handles keys and pasted data in the text editor of one table cell. A key press is first turned
 * into a command name; running it either reports a navigation to the callback, inserts a line
 * break, or returns false so that the base text view handles the key. Arrow commands leave the
 * cell only without a selection and with the caret at the matching edge, which for up and down is
 * found from the laid-out lines. Pasted data is reduced to inline runs or plain text.
 */
#include "DocTableCellEditor.h"

#include "DocBlockStyle.h"
#include "Documents/Helpers/DocClipboard.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextLayout>

DocTableCellTextView::DocTableCellTextView(QWidget *parent) : DocBlockTextView(parent)
{
}

QString DocTableCellTextView::commandFor(const QKeyEvent &event)
{
    // Keypad keys carry an extra modifier; without it, the keypad's Enter and arrows match like
    // the main ones.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    const int key = event.key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (mods == Qt::NoModifier) return QStringLiteral("insertNewline:");
        // Exactly one of the three modifiers is accepted. Control and Shift together give no
        // command and reach the base view.
        if (mods == Qt::ShiftModifier || mods == Qt::AltModifier || mods == Qt::ControlModifier)
            return QStringLiteral("insertLineBreak:");
        return {};
    }
    // Shift+Tab can arrive as Backtab with Shift still set, so this test has to come before the
    // one that rejects modifiers.
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && mods == Qt::ShiftModifier))
        return QStringLiteral("insertBacktab:");
    if (mods != Qt::NoModifier) return {};
    switch (key) {
    case Qt::Key_Tab: return QStringLiteral("insertTab:");
    case Qt::Key_Up: return QStringLiteral("moveUp:");
    case Qt::Key_Down: return QStringLiteral("moveDown:");
    case Qt::Key_Left: return QStringLiteral("moveLeft:");
    case Qt::Key_Right: return QStringLiteral("moveRight:");
    default: return {};
    }
}

void DocTableCellTextView::keyPressEvent(QKeyEvent *event)
{
    const QString command = commandFor(*event);
    if (!command.isEmpty() && runCommand(command)) {
        event->accept();
        return;
    }
    DocBlockTextView::keyPressEvent(event);
}

bool DocTableCellTextView::runCommand(const QString &command)
{
    // While an input method is composing, the keys belong to it and not to the table.
    if (isComposing()) return false;
    // Returns true even when no callback is set, so the key counts as handled and the base view
    // does not act on it.
    const auto navigate = [this, &command] {
        if (m_onNavigate) m_onNavigate(command);
        return true;
    };
    if (command == u"insertNewlineIgnoringFieldEditor:" || command == u"insertLineBreak:") {
        QTextCursor c = textCursor();
        // Qt turns the line feed into a new text block, which is why the edge tests below compare
        // blocks as well as line numbers. A selection is replaced.
        c.insertText(QStringLiteral("\n"), DocBlockStyle::baseFormat(DocBlockModel()));
        setTextCursor(c);
        return true;
    }
    // These commands leave from any caret position, even with a selection, so they come before the
    // selection test.
    if (command == u"insertTab:" || command == u"insertBacktab:" || command == u"insertNewline:") return navigate();
    const QTextCursor c = textCursor();
    // With a selection, the text view handles the arrow key itself.
    if (c.hasSelection()) return false;
    const bool vertical = command == u"moveUp:" || command == u"moveDown:";
    if (vertical && textLength() == 0) return navigate();
    if (command == u"moveLeft:" && c.position() == 0) return navigate();
    // In "abc" the caret leaves to the right at position 3; at 2 the text view moves it.
    if (command == u"moveRight:" && c.position() == textLength()) return navigate();
    if (command == u"moveUp:" && caretOnFirstLine()) return navigate();
    if (command == u"moveDown:" && caretOnLastLine()) return navigate();
    return false;
}

// The caret's own line, read at the caret's position: a caret on an empty
// last line (after a line feed) is on the last line and may leave downwards.
static std::pair<QTextBlock, int> caretLine(const QTextDocument &document, int position, int *lineCount)
{
    const QTextBlock block = document.findBlock(position);
    *lineCount = 0;
    if (!block.isValid()) return {block, -1};
    // Forces the layout of the block, which the view may not have done yet.
    document.documentLayout()->blockBoundingRect(block);
    const QTextLayout *layout = block.layout();
    if (!layout || layout->lineCount() == 0) return {block, -1};
    *lineCount = layout->lineCount();
    // The layout counts from the start of its block: caret 14 in a block starting at 10 is
    // position 4.
    const QTextLine line = layout->lineForTextPosition(position - block.position());
    return {block, line.isValid() ? line.lineNumber() : -1};
}

bool DocTableCellTextView::caretOnFirstLine() const
{
    int count = 0;
    const auto [block, line] = caretLine(*document(), textCursor().position(), &count);
    return line == 0 && block == document()->firstBlock();
}

bool DocTableCellTextView::caretOnLastLine() const
{
    int count = 0;
    const auto [block, line] = caretLine(*document(), textCursor().position(), &count);
    // When no line is found, line is -1 and count may be 0; without the lower bound, -1 would
    // equal count - 1 and pass as the last line.
    return line >= 0 && line == count - 1 && block == document()->lastBlock();
}

bool DocTableCellTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source && (source->hasText() || source->hasHtml() || source->hasFormat(DocClipboard::blocksMime()));
}

void DocTableCellTextView::insertFromMimeData(const QMimeData *source)
{
    // A cell holds formatted text only: blocks copied from a document arrive
    // as their runs, a line per block; tables, pictures and Markdown as text.
    if (!canInsertFromMimeData(source)) return;
    // Copied blocks are tried first, then HTML, then plain text, so the source with the most
    // structure wins.
    if (const auto copied = DocClipboard::blocksFromData(source->data(DocClipboard::blocksMime()))) {
        DocInlineRuns runs;
        for (const DocBlockModel &b : DocBlockModel::fromStored(*copied)) {
            const DocInlineRuns line = b.type == DocBlockModel::BlockType::codeBlock
                ? DocInlineRuns{DocInline::plain(b.code)} : b.inline_;
            // Empty blocks are skipped and breaks go only between lines: "a", an empty block and
            // "b" give "a" and "b" on two lines.
            if (line.isEmpty()) continue;
            if (!runs.isEmpty()) runs.append(DocInline::plain(QStringLiteral("\n")));
            runs += line;
        }
        insertRuns(runs);
        return;
    }
    if (source->hasHtml() && !DocClipboard::tableRowsFromHTML(source->html())) {
        insertRuns(runsFromHtml(source->html()));
        return;
    }
    QTextCursor c = textCursor();
    c.insertText(source->text(), DocBlockStyle::baseFormat(DocBlockModel()));
    setTextCursor(c);
}
