// The screen's own work: loading, routing between its parts, saving the
// subscription, and a page that centres the part and re-lays it when narrow.
#include "DigestView.h"

#include "Backend/NativeSupabaseError.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Skeletons.h"
#include "Store/NativeAppState.h"
#include "Workspace/WorkspaceVM.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QCoro/QCoroTask>

using DigestWidgets::copy;
using DigestWidgets::plainLabel;

namespace {

// Rethrows the stored exception so that the handlers can sort it by type: the backend's error
// gives its own description, other standard exceptions their what(). Anything else ends as an
// empty string, and route() then leaves the detail line out. The pointer must hold an exception,
// since rethrowing a null one is undefined.
QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NativeSupabaseError &e) {
        return e.errorDescription();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

} // namespace

// The scroll area, page and layout must exist before load() at the end, because load() puts the
// skeleton into them straight away.
DigestView::DigestView(WorkspaceVM &vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column's overlay thumb shows the position. A system bar would take width
    // from the onboarding, whose grid then re-flows taller or shorter and brings
    // the bar back or away, without end.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_page = new QWidget(m_scroll);
    m_page->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(m_page);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_scroll->setWidget(m_page);
    outer->addWidget(m_scroll);
    connect(&vm, &WorkspaceVM::digestTabChanged, this, &DigestView::route);
    connect(&vm, &WorkspaceVM::digestManagingChanged, this, &DigestView::route);
    load();
}

DigestView::~DigestView()
{
    // The flag lives in the view model, which outlives this screen. Left set, it would go into the
    // routing of the next screen built over the same model.
    m_vm.setDigestManaging(false);
}

DigestHeaderTabs *DigestView::takeHeaderTabs(QWidget *parent) const
{
    return new DigestHeaderTabs(m_vm, parent);
}

void DigestView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
}

void DigestView::centre()
{
    // The content as wide as the column allows up to its cap, in the middle.
    const int cap = m_content ? std::min(840, m_content->maximumWidth()) : 840;
    // The lists inset their cards for their shadows; the onboarding's cards and boxes stand at its
    // edges, so a column narrower than its cap keeps the workspace's 16 from the column's edges.
    const int edge = qobject_cast<DigestOnboarding *>(m_content) ? 16 : 0;
    // With a cap of 840, a column of 1000 gets 80 on each side. At 700 the half difference is -70,
    // so the edge wins: 16 for the onboarding, 0 for the rest.
    const int side = std::max(edge, (width() - cap) / 2);
    m_layout->setContentsMargins(side, 0, side, 0);
}

void DigestView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    centre();
    const int width = std::min(840, event->size().width());
    // A width of 0, before the column has been laid out, does not count as narrow. 599 stacks and
    // 600 does not.
    const bool stacked = width > 0 && width < 600;
    if (stacked != m_stacked) {
        m_stacked = stacked;
        // The child takes its new width first, so its cards are measured at it.
        m_layout->activate();
        applyStacked();
    }
}

// Only the three kinds that have a stacked form are told. They also get m_stacked when they are
// built, so this is needed just for a child that is already up while the column crosses the limit.
void DigestView::applyStacked()
{
    // The children stay what they are: only their cards and skeletons lay out anew.
    if (auto *daily = qobject_cast<DigestDailyView *>(m_content))
        daily->setStacked(m_stacked);
    else if (auto *feed = qobject_cast<DigestFeedView *>(m_content))
        feed->setStacked(m_stacked);
    else if (auto *skeleton = qobject_cast<DigestListSkeleton *>(m_content))
        skeleton->setStacked(m_stacked);
}

void DigestView::setContent(QWidget *widget)
{
    // Deleted later, not at once: the call can come from a signal of the old content itself, as
    // when the retry button inside the error box is clicked.
    if (m_content)
        m_content->deleteLater();
    m_content = widget;
    // A part that set a smaller maximum keeps it, and the others get 840. centre() reads this
    // value back as its cap, so it has to be set before that call.
    m_content->setMaximumWidth(std::min(840, m_content->maximumWidth()));
    // Centred, yet as wide as the column allows up to the cap.
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_layout->addWidget(m_content, 1);
    // A new part opens at its top, not at the offset the last one was scrolled to.
    m_scroll->verticalScrollBar()->setValue(0);
    centre();
}

void DigestView::load()
{
    // While the phase is loading, route() returns at once, so a tab or managing signal cannot
    // replace the skeleton.
    m_phase = Phase::loading;
    // Forgotten so that the routing found after a reload counts as new. If it equalled the old
    // one, route() would return early and leave the skeleton up.
    m_routing.reset();
    setContent(new DigestListSkeleton(4, m_stacked, m_page));
    // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
    // into the coroutine's frame, while captures would stay in the local closure, which is gone
    // once load() returns and the coroutine is still suspended.
    auto run = [](QPointer<DigestView> self, NativeAppState *store) -> QCoro::Task<void> {
        QList<DigestChannel> channels;
        std::optional<DigestSubscription> subscription;
        try {
            auto channelsTask = store->digestChannels();
            channels = co_await std::move(channelsTask);
            auto subscriptionTask = store->digestGetSubscription();
            subscription = co_await std::move(subscriptionTask);
        } catch (...) {
            // The view may have been destroyed during the wait. The QPointer is null then, and
            // nothing of the view may be touched.
            if (!self)
                co_return;
            self->m_errorDetail = describe(std::current_exception());
            self->m_phase = Phase::error;
            self->route();
            co_return;
        }
        if (!self)
            co_return;
        self->m_channels = channels;
        self->m_subscription = subscription;
        // The view model is told while the phase is still loading, so a signal that leads back to
        // route() has no effect yet. The one call below then routes with all the data in place.
        self->m_vm.setDigestChannels(channels);
        self->m_vm.setDigestSubscribed(!DigestLogic::subscribedKeys(subscription).isEmpty());
        self->m_phase = Phase::ready;
        self->route();
    };
    // The returned task is dropped on purpose: a QCoro task starts running when called and carries
    // on without its handle.
    run(QPointer<DigestView>(this), &m_vm.appState());
}

// Sends the subscription and, on success, stores it and routes again. On failure the stored
// subscription and the routing stay as they were, and an onboarding that is still there shows the
// failure with its choices kept. Without an onboarding on screen the save runs the same way, with
// no busy state shown.
void DigestView::saveSubscription(QStringList keys, std::optional<QStringList> channels, std::optional<qint64> hour)
{
    auto *onboarding = qobject_cast<DigestOnboarding *>(m_content);
    if (onboarding)
        onboarding->setSubmitting(true);
    auto run = [](QPointer<DigestView> self, NativeAppState *store, QStringList keys, std::optional<QStringList> channels,
                  std::optional<qint64> hour, QPointer<DigestOnboarding> onboarding) -> QCoro::Task<void> {
        std::optional<DigestSubscription> reply;
        bool failed = false;
        try {
            auto put = store->digestPutSubscription(keys, channels, hour);
            reply = co_await std::move(put);
        } catch (...) {
            failed = true;
        }
        // Checked apart from the view, because a change of routing can remove the form while the
        // view lives on. A success also clears the failure an earlier try left.
        if (onboarding) {
            onboarding->setSubmitting(false);
            onboarding->setFailed(failed);
        }
        if (!self || failed)
            co_return;
        // Saved: what was sent stands where the reply leaves the keys out.
        self->m_subscription = DigestLogic::savedSubscription(reply, keys, channels, hour);
        self->m_vm.setDigestSubscribed(!DigestLogic::subscribedKeys(self->m_subscription).isEmpty());
        // Comes after the new subscription is stored, since the change signal runs route(), which
        // reads it. The direct call below serves the case where the flag was already off; if the
        // signal has routed already, it finds the same routing and returns.
        self->m_vm.setDigestManaging(false);
        self->route();
    };
    run(QPointer<DigestView>(this), &m_vm.appState(), keys, channels, hour, QPointer<DigestOnboarding>(onboarding));
}

// Makes the content match the phase and, once ready, the routing worked out from the subscription,
// the managing flag, the tab and the channels. It can be called at any time, and an unchanged
// routing costs nothing.
void DigestView::route()
{
    if (m_phase == Phase::loading)
        return;
    if (m_phase == Phase::error) {
        // The error box belongs to no routing, so none may be remembered while it is up.
        m_routing.reset();
        auto *box = new QWidget(m_page);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 64, 0, 0);
        column->setSpacing(12);
        auto *title = plainLabel(copy(L::digestLoadError), 20, true, DS::ink(), box);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        if (!m_errorDetail.isEmpty()) {
            auto *detail = plainLabel(m_errorDetail, 13, false, DS::tertiary(), box);
            detail->setAlignment(Qt::AlignCenter);
            column->addWidget(detail);
        }
        auto *retry = new DigestPillButton(copy(L::retry), box);
        connect(retry, &QPushButton::clicked, this, &DigestView::load);
        column->addWidget(retry, 0, Qt::AlignHCenter);
        column->addStretch();
        setContent(box);
        return;
    }
    const DigestLogic::Routing next = DigestLogic::route(m_subscription, m_vm.digestManaging(), m_vm.digestTab(), m_channels);
    // An equal routing keeps the present child, so a repeated signal does not throw away choices
    // being made in the onboarding.
    if (m_routing == next)
        return;
    // One channel's feed hands over to another's in place.
    if (m_routing && m_routing->route == DigestLogic::Route::feed && next.route == DigestLogic::Route::feed) {
        if (auto *feed = qobject_cast<DigestFeedView *>(m_content)) {
            for (const DigestChannel &c : m_channels)
                if (c.key == next.feedKey) {
                    feed->setChannel(c.key, c.localizedName());
                    break;
                }
            m_routing = next;
            return;
        }
    }
    m_routing = next;
    switch (next.route) {
    case DigestLogic::Route::onboarding: {
        // Missing parts are filled in one by one: a subscription with an hour of 7 but no delivery
        // channels starts with in_app and 7, and no subscription at all starts with in_app and the
        // default hour.
        const DigestLogic::OnboardingStart start = DigestLogic::onboardingStart(
            DigestLogic::subscribedKeys(m_subscription),
            m_subscription && m_subscription->channels ? *m_subscription->channels : QStringList{QStringLiteral("in_app")},
            m_subscription && m_subscription->deliveryHour ? *m_subscription->deliveryHour : DigestLogic::defaultHour);
        // The managing flag doubles as permission to cancel: someone who came to change a
        // subscription can go back, while without the flag there is no earlier part to return to.
        auto *onboarding = new DigestOnboarding(m_channels, start, m_vm.digestManaging(), m_page);
        connect(onboarding, &DigestOnboarding::submitted, this, [this](QStringList keys, QStringList names, int hour) {
            saveSubscription(keys, names, hour);
        });
        // Cancelling only clears the flag. The view model's change signal then brings route() to
        // pick the next part.
        connect(onboarding, &DigestOnboarding::cancelled, this, [this] { m_vm.setDigestManaging(false); });
        setContent(onboarding);
        break;
    }
    case DigestLogic::Route::daily:
        setContent(new DigestDailyView(m_vm, m_stacked, m_page));
        break;
    case DigestLogic::Route::feed:
        // The routing carries only the key, so the name to show is looked up in the loaded
        // channels.
        for (const DigestChannel &c : m_channels)
            if (c.key == next.feedKey) {
                setContent(new DigestFeedView(m_vm, c.key, c.localizedName(), m_stacked, 20, m_page));
                break;
            }
        break;
    }
}
