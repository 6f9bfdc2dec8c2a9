#include "Settings/SettingsView.h"

#include "Settings/AIConnectionsPage.h"
#include "Settings/ProfileSettingsPage.h"

#include "Backend/NativeConfig.h"
#include "Backend/NativeSessionStore.h"
#include "Backend/NativeSupabaseClient.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/LinkGate.h"
#include "DesignSystem/SettingsControls.h"
#include "DesignSystem/SettingsSelect.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/UsageRows.h"
#include "Platform/SecureStore.h"
#include "Platform/UserSettings.h"
#include "Shell/AppInfo.h"
#include "Shell/AppUpdater.h"
#include "Sidebar/SidebarFooter.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Support/Clock.h"
#include "Texts/AppCopy.h"
#include "Workspace/WorkspaceVM.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kMaxPageWidth = 520;

NativeAppLanguage language()
{
    return NativeLocalization::currentLanguage();
}

QString copy(L key)
{
    return WorkspaceCopy::t(key, language());
}

QLabel *plainLabel(const QString &text, int pointSize, const ThemedColor &color, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pointSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.current());
    label->setPalette(palette);
    return label;
}

QWidget *column(QWidget *parent, int spacing, const QList<QWidget *> &children)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *child : children)
        layout->addWidget(child);
    return box;
}

} // namespace

SettingsView::SettingsView(WorkspaceVM &vm, bool windowFullscreen, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_store(&vm.appState()), m_fullscreen(windowFullscreen), m_webHost(NativeConfig::webHost())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll);

    connect(&m_vm, &WorkspaceVM::pendingSettingsNavChanged, this, &SettingsView::consumePendingNav);
    // The usage rows and the profile's settings follow what the store publishes.
    // The profile and connections pages hold edits of their own and follow the
    // store themselves, so they are never rebuilt from here.
    const auto follow = [this] {
        if (m_active != Subpage::connections && m_active != Subpage::profile)
            rebuild();
    };
    connect(m_store, &NativeAppState::agentCreditUsageChanged, this, follow);
    connect(m_store, &NativeAppState::storageUsageChanged, this, follow);
    connect(m_store, &NativeAppState::profileChanged, this, follow);
    connect(m_store, &NativeAppState::isProfileSavingChanged, this, follow);
    // The theme select that changed the theme is still inside its handler: the
    // page is rebuilt once that handler has returned.
    connect(&Theme::shared(), &Theme::changed, this, [this] { QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection); });

    openSubpage(std::nullopt);
}

void SettingsView::setWindowFullscreen(bool fullscreen)
{
    if (m_fullscreen == fullscreen)
        return;
    m_fullscreen = fullscreen;
    rebuild();
}

void SettingsView::setAppUpdater(AppUpdater *updater)
{
    m_updater = updater;
    if (m_active == Subpage::updates)
        rebuild();
}

void SettingsView::setWebHost(const QString &host)
{
    m_webHost = host;
}

QString SettingsView::headerTitle(Subpage page)
{
    switch (page) {
    case Subpage::updates: return copy(L::settingsUpdates);
    case Subpage::profile: return copy(L::profileTitle);
    case Subpage::account: return copy(L::settingsAccountPrivacy);
    case Subpage::later: return copy(L::settingsLater);
    case Subpage::search: return copy(L::settingsSearch);
    case Subpage::connections: return copy(L::aiConnections);
    case Subpage::appearance: return copy(L::settingsAppearance);
    }
    return {};
}

void SettingsView::consumePendingNav()
{
    const auto request = m_vm.pendingSettingsNav();
    if (!request)
        return;
    m_vm.setPendingSettingsNav(std::nullopt);
    openSubpage(SettingsRules::pageFor(*request));
}

void SettingsView::openSubpage(std::optional<Subpage> page)
{
    m_active = page;
    if (!page) {
        // Each showing of the menu takes a request made together with the switch
        // to this section, then reloads the usage figures.
        if (m_vm.pendingSettingsNav()) {
            consumePendingNav();
            return;
        }
        [](QPointer<NativeAppState> store) -> QCoro::Task<void> {
            if (!store)
                co_return;
            try {
                co_await store->refreshSettings();
            } catch (...) {
            }
        }(m_store);
    }
    if (page == Subpage::account)
        loadConsents();
    rebuild();
}

void SettingsView::rebuild()
{
    ++m_generation;
    QWidget *content = nullptr;
    if (!m_active) {
        content = menuPage();
    } else {
        const Subpage page = *m_active;
        QWidget *body = nullptr;
        switch (page) {
        case Subpage::updates: body = updatesPage(); break;
        case Subpage::profile: body = profilePage(); break;
        case Subpage::account: body = accountPage(); break;
        case Subpage::later: body = laterPage(); break;
        case Subpage::search: body = searchPage(); break;
        case Subpage::connections: body = connectionsPage(); break;
        case Subpage::appearance: body = appearancePage(); break;
        }
        content = column(nullptr, page == Subpage::connections ? 14 : 16, {pageHeader(headerTitle(page), true), body});
    }
    content->setMaximumWidth(kMaxPageWidth);

    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(24, 0, 24, 24);
    row->addStretch(1);
    row->addWidget(content, 100, Qt::AlignTop);
    row->addStretch(1);
    m_page = content;
    // The old page may hold the control whose event led here: it goes once that event is done.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(holder);
}

QWidget *SettingsView::pageHeader(const QString &title, bool back)
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, m_fullscreen ? 16 : 24, 0, m_fullscreen ? 12 : 20);
    row->setSpacing(8);
    if (back) {
        auto *button = new SettingsBackButton(copy(L::settingsBack), [this] { openSubpage(std::nullopt); }, header);
        button->setObjectName(QStringLiteral("settingsBack"));
        row->addSpacing(-8);
        row->addWidget(button);
    }
    auto *label = plainLabel(title, 28, DS::ink(), header);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.56);
    label->setFont(font);
    label->setObjectName(QStringLiteral("settingsTitle"));
    row->addWidget(label);
    row->addStretch(1);
    return header;
}

QWidget *SettingsView::menuPage()
{
    auto *card = new SettingsCard;
    const auto open = [this](Subpage page) { return [this, page] { openSubpage(page); }; };
    card->addRow(new SettingsMenuRow(AppIcon::BookmarkSimple, copy(L::settingsLater), copy(L::settingsLaterText), false,
                                     true, true, open(Subpage::later)));
    card->addRow(new SettingsMenuRow(AppIcon::Search, copy(L::settingsSearch), copy(L::settingsSearchText), false, true,
                                     true, open(Subpage::search)));
    card->addRow(new SettingsMenuRow(AppIcon::PlugsConnected, copy(L::aiConnections), copy(L::aiConnectionsText), false,
                                     true, true, open(Subpage::connections)));
    card->addRow(new SettingsMenuRow(AppIcon::Settings, copy(L::settingsAppearance), copy(L::settingsAppearanceText),
                                     false, true, true, open(Subpage::appearance)));
    card->addRow(new SettingsMenuRow(AppIcon::Sync, copy(L::settingsUpdates), copy(L::settingsUpdatesText), false, true,
                                     true, open(Subpage::updates)));
    if (const auto &usage = m_store->agentCreditUsage(); usage && usage->creditLimit >= 1) {
        auto *row = new SettingsCreditsRow(copy(L::aiCredits), *usage, copy(L::creditChat), copy(L::creditWeb),
                                           copy(L::creditLibrary), copy(L::creditReserved),
                                           SettingsRules::monthlyResetLabel(Clock::shared().now(), language()),
                                           SettingsRules::windowLabel(*usage, language()), true);
        row->setObjectName(QStringLiteral("creditsRow"));
        card->addRow(row);
    }
    if (const auto &usage = m_store->storageUsage()) {
        auto *row = new SettingsStorageRow(copy(L::storage), *usage, copy(L::storageImages), copy(L::storageDocuments),
                                           copy(L::storageUnlimited), true);
        row->setObjectName(QStringLiteral("storageRow"));
        card->addRow(row);
    }
    card->addRow(new SettingsMenuRow(AppIcon::Download, copy(L::downloadApp), copy(L::downloadAppText), true, false,
                                     false, [] {}));
    return column(nullptr, 16, {pageHeader(copy(L::settingsTitle), false), card});
}

QWidget *SettingsView::updatesPage()
{
    auto *card = new SettingsCard;
    const bool on = m_updater && m_updater->automaticallyChecksForUpdates();
    auto *toggle = new SettingsSwitch(copy(L::autoUpdates), on, !m_updater);
    toggle->setObjectName(QStringLiteral("autoUpdates"));
    connect(toggle, &QAbstractButton::toggled, this, [this](bool value) {
        if (m_updater)
            m_updater->setAutomaticallyChecksForUpdates(value);
    });
    card->addRow(new SettingsRow(copy(L::autoUpdates), std::nullopt, true, toggle));

    auto *version = new QWidget;
    auto *row = new QHBoxLayout(version);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(plainLabel(AppInfo::shortVersion(), 15, DS::secondary(), version));
    row->addWidget(new PillButton(copy(L::checkForUpdates), !m_updater, [this] {
        if (m_updater)
            m_updater->checkForUpdates();
    }, version));
    card->addRow(new SettingsRow(copy(L::versionLabel), std::nullopt, false, version));
    return card;
}

QWidget *SettingsView::accountPage()
{
    // Card 1: who is signed in, and whether that survives a restart.
    auto *identity = new SettingsCard;
    QString email;
    if (const auto session = m_store->supabase().sessionStore().read())
        email = session->user.email.value_or(QString());
    auto *emailLabel = plainLabel(email, 12, DS::secondary());
    emailLabel->setWordWrap(false);
    emailLabel->setObjectName(QStringLiteral("signInEmail"));
    identity->addRow(new SettingsRow(copy(L::signInEmail), std::nullopt, false, emailLabel));

    QList<QWidget *> cards{identity};
    if (!SecureStore::shared().isPersistent()) {
        auto *note = plainLabel(copy(L::sessionNotKept),
                                12, DS::secondary());
        note->setObjectName(QStringLiteral("sessionNotKeptNote"));
        cards.append(note);
    }

    // Card 2: the consents.
    auto *consents = new SettingsCard;
    consents->addRow(new SettingsActionRow(
        copy(L::thirdPartyAiTitle),
        std::nullopt, std::nullopt, false, true, true, [this] { emit thirdPartyAiConsentRequested(); }));
    consents->addRow(consentRow(Consent::chat));
    consents->addRow(consentRow(Consent::marketing));
    cards.append(consents);

    // Card 3: leaving the account.
    auto *actions = new SettingsCard;
    actions->addRow(new SettingsActionRow(copy(L::privacy), copy(L::privacyText), AppIcon::External, false, false, true,
                                          [this] { openSite(QStringLiteral("/privacy#privacy")); }));
    actions->addRow(new SettingsActionRow(copy(L::terms), copy(L::termsText), AppIcon::External, false, false, true,
                                          [this] { openSite(QStringLiteral("/terms")); }));
    auto *switchRow = new SettingsActionRow(copy(L::switchAccount), std::nullopt, std::nullopt, false, true, true, [this] {
        confirm(copy(L::switchAccount), copy(L::switchAccountConfirm), false, [store = m_store] {
            if (store)
                UnsavedWork::of(*store).whenSaved(UnsavedWork::Leaving::signOut, [store] {
                    if (store) store->signOut();
                });
        });
    });
    switchRow->setObjectName(QStringLiteral("switchAccount"));
    actions->addRow(switchRow);
    actions->addRow(new SettingsActionRow(copy(L::signOut), copy(L::signOutText), AppIcon::SignOut, false, true, true,
                                          [this] {
                                              UnsavedWork::of(*m_store).whenSaved(
                                                  UnsavedWork::Leaving::signOut, [store = m_store] {
                                                      if (store) store->signOut();
                                                  });
                                          }));
    auto *deleteRow = new SettingsActionRow(copy(L::deleteAccount), copy(L::deleteAccountText), AppIcon::Trash, true, false,
                                          false, [this] {
                                              confirm(copy(L::deleteAccount), copy(L::deleteAccountConfirm), true,
                                                      [store = m_store] {
                                                          if (store)
                                                              store->deleteAccount();
                                                      });
                                          });
    deleteRow->setObjectName(QStringLiteral("deleteAccount"));
    actions->addRow(deleteRow);
    cards.append(actions);
    return column(nullptr, 16, cards);
}

QWidget *SettingsView::consentRow(Consent which)
{
    const ConsentSwitch &state = consent(which);
    const bool chat = which == Consent::chat;
    const QString title = copy(chat ? L::consentChatAnalysis : L::consentMarketingEmail);
    auto *toggle = new SettingsSwitch(title, state.granted, !state.loaded);
    toggle->setObjectName(chat ? QStringLiteral("chatConsent") : QStringLiteral("marketingConsent"));
    connect(toggle, &QAbstractButton::toggled, this, [this, which](bool on) { setConsent(which, on); });
    QString detail = copy(chat ? L::consentChatAnalysisText : L::consentMarketingEmailText);
    if (!state.error.isEmpty())
        detail += QLatin1Char('\n') + state.error;
    return new SettingsRow(title, detail, chat, toggle);
}

void SettingsView::loadConsents()
{
    for (const Consent which : {Consent::chat, Consent::marketing}) {
        [](QPointer<SettingsView> self, QPointer<NativeAppState> store, Consent which) -> QCoro::Task<void> {
            std::optional<bool> decision;
            try {
                // Kept as two statements: an await inside ?: resumes into the other branch with GCC 12.
                if (!store) {
                } else if (which == Consent::chat) {
                    decision = co_await store->chatTuningConsentDecision();
                } else {
                    decision = co_await store->marketingEmailConsentDecision();
                }
            } catch (...) {
            }
            if (!self)
                co_return;
            ConsentSwitch &state = self->consent(which);
            // A change the user is recording wins over a decision read before it.
            if (state.recording)
                co_return;
            if (decision) {
                state.granted = *decision;
                state.confirmed = *decision;
            }
            state.loaded = true;
            if (self->m_active == Subpage::account)
                self->rebuild();
        }(this, m_store, which);
    }
}

void SettingsView::setConsent(Consent which, bool granted)
{
    ConsentSwitch &state = consent(which);
    if (!state.loaded || state.granted == granted)
        return;
    state.granted = granted;
    state.error.clear();
    if (state.recording)
        return; // the running loop sends the newest value when its request ends
    state.recording = true;
    // One request at a time per switch: the backend ends on the value shown last,
    // and a failure returns to what the backend holds, not to an older screen.
    [](QPointer<SettingsView> self, QPointer<NativeAppState> store, Consent which) -> QCoro::Task<void> {
        while (self && store) {
            ConsentSwitch &state = self->consent(which);
            if (state.granted == state.confirmed)
                break;
            const bool target = state.granted;
            bool ok = false;
            try {
                if (which == Consent::chat)
                    co_await store->recordChatTuningConsent(target);
                else
                    co_await store->recordMarketingEmailConsent(target);
                ok = true;
            } catch (...) {
            }
            if (!self)
                co_return;
            ConsentSwitch &after = self->consent(which);
            if (!ok) {
                after.granted = after.confirmed;
                after.error = copy(L::consentError);
                break;
            }
            after.confirmed = target;
        }
        if (!self)
            co_return;
        self->consent(which).recording = false;
        if (self->m_active == Subpage::account)
            self->rebuild();
    }(this, m_store, which);
}

QWidget *SettingsView::laterPage()
{
    auto *card = new SettingsCard;
    const auto &profile = m_store->profile();
    const qint64 stored = profile ? profile->readLaterExpirationDays : 30;
    auto *select = new SettingsSelect(SettingsRules::retentionOptions(stored, language()), QVariant::fromValue(stored),
                                      false, copy(L::laterRetention));
    select->setObjectName(QStringLiteral("laterRetention"));
    connect(select, &SettingsSelect::selectionChanged, this, [this](const QVariant &value) {
        const auto &profile = m_store->profile();
        const bool reminders = profile ? profile->readLaterReminderEnabled : false;
        const qint64 reminderDays = profile ? profile->readLaterReminderDays : 3;
        [](QPointer<NativeAppState> store, qint64 days, bool reminders, qint64 reminderDays) -> QCoro::Task<void> {
            if (!store)
                co_return;
            try {
                co_await store->updateReadLaterSettingsAsync(days, reminders, reminderDays);
            } catch (...) {
            }
        }(m_store, value.toLongLong(), reminders, reminderDays);
        // The select shows the account's value again until the backend answers.
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    card->addRow(new SettingsRow(copy(L::laterRetention), std::nullopt, false, select));
    return card;
}

QWidget *SettingsView::searchPage()
{
    auto *card = new SettingsCard;
    const auto &profile = m_store->profile();
    auto *toggle = new SettingsSwitch(copy(L::aiProcessing), profile ? profile->aiProcessingEnabled : true, false);
    toggle->setObjectName(QStringLiteral("aiProcessing"));
    connect(toggle, &QAbstractButton::toggled, this, [this, toggle](bool on) {
        // Refused: the switch shows what the account holds again, and says why.
        [](QPointer<NativeAppState> store, QPointer<SettingsSwitch> toggle, QPointer<SettingsView> view,
           bool on) -> QCoro::Task<void> {
            if (!store)
                co_return;
            bool saved = false;
            try {
                saved = co_await store->updateLibraryAISettingsAsync(on);
            } catch (...) {
            }
            if (saved || !store)
                co_return;
            const auto &profile = store->profile();
            if (toggle) {
                const QSignalBlocker quiet(toggle);
                toggle->setOn(profile ? profile->aiProcessingEnabled : true);
            }
            if (view && store->errorMessage())
                view->m_vm.showToast(*store->errorMessage());
        }(m_store, QPointer<SettingsSwitch>(toggle), QPointer<SettingsView>(this), on);
    });
    card->addRow(new SettingsRow(copy(L::aiProcessing), copy(L::aiProcessingText), false, toggle));
    return card;
}

QWidget *SettingsView::appearancePage()
{
    auto *card = new SettingsCard;
    const QString storedLanguage =
        UserSettings::shared().value(NativeLocalization::languageSettingKey, language().rawValue()).toString();
    auto *languages = new SettingsSelect(SettingsRules::languageOptions(), storedLanguage, false, copy(L::language));
    languages->setObjectName(QStringLiteral("language"));
    connect(languages, &SettingsSelect::selectionChanged, this, [this](const QVariant &value) {
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey, value.toString());
        emit languageChanged();
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    card->addRow(new SettingsRow(copy(L::language), copy(L::languageText), true, languages));

    const QString storedTheme = UserSettings::shared().value(QStringLiteral("quorrel.theme"), QStringLiteral("system")).toString();
    auto *themes = new SettingsSelect(SettingsRules::themeOptions(language()), storedTheme, false, copy(L::theme));
    themes->setObjectName(QStringLiteral("theme"));
    connect(themes, &SettingsSelect::selectionChanged, this, [](const QVariant &value) {
        UserSettings::shared().setValue(QStringLiteral("quorrel.theme"), value.toString());
        Theme::shared().reload();
    });
    card->addRow(new SettingsRow(copy(L::theme), std::nullopt, false, themes));
    return card;
}

QWidget *SettingsView::profilePage()
{
    return new ProfileSettingsPage(m_vm);
}

QWidget *SettingsView::connectionsPage()
{
    return new AIConnectionsPage(m_vm.appState(), m_webHost);
}

void SettingsView::openSite(const QString &path)
{
    if (const auto url = SettingsRules::siteAddress(m_webHost, path))
        LinkGate::openInBrowser(*url);
}

void SettingsView::confirm(const QString &title, const QString &text, bool destructive, std::function<void()> action)
{
    auto *box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setText(title);
    box->setInformativeText(text);
    QPushButton *go = box->addButton(title, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    go->setObjectName(QStringLiteral("confirm"));
    box->addButton(copy(L::cancel), QMessageBox::RejectRole);
    connect(go, &QPushButton::clicked, this, [action] { action(); });
    m_alert = box;
    box->open();
}
