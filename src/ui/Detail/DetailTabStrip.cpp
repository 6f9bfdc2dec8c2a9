/*
 * Draws the detail panel's tabs as a row of chips in a sideways scroll area and keeps that row
 * equal to the tab list of the workspace view model. A change of tabs or selection reaches sync(),
 * which reuses, creates, drops and reorders chips and then scrolls the selected one into view. A
 * click on a chip only asks the view model to select; the active look follows when sync() runs
 * again. Closing goes out through the callback given to the strip. A chip works out its look in
 * refresh(), from its tab, its active flag and its hover flag.
 */
#include "DetailTabStrip.h"

#include "DesignSystem/ViewUtilities.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Glass.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/ScrollDecorations.h"
#include "DetailPanelView.h"
#include "DetailTabClose.h"
#include "DetailRules.h"
#include "Workspace/WorkspaceVM.h"

#include <QHBoxLayout>
#include <cmath>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace {

constexpr int chipTitleMaxWidth = 140;
constexpr int chipHeight = 34;

NativeAppLanguage language()
{
    return NativeLocalization::currentLanguage();
}

} // namespace

// The chip's label: the globe of a web page, then the title cut at 140 px.
class ChipMainButton : public KitButton {
public:
    // The Tab key can reach the label, but a mouse click does not move the keyboard focus to it.
    explicit ChipMainButton(QWidget *parent) : KitButton(parent) { setFocusPolicy(Qt::TabFocus); }

    void set(const QString &title, bool globe, bool active)
    {
        m_globe = globe;
        // Set before the title is measured below: titleFont() goes by this flag, and semibold and
        // regular text differ in width.
        m_active = active;
        setText(title);
        setAccessibleName(title);
        // A title cut at the chip's limit is read whole under the pointer.
        const bool cut = QFontMetricsF(titleFont()).horizontalAdvance(title) + 1 > chipTitleMaxWidth;
        // The test adds the same spare pixel as sizeHint(): a title of 139.5 px gives 140.5 and
        // gets a tooltip, one of 138.2 px gives 139.2 and has its old tooltip cleared.
        setToolTip(cut ? title : QString());
        // Title, globe and font weight all feed the size hint, so the chip's layout has to ask for
        // it again.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF fm(titleFont());
        // Rounded up: a title measured a fraction short would be cut when painted.
        const int title = std::min(int(std::ceil(fm.horizontalAdvance(text()))) + 1, chipTitleMaxWidth);
        // Inset 10, then 9 for the globe and 6 of gap if there is one, the title, and 4 at the
        // end. A web page whose title measures 60.3 px: 61 + 1 = 62, and 10 + 15 + 62 + 4 = 91.
        return {10 + (m_globe ? 9 + 6 : 0) + title + 4, chipHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = (m_active ? DS::ink() : DS::secondary()).current();
        qreal x = 10;
        if (m_globe) {
            IconRenderer::paint(p, QRectF(x, 0, 9, height()), AppIcon::Globe, 9, color);
            x += 9 + 6;
        }
        p.setFont(titleFont());
        p.setPen(color);
        const QFontMetrics fm(p.font());
        // Uses the insets of sizeHint(), so at the hinted width the title gets the room planned
        // for it: 91 - 25 - 4 = 62 with a globe.
        const int room = std::min(chipTitleMaxWidth, int(width() - x - 4));
        p.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(text(), Qt::ElideRight, room));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        paintFocusRing(p, shape);
    }

private:
    QFont titleFont() const { return DS::font(12, m_active ? GeneratedFontWeights::semibold : GeneratedFontWeights::regular); }

    bool m_globe = false;
    bool m_active = false;
};

// ---- DetailTabChip ----

DetailTabChip::DetailTabChip(WorkspaceVM &vm, const DetailTab &tab, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_tab(tab)
{
    setAttribute(Qt::WA_Hover);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_main = new ChipMainButton(this);
    m_close = new DetailTabClose(QSize(24, 30), this);
    layout->addWidget(m_main);
    layout->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_main, &QAbstractButton::clicked, this, [this] {
        // Copied out of m_tab, because selecting can lead back through sync() to setTab(), which
        // overwrites m_tab while the call is still running.
        const QUuid id = m_tab.id;
        DetailMotion::withoutAnimation([this, id] { m_vm.selectTab(id); });
    });
    // The close button and the middle click share this callback, so it is copied here and not
    // moved.
    connect(m_close, &QAbstractButton::clicked, this, onClose);
    new MiddleClickClose(this, onClose);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

// Defined here because the conversion to KitButton needs the full class, which the header only
// declares.
KitButton *DetailTabChip::mainButton() const
{
    return m_main;
}

KitButton *DetailTabChip::closeButton() const
{
    return m_close;
}

void DetailTabChip::setTab(const DetailTab &tab)
{
    m_tab = tab;
    refresh();
}

void DetailTabChip::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    refresh();
}

bool DetailTabChip::closeShown() const
{
    return m_active || m_hovering;
}

void DetailTabChip::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    refresh();
    QWidget::enterEvent(event);
}

void DetailTabChip::leaveEvent(QEvent *event)
{
    m_hovering = false;
    refresh();
    QWidget::leaveEvent(event);
}

void DetailTabChip::paintEvent(QPaintEvent *)
{
    if (!m_active)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(shape, DS::surfaceMuted().current());
}

// The label is set first, since its title and weight decide the size hint that adjustSize() then
// applies to the fixed-size chip.
void DetailTabChip::refresh()
{
    m_main->set(DetailRules::chipTitle(m_tab, language()), m_tab.browserURL.has_value(), m_active);
    m_close->setShown(closeShown());
    m_close->setActive(m_active);
    adjustSize();
    update();
}

// ---- DetailTabStrip ----

DetailTabStrip::DetailTabStrip(WorkspaceVM &vm, std::function<void(const QUuid &)> onClose, QWidget *parent)
    : QScrollArea(parent), m_vm(vm), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("detailTabStrip"));
    // A click on a chip or its close button leaves the keyboard where it was: the strip
    // itself has nothing to type into, and the page a close reveals takes it from the page
    // that had it.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row keeps its own width instead of being fitted to the viewport; that is what lets it
    // overflow and scroll.
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    // Ties the row's size to the layout's hint, so it grows and shrinks with its chips.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_row);
    m_row->setAutoFillBackground(false); // setWidget() turned it on
    setFixedHeight(chipHeight);
    new ScrollEdgeFade(this, Qt::Horizontal, 24);
    m_arrows = new ScrollRowArrows(this, [] { return WorkspaceCopy::t(L::panelTabsScrollLeft, language()); },
                                   [] { return WorkspaceCopy::t(L::panelTabsScrollRight, language()); });
    connect(&vm, &WorkspaceVM::detailTabsChanged, this, &DetailTabStrip::sync);
    connect(&vm, &WorkspaceVM::selectedIdChanged, this, &DetailTabStrip::sync);
    // The signals report later changes only, so the tabs that already exist are taken over here.
    sync();
}

QSize DetailTabStrip::sizeHint() const
{
    return {m_row->sizeHint().width(), chipHeight};
}

// A minimum width of 0 lets the surrounding layout make the strip narrower than its chips, which
// then scroll.
QSize DetailTabStrip::minimumSizeHint() const
{
    return {0, chipHeight};
}

DetailTabChip *DetailTabStrip::chip(const QUuid &id) const
{
    for (DetailTabChip *c : m_chips)
        if (c->tab().id == id)
            return c;
    return nullptr;
}

// A row of 420 px in a viewport of 400 scrolls; one of exactly 400 does not.
bool DetailTabStrip::scrolls() const
{
    return m_row->sizeHint().width() > viewport()->width();
}

// A chip that still has its tab is moved from m_chips to the new list, so whatever is left in
// m_chips after the loop belongs to closed tabs.
void DetailTabStrip::sync()
{
    const QList<DetailTab> &tabs = m_vm.detailTabs();
    const std::optional<QUuid> selected = m_vm.selectedId();
    // Chips are matched by tab id, so a chip under the pointer survives a rename.
    QList<DetailTabChip *> next;
    for (const DetailTab &tab : tabs) {
        DetailTabChip *c = chip(tab.id);
        if (c) {
            m_chips.removeOne(c);
            c->setTab(tab);
        } else {
            // The callback outlives the loop, so it holds a copy of the id and not a reference
            // into the tab list.
            const QUuid id = tab.id;
            c = new DetailTabChip(m_vm, tab, [this, id] { m_onClose(id); }, m_row);
        }
        c->setActive(selected == tab.id);
        next << c;
    }
    for (DetailTabChip *gone : std::as_const(m_chips)) {
        m_layout->removeWidget(gone);
        gone->hide();
        // Deleted later, because the close may have come from a click inside this very chip, whose
        // handler is still running.
        gone->deleteLater();
    }
    m_chips = next;
    // Taking each chip out and putting it back at its index handles new and reordered tabs alike.
    // A child added to a visible parent stays hidden until show().
    for (int i = 0; i < m_chips.size(); ++i) {
        m_layout->removeWidget(m_chips[i]);
        m_layout->insertWidget(i, m_chips[i]);
        m_chips[i]->show();
    }
    m_row->adjustSize();
    updateGeometry();
    // The chosen or new tab comes into view; again once the header has given the strip its width.
    revealSelected();
    QMetaObject::invokeMethod(this, &DetailTabStrip::revealSelected, Qt::QueuedConnection);
}

void DetailTabStrip::revealSelected()
{
    const std::optional<QUuid> selected = m_vm.selectedId();
    DetailTabChip *c = selected ? chip(*selected) : nullptr;
    if (!c || !scrolls())
        return;
    // A new chip has no final position until the layout has run, and the scrolling below goes by
    // that position.
    m_layout->activate();
    // Clear of the edge fades and the arrow buttons over them.
    ensureWidgetVisible(c, 32, 0);
}

// A narrower strip can leave the selected chip outside the viewport, so it is brought back after
// each resize.
void DetailTabStrip::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    revealSelected();
}
