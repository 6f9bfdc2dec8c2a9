// Edit commands in a block's text: its context menu, the window's Edit commands,
// copy and paste in the document's clipboard formats, and drops on the text.
#include "DocBlockTextView.h"

#include "DocBlockStyle.h"
#include "DocBlockTextViewShared.h"
#include "DocDrops.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/Theme.h"
#include "Documents/DocDocMarkdown.h"
#include "Documents/DocDocToMarkdown.h"
#include "Documents/Helpers/DocBlockTypography.h"
#include "Documents/Helpers/DocClipboard.h"
#include "Texts/NativeLocalization.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocumentFragment>

using BlockType = DocBlockModel::BlockType;

using DocBlockTextViewShared::kObject;

namespace {

// The image holds 28 by 28 pixels at a device pixel ratio of 2, so it lays out as 14 by 14 and
// stays sharp on dense screens. The painter works in those 14 units: the 12-unit square at (1, 1)
// leaves a margin of one unit on each side.
QImage swatch(const QColor &color)
{
    QImage image(QSize(14, 14) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage has undefined pixels, so without this the margin and the rounded corners would
    // show whatever was in memory.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(1, 1, 12, 12), 3, 3);
    p.fillPath(path, color);
    return image;
}

} // namespace

// Deletes only after the copy callback has reported success, so a selection that was not copied is
// not lost. False tells the caller that nothing was cut across blocks; the menu then uses the text
// edit's own cut, and the key handler passes the key on.
bool DocBlockTextView::cutCrossSelection()
{
    if (!m_callbacks.copyCrossBlock || !m_callbacks.copyCrossBlock()) return false;
    if (m_callbacks.replaceCrossSelection) m_callbacks.replaceCrossSelection();
    return true;
}

void DocBlockTextView::contextMenuEvent(QContextMenuEvent *event)
{
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu must outlive this method and free itself when it
    // closes. The colour submenu is its child and goes with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The document's own edit commands: they act on a selection across blocks
    // as the keys do, which the text edit's stock menu cannot see.
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    const auto title = [language](const QString &english) {
        return NativeLocalization::translation(english, language).value_or(english);
    };
    // A selection across blocks is not in this view's text cursor, so either kind has to enable
    // Cut and Copy.
    const bool crossSelection = m_inputs.crossSelection.has_value();
    const bool selected = crossSelection || textCursor().hasSelection();
    const bool editable = !isReadOnly();
    // The actions run after this method has returned, so each one checks first that the view still
    // exists.
    QPointer<DocBlockTextView> self(this);
    QAction *cut = menu->addAction(title(QStringLiteral("Cut")), this, [self] {
        if (self && !self->cutCrossSelection()) self->cut();
    });
    cut->setShortcut(QKeySequence::Cut);
    cut->setEnabled(selected && editable);
    QAction *copy = menu->addAction(title(QStringLiteral("Copy")), this, [self] {
        if (!self) return;
        // The copy across blocks is tried first. When it declines, copy() takes this block's own
        // selection through createMimeDataFromSelection.
        if (!(self->m_callbacks.copyCrossBlock && self->m_callbacks.copyCrossBlock())) self->copy();
    });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(selected);
    QAction *paste = menu->addAction(title(QStringLiteral("Paste")), this, [self] {
        if (self) self->paste();
    });
    paste->setShortcut(QKeySequence::Paste);
    // canPaste() asks canInsertFromMimeData about the clipboard as it is now, when the menu opens.
    paste->setEnabled(editable && canPaste());
    menu->addSeparator();
    QAction *all = menu->addAction(title(QStringLiteral("Select All")), this, [self] {
        if (!self) return;
        // While an input method is composing, Select All stays inside this block and the
        // document's callback is not called.
        if (self->m_callbacks.selectAllDoc && !self->m_composing) self->m_callbacks.selectAllDoc();
        else self->selectAll();
    });
    all->setShortcut(QKeySequence::SelectAll);
    if (const auto &config = m_inputs.calloutColor) {
        auto *colours = new QMenu(config->title, menu);
        const bool dark = Theme::shared().isDark();
        for (const auto &entry : config->entries) {
            QAction *action = colours->addAction(entry.label);
            action->setCheckable(true);
            action->setChecked(entry.current);
            // The "default" entry borrows the gray swatch. Only the icon uses this name; onPick
            // still receives "default".
            const QString lookup = entry.key == u"default" ? QStringLiteral("gray") : entry.key;
            // A key the palette does not know gets no icon but can still be picked.
            if (const auto c = TextColorPalette::color(lookup, true))
                action->setIcon(QIcon(QPixmap::fromImage(swatch(c->resolve(dark)))));
            // The key and the callback are copied because config refers to m_inputs, which may
            // have changed by the time an entry is picked.
            const QString key = entry.key;
            const auto onPick = config->onPick;
            connect(action, &QAction::triggered, this, [onPick, key] {
                if (onPick) onPick(key);
            });
        }
        menu->addSeparator();
        menu->addMenu(colours);
    }
    // No nested event loop: the menu answers through its actions.
    menu->popup(event->globalPos());
}

// Gives an empty title when there is no lookup or the lookup knows nothing of the item. Such a
// chip adds nothing to the copied plain text.
QString DocBlockTextView::mentionTitle(const QString &itemId) const
{
    if (!m_callbacks.chipLook) return {};
    const auto look = m_callbacks.chipLook(itemId);
    return look ? look->title : QString();
}

// Offers the selection as plain text, as Markdown and, outside a fixed-pitch view, as a stored
// block, the form insertFromMimeData prefers on the way back. The caller takes ownership of the
// object, which is empty when nothing is selected. "See " followed by a chip titled "Plan" leaves
// as the plain text "See Plan".
QMimeData *DocBlockTextView::createMimeDataFromSelection() const
{
    auto *mime = new QMimeData;
    const QTextCursor c = textCursor();
    if (!c.hasSelection()) return mime;
    // Chips leave as their titles, not as object characters.
    QString plain;
    for (int p = c.selectionStart(); p < c.selectionEnd(); ++p) {
        const QChar ch = document()->characterAt(p);
        if (ch == kObject) {
            QTextCursor one(document());
            // A cursor's charFormat() describes the character before its position, so the cursor
            // has to end just after the chip to read the chip's format and item id.
            one.setPosition(p);
            one.setPosition(p + 1, QTextCursor::KeepAnchor);
            plain += mentionTitle(one.charFormat().stringProperty(DocBlockTypography::MentionItemIdProperty));
        } else if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator) {
            plain += u'\n';
        } else {
            plain += ch;
        }
    }
    mime->setText(plain);
    QString markdown;
    if (fixedPitchView()) {
        // Fixed-pitch text is literal, so it goes out as it stands instead of passing through the
        // Markdown writer.
        markdown = plain;
    } else {
        QPointer<const DocBlockTextView> self(this);
        markdown = DocDocToMarkdown::inlineMarkdown(runsOf(c.selectionStart(), c.selectionEnd(), true),
                                                    [self](const QString &id) {
                                                        return self ? self->mentionTitle(id) : QString();
                                                    });
    }
    mime->setData(markdownMime(), markdown.toUtf8());
    if (!fixedPitchView()) {
        // The copy is labelled a paragraph whatever this block's type is. That is what lets
        // insertFromMimeData join it to the text at the caret: words copied from another kind of
        // block paste as words, not as a block of that kind.
        const DocBlockModel copied(BlockType::paragraph, runsOf(c.selectionStart(), c.selectionEnd(), true));
        mime->setData(DocClipboard::blocksMime(), DocClipboard::blocksData(DocBlockModel::toStored({copied})));
    }
    return mime;
}

bool DocBlockTextView::canInsertFromMimeData(const QMimeData *source) const
{
    // Stored blocks need no test of their own, because createMimeDataFromSelection puts plain text
    // beside them.
    return source->hasImage() || source->hasText() || source->hasHtml();
}

// Tries the forms in a fixed order, and the first that fits ends the paste: stored blocks, image,
// Markdown, table, HTML, plain text. Whatever makes new blocks goes to a callback with the text on
// both sides of the selection; the rest goes in at the caret. Changing the order changes the
// result for a clipboard that holds several forms at once.
void DocBlockTextView::insertFromMimeData(const QMimeData *source)
{
    if (!source) return;
    // As with typing, a paste over a selection across blocks only deletes the selection; the
    // pasted content is not put in.
    if (m_callbacks.replaceCrossSelection && m_callbacks.replaceCrossSelection()) return;
    if (fixedPitchView()) {
        insertAtCursor(source->text());
        return;
    }
    if (const auto copied = DocClipboard::blocksFromData(source->data(DocClipboard::blocksMime()))) {
        // A copy from a document: text within one block joins the text at the
        // caret; several blocks stay blocks.
        const QList<DocBlockModel> blocks = DocBlockModel::fromStored(*copied);
        // A single block of another type takes the other branch, since joining its runs to the
        // text here would lose its type.
        if (blocks.size() == 1 && blocks.first().type == BlockType::paragraph) {
            insertRuns(blocks.first().inline_);
        } else if (!blocks.isEmpty()) {
            // The selected text is in neither head nor tail, so the pasted blocks take its place.
            const auto [head, tail] = headAndTail();
            if (m_callbacks.onPasteMarkdown) m_callbacks.onPasteMarkdown(*copied, head, tail);
        }
        return;
    }
    if (source->hasImage() && m_callbacks.onPasteImageDataUrl) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (!image.isNull()) {
            // A null image, or a callback that returns no address, does not end the paste: the
            // text forms below are still tried.
            if (const auto url = m_callbacks.onPasteImageDataUrl(image)) {
                if (m_callbacks.onPasteImage) m_callbacks.onPasteImage(*url);
                return;
            }
        }
    }
    const QString text = source->text();
    // Markdown is looked for in the plain text before the HTML is considered, so text that looks
    // like Markdown becomes blocks even when the source offers HTML too.
    if (DocDocMarkdown::looksLikeMarkdown(text)) {
        const QList<NativeDocBlock> blocks = DocDocMarkdown::blocksFromMarkdown(text);
        if (!blocks.isEmpty()) {
            const auto [head, tail] = headAndTail();
            if (m_callbacks.onPasteMarkdown) m_callbacks.onPasteMarkdown(blocks, head, tail);
            return;
        }
    }
    auto rows = DocClipboard::tableRowsFromHTML(source->hasHtml() ? std::optional<QString>(source->html()) : std::nullopt);
    // Plain text is searched for rows only when the HTML gave none. A form the source lacks is
    // passed as no value, not as an empty string.
    if (!rows || rows->isEmpty())
        rows = DocClipboard::tableRowsFromPlainText(source->hasText() ? std::optional<QString>(text) : std::nullopt);
    if (rows && !rows->isEmpty()) {
        const auto [head, tail] = headAndTail();
        if (m_callbacks.onPasteTable) m_callbacks.onPasteTable(*rows, head, tail);
        return;
    }
    if (source->hasHtml()) {
        insertRuns(runsFromHtml(source->html()));
        return;
    }
    insertAtCursor(text);
}

// Only what inline runs can hold gets through; layout and block structure of the HTML do not reach
// the caller as such.
DocInlineRuns DocBlockTextView::runsFromHtml(const QString &htmlText)
{
    // Outside HTML is read into a document that loads nothing, then drawn
    // again in the block's own type.
    DocSafeHtmlDocument html;
    html.setHtml(htmlText);
    DocInlineRuns runs;
    for (DocInline run : DocBlockTypography::runs(html, true)) {
        // Pictures and other objects of the HTML have no place in block text.
        if (run.isText()) run.text.remove(kObject);
        // A run that held nothing but a picture is empty by now and is dropped, while a mention is
        // kept whatever its text.
        if (run.isMention() || !run.text.isEmpty()) runs.append(run);
    }
    return runs;
}

// Draws the runs into a scratch document with this block's font and block format, then inserts
// them as a fragment, which replaces any selection. textCursor() hands out a copy, so it is set
// back to place the caret after the new text.
void DocBlockTextView::insertRuns(const DocInlineRuns &runs)
{
    QTextDocument shaped;
    DocBlockStyle::renderRuns(shaped, runs, DocBlockStyle::font(m_inputs.block), DocBlockStyle::blockFormat(m_inputs.block));
    QTextCursor all(&shaped);
    all.select(QTextCursor::Document);
    QTextCursor c = textCursor();
    c.insertFragment(all.selection());
    setTextCursor(c);
}

void DocBlockTextView::dragEnterEvent(QDragEnterEvent *event)
{
    // Taken whole, without placing a caret: it becomes blocks, not text.
    if (m_callbacks.onDocumentDrop && DocDrops::isDocumentDrop(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

// Uses the same test as dragEnterEvent and dropEvent. The three have to agree, or a drag accepted
// as a document could end up inserted as text.
void DocBlockTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_callbacks.onDocumentDrop && DocDrops::isDocumentDrop(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

// The callback receives the data without a position, so where the pointer stood in this text plays
// no part.
void DocBlockTextView::dropEvent(QDropEvent *event)
{
    if (m_callbacks.onDocumentDrop && DocDrops::isDocumentDrop(event->mimeData())) {
        m_callbacks.onDocumentDrop(event->mimeData());
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dropEvent(event);
}

// Undo and redo are offered whenever the history callback is set, without asking whether there is
// a step to take. Copy is also offered when only the callback across blocks could serve it.
bool DocBlockTextView::canPerformEditCommand(EditCommand command) const
{
    switch (command) {
    case EditCommand::undo:
    case EditCommand::redo: return bool(m_callbacks.historyAction);
    case EditCommand::selectAll: return bool(m_callbacks.selectAllDoc) || !document()->isEmpty();
    default: return EditCommands::canPerformInTextField(const_cast<DocBlockTextView *>(this), command) ||
                    (command == EditCommand::copy && m_callbacks.copyCrossBlock);
    }
}

bool DocBlockTextView::performEditCommand(EditCommand command)
{
    switch (command) {
    case EditCommand::undo:
    case EditCommand::redo:
        if (m_callbacks.historyAction)
            m_callbacks.historyAction(command == EditCommand::redo);
        // True even without a callback, so an undo command does not reach the text edit's own
        // history, just as keyPressEvent swallows those keys.
        return true;
    case EditCommand::copy:
        if (m_callbacks.copyCrossBlock && m_callbacks.copyCrossBlock())
            return true;
        break;
    case EditCommand::selectAll:
        if (m_callbacks.selectAllDoc) {
            m_callbacks.selectAllDoc();
            return true;
        }
        break;
    default: break;
    }
    return EditCommands::performInTextField(this, command);
}
