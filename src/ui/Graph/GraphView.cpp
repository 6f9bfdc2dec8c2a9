// The graph screen: its loading, empty and error views, filters panel, inspector card
// and tooltip around the canvas, and the timer that turns the sphere.
#include "Graph/GraphView.h"
#include "Graph/GraphAccessible.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/Theme.h"
#include "Graph/GraphPanels.h"
#include "DesignSystem/LoadingDots.h"
#include "Graph/GraphLoadError.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"
#include "Store/NativeAppState.h"
#include "Support/Clock.h"
#include "Workspace/WorkspaceVM.h"

#include <QCoroTask>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QSlider>
#include <QTextLayout>
#include <QVariantAnimation>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {
// Once the layout has settled and the spin has faded, ticks go on until this long after the last
// input.
constexpr double idleRedrawMs = 2000;
constexpr int emptyTextWidth = 380; // the empty screen's sentence wraps at this width at most
constexpr int messageMargin = 16;   // kept clear on either side of a message

// Loads the connections and hands the result to exactly one of the callbacks, or to neither if the
// view is gone or a newer load has begun. The parameters are taken by value because the coroutine
// outlives the call that started it. An exception is kept and handled after the catch block, so
// success and failure pass the same staleness check.
QCoro::Task<void> loadConnections(QPointer<GraphView> self, NativeAppState *store, quint64 generation,
                                  std::function<void(quint64, QList<CanvasConnection>)> apply,
                                  std::function<void(quint64, QString)> fail)
{
    QList<CanvasConnection> list;
    std::exception_ptr error;
    try {
        auto task = store->loadCanvasConnections();
        list = co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    // A view that went away, or a newer load started meanwhile, takes nothing from this one.
    if (!self || self->loadGeneration() != generation) co_return;
    if (error)
        fail(generation, graphLoadErrorDetail(error, NativeLocalization::currentLanguage()));
    else
        apply(generation, std::move(list));
}

QLabel *plainLabel(const QString &text, qreal px, QFont::Weight weight, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(DS::font(px, weight));
    l->setAlignment(Qt::AlignHCenter);
    l->setWordWrap(true);
    return l;
}

void tint(QLabel *label, const ThemedColor &color, bool dark)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color.resolve(dark));
    label->setPalette(p);
}

// A centred column of texts in the middle of the screen.
QWidget *messageBlock(QWidget *parent, std::initializer_list<QWidget *> parts)
{
    // The parts may be created without a parent: adding them to this block's layout makes them its
    // children, so they are deleted with it.
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // A wrapping label takes the block's whole width, so it wraps at the width the block was measured for.
    for (QWidget *w : parts) {
        const auto *label = qobject_cast<QLabel *>(w);
        column->addWidget(w, 0, label && label->wordWrap() ? Qt::Alignment() : Qt::AlignHCenter);
    }
    return block;
}
} // namespace

// Builds all chrome widgets first and calls syncChrome and reload last, because those two reach
// into nearly every widget made here. The frame timer is only configured; wake starts it once the
// view may tick.
GraphView::GraphView(WorkspaceVM &vm, int topInset, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_topInset(topInset)
{
    GraphAccessible::install();
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt no longer clears the background before a paint, so painting has to cover the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, &GraphView::tick);
    // Library changes arrive in bursts (an import, a sync); one reload answers them all.
    m_reloadMerge.setSingleShot(true);
    m_reloadMerge.setInterval(300);
    connect(&m_reloadMerge, &QTimer::timeout, this, &GraphView::reload);
    m_rebuildMerge.setSingleShot(true);
    m_rebuildMerge.setInterval(strengthRebuildDelayMs);
    connect(&m_rebuildMerge, &QTimer::timeout, this, &GraphView::rebuild);
    NativeAppState &store = vm.appState();
    // Each signal restarts the single-shot timer, so the reload comes 300 ms after the last change
    // of a burst. A trash change needs no load: rebuild reads the trash from the store and reuses
    // the connections already held.
    connect(&store, &NativeAppState::libraryItemsChanged, &m_reloadMerge, qOverload<>(&QTimer::start));
    connect(&store, &NativeAppState::trashEntriesChanged, this, &GraphView::rebuild);
    m_dark = Theme::shared().isDark();
    connect(&Theme::shared(), &Theme::changed, this, [this] { setDark(Theme::shared().isDark()); });
    m_lastInteractionMs = Clock::shared().monotonicMs();

    const NativeAppLanguage lang = NativeLocalization::currentLanguage();
    m_loading = new LoadingDots(15, DS::action(), this);
    m_loading->setAccessibleName(WorkspaceCopy::t(L::dataLoading, lang));

    m_emptyTitle = plainLabel(WorkspaceCopy::t(L::graphEmpty, lang), 16, QFont::DemiBold, nullptr);
    m_emptyTitle->setWordWrap(false); // a centred title keeps to one line while it fits
    m_emptyText = plainLabel(WorkspaceCopy::t(L::graphEmptyText, lang), 13, QFont::Normal, nullptr);
    // Its column is set (layoutChrome), so the sentence wraps at that width and the block is as tall as its lines.
    m_emptyText->setFixedWidth(emptyTextWidth);
    m_emptyView = messageBlock(this, {m_emptyTitle, m_emptyText});

    QLabel *errorTitle = plainLabel(WorkspaceCopy::t(L::graphLoadError, lang), 16, QFont::DemiBold, nullptr);
    errorTitle->setWordWrap(false);
    m_errorDetail = plainLabel({}, 12, QFont::Normal, nullptr);
    m_errorDetail->setMaximumWidth(420);
    auto *retry = new QPushButton(WorkspaceCopy::t(L::retry, lang));
    retry->setFlat(true);
    retry->setCursor(Qt::PointingHandCursor);
    retry->setFont(DS::font(12, QFont::DemiBold));
    m_retry = retry;
    connect(m_retry, &QAbstractButton::clicked, this, &GraphView::reload);
    m_errorView = messageBlock(this, {errorTitle, m_errorDetail, retry});

    m_zoomHint = plainLabel(WorkspaceCopy::t(L::graphZoomHint, lang), 11, QFont::Normal, this);
    m_zoomHint->setAlignment(Qt::AlignLeft);
    m_zoomHint->setWordWrap(false);
    m_zoomHint->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_filtersPanel = new GraphFiltersPanel(m_filters, lang, this);
    connect(m_filtersPanel, &GraphFiltersPanel::filtersEdited, this, &GraphView::setFilters);
    // Closing goes through the view model, whose change signal leads back to syncChrome, so the
    // panel follows the shared flag instead of hiding itself.
    connect(m_filtersPanel, &GraphFiltersPanel::closeRequested, this, [this] { m_vm.setGraphFiltersOpen(false); });
    // Letting go of the slider shows its value at once.
    connect(m_filtersPanel->strengthSlider(), &QAbstractSlider::sliderReleased, this, [this] {
        // An active timer means a strength change is still waiting. Without one the graph already
        // matches the slider and a rebuild would only drop the selection.
        if (m_rebuildMerge.isActive()) rebuild();
    });
    m_panelOpacity = new QGraphicsOpacityEffect(m_filtersPanel);
    m_panelOpacity->setEnabled(false);
    m_filtersPanel->setGraphicsEffect(m_panelOpacity);
    m_filtersPanel->hide();
    connect(&vm, &WorkspaceVM::graphFiltersOpenChanged, this, &GraphView::syncChrome);

    m_card = new GraphInspectorCard(lang, this);
    connect(m_card, &GraphInspectorCard::openRequested, this,
            [this](const NativeLibraryItem &item) { emit openNodeRequested(item.id); });

    m_tooltipView = plainLabel({}, 12, QFont::Normal, this);
    m_tooltipView->setAlignment(Qt::AlignLeft);
    m_tooltipView->setMaximumWidth(320);
    m_tooltipView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tooltipView->hide();

    m_query = vm.searchQuery();
    connect(&vm, &WorkspaceVM::searchQueryChanged, this, [this] { setQuery(m_vm.searchQuery()); });
    connect(&vm, &WorkspaceVM::graphJumpTokenChanged, this, &GraphView::jump);

    syncChrome();
    reload();
}

GraphView::~GraphView() = default;

// Refitting computes the view afresh, so a changed inset also discards the current pan and zoom.
void GraphView::setTopInset(int inset)
{
    if (inset == m_topInset) return;
    m_topInset = inset;
    refit();
    layoutChrome();
    update();
}

void GraphView::reload()
{
    // This load also answers any merged reload still waiting, which would otherwise start a second
    // one.
    m_reloadMerge.stop();
    // A graph already on screen stays there while it reloads.
    if (m_connections.isEmpty()) {
        m_loadState = LoadState::Loading;
        syncChrome();
    }
    // Raising the generation makes every load still in flight stale; its result is dropped when it
    // arrives.
    const quint64 generation = ++m_generation;
    QPointer<GraphView> self(this);
    loadConnections(self, &m_vm.appState(), generation,
                    [self](quint64 g, QList<CanvasConnection> list) {
                        if (self) self->applyConnections(g, std::move(list));
                    },
                    [self](quint64 g, QString detail) {
                        if (self) self->loadFailed(g, detail);
                    });
}

// The state becomes Ready before rebuild, because rebuild ends in syncChrome, which decides from
// it what is visible.
void GraphView::applyConnections(quint64 generation, QList<CanvasConnection> connections)
{
    if (generation != m_generation) return;
    m_connections = std::move(connections);
    m_loadState = LoadState::Ready;
    m_loadError.clear();
    rebuild();
    emit connectionsLoaded();
}

void GraphView::loadFailed(quint64 generation, const QString &detail)
{
    if (generation != m_generation) return;
    qInfo().noquote() << "[graph] load failed:" << detail;
    // The connections of the last good load stay, so a retry shows no loading view.
    m_loadState = LoadState::Error;
    m_loadError = detail;
    m_errorDetail->setText(detail);
    m_errorDetail->setToolTip(detail.toHtmlEscaped());
    m_errorDetail->setVisible(!detail.isEmpty());
    syncChrome();
    // The signal is sent after a failure too: it means that the current load has ended, not that
    // it succeeded.
    emit connectionsLoaded();
}

// Copying the old strength into the new filters and comparing tells whether the slider alone
// moved. If so, the rebuild waits for the merge timer, which each further step restarts; any other
// change rebuilds at once. The new filters are stored either way, so a rebuild that comes earlier
// for another reason already uses them.
void GraphView::setFilters(const GraphFilterState &filters)
{
    if (filters == m_filters) return;
    GraphFilterState sameStrength = filters;
    sameStrength.minStrength = m_filters.minStrength;
    const bool strengthOnly = sameStrength == m_filters;
    m_filters = filters;
    m_filtersPanel->setFilters(filters);
    if (strengthOnly) {
        m_rebuildMerge.start();
        return;
    }
    rebuild();
}

QWidget *GraphView::loadingView() const { return m_loading; }

bool GraphView::canvasShown() const { return m_loadState == LoadState::Ready && !m_model.nodes.empty(); }

// Derives what is visible from the load state, the model and the panel flag, then recolours and
// lays out the chrome. It can be called repeatedly, and should be called after a change to any of
// these or to the appearance.
void GraphView::syncChrome()
{
    const bool dark = m_dark;
    m_loading->setVisible(m_loadState == LoadState::Loading);
    m_errorView->setVisible(m_loadState == LoadState::Error);
    // isVisibleTo answers as if this view itself were shown. With isVisible, a hidden view would
    // report a change on each call and emit the signal again.
    if (m_emptyView->isVisibleTo(this) != emptyShown()) {
        m_emptyView->setVisible(emptyShown());
        emit emptyShownChanged(emptyShown());
    }
    m_zoomHint->setVisible(canvasShown());
    syncFiltersPanel();
    if (!canvasShown()) {
        m_card->clear();
        setTooltip(std::nullopt);
    }
    // The order matters: all labels get the secondary colour first, then the first child label,
    // the title, is set back to ink. The error view works the same way, with its detail label
    // recoloured last.
    for (QLabel *l : m_emptyView->findChildren<QLabel *>()) tint(l, DS::secondary(), dark);
    if (auto *title = m_emptyView->findChild<QLabel *>()) tint(title, DS::ink(), dark);
    for (QLabel *l : m_errorView->findChildren<QLabel *>()) tint(l, DS::ink(), dark);
    tint(m_errorDetail, DS::tertiary(), dark);
    tint(m_zoomHint, DS::tertiary(), dark);
    m_tooltipView->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; "
                                                "border-radius: 8px; padding: 6px 10px; }")
                                     .arg(DS::surface().resolve(dark).name(QColor::HexArgb),
                                          DS::ink().resolve(dark).name(QColor::HexArgb),
                                          DS::lineStrong().resolve(dark).name(QColor::HexArgb)));
    QPalette rp = m_retry->palette();
    rp.setColor(QPalette::ButtonText, DS::secondary().resolve(dark));
    m_retry->setPalette(rp);
    layoutChrome();
    update();
}

void GraphView::layoutChrome()
{
    const QRect r = rect();
    // An inset of 60 puts the chrome at 56; without an inset it starts at 80. panelRestGeometry
    // uses the same rule, and the two must agree.
    const int chrome = m_topInset > 0 ? m_topInset - 4 : 80;
    auto centre = [&](QWidget *w) {
        QSize s = w->sizeHint();
        // A wrapped sentence takes the height it needs at the width it gets, not the label's first guess.
        if (w->hasHeightForWidth())
            s.setHeight(std::max(s.height(), w->heightForWidth(s.width())));
        w->setGeometry(QRect(QPoint(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2), s));
    };
    centre(m_loading);
    // The sentence's column is at most its own width and never wider than the screen: in a narrow
    // column the title wraps as well rather than run past the edges.
    const int room = std::max(1, r.width() - 2 * messageMargin);
    // A view 300 wide leaves 300 - 32 = 268 for the sentence, while one 1000 wide leaves 968 and
    // the column stays at 380.
    m_emptyText->setFixedWidth(std::min(emptyTextWidth, room));
    m_emptyTitle->setWordWrap(false);
    // The title is measured with wrapping off, so the hint is its one-line width. The other branch
    // lifts the fixed width left by an earlier narrow layout, which would otherwise stay after the
    // view has grown.
    if (m_emptyTitle->sizeHint().width() > room) {
        m_emptyTitle->setWordWrap(true);
        m_emptyTitle->setFixedWidth(room);
    } else {
        m_emptyTitle->setMinimumWidth(0);
        m_emptyTitle->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // The layout caches its size, so it is invalidated before the block is measured with the new
    // label widths.
    m_emptyView->layout()->invalidate();
    m_emptyView->adjustSize();
    centre(m_emptyView);
    centre(m_errorView);
    m_zoomHint->adjustSize();
    m_zoomHint->move(16, chrome + 8);
    // The panel hangs from the right edge, so its place is worked out again for the current width,
    // at whatever point its animation has reached.
    applyPanelProgress(m_panelProgress);
    if (m_card->isVisible()) {
        // A view 1000 wide gives a card of 480 at x = 260; one 400 wide gives 352, which leaves 24
        // on either side. The card's bottom stays 84 above the view's.
        const int w = std::min(480, std::max(0, r.width() - 48));
        const int h = m_card->sizeHint().height();
        m_card->setGeometry((r.width() - w) / 2, r.height() - 84 - h, w, h);
        m_card->raise();
    }
}

QRect GraphView::panelRestGeometry() const
{
    const int chrome = m_topInset > 0 ? m_topInset - 4 : 80;
    // The panel's width is fixed; its size hint is the width of all chips on one line.
    const int w = m_filtersPanel->maximumWidth() < QWIDGETSIZE_MAX ? m_filtersPanel->maximumWidth()
                                                                   : m_filtersPanel->sizeHint().width();
    const int wrapped = m_filtersPanel->heightForWidth(w);
    // heightForWidth returns a negative value when a widget has no such height, and the plain size
    // hint then stands in.
    const int h = wrapped > 0 ? wrapped : m_filtersPanel->sizeHint().height();
    return {width() - 24 - w, chrome, w, h};
}

void GraphView::syncFiltersPanel()
{
    // The panel stays up over the empty graph as well: filters that leave no node
    // must still be undoable from where they were set.
    const bool open = m_loadState == LoadState::Ready && m_vm.graphFiltersOpen();
    // syncChrome runs for many reasons; leaving early when nothing changed keeps it from
    // restarting an animation under way.
    if (open == m_panelOpen) return;
    m_panelOpen = open;
    // Stopping an animation early does not emit finished, so the old one cannot jump the panel to
    // its former target.
    if (m_panelAnimation) m_panelAnimation->stop();
    // Applied once at the unchanged progress so that the new open flag takes effect now: an
    // opening panel becomes visible and a closing one stops taking clicks.
    applyPanelProgress(m_panelProgress);
    const qreal target = open ? 1 : 0;
    if (Theme::shared().reduceMotion() || !isVisible()) {
        applyPanelProgress(target);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(panelAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Starting from the current progress lets a reversal continue where the panel is: closed again
    // at 0.4, it runs from 0.4 to 0.
    animation->setStartValue(m_panelProgress);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { applyPanelProgress(v.toReal()); });
    connect(animation, &QAbstractAnimation::finished, this, [this, target] { applyPanelProgress(target); });
    m_panelAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Places the panel for a progress from 0 (away) to 1 (at rest), with opacity, click handling and
// visibility to match. It is the one place here that writes m_panelProgress.
void GraphView::applyPanelProgress(qreal progress)
{
    m_panelProgress = progress;
    // Fading costs an offscreen pass per paint: only while it moves.
    m_panelOpacity->setEnabled(progress < 1);
    m_panelOpacity->setOpacity(progress);
    // A closing panel takes no more clicks.
    m_filtersPanel->setAttribute(Qt::WA_TransparentForMouseEvents, !m_panelOpen);
    QRect r = panelRestGeometry();
    // In from above the top edge.
    r.translate(0, -qRound((1 - progress) * (r.bottom() + 1)));
    m_filtersPanel->setGeometry(r);
    const bool shown = progress > 0 || m_panelOpen;
    m_filtersPanel->setVisible(shown);
    if (shown) m_filtersPanel->raise();
}

// Brings the card in line with the selection; a node takes precedence over an edge. The stored
// indices must belong to the current model, since they are used unchecked. The layout comes last
// because the card's height is read from its new content.
void GraphView::syncSelection()
{
    if (m_selectedNode)
        m_card->showNode(m_model.nodes[size_t(*m_selectedNode)]);
    else if (m_selectedEdge)
        m_card->showEdge(m_model.edges[size_t(*m_selectedEdge)]);
    else
        m_card->clear();
    layoutChrome();
}

void GraphView::setTooltip(std::optional<Tooltip> tooltip)
{
    // An equal tooltip returns before any text is measured or laid out.
    if (tooltip == m_tooltip) return;
    m_tooltip = std::move(tooltip);
    if (!m_tooltip) {
        m_tooltipView->hide();
        return;
    }
    // Plain text: titles and explanations are user data. 22 = margins and border.
    const QString shown = tooltipShownText(m_tooltip->text, m_tooltipView->font(), m_tooltipView->maximumWidth() - 22);
    m_tooltipView->setText(shown);
    // As wide as its lines need unwrapped, up to the limit: a wrapping label left to size itself picks a
    // narrower box and breaks even a short text in two.
    m_tooltipView->setWordWrap(false);
    const QSize unwrapped = m_tooltipView->sizeHint();
    m_tooltipView->setWordWrap(true);
    if (unwrapped.width() <= m_tooltipView->maximumWidth())
        m_tooltipView->resize(unwrapped);
    else
        m_tooltipView->resize(m_tooltipView->maximumWidth(), m_tooltipView->heightForWidth(m_tooltipView->maximumWidth()));
    m_tooltipView->move(int(m_tooltip->x), int(m_tooltip->y));
    m_tooltipView->show();
    m_tooltipView->raise();
}

// Returns the text unchanged if it fits in tooltipMaxLines lines at this width, otherwise cuts it
// and ends the last allowed line with an ellipsis.
QString GraphView::tooltipShownText(const QString &text, const QFont &font, qreal width)
{
    // Laid out as the label lays out plain text: breaks at words, lines at newlines.
    QString laid = text;
    // One character replaces one, so the line starts found in the laid-out copy are also valid
    // positions in the original text.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<int> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.push_back(line.textStart());
        // One line beyond the limit is enough: it proves that the text is too long, and its start
        // marks the end of the last line kept.
        if (starts.size() > size_t(tooltipMaxLines)) break;
    }
    layout.endLayout();
    if (starts.size() <= size_t(tooltipMaxLines)) return text;
    const int lastStart = starts[size_t(tooltipMaxLines - 1)];
    // If the limit were three and the lines started at 0, 40, 80 and 120, this would take
    // characters 80 to 119.
    QString last = text.mid(lastStart, starts[size_t(tooltipMaxLines)] - lastStart);
    const QChar ellipsis(0x2026);
    const QFontMetricsF metrics(font);
    auto tidy = [&] {
        while (!last.isEmpty() && last.back().isSpace()) last.chop(1);
    };
    // Trailing spaces and newlines go first, so the ellipsis sits right after the last word and
    // not on a line of its own.
    tidy();
    // Characters are dropped until the line fits together with the ellipsis. In a very narrow
    // width nothing but the ellipsis may remain of it.
    while (!last.isEmpty() && metrics.horizontalAdvance(last + ellipsis) > width) {
        last.chop(1);
        tidy();
    }
    return text.left(lastStart) + last + ellipsis;
}

QString GraphView::strengthPercent(const GraphEdge &edge)
{
    // Rounded to the nearest whole percent: a weight of 0.456 shows as 46%.
    return QString::number(std::lround(edge.weight * 100)) + QLatin1Char('%');
}

// Only notes the request; the next tick carries it out. Several jumps before that tick become one,
// and a jump asked for while the view is hidden waits until ticks resume.
void GraphView::jump()
{
    m_pendingJump = true;
    interacted();
}

// Builds the model anew from the store's present items and trash, the connections of the last good
// load and the current filters, without loading anything. Stopping the merge timer first avoids a
// second rebuild for a strength change that this one already includes.
void GraphView::rebuild()
{
    m_rebuildMerge.stop();
    QSet<QUuid> trashed;
    for (const NativeTrashEntry &e : m_vm.appState().trashEntries()) trashed.insert(e.id);
    install(buildGraphModel(m_vm.appState().libraryItems(), trashed, m_connections, m_filters));
}

void GraphView::selectNode(int node)
{
    // An index outside the current model is ignored and leaves the selection as it was.
    if (node < 0 || size_t(node) >= m_model.nodes.size())
        return;
    m_selectedNode = node;
    m_selectedEdge.reset();
    syncSelection();
    interacted();
}

// Replaces the model and everything derived from it. Hover, selection and drag hold indices into
// the old model, so they are cleared before anything reads them, and a rebuild therefore loses the
// selection. The layout is made from the stored model, and refit needs both, which fixes the order
// of these steps.
void GraphView::install(GraphModel model)
{
    m_model = std::move(model);
    m_layout = std::make_unique<GraphForceLayout>(m_model);
    ++m_revision;
    m_hoverNode.reset();
    m_hoverEdge.reset();
    m_selectedNode.reset();
    m_selectedEdge.reset();
    m_dragNode.reset();
    m_arcCache.clear();
    m_arcCacheScale = -1;
    m_labelShapes.clear();
    m_lowerTitles.clear();
    m_dotColors.clear();
    m_tooltip.reset();
    if (m_tooltipView) m_tooltipView->hide();
    refit();
    if (m_card) {
        syncSelection();
        syncChrome();
    }
    GraphAccessible::modelChanged(this);
    interacted();
}

// Fits the graph into the area below the inset and then moves it down by the inset. With a height
// of 800 and an inset of 60, it is fitted to 740 and shifted by 60.
void GraphView::refit()
{
    if (!m_layout) return;
    const double h = std::max(0, height() - m_topInset);
    m_view = GraphViewport::fitView(m_model, *m_layout, width(), h);
    m_view.y += m_topInset;
}

bool GraphView::mayTick() const
{
    if (!m_layout || !isVisible()) return false;
    // A minimized window's widgets still count as visible in Qt, so the window state is checked
    // separately.
    const QWidget *w = window();
    return !(w && (w->windowState() & Qt::WindowMinimized));
}

void GraphView::wake()
{
    if (!mayTick()) {
        m_timer.stop();
        return;
    }
    if (!m_timer.isActive()) {
        // Forgetting the last tick makes the first step after a pause count as zero time, so the
        // sphere does not leap by the length of the pause.
        m_lastTickMs.reset();
        m_timer.start();
    }
    update();
}

void GraphView::interacted()
{
    // The time is noted before waking, so the idle check in the next tick counts from this input.
    m_lastInteractionMs = Clock::shared().monotonicMs();
    wake();
}

// Runs one frame: a pending jump, the spin, one layout step, then either a repaint or a stop.
// mayTick also guarantees that the layout exists, which the code below relies on.
void GraphView::tick()
{
    if (!mayTick()) {
        m_timer.stop();
        return;
    }
    const qint64 now = Clock::shared().monotonicMs();
    // Any of these brings the sphere to rest, so that it does not turn away under the pointer or
    // while something is selected.
    const bool attention = m_pointerInside || m_dragNode || m_panning || m_selectedNode || m_selectedEdge
                           || Theme::shared().reduceMotion();
    const double target = attention ? 0.0 : 1.0;
    // Capped at a tenth of a second: after a stall of 500 ms the sphere turns as if 100 ms had
    // passed.
    const double dt = m_lastTickMs ? std::min(0.1, (now - *m_lastTickMs) / 1000.0) : 0.0;
    m_lastTickMs = now;
    if (m_pendingJump) {
        m_pendingJump = false;
        if (const auto n = GraphViewport::findFocusNode(m_model, m_query)) {
            const auto u = size_t(*n);
            // Solves position * scale + offset = middle for the offset. With a width of 1000, a
            // scale of 2 and a node at x = 100, the offset is 500 - 200 = 300. If the query finds
            // no node, the jump is dropped and the view stays.
            m_view.x = width() * 0.5 - m_layout->x[u] * m_view.scale;
            m_view.y = height() * 0.5 - m_layout->y[u] * m_view.scale;
            m_hoverNode = n;
            m_selectedNode = n;
            m_selectedEdge.reset();
            syncSelection();
        }
    }
    if (dt > 0) {
        // The spin takes 0.8 s to go fully from 0 to 1 or back, so a 16 ms frame changes it by at
        // most 0.02 and the sphere starts and stops gently.
        const double maxStep = dt / 0.8;
        m_spin += std::clamp(target - m_spin, -maxStep, maxStep);
        if (m_spin > 0.002) m_layout->rotate(dt * 0.12 * m_spin);
    }
    m_layout->step();
    // All three must hold. Without attention the spin climbs towards 1 and keeps the timer
    // running; with attention it fades, and the ticks can end once the layout has settled.
    const bool idle = m_layout->settled() && now - m_lastInteractionMs >= idleRedrawMs && m_spin <= 0.002;
    if (idle) {
        // Nothing moves and nobody is looking: stop until the next input.
        m_timer.stop();
        return;
    }
    update();
}

// The model does not depend on the query, so a change needs a redraw and no rebuild. jump reads
// the stored text when its tick comes.
void GraphView::setQuery(const QString &query)
{
    if (query == m_query) return;
    m_query = query;
    interacted();
}

void GraphView::setDark(bool dark)
{
    if (dark == m_dark) return;
    m_dark = dark;
    syncChrome();
}

void GraphView::resizeEvent(QResizeEvent *)
{
    // A resize fits the whole graph again, which replaces any pan or zoom.
    refit();
    layoutChrome();
    interacted();
}

void GraphView::showEvent(QShowEvent *)
{
    // The view may be shown in a different top-level window than before. The event filter moves
    // along, because being minimized, which mayTick depends on, is a state of that window and not
    // of this widget.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    wake();
}

// Only the timer stops; the model, selection and spin stay as they are, and showEvent wakes the
// view again.
void GraphView::hideEvent(QHideEvent *) { m_timer.stop(); }
