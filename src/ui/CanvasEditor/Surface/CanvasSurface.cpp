// The canvas surface's life and state: hooks into the view model, the scene it keeps, the viewport,
// painting, the note bar, the window's Edit commands, keys and drops. Pointer input and in-place editing live apart.
#include "CanvasSurface.h"
#include "DesignSystem/PaintedPartAccessible.h"
#include "CanvasSurfaceText.h"

#include "CanvasAccessible.h"
#include "CanvasInPlaceEditor.h"
#include "CanvasNoteBar.h"
#include "CanvasText.h"
#include "CanvasTiles.h"
#include "DesignSystem/GeneratedColors.h"
#include "DesignSystem/KeyMap.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/ViewUtilities.h"
#include "Library/LibraryDragItem.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Texts/AppCopy.h"
#include "Workspace/WorkspaceRules.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>
#include <cmath>

using CanvasSurfaceText::copyText;

namespace {

// An item with its rect replaced; a stroke's points follow its box.
CanvasItem withRect(const CanvasItem &item, const CanvasRect &rect)
{
    // The caller's item is left alone; the changes go into this copy, whose id stays the same, so
    // the scene can still find it by that id.
    CanvasItem out = item;
    std::visit(
        [&](auto &p) {
            using T = std::decay_t<decltype(p)>;
            // A stroke has no rect to overwrite, so it is shifted as a whole. It is moved and
            // never scaled: only the x and y of the rect count, its size is ignored.
            if constexpr (std::is_same_v<T, CanvasBrush>) {
                // first() needs at least one point, and an empty stroke has no corner to move, so
                // it comes back unchanged.
                if (p.points.isEmpty())
                    return;
                // The top left corner of the points is found before any of them moves, since the
                // shift is measured from it. Points (10, 20) and (30, 5) have the corner (10, 5);
                // a rect at (100, 50) shifts both by (90, 45), to (100, 65) and (120, 50).
                double minX = p.points.first().x, minY = p.points.first().y;
                for (const CanvasPoint &pt : p.points) {
                    minX = std::min(minX, pt.x);
                    minY = std::min(minY, pt.y);
                }
                for (CanvasPoint &pt : p.points) {
                    pt.x += rect.x - minX;
                    pt.y += rect.y - minY;
                }
            } else if constexpr (requires { p.rect; }) {
                // The requires test picks the payloads that have a rect at compile time; a payload
                // with neither points nor a rect passes through untouched.
                p.rect = rect;
            }
        },
        out.payload);
    return out;
}

} // namespace

CanvasSurface::CanvasSurface(CanvasEditorVM *vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    // Before anything that tells assistive technology about this canvas (its name below): the
    // interface it gets then is kept for the canvas's life, so it must already be the canvas's own.
    installAccessibleFactoryOnce(&CanvasAccessible::factory);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setAcceptDrops(true);
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
    // widget itself; a pixel left out would show stale content.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    grabGesture(Qt::PinchGesture);
    Kit::followLanguage(this, [this] { setAccessibleName(WorkspaceCopy::t(L::canvasSurface, NativeLocalization::currentLanguage())); });
    if (m_vm) {
        installHooks();
        connect(m_vm, &CanvasEditorVM::modelChanged, this, &CanvasSurface::rebuildScene);
        connect(m_vm, &CanvasEditorVM::liveRectsChanged, this, &CanvasSurface::rebuildScene);
        // These four changes leave the items' geometry alone, so they need a repaint and a look at
        // the note bar, but no new scene.
        for (auto changed : {&CanvasEditorVM::selectionChanged, &CanvasEditorVM::editingIDChanged,
                             &CanvasEditorVM::toolChanged, &CanvasEditorVM::textStyleChanged}) {
            connect(m_vm, changed, this, [this] {
                update();
                scheduleSync();
            });
        }
        connect(m_vm, &CanvasEditorVM::toolChanged, this, &CanvasSurface::updateCursor);
        NativeAppState &store = m_vm->appState();
        // Leaving saves what waits: text still being typed in place goes into the canvas first.
        connect(&UnsavedWork::of(store), &UnsavedWork::flushRequested, this, &CanvasSurface::commitEditing);
        for (auto changed : {&NativeAppState::libraryItemsChanged, &NativeAppState::trashEntriesChanged})
            connect(&store, changed, this, [this] {
                // Cached card details were read through the view model from library data that has
                // just changed; emptying the cache makes the next paint read them again.
                m_cardInfos.clear();
                update();
            });
        // The signals above report later changes only, so the first scene is built by hand.
        rebuildScene();
    }
    // The tile store is shared and outlives this surface; passing this as the context makes Qt
    // drop the connection when the surface is destroyed.
    connect(&CanvasTiles::shared(), &CanvasTiles::imageArrived, this, [this](const QUrl &) {
        // Card heights follow the image's aspect.
        if (m_vm)
            m_vm->reproject();
        update();
    });
}

CanvasSurface::~CanvasSurface()
{
    // m_vm is a QPointer and reads null when the view model was destroyed first; then there are no
    // hooks left to clear.
    if (m_vm) {
        // A surface made later for the same canvas installs its own.
        m_vm->viewportProvider = nullptr;
        m_vm->zoomCommander = nullptr;
        m_vm->focusCommander = nullptr;
    }
}

void CanvasSurface::installHooks()
{
    // The view model stores the functions below and can call them at any time, so they hold a
    // guarded pointer and check it instead of capturing a bare this.
    QPointer<CanvasSurface> self(this);
    m_vm->viewportProvider = [self]() -> CanvasEditorVM::Viewport {
        // With the surface gone, callers get a plain view: centre at the origin, zoom 1 and an
        // empty size.
        if (!self)
            return {{0, 0}, 1, QSizeF()};
        return {toCanvasPoint(self->m_viewport.center), self->m_viewport.zoom, self->m_viewport.size};
    };
    m_vm->zoomCommander = [self](CanvasEditorVM::ZoomCommand command) {
        if (!self)
            return;
        using Kind = CanvasEditorVM::ZoomCommand::Kind;
        switch (command.kind) {
        case Kind::step:
            // A step multiplies the current zoom, so it is relative: at zoom 0.5 a factor of 2
            // asks for 1. Reset asks for 1 whatever the zoom was. Both anchor on the viewport's
            // mid().
            self->setZoom(self->m_viewport.zoom * command.factor, self->m_viewport.mid());
            break;
        case Kind::reset:
            self->setZoom(1, self->m_viewport.mid());
            break;
        case Kind::fit:
            self->fitToContent();
            break;
        case Kind::selection:
            self->fitSelection();
            break;
        }
    };
    m_vm->focusCommander = [self] {
        if (self)
            self->setFocus(Qt::OtherFocusReason);
    };
}

void CanvasSurface::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    update();
    // The note bar learns about the theme only when it is synced, so a repaint of the surface
    // alone would leave it in the old colours.
    scheduleSync();
}

CanvasNoteBar *CanvasSurface::noteBar()
{
    // The bar is made on first use and then kept, with this widget as its Qt parent and so its
    // owner. Code that only wants to hide it tests m_noteBar instead of calling here, which would
    // create one.
    if (m_noteBar)
        return m_noteBar;
    QPointer<CanvasSurface> self(this);
    auto t = [self](L key) { return self && self->m_vm ? copyText(key) : rawValue(key); };
    m_noteBar = new CanvasNoteBar(CanvasPalette::canvasColors(), m_dark, t, this);
    // Wraps each of the bar's callbacks in the same frame: check that the surface and the view
    // model still exist, run the action, then repaint and schedule a sync so that the bar shows
    // the state the action produced.
    auto after = [self](auto action) {
        return [self, action](auto &&...args) {
            if (!self)
                return;
            if (self->m_vm)
                action(*self->m_vm, args...);
            self->update();
            self->scheduleSync();
        };
    };
    m_noteBar->onColor = after([](CanvasEditorVM &vm, const CanvasPalette::CanvasColor &c) { vm.setSelectionColor(c); });
    m_noteBar->onFontSize = after([](CanvasEditorVM &vm, double size) { vm.setTextFontSize(size); });
    m_noteBar->onBold = after([](CanvasEditorVM &vm) { vm.toggleTextBold(); });
    m_noteBar->onItalic = after([](CanvasEditorVM &vm) { vm.toggleTextItalic(); });
    m_noteBar->onUnderline = after([](CanvasEditorVM &vm) { vm.toggleTextUnderline(); });
    return m_noteBar;
}

// ---- Model ----

void CanvasSurface::rebuildScene()
{
    if (!m_vm)
        return;
    // Live rects are the places items have during a gesture, before they are committed to the
    // model. They are laid over the model by item id, so the scene shows the gesture while the
    // model keeps the old places.
    const QHash<QString, CanvasRect> &live = m_vm->liveRects();
    if (live.isEmpty()) {
        m_scene.rebuild(m_vm->model());
    } else {
        // A copy, because the preview must not write into the view model's own model. Without live
        // rects the branch above avoids this cost.
        CanvasRenderModel shown = m_vm->model();
        for (CanvasItem &item : shown.items)
            if (const auto it = live.constFind(item.id()); it != live.cend())
                item = withRect(item, *it);
        m_scene.rebuild(shown);
    }
    m_cardInfos.clear();
    // Comes after the scene is rebuilt, so that anything asking the surface for its scene in
    // response sees the new items.
    CanvasAccessible::modelChanged(this);
    update();
    scheduleSync();
}

void CanvasSurface::scheduleSync()
{
    // Many changes can arrive in one turn of the event loop; the flag folds them into a single
    // sync.
    if (m_syncPending)
        return;
    m_syncPending = true;
    // A zero timer runs once control is back in the event loop, when the changes under way are
    // finished. With this as context it does not fire after the surface is destroyed.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the sync, so a request made while it runs schedules another one instead
        // of being lost.
        m_syncPending = false;
        syncNoteBar();
    });
}

// ---- Viewport ----

void CanvasSurface::viewportChanged()
{
    // The view model keeps its own zoom percentage, and this is where it follows the viewport.
    // Code here that writes the zoom must end in this method, or the percentage goes stale.
    if (m_vm)
        m_vm->setZoomPercent(m_viewport.percent());
    positionEditor();
    update();
    scheduleSync();
}

void CanvasSurface::setCenter(QPointF center)
{
    // Panning leaves the zoom alone, so this does the work of viewportChanged() without reporting
    // a percentage.
    m_viewport.center = center;
    positionEditor();
    update();
    scheduleSync();
}

void CanvasSurface::setZoom(double zoom, QPointF anchorView)
{
    m_viewport.setZoom(zoom, anchorView);
    viewportChanged();
}

void CanvasSurface::fitToContent()
{
    if (!m_vm)
        return;
    // The bounds come from the scene and not from the view model, so items in the middle of a
    // gesture count where they are shown.
    const auto bounds = CanvasEditorVM::contentBounds(m_scene.model().items);
    if (!bounds) {
        // An empty canvas has nothing to fit, so the view goes back to the origin at zoom 1.
        m_viewport.center = {0, 0};
        m_viewport.zoom = 1;
    } else {
        m_viewport.fitBounds(toQRect(*bounds));
    }
    viewportChanged();
}

void CanvasSurface::fitSelection()
{
    if (!m_vm)
        return;
    // An empty selection stands for all items: the loop below then takes everything, and the
    // result is the same as fitting the content.
    const QSet<QString> &selected = m_vm->selectedIDs();
    QList<CanvasItem> items;
    for (const CanvasItem &item : m_scene.model().items)
        if (selected.isEmpty() || selected.contains(item.id()))
            items.append(item);
    const auto bounds = CanvasEditorVM::contentBounds(items);
    // No bounds for the chosen items: the whole content is fitted instead, and that method has its
    // own answer for an empty canvas.
    if (!bounds) {
        fitToContent();
        return;
    }
    m_viewport.fitBounds(toQRect(*bounds));
    viewportChanged();
}

void CanvasSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new size keeps the world point at the middle where it is.
    m_viewport.size = size();
    // m_needsFit starts true and covers the first size that is not empty. After that a resize fits
    // again only while m_openingFit holds a record, which postOpeningFit() drops as soon as the
    // view or the content has changed.
    if (!size().isEmpty() && (m_needsFit || m_openingFit)) {
        m_needsFit = false;
        postOpeningFit();
    }
    positionEditor();
    scheduleSync();
}

void CanvasSurface::postOpeningFit()
{
    // Several resizes before the timer runs lead to one fit, made for the last size.
    if (m_fitPosted)
        return;
    m_fitPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_fitPosted = false;
        if (!m_vm)
            return;
        const std::optional<CanvasRect> bounds = CanvasEditorVM::contentBounds(m_scene.model().items);
        // A zoom, pan or edit since the last fit is the user's view: it stays.
        if (m_openingFit) {
            const OpeningFit &was = *m_openingFit;
            // Two empty canvases count as the same, and so do two equal bounds. The test for
            // missing bounds comes first, which keeps the optionals from being read when they hold
            // nothing.
            const bool sameBounds = was.bounds.has_value() == bounds.has_value() &&
                                    (!bounds || toQRect(*was.bounds) == toQRect(*bounds));
            // Compares the present view with what the last fit left behind. If that fit gave zoom
            // 0.8 and the zoom is 1 by now, someone has zoomed since, and a new panel size must
            // not undo it.
            if (was.center != m_viewport.center || was.zoom != m_viewport.zoom || !sameBounds) {
                // This ends the opening fits for good: m_needsFit is already false, so no later
                // resize posts another.
                m_openingFit.reset();
                return;
            }
        }
        fitToContent();
        // Recorded after the fit, from the values the viewport really took. The exact comparison
        // of the zoom next time relies on that.
        m_openingFit = OpeningFit{m_viewport.center, m_viewport.zoom, bounds};
    });
}

void CanvasSurface::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleSync();
}

// ---- Painting ----

CanvasCardInfo CanvasSurface::cardInfo(const QString &itemID) const
{
    // Painting asks for the same card over and over, so its details are read once and kept in a
    // mutable cache. It is emptied when the scene is rebuilt and when library items or trash
    // entries change.
    if (const auto it = m_cardInfos.constFind(itemID); it != m_cardInfos.cend())
        return *it;
    CanvasCardInfo info;
    if (m_vm) {
        const CanvasEditorVM &vm = *m_vm;
        const std::optional<QString> title = vm.itemTitle(itemID);
        // Having a title at all, even an empty one, is what marks the item as known; kind and
        // document type are read only for known items.
        info.known = title.has_value();
        info.title = title.value_or(QString());
        info.trashed = vm.isItemTrashed(itemID);
        if (info.known) {
            info.kind = vm.itemKind(itemID).value_or(QString());
            info.documentType = vm.itemDocumentType(itemID);
        }
        info.imageOnly = !info.unavailable() && vm.isImageOnlyItem(itemID);
        info.mediaURL = vm.itemMediaURL(itemID);
        info.favicon = vm.itemFavicon(itemID);
        info.source = vm.itemSource(itemID);
        info.domain = vm.itemDomain(itemID);
        info.body = vm.itemBody(itemID);
        info.userNote = vm.itemUserNote(itemID);
        info.updated = vm.itemUpdated(itemID);
        const QUuid uuid(itemID);
        // An id that does not parse as a UUID gives a null QUuid, and the hue falls back to 0.
        info.hue = uuid.isNull() ? 0 : WorkspaceRules::libraryNoteHue(uuid);
    }
    // Unknown items are stored too, so a card whose item is missing does not repeat all these
    // lookups on each paint.
    m_cardInfos.insert(itemID, info);
    return info;
}

CanvasPaintState CanvasSurface::paintState() const
{
    // The state is meant for immediate use: scene and bodies are pointers to this surface's own
    // members, so it must not outlive the surface, and a rebuild changes what it shows.
    CanvasPaintState state;
    state.scene = m_vm ? &m_scene : nullptr;
    state.viewport = m_viewport;
    // m_viewport.size is written only in resizeEvent; the widget's real size is used here so that
    // a paint or a test before the first resize gets the right one.
    state.viewport.size = size();
    state.dark = m_dark;
    state.devicePixelRatio = devicePixelRatioF();
    if (m_vm) {
        state.selected = m_vm->selectedIDs();
        // Two editing ids travel side by side: the one the view model holds and, below, the one of
        // this surface's in-place editor. An empty string means none.
        state.vmEditingID = m_vm->editingID().value_or(QString());
    }
    state.editingID = m_editingID;
    if (m_editor)
        state.editorMode = m_editor->mode;
    state.drag = m_drag;
    state.cursorWorld = m_cursorWorld;
    state.dropHighlighted = m_dropHighlighted;
    state.bodies = &m_bodies;
    QPointer<const CanvasSurface> self(this);
    state.cardInfo = [self](const QString &id) { return self ? self->cardInfo(id) : CanvasCardInfo{}; };
    const double ratio = state.devicePixelRatio;
    state.tileImage = [ratio](const QUrl &url) { return CanvasTiles::shared().image(url, ratio); };
    return state;
}

void CanvasSurface::paintEvent(QPaintEvent *)
{
    ++m_paintCount;
    QPainter painter(this);
    CanvasPainter::render(painter, paintState());
    // The surface is one Tab stop; its keys act on the selection, so it shows when it has them.
    if (hasFocus()) {
        QPainterPath edge;
        edge.addRect(QRectF(rect()));
        paintKitFocusRing(painter, edge);
    }
}

// ---- Note bar ----

std::optional<CanvasEditorVM::TextTarget> CanvasSurface::textTarget() const
{
    return m_vm ? m_vm->selectedTextTarget() : std::nullopt;
}

void CanvasSurface::syncNoteBar()
{
    if (!m_vm) {
        if (m_noteBar)
            m_noteBar->hideBar(m_dark);
        return;
    }
    // The bar stays away while the pointer drags, and while the selection has nothing it styles.
    if (const auto target = textTarget()) {
        // Stays unset for a text element, which has no background to pass on. The rect stays null
        // if the scene does not hold the target.
        std::optional<QString> background;
        QRectF rect;
        if (const CanvasItem *item = m_scene.find(target->id)) {
            if (const auto *note = item->as<CanvasNote>()) {
                rect = screenRect(note->rect);
                background = note->background;
            } else if (const auto *text = item->as<CanvasTextElement>()) {
                rect = screenRect(text->rect);
            }
        }
        CanvasNoteBar::Target barTarget{target->kind, target->fontSize, target->bold, target->italic,
                                        target->underline};
        noteBar()->sync(barTarget, background, rect, m_dark, size());
        return;
    }
    // Reached when there is no single text target, for example with several items selected: the
    // bar then offers colours only, placed by the box around all of them.
    if (m_vm->selectionColorAvailable()) {
        const QSet<QString> &selected = m_vm->selectedIDs();
        std::optional<QRectF> united;
        // Starts true and is cleared by the first note or frame. Items of other kinds, such as
        // strokes, neither clear it nor add to the box.
        bool allShapes = true;
        for (const CanvasItem &item : m_scene.model().items) {
            if (!selected.contains(item.id()))
                continue;
            std::optional<CanvasRect> rect;
            if (const auto *note = item.as<CanvasNote>()) {
                rect = note->rect;
                allShapes = false;
            } else if (const auto *frame = item.as<CanvasFrame>()) {
                rect = frame->rect;
                allShapes = false;
            } else if (const auto *shape = item.as<CanvasShape>()) {
                rect = shape->rect;
            }
            if (rect)
                united = united ? united->united(toQRect(*rect)) : toQRect(*rect);
        }
        // The box is built in world units and turned into view units once. Notes at (0, 0) and
        // (200, 50), each 100 by 100, give a box at the origin of 300 by 150. Without any rect the
        // code falls through and hides the bar.
        if (united) {
            noteBar()->syncColors(m_vm->selectionColorIndex(), allShapes, m_viewport.screenRect(*united), m_dark,
                                  size());
            return;
        }
    }
    if (m_noteBar)
        m_noteBar->hideBar(m_dark);
}

// ---- Edit commands ----

bool CanvasSurface::canPerformEditCommand(EditCommand command) const
{
    if (!m_vm)
        return false;
    const CanvasEditorVM &vm = *m_vm;
    // While an item's text is being edited, copy and delete must not act on the item around it, so
    // a selection counts only when no edit is open.
    const bool selected = !vm.selectedIDs().isEmpty() && !vm.editingID();
    switch (command) {
    case EditCommand::undo: return vm.canUndo();
    case EditCommand::redo: return vm.canRedo();
    case EditCommand::copy: return selected;
    case EditCommand::cut: return false; // the canvas has no cut
    case EditCommand::deleteSelection: return selected;
    case EditCommand::paste:
    case EditCommand::pasteAsPlainText: return true; // a conflict keeps editing locally
    case EditCommand::selectAll: return !vm.editingID();
    }
    return false;
}

bool CanvasSurface::performEditCommand(EditCommand command)
{
    // A command that cannot run now still reports true, as with undo on an empty history; cut is
    // the one that reports false. A null view model also ends here, which is why m_vm can be
    // dereferenced below.
    if (!canPerformEditCommand(command))
        return command != EditCommand::cut;
    CanvasEditorVM &vm = *m_vm;
    switch (command) {
    case EditCommand::undo: vm.undo(); break;
    case EditCommand::redo: vm.redo(); break;
    case EditCommand::copy: vm.copySelection(); break;
    case EditCommand::cut: break;
    case EditCommand::deleteSelection: vm.deleteSelected(); break;
    case EditCommand::paste:
    case EditCommand::pasteAsPlainText: vm.pasteFromPasteboard(); break;
    case EditCommand::selectAll: vm.selectAll(); break;
    }
    update();
    return true;
}

// ---- Keyboard ----

void CanvasSurface::keyPressEvent(QKeyEvent *event)
{
    if (!m_vm) {
        // Without a view model keys are swallowed, so they do not travel on to the parent widget.
        event->accept();
        return;
    }
    CanvasEditorVM &vm = *m_vm;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QSet<QString> &selected = vm.selectedIDs();
        // Enter opens an item only when exactly one is selected; with none or several the item is
        // null and the key goes to the base class, as it does for kinds without editable text
        // here.
        const CanvasItem *item = selected.size() == 1 ? m_scene.find(*selected.cbegin()) : nullptr;
        if (item && (item->as<CanvasNote>() || item->as<CanvasFrame>() || item->as<CanvasTextElement>())) {
            beginEditing(item->id(), std::nullopt);
            update();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    case Qt::Key_Space:
        // Only a state is set here. It lasts until releaseSpace(), which the key's release, a loss
        // of focus or a deactivated window can call.
        m_spaceDown = true;
        setCursor(Qt::OpenHandCursor);
        update();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (!vm.editingID())
            vm.deleteSelected();
        update();
        return;
    case Qt::Key_Escape:
        // Escape ends a move or resize where it stands: the live rects are committed, not put
        // back. This has to happen before the drag state and the selection are cleared below.
        if (std::holds_alternative<CanvasDrag::Move>(m_drag) || std::holds_alternative<CanvasDrag::Resize>(m_drag))
            if (!vm.liveRects().isEmpty())
                vm.commitLiveRects();
        m_drag = CanvasDrag::None{};
        vm.setSelectedIDs({});
        vm.setTool(CanvasEditorVM::Tool::select);
        update();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // An arrow moves by 1 world unit, or by 10 with Shift: Shift and Left give dx = -10 and dy
        // = 0.
        const double step = event->modifiers() & Qt::ShiftModifier ? kNudgeShift : kNudge;
        const double dx = event->key() == Qt::Key_Left ? -step : event->key() == Qt::Key_Right ? step : 0;
        const double dy = event->key() == Qt::Key_Up ? -step : event->key() == Qt::Key_Down ? step : 0;
        vm.nudge(dx, dy);
        update();
        return;
    }
    default:
        break;
    }
    if (handleLetterKey(event)) {
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CanvasSurface::handleLetterKey(QKeyEvent *event)
{
    CanvasEditorVM &vm = *m_vm;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int key = event->key();
    // Both codes are tested because Shift and the 2 key report Key_At on a US layout, while other
    // layouts can report Key_2.
    if ((mods & Qt::ShiftModifier) && (key == Qt::Key_2 || key == Qt::Key_At)) {
        if (vm.zoomCommander)
            vm.zoomCommander(CanvasEditorVM::ZoomCommand::selection());
        return true;
    }
    const QKeyCombination combo = event->keyCombination();
    // Compares the whole combination, modifiers included, so undo does not fire when Shift is also
    // held and redo is meant.
    auto is = [&](KeyMap::Modifiers m, Qt::Key k) { return combo == KeyMap::shortcut(m, k); };
    if (is(KeyMap::Command, Qt::Key_Z)) {
        vm.undo();
        return true;
    }
    if (is(KeyMap::Command | KeyMap::Shift, Qt::Key_Z)) {
        vm.redo();
        return true;
    }
    if (is(KeyMap::Command, Qt::Key_A)) {
        vm.selectAll();
        return true;
    }
    if (is(KeyMap::Command, Qt::Key_C)) {
        vm.copySelection();
        return true;
    }
    if (is(KeyMap::Command, Qt::Key_V)) {
        vm.pasteFromPasteboard();
        return true;
    }
    if (is(KeyMap::Command, Qt::Key_D)) {
        vm.duplicateSelection();
        return true;
    }
    // Other combinations with Command or Option are left unhandled, so Command and P does not pick
    // the pen. Shift alone passes, and a capital letter picks the same tool as a small one.
    if (mods & (KeyMap::qtModifiers(KeyMap::Command) | KeyMap::qtModifiers(KeyMap::Option)))
        return false;
    const auto tool = toolForLetter(event->text(), key);
    if (!tool)
        return false;
    vm.setTool(*tool);
    return true;
}

std::optional<CanvasEditorVM::Tool> CanvasSurface::toolForLetter(const QString &text, int key)
{
    static const QHash<QChar, CanvasEditorVM::Tool> letters{
        {u'v', CanvasEditorVM::Tool::select}, {u'h', CanvasEditorVM::Tool::pan},
        {u's', CanvasEditorVM::Tool::sticky}, {u't', CanvasEditorVM::Tool::text},
        {u'p', CanvasEditorVM::Tool::pen},    {u'e', CanvasEditorVM::Tool::eraser},
        {u'f', CanvasEditorVM::Tool::frame}};
    // The letter the key types decides: the same key code can type another
    // letter on another layout. Keys that type nothing printable (an input
    // method's, or with a modifier that makes a control character) go by code.
    if (text.size() == 1 && text.at(0).isPrint())
        return letters.contains(text.at(0).toLower()) ? std::optional(letters.value(text.at(0).toLower())) : std::nullopt;
    // Reached only when the text is not a single printable character. The code is turned into a
    // letter by its distance from A: Key_P is 15 further on and gives p. Codes outside A to Z
    // choose nothing.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const QChar letter(u'a' + (key - Qt::Key_A));
        if (letters.contains(letter)) return letters.value(letter);
    }
    return std::nullopt;
}

void CanvasSurface::keyReleaseEvent(QKeyEvent *event)
{
    // X11 sends a release before every repeated press of a held key.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        releaseSpace();
    QWidget::keyReleaseEvent(event);
}

void CanvasSurface::releaseSpace()
{
    // Several events can end the same hold, and some arrive with no hold at all; without this
    // check they would reset a cursor that belongs to the current tool.
    if (!m_spaceDown)
        return;
    m_spaceDown = false;
    setCursor(Qt::ArrowCursor);
    // Keeps the remembered cursor equal to the one just set, since hover changes are judged
    // against this record.
    m_hover.cursor = Qt::ArrowCursor;
    update();
}

void CanvasSurface::focusOutEvent(QFocusEvent *event)
{
    // The space bar's release goes to whoever has the focus then; never leave pan mode stuck.
    releaseSpace();
    QWidget::focusOutEvent(event);
}

void CanvasSurface::changeEvent(QEvent *event)
{
    // This event comes both when the window gains and when it loses activation; only the loss ends
    // the hold.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        releaseSpace();
    QWidget::changeEvent(event);
}

// ---- Drops ----

void CanvasSurface::setDropHighlighted(bool on)
{
    if (m_dropHighlighted == on)
        return;
    m_dropHighlighted = on;
    update();
}

void CanvasSurface::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    // Only the offered format is checked while the drag is over the canvas. The data itself is
    // decoded in dropEvent, which can still refuse it.
    const bool accept = data && data->hasFormat(QString::fromLatin1(LibraryDragItem::mimeType));
    qInfo().noquote() << QStringLiteral("[DRAGDEBUG] entered types=%1 accept=%2")
                             .arg(data && !data->formats().isEmpty() ? data->formats().join(QLatin1Char(','))
                                                                     : QStringLiteral("nil"),
                                  accept ? QStringLiteral("yes") : QStringLiteral("no"));
    if (!accept) {
        event->ignore();
        return;
    }
    setDropHighlighted(true);
    // The action is fixed to copy, so the source is never told that its item was moved away.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CanvasSurface::dragMoveEvent(QDragMoveEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data && data->hasFormat(QString::fromLatin1(LibraryDragItem::mimeType))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CanvasSurface::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropHighlighted(false);
    QWidget::dragLeaveEvent(event);
}

void CanvasSurface::dropEvent(QDropEvent *event)
{
    // Qt sends no leave event after a drop, so the highlight is cleared here, before any of the
    // ways out.
    setDropHighlighted(false);
    // Unreadable data is refused: falling back to the last item any drag carried would insert an
    // unrelated item.
    const std::optional<LibraryDragItem> item = LibraryDragItem::fromMimeData(event->mimeData());
    qInfo().noquote() << QStringLiteral("[DRAGDEBUG] perform pasteboard=%1 vm=%2")
                             .arg(item ? item->type + QLatin1Char('/') + item->id : QStringLiteral("nil"),
                                  m_vm ? QStringLiteral("yes") : QStringLiteral("nil"));
    if (!item || !m_vm) {
        event->ignore();
        return;
    }
    // The drop position is in widget coordinates; converting it to world units puts the item under
    // the pointer at any pan and zoom.
    const CanvasPoint at = toCanvasPoint(m_viewport.toWorld(event->position()));
    // Stickers become notes; every other type is treated as a library item and becomes a card.
    if (item->type == u"sticker")
        m_vm->insertStickerNote(item->id, at);
    else
        m_vm->insertItemCard(item->id, at);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
