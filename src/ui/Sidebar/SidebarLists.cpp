#include "SidebarLists.h"

#include "DesignSystem/ViewUtilities.h"
#include "Backend/NativeModels.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/Layouts.h"
#include "DesignSystem/Theme.h"
#include "SidebarPaint.h"
#include "SidebarRules.h"
#include "Store/NativeAppState.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceRules.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

namespace {

using SidebarPaint::tone;

QColor folderColor(double hue)
{
    return QColor::fromHsvF(std::clamp(hue / 360.0, 0.0, 1.0), 0.7283236994219652, 0.865, 1.0);
}

QRectF drawnRow(const QRect &rect)
{
    return QRectF(rect).adjusted(0, 0, 0, -1); // 29 of the 30 a row takes
}

void fillRow(QPainter &p, const QRectF &row, const QColor &fill)
{
    if (fill.alpha() == 0)
        return;
    QPainterPath path;
    path.addRoundedRect(row, 8, 8);
    p.fillPath(path, fill);
}

void paintInsertionLine(QPainter &p, const QRectF &row, bool before)
{
    const qreal y = before ? row.top() : row.bottom() - 2;
    p.fillRect(QRectF(row.left() + 8, y, row.width() - 16, 2), tone(DS::agentAccent()));
}

QStringList droppedTexts(const QMimeData *mime)
{
    if (!mime || !mime->hasText())
        return {};
    return {mime->text()};
}

} // namespace

// ---------------------------------------------------------------- TreeMoreButton

TreeMoreButton::TreeMoreButton(const QList<QuorrelMenuItem> &items, L help, QWidget *parent)
    : ProductDropdown(240, 8, false, parent), m_icon(new AppIconView(AppIcon::More, 14))
{
    m_icon->setColor(DS::tertiary());
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    setLabel(m_icon);
    setFixedSize(24, 24);
    Kit::followLanguage(this, [this, help] {
        setToolTip(SidebarPaint::copy(help));
        setAccessibleName(SidebarPaint::copy(help));
    });
    for (const QuorrelMenuItem &item : items)
        addRow(item.button());
    connect(this, &KitButton::hoveringChanged, this,
            [this](bool hovering) { m_icon->setColor(hovering ? DS::ink() : DS::tertiary()); });
}

QString ChatThreadKeys::key(const QJsonObject &row)
{
    return SidebarRules::threadID(row);
}

QString ChatThreadKeys::title(const QJsonObject &row)
{
    return SidebarRules::threadTitle(row).value_or(SidebarPaint::copy(L::newChat));
}

// ---------------------------------------------------------------- SidebarListView

SidebarListView::SidebarListView(WorkspaceVM &vm, QWidget *parent)
    : QListView(parent), m_vm(vm), m_menu(new QuorrelContextMenu(viewport()))
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(true);
    setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setViewportMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // After the menu's own filter, so this one runs first and hands it the row's entries.
    viewport()->installEventFilter(this);
}

void SidebarListView::setViewportHeight(qreal height)
{
    m_viewportHeight = height;
    updateHeight();
}

int SidebarListView::contentHeight() const
{
    const int rows = model() ? model()->rowCount() : 0;
    return rows == 0 ? 0 : rows * rowHeight + bottomInset;
}

void SidebarListView::updateHeight()
{
    const std::optional<qreal> h = SidebarRules::innerListHeight(contentHeight(), m_viewportHeight);
    setFixedHeight(int(std::ceil(h.value_or(contentHeight()))));
    emit contentHeightChanged();
}

void SidebarListView::setHovered(int row)
{
    if (m_hovered == row)
        return;
    m_hovered = row;
    viewport()->update();
    refreshMoreButton();
}

void SidebarListView::refreshMoreButton()
{
    // An open menu stays where it was opened, whatever the pointer does meanwhile.
    if (m_more && m_more->isPresented())
        return;
    int row = -1;
    if (model())
        for (int r = 0; r < model()->rowCount(); ++r)
            if (moreButtonShown(r)) {
                row = r;
                break;
            }
    if (row < 0) {
        delete m_more;
        m_moreRow = -1;
        return;
    }
    if (!m_more || m_moreRow != row) {
        delete m_more;
        m_more = new TreeMoreButton(menuItems(row), L::more, viewport());
        m_moreRow = row;
        connect(m_more, &ProductDropdown::presentedChanged, this, [this](bool open) {
            if (!open)
                QMetaObject::invokeMethod(this, &SidebarListView::refreshMoreButton, Qt::QueuedConnection);
        });
    }
    const QRect rect = visualRect(model()->index(row, 0));
    // 8 in from the right edge, pushed 3 further out.
    m_more->move(rect.right() - 8 + 3 - 24 + 1, rect.top() + (rowHeight - 1 - 24) / 2);
    m_more->show();
    m_more->raise();
}

bool SidebarListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            const QModelIndex index = indexAt(mouse->position().toPoint());
            m_menu->setItems(index.isValid() ? menuItems(index.row()) : QList<QuorrelMenuItem>{});
        }
    }
    return QListView::eventFilter(watched, event);
}

void SidebarListView::contextMenuEvent(QContextMenuEvent *event)
{
    // A right press opens the menu on the viewport; this is the menu key's, over the current row.
    const QModelIndex current = currentIndex();
    if (event->reason() != QContextMenuEvent::Keyboard || !current.isValid()) {
        event->ignore();
        return;
    }
    m_menu->setItems(menuItems(current.row()));
    m_menu->openOver(visualRect(current));
    event->accept();
}

void SidebarListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    const int key = event->key();
    if (current.isValid() && event->modifiers() == Qt::NoModifier
        && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        rowClicked(current.row(), QPoint(-1, -1));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void SidebarListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid())
        return;
    QPainter p(viewport());
    QPainterPath shape;
    shape.addRoundedRect(drawnRow(visualRect(current)), 8, 8);
    paintKitFocusRing(p, shape);
}

void SidebarListView::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    // Tab into a list scrolled away from its current row brings that row into view, where
    // its focus ring shows; a click keeps the list where the user is looking.
    const Qt::FocusReason reason = event->reason();
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && currentIndex().isValid())
        scrollTo(currentIndex());
    viewport()->update();
}

void SidebarListView::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void SidebarListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressRow = index.isValid() ? index.row() : -1;
    m_pressPos = event->position().toPoint();
    event->accept();
}

void SidebarListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    setHovered(index.isValid() ? index.row() : -1);
    if (m_pressPos && m_pressRow >= 0 && (event->buttons() & Qt::LeftButton)
        && (pos - *m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        const int row = m_pressRow;
        m_pressPos.reset();
        m_pressRow = -1;
        startRowDrag(row);
    }
}

void SidebarListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressPos && m_pressRow >= 0) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && index.row() == m_pressRow)
            rowClicked(index.row(), event->position().toPoint());
    }
    m_pressPos.reset();
    m_pressRow = -1;
}

void SidebarListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // The rows move under a still pointer: the hovered row, and with it the More button,
    // is the one under the pointer now.
    if (viewport()->underMouse()) {
        const QModelIndex index = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
        setHovered(index.isValid() ? index.row() : -1);
    }
}

void SidebarListView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    setHovered(-1);
}

void SidebarListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    refreshMoreButton();
}

void SidebarListView::edgeScroll(int row)
{
    if (!model() || model()->rowCount() == 0)
        return;
    if (row == 0)
        scrollToTop();
    else if (row == model()->rowCount() - 1)
        scrollToBottom();
}

// ---------------------------------------------------------------- Folder rows

namespace {

struct FolderNameLayout {
    QRectF rect;
    QFont font;
};

// Where a folder row's name goes within the drawn row: right of the marker, left of the
// count, or of the More button while the row is hovered.
FolderNameLayout folderNameLayout(const FolderTreeRow &row, const QRectF &rect, bool hovering, bool active)
{
    const qreal left = rect.left() + 12 + 14 * row.depth + 16 + 8;
    qreal right = rect.right() - 8;
    if (hovering) {
        right -= 24 - 3 + 8;
    } else if (row.folder.itemCount >= 1) {
        const QFont countFont = DS::font(11, GeneratedFontWeights::semibold);
        right -= QFontMetricsF(countFont).horizontalAdvance(QString::number(row.folder.itemCount)) + 8;
    }
    return {QRectF(left, rect.top(), std::max<qreal>(0, right - left), rect.height()),
            DS::font(12, active ? GeneratedFontWeights::semibold : GeneratedFontWeights::regular)};
}

} // namespace

class FolderRowDelegate : public QStyledItemDelegate {
public:
    explicit FolderRowDelegate(FolderTreeView *view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {0, SidebarListView::rowHeight};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const FolderTreeRow &row = m_view->treeModel()->record(index.row());
        const FavoriteFolder &folder = row.folder;
        const QRectF rect = drawnRow(option.rect);
        const bool hovering = m_view->hoveredRow() == index.row();
        const bool active = m_view->isActive(folder);
        const bool dropTarget = m_view->dropTargetId() == folder.id;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The guide lines span the whole row and reach into the one above, unclipped.
        FolderTreeLines::paint(*p, {row.depth, row.isFirst, row.isLast, row.ancestorLines}, QRectF(option.rect));
        if (dropTarget || hovering)
            fillRow(*p, rect, tone(DS::hover()));
        else if (active)
            fillRow(*p, rect, tone(DS::actionMuted()));

        const qreal left = rect.left() + 12 + 14 * row.depth;
        const QPointF markerCentre(left + 8, rect.center().y());
        const QColor colour = folderColor(folder.hue);
        p->setPen(Qt::NoPen);
        p->setBrush(colour);
        if (canRenderFolderEmoji(folder.emoji)) {
            p->drawEllipse(markerCentre, 9, 9);
            p->setFont(DS::font(10));
            p->setPen(tone(DS::ink()));
            p->drawText(QRectF(markerCentre.x() - 9, markerCentre.y() - 9, 18, 18), Qt::AlignCenter, *folder.emoji);
        } else {
            p->drawEllipse(markerCentre, 3.5, 3.5);
        }

        if (!hovering && folder.itemCount >= 1) {
            const QFont countFont = DS::font(11, GeneratedFontWeights::semibold);
            const QString count = QString::number(folder.itemCount);
            const qreal w = QFontMetricsF(countFont).horizontalAdvance(count);
            const qreal right = rect.right() - 8;
            p->setFont(countFont);
            p->setPen(tone(DS::tertiary()));
            p->drawText(QRectF(right - w, rect.top(), w, rect.height()), Qt::AlignVCenter | Qt::AlignRight, count);
        }
        const FolderNameLayout nameAt = folderNameLayout(row, rect, hovering, active);
        p->setFont(nameAt.font);
        p->setPen(tone(active ? DS::ink() : DS::secondary()));
        const QString name =
            QFontMetricsF(nameAt.font).elidedText(folder.displayName(), Qt::ElideRight, nameAt.rect.width());
        p->drawText(nameAt.rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);

        if (m_view->reorderTargetId() == folder.id)
            paintInsertionLine(*p, rect, m_view->reorderBefore(folder.id));
        p->restore();
    }

private:
    FolderTreeView *m_view;
};

std::optional<QUuid> FolderTreeView::folderDragActive;

FolderTreeView::FolderTreeView(WorkspaceVM &vm, QWidget *parent)
    : SidebarListView(vm, parent), m_model(new FolderTreeModel(this))
{
    setModel(m_model);
    setItemDelegate(new FolderRowDelegate(this));
    // The selection is the folder shown, set from the workspace alone (selectionCommand).
    setSelectionMode(QAbstractItemView::SingleSelection);
    Kit::followLanguage(this, [this] { setAccessibleName(SidebarPaint::copy(L::folder)); });
    connect(&vm, &WorkspaceVM::recordsChanged, this, &FolderTreeView::reload);
    for (auto changed : {&WorkspaceVM::sectionChanged, &WorkspaceVM::activeFolderIdChanged, &WorkspaceVM::chatModeChanged})
        connect(&vm, changed, this, [this] {
            selectActive();
            viewport()->update();
        });
    connect(&Theme::shared(), &Theme::changed, viewport(), qOverload<>(&QWidget::update));
    reload();
}

void FolderTreeView::reload()
{
    const int before = m_model->rowCount();
    m_model->apply(WorkspaceRules::folderTreeRows(vm().sidebarFolders()));
    // A row's guide lines depend on its neighbours: repaint the whole list.
    viewport()->update();
    if (before != m_model->rowCount())
        updateHeight();
    selectActive();
    refreshMoreButton();
}

void FolderTreeView::selectActive()
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (isActive(m_model->record(row).folder)) {
            const QModelIndex index = m_model->index(row, 0);
            if (!selectionModel()->isSelected(index))
                selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
            return;
        }
    if (selectionModel()->hasSelection())
        selectionModel()->clearSelection();
}

QItemSelectionModel::SelectionFlags FolderTreeView::selectionCommand(const QModelIndex &, const QEvent *) const
{
    // Neither the arrows nor a press select: a click shows the folder, and the folder shown is selected.
    return QItemSelectionModel::NoUpdate;
}

bool FolderTreeView::isActive(const FavoriteFolder &folder) const
{
    // The chat covers the section while it shows: the chat is the one place highlighted.
    return !vm().chatMode() && vm().section() == WorkspaceSection::library && vm().activeFolderId() == folder.id;
}

QList<QuorrelMenuItem> FolderTreeView::menuItems(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return {};
    const FavoriteFolder folder = m_model->record(row).folder;
    QPointer<FolderTreeView> self(this);
    QuorrelMenuItem rename{SidebarPaint::copy(L::renameFolder), AppIcon::Edit, false, false, [self, folder] {
                               if (!self)
                                   return;
                               self->vm().setFolderEditor(
                                   FolderEditorTarget{folder, folder.displayName(), folder.emoji, folder.hue});
                               emit self->folderEditRequested(folder.id);
                           }};
    QuorrelMenuItem remove{SidebarPaint::copy(L::deleteFolder), AppIcon::Trash, true, folder.isDefault, [self, folder] {
                               if (self)
                                   self->confirmDeleteFolder(folder);
                           }};
    return {rename, remove};
}

void FolderTreeView::confirmDeleteFolder(const FavoriteFolder &folder)
{
    if (QApplication::activeModalWidget() || m_alert)
        return;
    // The app's own confirmation, like every other deletion: Cancel is the default.
    auto *sheet = new DangerConfirmSheet(SidebarPaint::copy(L::deleteFolder), folder.displayName(),
                                         SidebarPaint::copy(L::deleteFolderConfirm), SidebarPaint::copy(L::deleteFolder),
                                         window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<WorkspaceVM> vmGuard(&vm());
    connect(sheet, &DangerConfirmSheet::confirmed, this, [vmGuard, folder] {
        if (vmGuard)
            vmGuard->deleteFolder(folder);
    });
    m_alert = sheet;
    sheet->open();
}

bool FolderTreeView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // A name cut at the row's width is offered whole.
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        QString text;
        if (index.isValid()) {
            const FolderTreeRow &row = m_model->record(index.row());
            const QRect rect = visualRect(index);
            const FolderNameLayout nameAt = folderNameLayout(row, drawnRow(rect), hoveredRow() == index.row(),
                                                             isActive(row.folder));
            const QString name = row.folder.displayName();
            if (QFontMetricsF(nameAt.font).horizontalAdvance(name) > nameAt.rect.width())
                text = name;
        }
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
        return true;
    }
    return SidebarListView::viewportEvent(event);
}

void FolderTreeView::rowClicked(int row, QPoint)
{
    vm().navigate(WorkspaceSection::library, m_model->record(row).folder.id);
}

void FolderTreeView::startRowDrag(int row)
{
    const QUuid id = m_model->record(row).folder.id;
    auto *mime = new QMimeData;
    mime->setText(SidebarRules::folderDragText(id));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(viewport()->grab(visualRect(m_model->index(row, 0))));
    folderDragActive = id;
    QPointer<FolderTreeView> self(this);
    drag->exec(Qt::MoveAction);
    // However the drag ended (a row, elsewhere, Escape), no folder drag is pending now.
    folderDragActive.reset();
    if (self) {
        self->setReorderTarget(std::nullopt, -1);
        self->setDropTarget(std::nullopt, -1);
    }
}

void FolderTreeView::setDropTarget(const std::optional<QUuid> &id, int row)
{
    if (m_dropTarget == id)
        return;
    m_dropTarget = id;
    viewport()->update();
    if (id)
        edgeScroll(row);
}

void FolderTreeView::setReorderTarget(const std::optional<QUuid> &id, int row)
{
    if (m_reorderTarget == id)
        return;
    m_reorderTarget = id;
    viewport()->update();
    if (id)
        edgeScroll(row);
}

void FolderTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
    // A drag the tree can take somewhere is taken on entering, whatever the row under the
    // pointer says: a folder's drag enters on its own row, which takes no drop, and a refused
    // entry would keep every later move over the other rows from reaching the tree.
    const QStringList texts = droppedTexts(event->mimeData());
    const bool ours = folderDragActive ? !texts.isEmpty() && texts.first().startsWith(QLatin1String("folder:"))
                                       : SidebarRules::droppedLibraryItem(event->mimeData()).has_value();
    if (ours)
        event->acceptProposedAction();
}

void FolderTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) {
        setReorderTarget(std::nullopt, -1);
        setDropTarget(std::nullopt, -1);
        event->ignore();
        return;
    }
    const FavoriteFolder &folder = m_model->record(index.row()).folder;
    const QStringList texts = droppedTexts(event->mimeData());
    if (folderDragActive) {
        setDropTarget(std::nullopt, -1);
        const bool targets = *folderDragActive != folder.id && !texts.isEmpty()
                             && texts.first().startsWith(QLatin1String("folder:"));
        setReorderTarget(targets ? std::optional<QUuid>(folder.id) : std::nullopt, index.row());
        event->setAccepted(targets);
        return;
    }
    setReorderTarget(std::nullopt, -1);
    const bool carriesItem = SidebarRules::droppedLibraryItem(event->mimeData()).has_value();
    setDropTarget(carriesItem ? std::optional<QUuid>(folder.id) : std::nullopt, index.row());
    event->setAccepted(carriesItem);
}

void FolderTreeView::dragLeaveEvent(QDragLeaveEvent *)
{
    setReorderTarget(std::nullopt, -1);
    setDropTarget(std::nullopt, -1);
}

void FolderTreeView::dropEvent(QDropEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    setReorderTarget(std::nullopt, -1);
    setDropTarget(std::nullopt, -1);
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    const FavoriteFolder folder = m_model->record(index.row()).folder;
    const QStringList texts = droppedTexts(event->mimeData());
    if (!texts.isEmpty() && texts.first().startsWith(QLatin1String("folder:"))) {
        const qreal y = event->position().y() - visualRect(index).top();
        const std::optional<SidebarRules::FolderReorder> reorder =
            SidebarRules::folderDrop(folderDragActive, folder.id, texts, y);
        if (!reorder) {
            event->ignore();
            return;
        }
        m_reorderBefore.insert(folder.id, reorder->before);
        folderDragActive.reset();
        event->acceptProposedAction();
        // Only the target's siblings are reordered: the store ignores a folder from another parent.
        vm().appState().reorderFolders(folder.parentID, reorder->moving, reorder->target, reorder->before);
        return;
    }
    const std::optional<QUuid> item = SidebarRules::droppedLibraryItem(event->mimeData());
    if (!item) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    vm().dropLibraryItem(*item, folder.id);
}

// ---------------------------------------------------------------- Chat history rows

class ChatRowDelegate : public QStyledItemDelegate {
public:
    explicit ChatRowDelegate(ChatHistoryView *view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {0, SidebarListView::rowHeight};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QJsonObject &row = m_view->historyModel()->record(index.row());
        const QString id = SidebarRules::threadID(row);
        const QRectF rect = drawnRow(option.rect);
        const bool hovering = m_view->hoveredRow() == index.row();
        const bool active = m_view->isActive(row);
        const bool pinned = SidebarRules::threadPinned(row);
        const bool editing = m_view->renaming() && SidebarRules::threadID(*m_view->renaming()) == id;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (editing) {
            p->restore();
            return; // the rename field covers the row
        }
        if (active)
            fillRow(*p, rect, tone(DS::actionMuted()));
        else if (hovering)
            fillRow(*p, rect, tone(DS::hover()));
        if (pinned || hovering)
            IconRenderer::paint(*p, ChatHistoryView::pinRect(option.rect), AppIcon::Pin, 11,
                                tone(pinned ? DS::agentAccentStrong() : DS::tertiary()), QFont::Normal, pinned);
        const qreal left = rect.left() + 12 + 16 + 8;
        const qreal right = rect.right() - 8 - (hovering ? 24 - 3 + 8 : 0);
        const QFont font = DS::font(12, active ? GeneratedFontWeights::semibold : GeneratedFontWeights::regular);
        p->setFont(font);
        p->setPen(tone(active ? DS::ink() : DS::secondary()));
        const QString title = QFontMetricsF(font).elidedText(ChatThreadKeys::title(row), Qt::ElideRight,
                                                             std::max<qreal>(0, right - left));
        p->drawText(QRectF(left, rect.top(), std::max<qreal>(0, right - left), rect.height()),
                    Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
        if (m_view->reorderTargetId() == id)
            paintInsertionLine(*p, rect, m_view->reorderBefore(id));
        p->restore();
    }

private:
    ChatHistoryView *m_view;
};

std::optional<QString> ChatHistoryView::chatDragActive;

ChatHistoryView::ChatHistoryView(WorkspaceVM &vm, QWidget *parent)
    : SidebarListView(vm, parent), m_model(new ChatHistoryModel(this))
{
    setModel(m_model);
    setItemDelegate(new ChatRowDelegate(this));
    Kit::followLanguage(this, [this] {
        setAccessibleName(AC::t(AC::Key::history));
        if (m_field)
            m_field->setPlaceholderText(AC::t(AC::Key::rename));
    });
    NativeChatRoom &room = vm.chatRoom();
    connect(&room, &NativeChatRoom::historyChanged, this, &ChatHistoryView::reload);
    connect(&room, &NativeChatRoom::messagesChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&room, &NativeChatRoom::threadTitleChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&vm, &WorkspaceVM::chatModeChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&Theme::shared(), &Theme::changed, viewport(), qOverload<>(&QWidget::update));
    reload();
}

void ChatHistoryView::reload()
{
    const int before = m_model->rowCount();
    m_model->apply(vm().chatRoom().history());
    if (before != m_model->rowCount())
        updateHeight();
    // The rename stays with its thread wherever the reload put it; a thread that left ends it.
    if (m_renaming && rowOfThread(SidebarRules::threadID(*m_renaming)) < 0)
        cancelRename();
    placeRenameField();
    refreshMoreButton();
    viewport()->update();
}

int ChatHistoryView::rowOfThread(const QString &id) const
{
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (SidebarRules::threadID(m_model->record(r)) == id)
            return r;
    return -1;
}

bool ChatHistoryView::isActive(const QJsonObject &row) const
{
    const std::optional<QString> open = vm().chatRoom().threadID();
    return vm().chatMode() && open && *open == SidebarRules::threadID(row);
}

QRect ChatHistoryView::pinRect(const QRect &row)
{
    return QRect(row.left() + 12, row.top() + (rowHeight - 1 - 16) / 2, 16, 16);
}

bool ChatHistoryView::moreButtonShown(int row) const
{
    if (m_renaming && rowOfThread(SidebarRules::threadID(*m_renaming)) == row)
        return false;
    return SidebarListView::moreButtonShown(row);
}

QList<QuorrelMenuItem> ChatHistoryView::menuItems(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return {};
    // The entries act on the thread as it is now, not on whatever later sits at this row.
    const QJsonObject thread = m_model->record(row);
    if (m_renaming && SidebarRules::threadID(*m_renaming) == SidebarRules::threadID(thread))
        return {};
    QPointer<ChatHistoryView> self(this);
    QuorrelMenuItem rename{AC::t(AC::Key::rename), AppIcon::Edit, false, false, [self, thread] {
                               if (self)
                                   self->beginRename(thread);
                           }};
    QuorrelMenuItem remove{AC::t(AC::Key::deleteChat), AppIcon::Trash, true, false, [self, thread] {
                               if (self)
                                   self->vm().setChatDeleteTarget(thread);
                           }};
    return {rename, remove};
}

QLineEdit *ChatHistoryView::renameField() const
{
    if (m_field)
        return m_field;
    // Made at the first rename: a line edit lays out its text as it is made and again for its font,
    // which the start of every window would pay for a field it rarely shows.
    auto *self = const_cast<ChatHistoryView *>(this);
    QLineEdit *field = new QLineEdit(viewport());
    self->m_field = field;
    // Beneath the row's buttons, as when it was made with the view.
    field->lower();
    field->hide();
    field->setPlaceholderText(AC::t(AC::Key::rename));
    field->setFont(DS::font(12));
    field->setFrame(false);
    field->setTextMargins(6, 4, 6, 4);
    SidebarPaint::styleSheet(field, [] {
        return QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; }")
            .arg(tone(DS::surface()).name(QColor::HexArgb), tone(DS::ink()).name(QColor::HexArgb),
                 tone(DS::agentAccent().withAlpha(0.38)).name(QColor::HexArgb));
    });
    connect(field, &QLineEdit::returnPressed, self, &ChatHistoryView::commitRename);
    field->installEventFilter(self);
    return field;
}

void ChatHistoryView::beginRename(const QJsonObject &row)
{
    m_renaming = row;
    renameField()->setText(SidebarRules::threadTitle(row).value_or(QString()));
    placeRenameField();
    m_field->show();
    m_field->setFocus();
    m_field->selectAll();
    refreshMoreButton();
    viewport()->update();
}

void ChatHistoryView::commitRename()
{
    if (!m_renaming)
        return;
    const QJsonObject row = *m_renaming;
    const QString draft = m_field->text();
    cancelRename();
    if (const std::optional<QString> title = SidebarRules::renameToSend(draft, row))
        vm().chatRoom().renameThread(row, *title);
}

void ChatHistoryView::cancelRename()
{
    // The field going away with the keyboard would pass it down the window's tab chain (to the
    // account button, or into the transcript): the chat's row takes it back first.
    if (m_renaming && m_field && m_field->hasFocus()) {
        const int row = rowOfThread(SidebarRules::threadID(*m_renaming));
        if (row >= 0)
            setCurrentIndex(m_model->index(row, 0));
        setFocus(Qt::OtherFocusReason);
    }
    m_renaming.reset();
    if (m_field)
        m_field->hide();
    viewport()->update();
    refreshMoreButton();
}

void ChatHistoryView::placeRenameField()
{
    if (!m_renaming)
        return;
    const int row = rowOfThread(SidebarRules::threadID(*m_renaming));
    if (row < 0 || !m_field)
        return;
    m_field->setGeometry(visualRect(m_model->index(row, 0)).adjusted(0, 0, 0, -1));
}

bool ChatHistoryView::eventFilter(QObject *watched, QEvent *event)
{
    // Escape leaves the rename without sending anything.
    if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        cancelRename();
        return true;
    }
    return SidebarListView::eventFilter(watched, event);
}

void ChatHistoryView::resizeEvent(QResizeEvent *event)
{
    SidebarListView::resizeEvent(event);
    placeRenameField();
}

void ChatHistoryView::scrollContentsBy(int dx, int dy)
{
    SidebarListView::scrollContentsBy(dx, dy);
    placeRenameField();
}

void ChatHistoryView::rowClicked(int row, QPoint pos)
{
    const QJsonObject thread = m_model->record(row);
    const bool pinShown = SidebarRules::threadPinned(thread) || hoveredRow() == row;
    if (pinShown && pinRect(visualRect(m_model->index(row, 0))).contains(pos)) {
        vm().chatRoom().togglePin(thread);
        return;
    }
    vm().chatRoom().open(SidebarRules::threadID(thread));
    vm().openChat(QString());
}

void ChatHistoryView::startRowDrag(int row)
{
    const QJsonObject thread = m_model->record(row);
    if (SidebarRules::threadPinned(thread) || m_renaming)
        return;
    const QString id = SidebarRules::threadID(thread);
    auto *mime = new QMimeData;
    mime->setText(SidebarRules::chatDragText(id));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(viewport()->grab(visualRect(m_model->index(row, 0))));
    chatDragActive = id;
    QPointer<ChatHistoryView> self(this);
    drag->exec(Qt::MoveAction);
    // However the drag ended, no thread drag is pending now.
    chatDragActive.reset();
    if (self && self->m_reorderTarget) {
        self->m_reorderTarget.reset();
        self->viewport()->update();
    }
}

void ChatHistoryView::dragEnterEvent(QDragEnterEvent *event)
{
    event->acceptProposedAction();
    dragMoveEvent(event);
}

void ChatHistoryView::dragMoveEvent(QDragMoveEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    std::optional<QString> target;
    if (index.isValid() && SidebarRules::chatDropTargets(chatDragActive, m_model->record(index.row())))
        target = SidebarRules::threadID(m_model->record(index.row()));
    if (target != m_reorderTarget) {
        m_reorderTarget = target;
        viewport()->update();
    }
    event->setAccepted(index.isValid() && event->mimeData()->hasText());
}

void ChatHistoryView::dragLeaveEvent(QDragLeaveEvent *)
{
    if (m_reorderTarget) {
        m_reorderTarget.reset();
        viewport()->update();
    }
}

void ChatHistoryView::dropEvent(QDropEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (m_reorderTarget) {
        m_reorderTarget.reset();
        viewport()->update();
    }
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    const QJsonObject row = m_model->record(index.row());
    const qreal y = event->position().y() - visualRect(index).top();
    const SidebarRules::ChatDrop drop =
        SidebarRules::chatDrop(chatDragActive, row, droppedTexts(event->mimeData()), y);
    if (drop.clearsDragActive)
        chatDragActive.reset();
    if (!drop.reorder) {
        event->ignore();
        return;
    }
    m_reorderBefore.insert(drop.reorder->target, drop.reorder->before);
    event->acceptProposedAction();
    vm().chatRoom().reorderThread(drop.reorder->moving, drop.reorder->target, drop.reorder->before);
}

// ---------------------------------------------------------------- ChatDeleteAlert

ChatDeleteAlert::ChatDeleteAlert(WorkspaceVM &vm, QWidget *window) : QObject(window), m_vm(vm), m_window(window)
{
    connect(&vm, &WorkspaceVM::chatDeleteTargetChanged, this, &ChatDeleteAlert::present);
    present();
}

void ChatDeleteAlert::present()
{
    if (m_alert || !m_vm.chatDeleteTarget())
        return;
    // The thread is captured now: a history reload while the alert is up changes nothing.
    const QJsonObject thread = *m_vm.chatDeleteTarget();
    // The app's own confirmation, like every other deletion: Cancel is the default.
    auto *sheet = new DangerConfirmSheet(AC::t(AC::Key::deleteTitle), ChatThreadKeys::title(thread),
                                         AC::t(AC::Key::deleteConfirm), AC::t(AC::Key::delete_), m_window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<WorkspaceVM> vm(&m_vm);
    connect(sheet, &DangerConfirmSheet::confirmed, this, [vm, thread] {
        if (vm)
            vm->chatRoom().changeThread(thread, true);
    });
    connect(sheet, &QDialog::finished, this, [vm] {
        if (vm)
            vm->setChatDeleteTarget(std::nullopt);
    });
    m_alert = sheet;
    sheet->open();
}
