#include "CanvasSurface.h"

#include "CanvasAccessible.h"
#include "CanvasInPlaceEditor.h"
#include "CanvasNoteBar.h"
#include "CanvasText.h"
#include "CanvasTiles.h"
#include "DesignSystem/GeneratedColors.h"
#include "DesignSystem/KeyMap.h"
#include "Library/LibraryDragItem.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Texts/AppCopy.h"
#include "Workspace/WorkspaceRules.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>

namespace {

QString copyText(L key) { return WorkspaceCopy::t(key, NativeLocalization::currentLanguage()); }

bool isRectItem(const CanvasItem &item) { return !item.as<CanvasBrush>() && !item.as<CanvasConnector>(); }

bool isResizable(const CanvasItem &item)
{
    return item.as<CanvasNote>() || item.as<CanvasFrame>() || item.as<CanvasShape>() || item.as<CanvasTextElement>();
}

double distance(QPointF a, CanvasPoint b) { return std::hypot(a.x() - b.x, a.y() - b.y); }

// An item with its rect replaced; a stroke's points follow its box.
CanvasItem withRect(const CanvasItem &item, const CanvasRect &rect)
{
    CanvasItem out = item;
    std::visit(
        [&](auto &p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, CanvasBrush>) {
                if (p.points.isEmpty())
                    return;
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
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&CanvasAccessible::factory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    grabGesture(Qt::PinchGesture);
    setAccessibleName(QStringLiteral("canvas"));
    if (m_vm) {
        installHooks();
        connect(m_vm, &CanvasEditorVM::modelChanged, this, &CanvasSurface::rebuildScene);
        connect(m_vm, &CanvasEditorVM::liveRectsChanged, this, &CanvasSurface::rebuildScene);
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
                m_cardInfos.clear();
                update();
            });
        rebuildScene();
    }
    connect(&CanvasTiles::shared(), &CanvasTiles::imageArrived, this, [this](const QUrl &) {
        // Card heights follow the image's aspect.
        if (m_vm)
            m_vm->reproject();
        update();
    });
}

CanvasSurface::~CanvasSurface()
{
    if (m_vm) {
        // A surface made later for the same canvas installs its own.
        m_vm->viewportProvider = nullptr;
        m_vm->zoomCommander = nullptr;
        m_vm->focusCommander = nullptr;
    }
}

void CanvasSurface::installHooks()
{
    QPointer<CanvasSurface> self(this);
    m_vm->viewportProvider = [self]() -> CanvasEditorVM::Viewport {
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
    scheduleSync();
}

CanvasNoteBar *CanvasSurface::noteBar()
{
    if (m_noteBar)
        return m_noteBar;
    QPointer<CanvasSurface> self(this);
    auto t = [self](L key) { return self && self->m_vm ? copyText(key) : rawValue(key); };
    m_noteBar = new CanvasNoteBar(CanvasPalette::canvasColors(), m_dark, t, this);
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
    const QHash<QString, CanvasRect> &live = m_vm->liveRects();
    if (live.isEmpty()) {
        m_scene.rebuild(m_vm->model());
    } else {
        CanvasRenderModel shown = m_vm->model();
        for (CanvasItem &item : shown.items)
            if (const auto it = live.constFind(item.id()); it != live.cend())
                item = withRect(item, *it);
        m_scene.rebuild(shown);
    }
    m_cardInfos.clear();
    CanvasAccessible::modelChanged(this);
    update();
    scheduleSync();
}

void CanvasSurface::scheduleSync()
{
    if (m_syncPending)
        return;
    m_syncPending = true;
    QTimer::singleShot(0, this, [this] {
        m_syncPending = false;
        syncNoteBar();
    });
}

// ---- Viewport ----

void CanvasSurface::viewportChanged()
{
    if (m_vm)
        m_vm->setZoomPercent(m_viewport.percent());
    positionEditor();
    update();
    scheduleSync();
}

void CanvasSurface::setCenter(QPointF center)
{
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
    const auto bounds = CanvasEditorVM::contentBounds(m_scene.model().items);
    if (!bounds) {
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
    const QSet<QString> &selected = m_vm->selectedIDs();
    QList<CanvasItem> items;
    for (const CanvasItem &item : m_scene.model().items)
        if (selected.isEmpty() || selected.contains(item.id()))
            items.append(item);
    const auto bounds = CanvasEditorVM::contentBounds(items);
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
    if (m_needsFit && !size().isEmpty()) {
        m_needsFit = false;
        QTimer::singleShot(0, this, &CanvasSurface::fitToContent);
    }
    positionEditor();
    scheduleSync();
}

void CanvasSurface::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleSync();
}

// ---- Painting ----

CanvasCardInfo CanvasSurface::cardInfo(const QString &itemID) const
{
    if (const auto it = m_cardInfos.constFind(itemID); it != m_cardInfos.cend())
        return *it;
    CanvasCardInfo info;
    if (m_vm) {
        const CanvasEditorVM &vm = *m_vm;
        const std::optional<QString> title = vm.itemTitle(itemID);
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
        info.hue = uuid.isNull() ? 0 : WorkspaceRules::libraryNoteHue(uuid);
    }
    m_cardInfos.insert(itemID, info);
    return info;
}

CanvasPaintState CanvasSurface::paintState() const
{
    CanvasPaintState state;
    state.scene = m_vm ? &m_scene : nullptr;
    state.viewport = m_viewport;
    state.viewport.size = size();
    state.dark = m_dark;
    state.devicePixelRatio = devicePixelRatioF();
    if (m_vm) {
        state.selected = m_vm->selectedIDs();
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
    if (m_vm->selectionColorAvailable()) {
        const QSet<QString> &selected = m_vm->selectedIDs();
        std::optional<QRectF> united;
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
        if (united) {
            noteBar()->syncColors(m_vm->selectionColorIndex(), allShapes, m_viewport.screenRect(*united), m_dark,
                                  size());
            return;
        }
    }
    if (m_noteBar)
        m_noteBar->hideBar(m_dark);
}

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
        if (mode == QStringLiteral("noteTitle")) {
            t.world = QRectF(r.x + 12, r.y + 12, r.width - 24, 24);
            t.text = note->title;
            t.fontSize = 16;
            t.weight = QFont::DemiBold;
            t.italic = false;
            t.inset = 2;
            t.mode = QStringLiteral("noteTitle");
            t.maxLength = 40;
        } else {
            const double title = note->title.isEmpty() ? 0 : 26;
            t.world = QRectF(r.x, r.y + 14 + title, r.width, std::max(70.0, r.height - 14 - title));
            t.text = note->paragraphs.join(QLatin1Char('\n'));
            t.fontSize = note->fontSize;
            t.inset = 14;
            t.maxLength = 1000;
            t.placeholder = copyText(L::canvasStickerPlaceholder);
            if (paint.top && paint.bottom)
                t.gradient = std::make_pair(*paint.top, *paint.bottom);
            else if (paint.top)
                t.background = paint.top;
        }
        return t;
    }
    if (const auto *frame = item->as<CanvasFrame>()) {
        const CanvasRect r = frame->rect;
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
        const CanvasScene::ConnectorGeometry *g = m_scene.connector(m_scene.indexOf(id));
        if (!g)
            return std::nullopt;
        const QSizeF box = CanvasPainter::connectorLabelSize(connector->text);
        const QPointF center = CanvasPainter::connectorLabelCenter(*g);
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
    m_newText.reset();
    if (!target)
        return;
    const double z = m_viewport.zoom;
    const double i = target->inset;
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
    editor->setPlainText(target->text);
    editor->originalText = target->text;
    QTextCursor cursor = editor->textCursor();
    if (target->selectAll)
        cursor.select(QTextCursor::Document);
    else
        cursor.movePosition(QTextCursor::End);
    editor->setTextCursor(cursor);

    QPointer<CanvasSurface> self(this);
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
    QTimer::singleShot(0, editor, [editor] {
        editor->setFocus(Qt::OtherFocusReason);
        editor->reportHeight();
        editor->reportWidth();
    });
}

void CanvasSurface::commitEditing()
{
    if (!m_editor || m_editingID.isEmpty())
        return;
    CanvasInPlaceEditor *editor = m_editor;
    const QString text = editor->toPlainText();
    const std::optional<QString> mode = editor->mode;
    const QString id = m_editingID;
    m_editor = nullptr;
    editor->onCommit = nullptr;
    editor->onEscape = nullptr;
    editor->hide();
    editor->deleteLater(); // the commit may run inside the editor's own event handler
    m_editingID.clear();
    m_editingWorldFrame.reset();
    if (m_vm) {
        m_vm->setEditingID(std::nullopt);
        if (mode == QStringLiteral("frameTitle") || mode == QStringLiteral("noteTitle"))
            m_vm->applyTitle(id, text);
        else
            m_vm->applyText(id, text);
        m_vm->inPlaceEditEnded();
    }
    setFocus(Qt::OtherFocusReason);
    update();
    scheduleSync();
}

void CanvasSurface::positionEditor()
{
    if (!m_editor || m_editingID.isEmpty())
        return;
    m_editor->applyZoom(m_viewport.zoom);
    QRectF world;
    if (m_editingWorldFrame)
        world = *m_editingWorldFrame;
    else if (const auto rect = m_scene.rectOf(m_editingID))
        world = toQRect(*rect);
    const double inset = m_editor->inset();
    m_editor->setGeometry(m_viewport.screenRect(world).adjusted(-inset, -inset, inset, inset).toAlignedRect());
    m_editor->reportHeight();
}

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
    if (!m_editingID.isEmpty()) {
        if (m_editor && m_editor->geometry().contains(v.toPoint()))
            return;
        commitEditing();
    }
    if (m_spaceDown || vm.tool() == CanvasEditorVM::Tool::pan) {
        setDrag(CanvasDrag::Pan{v, m_viewport.center});
        return;
    }
    using Tool = CanvasEditorVM::Tool;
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
        vm.pushUndoSnapshot();
        setDrag(CanvasDrag::Erase{});
        erase(w);
        return;
    default:
        break;
    }
    const bool shift = modifiers & Qt::ShiftModifier;
    if (clickCount >= 2) {
        if (const int frame = m_scene.titleStripFrame(w); frame >= 0) {
            beginEditing(m_scene.item(frame).id(), std::nullopt);
            return;
        }
        const int hit = m_scene.selectionHit(m_scene.hitElements(w, m_viewport.zoom));
        if (hit >= 0) {
            const CanvasItem &item = m_scene.item(hit);
            if (item.as<CanvasTextElement>() || item.as<CanvasConnector>()) {
                beginEditing(item.id(), std::nullopt);
                return;
            }
            if (const auto *note = item.as<CanvasNote>()) {
                const bool onTitle = !note->title.isEmpty() && w.y() >= note->rect.y
                                  && w.y() <= note->rect.y + kNoteTitleBand;
                beginEditing(note->id, onTitle ? std::optional<QString>(QStringLiteral("noteTitle")) : std::nullopt);
                return;
            }
        }
    }
    const QSet<QString> &selected = vm.selectedIDs();
    const CanvasItem *single = selected.size() == 1 ? m_scene.find(*selected.cbegin()) : nullptr;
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
                const QPointF c = m_viewport.toView(point);
                if (std::abs(c.x() - v.x()) <= CanvasScene::kResizeHandle
                    && std::abs(c.y() - v.y()) <= CanvasScene::kResizeHandle) {
                    setDrag(CanvasDrag::Resize{single->id(), corner, r, w, false});
                    return;
                }
            }
        }
    }
    if (!shift && single) {
        if (single->as<CanvasConnector>()) {
            if (const CanvasScene::ConnectorGeometry *g = m_scene.connector(m_scene.indexOf(single->id()))) {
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
        if (!vm.selectedIDs().contains(id))
            vm.select(id);
        const QStringList ids = vm.expandFrameIDs(vm.selectedIDs());
        QHash<QString, CanvasRect> originals;
        for (const QString &moving : ids)
            if (const auto rect = m_scene.rectOf(moving))
                originals.insert(moving, *rect);
        if (!originals.isEmpty())
            setDrag(CanvasDrag::Move{QList<QString>(ids.cbegin(), ids.cend()), w, originals, false});
        update();
        return;
    }
    if (clickCount < 2) {
        vm.setSelectedIDs({});
        setDrag(CanvasDrag::Marquee{w, w});
        return;
    }
    const CanvasRect rect{w.x() - 110, w.y() - 70, 220, 140};
    if (const auto created = vm.createStickyNote(rect))
        beginEditing(*created, std::nullopt);
    update();
}

void CanvasSurface::mouseMoveEvent(QMouseEvent *event)
{
    m_cursorView = event->position();
    m_cursorWorld = m_viewport.toWorld(m_cursorView);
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
        setCenter(pan->startCenter - (v - pan->startView) / m_viewport.zoom);
        return;
    }
    if (!m_vm)
        return;
    CanvasEditorVM &vm = *m_vm;
    if (auto *marquee = std::get_if<CanvasDrag::Marquee>(&m_drag)) {
        marquee->current = w;
        QSet<QString> ids;
        for (int index : m_scene.intersecting(CanvasDrag::spanned(marquee->start, marquee->current)))
            ids.insert(m_scene.item(index).id());
        vm.setSelectedIDs(ids);
        update();
    } else if (auto *move = std::get_if<CanvasDrag::Move>(&m_drag)) {
        const QPointF delta = w - move->startWorld;
        if (delta.isNull())
            return;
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
        const double minW = note ? 220 : 24, minH = note ? 140 : 24;
        const CanvasRect s = resize->startRect;
        const double dx = w.x() - resize->startWorld.x(), dy = w.y() - resize->startWorld.y();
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
    CanvasDrag::Kind finished = std::exchange(m_drag, CanvasDrag::None{});
    CanvasEditorVM *vm = m_vm;
    auto isClick = [](const CanvasDrag::Create &c) {
        return std::abs(c.current.x() - c.start.x()) <= kClickSlop && std::abs(c.current.y() - c.start.y()) <= kClickSlop;
    };
    if (!vm) {
        update();
        return;
    }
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
            rect.width = std::max(rect.width, 220.0);
            rect.height = std::max(rect.height, 140.0);
            made = vm->createStickyNote(rect);
            break;
        }
        case CanvasDrag::CreateKind::Text: {
            const CanvasRect rect = click ? CanvasRect{create->start.x(), create->start.y(), 400, 28} : toCanvasRect(dragged);
            made = vm->createTextElement(rect);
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
        vm->setTool(CanvasEditorVM::Tool::select);
        if (made) {
            vm->select(*made);
            beginEditing(*made, std::nullopt);
        }
        updateCursor();
    } else if (const auto *freehand = std::get_if<CanvasDrag::Freehand>(&finished)) {
        QList<CanvasPoint> points;
        for (const QPointF &p : freehand->points)
            points.append(toCanvasPoint(p));
        if (points.size() == 1)
            points.append({points.first().x + 0.5, points.first().y});
        vm->addBrushStroke(points, kStrokeWidth);
    } else if (const auto *connect = std::get_if<CanvasDrag::Connect>(&finished)) {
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
        const CanvasItem *item = m_scene.find(reconnect->connectorID);
        const auto *connector = item ? item->as<CanvasConnector>() : nullptr;
        if (moved > kReconnectSlop / m_viewport.zoom && connector) {
            const CanvasEndpoint &other = reconnect->which == u"source" ? connector->target : connector->source;
            const QString otherID = other.kind == CanvasEndpoint::Kind::Id ? other.id : QString();
            const int target = m_scene.magnetTarget(w, m_viewport.zoom, QString());
            const auto box = target >= 0 ? m_scene.itemRect(target) : std::nullopt;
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
    const int hit = m_scene.selectionHit(m_scene.hitElements(world, m_viewport.zoom));
    if (hit < 0)
        return;
    m_vm->eraseItems({m_scene.item(hit).id()});
}

bool CanvasSurface::hoverChanged()
{
    const Hover before = m_hover;
    updateCursor();
    Hover now = m_hover;
    if (m_vm && m_vm->selectedIDs().size() == 1) {
        const QString id = *m_vm->selectedIDs().cbegin();
        const int index = m_scene.indexOf(id);
        if (const CanvasScene::ConnectorGeometry *g = m_scene.connector(index)) {
            const double reach = kEndGrab / m_viewport.zoom;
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
        if (!decided)
            shape = m_scene.selectionHit(m_scene.hitElements(m_cursorWorld, m_viewport.zoom)) >= 0
                      ? Qt::PointingHandCursor
                      : Qt::ArrowCursor;
    }
    m_hover.cursor = shape;
    if (cursor().shape() != shape)
        setCursor(shape);
}

void CanvasSurface::wheelEvent(QWheelEvent *event)
{
    // Ctrl alone: Shift+wheel stays a sideways scroll.
    if (event->modifiers() & KeyMap::qtModifiers(KeyMap::Command)) {
        const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
        const double factor = m_wheelZoom.take(delta);
        if (factor != 1)
            setZoom(m_viewport.zoom * factor, event->position());
        event->accept();
        return;
    }
    m_wheelZoom.reset();
    const QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta());
    setCenter(m_viewport.center - delta / m_viewport.zoom);
    event->accept();
}

bool CanvasSurface::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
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
        if (plain.contains(key->key()) || (command && commands.contains(key->key()))) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// ---- Edit commands ----

bool CanvasSurface::canPerformEditCommand(EditCommand command) const
{
    if (!m_vm)
        return false;
    const CanvasEditorVM &vm = *m_vm;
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
        event->accept();
        return;
    }
    CanvasEditorVM &vm = *m_vm;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QSet<QString> &selected = vm.selectedIDs();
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
    if ((mods & Qt::ShiftModifier) && (key == Qt::Key_2 || key == Qt::Key_At)) {
        if (vm.zoomCommander)
            vm.zoomCommander(CanvasEditorVM::ZoomCommand::selection());
        return true;
    }
    const QKeyCombination combo = event->keyCombination();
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
    if (!m_spaceDown)
        return;
    m_spaceDown = false;
    setCursor(Qt::ArrowCursor);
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
    const CanvasPoint at = toCanvasPoint(m_viewport.toWorld(event->position()));
    if (item->type == u"sticker")
        m_vm->insertStickerNote(item->id, at);
    else
        m_vm->insertItemCard(item->id, at);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
