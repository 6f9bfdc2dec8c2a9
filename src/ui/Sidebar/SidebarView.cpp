/*
 * Builds the sidebar column and keeps entries, head and inner lists in step with the view model
 * and the shell. Clicks go out as calls on WorkspaceVM; its signals come back to refreshEntries,
 * which works out highlights and counts afresh, while a changed list height leads to refreshLists.
 * The collapsed flag runs from setCollapsed down to entries, footer, scroll hints, head and lists.
 * refreshEntries addresses the entries by the position the constructor gave them, so the two have
 * to change together.
 */
#include "SidebarView.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Glass.h"
#include "DesignSystem/ScrollDecorations.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "SidebarFooter.h"
#include "SidebarLists.h"
#include "SidebarPaint.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using SidebarPaint::tone;

// The application's icon at 22 × 22 with rounded corners.
class BrandLogo : public QWidget {
public:
    explicit BrandLogo(QWidget *parent) : QWidget(parent) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QIcon icon = QApplication::windowIcon();
        if (icon.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 4, 4);
        p.setClipPath(clip);
        icon.paint(&p, rect());
    }
};

// The 1 px divider above Trash, 8 clear above and below.
class NavDivider : public QWidget {
public:
    explicit NavDivider(QWidget *parent) : QWidget(parent) { setFixedHeight(17); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRectF(0, 8, width(), 1), tone(DS::line()));
    }
};

} // namespace

// ---------------------------------------------------------------- entries

SidebarNavEntry::SidebarNavEntry(AppIcon icon, L label, QWidget *parent) : KitButton(parent), m_icon(icon), m_label(label)
{
    setAccessibleName(SidebarPaint::copy(label));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The accessible name and the tooltip are stored strings and have to be set again in the new
// language; the painted label is looked up in paintEvent, so a repaint is enough for it.
void SidebarNavEntry::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        setAccessibleName(label());
        setToolTip(m_collapsed ? label() : QString());
        update();
    }
    KitButton::changeEvent(event);
}

QString SidebarNavEntry::label() const
{
    return SidebarPaint::copy(m_label);
}

// refreshEntries calls this on each signal of the view model, so an unchanged state returns before
// it costs a repaint. setCount does the same.
void SidebarNavEntry::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    update();
}

void SidebarNavEntry::setCount(std::optional<int> count)
{
    if (m_count == count)
        return;
    m_count = count;
    update();
}

// The size hint depends on the flag, so the layout has to be told as well; a repaint alone would
// leave the old height. The empty tooltip removes the one of the collapsed form.
void SidebarNavEntry::setCollapsed(bool collapsed)
{
    m_collapsed = collapsed;
    setToolTip(collapsed ? label() : QString());
    updateGeometry();
    update();
}

void SidebarNavEntry::paintRing(QPainter &p) const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    paintFocusRing(p, shape);
}

// The text plays no part: the layout widens the entry, and a label too long for it is elided. As
// minimumSizeHint returns the same, 120 is also the least width when expanded.
QSize SidebarNavEntry::sizeHint() const
{
    return {m_collapsed ? 36 : 120, m_collapsed ? 36 : 30};
}

// Lays the row out from both ends: icon from 8 to 24, label from 32, count 8 short of the right
// edge. At a width of 180, right starts at 172; a count 14 wide takes 158 to 172 and moves right
// to 150, which leaves the label 118.
void SidebarNavEntry::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (m_active) {
        QPainterPath path;
        path.addRoundedRect(r, 8, 8);
        p.fillPath(path, tone(DS::actionMuted()));
    }
    const QColor colour = tone(m_active ? DS::ink() : DS::secondary());
    if (m_collapsed) {
        IconRenderer::paint(p, r, m_icon, 16, colour, QFont::Normal, m_active);
        paintRing(p);
        return;
    }
    IconRenderer::paint(p, QRectF(8, 0, 16, r.height()), m_icon, 16, colour, QFont::Normal, m_active);
    qreal right = r.width() - 8;
    // An unset count and a count of zero both draw nothing and leave their room to the label.
    if (m_count && *m_count >= 1) {
        const QFont countFont = DS::font(11, GeneratedFontWeights::semibold);
        const QString count = QString::number(*m_count);
        const qreal w = QFontMetricsF(countFont).horizontalAdvance(count);
        p.setFont(countFont);
        p.setPen(tone(DS::tertiary()));
        p.drawText(QRectF(right - w, 0, w, r.height()), Qt::AlignVCenter | Qt::AlignRight, count);
        right -= w + 8;
    }
    const QFont font = DS::font(13, m_active ? GeneratedFontWeights::semibold : GeneratedFontWeights::regular);
    const qreal left = 8 + 16 + 8;
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRectF(left, 0, std::max<qreal>(0, right - left), r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(font).elidedText(label(), Qt::ElideRight, std::max<qreal>(0, right - left)));
    paintRing(p);
}

// Tests only for later: any other kind gets the To-do icon and label.
SidebarDeferredEntry::SidebarDeferredEntry(WorkspaceVM &vm, WorkspaceSection kind, QWidget *parent)
    : SidebarNavEntry(kind == WorkspaceSection::later ? AppIcon::BookmarkSimple : AppIcon::CheckCircle,
                      kind == WorkspaceSection::later ? L::navLater : L::navTodo, parent),
      m_vm(vm), m_kind(kind)
{
}

void SidebarDeferredEntry::enterEvent(QEnterEvent *event)
{
    SidebarNavEntry::enterEvent(event);
    // A click that closes the panel changes the window under the resting pointer, and the entry
    // is told of the pointer again although it never moved: that is no arrival, and opening the
    // panel for it would undo the click.
    if (m_clickedAt && *m_clickedAt == event->globalPosition())
        return;
    m_vm.deferredPanelHoverModel().open(m_kind);
}

// Leaving ends the exception for the last click, so a return to the very same point opens the
// panel again.
void SidebarDeferredEntry::leaveEvent(QEvent *event)
{
    SidebarNavEntry::leaveEvent(event);
    m_clickedAt.reset();
    m_vm.scheduleDeferredPanelClose();
}

// The point is stored before the base class handles the release, because that is where clicked is
// emitted: its handler toggles the panel, and an enter event that follows has to find the point
// already set.
void SidebarDeferredEntry::mouseReleaseEvent(QMouseEvent *event)
{
    m_clickedAt = event->globalPosition();
    SidebarNavEntry::mouseReleaseEvent(event);
}

SidebarFoldButton::SidebarFoldButton(QWidget *parent) : KitButton(parent)
{
    setFixedSize(28, 28);
    connect(this, &KitButton::hoveringChanged, this, qOverload<>(&QWidget::update));
}

void SidebarFoldButton::setExpanded(bool expanded)
{
    m_expanded = expanded;
    update();
}

void SidebarFoldButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = tone(isHovering() ? DS::ink() : DS::secondary());
    // The two steps map x to width - x: at 28 wide, 4 lands on 24. Scaling alone would put the
    // icon left of the widget, out of sight.
    if (m_expanded) {
        // Mirrored: the sidebar folds towards the leading edge.
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    IconRenderer::paint(p, QRectF(rect()), AppIcon::SidebarSimple, 18, colour);
    p.resetTransform();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    paintFocusRing(p, shape);
}

// ---------------------------------------------------------------- SidebarView

SidebarView::SidebarView(WorkspaceVM &vm, bool collapsed, bool foldable, qreal viewportHeight, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_collapsed(collapsed), m_foldable(foldable), m_viewportHeight(-1),
      m_head(new WindowDragController(this)), m_brand(new QWidget(m_head)), m_fold(new SidebarFoldButton(m_head)),
      m_area(new QScrollArea(this)), m_chats(new ChatHistoryView(vm)), m_footer(new SidebarFooter(vm, collapsed, 36, this)),
      m_folders(new FolderTreeView(vm))
{
    // m_viewportHeight starts at -1, which no real height equals, so the setViewportHeight call at
    // the end gets past its own comparison. The two lists are made without a parent; adding them
    // to the column's layout gives them one.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *brandRow = new QHBoxLayout(m_brand);
    brandRow->setContentsMargins(0, 0, 0, 0);
    brandRow->setSpacing(8);
    brandRow->addWidget(new BrandLogo(m_brand));
    auto *brandText = new QLabel(SidebarPaint::copy(L::brand), m_brand);
    brandText->setTextFormat(Qt::PlainText);
    brandText->setFont(DS::font(14, GeneratedFontWeights::semibold));
    SidebarPaint::colour(brandText, DS::ink());
    brandRow->addWidget(brandText);
    // The items have fixed places: stretch 0, brand 1, stretch 2, fold button 3, stretch 4.
    // layoutHead sets the stretches by these indexes, so an item inserted here shifts what it
    // addresses.
    auto *headRow = new QHBoxLayout(m_head);
    headRow->setSpacing(8);
    headRow->addStretch(0);
    headRow->addWidget(m_brand);
    headRow->addStretch(1);
    headRow->addWidget(m_fold);
    headRow->addStretch(0);
    connect(m_fold, &QAbstractButton::clicked, this, &SidebarView::foldRequested);
    outer->addWidget(m_head);

    auto *column = new QWidget;
    column->setAutoFillBackground(false);
    auto *nav = new QVBoxLayout(column);
    nav->setContentsMargins(10, 0, 10, 0);
    nav->setSpacing(2);
    // Appending fixes the entry's index: Later 0, To-do 1, Digest 2, Library 3, Graph 4, Chat 5,
    // Trash 6. The lists and the divider go straight into the layout and take no index.
    auto add = [&](SidebarNavEntry *entry, std::function<void()> action) {
        m_entries.append(entry);
        nav->addWidget(entry);
        connect(entry, &QAbstractButton::clicked, this, std::move(action));
    };
    // The click handlers hold the view model weakly and do nothing once it is gone.
    QPointer<WorkspaceVM> guard(&vm);
    auto go = [guard](WorkspaceSection section) {
        return [guard, section] {
            if (guard)
                guard->navigate(section);
        };
    };
    add(new SidebarDeferredEntry(vm, WorkspaceSection::later), [guard] {
        if (guard)
            guard->toggleDeferredPanel(WorkspaceSection::later);
    });
    add(new SidebarDeferredEntry(vm, WorkspaceSection::todo), [guard] {
        if (guard)
            guard->toggleDeferredPanel(WorkspaceSection::todo);
    });
    add(new SidebarNavEntry(AppIcon::Newspaper, L::navDigest), go(WorkspaceSection::digest));
    add(new SidebarNavEntry(AppIcon::Star, L::navLibrary), go(WorkspaceSection::library));
    nav->addWidget(m_folders);
    add(new SidebarNavEntry(AppIcon::Graph, L::navGraph), go(WorkspaceSection::graph));
    m_chatEntry = new SidebarNavEntry(AppIcon::ChatCircle, L::navChat);
    add(m_chatEntry, [guard] {
        if (guard)
            guard->openChat(QString());
    });
    nav->addWidget(m_chats);
    nav->addWidget(new NavDivider(column));
    add(new SidebarNavEntry(AppIcon::Trash, L::navTrash), go(WorkspaceSection::trash));
    nav->addStretch(1);

    m_area->setWidget(column);
    m_area->setWidgetResizable(true);
    m_area->setFrameShape(QFrame::NoFrame);
    // Frameless, the scroller would be a Tab stop with no ring, where the keyboard seems lost;
    // the entries on it take the keys and pass on the ones that scroll.
    m_area->setFocusPolicy(Qt::NoFocus);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->viewport()->setAutoFillBackground(false);
    new ScrollEdgeFade(m_area, Qt::Vertical, 24);
    // The two inner lists get no fade of their own: an effect inside the column's
    // effect makes Qt open a second painter on the same device, and the lists then
    // paint half-drawn.
    outer->addWidget(m_area, 1);
    outer->addWidget(m_footer);

    connect(m_folders, &FolderTreeView::folderEditRequested, this, &SidebarView::folderEditRequested);
    // A new height can mean that the first row came or the last one went, which decides whether
    // the list shows.
    connect(m_folders, &SidebarListView::contentHeightChanged, this, &SidebarView::refreshLists);
    connect(m_chats, &SidebarListView::contentHeightChanged, this, &SidebarView::refreshLists);
    // The loop deduces one pointer type for the whole list, so a signal added here needs the same
    // signature as the others.
    for (auto signal : {&WorkspaceVM::sectionChanged, &WorkspaceVM::deferredPanelChanged, &WorkspaceVM::chatModeChanged,
                        &WorkspaceVM::recordsChanged})
        connect(&vm, signal, this, &SidebarView::refreshEntries);
    connect(&vm.deferredPanelHoverModel(), &DeferredPanelHoverModel::kindChanged, this, &SidebarView::refreshEntries);

    // No hints exist yet, so this call gets past the check in setCollapsed although the flag is
    // unchanged, and does the first pass over entries, footer, head and lists.
    setCollapsed(collapsed);
    m_collapsed = collapsed;
    setViewportHeight(viewportHeight);
    refreshEntries();
}

// Compares texts in the current language, not label values: if two entries read the same, the
// earlier one is returned. Gives null when none matches.
SidebarNavEntry *SidebarView::entry(L label) const
{
    for (SidebarNavEntry *e : m_entries)
        if (e->label() == SidebarPaint::copy(label))
            return e;
    return nullptr;
}

void SidebarView::setCollapsed(bool collapsed)
{
    // The shell passes the flag on every layout pass; only a change rebuilds the hints.
    if (m_hints && collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    for (SidebarNavEntry *e : m_entries)
        e->setCollapsed(collapsed);
    m_footer->setCollapsed(collapsed);
    // The hints get their form in the constructor, so they are replaced, not switched. On the
    // first call the pointer is null and the delete does nothing.
    delete m_hints;
    m_hints = new SidebarNavScrollHints(m_area, SidebarGlassSurface::tint(), !collapsed);
    layoutHead();
    refreshLists();
}

void SidebarView::setFoldable(bool foldable)
{
    m_foldable = foldable;
    layoutHead();
}

void SidebarView::layoutHead()
{
    auto *row = static_cast<QHBoxLayout *>(m_head->layout());
    m_fold->setVisible(m_foldable);
    m_fold->setExpanded(!m_collapsed);
    m_brand->setVisible(!m_collapsed);
    // Collapsed, the fold button sits in the middle; expanded, brand leads and the button trails.
    row->setStretch(0, m_collapsed ? 1 : 0);
    row->setStretch(2, m_collapsed ? 0 : 1);
    row->setStretch(4, m_collapsed ? 1 : 0);
    if (m_collapsed)
        row->setContentsMargins(0, 16, 0, 12);
    else
        row->setContentsMargins(16, m_foldable ? 14 : 40, 16, 12);
    // Collapsed without a fold action, the head keeps only its insets.
    m_head->setFixedHeight(m_collapsed ? (m_foldable ? 16 + 28 + 12 : 28)
                                       : (m_foldable ? 14 + 28 + 12 : 40 + 22 + 12));
}

void SidebarView::setViewportHeight(qreal height)
{
    // The shell passes it on every layout pass, animation frames included.
    if (height == m_viewportHeight)
        return;
    m_viewportHeight = height;
    m_folders->setViewportHeight(height);
    m_chats->setViewportHeight(height);
}

void SidebarView::setUpdater(AppUpdater *updater)
{
    m_footer->setUpdater(updater);
}

// An empty list is hidden as a whole, so the layout keeps no gap for it. isVisible is false while
// a parent is hidden, so the keyboard is passed on only when the sidebar itself is showing.
void SidebarView::refreshLists()
{
    m_folders->setVisible(!m_collapsed && m_folders->model()->rowCount() > 0);
    const bool chatsShown = !m_collapsed && m_chats->model()->rowCount() > 0;
    // The list going away (its last chat deleted, perhaps from a question sheet still on top):
    // the Chat entry above it takes the keyboard, not Trash below.
    if (!chatsShown && m_chats->isVisible())
        Kit::passKeyboardBefore(m_chats, m_chatEntry);
    // Comes after the handover, since Qt moves the focus of a widget being hidden to the next one
    // by itself.
    m_chats->setVisible(chatsShown);
}

// Panel and section are compared separately, so both can be highlighted: with Library open and the
// Later panel showing, entries 0 and 3 are active. In chat mode the section is empty and equals
// none, so 3 goes off and Chat goes on.
void SidebarView::refreshEntries()
{
    const std::optional<WorkspaceSection> panel = m_vm.activeDeferredPanel();
    // The chat covers the section's page while it shows: the chat is the place highlighted, not
    // the section under it.
    const std::optional<WorkspaceSection> section =
        m_vm.chatMode() ? std::nullopt : std::optional<WorkspaceSection>(m_vm.section());
    m_entries.at(0)->setActive(panel == WorkspaceSection::later);
    m_entries.at(0)->setCount(m_vm.laterUnreadCount());
    m_entries.at(1)->setActive(panel == WorkspaceSection::todo);
    m_entries.at(1)->setCount(m_vm.todoOpenCount());
    m_entries.at(2)->setActive(section == WorkspaceSection::digest);
    m_entries.at(3)->setActive(section == WorkspaceSection::library);
    m_entries.at(4)->setActive(section == WorkspaceSection::graph);
    m_chatEntry->setActive(m_vm.chatMode());
    // Chat holds index 5 and is reached through its own pointer, hence the step from 4 to 6.
    m_entries.at(6)->setActive(section == WorkspaceSection::trash);
}

// Loading starts here and not in the constructor, so a sidebar that was built but not shown asks
// for no history; each later show asks again.
void SidebarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The token supplier is the view model's; the list loads whenever the column shows.
    m_vm.chatRoom().loadHistory();
}
