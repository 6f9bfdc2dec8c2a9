#include "Graph/GraphView.h"

#include "Graph/GraphArcRaster.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/Theme.h"
#include "Graph/GraphPanels.h"
#include "Graph/GraphTokens.h"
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
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {
constexpr double idleRedrawMs = 2000;
constexpr double hitRadius = 8;
constexpr double zoomStep = 1.12;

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
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (QWidget *w : parts) column->addWidget(w, 0, Qt::AlignHCenter);
    return block;
}
} // namespace

GraphView::GraphView(WorkspaceVM &vm, int topInset, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_topInset(topInset)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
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
    connect(&store, &NativeAppState::libraryItemsChanged, &m_reloadMerge, qOverload<>(&QTimer::start));
    connect(&store, &NativeAppState::trashEntriesChanged, this, &GraphView::rebuild);
    m_dark = Theme::shared().isDark();
    connect(&Theme::shared(), &Theme::changed, this, [this] { setDark(Theme::shared().isDark()); });
    m_lastInteractionMs = Clock::shared().monotonicMs();

    const NativeAppLanguage lang = NativeLocalization::currentLanguage();
    m_loading = new LoadingDots(15, DS::action(), this);
    m_loading->setAccessibleName(WorkspaceCopy::t(L::dataLoading, lang));

    QLabel *emptyTitle = plainLabel(WorkspaceCopy::t(L::graphEmpty, lang), 16, QFont::DemiBold, nullptr);
    emptyTitle->setWordWrap(false); // a centred title keeps to one line
    QLabel *emptyText = plainLabel(WorkspaceCopy::t(L::graphEmptyText, lang), 13, QFont::Normal, nullptr);
    emptyText->setMaximumWidth(380);
    m_emptyView = messageBlock(this, {emptyTitle, emptyText});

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
    // Letting go of the slider shows its value at once.
    connect(m_filtersPanel->strengthSlider(), &QAbstractSlider::sliderReleased, this, [this] {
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
    m_reloadMerge.stop();
    // A graph already on screen stays there while it reloads.
    if (m_connections.isEmpty()) {
        m_loadState = LoadState::Loading;
        syncChrome();
    }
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
    emit connectionsLoaded();
}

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

void GraphView::syncChrome()
{
    const bool dark = m_dark;
    m_loading->setVisible(m_loadState == LoadState::Loading);
    m_errorView->setVisible(m_loadState == LoadState::Error);
    m_emptyView->setVisible(m_loadState == LoadState::Ready && m_model.nodes.empty());
    m_zoomHint->setVisible(canvasShown());
    syncFiltersPanel();
    if (!canvasShown()) {
        m_card->clear();
        setTooltip(std::nullopt);
    }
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
    const int chrome = m_topInset > 0 ? m_topInset - 4 : 80;
    auto centre = [&](QWidget *w) {
        const QSize s = w->sizeHint();
        w->setGeometry(QRect(QPoint(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2), s));
    };
    centre(m_loading);
    centre(m_emptyView);
    centre(m_errorView);
    m_zoomHint->adjustSize();
    m_zoomHint->move(16, chrome + 8);
    applyPanelProgress(m_panelProgress);
    if (m_card->isVisible()) {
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
    const int h = wrapped > 0 ? wrapped : m_filtersPanel->sizeHint().height();
    return {width() - 24 - w, chrome, w, h};
}

void GraphView::syncFiltersPanel()
{
    // The panel stays up over the empty graph as well: filters that leave no node
    // must still be undoable from where they were set.
    const bool open = m_loadState == LoadState::Ready && m_vm.graphFiltersOpen();
    if (open == m_panelOpen) return;
    m_panelOpen = open;
    if (m_panelAnimation) m_panelAnimation->stop();
    applyPanelProgress(m_panelProgress);
    const qreal target = open ? 1 : 0;
    if (Theme::shared().reduceMotion() || !isVisible()) {
        applyPanelProgress(target);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(panelAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(m_panelProgress);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { applyPanelProgress(v.toReal()); });
    connect(animation, &QAbstractAnimation::finished, this, [this, target] { applyPanelProgress(target); });
    m_panelAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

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
    if (tooltip == m_tooltip) return;
    m_tooltip = std::move(tooltip);
    if (!m_tooltip) {
        m_tooltipView->hide();
        return;
    }
    // Plain text: titles and explanations are user data. 22 = margins and border.
    m_tooltipView->setText(tooltipShownText(m_tooltip->text, m_tooltipView->font(), m_tooltipView->maximumWidth() - 22));
    m_tooltipView->adjustSize();
    m_tooltipView->move(int(m_tooltip->x), int(m_tooltip->y));
    m_tooltipView->show();
    m_tooltipView->raise();
}

QString GraphView::tooltipShownText(const QString &text, const QFont &font, qreal width)
{
    // Laid out as the label lays out plain text: breaks at words, lines at newlines.
    QString laid = text;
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
        if (starts.size() > size_t(tooltipMaxLines)) break;
    }
    layout.endLayout();
    if (starts.size() <= size_t(tooltipMaxLines)) return text;
    const int lastStart = starts[size_t(tooltipMaxLines - 1)];
    QString last = text.mid(lastStart, starts[size_t(tooltipMaxLines)] - lastStart);
    const QChar ellipsis(0x2026);
    const QFontMetricsF metrics(font);
    auto tidy = [&] {
        while (!last.isEmpty() && last.back().isSpace()) last.chop(1);
    };
    tidy();
    while (!last.isEmpty() && metrics.horizontalAdvance(last + ellipsis) > width) {
        last.chop(1);
        tidy();
    }
    return text.left(lastStart) + last + ellipsis;
}

QString GraphView::strengthPercent(const GraphEdge &edge)
{
    return QString::number(std::lround(edge.weight * 100)) + QLatin1Char('%');
}

void GraphView::jump()
{
    m_pendingJump = true;
    interacted();
}

void GraphView::rebuild()
{
    m_rebuildMerge.stop();
    QSet<QUuid> trashed;
    for (const NativeTrashEntry &e : m_vm.appState().trashEntries()) trashed.insert(e.id);
    install(buildGraphModel(m_vm.appState().libraryItems(), trashed, m_connections, m_filters));
}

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
    m_labelWidths.clear();
    m_tooltip.reset();
    if (m_tooltipView) m_tooltipView->hide();
    refit();
    if (m_card) {
        syncSelection();
        syncChrome();
    }
    interacted();
}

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
        m_lastTickMs.reset();
        m_timer.start();
    }
    update();
}

void GraphView::interacted()
{
    m_lastInteractionMs = Clock::shared().monotonicMs();
    wake();
}

void GraphView::tick()
{
    if (!mayTick()) {
        m_timer.stop();
        return;
    }
    const qint64 now = Clock::shared().monotonicMs();
    const bool attention = m_pointerInside || m_dragNode || m_panning || m_selectedNode || m_selectedEdge
                           || Theme::shared().reduceMotion();
    const double target = attention ? 0.0 : 1.0;
    const double dt = m_lastTickMs ? std::min(0.1, (now - *m_lastTickMs) / 1000.0) : 0.0;
    m_lastTickMs = now;
    if (m_pendingJump) {
        m_pendingJump = false;
        if (const auto n = GraphViewport::findFocusNode(m_model, m_query)) {
            const auto u = size_t(*n);
            m_view.x = width() * 0.5 - m_layout->x[u] * m_view.scale;
            m_view.y = height() * 0.5 - m_layout->y[u] * m_view.scale;
            m_hoverNode = n;
            m_selectedNode = n;
            m_selectedEdge.reset();
            syncSelection();
        }
    }
    if (dt > 0) {
        const double maxStep = dt / 0.8;
        m_spin += std::clamp(target - m_spin, -maxStep, maxStep);
        if (m_spin > 0.002) m_layout->rotate(dt * 0.12 * m_spin);
    }
    m_layout->step();
    const bool idle = m_layout->settled() && now - m_lastInteractionMs >= idleRedrawMs && m_spin <= 0.002;
    if (idle) {
        // Nothing moves and nobody is looking: stop until the next input.
        m_timer.stop();
        return;
    }
    update();
}

QString GraphView::labelText(const QString &title)
{
    if (title.size() < 29) return title;
    return title.left(27) + QChar(0x2026);
}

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

GraphFrame GraphView::buildFrame() const
{
    GraphFrame frame;
    if (!m_layout) return frame;
    const GraphTokens tokens = GraphTokens::forAppearance(m_dark);
    const auto &L = *m_layout;
    const double s = m_view.scale;
    auto toView = [&](QPointF p) { return QPointF(m_view.x + p.x() * s, m_view.y + p.y() * s); };
    auto withAlpha = [](QColor c, double a) {
        c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
        return c;
    };

    // Hover wins over selection for the node in focus; for edges the selection wins.
    const std::optional<int> focus = m_hoverNode ? m_hoverNode : m_selectedNode;
    std::vector<char> neighbourhood(m_model.nodes.size(), 0);
    if (focus) neighbourhood[size_t(*focus)] = 1;
    const std::optional<int> active = m_selectedEdge ? m_selectedEdge : m_hoverEdge;
    // Depth-scaled dot radius in view points; the focus and search matches are drawn at 8.
    auto baseRadius = [&](size_t i) { return (L.depth[i] * 0.45 + 0.7) * m_model.nodes[i].radius; };

    if (m_arcCacheScale != s || m_arcCache.size() != m_model.edges.size()) m_arcCache.resize(m_model.edges.size());
    m_arcCacheScale = s;
    for (size_t i = 0; i < m_model.edges.size(); ++i) {
        const GraphEdge &e = m_model.edges[i];
        const auto a = size_t(e.source), b = size_t(e.target);
        GraphSurfaceArc::points({L.x[a], L.y[a], L.z[a]}, {L.x[b], L.y[b], L.z[b]}, s, m_arcCache[i]);
        const bool isActive = active && *active == int(i);
        bool lit = isActive;
        double factor = 1;
        if (focus) {
            lit = lit || e.source == *focus || e.target == *focus;
            factor = lit ? 1 : 0.12;
        } else if (!lit) {
            factor = (m_selectedEdge || m_hoverEdge) ? 0.12 : 0.28;
        }
        if (lit) neighbourhood[a] = neighbourhood[b] = 1;
        const double alpha = (e.weight * 0.65 + 0.25) * factor;
        QColor kindColor = tokens.secondary;
        if (lit) {
            switch (e.kind) {
            case GraphEdgeKind::Mention: kindColor = tokens.edgeMention; break;
            case GraphEdgeKind::Manual: kindColor = tokens.edgeManual; break;
            case GraphEdgeKind::Featured: kindColor = tokens.edgeFeatured; break;
            case GraphEdgeKind::Semantic: kindColor = tokens.edgeSemantic; break;
            case GraphEdgeKind::AiTyped: kindColor = tokens.edgeAiTyped; break;
            }
        }
        GraphFrame::Arc arc;
        arc.points.reserve(m_arcCache[i].size());
        for (const QPointF &p : m_arcCache[i]) arc.points.push_back(toView(p));
        arc.color = withAlpha(kindColor, alpha);
        arc.width = e.weight * 1.5 + 1 + (isActive ? 0.6 : 0);
        arc.highlighted = lit;
        if (lit && e.kind == GraphEdgeKind::Mention) {
            // The head points at the target and stops 4 points short of its dot.
            const double r = (focus && *focus == e.target) ? 8 : baseRadius(b);
            if (const auto tip = GraphSurfaceArc::arrow(arc.points, r + 4)) {
                constexpr double size = 4, spread = 0.42;
                arc.head << tip->tip
                         << tip->tip - size * QPointF(std::cos(tip->angle - spread), std::sin(tip->angle - spread))
                         << tip->tip - size * QPointF(std::cos(tip->angle + spread), std::sin(tip->angle + spread));
            }
        }
        frame.arcs.push_back(std::move(arc));
    }

    const QString needle = m_query.trimmed().toLower();
    // Each title is lowered and searched once a frame, not for its dot, its label and its radius each.
    std::vector<char> matched(m_model.nodes.size(), 0);
    if (!needle.isEmpty())
        for (size_t i = 0; i < matched.size(); ++i) matched[i] = m_model.nodes[i].title.toLower().contains(needle);
    auto matches = [&](size_t i) { return matched[i] != 0; };
    const bool anyNeighbourhood = std::any_of(neighbourhood.begin(), neighbourhood.end(), [](char c) { return c; });

    // Back of the sphere first so the front covers it; the focus goes on top of all.
    std::vector<int> order(m_model.nodes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return L.depth[size_t(a)] < L.depth[size_t(b)]; });
    if (focus) {
        order.erase(std::find(order.begin(), order.end(), *focus));
        order.push_back(*focus);
    }
    for (int i : order) {
        const auto u = size_t(i);
        const bool match = matches(u);
        const bool near = neighbourhood[u];
        const bool dimmed = anyNeighbourhood && !near && !match;
        const QColor own = GraphTokens::dotColor(m_model.nodes[u].id).resolve(m_dark);
        GraphFrame::Dot dot;
        dot.node = i;
        dot.center = toView({L.x[u], L.y[u]});
        if ((focus && *focus == i) || match) {
            dot.radius = 8;
            dot.color = own;
        } else {
            dot.radius = baseRadius(u);
            const double alpha = near ? 1 : dimmed ? 0.12 : L.depth[u] * 0.75 + 0.25;
            dot.color = withAlpha(near ? own : tokens.ink, alpha);
        }
        frame.dots.push_back(dot);
    }

    // Labels: the focus first, then front to back; a label that would overlap one
    // already placed is left out, and so are all past the limit.
    std::vector<int> candidates;
    for (size_t i = 0; i < m_model.nodes.size(); ++i)
        if ((focus && *focus == int(i)) || neighbourhood[i] || matches(i)) candidates.push_back(int(i));
    std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
        const bool fa = focus && *focus == a, fb = focus && *focus == b;
        if (fa != fb) return fa;
        return L.depth[size_t(a)] > L.depth[size_t(b)];
    });
    const QFont font = labelFont();
    if (font != m_labelWidthsFont) {
        m_labelWidths.clear();
        m_labelWidthsFont = font;
    }
    const QFontMetricsF metrics(font);
    for (int i : candidates) {
        if (frame.labels.size() >= size_t(maxLabels)) break;
        const auto u = size_t(i);
        const bool isFocus = focus && *focus == i;
        const QString text = labelText(m_model.nodes[u].title);
        const double r = (isFocus || matches(u)) ? 8 : baseRadius(u);
        const double w = labelWidth(text, metrics);
        const QPointF c = toView({L.x[u], L.y[u]});
        const QRectF rect(c.x() - w / 2, c.y() + r + 4, w, 1.5 * 11);
        if (!isFocus && std::any_of(frame.labels.begin(), frame.labels.end(),
                                    [&](const GraphFrame::Label &l) { return l.rect.intersects(rect); }))
            continue;
        frame.labels.push_back({rect, text, i});
    }
    return frame;
}

double GraphView::labelWidth(const QString &text, const QFontMetricsF &metrics) const
{
    // Shaping a title costs more than the rest of a frame's labels together; a search lights the same
    // titles frame after frame while the sphere turns.
    const auto found = m_labelWidths.constFind(text);
    if (found != m_labelWidths.cend()) return *found;
    const double width = metrics.horizontalAdvance(text);
    m_labelWidths.insert(text, width);
    return width;
}

QFont GraphView::labelFont()
{
    return DS::font(11);
}

void GraphView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!canvasShown()) {
        p.fillRect(rect(), DS::pageBackground().resolve(m_dark));
        return;
    }
    paintCanvas(p);
}

void GraphView::paintCanvas(QPainter &p) const
{
    p.fillRect(rect(), DS::pageBackground().resolve(m_dark));
    p.setRenderHint(QPainter::Antialiasing);
    const GraphFrame frame = buildFrame();
    paintArcs(p, frame);
    p.setPen(Qt::NoPen);
    for (const auto &dot : frame.dots) {
        p.setBrush(dot.color);
        p.drawEllipse(dot.center, dot.radius, dot.radius);
    }
    p.setFont(labelFont());
    p.setPen(GraphTokens::forAppearance(m_dark).ink);
    const QFontMetricsF metrics(labelFont());
    for (const auto &label : frame.labels) // plain text, never markup
        p.drawText(label.rect.topLeft() + QPointF(0, metrics.ascent()), label.text);

    // Fade the drawing out towards the edges; at the top it is gone before the
    // window chrome so arcs never run under the toolbar.
    const QColor ground = DS::pageBackground().resolve(m_dark);
    QColor clear = ground;
    clear.setAlpha(0);
    const double chrome = m_topInset > 0 ? m_topInset - 4 : 80;
    constexpr double fade = 16;
    auto ramp = [&](QRectF band, QPointF from, QPointF to) {
        if (band.width() <= 0 || band.height() <= 0) return;
        QLinearGradient g(from, to);
        g.setColorAt(0, ground);
        g.setColorAt(1, clear);
        p.fillRect(band, g);
    };
    const double w = width(), h = height();
    const double top = std::max(0.0, chrome - fade), bottom = 20 - fade, side = 24 - fade;
    ramp(QRectF(0, 0, w, top), {0, 0}, {0, top});
    ramp(QRectF(0, h - bottom, w, bottom), {0, h}, {0, h - bottom});
    ramp(QRectF(0, 0, side, h), {0, 0}, {side, 0});
    ramp(QRectF(w - side, 0, side, h), {w, 0}, {w - side, 0});
}

void GraphView::paintArcs(QPainter &p, const GraphFrame &frame) const
{
    // The arcs go into a layer of the device's pixels, blended there segment by segment, and the
    // layer onto the ground at once: the painter's own lines cost several frames at a thousand arcs,
    // most of it setting up each short segment and blending one-pixel spans. Source-over in the
    // layer and then of the layer gives each pixel what drawing the arcs in place gives it.
    if (frame.arcs.empty()) return;
    const qreal dpr = p.device() ? p.device()->devicePixelRatio() : 1.0;
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (pixels.isEmpty()) return;
    if (m_arcLayer.size() != pixels) {
        m_arcLayer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_arcLayer.fill(Qt::transparent);
        m_arcLayerDirty = QRect();
    } else if (!m_arcLayerDirty.isEmpty()) {
        // Only what the last frame drew needs clearing.
        for (int y = m_arcLayerDirty.top(); y <= m_arcLayerDirty.bottom(); ++y)
            std::fill_n(reinterpret_cast<quint32 *>(m_arcLayer.scanLine(y)) + m_arcLayerDirty.left(),
                        m_arcLayerDirty.width(), 0u);
    }
    m_arcLayer.setDevicePixelRatio(1);
    QRectF reach;
    std::vector<QPointF> points;
    std::unique_ptr<QPainter> heads; // opened for the first lit mention's arrow head
    for (const auto &arc : frame.arcs) {
        points.clear();
        points.reserve(arc.points.size());
        double left = std::numeric_limits<double>::infinity(), top = left, right = -left, bottom = -left;
        for (const QPointF &v : arc.points) {
            points.emplace_back(v * dpr);
            left = std::min(left, points.back().x());
            right = std::max(right, points.back().x());
            top = std::min(top, points.back().y());
            bottom = std::max(bottom, points.back().y());
        }
        const double width = arc.width * dpr;
        if (points.size() >= 2)
            reach |= QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-width - 2, -width - 2, width + 2, width + 2);
        GraphArcRaster::blendPolyline(m_arcLayer, points, width, qPremultiply(arc.color.rgba()));
        if (!arc.head.isEmpty()) {
            if (!heads) {
                heads = std::make_unique<QPainter>(&m_arcLayer);
                heads->setRenderHint(QPainter::Antialiasing);
                heads->scale(dpr, dpr);
                heads->setPen(Qt::NoPen);
            }
            heads->setBrush(arc.color);
            heads->drawPolygon(arc.head, Qt::WindingFill);
            reach |= QRectF(arc.head.boundingRect().topLeft() * dpr, arc.head.boundingRect().bottomRight() * dpr)
                         .adjusted(-2, -2, 2, 2);
        }
    }
    heads.reset();
    m_arcLayerDirty = reach.toAlignedRect() & m_arcLayer.rect();
    if (m_arcLayerDirty.isEmpty()) return;
    m_arcLayer.setDevicePixelRatio(dpr);
    p.drawImage(QRectF(QPointF(m_arcLayerDirty.topLeft()) / dpr, QSizeF(m_arcLayerDirty.size()) / dpr), m_arcLayer,
                QRectF(m_arcLayerDirty));
}

GraphView::Hit GraphView::hitTest(QPointF q) const
{
    Hit hit;
    if (!m_layout) return hit;
    const double s = m_view.scale;
    const QPointF p((q.x() - m_view.x) / s, (q.y() - m_view.y) / s);
    const double threshold = hitRadius / s;
    double best = threshold;
    for (size_t i = 0; i < m_model.nodes.size(); ++i) {
        const double d = std::hypot(m_layout->x[i] - p.x(), m_layout->y[i] - p.y());
        if (d < best || (d <= threshold && !hit.node && d == best)) {
            best = d;
            hit.node = int(i);
        }
    }
    if (hit.node) return hit;
    if (m_arcCache.size() != m_model.edges.size() || m_arcCacheScale != s) buildFrame();
    best = threshold;
    for (size_t e = 0; e < m_arcCache.size(); ++e) {
        const auto &line = m_arcCache[e];
        for (size_t k = 1; k < line.size(); ++k) {
            const QPointF o = line[k - 1], d = line[k] - o;
            const double len2 = d.x() * d.x() + d.y() * d.y();
            const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - o, d) / len2, 0.0, 1.0) : 0.0;
            const QPointF c = o + d * t;
            const double dist = std::hypot(p.x() - c.x(), p.y() - c.y());
            if (dist < best) {
                best = dist;
                hit.edge = int(e);
            }
        }
    }
    return hit;
}

void GraphView::mousePressEvent(QMouseEvent *e)
{
    const Hit hit = hitTest(e->position());
    m_dragNode = hit.node;
    m_panning = !hit.node;
    m_moved = false;
    m_lastScreen = e->position();
    if (hit.node && m_layout) m_layout->pinned[size_t(*hit.node)] = 1;
    interacted();
}

void GraphView::mouseMoveEvent(QMouseEvent *e)
{
    const QPointF p = e->position();
    m_pointerInside = true;
    if (e->buttons() & Qt::LeftButton) {
        const QPointF d = p - m_lastScreen;
        if (m_dragNode && m_layout) {
            m_moved = true;
            m_layout->drag(*m_dragNode, d.x() / m_view.scale, d.y() / m_view.scale);
            m_layout->alpha = std::max(m_layout->alpha, 0.5);
        } else if (m_panning) {
            m_moved = true;
            m_view.x += d.x();
            m_view.y += d.y();
        }
        m_lastScreen = p;
    } else {
        const Hit hit = hitTest(p);
        m_hoverNode = hit.node;
        m_hoverEdge = hit.edge;
        setCursor(hit.node ? Qt::PointingHandCursor : Qt::OpenHandCursor);
        const NativeAppLanguage lang = NativeLocalization::currentLanguage();
        const QString dot = QStringLiteral(" · ");
        if (hit.node) {
            const GraphNode &node = m_model.nodes[size_t(*hit.node)];
            setTooltip(Tooltip{p.x() + 12, p.y() + 12, node.title + dot + graphKindLabel(node.kind, lang)});
        } else if (hit.edge) {
            const GraphEdge &edge = m_model.edges[size_t(*hit.edge)];
            QString text = graphKindLabel(edge.kind, lang) + dot + strengthPercent(edge);
            if (edge.connection.explanation && !edge.connection.explanation->isEmpty())
                text += QStringLiteral(" — ") + *edge.connection.explanation;
            setTooltip(Tooltip{p.x() + 12, p.y() + 12, text});
        } else {
            setTooltip(std::nullopt);
        }
    }
    interacted();
}

void GraphView::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_dragNode) {
        if (m_layout) m_layout->pinned[size_t(*m_dragNode)] = 0;
        if (!m_moved && !m_doubleClick) {
            m_selectedNode = m_dragNode;
            m_selectedEdge.reset();
        }
    } else if (!m_moved && !m_doubleClick) {
        const Hit hit = hitTest(e->position());
        m_selectedNode = hit.node;
        m_selectedEdge = hit.node ? std::nullopt : hit.edge;
    }
    m_dragNode.reset();
    m_panning = false;
    m_moved = false;
    m_doubleClick = false;
    syncSelection();
    interacted();
}

void GraphView::mouseDoubleClickEvent(QMouseEvent *e)
{
    // A double click opens the item and closes the card; the release that may
    // follow selects nothing.
    m_doubleClick = true;
    const Hit hit = hitTest(e->position());
    if (!hit.node) return;
    m_selectedNode.reset();
    m_selectedEdge.reset();
    syncSelection();
    emit openNodeRequested(m_model.nodes[size_t(*hit.node)].id);
    interacted();
}

void GraphView::leaveEvent(QEvent *)
{
    m_pointerInside = false;
    setTooltip(std::nullopt);
    m_hoverNode.reset();
    m_hoverEdge.reset();
    interacted();
}

void GraphView::zoomAt(QPointF p, double factor)
{
    const double s = m_view.scale;
    const double next = std::clamp(s * factor, 0.1, 3.0);
    m_view.x = p.x() - next * (p.x() - m_view.x) / s;
    m_view.y = p.y() - next * (p.y() - m_view.y) / s;
    m_view.scale = next;
    interacted();
}

void GraphView::wheelEvent(QWheelEvent *e)
{
    if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        // One step per notch; high-resolution wheels send fractions that add up.
        m_wheelAngle += e->angleDelta().y();
        while (std::abs(m_wheelAngle) >= 120) {
            zoomAt(e->position(), m_wheelAngle > 0 ? zoomStep : 1 / zoomStep);
            m_wheelAngle -= m_wheelAngle > 0 ? 120 : -120;
        }
    } else {
        const QPointF d = !e->pixelDelta().isNull() ? QPointF(e->pixelDelta()) : QPointF(e->angleDelta()) / 8.0 * 2.0;
        m_view.x += d.x();
        m_view.y += d.y();
        interacted();
    }
    e->accept();
}

void GraphView::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && (m_selectedNode || m_selectedEdge)) {
        m_selectedNode.reset();
        m_selectedEdge.reset();
        syncSelection();
        interacted();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool GraphView::event(QEvent *e)
{
    if (e->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            zoomAt(g->position(), 1 + g->value());
            return true;
        }
    }
    return QWidget::event(e);
}

bool GraphView::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_watchedWindow && e->type() == QEvent::WindowStateChange) wake();
    return QWidget::eventFilter(watched, e);
}

void GraphView::resizeEvent(QResizeEvent *)
{
    refit();
    layoutChrome();
    interacted();
}

void GraphView::showEvent(QShowEvent *)
{
    if (window() != m_watchedWindow) {
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    wake();
}

void GraphView::hideEvent(QHideEvent *) { m_timer.stop(); }
