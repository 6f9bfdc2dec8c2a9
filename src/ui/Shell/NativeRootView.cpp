/*
 * Chooses the page that fills the window from the store's configuration, sign-in and loading
 * state, and opens the consent and account-switch sheets over it. Each change signal from the
 * store recomputes the route and then the account-switch prompt; a page is rebuilt only when the
 * route differs. Reaching the workspace starts a chain of coroutines that ask the store for
 * earlier consent answers, first outside AI, then chat tuning. Because those answers arrive later,
 * a workspace generation counter decides whether they still apply. Entering or leaving the
 * workspace advances it and removes the consent sheets.
 */
#include "NativeRootView.h"
#include "DesignSystem/ButtonLabel.h"

#include "AuthView.h"
#include "Backend/NativeConfig.h"
#include "ChatConsentSheet.h"
#include "DesignSystem/DS.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "AppServices/NotificationCenter.h"
#include "Platform/UserSettings.h"
#include "Store/NativeAppState.h"
#include "Window/RoutePages.h"
#include "ShellStore.h"
#include "Texts/AppCopy.h"
#include "Window/WorkspaceRoot.h"
#include "Window/WorkspaceShell.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The signed-in page until the workspace takes this route: who is signed in,
// how much was loaded, and a way out.
class SignedInPlaceholder : public QWidget {
public:
    explicit SignedInPlaceholder(ShellStore *store, QWidget *parent) : QWidget(parent), m_store(store)
    {
        setObjectName(QStringLiteral("signedInPage"));
        auto *layout = new QVBoxLayout(this);
        layout->setSpacing(14);
        layout->addStretch(1);
        m_name = new QLabel(this);
        m_name->setObjectName(QStringLiteral("signedInName"));
        m_name->setFont(DS::font(28, GeneratedFontWeights::semibold));
        m_name->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_name);
        m_count = new QLabel(this);
        m_count->setObjectName(QStringLiteral("signedInCount"));
        m_count->setFont(DS::font(15));
        m_count->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_count);
        auto *signOut = new QPushButton(buttonLabel(WorkspaceCopy::t(L::signOut, NativeLocalization::currentLanguage())),
                                        this);
        signOut->setObjectName(QStringLiteral("signOutButton"));
        layout->addWidget(signOut, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        connect(signOut, &QPushButton::clicked, this, [this] {
            if (m_store)
                m_store->signOut();
        });
        connect(store, &ShellStore::changed, this, &SignedInPlaceholder::refresh);
        // Coming back to the app brings the library up to date; the store joins a load already running.
        connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, [this](const QString &name) {
            if (name == NotificationCenter::appDidBecomeActive && m_store && m_store->isAuthenticated())
                m_store->reloadUserData();
        });
        // The signal reports later changes only, so the labels are filled once here.
        refresh();
    }

private:
    void refresh()
    {
        if (!m_store)
            return;
        const NativeAppLanguage lang = NativeLocalization::currentLanguage();
        m_name->setText(m_store->displayName());
        m_count->setText(WorkspaceCopy::t(L::signedInItemCount, lang).arg(m_store->libraryItemCount()));
        // The colours are looked up again on each refresh, so a change in what current() returns
        // reaches the labels with the next store change.
        for (QLabel *l : {m_name, m_count}) {
            QPalette p = l->palette();
            p.setColor(QPalette::WindowText, (l == m_name ? DS::ink() : DS::secondary()).current());
            l->setPalette(p);
        }
    }

    QPointer<ShellStore> m_store;
    QLabel *m_name;
    QLabel *m_count;
};

} // namespace

// The order of the tests is the priority: missing configuration hides sign-in, and a missing
// session hides loading.
NativeRootView::Route NativeRootView::route(bool configured, bool authenticated, bool loading, bool hasLoadedInitialData,
                                            bool showsStartupSnapshot)
{
    if (!configured)
        return Route::message;
    if (!authenticated)
        return Route::signIn;
    // Loading gets its own page only while there is nothing to show. With loading true and both
    // other flags false the result is loading; if a startup snapshot shows, or the data was loaded
    // once, the same loading flag leaves the user in the workspace, so a reload does not tear the
    // page down.
    if (loading && !hasLoadedInitialData && !showsStartupSnapshot)
        return Route::loading;
    return Route::workspace;
}

NativeRootView::NativeRootView(ShellStore *appState, QWidget *parent) : QWidget(parent), m_appState(appState)
{
    setMinimumSize(520, 400);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    connect(appState, &ShellStore::changed, this, [this] {
        updateRoute();
        updateAccountSwitchPrompt();
    });
    // The prompt notice counts only in the workspace; on another route it is dropped, and the
    // check made when the workspace next appears takes its place.
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, [this](const QString &name) {
        if (name == NotificationCenter::chatTuningConsentPromptDue && m_route == Route::workspace)
            checkChatConsent();
    });
    updateRoute();
    updateAccountSwitchPrompt();
}

NativeRootView::~NativeRootView() = default;

void NativeRootView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DS::bg().current());
}

void NativeRootView::updateRoute()
{
    if (!m_appState)
        return;
    const Route next = route(NativeConfig::isConfigured(), m_appState->isAuthenticated(), m_appState->isLoading(),
                             m_appState->hasLoadedInitialData(), m_appState->showsStartupSnapshot());
    // Store changes are frequent and most keep the route, so the page and its state stay.
    // m_hasRoute lets the very first call through even if m_route already starts out equal to the
    // computed route.
    if (m_hasRoute && next == m_route)
        return;
    m_hasRoute = true;
    const bool leftWorkspace = m_route == Route::workspace;
    m_route = next;
    if (leftWorkspace || next == Route::workspace) {
        // Makes pending consent checks stale. A check started at generation 4 finds 5 after a
        // sign-out and 6 after the next sign-in, so its answer is dropped even though the route is
        // the workspace again.
        ++m_workspaceGeneration;
        // The sheets belong to the workspace page and go with it.
        delete m_thirdPartySheet;
        delete m_chatSheet;
        delete m_managedSheet;
        // Deleting a dialog does not emit finished, so the handlers that normally clear these
        // flags do not run. A flag left true would keep the next workspace from opening its
        // prompt.
        m_showThirdPartyAiConsent = false;
        m_showChatConsent = false;
    }
    QWidget *page = makePage(next);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    if (m_page) {
        m_stack->removeWidget(m_page);
        m_page->hide();
        // Deferred because the route can change from inside a handler of the old page, such as its
        // sign-out button; deleting it at once would destroy an object still on the call stack.
        // Until then it remains a child of this view, hence the hide above.
        m_page->deleteLater();
    }
    m_page = page;
    if (next == Route::workspace)
        workspaceShown(m_workspaceGeneration);
}

QWidget *NativeRootView::makePage(Route route)
{
    const NativeAppLanguage lang = NativeLocalization::currentLanguage();
    switch (route) {
    case Route::message:
        return withWindowDragStrip(new MessagePage(AppIcon::Warning, WorkspaceCopy::t(L::brand, lang), WorkspaceCopy::t(L::authConfig, lang), this));
    case Route::signIn:
        return withWindowDragStrip(new AuthView(m_appState, this));
    case Route::loading:
        // The workspace that follows draws its faces first: they are loaded while the page
        // waits (at start, while the offline snapshot is read on workers), not after it.
        QMetaObject::invokeMethod(this, &WorkspaceShell::loadFirstFrameFaces, Qt::QueuedConnection);
        return withWindowDragStrip(new RouteStatusView(lang, std::nullopt, this));
    case Route::workspace:
        break;
    }
    if (NativeAppState *state = m_appState->appState()) {
        auto *root = new WorkspaceRoot(*state, this);
        // The page's own signal ends with the page. The store state can outlive it, so the
        // connection below uses the new root as its context; otherwise every return to the
        // workspace would add another live handler.
        connect(root, &WorkspaceRoot::thirdPartyAiConsentRequested, this, &NativeRootView::openManagedThirdPartyConsent);
        // Chat, search and the writing assistant ask here when they held a request back.
        connect(state, &NativeAppState::thirdPartyAiConsentRequested, root, [this] { openManagedThirdPartyConsent(); });
        return root;
    }
    return new SignedInPlaceholder(m_appState, this);
}

QCoro::Task<void> NativeRootView::workspaceShown(int generation)
{
    // The view can be destroyed while the coroutine is suspended, so self is tested before any
    // member is touched after the wait.
    QPointer<NativeRootView> self(this);
    QPointer<ShellStore> store = m_appState;
    if (!store)
        co_return;
    // Two levels keep three cases apart: outer empty means the read failed, inner empty means the
    // user has not answered, and an inner true or false is the recorded answer. Only the middle
    // case opens the sheet; a recorded refusal is not asked again.
    std::optional<std::optional<bool>> decision;
    try {
        decision.emplace(co_await store->thirdPartyAiConsentDecision());
    } catch (...) {
        // Unreadable: no outside-AI prompt this time; go on to the tuning check.
    }
    // The workspace page went away (or came anew) while the store was asked.
    if (!self || generation != m_workspaceGeneration)
        co_return;
    if (decision)
        setShowThirdPartyAiConsent(!decision->has_value());
    // With the sheet open, the tuning check is left to that sheet's finished handler, so the two
    // prompts do not stack.
    if (m_showThirdPartyAiConsent)
        co_return;
    co_await checkChatConsent();
}

QCoro::Task<void> NativeRootView::checkChatConsent()
{
    if (m_showChatConsent || !m_appState)
        co_return;
    const int completedRuns = UserSettings::shared().value(QStringLiteral("chat.tuning.completedRuns"), 0).toInt();
    // A missing setting reads as 0. Two completed runs still ask nothing; the third is the first
    // that can.
    if (completedRuns <= 2)
        co_return;
    QPointer<NativeRootView> self(this);
    const int generation = m_workspaceGeneration;
    const std::optional<bool> decision = co_await m_appState->chatTuningConsentDecision();
    // A late answer for a workspace page that is gone shows nothing.
    if (!self || generation != m_workspaceGeneration || m_route != Route::workspace)
        co_return;
    // Empty means unanswered; a recorded no counts as an answer and shows nothing.
    if (!decision)
        setShowChatConsent(true);
}

void NativeRootView::setShowThirdPartyAiConsent(bool show)
{
    if (m_showThirdPartyAiConsent == show)
        return;
    m_showThirdPartyAiConsent = show;
    if (!show) {
        if (m_thirdPartySheet)
            m_thirdPartySheet->close();
        return;
    }
    auto *sheet = new ChatConsentSheet(m_appState, true, false, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_thirdPartySheet = sheet;
    // open() returns at once, so the outcome arrives here. The comparison ignores a sheet that is
    // no longer the current one, which must not clear the flag of its successor.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_thirdPartySheet != sheet)
            return;
        m_showThirdPartyAiConsent = false;
        // The tuning prompt follows the outside-AI one, however that one closed.
        checkChatConsent();
    });
    sheet->open();
}

void NativeRootView::openManagedThirdPartyConsent()
{
    // One sheet at a time: the first-run prompt, when it shows, asks the same.
    if (m_thirdPartySheet || m_managedSheet || !m_appState)
        return;
    // Opened on request rather than by the first-run chain: it sets no show flag and starts no
    // tuning check when it closes.
    auto *sheet = new ChatConsentSheet(m_appState, true, true, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_managedSheet = sheet;
    sheet->open();
}

void NativeRootView::setShowChatConsent(bool show)
{
    // Two checks can be waiting at once, one from the notification and one from the sheet before
    // it. Both may come back unanswered; the second finds the flag set and opens nothing.
    if (m_showChatConsent == show)
        return;
    m_showChatConsent = show;
    if (!show) {
        if (m_chatSheet)
            m_chatSheet->close();
        return;
    }
    auto *sheet = new ChatConsentSheet(m_appState, false, false, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_chatSheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_chatSheet == sheet)
            m_showChatConsent = false;
    });
    sheet->open();
}

// Keeps the prompt in step with the store's pending address: one appearing opens the prompt, its
// removal closes it, and further store changes while it is open add no second one.
void NativeRootView::updateAccountSwitchPrompt()
{
    if (!m_appState)
        return;
    const std::optional<QString> email = m_appState->pendingAccountSwitchEmail();
    if (!email) {
        if (m_switchPrompt)
            m_switchPrompt->close();
        return;
    }
    if (m_switchPrompt)
        return;
    const NativeAppLanguage lang = NativeLocalization::currentLanguage();
    // The user asked for it by signing in with the other address: Return goes ahead.
    auto *sheet = new ConfirmSheet(WorkspaceCopy::t(L::switchAccountTitle, lang),
                                   WorkspaceCopy::t(L::switchAccountText, lang).arg(*email),
                                   WorkspaceCopy::t(L::switchAccountAction, lang), true, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_switchPrompt = sheet;
    QPointer<ShellStore> store = m_appState;
    // Closing the prompt because the pending address went away also ends here, and so does a late
    // click; with nothing pending there is nothing to confirm or cancel. Otherwise any result but
    // Accepted, Escape included, cancels the switch.
    connect(sheet, &QDialog::finished, this, [store](int result) {
        if (!store || !store->pendingAccountSwitchEmail())
            return;
        if (result == QDialog::Accepted)
            store->confirmPendingAccountSwitch();
        else
            store->cancelPendingAccountSwitch();
    });
    sheet->open();
}
