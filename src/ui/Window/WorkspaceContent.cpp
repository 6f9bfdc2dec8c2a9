/*
 * Chooses, builds and places the one page that fills the area under the toolbar. Signals of the
 * view model and the app state lead to updatePage, which asks pageFor for the page, retires the
 * old widget, takes the new one from makePage and ends in layoutPage. Changes of size, toolbar
 * inset, window width or full screen go straight to layoutPage. The library grid is the exception
 * to rebuilding: it is kept hidden during a search, and refreshLibraryRecords feeds it new lists
 * in place. m_scroller names the scroll area of the current page, if it has one, and the overlay
 * thumb follows it.
 */
#include "WorkspaceContent.h"

#include "DesignSystem/Cards.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/ScrollHelpers.h"
#include "DesignSystem/Skeletons.h"
#include "DesignSystem/ViewUtilities.h"
#include "RoutePages.h"
#include "Store/NativeAppState.h"
#include "Texts/AppCopy.h"
#include "Digest/DigestView.h"
#include "Graph/GraphView.h"
#include <QApplication>
#include "Settings/SettingsView.h"
#include "AppServices/AppUpdater.h"
#include "AppServices/NotificationCenter.h"
#include "Library/LibraryGridView.h"
#include "Window/Parts/SearchResultsView.h"
#include "Window/Parts/TrashList.h"
#include "Workspace/WorkspaceVM.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// A scroll area whose single column takes the content column's margins inside the
// scrolled content, so the content passes under the toolbar's glass.
class ColumnScrollArea : public QScrollArea {
public:
    // The holder follows the viewport's width, so the column's margins alone decide how wide the
    // content is. The stretch at the end takes spare height, which keeps short content at the top.
    // The scroll area owns the holder, and with it the content.
    explicit ColumnScrollArea(QWidget *content, QWidget *parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The overlay thumb shows the position; no system scroll bar takes room.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        viewport()->setAutoFillBackground(false);
        auto *holder = new QWidget;
        holder->setAutoFillBackground(false);
        m_layout = new QVBoxLayout(holder);
        m_layout->setSpacing(12);
        m_layout->addWidget(content);
        m_layout->addStretch(1);
        setWidget(holder);
    }
    void setColumnMargins(const QMargins &margins) { m_layout->setContentsMargins(margins); }

private:
    QVBoxLayout *m_layout;
};

// The "Show all" button of an empty filtered list.
class ShowAllButton : public KitButton {
public:
    explicit ShowAllButton(const QString &title, QWidget *parent) : KitButton(parent)
    {
        setText(title);
        setFont(DS::font(12, GeneratedFontWeights::semibold));
        setAccessibleName(title);
    }
    // Leaves 12 at each side of the text and is at least 28 high: a text height of 15 gives 25 and
    // so 28, one of 20 gives 30.
    QSize sizeHint() const override
    {
        const int w = fontMetrics().horizontalAdvance(shownText()) + 24;
        return {w, std::max(28, fontMetrics().height() + 10)};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(shape, DS::actionMuted().current());
        p.setPen(DS::ink().current());
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, shownText());
        if (hasFocus())
            paintFocusRing(p, shape);
    }
};

// Plain text is set explicitly, since QLabel would otherwise guess the format and could render a
// text that looks like markup, such as an error message, as rich text.
QLabel *plainLabel(const QString &text, const QFont &font, const ThemedColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    Kit::followThemeColor(label, QPalette::WindowText, color);
    return label;
}

// The artwork, a title, an optional line and an optional button, centred.
QWidget *emptyStateBlock(const QString &title, const std::optional<QString> &description, QWidget *button,
                         QWidget *parent)
{
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("emptyState"));
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 64, 0, 64);
    layout->setSpacing(8);
    auto *art = new NoDataArtwork(112, block);
    layout->addWidget(art, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    // Added without an alignment, so the label gets the block's whole width to wrap in; the
    // artwork and the button are aligned and keep their own size.
    layout->addWidget(plainLabel(title, DS::font(16, GeneratedFontWeights::semibold), DS::ink(), block));
    if (description)
        layout->addWidget(plainLabel(*description, DS::font(13), DS::secondary(), block));
    // The layout makes the block the button's parent, so a caller may pass a button that has none.
    if (button)
        layout->addWidget(button, 0, Qt::AlignHCenter);
    return block;
}

} // namespace

// The order of the checks is the rule. The graph comes first, so a search does not replace it;
// after that a search wins over every other section. The library shows its skeleton for any load
// state other than loaded and failed.
WorkspaceContent::Page WorkspaceContent::pageFor(WorkspaceSection section, bool searchShowing, SearchState searchState,
                                                 NativeDataLoadState libraryLoadState)
{
    if (section == WorkspaceSection::graph)
        return Page::graph;
    if (searchShowing && searchState == SearchState::loading)
        return Page::searching;
    if (searchShowing)
        return Page::searchResults;
    switch (section) {
    case WorkspaceSection::later:
    case WorkspaceSection::todo:
        return Page::nothing;
    case WorkspaceSection::library:
        if (libraryLoadState == NativeDataLoadState::loaded)
            return Page::library;
        return libraryLoadState == NativeDataLoadState::failed ? Page::libraryFailed : Page::libraryLoading;
    case WorkspaceSection::graph:
        return Page::graph;
    case WorkspaceSection::digest:
        return Page::digest;
    case WorkspaceSection::trash:
        return Page::trash;
    case WorkspaceSection::settings:
        return Page::settings;
    }
    return Page::nothing;
}

int WorkspaceContent::columnMaxWidth(int windowWidth)
{
    if (windowWidth >= 1920)
        return 1728;
    if (windowWidth >= 1600)
        return 1560;
    return 1320;
}

// At width 1401 in a window as wide, the column is min(1320, 1369) = 1320, the left margin 81 / 2
// = 40 and the right one takes the odd pixel, 41. At width 320 the column is 288 and both sides
// are 16. The outer max keeps the column from going negative in an area narrower than 32, as
// before the first layout.
QMargins WorkspaceContent::columnMargins(int width, int windowWidth, int topInset, bool noTopPadding)
{
    const int column = std::max(0, std::min(columnMaxWidth(windowWidth), width - 32));
    const int left = std::max(16, (width - column) / 2);
    const int right = std::max(16, width - column - left);
    return {left, noTopPadding ? 0 : topInset + 14, right, 128};
}

WorkspaceContent::WorkspaceContent(WorkspaceVM &vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    setObjectName(QStringLiteral("workspaceContent"));
    // Made before the first updatePage() below, which raises and sets up the thumb.
    m_thumb = new ScrollThumb(this);
    m_thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (auto signal : {&WorkspaceVM::sectionChanged, &WorkspaceVM::searchStateChanged, &WorkspaceVM::searchQueryChanged})
        connect(&vm, signal, this, &WorkspaceContent::updatePage);
    connect(&vm.appState(), &NativeAppState::libraryLoadStateChanged, this, &WorkspaceContent::updatePage);
    // The trash swaps its list for the empty state (and back) when emptiness flips;
    // the list itself follows its records in place.
    auto trashFlip = [this] {
        // The page stays Page::trash when its list empties, and updatePage returns early for an
        // unchanged page. Clearing m_hasPage gets past that check and has the page built anew.
        if (m_page == Page::trash && m_vm.filteredRecords(WorkspaceSection::trash).isEmpty() != m_trashEmpty) {
            m_hasPage = false;
            updatePage();
        }
    };
    connect(&vm, &WorkspaceVM::recordsChanged, this, trashFlip);
    connect(&vm, &WorkspaceVM::filterBySectionChanged, this, trashFlip);
    // The grid takes each new list as row-level changes, keeping its scroll position.
    for (auto signal : {&WorkspaceVM::recordsChanged, &WorkspaceVM::filterBySectionChanged, &WorkspaceVM::sortBySectionChanged,
                        &WorkspaceVM::activeFolderIdChanged})
        connect(&vm, signal, this, &WorkspaceContent::refreshLibraryRecords);
    updatePage();
}

WorkspaceContent::~WorkspaceContent() = default;

NativeAppLanguage WorkspaceContent::language() const
{
    return NativeLocalization::currentLanguage();
}

void WorkspaceContent::setTopInset(int inset)
{
    if (m_topInset == inset)
        return;
    m_topInset = inset;
    layoutPage();
}

void WorkspaceContent::setWindowWidth(int width)
{
    if (m_windowWidth == width)
        return;
    m_windowWidth = width;
    layoutPage();
}

void WorkspaceContent::setWindowFullscreen(bool fullscreen)
{
    if (m_windowFullscreen == fullscreen)
        return;
    m_windowFullscreen = fullscreen;
    layoutPage();
}

void WorkspaceContent::setNarrowContent(bool narrow)
{
    m_narrow = narrow;
}

void WorkspaceContent::updatePage()
{
    // m_hasPage tells a built page from the initial value of m_page: that is Page::nothing, so a
    // first page of that kind would otherwise count as already shown.
    const Page next = pageFor(m_vm.section(), m_vm.searchShowing(), m_vm.searchState(), m_vm.appState().libraryLoadState());
    if (m_hasPage && next == m_page)
        return;
    // Both are set before makePage runs, because refreshLibraryRecords, called while the library
    // page is built, does nothing unless m_page is already the library.
    m_hasPage = true;
    m_page = next;
    // The library waits behind a search, hidden: typing does not take its cards down (a
    // large library's are many), and clearing the field brings it back as it was, its
    // cards measured and its scroll position kept.
    const bool searchPage = next == Page::searching || next == Page::searchResults;
    // deleteLater waits for the event loop, so the old page is hidden at once to keep it from
    // showing beside the new one.
    if (m_pageWidget) {
        m_pageWidget->hide();
        if (searchPage && m_libraryGrid && m_pageWidget == m_libraryGrid)
            m_keptLibrary = m_pageWidget;
        else
            m_pageWidget->deleteLater();
    }
    // A kept library outlives the step from searching to results, but goes once the search ends on
    // some other page, such as the digest or the loading skeleton.
    if (m_keptLibrary && !searchPage && next != Page::library) {
        m_keptLibrary->deleteLater();
        m_keptLibrary = nullptr;
    }
    // Cleared first, so that a page which sets no scroller leaves the thumb hidden.
    m_scroller = nullptr;
    if (next == Page::library && m_keptLibrary) {
        m_pageWidget = std::exchange(m_keptLibrary, nullptr);
        // makePage does not run for a kept library, so its work is done here. The scroll area is
        // asked for again and the records are refreshed because changes to either are ignored
        // while the grid waits.
        m_scroller = m_libraryGrid->scrollArea();
        refreshLibraryRecords();
    } else {
        m_pageWidget = makePage(next);
    }
    m_pageWidget->show();
    // A new page is a younger sibling and would be stacked above the thumb.
    m_thumb->raise();
    m_thumb->watch(m_scroller);
    m_thumb->setVisible(bool(m_scroller));
    layoutPage();
    emit pageChanged();
    emit graphEmptyShownChanged();
}

bool WorkspaceContent::graphEmptyShown() const
{
    const auto *graph = qobject_cast<const GraphView *>(m_pageWidget.data());
    return graph && graph->emptyShown();
}

// Builds the widget for a page and sets m_scroller where the page scrolls under the overlay thumb.
// The result belongs to this widget but is neither shown nor placed; updatePage does both
// afterwards. Content made without a parent gets one when inScroller puts it into a
// ColumnScrollArea.
QWidget *WorkspaceContent::makePage(Page page)
{
    const NativeAppLanguage lang = language();
    auto inScroller = [this](QWidget *column) {
        auto *area = new ColumnScrollArea(column, this);
        m_scroller = area;
        return area;
    };
    switch (page) {
    case Page::graph: {
        auto *graph = new GraphView(m_vm, m_topInset, this);
        QPointer<WorkspaceVM> vm(&m_vm);
        // A node opens its item the way a card does (an image in the lightbox, a link as its page);
        // an item the library has not loaded is fetched and shown as a record.
        connect(graph, &GraphView::emptyShownChanged, this, &WorkspaceContent::graphEmptyShownChanged);
        connect(graph, &GraphView::openNodeRequested, this, [vm](const QUuid &id) {
            if (!vm)
                return;
            for (const WorkspaceRecord &record : vm->libraryRecords())
                if (record.id() == id) {
                    vm->open(record);
                    return;
                }
            vm->openChatLibraryItem(id);
        });
        return graph;
    }
    case Page::digest: {
        // The digest scrolls its own lists and its page; it sits under the toolbar.
        auto *digest = new DigestView(m_vm, this);
        m_scroller = digest->scrollArea();
        return digest;
    }
    case Page::settings: {
        // The settings scroll their own pages; they sit under the toolbar's strip.
        auto *settings = new SettingsView(m_vm, m_windowFullscreen, this);
        settings->setAppUpdater(AppUpdater::current());
        connect(settings, &SettingsView::languageChanged, this,
                [] { NotificationCenter::defaultCenter().post(NotificationCenter::interfaceLanguageDidChange); });
        connect(settings, &SettingsView::thirdPartyAiConsentRequested, this, &WorkspaceContent::thirdPartyAiConsentRequested);
        return settings;
    }
    case Page::searching: {
        auto *status = new RouteStatusView(lang, WorkspaceCopy::t(L::searchLoading, lang), this);
        return status;
    }
    case Page::searchResults: {
        auto *results = new SearchResultsView(m_vm);
        // The library hits are cards of the same grid, sized to their content.
        LibraryGridView *grid = makeLibraryGrid();
        grid->setScrolls(false);
        // The connection brings only later hits; those already found are set by hand below.
        connect(results, &SearchResultsView::libraryHitsChanged, grid, &LibraryGridView::setRecords);
        results->setLibraryGrid(grid);
        grid->setRecords(m_vm.searchLibraryHits());
        return inScroller(results);
    }
    case Page::nothing:
        return new QWidget(this);
    case Page::libraryLoading:
        return inScroller(new LibraryMasonrySkeleton(10));
    case Page::libraryFailed: {
        auto *retry = new CompactButton(CompactButton::Kind::Primary, WorkspaceCopy::t(L::retry, lang));
        retry->setObjectName(QStringLiteral("libraryRetryButton"));
        QPointer<WorkspaceVM> vm(&m_vm);
        connect(retry, &QAbstractButton::clicked, this, [vm] {
            if (vm)
                vm->refresh();
        });
        std::optional<QString> reason = m_vm.appState().errorMessage();
        // Without an error message the block shows only its title and the retry button, which
        // joins the block through its layout.
        QWidget *block = emptyStateBlock(WorkspaceCopy::t(L::dataError, lang), reason, retry, nullptr);
        block->setObjectName(QStringLiteral("libraryLoadFailed"));
        return inScroller(block);
    }
    case Page::library: {
        LibraryGridView *grid = makeLibraryGrid();
        grid->setParent(this);
        grid->setScrolls(true);
        // Set before refreshLibraryRecords() below, which returns at once without a grid. The
        // search results' grid is not stored here, so m_libraryGrid goes on naming the library
        // that waits behind the search.
        m_libraryGrid = grid;
        // Shown over the grid while it has no cards; clicks and drops go through to the grid.
        const WorkspaceRules::EmptyCopy copy = m_vm.emptyCopy(WorkspaceSection::library, m_vm.currentFilter());
        m_libraryEmpty = emptyStateBlock(copy.title, copy.description, nullptr, grid);
        m_libraryEmpty->setAttribute(Qt::WA_TransparentForMouseEvents);
        refreshLibraryRecords();
        // The grid's scroll area can change with its form, so the thumb has to be pointed at the
        // new one. The first call is made directly, as m_pageWidget is not this grid until
        // makePage has returned.
        auto watchForm = [this, grid] {
            m_scroller = grid->scrollArea();
            m_thumb->watch(m_scroller);
        };
        connect(grid, &LibraryGridView::formChanged, this, [this, grid, watchForm] {
            if (m_pageWidget == grid) // not while it waits behind a search
                watchForm();
        });
        watchForm();
        return grid;
    }
    case Page::trash: {
        // A centred column at most 760 wide: the rows, or the empty state.
        auto *column = new QWidget;
        auto *layout = new QHBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *inner = new QWidget(column);
        // The limit includes both gutters, so that the rows themselves keep up to 760.
        inner->setMaximumWidth(760 + 2 * TrashRowDelegate::kGutter);
        auto *rows = new QVBoxLayout(inner);
        rows->setContentsMargins(0, 0, 0, 0);
        // The cards keep a gutter for their shadow; the list reaches past the column by it.
        layout->setContentsMargins(-TrashRowDelegate::kGutter, 0, -TrashRowDelegate::kGutter, 0);
        layout->addWidget(inner);
        // Remembers which form was built; the constructor's trashFlip compares against it to see
        // when the page has to change.
        m_trashEmpty = m_vm.filteredRecords(WorkspaceSection::trash).isEmpty();
        if (m_trashEmpty) {
            const WorkspaceRules::EmptyCopy copy = m_vm.emptyCopy(WorkspaceSection::trash, m_vm.currentFilter());
            ShowAllButton *showAll = nullptr;
            if (copy.offersShowAll) {
                showAll = new ShowAllButton(WorkspaceCopy::t(L::showAll, lang), nullptr);
                // The guarded pointer makes a click do nothing once the view model is gone.
                QPointer<WorkspaceVM> vm(&m_vm);
                connect(showAll, &QAbstractButton::clicked, this, [vm] {
                    if (vm)
                        vm->setFilter(vm->section(), QStringLiteral("all"));
                });
            }
            rows->addWidget(emptyStateBlock(copy.title, copy.description, showAll, inner));
        } else {
            rows->addWidget(new TrashListView(m_vm, inner));
        }
        return inScroller(column);
    }
    }
    return new QWidget(this);
}

// The grid comes without a parent, so the caller has to place it in one. Its requests are passed
// on as signals of this widget, for the library page and the search results alike.
LibraryGridView *WorkspaceContent::makeLibraryGrid()
{
    auto *grid = new LibraryGridView(m_vm);
    connect(grid, &LibraryGridView::imageDownloadRequested, this, &WorkspaceContent::imageDownloadRequested);
    connect(grid, &LibraryGridView::imageCopyRequested, this, &WorkspaceContent::imageCopyRequested);
    connect(grid, &LibraryGridView::moveToFolderRequested, this, &WorkspaceContent::moveToFolderRequested);
    return grid;
}

// Leaves the focus alone while a modal dialog is open or this widget is not visible. For the
// library the focus goes to the grid's scroll area, not to the grid itself.
void WorkspaceContent::takeKeyboard()
{
    if (QApplication::activeModalWidget() || !isVisible())
        return;
    QWidget *target = m_page == Page::library && m_libraryGrid ? m_libraryGrid->scrollArea() : m_pageWidget.data();
    if (target && target->isVisible())
        target->setFocus(Qt::OtherFocusReason);
}

void WorkspaceContent::refreshLibraryRecords()
{
    // While a search covers the library its grid is left as it is; updatePage calls this again
    // when the library returns.
    if (m_page != Page::library || !m_libraryGrid)
        return;
    const QList<WorkspaceRecord> records = m_vm.filteredRecords(m_vm.section());
    m_libraryGrid->setRecords(records);
    if (m_libraryEmpty) {
        // Visibility is settled first, because placeLibraryEmpty skips a hidden block.
        m_libraryEmpty->setVisible(records.isEmpty());
        m_libraryEmpty->raise();
        placeLibraryEmpty();
    }
}

// isHidden() asks about the block itself, not its parents, so the block is placed even while the
// page around it is still being built. It spans the full width and starts at the column's top
// margin: an inset of 50 puts it at 64.
void WorkspaceContent::placeLibraryEmpty()
{
    // Only while it shows: its size lays out its texts, which a library with cards (each start's
    // first frame) never draws.
    if (!m_libraryEmpty || m_libraryEmpty->isHidden())
        return;
    const QMargins margins = columnMargins(width(), m_windowWidth, m_topInset, false);
    m_libraryEmpty->setGeometry(QRect(QPoint(0, margins.top()), QSize(width(), m_libraryEmpty->sizeHint().height())));
}

void WorkspaceContent::resizeEvent(QResizeEvent *)
{
    layoutPage();
}

// Pages take the toolbar's inset in two ways. The searching status, the digest and the settings
// start below it, though full-screen settings start at 0. The others fill the whole area: the
// graph is told the inset, while the scrolling columns and the library get it as a margin inside
// their content, which can then pass under the toolbar.
void WorkspaceContent::layoutPage()
{
    if (!m_pageWidget)
        return;
    const bool noTop = m_windowFullscreen && m_page == Page::settings;
    if (auto *graph = qobject_cast<GraphView *>(m_pageWidget.data())) {
        graph->setGeometry(rect());
        graph->setTopInset(m_topInset);
    } else if (auto *settings = qobject_cast<SettingsView *>(m_pageWidget.data())) {
        const int top = m_windowFullscreen ? 0 : m_topInset;
        settings->setGeometry(0, top, width(), std::max(0, height() - top));
        settings->setWindowFullscreen(m_windowFullscreen);
    } else if (m_page == Page::searching || m_page == Page::digest) {
        m_pageWidget->setGeometry(0, m_topInset, width(), std::max(0, height() - m_topInset));
    } else {
        m_pageWidget->setGeometry(rect());
        const QMargins margins = columnMargins(width(), m_windowWidth, m_topInset, noTop);
        // ColumnScrollArea has no Q_OBJECT, so qobject_cast cannot be used for it.
        if (auto *area = dynamic_cast<ColumnScrollArea *>(m_pageWidget.data()))
            area->setColumnMargins(margins);
        else if (m_libraryGrid && m_pageWidget == m_libraryGrid) {
            m_libraryGrid->setContentMargins(margins);
            placeLibraryEmpty();
        }
    }
    // A strip 7 wide, 3 from the right edge: at width 1000 it covers 990 to 997.
    m_thumb->setGeometry(width() - 3 - 7, 0, 7, height());
}
