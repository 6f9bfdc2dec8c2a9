#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "ChatConsentSheet.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
class QStackedLayout;
class ShellStore;

// The content of the one window: routes between the configuration message, the
// sign-in page, the loading page and the signed-in page, and runs the two AI
// consent prompts around the latter.
class NativeRootView : public QWidget {
    Q_OBJECT
public:
    enum class Route { message, signIn, loading, workspace };
    // The loading page stays only while the start-up load runs with nothing to show: a
    // library from the offline snapshot is shown at once, and the load goes on behind it.
    static Route route(bool configured, bool authenticated, bool loading, bool hasLoadedInitialData,
                       bool showsStartupSnapshot = false);

    explicit NativeRootView(ShellStore *appState, QWidget *parent = nullptr);
    ~NativeRootView() override;

    Route currentRoute() const { return m_route; }
    QWidget *currentPage() const { return m_page; }
    bool showThirdPartyAiConsent() const { return m_showThirdPartyAiConsent; }
    bool showChatConsent() const { return m_showChatConsent; }
    ChatConsentSheet *thirdPartyAiSheet() const { return m_thirdPartySheet; }
    ChatConsentSheet *chatSheet() const { return m_chatSheet; }
    // The outside-AI sheet opened from the settings (managed), while it shows.
    ChatConsentSheet *managedConsentSheet() const { return m_managedSheet; }
    void openManagedThirdPartyConsent();
    ConfirmSheet *accountSwitchPrompt() const { return m_switchPrompt; }

    // Re-evaluates the route (the store's flags or the configuration changed).
    void updateRoute();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *makePage(Route route);
    QCoro::Task<void> workspaceShown(int generation);
    QCoro::Task<void> checkChatConsent();
    void setShowThirdPartyAiConsent(bool show);
    void setShowChatConsent(bool show);
    void updateAccountSwitchPrompt();

    QPointer<ShellStore> m_appState;
    QStackedLayout *m_stack;
    Route m_route = Route::message;
    bool m_hasRoute = false;
    QPointer<QWidget> m_page;
    bool m_showChatConsent = false;
    bool m_showThirdPartyAiConsent = false;
    int m_workspaceGeneration = 0; // raised whenever the workspace page comes or goes
    QPointer<ChatConsentSheet> m_thirdPartySheet;
    QPointer<ChatConsentSheet> m_chatSheet;
    QPointer<ChatConsentSheet> m_managedSheet;
    QPointer<ConfirmSheet> m_switchPrompt;
};
