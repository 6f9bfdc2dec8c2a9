// The tab strip's tabs, built again when the channels or the language change,
// scrolling sideways with arrows and faded edges when they outgrow the toolbar.
#include "DigestHeaderTabs.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/ScrollDecorations.h"
#include "DesignSystem/Theme.h"
#include "DigestLogic.h"
#include "DigestWidgets.h"
#include "Workspace/WorkspaceVM.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>

using DigestWidgets::copy;

DigestHeaderTabs::DigestHeaderTabs(WorkspaceVM &vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setMinimumWidth(0);
    m_row = new QWidget(m_scroll);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, 8, 0, 0);
    m_rowLayout->setSpacing(20);
    m_scroll->setWidget(m_row);
    m_scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns background filling on for the widget it is given, so switching
    // it off only works after that call.
    m_row->setAutoFillBackground(false);
    row->addWidget(m_scroll, 1);
    new ScrollEdgeFade(m_scroll, Qt::Horizontal, 24);
    new ScrollRowArrows(m_scroll, [] { return copy(L::digestTabScrollLeft); }, [] { return copy(L::digestTabScrollRight); });
    m_manage = new DigestNavButton(AppIcon::Edit, this, 36, 16, true);
    m_manage->setAccessibleName(copy(L::digestOnboardingManage));
    m_manage->setToolTip(copy(L::digestOnboardingManage));
    connect(m_manage, &QAbstractButton::clicked, this, [this] { m_vm.setDigestManaging(true); });
    row->addWidget(m_manage);
    connect(&vm, &WorkspaceVM::digestChannelsChanged, this, &DigestHeaderTabs::rebuild);
    connect(&vm, &WorkspaceVM::digestTabChanged, this, &DigestHeaderTabs::refreshActive);
    // The tabs' colours are written into their style sheets, which no theme change reaches by itself.
    connect(&Theme::shared(), &Theme::changed, this, &DigestHeaderTabs::refreshActive);
    // Needs the row layout built above; it makes the first set of tabs and marks the active one.
    rebuild();
}

// The labels are strings copied when the widgets were made, so a language change has to set the
// button's texts again and make the tabs anew.
void DigestHeaderTabs::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_manage->setAccessibleName(copy(L::digestOnboardingManage));
        m_manage->setToolTip(copy(L::digestOnboardingManage));
        rebuild();
    }
    QWidget::changeEvent(event);
}

// Drops all the tabs and makes them again from the channel list, the daily tab first. Pointers
// handed out by tabs() earlier dangle after this.
void DigestHeaderTabs::rebuild()
{
    qDeleteAll(m_tabs);
    m_tabs.clear();
    // The trailing stretch is a layout item without a widget, so deleting the tabs leaves it
    // behind; kept, it would push the new tabs aside.
    while (QLayoutItem *item = m_rowLayout->takeAt(0))
        delete item;
    auto add = [this](const QString &key, const QString &label) {
        auto *tab = new QPushButton(label, m_row);
        tab->setFlat(true);
        tab->setCheckable(true);
        tab->setCursor(Qt::PointingHandCursor);
        tab->setProperty("digestKey", key);
        // The key is captured by value because the reference ends with this call. A click also
        // flips a checkable button, so clicking the active tab unchecks it; refreshActive puts the
        // mark back even if the stored tab did not change.
        connect(tab, &QPushButton::clicked, this, [this, key] {
            m_vm.setDigestTab(key);
            refreshActive();
        });
        m_rowLayout->addWidget(tab);
        m_tabs.append(tab);
    };
    // This key must stay the one activeTab falls back to, or no tab would be marked when the
    // stored one is not offered.
    add(QStringLiteral("daily"), copy(L::digestTabDaily));
    for (const DigestChannel &c : m_vm.digestChannels())
        add(c.key, c.tabName());
    m_rowLayout->addStretch();
    refreshActive();
}

// Marks the one tab that activeTab names and restyles them all. If the stored tab is "x" and no
// channel has that key, the daily tab is marked.
void DigestHeaderTabs::refreshActive()
{
    const QString active = DigestLogic::activeTab(m_vm.digestTab(), m_vm.digestChannels());
    for (QPushButton *tab : m_tabs) {
        const bool on = tab->property("digestKey").toString() == active;
        tab->setChecked(on);
        QFont f = tab->font();
        f.setPixelSize(14);
        f.setBold(true);
        tab->setFont(f);
        // Inactive tabs keep a transparent line of the same 2 pixels, so the text does not move
        // when the mark does.
        tab->setStyleSheet(QStringLiteral("QPushButton { border: none; border-bottom: 2px solid %1; color: %2; padding: 0 0 2px 0; }")
                               .arg(on ? DS::action().current().name() : QStringLiteral("transparent"),
                                    (on ? DS::ink() : DS::secondary()).current().name()));
    }
}
