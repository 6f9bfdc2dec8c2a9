// Editing a canvas item's text in place: what each kind of item edits and where, the editor laid over
// the item, and what the typed text becomes when the edit ends.
#include "CanvasSurface.h"
#include "CanvasSurfaceText.h"

#include "CanvasText.h"
#include "DesignSystem/GeneratedColors.h"

#include <QApplication>
#include <QTimer>
#include <cmath>

using CanvasSurfaceText::copyText;

// ---- In-place editing ----

std::optional<CanvasSurface::EditTarget> CanvasSurface::editTarget(const QString &id,
                                                                    const std::optional<QString> &mode) const
{
    const CanvasItem *item = m_scene.find(id);
    if (!item)
        return std::nullopt;
    EditTarget t;
    const QColor primary = GeneratedColors::textPrimary().resolve(m_dark);
    if (const auto *note = item->as<CanvasNote>()) {
        const CanvasRect r = note->rect;
        const CanvasPalette::NotePaint paint = CanvasPalette::notePaint(note->background, m_dark);
        t.textColor = paint.text;
        t.weight = note->bold ? QFont::Bold : QFont::Normal;
        t.italic = note->italic;
        t.underline = note->underline;
        // The mode matters only for notes. Anything other than "noteTitle", including none, falls
        // to the body, which leaves t.mode unset so that commitEditing sends the text to applyText
        // instead of applyTitle.
        if (mode == QStringLiteral("noteTitle")) {
            // The title strip lies 12 inside the note: a note at (100, 100) and 220 wide gives a
            // box at (112, 112), 196 wide and 24 high.
            t.world = QRectF(r.x + 12, r.y + 12, r.width - 24, 24);
            t.text = note->title;
            t.fontSize = 16;
            t.weight = QFont::DemiBold;
            t.italic = false;
            t.inset = 2;
            t.mode = QStringLiteral("noteTitle");
            t.maxLength = 40;
        } else {
            // A title pushes the body down by 26, so a 140-high note leaves 140 - 14 - 26 = 100
            // for the body with a title and 126 without one. The floor of 70 keeps a very short
            // note editable, even if the editor then reaches below its bottom edge.
            const double title = note->title.isEmpty() ? 0 : 26;
            t.world = QRectF(r.x, r.y + 14 + title, r.width, std::max(70.0, r.height - 14 - title));
            t.text = note->paragraphs.join(QLatin1Char('\n'));
            t.fontSize = note->fontSize;
            t.inset = 14;
            t.maxLength = 1000;
            t.placeholder = copyText(L::canvasStickerPlaceholder);
            // A gradient needs both stops. A top colour alone becomes a flat fill, and without a
            // top colour neither field is set.
            if (paint.top && paint.bottom)
                t.gradient = std::make_pair(*paint.top, *paint.bottom);
            else if (paint.top)
                t.background = paint.top;
        }
        return t;
    }
    if (const auto *frame = item->as<CanvasFrame>()) {
        const CanvasRect r = frame->rect;
        // Measured with the same size and weight the editor gets below, so the box starts out
        // fitting the title: a width of 100 gives 108, while a width of 30 is raised to 60. The
        // strip sits directly above the frame's top edge.
        const double w = CanvasText::width(frame->title, {14, QFont::DemiBold, false});
        t.world = QRectF(r.x, r.y - 26, std::max(60.0, w + 8), 26);
        t.text = frame->title;
        t.fontSize = 14;
        t.weight = QFont::DemiBold;
        t.textColor = primary;
        t.inset = 4;
        t.mode = QStringLiteral("frameTitle");
        t.placeholder = copyText(L::canvasToolFrame);
        t.selectAll = true;
        return t;
    }
    if (const auto *text = item->as<CanvasTextElement>()) {
        t.world = toQRect(text->rect);
        t.text = text->text;
        t.fontSize = text->fontSize;
        t.weight = text->bold ? QFont::Bold : QFont::Normal;
        t.italic = text->italic;
        t.underline = text->underline;
        t.textColor = CanvasPalette::resolve(text->color, m_dark);
        t.inset = 2;
        return t;
    }
    if (const auto *connector = item->as<CanvasConnector>()) {
        // A label has no rect of its own; its place comes from the connector's geometry in the
        // scene, so without that geometry there is nothing to edit.
        const CanvasScene::ConnectorGeometry *g = m_scene.connector(m_scene.indexOf(id));
        if (!g)
            return std::nullopt;
        const QSizeF box = CanvasPainter::connectorLabelSize(connector->text);
        const QPointF center = CanvasPainter::connectorLabelCenter(*g);
        // connectorLabelCenter gives the middle of the label, so half the box size is taken off to
        // get its top left corner.
        t.world = QRectF(center - QPointF(box.width() / 2, box.height() / 2), box);
        t.text = connector->text;
        t.fontSize = 12;
        t.textColor = primary;
        t.background = GeneratedColors::pageGray().resolve(m_dark);
        t.inset = 2;
        t.placeholder = copyText(L::canvasConnectLabel);
        return t;
    }
    return std::nullopt;
}

void CanvasSurface::beginEditing(const QString &id, const std::optional<QString> &mode)
{
    // Only one editor exists at a time. The open one must hand over its text before m_editor and
    // m_editingID are overwritten below.
    commitEditing();
    if (!m_vm)
        return;
    std::optional<EditTarget> target = editTarget(id, mode);
    // A new text holds nothing yet, so no projection shows it: its editor opens on the rect it was made with,
    // in the style every new text has, and the typed text then makes it appear.
    if (!target && m_newText && m_newText->first == id) {
        EditTarget t;
        t.world = toQRect(m_newText->second);
        t.fontSize = 20;
        t.textColor = CanvasPalette::resolve(QStringLiteral("--affine-palette-line-black"), m_dark);
        t.inset = 2;
        target = t;
    }
    // Cleared whether it was used or not, so the rect of one new text cannot be picked up by a
    // later edit.
    m_newText.reset();
    if (!target)
        return;
    const double z = m_viewport.zoom;
    const double i = target->inset;
    // The inset is in world units and is scaled along with the rect: an inset of 14 at zoom 2 adds
    // 28 view pixels on each side. toAlignedRect then rounds outwards, so no part of the area is
    // cut off.
    const QRect frame = screenRect(toCanvasRect(target->world)).adjusted(-i * z, -i * z, i * z, i * z).toAlignedRect();
    auto *editor = new CanvasInPlaceEditor(frame, target->placeholder, target->fontSize, target->weight,
                                           target->italic, QSizeF(i, i), this);
    editor->baseUnderline = target->underline;
    editor->applyZoom(z);
    editor->setTextColor(target->textColor);
    if (target->gradient)
        editor->gradient = target->gradient;
    else
        editor->setBackgroundColor(target->background);
    editor->mode = target->mode;
    editor->maxLength = target->maxLength;
    // Filled before textChanged is connected, so loading the existing text does not count as
    // typing.
    editor->setPlainText(target->text);
    editor->originalText = target->text;
    QTextCursor cursor = editor->textCursor();
    if (target->selectAll)
        cursor.select(QTextCursor::Document);
    else
        cursor.movePosition(QTextCursor::End);
    editor->setTextCursor(cursor);

    QPointer<CanvasSurface> self(this);
    // Escape keeps what was typed: it ends the edit through the same path as a commit and does not
    // restore originalText.
    editor->onEscape = [self] {
        if (self)
            self->commitEditing();
    };
    editor->onCommit = editor->onEscape;
    // Typed text waits from its first keystroke, before it reaches the document.
    connect(editor, &QPlainTextEdit::textChanged, this, [self, editor] {
        if (self && self->m_vm && self->m_editor == editor && editor->toPlainText() != editor->originalText)
            self->m_vm->inPlaceTextEdited();
    });
    const QRectF world = target->world;
    // The height only grows. The floor is the starting box at the current zoom: 28 high with inset
    // 2 at zoom 1.5 gives 42 + 6 = 48, so content of 30 leaves the editor alone and content of 60
    // stretches it. The id check ignores reports that belong to another edit.
    editor->onContentHeightChanged = [self, id, world, i](double height) {
        if (!self || self->m_editingID != id || !self->m_editor)
            return;
        const double z = self->m_viewport.zoom;
        const double needed = std::max(height, world.height() * z + 2 * i * z);
        QRect g = self->m_editor->geometry();
        if (g.height() < needed) {
            g.setHeight(int(std::ceil(needed)));
            self->m_editor->setGeometry(g);
        }
    };
    // Only a frame title follows its text sideways, and unlike the height it can shrink again. The
    // floor of 68 is the minimum title width of 60 from editTarget plus its inset of 4 on both
    // sides.
    editor->onContentWidthChanged = [self, id](double width) {
        if (!self || self->m_editingID != id || !self->m_editor
            || self->m_editor->mode != QStringLiteral("frameTitle"))
            return;
        const double target = std::max(width, 68 * self->m_viewport.zoom);
        QRect g = self->m_editor->geometry();
        if (std::abs(g.width() - target) > 0.5) {
            g.setWidth(int(std::ceil(target)));
            self->m_editor->setGeometry(g);
        }
    };
    m_editor = editor;
    m_editingWorldFrame = target->world;
    m_editingInset = i;
    m_editingID = id;
    m_vm->setEditingID(id);
    editor->show();
    update();
    // Runs after the current event handler has returned, so the press that opened the editor
    // cannot take the focus back afterwards. With the editor as context the call is dropped if the
    // editor is destroyed first. The two reports fit the size to the text, now that the callbacks
    // and m_editingID they check are in place.
    QTimer::singleShot(0, editor, [editor] {
        editor->setFocus(Qt::OtherFocusReason);
        editor->reportHeight();
        editor->reportWidth();
    });
}

void CanvasSurface::commitEditing()
{
    // Does nothing when no edit is open, so callers need not check first.
    if (!m_editor || m_editingID.isEmpty())
        return;
    CanvasInPlaceEditor *editor = m_editor;
    // Ended by a key or a click on the canvas, the keyboard comes back here; ended because the
    // keyboard went elsewhere (the title field, the search), it stays where it went.
    const bool reclaimFocus = editor->hasFocus() || !QApplication::focusWidget();
    const QString text = editor->toPlainText();
    const std::optional<QString> mode = editor->mode;
    const QString id = m_editingID;
    // The editor is detached before it is hidden. Hiding can move the focus and ask for another
    // commit, which then finds m_editor empty and returns instead of applying the text twice.
    m_editor = nullptr;
    editor->onCommit = nullptr;
    editor->onEscape = nullptr;
    editor->hide();
    editor->deleteLater(); // the commit may run inside the editor's own event handler
    m_editingID.clear();
    m_editingWorldFrame.reset();
    if (m_vm) {
        m_vm->setEditingID(std::nullopt);
        // Frame and note titles go to applyTitle; note bodies, text items and connector labels go
        // to applyText. inPlaceEditEnded follows only after the text has been handed over.
        if (mode == QStringLiteral("frameTitle") || mode == QStringLiteral("noteTitle"))
            m_vm->applyTitle(id, text);
        else
            m_vm->applyText(id, text);
        m_vm->inPlaceEditEnded();
    }
    if (reclaimFocus)
        setFocus(Qt::OtherFocusReason);
    update();
    scheduleSync();
}

void CanvasSurface::positionEditor()
{
    // Called with no edit open, this does nothing; otherwise it lays the editor over its item
    // again at the current zoom and centre.
    if (!m_editor || m_editingID.isEmpty())
        return;
    m_editor->applyZoom(m_viewport.zoom);
    QRectF world;
    // The area saved by beginEditing comes first, because for titles and connector labels it is
    // not the item's own rect. The scene's rect is only the fallback.
    if (m_editingWorldFrame)
        world = *m_editingWorldFrame;
    else if (const auto rect = m_scene.rectOf(m_editingID))
        world = toQRect(*rect);
    const double inset = m_editor->inset();
    m_editor->setGeometry(m_viewport.screenRect(world).adjusted(-inset, -inset, inset, inset).toAlignedRect());
    // setGeometry has just put back the starting height, so the height is reported again to regain
    // any growth the typed text needs.
    m_editor->reportHeight();
}
