/*
 * Edits the text of one grid cell and reports what happens through callbacks, leaving storage to
 * their owner. begin() sets up an edit; from then on each text change passes through changed(),
 * which recolours, recentres and, unless the text was set by code or is still being composed,
 * calls onEdit. Keys that leave or cancel the cell, undo and redo, pasted ranges and dropped files
 * are caught before the base class handles them. A callback that is not set is skipped.
 */
#include "TableCellEditor.h"

#include "TableGridRules.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/GeneratedColors.h"
#include "Tables/QuorTableDoc.h"

#include <QFileInfo>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTimer>

#include <cmath>

TableCellEditor::TableCellEditor(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(DS::caption());
    // The committed cell and its row height break lines the same way.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Keeps Tab from moving the focus, so that it arrives in keyPressEvent() and can move between
    // cells.
    setTabChangesFocus(false);
    document()->setDocumentMargin(0);
    connect(this, &QPlainTextEdit::textChanged, this, &TableCellEditor::changed);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &TableCellEditor::placeText);
}

void TableCellEditor::begin(const QString &text, bool numeric, bool selectAll, const QString &label)
{
    // Set before the text, because setting the text already runs refreshColour(), which reads this
    // flag.
    m_numeric = numeric;
    setAccessibleName(label);
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(numeric ? Qt::AlignRight : Qt::AlignLeft);
    document()->setDefaultTextOption(option);
    setShownText(text);
    QTextCursor cursor = textCursor();
    if (selectAll)
        cursor.select(QTextCursor::Document);
    else
        cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    refreshColour();
}

void TableCellEditor::setShownText(const QString &text)
{
    // setPlainText() emits textChanged at once; the flag stops changed() from reporting the code's
    // own text as a user's edit.
    m_settingText = true;
    setPlainText(text);
    m_settingText = false;
    refreshColour();
}

bool TableCellEditor::isImportableFile(const QUrl &url)
{
    static const QStringList kinds{QStringLiteral("csv"),  QStringLiteral("tsv"), QStringLiteral("txt"),
                                   QStringLiteral("xlsx"), QStringLiteral("xls"), QStringLiteral("numbers")};
    // The suffix is what follows the last dot, in any case, so "Data.CSV" passes; a web address
    // ending in .csv does not.
    return url.isLocalFile() && kinds.contains(QFileInfo(url.toLocalFile()).suffix().toLower());
}

void TableCellEditor::changed()
{
    refreshColour();
    placeText();
    if (m_settingText || m_composing || !onEdit)
        return;
    QString text = toPlainText();
    // Grouping commas are dropped from the reported text but stay on screen: "1,234" is sent as
    // "1234". Text that is not a valid number is sent too, as validity decides just the colour.
    if (m_numeric)
        text.remove(u',');
    onEdit(text);
}

void TableCellEditor::placeText()
{
    double lines = 0;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next())
        lines += blockBoundingRect(block).height();
    // Measured from the widget's full height, which the margin does not alter. With height 32 and
    // lines of 15.2, free is 32 - 16 = 16 and top is 8; text taller than the cell starts at 0.
    const int free = height() - int(std::ceil(lines));
    const int top = std::max(0, free / 2);
    // Changing the margin resizes the viewport, which leads back here through resizeEvent(); the
    // comparison ends that round.
    if (viewportMargins().top() != top)
        setViewportMargins(0, top, 0, 0);
}

void TableCellEditor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    placeText();
}

void TableCellEditor::refreshColour()
{
    QString text = toPlainText();
    text.remove(u',');
    // An empty or blank number is no error, as a cell may be cleared.
    const bool invalid = m_numeric && !text.trimmed().isEmpty() && !TableGridRules::numberEntry(text);
    QPalette p = palette();
    p.setColor(QPalette::Text, (invalid ? DS::danger() : DS::ink()).current());
    p.setColor(QPalette::Base, DS::surface().current());
    setPalette(p);
}

void TableCellEditor::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool shift = mods & Qt::ShiftModifier;
    // Shift still counts as plain because it reverses the direction: Tab calls onNavigate(false,
    // false) and Shift+Return calls onNavigate(true, true).
    const bool plain = !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // While composing, Return and Escape belong to the input method, which uses them to accept or
    // drop its candidate.
    if (plain && !m_composing) {
        switch (event->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (onNavigate)
                onNavigate(shift || event->key() == Qt::Key_Backtab, false);
            // Returns even without a callback, so a tab character is never typed into the cell;
            // Return below does the same for line breaks.
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (onNavigate)
                onNavigate(shift, true);
            return;
        case Qt::Key_Escape:
            if (onCancel)
                onCancel();
            return;
        default:
            break;
        }
    }
    // Must come before the base class, which would step the text widget's own undo stack.
    if (const auto command = EditCommands::commandFor(event);
        command && (*command == EditCommand::undo || *command == EditCommand::redo)) {
        performEditCommand(*command);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool TableCellEditor::event(QEvent *event)
{
    // Every undo and redo key (Ctrl+Y too) is the editor's while a cell is edited, and so
    // is Escape, which cancels the edit before any window shortcut (closing a panel) sees it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const auto command = EditCommands::commandFor(key);
        const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !m_composing;
        if (escape || (command && (*command == EditCommand::undo || *command == EditCommand::redo))) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // triggering a shortcut; keyPressEvent() then acts on it.
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

bool TableCellEditor::canPerformEditCommand(EditCommand command) const
{
    if (command == EditCommand::undo || command == EditCommand::redo)
        return bool(onHistory);
    return EditCommands::canPerformInTextField(const_cast<TableCellEditor *>(this), command);
}

bool TableCellEditor::performEditCommand(EditCommand command)
{
    // The session's history, not the editor's: the cell's edits are already in it.
    if (command == EditCommand::undo || command == EditCommand::redo) {
        if (onHistory)
            onHistory(command == EditCommand::redo);
        // Reported as handled even without a callback, so the command does not fall through to the
        // text field's own undo.
        return true;
    }
    return EditCommands::performInTextField(this, command);
}

void TableCellEditor::inputMethodEvent(QInputMethodEvent *event)
{
    // Updated before the base class runs, since that may emit textChanged and changed() must
    // already see the new state.
    m_composing = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
    if (!m_composing && !event->commitString().isEmpty())
        changed();
}

void TableCellEditor::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    // A context menu or a switch to another window takes the focus for a while without ending the
    // edit.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    // After the event that moved the focus, as a click elsewhere selects first.
    QTimer::singleShot(0, this, [this] {
        // Checked again because the focus may have come back by the time the timer fires.
        if (!hasFocus() && onBlur)
            onBlur();
    });
}

bool TableCellEditor::canInsertFromMimeData(const QMimeData *source) const
{
    // Files must be accepted here or insertFromMimeData() would never see them.
    return source->hasUrls() || QPlainTextEdit::canInsertFromMimeData(source);
}

void TableCellEditor::insertFromMimeData(const QMimeData *source)
{
    // The first importable file is taken and the rest of the paste is ignored; with none, the
    // paste goes on as text.
    for (const QUrl &url : source->urls()) {
        if (isImportableFile(url)) {
            if (onImportFile)
                onImportFile(url);
            return;
        }
    }
    const QString pasted = QuorTableDoc::pasteSource(source->text(), source->hasHtml() ? source->html() : QString());
    const QuorTableDoc::Rows rows = QuorTableDoc::clipboardRows(pasted);
    // Two rows, or one row of two cells, make a range; a single cell is pasted as text at the
    // cursor.
    const bool several = rows.size() > 1 || (rows.size() == 1 && rows.first().size() > 1);
    if (several && onPasteRange) {
        onPasteRange(pasted);
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}
