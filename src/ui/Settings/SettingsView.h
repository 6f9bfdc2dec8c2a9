#pragma once

#include "Library/Sheets/SheetParts.h"
#include "Settings/SettingsRules.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class AppUpdater;
class NativeAppState;
class PillButton;
class QLabel;
class QLayout;
class QScrollArea;
class QVBoxLayout;
class SettingsBackButton;
class SettingsRow;
class SettingsSelect;
class SettingsSwitch;
class WorkspaceVM;

// The settings section: a menu page and its subpages, one at a time. Other parts
// of the workspace ask for a page through the model's pendingSettingsNav.
// A page is built when it is opened; what the store publishes, a theme switch and
// a full-screen toggle change the page's widgets in place, so the scroll position,
// the focus and what was typed or picked stay. A language change builds the page
// again at its scroll position and focus; the profile and connections pages keep
// their widgets then and take the new language themselves.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    using Subpage = SettingsRules::Subpage;

    SettingsView(WorkspaceVM &vm, bool windowFullscreen, QWidget *parent = nullptr);

    void setWindowFullscreen(bool fullscreen);
    // The updater behind the updates page; without one its controls are disabled.
    void setAppUpdater(AppUpdater *updater);
    // Where the privacy and terms pages live ("quorrel.app").
    void setWebHost(const QString &host);

    std::optional<Subpage> activeSubpage() const { return m_active; }
    void openSubpage(std::optional<Subpage> page);
    QWidget *currentPage() const { return m_page; }
    LibrarySheet *openAlert() const { return m_alert; }

    static QString headerTitle(Subpage page);

signals:
    // The interface language was chosen; the shell re-titles its menu at once.
    void languageChanged();
    // The outside-AI data-sharing sheet belongs to the shell, which holds its store.
    void thirdPartyAiConsentRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    struct ConsentSwitch {
        bool granted = false;   // shown
        bool confirmed = false; // last value the backend holds
        bool loaded = false;
        bool recording = false;
        QString error;
    };
    enum class Consent { chat, marketing };

    void consumePendingNav();
    void focusPage();
    void focusPageSoon();
    void showPage();
    void relabel();
    void showUsage();
    void showProfileValues();
    void showUpdater();
    void showConsent(Consent which);
    void showTheme();
    QWidget *pageHeader(const QString &title, bool back);
    QWidget *menuPage();
    QWidget *updatesPage();
    QWidget *accountPage();
    QWidget *laterPage();
    QWidget *searchPage();
    QWidget *appearancePage();
    QWidget *profilePage();
    QWidget *connectionsPage();
    QWidget *consentRow(Consent which);
    void loadConsents();
    void setConsent(Consent which, bool granted);
    ConsentSwitch &consent(Consent which) { return which == Consent::chat ? m_chat : m_marketing; }
    void openSite(const QString &path);
    void confirm(const QString &title, const QString &text, bool destructive, std::function<void()> action);

    WorkspaceVM &m_vm;
    QPointer<NativeAppState> m_store;
    QPointer<AppUpdater> m_updater;
    bool m_fullscreen;
    QString m_webHost;
    std::optional<Subpage> m_active;
    std::optional<Subpage> m_left; // the page Back left: its row on the menu takes the keyboard
    ConsentSwitch m_chat;
    ConsentSwitch m_marketing;
    QScrollArea *m_scroll;
    QPointer<QWidget> m_page;
    QPointer<LibrarySheet> m_alert;

    // The widgets of the page shown that follow a source; null where the page has none.
    struct Shown {
        QPointer<QLayout> header;
        QPointer<QLabel> title;
        QPointer<SettingsBackButton> back;
        QPointer<QVBoxLayout> usage; // the menu's credits and storage rows
        QPointer<SettingsSwitch> autoUpdates;
        QPointer<PillButton> checkForUpdates;
        QPointer<class SettingsRowText> outsideAiDecision; // the outside-AI row's text, its decision as the detail
        QPointer<SettingsSwitch> chatConsent;
        QPointer<SettingsRow> chatConsentRow;
        QPointer<SettingsSwitch> marketingConsent;
        QPointer<SettingsRow> marketingConsentRow;
        QPointer<SettingsSelect> retention;
        QPointer<SettingsSwitch> aiProcessing;
        QPointer<SettingsSelect> theme;
    };
    // The outside-AI decision as its row shows it.
    QString outsideAiDecisionText() const;
    Shown m_shown;
};
