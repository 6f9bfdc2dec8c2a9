/*
 * Draws the header over the workspace's main column from the view model's state plus a few layout
 * inputs handed in through setters. Changes end in refresh(), which reads the state anew, works
 * out texts, sizes and visibility with the static rules, and has rebuildActions() remake the
 * buttons when they belong to another section. Clicks in those buttons call back into the view
 * model, whose change signals bring the result round again; refreshChoices() then marks the
 * current filter and sort. m_actionsSection names the section the buttons were built for, and
 * empty means there are none.
 */
#include "WorkspaceToolbar.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/DropdownPanel.h"
#include "DesignSystem/FocusRings.h"
#include "DesignSystem/Glass.h"
#include "DesignSystem/HeaderIconSquare.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/Motion.h"
#include "DesignSystem/ProductDropdown.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/PartText.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceRules.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>
#include <QMouseEvent>
#include <QVariantAnimation>

namespace {

QString copy(L key, NativeAppLanguage language)
{
    return WorkspaceCopy::t(key, language);
}

// Asked anew on each call, so texts set after a language switch come out in the new language.
NativeAppLanguage language()
{
    return NativeLocalization::currentLanguage();
}

} // namespace

// ---- Rules ----

std::optional<qreal> WorkspaceToolbar::headerColumnWidth(WorkspaceSection section, bool searchShowing,
                                                         qreal windowWidth)
{
    // A search takes the library's widths whatever the section is. The steps go from wide to
    // narrow, so the first match wins: a window 1700 wide fails 1920, passes 1600 and gets 1560,
    // while one 1440 wide gets 1320.
    if (searchShowing || section == WorkspaceSection::library) {
        if (windowWidth >= 1920)
            return 1728;
        if (windowWidth >= 1600)
            return 1560;
        return 1320;
    }
    if (section == WorkspaceSection::digest)
        return 840;
    if (section == WorkspaceSection::trash)
        return 760;
    return std::nullopt;
}

QString WorkspaceToolbar::title(WorkspaceSection section, bool searchShowing,
                                const std::optional<FavoriteFolder> &folder, NativeAppLanguage lang)
{
    // The order is the priority: a search hides the folder's name, and a folder hides the
    // section's.
    if (searchShowing)
        return copy(L::searchResultsTitle, lang);
    if (folder)
        return folder->displayName();
    switch (section) {
    case WorkspaceSection::later: return copy(L::later, lang);
    case WorkspaceSection::todo: return copy(L::todo, lang);
    case WorkspaceSection::library: return copy(L::libraryTitle, lang);
    case WorkspaceSection::graph: return copy(L::graphTitle, lang);
    case WorkspaceSection::digest: return copy(L::digestTitle, lang);
    case WorkspaceSection::trash: return copy(L::trashTitle, lang);
    case WorkspaceSection::settings: return copy(L::settingsTitle, lang);
    }
    return {};
}

QString WorkspaceToolbar::intro(bool searchShowing, bool inFolder, int count, NativeAppLanguage lang)
{
    if (searchShowing || !inFolder)
        return {};
    // Only a count of exactly 1 takes the singular text, so 0 reads as a plural like 2 or 3.
    return QString::number(count) + QLatin1Char(' ') + copy(count == 1 ? L::oneResult : L::results, lang);
}

bool WorkspaceToolbar::digestTabsShown(WorkspaceSection section, bool subscribed, bool managing, bool searchShowing)
{
    return section == WorkspaceSection::digest && subscribed && !managing && !searchShowing;
}

bool WorkspaceToolbar::hasFilterSortMenu(WorkspaceSection section, NativeAppLanguage lang)
{
    // A single filter is no choice, so on its own it earns no menu; a single sort option does.
    return WorkspaceRules::filterOptions(section, lang).size() > 1 || !WorkspaceRules::sortOptions(section, lang).isEmpty();
}

bool WorkspaceToolbar::showsOnlyStrip(WorkspaceSection section, bool chatMode)
{
    return chatMode || section == WorkspaceSection::settings;
}

qreal WorkspaceToolbar::headerTopInset(bool fullscreen, bool sidebarCollapsed)
{
    if (fullscreen)
        return 16;
    // With the sidebar collapsed this adds to leadingClearance(): 44 + 6 puts the row 50 below the
    // top, against 34 with the sidebar open and 16 in full screen, where no clearance is added.
    return sidebarCollapsed ? 6 : 34;
}

qreal WorkspaceToolbar::leadingClearance(bool fullscreen, bool sidebarCollapsed)
{
    return sidebarCollapsed && !fullscreen ? 44 : 0;
}

AppIcon WorkspaceToolbar::addItemIcon(AddItemType type)
{
    // The leading :: picks the free function of the same name; without it the method would call
    // itself without end.
    return ::addItemIcon(type);
}

// ---- The widget ----

WorkspaceToolbar::WorkspaceToolbar(WorkspaceVM &vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The glass is a plain child outside the layout, so resizeEvent() has to size it and keep it
    // behind the rest.
    m_glass = new HeaderGlassBackground(true, false, this);

    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    m_leadingClearance = new QWidget(this);
    // The blank rows let the mouse through, so a press on them reaches the toolbar itself and can
    // start a window drag.
    m_leadingClearance->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_outer->addWidget(m_leadingClearance);
    m_topInset = new QWidget(this);
    m_topInset->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_outer->addWidget(m_topInset);

    m_rowContent = new QWidget;
    m_row = new QHBoxLayout(m_rowContent);
    m_row->setContentsMargins(0, 0, 0, 0);

    m_titleColumn = new QWidget(m_rowContent);
    auto *titleColumn = new QVBoxLayout(m_titleColumn);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(2);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    m_emoji = new PartText(DS::font(24), DS::ink(), m_titleColumn);
    m_emoji->setObjectName(QStringLiteral("toolbarEmoji"));
    m_title = new PartText(DS::pageTitle(), DS::ink(), m_titleColumn);
    m_title->setToolTipFollowsText(true);
    m_title->setObjectName(QStringLiteral("toolbarTitle"));
    titleLine->addWidget(m_emoji);
    // The stretch gives the title all the width the emoji leaves, and the title column in turn
    // takes what the buttons leave.
    titleLine->addWidget(m_title, 1);
    titleColumn->addLayout(titleLine);
    m_intro = new PartText(DS::pageIntro(), DS::secondary(), m_titleColumn);
    m_intro->setMaximumTextWidth(600);
    m_intro->setObjectName(QStringLiteral("toolbarIntro"));
    titleColumn->addWidget(m_intro);
    m_row->addWidget(m_titleColumn, 1);

    m_actions = new QWidget(m_rowContent);
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    m_actions->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_row->addWidget(m_actions, 0);

    m_headerRow = new WorkspaceHeaderRow(m_rowContent, std::nullopt, 16, 0, 12, this);
    m_outer->addWidget(m_headerRow);

    // One slot serves all these signals because refresh() works from the whole state: records feed
    // the folder's count, the detail signals feed the compact form and the glass, and the digest
    // ones decide on the tabs.
    const auto refreshAll = [this] { refresh(); };
    connect(&m_vm, &WorkspaceVM::sectionChanged, this, refreshAll);
    connect(&m_vm, &WorkspaceVM::activeFolderIdChanged, this, refreshAll);
    connect(&m_vm, &WorkspaceVM::searchQueryChanged, this, refreshAll);
    connect(&m_vm, &WorkspaceVM::recordsChanged, this, refreshAll);
    connect(&m_vm, &WorkspaceVM::detailExpandedChanged, this, refreshAll);
    connect(&m_vm, &WorkspaceVM::selectedIdChanged, this, refreshAll);
    connect(&m_vm, &WorkspaceVM::detailTabsChanged, this, refreshAll);
    connect(&m_vm, &WorkspaceVM::digestSubscribedChanged, this, refreshAll);
    connect(&m_vm, &WorkspaceVM::digestManagingChanged, this, refreshAll);
    connect(&m_vm, &WorkspaceVM::filterBySectionChanged, this, [this] {
        refreshChoices();
        refresh(); // the folder's count follows the filter
    });
    // Sorting changes neither the count nor the title, so only the marks in the menu need to
    // follow.
    connect(&m_vm, &WorkspaceVM::sortBySectionChanged, this, [this] { refreshChoices(); });
    connect(&m_vm, &WorkspaceVM::chatModeChanged, this, [this] {
        // The height has to be read before refresh() changes the rows, since it is where the slide
        // starts.
        const int from = height();
        refresh();
        animateHeight(from);
    });
    refresh();
}

void WorkspaceToolbar::setSidebarCollapsed(bool collapsed)
{
    // The setters return early on an unchanged value, so the shell can call them freely without a
    // full refresh each time.
    if (m_sidebarCollapsed == collapsed)
        return;
    m_sidebarCollapsed = collapsed;
    refresh();
}

void WorkspaceToolbar::setNarrow(bool narrow)
{
    if (m_narrow == narrow)
        return;
    m_narrow = narrow;
    refresh();
}

void WorkspaceToolbar::setWindowFullscreen(bool fullscreen)
{
    if (m_fullscreen == fullscreen)
        return;
    m_fullscreen = fullscreen;
    refresh();
}

void WorkspaceToolbar::setGraphEmpty(bool empty)
{
    if (m_graphEmpty == empty)
        return;
    m_graphEmpty = empty;
    refresh();
}

void WorkspaceToolbar::setWindowWidth(qreal width)
{
    if (m_windowWidth == width)
        return;
    m_windowWidth = width;
    refresh();
}

void WorkspaceToolbar::setDigestTabs(QWidget *tabs)
{
    // The previous strip is deleted, so a caller must not keep using it after handing over
    // another. Passing null just takes the strip away.
    if (m_digestTabs)
        m_digestTabs->deleteLater();
    m_digestTabs = tabs;
    if (tabs) {
        // A widget is hidden when its parent changes, so the strip stays out of sight until the
        // refresh() below finds the tabs due.
        tabs->setParent(m_rowContent);
        m_row->insertWidget(0, tabs, 1);
    }
    refresh();
}

QString WorkspaceToolbar::shownTitle() const
{
    // isVisibleTo() looks only at the widgets between the title and the toolbar. The answer is
    // therefore right before the window is shown, and it is empty when the title column or the
    // whole header row is hidden.
    return m_title->isVisibleTo(this) ? m_title->text() : QString();
}

QString WorkspaceToolbar::shownIntro() const
{
    return m_intro->isVisibleTo(this) ? m_intro->text() : QString();
}

bool WorkspaceToolbar::showsActions() const
{
    // An area with no buttons in it, as during a search, counts as not shown.
    return m_actions->isVisibleTo(this) && m_actions->layout()->count() > 0;
}

void WorkspaceToolbar::refresh()
{
    const WorkspaceSection section = m_vm.section();
    const bool searching = m_vm.searchShowing();
    const NativeAppLanguage lang = language();
    // Compact means a smaller title, tighter spacing, no count line, and buttons in the library
    // only.
    const bool compact = m_narrow || m_vm.detailExpanded();

    m_onlyStrip = showsOnlyStrip(section, m_vm.chatMode());
    // Set before the strip branch returns, because the glass also lies behind the bare strip.
    m_glass->setFades(!m_sidebarCollapsed, m_vm.selectedTab().has_value());

    // The strip is the top inset alone. Texts and buttons stay as they were inside the hidden row,
    // and the next refresh() outside strip mode brings them up to date.
    if (m_onlyStrip) {
        m_leadingClearance->hide();
        m_headerRow->hide();
        m_topInset->setFixedHeight(int(stripHeight(m_fullscreen)));
        updateGeometry();
        return;
    }
    const qreal clearance = leadingClearance(m_fullscreen, m_sidebarCollapsed);
    m_leadingClearance->setFixedHeight(int(clearance));
    m_leadingClearance->setVisible(clearance > 0);
    // The header row keeps its insets for life, so the top inset is a row of its own.
    m_topInset->setFixedHeight(int(headerTopInset(m_fullscreen, m_sidebarCollapsed)));
    m_headerRow->show();
    m_headerRow->setColumnWidth(headerColumnWidth(section, searching, m_windowWidth));

    m_row->setSpacing(compact ? 8 : 24);
    m_row->setAlignment(m_titleColumn, m_fullscreen ? Qt::AlignVCenter : Qt::AlignTop);
    m_row->setAlignment(m_actions, m_fullscreen ? Qt::AlignVCenter : Qt::AlignTop);

    const bool digest = section == WorkspaceSection::digest;
    // Leaving the tabs out does not bring the title back: the title column is hidden for the whole
    // digest section.
    const bool tabs = digest
        && digestTabsShown(section, m_vm.digestSubscribed(), m_vm.digestManaging(), searching);
    if (m_digestTabs)
        m_digestTabs->setVisible(tabs);
    m_titleColumn->setVisible(!digest);

    const std::optional<FavoriteFolder> folder = m_vm.activeFolder();
    // On an empty graph a search does not take over the title, which falls back to the folder or
    // the section. The column width above and the count line below still follow the search.
    m_title->setText(title(section, searching && !(section == WorkspaceSection::graph && m_graphEmpty), folder, lang));
    QFont titleFont = compact ? DS::font(20, GeneratedFontWeights::semibold) : DS::pageTitle();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    m_title->setFont(titleFont);
    // Three conditions in order: a folder is active, it has an emoji, and that emoji can be drawn.
    // Otherwise the label is hidden and emptied, so it takes no room before the title.
    const bool emoji = folder && folder->emoji && canRenderFolderEmoji(folder->emoji);
    m_emoji->setVisible(emoji);
    m_emoji->setText(emoji ? *folder->emoji : QString());
    // The records are filtered only when a folder is active; without one the 0 is never shown, as
    // intro() returns an empty text.
    const QString countLine =
        intro(searching, folder.has_value(), folder ? int(m_vm.filteredRecords(section).size()) : 0, lang);
    m_intro->setText(countLine);
    m_intro->setVisible(!countLine.isEmpty() && !compact);

    const bool actionsShown = !digest && !(compact && section != WorkspaceSection::library);
    m_actions->setVisible(actionsShown);
    if (actionsShown) {
        if (searching) {
            // Forgetting the section empties the area now and also makes the comparison below
            // differ once the search ends, so the buttons come back even if the section never
            // changed.
            m_actionsSection.reset();
            rebuildActions(); // the actions area stays, empty
        } else if (m_actionsSection != section) {
            m_actionsSection = section;
            rebuildActions();
        }
    }
    // From the inside out, so that each outer level measures itself with the new size of the one
    // it holds.
    m_rowContent->updateGeometry();
    m_headerRow->updateGeometry();
    updateGeometry();
}

void WorkspaceToolbar::rebuildActions()
{
    // A dropdown open from the previous section closes with its trigger.
    QLayout *layout = m_actions->layout();
    // takeAt() hands over the layout item, which is deleted here; that does not delete the widget
    // it held, so the widget is dealt with separately.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater(); // the click that got here may still be running in it
        }
        delete item;
    }
    // The old widgets are still waiting for deletion, so the pointers are cleared at once to keep
    // refreshChoices() and the getters away from them.
    m_graphFilter = nullptr;
    m_filterMenu = nullptr;
    m_addMenu = nullptr;
    m_addButton = nullptr;
    if (!m_actionsSection)
        return;

    const WorkspaceSection section = *m_actionsSection;
    const NativeAppLanguage lang = language();

    if (section == WorkspaceSection::graph) {
        m_graphFilter = new HeaderIconSquare(AppIcon::Filter, HeaderIconSquare::Style::Surface, 16, m_actions);
        m_graphFilter->setToolTip(copy(L::graphFilters, lang));
        m_graphFilter->setAccessibleName(copy(L::graphFilters, lang));
        connect(m_graphFilter, &QAbstractButton::clicked, this,
                [this] { m_vm.setGraphFiltersOpen(!m_vm.graphFiltersOpen()); });
        // The panel going away with the keyboard in it (Escape) hands the keyboard back to the
        // button that opened it.
        connect(&m_vm, &WorkspaceVM::graphFiltersOpenChanged, m_graphFilter, [this, button = m_graphFilter] {
            if (m_vm.graphFiltersOpen())
                return;
            // Climbs from the focused widget to see whether it sits inside the panel, which is
            // recognised by its class name. If the keyboard is elsewhere, the focus is left alone.
            for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
                if (w->inherits("GraphFiltersPanel")) {
                    button->setFocus(Qt::OtherFocusReason);
                    return;
                }
            }
        });
        layout->addWidget(m_graphFilter);
    } else if (hasFilterSortMenu(section, lang)) {
        m_filterMenu = new ProductDropdown(240, 8, false, m_actions);
        m_filterMenu->setLabel(new HeaderIconFace(m_filterMenu, AppIcon::Filter, HeaderIconSquare::Style::Surface));
        m_filterMenu->setToolTip(copy(L::filter, lang));
        m_filterMenu->setAccessibleName(copy(L::filter, lang));
        for (const FilterOption &option : WorkspaceRules::filterOptions(section, lang)) {
            // The value is copied into the handler because the list it comes from is gone after
            // the loop. Rows start unmarked, and refreshChoices() below marks the current ones.
            DropdownRow *row = m_filterMenu->addChoice(option.label, false, [this, section, value = option.value] {
                m_vm.setFilter(section, value);
            });
            // The property is how refreshChoices() tells a filter row from a sort row and knows
            // which value it stands for.
            row->setProperty("filterValue", option.value);
        }
        const QList<FilterOption> sorts = WorkspaceRules::sortOptions(section, lang);
        if (!sorts.isEmpty()) {
            m_filterMenu->menu()->addDivider();
            for (const FilterOption &option : sorts) {
                DropdownRow *row = m_filterMenu->addChoice(option.label, false, [this, section, value = option.value] {
                    m_vm.setSort(section, value);
                });
                row->setProperty("sortValue", option.value);
            }
        }
        layout->addWidget(m_filterMenu);
        refreshChoices();
    }

    // One kind to add gives a plain button that acts at once, several give a menu, and none gives
    // neither.
    const QList<AddItemType> adds = addItemOptions(section);
    if (adds.size() == 1) {
        m_addButton = new HeaderIconSquare(AppIcon::Plus, HeaderIconSquare::Style::Primary, 16, m_actions);
        m_addButton->setToolTip(copy(L::add, lang));
        m_addButton->setAccessibleName(copy(L::add, lang));
        connect(m_addButton, &QAbstractButton::clicked, this, [this, type = adds.first()] { choose(type); });
        layout->addWidget(m_addButton);
    } else if (!adds.isEmpty()) {
        m_addMenu = new ProductDropdown(240, 8, false, m_actions);
        m_addMenu->setLabel(new HeaderIconFace(m_addMenu, AppIcon::Plus, HeaderIconSquare::Style::Primary));
        m_addMenu->setToolTip(copy(L::add, lang));
        m_addMenu->setAccessibleName(copy(L::add, lang));
        for (AddItemType type : adds) {
            DropdownRow *row = m_addMenu->addRow(copy(addItemLabelKey(type), lang), [this, type] { choose(type); });
            row->setIcon(addItemIcon(type));
            row->setProperty("addItemType", rawValue(type));
        }
        // Eight kinds are a little more than the kit's usual 256 px list; show them all without scrolling.
        DropdownPanel::Options options = m_addMenu->panel()->options();
        options.maxHeight = 320;
        m_addMenu->panel()->setOptions(options);
        layout->addWidget(m_addMenu);
    }
}

void WorkspaceToolbar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The menus' rows carry their texts: they are made anew in the language.
        rebuildActions();
        // This alone would not do: refresh() leaves the buttons as they are while the section is
        // the same. It redoes the title and the count line.
        refresh();
    }
    QWidget::changeEvent(event);
}

void WorkspaceToolbar::refreshChoices()
{
    // Nothing to mark while a search is on, or in a section that got no filter menu.
    if (!m_filterMenu || !m_actionsSection)
        return;
    // The menu's own section: a language switch rebuilds it while another section is shown.
    const QString filter = m_vm.filter(*m_actionsSection);
    const QString sort = m_vm.sort(*m_actionsSection);
    for (DropdownRow *row : m_filterMenu->menu()->rows()) {
        // A property that was never set reads as an invalid value, so each row is compared with
        // either the filter or the sort, and rows that carry neither are left untouched.
        if (const QVariant v = row->property("filterValue"); v.isValid())
            row->setChoice(v.toString() == filter);
        else if (const QVariant s = row->property("sortValue"); s.isValid())
            row->setChoice(s.toString() == sort);
    }
}

void WorkspaceToolbar::choose(AddItemType type)
{
    // The four quick kinds are created directly. The others need the quick-add sheet, and the
    // composer is set before the signal so that a listener already finds the kind in the view
    // model.
    switch (type) {
    case AddItemType::doc: m_vm.createDocQuick(); return;
    case AddItemType::canvas: m_vm.createCanvasQuick(); return;
    case AddItemType::table: m_vm.createTableQuick(); return;
    case AddItemType::sticker: m_vm.createStickerQuick(); return;
    case AddItemType::later:
    case AddItemType::todo:
    case AddItemType::link:
    case AddItemType::image:
    case AddItemType::document:
    case AddItemType::folder:
        m_vm.setComposer(type);
        emit addItemRequested(type);
        return;
    }
}

// Call it after refresh(), with the height from before it; the target is the size hint of the new
// state.
void WorkspaceToolbar::animateHeight(int from)
{
    // A second switch during a slide stops the first one, so two animations never set the height
    // against each other. The new slide starts from the height reached so far.
    if (m_heightAnimation) {
        m_heightAnimation->stop();
        m_heightAnimation->deleteLater();
        m_heightAnimation = nullptr;
    }
    // Lifts the fixed height an interrupted slide left behind; otherwise the early return below
    // would leave the header stuck at it.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    const int to = sizeHint().height();
    if (from == to || Theme::shared().reduceMotion() || !isVisible())
        return;
    // The header slides between its full height and the strip on the chat curve.
    QPointer<WorkspaceToolbar> self(this);
    // Time runs evenly from 0 to 1 and the curve is applied in the step itself. Going from 90 to
    // 20, a curve value of 0.5 gives 90 - 70 * 0.5 = 55.
    m_heightAnimation = Motion::animateLinear(this, 0.0, 1.0, 240, [self, from, to](const QVariant &v) {
        if (!self)
            return;
        const qreal t = v.toReal();
        // The last step removes the fixed height instead of setting the target, so the header can
        // follow its layout again. Clearing the pointer keeps the next call from touching a
        // finished animation.
        if (t >= 1.0) {
            self->setMinimumHeight(0);
            self->setMaximumHeight(QWIDGETSIZE_MAX);
            self->m_heightAnimation = nullptr;
            return;
        }
        const int h = qRound(from + (to - from) * Motion::cubicBezier(0.22, 1.0, 0.36, 1.0, t));
        self->setFixedHeight(h);
    });
}

// The header stands in for the title bar the window lacks.
void WorkspaceToolbar::mousePressEvent(QMouseEvent *event)
{
    // A press the gesture does not take goes to the base class, which ignores it and so lets it
    // pass on to the parent.
    if (!m_gesture.press(event))
        QWidget::mousePressEvent(event);
}

void WorkspaceToolbar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_gesture.move(this, event))
        QWidget::mouseMoveEvent(event);
}

void WorkspaceToolbar::mouseReleaseEvent(QMouseEvent *event)
{
    // The gesture ends on every release, whether or not a drag took place, and the base class
    // still gets the event.
    m_gesture.release();
    QWidget::mouseReleaseEvent(event);
}

void WorkspaceToolbar::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!WindowDragGesture::doubleClick(this, event))
        QWidget::mouseDoubleClickEvent(event);
}

void WorkspaceToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_glass->setGeometry(rect());
    // Lowered again on each resize, so the rows and buttons stay painted above the glass.
    m_glass->lower();
}
