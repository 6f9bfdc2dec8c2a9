#include "Settings/SettingsView.h"

#include "Settings/AIConnectionsPage.h"
#include "Settings/ProfileSettingsPage.h"

#include "Backend/NativeConfig.h"
#include "Backend/NativeSessionStore.h"
#include "Backend/NativeSupabaseClient.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/LinkGate.h"
#include "DesignSystem/PartText.h"
#include "DesignSystem/SettingsControls.h"
#include "DesignSystem/SettingsSelect.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/UsageRows.h"
#include "Platform/SecureStore.h"
#include "Platform/UserSettings.h"
#include "AppServices/AppInfo.h"
#include "AppServices/AppUpdater.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "Sidebar/SidebarFooter.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Support/Clock.h"
#include "Texts/AppCopy.h"
#include "Workspace/WorkspaceVM.h"

#include "DesignSystem/ViewUtilities.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kMaxPageWidth = 520;

NativeAppLanguage language()
{
    return NativeLocalization::currentLanguage();
}

QLabel *plainLabel(const QString &text, int pointSize, const ThemedColor &color, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pointSize);
    label->setFont(font);
    Kit::followThemeColor(label, QPalette::WindowText, color);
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

QMargins headerMargins(bool fullscreen)
{
    return {0, fullscreen ? 16 : 24, 0, fullscreen ? 12 : 20};
}

// The page's widgets that take the focus, in the order the page made them: a page
// built again by the same code has them in the same order.
// The page a menu row opens, kept on the row.
constexpr const char *kSubpageProperty = "settingsSubpage";

QList<QWidget *> focusTargets(QWidget *page)
{
    QList<QWidget *> targets;
    for (QWidget *w : page->findChildren<QWidget *>())
        if (w->focusPolicy() != Qt::NoFocus)
            targets.append(w);
    return targets;
}

bool sameOptions(const QList<SettingsSelectOption> &a, const QList<SettingsSelectOption> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        return x.value == y.value && x.label == y.label;
    });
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
    // Frameless, the scroller would be a Tab stop with no ring to show it. The page
    // still scrolls by keys: a control on it passes the keys it does not use up.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll);

    connect(&m_vm, &WorkspaceVM::pendingSettingsNavChanged, this, &SettingsView::consumePendingNav);
    // What the store publishes reaches the widgets that show it; the page stays.
    // The profile and connections pages follow the store themselves.
    connect(m_store, &NativeAppState::agentCreditUsageChanged, this, &SettingsView::showUsage);
    connect(m_store, &NativeAppState::storageUsageChanged, this, &SettingsView::showUsage);
    connect(m_store, &NativeAppState::profileChanged, this, &SettingsView::showProfileValues);
    connect(m_store, &NativeAppState::thirdPartyAiConsentChanged, this, [this] {
        if (m_shown.outsideAiDecision)
            m_shown.outsideAiDecision->setDetail(outsideAiDecisionText());
    });
    // The kit's controls and the labels take their colours from the theme themselves.
    connect(&Theme::shared(), &Theme::changed, this, &SettingsView::showTheme);

    openSubpage(std::nullopt);
}

void SettingsView::setWindowFullscreen(bool fullscreen)
{
    if (m_fullscreen == fullscreen)
        return;
    m_fullscreen = fullscreen;
    if (m_shown.header)
        m_shown.header->setContentsMargins(headerMargins(m_fullscreen));
}

void SettingsView::setAppUpdater(AppUpdater *updater)
{
    m_updater = updater;
    showUpdater();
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
    focusPageSoon();
}

void SettingsView::focusPageSoon()
{
    // A request comes from outside the page (Ctrl+, or the account menu), whose control may go
    // away with it: the page opened takes the keyboard once the menu that asked has closed.
    QMetaObject::invokeMethod(this, [this] {
        if (m_page && m_page->isVisible())
            focusPage();
    }, Qt::QueuedConnection);
}

void SettingsView::focusPage()
{
    // A page: its Back button. The menu: the row of the page just left, else its first row.
    QWidget *target = m_shown.back;
    const QList<QWidget *> targets = focusTargets(m_page);
    for (QWidget *w : targets)
        if (!target && m_left && w->property(kSubpageProperty) == QVariant(int(*m_left)))
            target = w;
    if (!target && !targets.isEmpty())
        target = targets.first();
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

void SettingsView::openSubpage(std::optional<Subpage> page)
{
    if (!page) {
        // Each showing of the menu takes a request made together with the switch to
        // this section, then reloads the usage figures, whichever page the request opens.
        if (const auto request = m_vm.pendingSettingsNav()) {
            m_vm.setPendingSettingsNav(std::nullopt);
            page = SettingsRules::pageFor(*request);
            focusPageSoon();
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
    // Asked for the page it shows, the view keeps it, and with it what was typed there.
    const bool shown = m_page && page == m_active;
    m_left = m_active;
    m_active = page;
    if (page == Subpage::account) {
        loadConsents();
        if (m_store)
            m_store->refreshThirdPartyAiConsent();
    }
    if (!shown)
        showPage();
}

void SettingsView::showPage()
{
    m_shown = Shown();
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
    // Hiding the page with the keyboard would hand it on down the window's tab chain (to the
    // sidebar's account button): the new page takes it instead.
    QWidget *focus = QApplication::focusWidget();
    const bool hadKeyboard = focus && m_scroll->widget() && m_scroll->widget()->isAncestorOf(focus);
    // The old page may hold the control whose event led here: it goes once that event is done.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(holder);
    if (hadKeyboard)
        focusPage();
}

void SettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        relabel();
}

void SettingsView::relabel()
{
    if (!m_page)
        return;
    // The profile and connections pages keep their widgets, and with them an unsaved
    // name or a picked picture: only the header takes the new language here.
    if (m_active == Subpage::profile || m_active == Subpage::connections) {
        if (m_shown.title)
            m_shown.title->setText(headerTitle(*m_active));
        if (m_shown.back)
            m_shown.back->setAccessibleName(copy(L::settingsBack));
        return;
    }
    // The rows of the other pages draw the texts they were made with, and those pages
    // hold nothing typed: the page is built again at the scroll position and with the
    // focus it had.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    qsizetype focused = -1;
    if (QWidget *focus = QApplication::focusWidget(); focus && m_page->isAncestorOf(focus))
        focused = focusTargets(m_page).indexOf(focus);
    showPage();
    m_scroll->verticalScrollBar()->setValue(scrolled);
    if (focused >= 0)
        if (const QList<QWidget *> targets = focusTargets(m_page); focused < targets.size())
            targets.at(focused)->setFocus(Qt::OtherFocusReason);
}

QWidget *SettingsView::pageHeader(const QString &title, bool back)
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(headerMargins(m_fullscreen));
    row->setSpacing(8);
    m_shown.header = row;
    if (back) {
        auto *button = new SettingsBackButton(copy(L::settingsBack), [this] { openSubpage(std::nullopt); }, header);
        button->setObjectName(QStringLiteral("settingsBack"));
        // At the column's edge with the row's 8 before the title: a spacing of −8 ahead of it took that 8
        // away and left the focus ring touching the title, and a button moved past the header's edge is cut.
        row->addWidget(button);
        m_shown.back = button;
    }
    auto *label = plainLabel(title, 28, DS::ink(), header);
    // The weight every page title has (the semibold token).
    QFont font = label->font();
    font.setWeight(GeneratedFontWeights::semibold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.56);
    label->setFont(font);
    label->setObjectName(QStringLiteral("settingsTitle"));
    // The title takes the row's free width, so a word-wrapped label breaks only when that is too narrow.
    row->addWidget(label, 1);
    m_shown.title = label;
    return header;
}

QWidget *SettingsView::menuPage()
{
    auto *card = new SettingsCard;
    const auto open = [this, card](AppIcon icon, L title, L text, Subpage page) {
        auto *row = new SettingsMenuRow(icon, copy(title), copy(text), false, true, true, [this, page] { openSubpage(page); });
        row->setProperty(kSubpageProperty, int(page));
        card->addRow(row);
    };
    open(AppIcon::BookmarkSimple, L::settingsLater, L::settingsLaterText, Subpage::later);
    open(AppIcon::Search, L::settingsSearch, L::settingsSearchText, Subpage::search);
    open(AppIcon::PlugsConnected, L::aiConnections, L::aiConnectionsText, Subpage::connections);
    open(AppIcon::Settings, L::settingsAppearance, L::settingsAppearanceText, Subpage::appearance);
    open(AppIcon::Sync, L::settingsUpdates, L::settingsUpdatesText, Subpage::updates);
    auto *usage = new QWidget;
    auto *usageRows = new QVBoxLayout(usage);
    usageRows->setContentsMargins(0, 0, 0, 0);
    usageRows->setSpacing(0);
    card->addRow(usage);
    m_shown.usage = usageRows;
    showUsage();
    card->addRow(new SettingsMenuRow(AppIcon::Download, copy(L::downloadApp), copy(L::downloadAppText), true, false,
                                     false, [] {}));
    return column(nullptr, 16, {pageHeader(copy(L::settingsTitle), false), card});
}

void SettingsView::showUsage()
{
    if (!m_shown.usage || !m_store)
        return;
    // Only the usage rows are made again: they take no focus and hold nothing of the user's.
    while (QLayoutItem *item = m_shown.usage->takeAt(0)) {
        if (QWidget *row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    if (const auto &usage = m_store->agentCreditUsage(); usage && usage->creditLimit >= 1) {
        auto *row = new SettingsCreditsRow(copy(L::aiCredits), *usage, copy(L::creditChat), copy(L::creditWeb),
                                           copy(L::creditLibrary), copy(L::creditReserved),
                                           SettingsRules::monthlyResetLabel(Clock::shared().now(), language()),
                                           SettingsRules::windowLabel(*usage, language()), true);
        row->setObjectName(QStringLiteral("creditsRow"));
        m_shown.usage->addWidget(row);
    }
    if (const auto &usage = m_store->storageUsage()) {
        auto *row = new SettingsStorageRow(copy(L::storage), *usage, copy(L::storageImages), copy(L::storageDocuments),
                                           copy(L::storageUnlimited), true);
        row->setObjectName(QStringLiteral("storageRow"));
        m_shown.usage->addWidget(row);
    }
    // Shown now rather than by the layout's queued show: the card is drawn once for the change.
    for (int i = 0; i < m_shown.usage->count(); ++i)
        if (QWidget *row = m_shown.usage->itemAt(i)->widget(); row && m_shown.usage->parentWidget()->isVisible())
            row->show();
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
    m_shown.autoUpdates = toggle;

    auto *version = new QWidget;
    auto *row = new QHBoxLayout(version);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // A version is one piece: it keeps its whole width and never breaks at its dots.
    QLabel *number = plainLabel(AppInfo::shortVersion(), 15, DS::secondary(), version);
    number->setWordWrap(false);
    number->setMinimumWidth(number->sizeHint().width());
    row->addWidget(number);
    auto *check = new PillButton(copy(L::checkForUpdates), !m_updater, [this] {
        if (m_updater)
            m_updater->checkForUpdates();
    }, version);
    row->addWidget(check);
    m_shown.checkForUpdates = check;
    card->addRow(new SettingsRow(copy(L::versionLabel), std::nullopt, false, version));
    return card;
}

void SettingsView::showUpdater()
{
    if (m_shown.autoUpdates) {
        const QSignalBlocker quiet(m_shown.autoUpdates);
        m_shown.autoUpdates->setOn(m_updater && m_updater->automaticallyChecksForUpdates());
        m_shown.autoUpdates->setEnabled(m_updater);
    }
    if (m_shown.checkForUpdates)
        m_shown.checkForUpdates->setEnabled(m_updater);
}

QWidget *SettingsView::accountPage()
{
    // Card 1: who is signed in, and whether that survives a restart.
    auto *identity = new SettingsCard;
    QString email;
    if (const auto session = m_store->supabase().sessionStore().read())
        email = session->user.email.value_or(QString());
    // An address is one word: cut at its end (whole in the tooltip) rather than widening the page
    // past a narrow column.
    auto *emailLabel = new PartText(DS::font(12), DS::secondary());
    emailLabel->setText(email);
    emailLabel->setToolTipFollowsText(true);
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
    auto *outsideAi = new SettingsActionRow(copy(L::thirdPartyAiTitle), outsideAiDecisionText(), std::nullopt, false,
                                            true, true, [this] { emit thirdPartyAiConsentRequested(); });
    outsideAi->setObjectName(QStringLiteral("thirdPartyAiConsent"));
    m_shown.outsideAiDecision = outsideAi->findChild<SettingsRowText *>();
    consents->addRow(outsideAi);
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
    const bool chat = which == Consent::chat;
    const QString title = copy(chat ? L::consentChatAnalysis : L::consentMarketingEmail);
    auto *toggle = new SettingsSwitch(title, false, true);
    toggle->setObjectName(chat ? QStringLiteral("chatConsent") : QStringLiteral("marketingConsent"));
    connect(toggle, &QAbstractButton::toggled, this, [this, which](bool on) { setConsent(which, on); });
    auto *row = new SettingsRow(title, std::nullopt, chat, toggle);
    (chat ? m_shown.chatConsent : m_shown.marketingConsent) = toggle;
    (chat ? m_shown.chatConsentRow : m_shown.marketingConsentRow) = row;
    showConsent(which);
    return row;
}

void SettingsView::showConsent(Consent which)
{
    const bool chat = which == Consent::chat;
    SettingsSwitch *toggle = chat ? m_shown.chatConsent : m_shown.marketingConsent;
    SettingsRow *row = chat ? m_shown.chatConsentRow : m_shown.marketingConsentRow;
    if (!toggle || !row)
        return;
    const ConsentSwitch &state = consent(which);
    {
        const QSignalBlocker quiet(toggle);
        toggle->setOn(state.granted);
    }
    toggle->setEnabled(state.loaded);
    QString detail = copy(chat ? L::consentChatAnalysisText : L::consentMarketingEmailText);
    if (!state.error.isEmpty())
        detail += QLatin1Char('\n') + state.error;
    row->setDetail(detail);
}

QString SettingsView::outsideAiDecisionText() const
{
    const std::optional<bool> decision = m_store ? m_store->thirdPartyAiConsent() : std::nullopt;
    return copy(!decision ? L::outsideAiUndecided : *decision ? L::outsideAiOn : L::outsideAiOff);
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
            self->showConsent(which);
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
        self->showConsent(which);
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
    m_shown.retention = select;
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
        showProfileValues();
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
    m_shown.aiProcessing = toggle;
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
        // The shell then tells every widget (QEvent::LanguageChange), this page among them.
        emit languageChanged();
    });
    card->addRow(new SettingsRow(copy(L::language), copy(L::languageText), true, languages));

    const QString storedTheme = UserSettings::shared().value(QStringLiteral("quorrel.theme"), QStringLiteral("system")).toString();
    auto *themes = new SettingsSelect(SettingsRules::themeOptions(language()), storedTheme, false, copy(L::theme));
    themes->setObjectName(QStringLiteral("theme"));
    m_shown.theme = themes;
    connect(themes, &SettingsSelect::selectionChanged, this, [](const QVariant &value) {
        UserSettings::shared().setValue(QStringLiteral("quorrel.theme"), value.toString());
        Theme::shared().reload();
    });
    card->addRow(new SettingsRow(copy(L::theme), std::nullopt, false, themes));
    return card;
}

void SettingsView::showProfileValues()
{
    if (!m_store)
        return;
    const auto &profile = m_store->profile();
    if (m_shown.retention) {
        const qint64 stored = profile ? profile->readLaterExpirationDays : 30;
        const QSignalBlocker quiet(m_shown.retention);
        if (auto options = SettingsRules::retentionOptions(stored, language());
            !sameOptions(options, m_shown.retention->options()))
            m_shown.retention->setOptions(std::move(options));
        m_shown.retention->setSelection(QVariant::fromValue(stored));
    }
    if (m_shown.aiProcessing) {
        const QSignalBlocker quiet(m_shown.aiProcessing);
        m_shown.aiProcessing->setOn(profile ? profile->aiProcessingEnabled : true);
    }
}

void SettingsView::showTheme()
{
    if (!m_shown.theme)
        return;
    const QSignalBlocker quiet(m_shown.theme);
    m_shown.theme->setSelection(
        UserSettings::shared().value(QStringLiteral("quorrel.theme"), QStringLiteral("system")).toString());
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
    // Both ways out of the account are taken with a click; Return stays with Cancel.
    LibrarySheet *sheet = nullptr;
    if (destructive) {
        auto *danger = new DangerConfirmSheet(title, QString(), text, title, window());
        connect(danger, &DangerConfirmSheet::confirmed, this, [action] { action(); });
        sheet = danger;
    } else {
        auto *plain = new ConfirmSheet(title, text, title, false, window());
        connect(plain, &ConfirmSheet::confirmed, this, [action] { action(); });
        sheet = plain;
    }
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_alert = sheet;
    sheet->open();
}
