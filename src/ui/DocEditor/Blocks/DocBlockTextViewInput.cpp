// Keys, input methods, focus and the pointer in a block's text: the document's
// shortcuts and commands, clicks on chips and links, and the mention hover card.
#include "DocBlockTextView.h"

#include "DocBlockTextViewShared.h"
#include "DocMentionPreview.h"
#include "DesignSystem/KeyMap.h"
#include "DesignSystem/LinkGate.h"
#include "Documents/DocInlineCodec.h"
#include "Documents/Helpers/DocBlockTypography.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

using DocBlockTextViewShared::kObject;

bool DocBlockTextView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the text edit would take for its own history, select all and
        // clipboard, and the format keys, go to the document instead of any
        // window shortcut.
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (mods == KeyMap::qtModifiers(KeyMap::Command)) {
            switch (key->key()) {
            case Qt::Key_Z: case Qt::Key_Y: case Qt::Key_A: case Qt::Key_B: case Qt::Key_I: case Qt::Key_U:
            case Qt::Key_K: case Qt::Key_S: case Qt::Key_C: case Qt::Key_X: case Qt::Key_V:
                event->accept();
                return true;
            default:
                break;
            }
        }
    }
    return QTextEdit::event(event);
}

bool DocBlockTextView::handleShortcut(QKeyEvent *event)
{
    if (m_composing || !window() || !hasFocus()) return false;
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods != KeyMap::qtModifiers(KeyMap::Command)) return false;
    if (event->key() < Qt::Key_A || event->key() > Qt::Key_Z) return false;
    const QString key = QString(QChar(u'a' + (event->key() - Qt::Key_A)));
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo.
    if ((key == u"z" || (key == u"y" && !shift)) && m_callbacks.historyAction) {
        m_callbacks.historyAction(shift || key == u"y");
        return true;
    }
    if (!m_callbacks.onFormatKey) return false;
    return m_callbacks.onFormatKey(shift ? QStringLiteral("shift-") + key : key, this);
}

bool DocBlockTextView::isFormatKey(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers mods = event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods != KeyMap::qtModifiers(KeyMap::Command)) return false;
    switch (event.key()) {
    case Qt::Key_B: case Qt::Key_I: case Qt::Key_U: case Qt::Key_K: case Qt::Key_S:
        return true;
    default:
        return false;
    }
}

bool DocBlockTextView::handleCommand(QKeyEvent *event)
{
    if (m_composing) return false;
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool plain = (mods & ~Qt::ShiftModifier) == Qt::NoModifier;
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;

    if (m_inputs.menuActive && plain && !shift) {
        std::optional<DocMenuKey> menuKey;
        if (key == Qt::Key_Down) menuKey = DocMenuKey::down;
        else if (key == Qt::Key_Up) menuKey = DocMenuKey::up;
        else if (isReturn) menuKey = DocMenuKey::enter;
        else if (key == Qt::Key_Escape) menuKey = DocMenuKey::escape;
        // An unconsumed key does what it does without the menu: Return (a menu
        // with no matches) splits the block below; the others are the text's own.
        if (menuKey) {
            if (m_callbacks.onMenuKey && m_callbacks.onMenuKey(*menuKey)) return true;
            if (*menuKey != DocMenuKey::enter) return false;
        }
    }
    if (event->matches(QKeySequence::Copy)) return m_callbacks.copyCrossBlock && m_callbacks.copyCrossBlock();
    if (event->matches(QKeySequence::Cut)) return cutCrossSelection();
    if (event->matches(QKeySequence::SelectAll)) {
        if (m_callbacks.selectAllDoc) m_callbacks.selectAllDoc();
        return true;
    }
    if (!plain) return false;
    if (isReturn) {
        // With a selection across blocks every Return only deletes it.
        if (m_callbacks.replaceCrossSelection && m_callbacks.replaceCrossSelection()) return true;
        if (shift && !isCodeBlock()) {
            // A line break that stays inside the block.
            insertAtCursor(QStringLiteral("\n"));
            return true;
        }
        if (isCodeBlock()) {
            const QString text = plainText();
            if (shift || textCursor().selectionStart() < text.size() || !text.endsWith(QStringLiteral("\n\n")))
                return false;
            if (m_callbacks.onExitCode) m_callbacks.onExitCode(true);
            return true;
        }
        splitBlock();
        return true;
    }
    if (key == Qt::Key_Delete && !shift && m_callbacks.replaceCrossSelection && m_callbacks.replaceCrossSelection())
        return true;
    if (key == Qt::Key_Backspace && !shift) {
        if (m_callbacks.replaceCrossSelection && m_callbacks.replaceCrossSelection()) return true;
        const QTextCursor c = textCursor();
        if (c.hasSelection() || c.position() != 0) return false;
        if (isCodeBlock() && !plainText().isEmpty()) return true;
        if (m_callbacks.onBackspaceAtStart) m_callbacks.onBackspaceAtStart();
        return true;
    }
    if (key == Qt::Key_Tab && !shift) {
        if (isCodeBlock()) insertAtCursor(QStringLiteral("  "));
        else if (m_callbacks.onIndent) m_callbacks.onIndent(1);
        return true;
    }
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && shift)) {
        if (!isCodeBlock() && m_callbacks.onIndent) m_callbacks.onIndent(-1);
        return true;
    }
    // Typing over a selection across blocks deletes it and drops the character.
    if (!event->text().isEmpty() && event->text().at(0).isPrint() && m_callbacks.replaceCrossSelection
        && m_callbacks.replaceCrossSelection())
        return true;
    return false;
}

void DocBlockTextView::keyPressEvent(QKeyEvent *event)
{
    if (handleShortcut(event) || handleCommand(event)) {
        event->accept();
        return;
    }
    // The history lives in the document; the view's own keys must not act.
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        event->accept();
        return;
    }
    // A format key the document declined (nothing selected, a menu open) does
    // nothing: the text edit's own meaning of it (Ctrl+K deletes to the end of
    // the line) would change the text behind the user's back.
    if (isFormatKey(*event)) {
        event->accept();
        return;
    }
    // Escape lets go of a selection in the text, and with it of the format bar
    // that stands over it; the caret stays at the end the selection was moving.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
        && textCursor().hasSelection()) {
        QTextCursor c = textCursor();
        c.clearSelection();
        setTextCursor(c);
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void DocBlockTextView::inputMethodEvent(QInputMethodEvent *event)
{
    // Composed text over a selection across blocks deletes it and is dropped,
    // as a typed character is.
    const bool carriesText = !event->commitString().isEmpty() || !event->preeditString().isEmpty();
    if (!m_composing && carriesText && m_callbacks.replaceCrossSelection && m_callbacks.replaceCrossSelection()) {
        event->accept();
        return;
    }
    // The composition stays out of the model; its commit arrives as one change.
    m_composing = !event->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(event);
    viewport()->update();
}

void DocBlockTextView::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    m_isEditing = true;
    if (m_callbacks.onFocus) m_callbacks.onFocus();
}

void DocBlockTextView::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    // The context menu takes the focus only while it is open.
    if (event->reason() == Qt::PopupFocusReason) return;
    m_isEditing = false;
    if (m_callbacks.onBlur) m_callbacks.onBlur();
}

std::optional<QString> DocBlockTextView::mentionAt(const QPoint &pos, QRect *anchor) const
{
    const QPoint docPos = pos + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int hit = document()->documentLayout()->hitTest(docPos, Qt::FuzzyHit);
    if (hit < 0) return std::nullopt;
    for (int p : {hit, hit - 1}) {
        if (p < 0 || p >= textLength() || document()->characterAt(p) != kObject) continue;
        QTextCursor c(document());
        c.setPosition(p);
        c.setPosition(p + 1, QTextCursor::KeepAnchor);
        const QTextCharFormat f = c.charFormat();
        if (f.objectType() != DocBlockTypography::MentionObjectType) continue;
        const QTextBlock b = document()->findBlock(p);
        const QTextLayout *layout = b.layout();
        if (!layout) continue;
        const QTextLine line = layout->lineForTextPosition(p - b.position());
        if (!line.isValid()) continue;
        const QPointF origin = document()->documentLayout()->blockBoundingRect(b).topLeft();
        const qreal x0 = line.cursorToX(p - b.position());
        const qreal x1 = line.cursorToX(p + 1 - b.position());
        const QRectF r(origin.x() + x0, origin.y() + line.y(), x1 - x0, line.height());
        if (!r.contains(docPos)) continue;
        if (anchor) {
            const QRect inViewport = r.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value()).toAlignedRect();
            *anchor = QRect(viewport()->mapTo(window(), inViewport.topLeft()), inViewport.size());
        }
        return f.stringProperty(DocBlockTypography::MentionItemIdProperty);
    }
    return std::nullopt;
}

std::optional<QString> DocBlockTextView::anchorAt(const QPoint &pos) const
{
    const QString href = QTextEdit::anchorAt(pos);
    if (href.isEmpty()) return std::nullopt;
    return href;
}

void DocBlockTextView::hidePreview()
{
    DocMentionPreviewPanel::shared().hideNow();
}

void DocBlockTextView::mousePressEvent(QMouseEvent *event)
{
    // A right press opens the menu over the selection; it must not end it.
    if (event->button() == Qt::RightButton) {
        hidePreview();
        QTextEdit::mousePressEvent(event);
        return;
    }
    if (m_callbacks.onMouseDown) m_callbacks.onMouseDown();
    hidePreview();
    m_pressOffset = cursorForPosition(event->position().toPoint()).position();
    m_pressedChip = event->button() == Qt::LeftButton ? mentionAt(event->position().toPoint()) : std::nullopt;
    m_multiClick = false;
    QTextEdit::mousePressEvent(event);
}

void DocBlockTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_multiClick = true;
    QTextEdit::mouseDoubleClickEvent(event);
}

void DocBlockTextView::mouseReleaseEvent(QMouseEvent *event)
{
    QTextEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    const bool click = !textCursor().hasSelection() && !m_multiClick;
    if (m_pressedChip && click && mentionAt(pos) == m_pressedChip) {
        const QString id = *m_pressedChip;
        m_pressedChip.reset();
        const auto look = m_callbacks.chipLook ? m_callbacks.chipLook(id) : std::nullopt;
        // A chip of a missing or trashed item opens nothing.
        if (!(look && look->unavailable) && m_callbacks.onOpenMention) m_callbacks.onOpenMention(id);
        return;
    }
    m_pressedChip.reset();
    if (click) {
        if (const auto href = anchorAt(pos)) {
            // Stored links are not filtered: the document's link rule decides at the click.
            if (const auto safe = docSafeLinkHref(*href)) {
                const QUrl url(*safe);
                if (LinkGate::isWebAddress(url)) LinkGate::openInBrowser(url);
                else if (url.scheme().compare(u"mailto", Qt::CaseInsensitive) == 0) QDesktopServices::openUrl(url);
            }
        }
    }
    if (!m_multiClick && !m_composing && window() && m_callbacks.onDragCommit) {
        const QPoint windowPoint = viewport()->mapTo(window(), pos);
        m_callbacks.onDragCommit(std::min(std::max(0, m_pressOffset), textLength()), windowPoint);
    }
}

void DocBlockTextView::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
    if (event->buttons() != Qt::NoButton) return;
    QRect anchor;
    const auto id = mentionAt(event->position().toPoint(), &anchor);
    if (!id || !window() || !m_callbacks.previewContent) {
        hidePreview();
        return;
    }
    if (const auto content = m_callbacks.previewContent(*id))
        DocMentionPreviewPanel::shared().hover(*content, anchor, window());
    else
        hidePreview();
}

void DocBlockTextView::leaveEvent(QEvent *event)
{
    hidePreview();
    QTextEdit::leaveEvent(event);
}

void DocBlockTextView::wheelEvent(QWheelEvent *event)
{
    hidePreview();
    // The block never scrolls itself; the document's scroll area does.
    event->ignore();
}

void DocBlockTextView::hideEvent(QHideEvent *event)
{
    hidePreview();
    QTextEdit::hideEvent(event);
}
