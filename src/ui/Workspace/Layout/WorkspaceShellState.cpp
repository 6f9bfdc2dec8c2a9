/*
 * Holds the shell's widths and flags and answers, for a window width, how the row looks right now.
 * A layout setter goes through assign() to onSettledInputs(), which recomputes the settled row and
 * emits layoutChanged; layout() then blends in the running motion. Transitions predict their end
 * with a LayoutRequest, freeze content widths, change the state and start a flight. m_flightToken
 * retires older frame loops and m_chromeGeneration older releases. Changes made in the model come
 * back through the onModel handlers, which capture the shown row before the settled one moves. No
 * motion starts before the first setWindowWidth().
 */
#include "WorkspaceShellState.h"

#include "DesignSystem/Motion.h"
#include "DesignSystem/Theme.h"
#include "Platform/UserSettings.h"
#include "Support/Clock.h"
#include "ShellLayoutModel.h"

#include <QCoroTask>
#include <QEasingCurve>
#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr auto themeKey = "quorrel.theme";
constexpr auto frameInterval = 16ms;

// The stored value counts only if it converts to a finite number; text such as "nan" converts,
// hence the isfinite check.
qreal storedWidth(const char *key, qreal fallback)
{
    bool ok = false;
    const qreal value = UserSettings::shared().value(QString::fromLatin1(key), fallback).toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

// Remembers the row as shown when a change of the model arrives, before any
// handler moves the settled layout on; nested handlers keep the outer capture.
class FromCapture {
public:
    FromCapture(std::optional<WorkspaceChromeMetrics> &slot, const WorkspaceChromeMetrics &shown) : m_slot(slot)
    {
        // Only the capture that finds the slot empty fills it, and only that one clears it, so a
        // handler nested in another sees the row from before the outermost change.
        if (!m_slot) {
            m_slot = shown;
            m_owner = true;
        }
    }
    ~FromCapture()
    {
        if (m_owner)
            m_slot.reset();
    }
    FromCapture(const FromCapture &) = delete;
    FromCapture &operator=(const FromCapture &) = delete;

private:
    std::optional<WorkspaceChromeMetrics> &m_slot;
    bool m_owner = false;
};
} // namespace

// Gives both the flight's end and the release of the frozen widths their time, so the two stay in
// step.
int WorkspaceShellState::durationMs(ChromeAnimation animation)
{
    switch (animation) {
    case ChromeAnimation::none: return 0;
    case ChromeAnimation::columnCurve: return columnCurveMs;
    case ChromeAnimation::sidebarSpring: return Motion::springDurationMs(sidebarSpringResponse);
    case ChromeAnimation::tabFade: return 200;
    }
    return 0;
}

qreal WorkspaceShellState::progress(ChromeAnimation animation, qint64 elapsedMs)
{
    const int total = durationMs(animation);
    if (total <= 0 || elapsedMs >= total)
        return 1;
    // A tab fade runs 200 ms, so 50 ms in gives x = 0.25, which the curve then eases.
    const qreal x = qMax<qreal>(0, qreal(elapsedMs) / total);
    switch (animation) {
    case ChromeAnimation::columnCurve: return Motion::cubicBezier(0.22, 1.0, 0.36, 1.0, x);
    case ChromeAnimation::sidebarSpring: return Motion::springCurve().valueForProgress(x);
    case ChromeAnimation::tabFade: return Motion::cubicBezier(0, 0, 0.58, 1, x);
    case ChromeAnimation::none: break;
    }
    return 1;
}

WorkspaceShellState::WorkspaceShellState(WorkspaceVM &vm, QObject *parent) : QObject(parent)
{
    auto *model = new WorkspaceVMShellModel(vm, this);
    // The model is a child of this object and is deleted with it; a model passed to the other
    // constructor stays the caller's and must outlive this object.
    m_ownedModel = model;
    m_model = model;
    wireModel();
}

WorkspaceShellState::WorkspaceShellState(ShellLayoutModel &model, QObject *parent) : QObject(parent), m_model(&model)
{
    wireModel();
}

WorkspaceShellState::~WorkspaceShellState()
{
    // Ends the frame and release coroutines at their next wake-up.
    ++m_flightToken;
}

void WorkspaceShellState::wireModel()
{
    // Comes first because the settled layout at the end is computed from these widths.
    readSettings();
    m_reduceMotion = Theme::shared().reduceMotion();
    connect(&Theme::shared(), &Theme::changed, this, [this] {
        assign(m_reduceMotion, Theme::shared().reduceMotion(), &WorkspaceShellState::reduceMotionChanged, false);
        assign(m_themeRawValue, UserSettings::shared().value(QString::fromLatin1(themeKey), QStringLiteral("system")).toString(),
               &WorkspaceShellState::themeRawValueChanged, false);
    });

    // Remembered before connecting, as onModelSelection() compares each later selection with it.
    m_selectedTabId = m_model->selectedTabId();
    connect(m_model, &ShellLayoutModel::detailExpandedChanged, this, &WorkspaceShellState::onModelDetailExpanded);
    connect(m_model, &ShellLayoutModel::rightWindowCollapsedChanged, this, [this] {
        // A rail card shown after a fold or unfold starts unhovered.
        setRailHovering(false);
        onModelColumnFlag();
    });
    connect(m_model, &ShellLayoutModel::detailFullscreenChanged, this, &WorkspaceShellState::onModelColumnFlag);
    connect(m_model, &ShellLayoutModel::sectionChanged, this, &WorkspaceShellState::onSettledInputs);
    connect(m_model, &ShellLayoutModel::selectedTabChanged, this, &WorkspaceShellState::onModelSelection);
    m_settled = targetLayout(m_appWidth);
}

void WorkspaceShellState::readSettings()
{
    m_themeRawValue = UserSettings::shared().value(QString::fromLatin1(themeKey), QStringLiteral("system")).toString();
    // A sidebar stored at zero or less would leave the row with no sidebar, no
    // handle to widen it and no toggle that brings it back: take the default.
    m_sidebarWidthRaw = storedWidth(sidebarWidthKey, ShellLayout::defaultSidebarWidth);
    if (m_sidebarWidthRaw <= 0)
        m_sidebarWidthRaw = ShellLayout::defaultSidebarWidth;
    m_detailWidthRaw = storedWidth(detailWidthKey, 0);
    m_detailWidthExpandedRaw = storedWidth(detailWidthExpandedKey, 0);
}

void WorkspaceShellState::writeSetting(const char *key, qreal value)
{
    UserSettings::shared().setValue(QString::fromLatin1(key), value);
}

// Stores the value, signals it, then recomputes the row, in that order, so a handler of the signal
// already reads the new field. An equal value does nothing. Pass affectsLayout as true for each
// field that inputs() reads, or the settled row goes stale.
template <class T>
void WorkspaceShellState::assign(T &field, const T &value, void (WorkspaceShellState::*changed)(), bool affectsLayout)
{
    if (field == value)
        return;
    field = value;
    emit(this->*changed)();
    if (affectsLayout)
        onSettledInputs();
}

// --- Fields -----------------------------------------------------------------

void WorkspaceShellState::setSearchFocused(bool value)
{
    assign(m_searchFocused, value, &WorkspaceShellState::searchFocusedChanged, false);
}

void WorkspaceShellState::requestSearchFocus()
{
    setSearchFocused(true);
    // Also when the flag was already set: the field may have lost focus without the dock saying so.
    emit searchFocusRequested();
}

void WorkspaceShellState::setRailHovering(bool value)
{
    assign(m_railHovering, value, &WorkspaceShellState::railHoveringChanged, false);
}

void WorkspaceShellState::setFullscreen(bool value)
{
    assign(m_isFullscreen, value, &WorkspaceShellState::isFullscreenChanged, true);
}

void WorkspaceShellState::setToolbarHeight(qreal value)
{
    assign(m_toolbarHeight, value, &WorkspaceShellState::toolbarHeightChanged, false);
}

void WorkspaceShellState::markChatLayerMounted()
{
    assign(m_chatLayerMounted, true, &WorkspaceShellState::chatLayerMountedChanged, false);
}

void WorkspaceShellState::setSidebarWidthRaw(qreal value)
{
    // Written even when the field is unchanged: a stored width of 0 was replaced by the default
    // 232 on reading, and setting 232 must still overwrite the stored 0.
    writeSetting(sidebarWidthKey, value);
    assign(m_sidebarWidthRaw, value, &WorkspaceShellState::sidebarWidthRawChanged, true);
}

void WorkspaceShellState::setDetailWidthRaw(qreal value)
{
    writeSetting(detailWidthKey, value);
    assign(m_detailWidthRaw, value, &WorkspaceShellState::detailWidthRawChanged, true);
}

void WorkspaceShellState::setDetailWidthExpandedRaw(qreal value)
{
    writeSetting(detailWidthExpandedKey, value);
    assign(m_detailWidthExpandedRaw, value, &WorkspaceShellState::detailWidthExpandedRawChanged, true);
}

// While set, this width wins over the session and stored ones, so it has to go back to nullopt for
// those to count again.
void WorkspaceShellState::setLiveDetailWidth(std::optional<qreal> value)
{
    assign(m_liveDetailWidth, value, &WorkspaceShellState::liveDetailWidthChanged, true);
}

void WorkspaceShellState::setDetailSessionWidth(std::optional<qreal> value)
{
    assign(m_detailSessionWidth, value, &WorkspaceShellState::detailSessionWidthChanged, true);
}

void WorkspaceShellState::setLiveSidebarWidth(std::optional<qreal> value)
{
    assign(m_liveSidebarWidth, value, &WorkspaceShellState::liveSidebarWidthChanged, true);
}

void WorkspaceShellState::setMainFrozenWidth(std::optional<qreal> value)
{
    assign(m_mainFrozenWidth, value, &WorkspaceShellState::mainFrozenWidthChanged, false);
}

void WorkspaceShellState::setDetailFrozenWidth(std::optional<qreal> value)
{
    assign(m_detailFrozenWidth, value, &WorkspaceShellState::detailFrozenWidthChanged, false);
}

void WorkspaceShellState::setLayoutPace(ChromeLayoutPace value)
{
    assign(m_layoutPace, value, &WorkspaceShellState::layoutPaceChanged, false);
}

void WorkspaceShellState::setShellWidth(qreal value)
{
    assign(m_shellWidth, value, &WorkspaceShellState::shellWidthChanged, false);
}

void WorkspaceShellState::setDetailSidebarBeforeDrag(std::optional<bool> value)
{
    assign(m_detailSidebarBeforeDrag, value, &WorkspaceShellState::detailSidebarBeforeDragChanged, false);
}

void WorkspaceShellState::setSidebarCollapsed(bool value)
{
    assign(m_sidebarCollapsed, value, &WorkspaceShellState::sidebarCollapsedChanged, true);
}

void WorkspaceShellState::setSidebarCollapsedBeforeExpand(std::optional<bool> value)
{
    assign(m_sidebarCollapsedBeforeExpand, value, &WorkspaceShellState::sidebarCollapsedBeforeExpandChanged, false);
}

// --- Layout -----------------------------------------------------------------

ShellLayoutInputs WorkspaceShellState::inputs() const
{
    ShellLayoutInputs in;
    in.sidebarWidthRaw = m_sidebarWidthRaw;
    in.detailWidthRaw = m_detailWidthRaw;
    in.detailWidthExpandedRaw = m_detailWidthExpandedRaw;
    in.liveSidebarWidth = m_liveSidebarWidth;
    in.liveDetailWidth = m_liveDetailWidth;
    in.detailSessionWidth = m_detailSessionWidth;
    in.sidebarCollapsed = m_sidebarCollapsed;
    in.isFullscreen = m_isFullscreen;
    in.detailExpanded = m_model->detailExpanded();
    in.rightWindowCollapsed = m_model->rightWindowCollapsed();
    in.detailFullscreen = m_model->detailFullscreen();
    in.inLibrary = m_model->inLibrary();
    in.detailOpen = m_model->selectedTabId().has_value();
    return in;
}

WorkspaceChromeMetrics WorkspaceShellState::metrics(const LayoutRequest &request) const
{
    return layoutMetrics(inputs(), request);
}

LayoutRequest WorkspaceShellState::currentRequest(qreal appWidth) const
{
    LayoutRequest r;
    r.appWidth = appWidth;
    return r;
}

WorkspaceChromeMetrics WorkspaceShellState::targetLayout(qreal appWidth) const
{
    return metrics(currentRequest(appWidth));
}

// The window width goes unused because `target` was already computed for it. Blending towards the
// target of the moment lets a flight follow a window resize instead of heading for an outdated
// end.
WorkspaceChromeMetrics WorkspaceShellState::shownAt(qreal, const WorkspaceChromeMetrics &target) const
{
    if (!m_flight)
        return target;
    const qreal p = progress(m_flight->animation, Clock::shared().monotonicMs() - m_flight->startMs);
    return p >= 1 ? target : interpolate(m_flight->from, target, p);
}

WorkspaceChromeMetrics WorkspaceShellState::layout(qreal appWidth) const
{
    return shownAt(appWidth, targetLayout(appWidth));
}

WorkspaceChromeMetrics WorkspaceShellState::shownBeforeChange() const
{
    // Inside a model handler the settled row may have moved on already, so the capture taken at
    // its start is the true starting point.
    return m_from ? *m_from : shownAt(m_appWidth, m_settled);
}

void WorkspaceShellState::onSettledInputs()
{
    m_settled = targetLayout(m_appWidth);
    emit layoutChanged();
}

void WorkspaceShellState::setWindowWidth(qreal width)
{
    // Set first, because the setters below recompute the settled row from it.
    m_appWidth = width;
    if (!m_shown) {
        m_shown = true;
        setShellWidth(width);
        // A tab already open when the row first shows starts its width session now.
        if (m_model->selectedTabId() && !m_detailSessionWidth)
            setDetailSessionWidth(targetLayout(width).preferredWidth);
    } else if (std::abs(width - m_shellWidth) >= 1) {
        // Compared with the last value taken over, so steps of 0.4 add up and the third one is
        // passed on.
        setShellWidth(width);
    }
    const WorkspaceChromeMetrics settled = targetLayout(width);
    if (settled == m_settled)
        return;
    m_settled = settled;
    emit layoutChanged();
}

// --- Motion -----------------------------------------------------------------

void WorkspaceShellState::startFlight(ChromeAnimation animation, const WorkspaceChromeMetrics &from)
{
    // A row that would not move needs no frame loop. The comparison uses the state as it is now,
    // so the change must be applied before this call.
    if (!m_shown || animation == ChromeAnimation::none || from == targetLayout(m_appWidth))
        return;
    m_flight = Flight{animation, Clock::shared().monotonicMs(), from};
    // The new token makes the previous loop stop at its next wake-up, so one loop runs the latest
    // flight.
    tickFlights(++m_flightToken);
}

void WorkspaceShellState::tickFlights(int token)
{
    // The lambda captures nothing: it is gone before the coroutine wakes, while parameters are
    // kept in the coroutine's frame. The QPointer turns null if the shell is deleted meanwhile.
    [](QPointer<WorkspaceShellState> self, int token) -> QCoro::Task<void> {
        for (;;) {
            co_await Clock::shared().sleep(frameInterval);
            // A newer motion took over, or the shell went away.
            if (!self || self->m_flightToken != token || !self->m_flight)
                co_return;
            const qint64 elapsed = Clock::shared().monotonicMs() - self->m_flight->startMs;
            // Cleared before the last signal, so that readers get the settled row on the final
            // frame.
            if (elapsed >= durationMs(self->m_flight->animation))
                self->m_flight.reset();
            emit self->layoutChanged();
            if (!self || !self->m_flight)
                co_return;
        }
    }(QPointer<WorkspaceShellState>(this), token);
}

void WorkspaceShellState::releaseLater(int generation, int ms)
{
    [](QPointer<WorkspaceShellState> self, int generation, int ms) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(std::chrono::milliseconds(ms));
        // Only the latest animation unfreezes; an older one finds a newer generation.
        if (self)
            self->releaseChromeAnimation(generation);
    }(QPointer<WorkspaceShellState>(this), generation, ms);
}

void WorkspaceShellState::beginChromeAnimation(ChromeAnimation animation, qreal main, std::optional<qreal> detail,
                                               const std::function<void()> &apply)
{
    // Must be read before apply() changes anything, or the motion would start from its own end.
    const WorkspaceChromeMetrics from = shownBeforeChange();
    const int generation = ++m_chromeGeneration;
    emit chromeGenerationChanged();
    // Set before apply(), so that handleDetailExpandedChange() takes the model's signal for part
    // of this transition and leaves it alone.
    setLayoutPace(ChromeLayoutPace::animating);
    // Freezing at the end width lets content be laid out once and not on every frame; a width of 1
    // or less keeps the earlier freeze.
    if (main > 1)
        setMainFrozenWidth(main);
    if (detail && *detail > 1)
        setDetailFrozenWidth(*detail);

    const ChromeAnimation motion = m_reduceMotion ? ChromeAnimation::none : animation;
    // While this is above zero, onModelDetailExpanded() and onModelColumnFlag() start no flight of
    // their own. It is a counter because apply() may lead to another transition.
    ++m_applyDepth;
    apply();
    --m_applyDepth;
    if (motion == ChromeAnimation::none) {
        releaseChromeAnimation(generation);
        return;
    }
    // Follows apply(), since startFlight() compares `from` with the new target.
    startFlight(motion, from);
    releaseLater(generation, durationMs(motion));
}

void WorkspaceShellState::releaseChromeAnimation(int generation)
{
    // An older release must not unfreeze a newer transition, nor a drag that has taken over the
    // pace and the frozen widths.
    if (generation != m_chromeGeneration || m_layoutPace != ChromeLayoutPace::animating)
        return;
    setLayoutPace(ChromeLayoutPace::idle);
    setMainFrozenWidth(std::nullopt);
    setDetailFrozenWidth(std::nullopt);
    emit layoutChanged();
}

// --- Transitions ------------------------------------------------------------

bool WorkspaceShellState::predictedSidebar(bool forExpanded) const
{
    if (forExpanded)
        return true;
    // Leaving the expanded mode restores the sidebar as it was on entry; with nothing remembered
    // it stays as it is.
    return m_sidebarCollapsedBeforeExpand.value_or(m_sidebarCollapsed);
}

void WorkspaceShellState::setDetailExpanded(bool expanded)
{
    // Entering twice would remember the sidebar as collapsed, the state the first entry gave it,
    // and lose the one from before.
    if (m_model->detailExpanded() == expanded)
        return;
    const bool predicted = predictedSidebar(expanded);
    setSidebarCollapsedBeforeExpand(expanded ? std::optional<bool>(m_sidebarCollapsed) : std::nullopt);

    LayoutRequest request = currentRequest(m_shellWidth);
    request.sidebarCollapsed = predicted;
    request.detailExpanded = expanded;
    request.useSession = false;
    // With a tab open in the library, a shell width of 1600 and no full screen, the collapsed
    // sidebar takes 0, so the detail gets 1600 - 1 - 360 = 1239 and the main column keeps 360.
    request.expandToMaximum = expanded;
    request.ignoreLive = true;
    const WorkspaceChromeMetrics target = metrics(request);

    beginChromeAnimation(ChromeAnimation::columnCurve, target.mainWidth, target.detailWidth, [&] {
        // Holds the expanded width once the request is gone; leaving the mode clears it, so the
        // stored or computed width counts again.
        setDetailSessionWidth(expanded ? std::optional<qreal>(target.detailWidth) : std::nullopt);
        m_model->setDetailExpanded(expanded);
        setSidebarCollapsed(predicted);
    });
}

void WorkspaceShellState::setRightWindowCollapsed(bool collapsed)
{
    LayoutRequest request = currentRequest(m_shellWidth);
    request.ignoreLive = true;
    const WorkspaceChromeMetrics present = metrics(request);

    request.rightCollapsed = collapsed;
    // Folding ends the panel's full screen, so the prediction must assume that too.
    request.detailFullscreen = collapsed ? false : m_model->detailFullscreen();
    const WorkspaceChromeMetrics target = metrics(request);
    // Folding keeps the panel's content at its present width while it leaves.
    const qreal detailFreeze = collapsed ? present.detailWidth : target.detailWidth;

    beginChromeAnimation(ChromeAnimation::columnCurve, target.mainWidth, detailFreeze, [&] {
        if (collapsed)
            m_model->setDetailFullscreen(false);
        m_model->setRightWindowCollapsed(collapsed);
    });
}

void WorkspaceShellState::handleDetailExpandedChange(bool expanded)
{
    switch (m_layoutPace) {
    case ChromeLayoutPace::animating:
        return; // part of a transition started here
    case ChromeLayoutPace::dragging: {
        // The session width belongs to the other mode, and the live width decides while the drag
        // lasts.
        setDetailSessionWidth(std::nullopt);
        if (expanded) {
            // A state already remembered is kept, as the sidebar may have been collapsed by the
            // expansion itself.
            if (!m_sidebarCollapsedBeforeExpand)
                setSidebarCollapsedBeforeExpand(m_sidebarCollapsed);
            setSidebarCollapsed(true);
        } else if (const auto remembered = m_sidebarCollapsedBeforeExpand) {
            setSidebarCollapsedBeforeExpand(std::nullopt);
            setSidebarCollapsed(*remembered);
        }
        // Live widths stay in this request, unlike in the transitions, because the drag sets the
        // row. The sidebar changes at once, with no flight.
        LayoutRequest request = currentRequest(m_shellWidth);
        const WorkspaceChromeMetrics m = metrics(request);
        if (m.mainWidth > 1)
            setMainFrozenWidth(m.mainWidth);
        return;
    }
    case ChromeLayoutPace::idle:
        break;
    }

    setDetailSessionWidth(std::nullopt);
    LayoutRequest request = currentRequest(m_shellWidth);
    request.ignoreLive = true;
    if (expanded) {
        if (!m_sidebarCollapsedBeforeExpand)
            setSidebarCollapsedBeforeExpand(m_sidebarCollapsed);
        // The sidebar stays put, so no transition starts here; onModelDetailExpanded() sees the
        // unchanged generation and moves the panel itself.
        if (m_sidebarCollapsed)
            return;
        request.sidebarCollapsed = true;
        request.detailExpanded = true;
        const WorkspaceChromeMetrics target = metrics(request);
        beginChromeAnimation(ChromeAnimation::columnCurve, target.mainWidth, target.detailWidth,
                             [&] { setSidebarCollapsed(true); });
        return;
    }
    const auto remembered = m_sidebarCollapsedBeforeExpand;
    if (!remembered)
        return;
    // Used up even if the sidebar already matches, or a later expansion would keep this old state.
    setSidebarCollapsedBeforeExpand(std::nullopt);
    if (m_sidebarCollapsed == *remembered)
        return;
    request.sidebarCollapsed = *remembered;
    request.detailExpanded = false;
    const WorkspaceChromeMetrics target = metrics(request);
    beginChromeAnimation(ChromeAnimation::columnCurve, target.mainWidth, target.detailWidth,
                         [&] { setSidebarCollapsed(*remembered); });
}

void WorkspaceShellState::toggleSidebar()
{
    const bool next = !m_sidebarCollapsed;
    LayoutRequest request = currentRequest(m_shellWidth);
    request.sidebarCollapsed = next;
    request.ignoreLive = true;
    // A copy, so the end can be tried out with another session width before the real state
    // changes.
    ShellLayoutInputs in = inputs();
    WorkspaceChromeMetrics target = layoutMetrics(in, request);
    // A detail panel that leaves the sidebar no room (its expanded width) gives up what the
    // sidebar needs: the toggle always brings the sidebar back.
    std::optional<qreal> session = m_detailSessionWidth;
    if (!next && m_detailSessionWidth && !target.sidebarIsCollapsed && target.sidebarFrameWidth <= 0) {
        const qreal sidebar = std::clamp(m_sidebarWidthRaw, ShellLayout::minSidebarWidth, ShellLayout::maxSidebarWidth);
        // At 1600 an expanded detail of 1239 leaves 1600 - 1239 - 360 = 1 for a sidebar of 232.
        // The session shrinks to 1600 - 360 - 232 = 1008, which leaves exactly 232.
        session = std::max<qreal>(0, m_shellWidth - ShellLayout::mainColumnFloor - sidebar);
        in.detailSessionWidth = session;
        target = layoutMetrics(in, request);
    }
    beginChromeAnimation(ChromeAnimation::sidebarSpring, target.mainWidth, std::nullopt, [&] {
        setDetailSessionWidth(session);
        setSidebarCollapsed(next);
    });
}

// --- The view model's changes -----------------------------------------------

void WorkspaceShellState::onModelDetailExpanded()
{
    FromCapture capture(m_from, shownAt(m_appWidth, m_settled));
    // Read before the handler runs, as it may start a transition and change both the pace and the
    // generation.
    const bool settled = m_layoutPace == ChromeLayoutPace::idle && m_applyDepth == 0;
    const int generation = m_chromeGeneration;
    handleDetailExpandedChange(m_model->detailExpanded());
    // The panel's width follows the new mode with the column curve even when the sidebar stays put.
    if (settled && generation == m_chromeGeneration && !m_reduceMotion)
        startFlight(ChromeAnimation::columnCurve, *m_from);
    onSettledInputs();
}

void WorkspaceShellState::onModelColumnFlag()
{
    FromCapture capture(m_from, shownAt(m_appWidth, m_settled));
    // A flag changed outside a transition gets its own flight; one set from apply() is carried by
    // the flight of that transition.
    if (m_layoutPace == ChromeLayoutPace::idle && m_applyDepth == 0 && !m_reduceMotion)
        startFlight(ChromeAnimation::columnCurve, *m_from);
    onSettledInputs();
}

void WorkspaceShellState::onModelSelection()
{
    FromCapture capture(m_from, shownAt(m_appWidth, m_settled));
    const std::optional<QUuid> old = m_selectedTabId;
    const std::optional<QUuid> now = m_model->selectedTabId();
    m_selectedTabId = now;

    // The width session: fixed when the first tab opens, kept across tab
    // switches, dropped with the last tab.
    if (!old && now && !m_detailSessionWidth) {
        // Before the row is first shown there is no width to fix; setWindowWidth() starts the
        // session then.
        if (m_shown)
            setDetailSessionWidth(targetLayout(m_appWidth).preferredWidth);
    } else if (!now) {
        setDetailSessionWidth(std::nullopt);
    }

    // A new selection brings a folded or full-screen panel back to its place.
    if (m_model->rightWindowCollapsed() || m_model->detailFullscreen()) {
        LayoutRequest request = currentRequest(m_shellWidth);
        request.rightCollapsed = false;
        request.detailFullscreen = false;
        request.ignoreLive = true;
        const WorkspaceChromeMetrics target = metrics(request);
        beginChromeAnimation(ChromeAnimation::columnCurve, target.mainWidth, target.detailWidth, [&] {
            m_model->setRightWindowCollapsed(false);
            m_model->setDetailFullscreen(false);
        });
    } else if (old.has_value() != now.has_value() && m_layoutPace == ChromeLayoutPace::idle) {
        // Fades only when the panel appears or goes; switching from one tab to another leaves the
        // row alone.
        startFlight(ChromeAnimation::tabFade, *m_from);
    }
    // Needed even when no layout setter ran above, since detailOpen is read from the model and has
    // no setter here.
    onSettledInputs();
}
