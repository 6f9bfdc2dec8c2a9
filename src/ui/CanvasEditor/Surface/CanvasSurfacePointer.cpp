// Pointer input on the canvas surface: presses, drags and releases for every tool, hover and the cursor,
// wheel scrolling and zoom, and the pinch gesture; kept apart from painting and keys.
#include "CanvasSurface.h"
#include "CanvasSurfaceText.h"

#include "DesignSystem/KeyMap.h"

#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <cmath>

using CanvasSurfaceText::copyText;

namespace {

// Defined by exclusion: whatever is neither a brush stroke nor a connector counts, and so can
// offer link handles.
bool isRectItem(const CanvasItem &item) { return !item.as<CanvasBrush>() && !item.as<CanvasConnector>(); }

// An explicit list, narrower than isRectItem: a kind not named here gets no corner handles, though
// it may still get link handles.
bool isResizable(const CanvasItem &item)
{
    return item.as<CanvasNote>() || item.as<CanvasFrame>() || item.as<CanvasShape>() || item.as<CanvasTextElement>();
}

double distance(QPointF a, CanvasPoint b) { return std::hypot(a.x() - b.x, a.y() - b.y); }

} // namespace

// ---- Pointer ----

void CanvasSurface::setDrag(CanvasDrag::Kind drag)
{
    m_drag = std::move(drag);
    update();
}

void CanvasSurface::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    press(event->position(), event->modifiers(), 1);
}

void CanvasSurface::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Qt sends this event in place of the second press, so the first click has already run through
    // press and release with a count of 1.
    press(event->position(), event->modifiers(), 2);
}

void CanvasSurface::press(QPointF v, Qt::KeyboardModifiers modifiers, int clickCount)
{
    setFocus(Qt::MouseFocusReason);
    if (!m_vm)
        return;
    CanvasEditorVM &vm = *m_vm;
    const QPointF w = m_viewport.toWorld(v);
    m_cursorWorld = w;
    m_cursorView = v;
    // A press inside the open editor's box is left alone. One outside it ends the edit and then
    // carries on, so the same click also selects, drags or creates.
    if (!m_editingID.isEmpty()) {
        if (m_editor && m_editor->geometry().contains(v.toPoint()))
            return;
        commitEditing();
    }
    // Tested before the tools, so holding space pans whichever tool is active. The drag keeps the
    // starting view point and centre, from which every later position is worked out.
    if (m_spaceDown || vm.tool() == CanvasEditorVM::Tool::pan) {
        setDrag(CanvasDrag::Pan{v, m_viewport.center});
        return;
    }
    using Tool = CanvasEditorVM::Tool;
    // The sticky, text and frame tools only record where the drag began; the item itself is made
    // in release, when its size is known.
    switch (vm.tool()) {
    case Tool::sticky:
        setDrag(CanvasDrag::Create{CanvasDrag::CreateKind::Sticky, w, w});
        return;
    case Tool::text:
        setDrag(CanvasDrag::Create{CanvasDrag::CreateKind::Text, w, w});
        return;
    case Tool::frame:
        setDrag(CanvasDrag::Create{CanvasDrag::CreateKind::Frame, w, w});
        return;
    case Tool::pen:
        setDrag(CanvasDrag::Freehand{{w}});
        return;
    case Tool::eraser:
        // The snapshot is pushed once per press, before the first item goes, and not again during
        // the sweep. Erasing right here lets a plain click work without any movement.
        vm.pushUndoSnapshot();
        setDrag(CanvasDrag::Erase{});
        erase(w);
        return;
    default:
        break;
    }
    const bool shift = modifiers & Qt::ShiftModifier;
    if (clickCount >= 2) {
        // Title strips are tried before the items. No mode is passed because editTarget always
        // edits a frame's title.
        if (const int frame = m_scene.titleStripFrame(w); frame >= 0) {
            beginEditing(m_scene.item(frame).id(), std::nullopt);
            return;
        }
        const int hit = m_scene.selectionHit(m_scene.hitElements(w, m_viewport.zoom));
        if (hit >= 0) {
            const CanvasItem &item = m_scene.item(hit);
            // Double-clicking any other kind, such as a shape or a stroke, falls through and is
            // handled like a single press.
            if (item.as<CanvasTextElement>() || item.as<CanvasConnector>()) {
                beginEditing(item.id(), std::nullopt);
                return;
            }
            if (const auto *note = item.as<CanvasNote>()) {
                // The title band counts only if the note has a title; otherwise a double click
                // near the top opens the body like anywhere else on the note.
                const bool onTitle = !note->title.isEmpty() && w.y() >= note->rect.y
                                  && w.y() <= note->rect.y + kNoteTitleBand;
                beginEditing(note->id, onTitle ? std::optional<QString>(QStringLiteral("noteTitle")) : std::nullopt);
                return;
            }
        }
    }
    const QSet<QString> &selected = vm.selectedIDs();
    const CanvasItem *single = selected.size() == 1 ? m_scene.find(*selected.cbegin()) : nullptr;
    // Corner handles are tested before link handles and before the items under the pointer, so a
    // corner wins where they overlap.
    if (single && isResizable(*single)) {
        const auto rect = m_scene.rectOf(single->id());
        if (rect) {
            const CanvasRect r = *rect;
            const std::array<std::pair<CanvasScene::Corner, QPointF>, 4> corners{
                {{CanvasScene::Corner::nw, {r.x, r.y}},
                 {CanvasScene::Corner::ne, {r.x + r.width, r.y}},
                 {CanvasScene::Corner::sw, {r.x, r.y + r.height}},
                 {CanvasScene::Corner::se, {r.x + r.width, r.y + r.height}}}};
            for (const auto &[corner, point] : corners) {
                // Compared in view coordinates, so the handles are equally easy to grab at any
                // zoom.
                const QPointF c = m_viewport.toView(point);
                if (std::abs(c.x() - v.x()) <= CanvasScene::kResizeHandle
                    && std::abs(c.y() - v.y()) <= CanvasScene::kResizeHandle) {
                    setDrag(CanvasDrag::Resize{single->id(), corner, r, w, false});
                    return;
                }
            }
        }
    }
    // Shift skips the link handles and connector ends, so a shift press there goes on to toggle
    // the item under the pointer.
    if (!shift && single) {
        if (single->as<CanvasConnector>()) {
            if (const CanvasScene::ConnectorGeometry *g = m_scene.connector(m_scene.indexOf(single->id()))) {
                // The distance is measured in world units, so the reach is divided by the zoom to
                // stay constant on screen; at zoom 2 it is half of kEndGrab. If both ends are
                // within reach, the source end wins because it is tested first.
                const double grab = kEndGrab / m_viewport.zoom;
                if (distance(w, g->from.point) <= grab) {
                    setDrag(CanvasDrag::Reconnect{single->id(), QStringLiteral("source"), w, w});
                    return;
                }
                if (distance(w, g->to.point) <= grab) {
                    setDrag(CanvasDrag::Reconnect{single->id(), QStringLiteral("target"), w, w});
                    return;
                }
            }
        } else if (isRectItem(*single)) {
            if (const auto rect = m_scene.rectOf(single->id())) {
                const int handle = CanvasScene::linkHandleIndex(w, toQRect(*rect), m_viewport.zoom);
                if (handle >= 0) {
                    // The index is only valid for handles computed from the same rect and zoom as
                    // in the hit test above.
                    const auto handles = CanvasScene::linkHandles(toQRect(*rect), m_viewport.zoom);
                    setDrag(CanvasDrag::Connect{single->id(), handles[handle].side, w});
                    return;
                }
            }
        }
    }
    const int hit = m_scene.selectionHit(m_scene.hitElements(w, m_viewport.zoom));
    if (hit >= 0) {
        const QString id = m_scene.item(hit).id();
        // Shift toggles this one item in a copy of the selection and returns without starting a
        // drag.
        if (shift) {
            QSet<QString> next = vm.selectedIDs();
            if (next.contains(id))
                next.remove(id);
            else
                next.insert(id);
            vm.setSelectedIDs(next);
            update();
            return;
        }
        // Pressing an item that is already selected keeps the whole selection, so several items
        // can be moved together. Pressing any other item replaces the selection first.
        if (!vm.selectedIDs().contains(id))
            vm.select(id);
        const QStringList ids = vm.expandFrameIDs(vm.selectedIDs());
        // The rects as they were at the press. Each drag step moves from these, not from the last
        // step, and items without a rect are left out of the map.
        QHash<QString, CanvasRect> originals;
        for (const QString &moving : ids)
            if (const auto rect = m_scene.rectOf(moving))
                originals.insert(moving, *rect);
        if (!originals.isEmpty())
            setDrag(CanvasDrag::Move{QList<QString>(ids.cbegin(), ids.cend()), w, originals, false});
        update();
        return;
    }
    // On empty canvas a single press clears the selection and starts a marquee; a double click
    // makes a note instead.
    if (clickCount < 2) {
        vm.setSelectedIDs({});
        setDrag(CanvasDrag::Marquee{w, w});
        return;
    }
    // Centres a 220 by 140 note on the pointer: a double click at (500, 300) gives a top left
    // corner of (390, 230).
    const CanvasRect rect{w.x() - 110, w.y() - 70, 220, 140};
    if (const auto created = vm.createStickyNote(rect))
        beginEditing(*created, std::nullopt);
    update();
}

void CanvasSurface::mouseMoveEvent(QMouseEvent *event)
{
    m_cursorView = event->position();
    m_cursorWorld = m_viewport.toWorld(m_cursorView);
    // A move counts as a drag only while the left button is down and press has started one;
    // everything else is hovering.
    if (event->buttons() & Qt::LeftButton && !std::holds_alternative<CanvasDrag::None>(m_drag)) {
        drag(event->position());
        return;
    }
    // Hovering repaints only when something drawn from the pointer changes.
    if (hoverChanged())
        update();
}

void CanvasSurface::drag(QPointF v)
{
    const QPointF w = m_viewport.toWorld(v);
    if (auto *pan = std::get_if<CanvasDrag::Pan>(&m_drag)) {
        // Always worked out from the start of the pan, so steps cannot add up errors. The centre
        // moves against the pointer: dragging 100 pixels right at zoom 2 moves it 50 world units
        // left.
        setCenter(pan->startCenter - (v - pan->startView) / m_viewport.zoom);
        return;
    }
    if (!m_vm)
        return;
    CanvasEditorVM &vm = *m_vm;
    if (auto *marquee = std::get_if<CanvasDrag::Marquee>(&m_drag)) {
        marquee->current = w;
        QSet<QString> ids;
        // The selection is rebuilt on each move, so an item the marquee no longer touches drops
        // out again.
        for (int index : m_scene.intersecting(CanvasDrag::spanned(marquee->start, marquee->current)))
            ids.insert(m_scene.item(index).id());
        vm.setSelectedIDs(ids);
        update();
    } else if (auto *move = std::get_if<CanvasDrag::Move>(&m_drag)) {
        const QPointF delta = w - move->startWorld;
        if (delta.isNull())
            return;
        // The snapshot waits for the first real movement, so a click that only selects adds no
        // undo step, and the flag keeps a long drag to a single one.
        if (!move->undoPushed) {
            vm.pushUndoSnapshot();
            move->undoPushed = true;
        }
        vm.moveLive(QStringList(move->ids.cbegin(), move->ids.cend()), move->originals, toCanvasPoint(delta));
    } else if (auto *resize = std::get_if<CanvasDrag::Resize>(&m_drag)) {
        if (!resize->undoPushed) {
            vm.pushUndoSnapshot();
            resize->undoPushed = true;
        }
        const CanvasItem *item = vm.model().items.isEmpty() ? nullptr : m_scene.find(resize->id);
        const bool note = item && item->as<CanvasNote>();
        // A note cannot be dragged below 220 by 140, the same minimum release uses when it creates
        // one; other items stop at 24 by 24.
        const double minW = note ? 220 : 24, minH = note ? 140 : 24;
        const CanvasRect s = resize->startRect;
        const double dx = w.x() - resize->startWorld.x(), dy = w.y() - resize->startWorld.y();
        // Limits the edges whose movement also shifts the origin. A note 300 wide with its left
        // edge dragged 120 to the right gets cdx = min(120, 80) = 80, so it stops at 220 wide and
        // its right edge stays put. Right and bottom edges leave the origin alone and only need
        // their size limited.
        const double cdx = std::min(dx, s.width - minW), cdy = std::min(dy, s.height - minH);
        CanvasRect next = s;
        switch (resize->handle) {
        case CanvasScene::Corner::nw:
            next = {s.x + cdx, s.y + cdy, s.width - cdx, s.height - cdy};
            break;
        case CanvasScene::Corner::ne:
            next = {s.x, s.y + cdy, std::max(minW, s.width + dx), s.height - cdy};
            break;
        case CanvasScene::Corner::sw:
            next = {s.x + cdx, s.y, s.width - cdx, std::max(minH, s.height + dy)};
            break;
        case CanvasScene::Corner::se:
            next = {s.x, s.y, std::max(minW, s.width + dx), std::max(minH, s.height + dy)};
            break;
        }
        // A text item's height follows from its new width and replaces the dragged height.
        if (item)
            if (const auto *text = item->as<CanvasTextElement>())
                next.height = vm.textElementHeight(*text, next.width);
        vm.setLiveRects({{resize->id, next}});
    } else if (auto *create = std::get_if<CanvasDrag::Create>(&m_drag)) {
        create->current = w;
        update();
    } else if (auto *freehand = std::get_if<CanvasDrag::Freehand>(&m_drag)) {
        if (!freehand->points.isEmpty()) {
            const QPointF last = freehand->points.last();
            // A point is added only once the pointer has moved more than kStrokeStep on one axis
            // from the last kept point. Because the comparison is with that point, slow movement
            // still adds up to a new one.
            if (std::abs(w.x() - last.x()) > kStrokeStep || std::abs(w.y() - last.y()) > kStrokeStep)
                freehand->points.append(w);
        }
        update();
    } else if (auto *connect = std::get_if<CanvasDrag::Connect>(&m_drag)) {
        connect->current = w;
        update();
    } else if (auto *reconnect = std::get_if<CanvasDrag::Reconnect>(&m_drag)) {
        reconnect->current = w;
        update();
    } else if (std::holds_alternative<CanvasDrag::Erase>(m_drag)) {
        erase(w);
    }
}

void CanvasSurface::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    release(event->position());
}

void CanvasSurface::release(QPointF v)
{
    const QPointF w = m_viewport.toWorld(v);
    // The drag is taken out before it is handled, so whatever runs below, such as opening an
    // editor, already finds the surface idle, and the repaint no longer shows a preview.
    CanvasDrag::Kind finished = std::exchange(m_drag, CanvasDrag::None{});
    CanvasEditorVM *vm = m_vm;
    // Start and current are world points, so kClickSlop is in world units here, checked on each
    // axis separately.
    auto isClick = [](const CanvasDrag::Create &c) {
        return std::abs(c.current.x() - c.start.x()) <= kClickSlop && std::abs(c.current.y() - c.start.y()) <= kClickSlop;
    };
    if (!vm) {
        update();
        return;
    }
    // A press that never moved the item may leave no live rects, and then nothing is written.
    if (std::holds_alternative<CanvasDrag::Move>(finished) || std::holds_alternative<CanvasDrag::Resize>(finished)) {
        // The document is written once, at release.
        if (!vm->liveRects().isEmpty())
            vm->commitLiveRects();
    } else if (const auto *marquee = std::get_if<CanvasDrag::Marquee>(&finished)) {
        QSet<QString> ids;
        for (int index : m_scene.intersecting(CanvasDrag::spanned(marquee->start, marquee->current)))
            ids.insert(m_scene.item(index).id());
        vm->setSelectedIDs(ids);
    } else if (const auto *create = std::get_if<CanvasDrag::Create>(&finished)) {
        const QRectF dragged = CanvasDrag::spanned(create->start, create->current);
        const bool click = isClick(*create);
        std::optional<QString> made;
        switch (create->kind) {
        case CanvasDrag::CreateKind::Sticky: {
            CanvasRect rect = click ? CanvasRect{create->start.x(), create->start.y(), 220, 140} : toCanvasRect(dragged);
            // A dragged note is raised to the minimum size from its top left corner: a 300 by 50
            // drag becomes 300 by 140, growing downwards.
            rect.width = std::max(rect.width, 220.0);
            rect.height = std::max(rect.height, 140.0);
            made = vm->createStickyNote(rect);
            break;
        }
        case CanvasDrag::CreateKind::Text: {
            const CanvasRect rect = click ? CanvasRect{create->start.x(), create->start.y(), 400, 28} : toCanvasRect(dragged);
            made = vm->createTextElement(rect);
            // Must be set before beginEditing below, which falls back to this rect when the scene
            // does not hold the new text yet.
            if (made)
                m_newText = std::pair(*made, rect);
            break;
        }
        case CanvasDrag::CreateKind::Frame:
            made = vm->createFrame(click ? CanvasRect{create->start.x(), create->start.y(), 400, 300}
                                         : toCanvasRect(dragged),
                                   copyText(L::canvasToolFrame));
            if (!made)
                vm->select(std::nullopt);
            break;
        }
        // The three creating tools work once: the tool goes back to select even if nothing was
        // made. Freehand strokes do not pass here, so the pen stays active for the next stroke.
        vm->setTool(CanvasEditorVM::Tool::select);
        if (made) {
            vm->select(*made);
            beginEditing(*made, std::nullopt);
        }
        // The cursor depends on the tool that was just changed, and no mouse move may follow to
        // refresh it.
        updateCursor();
    } else if (const auto *freehand = std::get_if<CanvasDrag::Freehand>(&finished)) {
        QList<CanvasPoint> points;
        for (const QPointF &p : freehand->points)
            points.append(toCanvasPoint(p));
        // A click without movement leaves one point. A second one half a unit to the right, such
        // as (10.5, 10) after (10, 10), gives the stroke a segment to draw.
        if (points.size() == 1)
            points.append({points.first().x + 0.5, points.first().y});
        vm->addBrushStroke(points, kStrokeWidth);
    } else if (const auto *connect = std::get_if<CanvasDrag::Connect>(&finished)) {
        // Letting go where no item attracts the end, or on the item the link started from, adds no
        // connector. Otherwise the new end attaches to the side of the target nearest the drop
        // point.
        const int target = m_scene.magnetTarget(w, m_viewport.zoom, connect->fromID);
        const auto box = target >= 0 ? m_scene.itemRect(target) : std::nullopt;
        if (box && m_scene.item(target).id() != connect->fromID) {
            const CanvasRect rect = toCanvasRect(*box);
            const auto anchor = AffineConnector::nearestAnchor(rect, toCanvasPoint(w));
            vm->addConnector(CanvasEndpoint::attached(connect->fromID, connect->fromSide),
                             CanvasEndpoint::attached(m_scene.item(target).id(), CanvasScene::sideName(rect, anchor.point)));
        }
    } else if (const auto *reconnect = std::get_if<CanvasDrag::Reconnect>(&finished)) {
        const double moved = std::hypot(w.x() - reconnect->startWorld.x(), w.y() - reconnect->startWorld.y());
        // Looked up again by id, because the connector may have gone since the press; in that case
        // the drag has no effect.
        const CanvasItem *item = m_scene.find(reconnect->connectorID);
        const auto *connector = item ? item->as<CanvasConnector>() : nullptr;
        // An end let go almost where it was grabbed stays as it was. Dividing by the zoom keeps
        // this tolerance constant on screen.
        if (moved > kReconnectSlop / m_viewport.zoom && connector) {
            // The end that is not being dragged. Its id is kept so the two ends cannot be attached
            // to the same item; if that end is a free point, there is no id to compare.
            const CanvasEndpoint &other = reconnect->which == u"source" ? connector->target : connector->source;
            const QString otherID = other.kind == CanvasEndpoint::Kind::Id ? other.id : QString();
            const int target = m_scene.magnetTarget(w, m_viewport.zoom, QString());
            const auto box = target >= 0 ? m_scene.itemRect(target) : std::nullopt;
            // A drop away from items leaves the end free at that point. A drop on the item holding
            // the other end changes nothing.
            if (!box) {
                vm->reconnectConnector(reconnect->connectorID, reconnect->which, CanvasEndpoint::free(toCanvasPoint(w)));
            } else if (m_scene.item(target).id() != otherID) {
                const CanvasRect rect = toCanvasRect(*box);
                const auto anchor = AffineConnector::nearestAnchor(rect, toCanvasPoint(w));
                vm->reconnectConnector(reconnect->connectorID, reconnect->which,
                                       CanvasEndpoint::attached(m_scene.item(target).id(),
                                                                CanvasScene::sideName(rect, anchor.point)));
            }
        }
    }
    update();
}

void CanvasSurface::erase(QPointF world)
{
    if (!m_vm)
        return;
    // Removes at most one item per call. press and each drag step call this, so a sweep erases
    // items one at a time as the pointer meets them.
    const int hit = m_scene.selectionHit(m_scene.hitElements(world, m_viewport.zoom));
    if (hit < 0)
        return;
    m_vm->eraseItems({m_scene.item(hit).id()});
}

bool CanvasSurface::hoverChanged()
{
    // Copied before updateCursor, which writes the new shape into m_hover; a later copy would hide
    // a change of cursor from the comparison at the end.
    const Hover before = m_hover;
    updateCursor();
    Hover now = m_hover;
    if (m_vm && m_vm->selectedIDs().size() == 1) {
        const QString id = *m_vm->selectedIDs().cbegin();
        const int index = m_scene.indexOf(id);
        if (const CanvasScene::ConnectorGeometry *g = m_scene.connector(index)) {
            const double reach = kEndGrab / m_viewport.zoom;
            // 0 stands for the source end, 1 for the target end and -1 for neither. The source is
            // tested first, as in press, so the hover shows the end a press would grab.
            now.connectorEnd = distance(m_cursorWorld, g->from.point) <= reach ? 0
                             : distance(m_cursorWorld, g->to.point) <= reach   ? 1
                                                                                : -1;
        } else if (const auto rect = m_scene.rectOf(id); rect && index >= 0 && isRectItem(m_scene.item(index))) {
            now.linkHandle = CanvasScene::linkHandleIndex(m_cursorWorld, toQRect(*rect), m_viewport.zoom);
        }
    }
    m_hover = now;
    return !(before == now);
}

void CanvasSurface::updateCursor()
{
    if (!m_vm)
        return;
    using Tool = CanvasEditorVM::Tool;
    const Tool tool = m_vm->tool();
    Qt::CursorShape shape = Qt::ArrowCursor;
    // Space comes before the tool here as it does in press, so the cursor shows the action a press
    // would start.
    if (m_spaceDown) {
        shape = Qt::OpenHandCursor;
    } else if (tool == Tool::sticky || tool == Tool::text || tool == Tool::pen || tool == Tool::eraser
               || tool == Tool::frame) {
        shape = Qt::CrossCursor;
    } else if (tool == Tool::pan) {
        shape = Qt::OpenHandCursor;
    } else {
        const QSet<QString> &selected = m_vm->selectedIDs();
        const CanvasItem *single = selected.size() == 1 ? m_scene.find(*selected.cbegin()) : nullptr;
        // Once a handle has set the shape, this stops the later checks from replacing it. Corners
        // come before link handles, the same order as in press.
        bool decided = false;
        if (single && isResizable(*single)) {
            if (const auto r = m_scene.rectOf(single->id())) {
                for (const QPointF corner : {QPointF(r->x, r->y), QPointF(r->x + r->width, r->y),
                                             QPointF(r->x, r->y + r->height), QPointF(r->x + r->width, r->y + r->height)}) {
                    const QPointF c = m_viewport.toView(corner);
                    if (std::abs(c.x() - m_cursorView.x()) <= CanvasScene::kResizeHandle
                        && std::abs(c.y() - m_cursorView.y()) <= CanvasScene::kResizeHandle) {
                        shape = Qt::SizeHorCursor;
                        decided = true;
                        break;
                    }
                }
            }
        }
        if (!decided && single && isRectItem(*single)) {
            if (const auto r = m_scene.rectOf(single->id());
                r && CanvasScene::linkHandleIndex(m_cursorWorld, toQRect(*r), m_viewport.zoom) >= 0) {
                shape = Qt::CrossCursor;
                decided = true;
            }
        }
        if (!decided && single && single->as<CanvasConnector>()) {
            const CanvasScene::ConnectorGeometry *g = m_scene.connector(m_scene.indexOf(single->id()));
            const double reach = kEndGrab / m_viewport.zoom;
            const bool onEnd = g && (distance(m_cursorWorld, g->from.point) <= reach
                                     || distance(m_cursorWorld, g->to.point) <= reach);
            shape = onEnd ? Qt::OpenHandCursor : Qt::PointingHandCursor;
            decided = true;
        }
        // The hit test over the items runs only when no handle or selected connector has settled
        // the shape.
        if (!decided)
            shape = m_scene.selectionHit(m_scene.hitElements(m_cursorWorld, m_viewport.zoom)) >= 0
                      ? Qt::PointingHandCursor
                      : Qt::ArrowCursor;
    }
    m_hover.cursor = shape;
    // Runs on every hover move, so the widget's cursor is set only when its shape differs.
    if (cursor().shape() != shape)
        setCursor(shape);
}

void CanvasSurface::wheelEvent(QWheelEvent *event)
{
    // Ctrl alone: Shift+wheel stays a sideways scroll.
    if (event->modifiers() & KeyMap::qtModifiers(KeyMap::Command)) {
        // Falls back to the horizontal delta when there is no vertical one, so a wheel turn
        // reported sideways still zooms.
        const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
        // A factor of 1 means there is nothing to zoom yet. The event is accepted all the same, so
        // it does not go on to a parent widget.
        const double factor = m_wheelZoom.take(delta);
        if (factor != 1)
            setZoom(m_viewport.zoom * factor, event->position());
        event->accept();
        return;
    }
    // Plain scrolling ends a zoom, so nothing gathered in m_wheelZoom carries over into the next
    // one.
    m_wheelZoom.reset();
    // Pixel deltas are preferred where the device supplies them. Otherwise the angle delta is used
    // directly as view pixels: a common wheel notch of 120 moves the centre by 60 world units at
    // zoom 2.
    const QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta());
    setCenter(m_viewport.center - delta / m_viewport.zoom);
    event->accept();
}

bool CanvasSurface::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a relative change: 0.1 at zoom 1 gives 1.1. The pointer position
            // is passed along with the new zoom.
            setZoom(m_viewport.zoom * (1 + gesture->value()), gesture->position());
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // The canvas's own keys win over the window's shortcuts while it has the focus.
        auto *key = static_cast<QKeyEvent *>(event);
        static const QList<int> plain{Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Space, Qt::Key_Escape,
                                      Qt::Key_Return,    Qt::Key_Enter,  Qt::Key_Left,  Qt::Key_Right,
                                      Qt::Key_Up,        Qt::Key_Down};
        static const QList<int> commands{Qt::Key_Z, Qt::Key_A, Qt::Key_C, Qt::Key_V, Qt::Key_D};
        const bool command = key->modifiers() & KeyMap::qtModifiers(KeyMap::Command);
        // Accepting the override makes Qt deliver the key to this widget as an ordinary key press
        // instead of firing a shortcut. The plain keys are claimed with any modifiers, the letters
        // only together with Command, so a bare letter stays free for shortcuts.
        if (plain.contains(key->key()) || (command && commands.contains(key->key()))) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}
