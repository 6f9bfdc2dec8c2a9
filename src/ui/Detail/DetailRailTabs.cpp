/*
 * Mirrors the workspace's open tabs as a scrollable column of small widgets and keeps those
 * widgets in step with the model. DetailRailTabs::sync() matches widgets to tabs by id when the
 * tab list or the selection changes, while a change of records makes the existing widgets look
 * their record up again. In a DetailRailTab, state changes end in refresh(), which passes the
 * current values to the main button and sets the close button's fade target. Painting is split:
 * the tab fills the background, and RailMainButton draws icon and title from data it reads back
 * from the tab. Clicks go to the model, whose signals bring the result back.
 */
#include "DetailRailTabs.h"

#include "DesignSystem/ViewUtilities.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/Cards.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Glass.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/Motion.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DetailPanelView.h"
#include "DetailTabClose.h"
#include "Workspace/Layout/WorkspaceShellState.h"
#include "Workspace/WorkspaceVM.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int railTabHeight = 32;
constexpr int faviconSide = 18;

NativeAppLanguage language()
{
    return NativeLocalization::currentLanguage();
}

} // namespace

// The tab's face: its icon alone, or icon and title in the wide form.
class RailMainButton : public KitButton {
public:
    explicit RailMainButton(DetailRailTab *tab) : KitButton(tab), m_tab(tab) { setMinimumHeight(railTabHeight); }

    // `titleOpacity` above 0 keeps the wide form while the title fades out.
    void set(bool expanded, bool active, const QString &title, qreal titleOpacity)
    {
        expanded = expanded || titleOpacity > 0;
        // The title opacity is left out of the comparison, so a fade step only repaints; the
        // layout is redone when the form, the active state or the title changes.
        const bool same = m_expanded == expanded && m_active == active && m_title == title;
        m_titleOpacity = titleOpacity;
        if (same) {
            update();
            return;
        }
        m_expanded = expanded;
        m_active = active;
        m_title = title;
        // The size hint is the same 32-pixel square in both forms, so the policy alone decides
        // whether the button stretches.
        setSizePolicy(expanded ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
        updateGeometry();
        update();
    }
    // Still returns the title during a fade-out, because set() holds m_expanded true until the
    // opacity reaches 0.
    QString shownTitle() const { return m_expanded ? m_title : QString(); }

    QSize sizeHint() const override { return {railTabHeight, railTabHeight}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The wide form pins the icon 8 pixels from the left. At the narrow width of 32 it sits at
        // (32 - 18) / 2 = 7, so it barely moves between the two.
        const QRectF iconBox = m_expanded ? QRectF(8, (height() - faviconSide) / 2.0, faviconSide, faviconSide)
                                          : QRectF((width() - faviconSide) / 2.0, (height() - faviconSide) / 2.0,
                                                   faviconSide, faviconSide);
        const DetailRules::RailTabVisual &visual = m_tab->visual();
        if (visual.kind == DetailRules::RailTabVisual::Kind::glyph) {
            IconRenderer::paint(p, iconBox, visual.icon, 16, visual.tint.value_or(DS::secondary()).current());
        } else {
            QPainterPath clip;
            clip.addRoundedRect(iconBox, 4, 4);
            p.fillPath(clip, DS::surfaceMuted().current());
            const QImage &image = m_tab->favicon();
            if (!image.isNull()) {
                p.save();
                p.setClipPath(clip);
                // The image covers the box and keeps its proportions: 32x16 becomes 36x18,
                // centred, and the clip cuts 9 pixels off either side.
                const QSizeF filled = QSizeF(image.size()).scaled(iconBox.size(), Qt::KeepAspectRatioByExpanding);
                p.drawImage(QRectF(iconBox.center() - QPointF(filled.width() / 2, filled.height() / 2), filled), image);
                p.restore();
            } else {
                IconRenderer::paint(p, iconBox, AppIcon::Globe, 12, DS::tertiary().current());
            }
        }
        if (m_expanded && m_titleOpacity > 0) {
            p.save();
            p.setOpacity(m_titleOpacity);
            p.setFont(DS::font(12, m_active ? GeneratedFontWeights::semibold : GeneratedFontWeights::regular));
            p.setPen((m_active ? DS::ink() : DS::secondary()).current());
            const qreal x = iconBox.right() + 4;
            // The icon ends at 26, so the text starts at 30 and stops 4 pixels before the edge: a
            // button 160 wide leaves 126 for the elided title.
            const QRectF textBox(x, 0, width() - x - 4, height());
            p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                       p.fontMetrics().elidedText(m_title, Qt::ElideRight, int(textBox.width())));
            p.restore();
        }
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        paintFocusRing(p, shape);
    }

private:
    // The parent widget, not owned; its visual and favicon are read at paint time, so a change
    // there needs an update() here.
    DetailRailTab *m_tab;
    bool m_expanded = false;
    bool m_active = false;
    qreal m_titleOpacity = 0;
    QString m_title;
};

// ---- DetailRailTab ----

DetailRailTab::DetailRailTab(WorkspaceVM &vm, const DetailTab &tab, std::function<void()> onRestore, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_tab(tab), m_onRestore(std::move(onRestore))
{
    setAttribute(Qt::WA_Hover);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_main = new RailMainButton(this);
    m_close = new DetailTabClose(QSize(24, railTabHeight), this);
    layout->addWidget(m_main);
    layout->addWidget(m_close);
    m_close->hide();
    m_close->setOpacity(0);
    // The hover fill, the close button and the title fade in and out over an ease-out.
    m_hoverMotion = MotionTween::easeOut(this, fadeMs, [this](qreal v) {
        m_hoverAmount = v;
        update();
    });
    m_closeMotion = MotionTween::easeOut(this, fadeMs, [this](qreal v) { applyCloseOpacity(v); });
    // Each step runs refresh() because the main button keeps its own copy of the opacity and
    // derives its wide form from it.
    m_titleMotion = MotionTween::easeOut(this, fadeMs, [this](qreal v) {
        m_titleOpacity = v;
        refresh();
    });
    // Id and model pointer are copied to locals so that the inner lambda doesn't reach through
    // this tab, which sync() discards once the model has dropped it.
    auto closeTab = [this] {
        const QUuid id = m_tab.id;
        WorkspaceVM *vm = &m_vm;
        DetailMotion::withoutAnimation([vm, id] { vm->closeTab(id); });
    };
    connect(m_close, &QAbstractButton::clicked, this, closeTab);
    new MiddleClickClose(this, closeTab);
    connect(m_main, &QAbstractButton::clicked, this, [this] {
        const QUuid id = m_tab.id;
        WorkspaceVM *vm = &m_vm;
        DetailMotion::withoutAnimation([vm, id] { vm->selectTab(id); });
        // Restoring the panel is the shell's own move, animated as it chooses.
        if (m_onRestore)
            m_onRestore();
    });
    // Has to come last: it ends in refresh(), which uses both buttons and the close motion.
    refreshRecord();
}

KitButton *DetailRailTab::mainButton() const
{
    return m_main;
}

void DetailRailTab::setTab(const DetailTab &tab)
{
    // sync() calls this for every tab it keeps, so an unchanged tab skips the record lookup here.
    // Changed records arrive through refreshRecord() instead.
    if (m_tab == tab)
        return;
    m_tab = tab;
    refreshRecord();
}

void DetailRailTab::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    refresh();
}

void DetailRailTab::setExpanded(bool expanded, bool animated)
{
    if (m_expanded == expanded)
        return;
    // Set before the motion starts, since the motion's callback runs refresh(), which reads it.
    m_expanded = expanded;
    m_titleMotion->moveTo(expanded ? 1 : 0, animated);
    refresh();
}

qreal DetailRailTab::closeOpacity() const
{
    // isVisible() is also false while a parent is hidden, so the result is 0 then, whatever
    // opacity is stored.
    return m_close->isVisible() ? m_close->opacity() : 0;
}

void DetailRailTab::applyCloseOpacity(qreal opacity)
{
    // At the start of a fade-in the opacity is 0 but the target is 1, so the button is already
    // laid out; at the end of a fade-out both are 0 and the title gets the 24 pixels back.
    m_close->setOpacity(opacity);
    // It takes its place while it shows or fades, and gives it back once gone.
    m_close->setVisible(opacity > 0 || m_closeMotion->target() > 0);
}

void DetailRailTab::refreshRecord()
{
    const auto record = DetailRules::railTabRecord(m_tab, m_vm.laterRecords(), m_vm.todoRecords(),
                                                   m_vm.libraryRecords(), m_vm.trashRecords());
    // The visual must be set before loadFavicon(), which takes the kind and the addresses from it.
    m_visual = DetailRules::railTabVisual(m_tab, record);
    loadFavicon();
    refresh();
}

void DetailRailTab::loadFavicon()
{
    std::optional<QUrl> address;
    if (m_visual.kind == DetailRules::RailTabVisual::Kind::favicon)
        address = BookmarkSourceLine::iconAddress(m_visual.pageURL, m_visual.preferred);
    // Stops when the address is unchanged and its image is here, or when there is no address. With
    // the same address but a null image, still loading or failed, it goes on and asks again.
    if (address == m_faviconAddress && (!m_favicon.isNull() || !address))
        return;
    m_faviconAddress = address;
    m_favicon = QImage();
    // Raised even when nothing will be loaded, so a tab that turned into a glyph also drops a
    // pending reply. For example, a reply to request 1 is ignored once the counter stands at 2.
    const quint64 generation = ++m_faviconGeneration;
    RemoteImageSource *source = RemoteImageSource::siteIcons();
    if (!address || !source)
        return;
    // The tab may be deleted before the reply comes, so the callback checks this pointer before
    // touching any member.
    QPointer<DetailRailTab> self(this);
    source->load(*address, faviconSide, this, [self, generation](const QImage &image) {
        // A reply for an address the tab no longer shows is dropped.
        if (!self || self->m_faviconGeneration != generation)
            return;
        self->m_favicon = image;
        self->m_main->update();
    });
}

void DetailRailTab::refresh()
{
    const QString title = m_tab.isBlank ? WorkspaceCopy::t(L::newTab, language()) : m_tab.title;
    m_main->set(m_expanded, m_active, title, m_titleOpacity);
    m_main->setToolTip(m_tab.title);
    m_main->setAccessibleName(m_tab.title);
    m_close->setActive(m_active);
    // The close button needs both the wide form and the pointer over the tab, which is why
    // setExpanded() and the hover events all pass through here.
    m_closeMotion->moveTo(m_expanded && m_hovering ? 1 : 0);
    update();
}

void DetailRailTab::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    m_hoverMotion->moveTo(1);
    refresh();
    QWidget::enterEvent(event);
}

void DetailRailTab::leaveEvent(QEvent *event)
{
    m_hovering = false;
    m_hoverMotion->moveTo(0);
    refresh();
    QWidget::leaveEvent(event);
}

void DetailRailTab::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the centre of the 1-pixel outline on pixel centres, so it is not
    // smeared over two rows.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    if (m_active) {
        p.fillPath(shape, DS::surfaceMuted().current());
    } else if (m_hoverAmount > 0) {
        QColor hover = DS::hover().current();
        // Scales the theme colour's own alpha: 0.1 at half a fade gives 0.05. The cap at 1 keeps
        // the fade from exceeding the theme's value.
        hover.setAlphaF(hover.alphaF() * qMin<qreal>(m_hoverAmount, 1));
        p.fillPath(shape, hover);
    }
    if (m_active) {
        p.setPen(QPen(DS::line().current(), 1));
        p.drawPath(shape);
    }
}

// ---- DetailRailTabs ----

DetailRailTabs::DetailRailTabs(WorkspaceVM &vm, WorkspaceShellState &state, QWidget *parent)
    : DetailRailTabs(vm, state.railHovering(),
                     [st = QPointer<WorkspaceShellState>(&state)] { if (st) st->setRightWindowCollapsed(false); },
                     parent)
{
    // The signal covers later changes only; the current hover state was already passed to the
    // delegated constructor.
    connect(&state, &WorkspaceShellState::railHoveringChanged, this,
            [this, st = QPointer<WorkspaceShellState>(&state)] {
                if (st)
                    setExpanded(st->railHovering());
            });
}

DetailRailTabs::DetailRailTabs(WorkspaceVM &vm, bool expanded, std::function<void()> onRestore, QWidget *parent)
    : QScrollArea(parent), m_vm(vm), m_expanded(expanded), m_onRestore(std::move(onRestore))
{
    setObjectName(QStringLiteral("detailRailTabs"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
    // The stretch stays behind the tabs, because sync() inserts them from index 0, and it pushes
    // them to the top.
    m_layout->addStretch(1);
    setWidget(m_column);
    m_column->setAutoFillBackground(false); // setWidget() turned it on
    connect(&vm, &WorkspaceVM::detailTabsChanged, this, &DetailRailTabs::sync);
    connect(&vm, &WorkspaceVM::selectedIdChanged, this, &DetailRailTabs::sync);
    connect(&vm, &WorkspaceVM::recordsChanged, this, [this] {
        for (DetailRailTab *t : std::as_const(m_tabs))
            t->refreshRecord();
    });
    // Needs the column and its layout in place, and m_expanded for the form of the first tabs.
    sync();
}

void DetailRailTabs::setExpanded(bool expanded)
{
    // Kept as well as passed on, so that sync() can give tabs added later the same form.
    m_expanded = expanded;
    for (DetailRailTab *t : std::as_const(m_tabs))
        t->setExpanded(expanded);
}

// A linear search over m_tabs. While sync() runs, that list holds only the widgets not yet
// matched.
DetailRailTab *DetailRailTabs::tab(const QUuid &id) const
{
    for (DetailRailTab *t : m_tabs)
        if (t->tab().id == id)
            return t;
    return nullptr;
}

// Reuses widgets by id so that their hover, fades and favicon survive. With widgets A, B, C and
// model tabs C, A, D, it keeps C and A, creates D, deletes B and lays out C, A, D.
void DetailRailTabs::sync()
{
    const std::optional<QUuid> selected = m_vm.selectedId();
    QList<DetailRailTab *> next;
    for (const DetailTab &tab : m_vm.detailTabs()) {
        DetailRailTab *t = this->tab(tab.id);
        if (t) {
            // Taking matched widgets out leaves in m_tabs exactly those whose tab is gone.
            m_tabs.removeOne(t);
            t->setTab(tab);
            t->setExpanded(m_expanded);
        } else {
            t = new DetailRailTab(m_vm, tab, m_onRestore, m_column);
            t->setExpanded(m_expanded, false);
        }
        // Without a selection the optional is empty and equals no id, so no tab is active.
        t->setActive(selected == tab.id);
        next << t;
    }
    for (DetailRailTab *gone : std::as_const(m_tabs)) {
        m_layout->removeWidget(gone);
        // Hidden at once but deleted later: closing starts in the tab's own click handler, which
        // may still be running.
        gone->hide();
        gone->deleteLater();
    }
    m_tabs = next;
    for (int i = 0; i < m_tabs.size(); ++i) {
        // Positions before i are already final, so taking this widget out and putting it back at i
        // cannot disturb them.
        m_layout->removeWidget(m_tabs[i]);
        m_layout->insertWidget(i, m_tabs[i]);
        m_tabs[i]->show();
    }
}
