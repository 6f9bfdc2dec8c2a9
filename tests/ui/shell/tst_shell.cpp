/*
 * Tests the shell from routing and consent prompts through menus and web sign-in to incoming URLs
 * and the updater. Views run over a FakeShellStore: a test changes its flags, then checks the page
 * or sheet that results and the calls written down. The sign-in tests run the real polling code
 * against a local HTTPS server, while a ManualClock that moves when the test advances it replaces
 * real waiting. Settings, configuration, clock and text catalogs are process-wide, so init() and
 * cleanup() put them back around each test. A slot whose name ends in _data supplies the rows for
 * the slot of the same name.
 */
#include "FakeShellStore.h"

#include "Backend/NativeConfig.h"
#include "AppServices/AppInfo.h"
#include "Backend/NativeSessionStore.h"
#include "DesignSystem/ButtonLabel.h"
#include "DesignSystem/CompactButton.h"
#include "Platform/SecureStore.h"
#include "Platform/UserSettings.h"
#include "AppServices/AppUpdater.h"
#include "Library/Sheets/SheetParts.h"
#include "Shell/AuthView.h"
#include "Shell/ChatConsentSheet.h"
#include "Window/MainMenuLocalizer.h"
#include "Shell/NativeRootView.h"
#include "AppServices/NotificationCenter.h"
#include "Shell/QuorrelApp.h"
#include "Window/RoutePages.h"
#include "Shell/SingleInstance.h"
#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "TestHttpsServer.h"
#include "Texts/NativeLocalization.h"
#include "WebLogin/WebLoginAttempt.h"
#include "WebLogin/WebLoginController.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QThread>
#include <QUrlQuery>

using namespace std::chrono_literals;

// Registers the enum as a metatype, so the route table can hold it in a column and QFETCH can read
// it back.
Q_DECLARE_METATYPE(NativeRootView::Route)

namespace {

// A fixed verifier with a known challenge, so the tests can write out expected values instead of
// computing them with the code under test.
const QString rfcVerifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
const QString requestId = QStringLiteral("6f1c1c3e-2f43-4c55-9a0c-0e6f4a1d2b7c");

// Configuration with the given project address. The polling tests pass the local server's address
// here, which is what sends their requests to it.
QJsonObject configured(const QUrl &base)
{
    return QJsonObject{{QStringLiteral("SUPABASE_URL"), base.toString()}, {QStringLiteral("SUPABASE_ANON_KEY"), QStringLiteral("anon-key")}};
}

// Builds a sign-in reply that is valid by default. extraUser adds or replaces fields inside
// "user"; overrides does the same one level up and is applied last, so it can swap the whole user
// object for something else, as {"user", "nobody"} does.
QByteArray sessionReply(const QJsonObject &extraUser = {}, const QJsonObject &overrides = {})
{
    QJsonObject user{{"id", "8A0F2C2E-1B57-4F0B-9E37-3F1F7A8E2D11"}, {"email", "demo@quorrel.local"}};
    for (auto it = extraUser.begin(); it != extraUser.end(); ++it)
        user.insert(it.key(), it.value());
    QJsonObject session{{"access_token", "access"}, {"refresh_token", "refresh"}, {"expires_in", 1200}, {"user", user}};
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        session.insert(it.key(), it.value());
    return QJsonDocument(QJsonObject{{"session", session}}).toJson(QJsonDocument::Compact);
}

// One run of the polling, with what it ended in.
struct PollRun {
    std::optional<NativeAuthSession> session;
    bool failed = false;
    bool cancelled = false;
    // Set last, however the run ended. Tests wait for it before they read the other fields.
    bool done = false;
};

// Starts at once and runs to its first wait inside the call; the tests drop the returned task and
// follow the run through *run. All four arguments are held by reference or pointer across
// suspensions, so the caller must keep them alive until done is set.
QCoro::Task<void> poll(const WebLoginAttempt &attempt, QNetworkAccessManager *network, CancellationToken *token, PollRun *run)
{
    try {
        run->session = co_await attempt.waitForSession(network, token);
    } catch (WebLoginFailure) {
        // A sign-in failure and a cancellation are kept apart, because the tests require that a
        // cancelled attempt does not also count as failed.
        run->failed = true;
    } catch (CancelledError) {
        run->cancelled = true;
    } catch (...) {
        // With the task dropped nobody would see an escaping exception, and done would stay false
        // until the test timed out. Anything unexpected therefore counts as a failure.
        run->failed = true;
    }
    run->done = true;
}

} // namespace

// Qt Test runs the private slots as tests: initTestCase() once at the start, init() and cleanup()
// around each test and, where there is a table, around each of its rows.
class TestShell : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Installed once by address. init() later assigns a new value to the same member, so this
        // pointer stays valid for the whole run.
        UserSettings::setShared(&m_settings);
        SecureStore::setShared(&m_secure);
    }
    void init()
    {
        // Replaces the contents in place, so run counts, language and updater choices from one
        // test do not reach the next.
        m_settings = MemoryUserSettings();
        // Many tests compare English texts, so the language is fixed here; a test that needs
        // another one sets it itself.
        m_settings.setValue(NativeLocalization::languageSettingKey, QStringLiteral("en"));
        // Undoes what an earlier test did to the configuration, such as emptying it or pointing it
        // at a local server that is gone by now.
        NativeConfig::setInformationDictionary(configured(QUrl(QStringLiteral("https://project.example"))));
        // connectPage() changes this variable to an http address; setting it for each test keeps
        // that from spreading.
        qputenv("QUORREL_WEB_URL", "https://web.example");
    }
    void cleanup()
    {
        // The ManualClock a test installs lives on that test's stack, so the shared pointer must
        // be dropped before the next test runs.
        Clock::setShared(nullptr);
        // signInTexts() replaces the catalogs; the empty source takes its override away again.
        NativeLocalization::setResourceSource({});
    }

    // ---- Routing ----

    void routeTable_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("snapshot");
        QTest::addColumn<NativeRootView::Route>("route");
        using R = NativeRootView::Route;
        // Configuration comes before everything else: without it the message page shows even to a
        // signed-in user with loaded data.
        QTest::newRow("not configured, even signed in") << false << true << false << true << false << R::message;
        QTest::newRow("signed out") << true << false << false << false << false << R::signIn;
        // Being signed out outranks a running load, so the loading page does not appear here.
        QTest::newRow("signed out while a load runs") << true << false << true << false << false << R::signIn;
        // The loading page needs all of this together: signed in, loading, nothing loaded yet and
        // no snapshot. The rows below each change part of it and land elsewhere.
        QTest::newRow("first load running") << true << true << true << false << false << R::loading;
        // Data already loaded keeps the workspace up, so a reload does not throw the user back to
        // the loading page.
        QTest::newRow("reload after first load") << true << true << true << true << false << R::workspace;
        QTest::newRow("signed in, loaded") << true << true << false << true << false << R::workspace;
        // Without a running load there is nothing to wait for on the loading page, even though
        // nothing has been loaded.
        QTest::newRow("signed in, load not started") << true << true << false << false << false << R::workspace;
        // Same flags as "first load running" apart from the snapshot, which gives the workspace
        // something to show in the meantime.
        QTest::newRow("first load running behind the snapshot") << true << true << true << false << true << R::workspace;
        // A leftover snapshot must not open the workspace for a signed-out user.
        QTest::newRow("signed out, snapshot left behind") << true << false << true << false << true << R::signIn;
    }

    void routeTable()
    {
        QFETCH(bool, configured);
        QFETCH(bool, authenticated);
        QFETCH(bool, loading);
        QFETCH(bool, loaded);
        QFETCH(bool, snapshot);
        QFETCH(NativeRootView::Route, route);
        QCOMPARE(NativeRootView::route(configured, authenticated, loading, loaded, snapshot), route);
    }

    void rootViewFollowsTheStore()
    {
        FakeShellStore store;
        // Already answered, so reaching the workspace below does not bring up the outside-AI
        // prompt.
        store.thirdPartyDecision = std::optional<bool>(true);
        NativeRootView view(&store);
        QCOMPARE(view.currentRoute(), NativeRootView::Route::signIn);
        QVERIFY(qobject_cast<AuthView *>(view.currentPage()));
        // Each set() emits changed() once, and the view is expected to have switched pages by the
        // time the call returns; no event loop runs in between.
        store.set(true, true, false);
        QCOMPARE(view.currentRoute(), NativeRootView::Route::loading);
        QVERIFY(qobject_cast<RouteStatusView *>(view.currentPage()));
        store.set(true, false, true);
        QCOMPARE(view.currentRoute(), NativeRootView::Route::workspace);
        store.set(false, false, false);
        QCOMPARE(view.currentRoute(), NativeRootView::Route::signIn);

        // The dictionary and the environment variable are both cleared, so neither is left to
        // supply a project address. A new view is built afterwards over the same signed-out store
        // and has to land on the message page, not on sign-in.
        NativeConfig::setInformationDictionary(QJsonObject{});
        qunsetenv("SUPABASE_URL");
        NativeRootView unconfigured(&store);
        QCOMPARE(unconfigured.currentRoute(), NativeRootView::Route::message);
        const auto labels = unconfigured.currentPage()->findChildren<QLabel *>();
        QStringList texts;
        for (const QLabel *l : labels)
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("Quorrel")));
        QVERIFY(texts.contains(QStringLiteral("Supabase Auth is not configured for this build. Add the public project URL and anon key before signing in.")));
    }

    void loadingTips_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("tip");
        // There are eight tips, numbered 0 to 7, and any index is brought into that range: -1
        // becomes 7.
        QTest::newRow("-1 wraps to the last") << -1 << "en" << "Later, Todo, and Library in one workspace";
        // 9 - 8 = 1, so this is the English form of the tip the German row asks for with index 1.
        QTest::newRow("9 wraps to 1") << 9 << "en" << "Smart search takes you straight to the right bookmark";
        QTest::newRow("Simplified Chinese") << 0 << "zh-CN" << "搭配浏览器扩展，看到好内容一键保存";
        QTest::newRow("Traditional Chinese") << 0 << "zh-TW" << "搭配瀏覽器擴充功能，看到好內容一鍵儲存";
        // -16 + 2 * 8 = 0, so this is the first tip again, as in the two Chinese rows. A plain
        // remainder would do here but not for -1.
        QTest::newRow("-16 wraps twice") << -16 << "ja" << "ブラウザ拡張機能と組み合わせて、気になるページをワンクリックで保存";
        QTest::newRow("German") << 1 << "de" << "Die intelligente Suche führt dich direkt zum richtigen Lesezeichen";
    }
    void loadingTips()
    {
        QFETCH(int, index);
        QFETCH(QString, language);
        QFETCH(QString, tip);
        // The language is dereferenced unchecked, so each row must name one that fromRawValue()
        // knows.
        QCOMPARE(WorkspaceLoadingTips::tip(index, *NativeAppLanguage::fromRawValue(language)), tip);
    }

    void statusPageRotatesAndWraps()
    {
        RouteStatusView view(NativeAppLanguage::english);
        // The starting tip is not assumed, just its range. The loop below therefore steps to the
        // last one, in at most seven moves, before testing the wrap from 7 to 0.
        QVERIFY(view.tipIndex() >= 0 && view.tipIndex() < 8);
        while (view.tipIndex() != 7)
            view.advanceTip();
        view.advanceTip();
        QCOMPARE(view.tipIndex(), 0);
        QCOMPARE(view.text(), WorkspaceLoadingTips::tip(0, NativeAppLanguage::english));
        // A view given its own text keeps it: advancing must not replace it with a tip.
        RouteStatusView fixed(NativeAppLanguage::english, QStringLiteral("Searching your workspace…"));
        fixed.advanceTip();
        QCOMPARE(fixed.text(), QStringLiteral("Searching your workspace…"));
    }

    // ---- Consent prompts ----

    void consentOrder_data()
    {
        QTest::addColumn<int>("thirdParty"); // -1 unreadable, 0 undecided, 1 decided
        QTest::addColumn<int>("runs");
        QTest::addColumn<bool>("tuningDecided");
        QTest::addColumn<bool>("thirdPartyShown");
        QTest::addColumn<bool>("tuningShownAfterThirdParty");
        // Three completed runs make the tuning question due; with two, in the next row, it is not.
        // Third-party 0 means undecided, so that prompt goes first.
        QTest::newRow("both due: outside AI first, tuning after it") << 0 << 3 << false << true << true;
        QTest::newRow("outside AI due, tuning not yet due") << 0 << 2 << false << true << false;
        QTest::newRow("outside AI decided, tuning due") << 1 << 3 << false << false << true;
        // When reading the outside-AI decision throws, its prompt is left out, but the failure
        // must not hold back the tuning prompt.
        QTest::newRow("outside AI unreadable goes on to tuning") << -1 << 5 << false << false << true;
        // Nine runs would be enough, but a stored tuning answer keeps the prompt away.
        QTest::newRow("both decided") << 1 << 9 << true << false << false;
    }
    void consentOrder()
    {
        QFETCH(int, thirdParty);
        QFETCH(int, runs);
        QFETCH(bool, tuningDecided);
        QFETCH(bool, thirdPartyShown);
        QFETCH(bool, tuningShownAfterThirdParty);
        // Written before the view exists, because the prompts are worked out while it is being
        // built.
        m_settings.setValue(QStringLiteral("chat.tuning.completedRuns"), runs);
        FakeShellStore store;
        // The three states of the column: an empty outer optional makes reading throw, an empty
        // inner one means undecided, and a stored false is a refusal. A refusal counts as decided,
        // so the prompt stays away as it would after a yes.
        if (thirdParty < 0)
            store.thirdPartyDecision.reset();
        else
            store.thirdPartyDecision = thirdParty ? std::optional<bool>(false) : std::optional<bool>();
        // Again a refusal, to show that it is having an answer that matters, not a yes.
        if (tuningDecided)
            store.tuningDecision = false;
        // The store is signed in and loaded before the view is made, so the view starts on the
        // workspace and its prompts can be checked right after construction.
        store.set(true, false, true);
        QWidget window;
        NativeRootView view(&store, &window);
        QCOMPARE(view.currentRoute(), NativeRootView::Route::workspace);
        QCOMPARE(view.showThirdPartyAiConsent(), thirdPartyShown);
        if (thirdPartyShown) {
            QVERIFY(view.thirdPartyAiSheet());
            QVERIFY(view.thirdPartyAiSheet()->thirdPartyAi());
            // The tuning prompt waits for the outside-AI one to be answered or dismissed.
            QVERIFY(!view.showChatConsent());
            // Dismissed without an answer: nothing is recorded, the sheet goes, and the tuning
            // prompt gets its turn if it is due.
            view.thirdPartyAiSheet()->reject();
            QVERIFY(!view.showThirdPartyAiConsent());
        }
        // In the first row the tuning sheet has just followed the dismissed one. In the second,
        // with two runs, nothing follows.
        QCOMPARE(view.showChatConsent(), tuningShownAfterThirdParty);
        if (tuningShownAfterThirdParty)
            QVERIFY(!view.chatSheet()->thirdPartyAi());
    }

    void tuningPromptOnNotification()
    {
        FakeShellStore store;
        // With the outside-AI question answered, the tuning prompt is the one left that could
        // open.
        store.thirdPartyDecision = std::optional<bool>(true);
        store.set(true, false, true);
        QWidget window;
        NativeRootView view(&store, &window);
        // init() emptied the settings, so no completed runs are on record and the question is not
        // due yet.
        QVERIFY(!view.showChatConsent());
        // Changing the count is not relied on to open the prompt; the notification posted next
        // makes the view look again.
        m_settings.setValue(QStringLiteral("chat.tuning.completedRuns"), 3);
        NotificationCenter::defaultCenter().post(NotificationCenter::chatTuningConsentPromptDue);
        QVERIFY(view.showChatConsent());
        // A second posting while the sheet is up does not stack another one.
        ChatConsentSheet *sheet = view.chatSheet();
        NotificationCenter::defaultCenter().post(NotificationCenter::chatTuningConsentPromptDue);
        // The same pointer shows that the sheet already up was kept, rather than replaced by a
        // fresh one.
        QCOMPARE(view.chatSheet(), sheet);
        // Leaving the workspace takes the sheet with it.
        store.set(false, false, false);
        QVERIFY(!view.chatSheet());
        // The flag has to fall together with the sheet; left standing, it would claim a prompt
        // that is no longer there.
        QVERIFY(!view.showChatConsent());
    }

    // The settings open the outside-AI sheet as a managed one, never two at once,
    // and it goes with the workspace page.
    void managedConsentFromTheSettings()
    {
        FakeShellStore store;
        // The question is already answered, so the view opens no prompt by itself and the sheet
        // below comes from the explicit call.
        store.thirdPartyDecision = std::optional<bool>(true);
        store.set(true, false, true);
        QWidget window;
        NativeRootView view(&store, &window);
        QVERIFY(!view.thirdPartyAiSheet());
        view.openManagedThirdPartyConsent();
        ChatConsentSheet *sheet = view.managedConsentSheet();
        QVERIFY(sheet);
        QVERIFY(sheet->thirdPartyAi());
        // The managed sheet is reached through managedConsentSheet() and marks itself as managed,
        // apart from the prompt held by thirdPartyAiSheet().
        QVERIFY(sheet->managed());
        // A second request while the sheet is open must return to the same one.
        view.openManagedThirdPartyConsent();
        QCOMPARE(view.managedConsentSheet(), sheet);
        store.set(false, false, false);
        QVERIFY(!view.managedConsentSheet());
    }

    void consentSheetRecords()
    {
        FakeShellStore store;
        // The first flag picks the question and the second marks a managed sheet. With the first
        // one false, answers go to recordChatTuningConsent(), which is why the log shows
        // "recordTuning".
        ChatConsentSheet sheet(&store, false, false);
        // Agreeing is possible only after the box is ticked; declining needs no tick.
        QVERIFY(!sheet.agreeButton()->isEnabled());
        store.recordFails = true;
        sheet.agreeBox()->setChecked(true);
        // The fake's coroutine ends without suspending, so the result of the click can be checked
        // on the next line.
        sheet.agreeButton()->click();
        QCOMPARE(store.calls.last(), QStringLiteral("recordTuning 1"));
        QVERIFY(!sheet.errorText().isEmpty());
        // Rejected is also the value a dialog starts with, so this shows that a failed recording
        // did not accept the sheet. The error text stays up and the user can try again.
        QCOMPARE(sheet.result(), int(QDialog::Rejected));
        // If the sheet still took itself to be recording, the second answer below could be
        // ignored.
        QVERIFY(!sheet.isRecording());
        store.recordFails = false;
        QSignalSpy accepted(&sheet, &QDialog::accepted);
        sheet.declineButton()->click();
        QCOMPARE(store.calls.last(), QStringLiteral("recordTuning 0"));
        // Accepted means that an answer was recorded, whichever one it was: declining ends the
        // sheet this way too.
        QCOMPARE(accepted.count(), 1);
    }

    // Text-table texts are plain: an "&" in them is shown, never taken as a mnemonic marker.
    void buttonLabels_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("label");
        QTest::newRow("ampersand between words") << "Agree & continue" << "Agree && continue";
        QTest::newRow("ampersand before a letter") << "R&D notes" << "R&&D notes";
        // Each "&" is doubled on its own, so two become four. A pair in plain text is not taken
        // for one that was already doubled.
        QTest::newRow("two in a row") << "a && b" << "a &&&& b";
        QTest::newRow("at the end") << "Save &" << "Save &&";
        QTest::newRow("none") << "Continue on the web" << "Continue on the web";
        QTest::newRow("Chinese") << "同意并继续" << "同意并继续";
    }
    void buttonLabels()
    {
        QFETCH(QString, plain);
        QFETCH(QString, label);
        QCOMPARE(buttonLabel(plain), label);
        // The way back must undo the doubling exactly, so what is read off a button equals the
        // plain text for each row.
        QCOMPARE(shownButtonText(label), plain);
        // A kit button and a standard one take no shortcut from the text and show it as given.
        CompactButton kit(CompactButton::Kind::Primary, plain);
        // Qt derives a button's shortcut from a mnemonic in its text, so an empty shortcut shows
        // that no "&" was taken for a marker.
        QVERIFY(kit.shortcut().isEmpty());
        QCOMPARE(kit.shownText(), plain);
        // A standard button has to be given the doubled text, while CompactButton above takes the
        // plain one. Mixing the two up would show a wrong number of ampersands.
        QPushButton standard(buttonLabel(plain));
        QVERIFY(standard.shortcut().isEmpty());
    }

    // Every line of what the user is asked to agree to is on screen: the sheet is as tall as its
    // wrapped texts need at the width it opens with.
    // A screen reader hears the consent sheet and each control on it by a name.
    void consentSheetNamesEveryControl_data() { consentSheetShowsItsWholeText_data(); }
    void consentSheetNamesEveryControl()
    {
        QFETCH(bool, thirdPartyAi);
        FakeShellStore store;
        QWidget window;
        window.resize(1320, 840);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *sheet = new ChatConsentSheet(&store, thirdPartyAi, false, &window);
        // The sheet deletes itself on closing, so it must not be touched after that.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // A failing check returns from the slot at once. The guard closes the sheet on that path
        // too and, being declared after the window, runs while the window still exists.
        const auto closeSheet = qScopeGuard([sheet] { sheet->close(); });
        // open() returns immediately, where exec() would hold the test in the dialog's own loop.
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        // The sheet itself and each child that can take the focus. Plain labels are left out,
        // since the keyboard does not stop on them.
        QList<QWidget *> named = {sheet};
        for (QWidget *w : sheet->findChildren<QWidget *>())
            if (w->focusPolicy() != Qt::NoFocus)
                named << w;
        for (QWidget *w : named) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            QVERIFY(a);
            // Trimmed, so a name made of spaces counts as none. The class name in the message
            // tells which control failed.
            QVERIFY2(!a->text(QAccessible::Name).trimmed().isEmpty(), w->metaObject()->className());
        }
    }

    // Every Tab stop of the outside-AI sheet shows it has the keyboard: the agreement's
    // link is reached as the link, with no stop on its text that shows nothing.
    void consentSheetTabStopsShowTheKeyboard()
    {
        FakeShellStore store;
        QWidget window;
        window.resize(1320, 840);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *sheet = new ChatConsentSheet(&store, true, false, &window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        const auto closeSheet = qScopeGuard([sheet] { sheet->close(); });
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        // Keyboard focus belongs to the active window; without activation, focusWidget() below
        // could be null or lie elsewhere.
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        // Each Tab changes how the control it reaches looks, else that stop shows nothing.
        QStringList walked;
        // Eight presses, whether or not the sheet has that many stops: the walk may come round
        // again, but must not leave the sheet.
        for (int i = 0; i < 8; ++i) {
            const QImage before = sheet->grab().toImage();
            // Sent to the window rather than to one widget, so Qt itself passes it to whatever has
            // the focus and moves along the tab order.
            QTest::keyClick(sheet->windowHandle(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            // isAncestorOf() is false for the sheet itself, so the focus has to sit on one of its
            // controls.
            QVERIFY(focus && sheet->isAncestorOf(focus));
            walked << QString::fromLatin1(focus->metaObject()->className());
            // Only the area of the newly reached control is compared. The control just left also
            // changes as it loses its highlight, and that must not count as a sign of the new
            // focus.
            const QRect at(focus->mapTo(sheet, QPoint(0, 0)), focus->size());
            // The message lists the classes reached so far, the failing one last, which shows
            // where in the walk it went wrong.
            QVERIFY2(sheet->grab().toImage().copy(at) != before.copy(at), qPrintable(walked.join(u", ")));
        }
    }

    // Also the rows of consentSheetNamesEveryControl(), so a row added here runs in both tests.
    void consentSheetShowsItsWholeText_data()
    {
        QTest::addColumn<bool>("thirdPartyAi");
        QTest::newRow("improving the chat") << false;
        QTest::newRow("outside AI providers") << true;
    }
    void consentSheetShowsItsWholeText()
    {
        QFETCH(bool, thirdPartyAi);
        FakeShellStore store;
        QWidget window;
        window.resize(1320, 840);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *sheet = new ChatConsentSheet(&store, thirdPartyAi, false, &window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        // Gives layout changes that are still pending after the first exposure time to settle
        // before heights are measured.
        QTest::qWait(50);
        const auto labels = sheet->findChildren<QLabel *>();
        QVERIFY(!labels.isEmpty());
        for (QLabel *label : labels) {
            // Only wrapped text has a height that depends on its width; hidden and empty labels
            // show nothing that could be cut off.
            if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty())
                continue;
            // heightForWidth() is what the text needs at the width the label really got. A smaller
            // actual height means that lines are cut off.
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(QStringLiteral("%1 px of %2 shown: %3")
                                    .arg(label->height())
                                    .arg(label->heightForWidth(label->width()))
                                    .arg(label->text().left(40))));
        }
        sheet->close();
    }

    void consentButtonsShowTheirAmpersand()
    {
        FakeShellStore store;
        ChatConsentSheet sheet(&store, false, false);
        // The button's own text holds the doubled form, "Agree && continue", which Qt draws with a
        // single "&".
        QCOMPARE(sheet.agreeButton()->text(), buttonLabel(QStringLiteral("Agree & continue")));
        QVERIFY(sheet.agreeButton()->shortcut().isEmpty());
        QVERIFY(sheet.agreeBox()->shortcut().isEmpty());
        QVERIFY(sheet.declineButton()->shortcut().isEmpty());
    }

    // Signing in on the web with another address asks in the app's own sheet, over the window,
    // naming that address; Return goes ahead, Escape and Cancel keep the account.
    void accountSwitchPrompt_data()
    {
        QTest::addColumn<int>("answer"); // Qt::Key_Return, Qt::Key_Escape, or 0 for a click on Cancel
        QTest::addColumn<QString>("call");
        QTest::newRow("Return") << int(Qt::Key_Return) << "confirmSwitch";
        QTest::newRow("Escape") << int(Qt::Key_Escape) << "cancelSwitch";
        QTest::newRow("Cancel") << 0 << "cancelSwitch";
    }
    void accountSwitchPrompt()
    {
        QFETCH(int, answer);
        QFETCH(QString, call);
        FakeShellStore store;
        // Keeps the outside-AI prompt away, so the modal sheet found below is the account
        // question.
        store.thirdPartyDecision = std::optional<bool>(true);
        store.set(true, false, true);
        QWidget window;
        window.resize(800, 600);
        NativeRootView view(&store, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!view.accountSwitchPrompt());
        store.switchEmail = QStringLiteral("other@quorrel.local");
        // switchEmail is a plain field, so the signal has to be sent by hand for the view to
        // notice the pending switch.
        emit store.changed();
        // A QPointer, because the sheet may be deleted on closing; the later checks accept a null
        // pointer as well as a hidden sheet.
        QPointer<QWidget> sheet = QApplication::activeModalWidget();
        // Looked up again on each try, since the sheet need not be up yet when the signal returns.
        QTRY_VERIFY((sheet = QApplication::activeModalWidget()) && sheet->isVisible());
        QVERIFY2(qobject_cast<LibrarySheet *>(sheet), sheet->metaObject()->className());
        // The modal widget the user faces must be the one the view reports, not some other dialog.
        QCOMPARE(sheet.data(), static_cast<QWidget *>(view.accountSwitchPrompt()));
        QCOMPARE(sheet->parentWidget(), &window);
        bool namesAddress = false;
        // The address may stand inside a longer sentence, so each label is searched for it rather
        // than compared with it.
        for (QLabel *label : sheet->findChildren<QLabel *>())
            namesAddress = namesAddress || label->text().contains(QStringLiteral("other@quorrel.local"));
        QVERIFY(namesAddress);
        if (answer) {
            // A key goes to the focused control, as real typing would, or to the sheet when
            // nothing in it has the focus.
            QTest::keyClick(sheet->focusWidget() ? sheet->focusWidget() : sheet.data(), Qt::Key(answer));
        } else {
            QAbstractButton *cancel = nullptr;
            // The label is accepted in its doubled or plain form; for "Cancel", which has no "&",
            // both are the same.
            for (QAbstractButton *b : sheet->findChildren<QAbstractButton *>())
                if (b->text() == buttonLabel(QStringLiteral("Cancel")) || b->text() == u"Cancel")
                    cancel = b;
            QVERIFY(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        QTRY_VERIFY(!sheet || !sheet->isVisible());
        // Runs the events that closing left queued, so the answer is in the log and a wrongly
        // reopened sheet would show itself in the last check.
        QCoreApplication::processEvents();
        QVERIFY(!store.calls.isEmpty());
        QCOMPARE(store.calls.last(), call);
        // Either answer clears switchEmail in the fake and emits changed() again, and that second
        // signal must not bring the question back.
        QVERIFY(!QApplication::activeModalWidget());
    }

    // ---- Main menu ----

    void menuRelabel()
    {
        QuorrelWindow window;
        window.buildMainMenu();
        MainMenuLocalizer localizer;
        QMenuBar *bar = window.menuBar();
        // Reads the live menus on each call: every top title followed by its items, without
        // separators. Comparing two such lists catches a changed text as well as a changed order.
        const auto titles = [bar] {
            QStringList all;
            for (QAction *top : bar->actions()) {
                all << top->text();
                for (QAction *a : top->menu()->actions())
                    if (!a->isSeparator())
                        all << a->text();
            }
            return all;
        };
        const QStringList english = titles();
        QVERIFY(english.contains(QStringLiteral("Quit Quorrel")));
        QVERIFY(!english.contains(QStringLiteral("Hide Others")));

        localizer.apply(bar, NativeAppLanguage::chinese);
        const QStringList chinese = titles();
        QVERIFY(chinese.contains(QStringLiteral("文件")));
        QVERIFY(chinese.contains(QStringLiteral("编辑")));
        QVERIFY(chinese.contains(QStringLiteral("退出 Quorrel")));
        QVERIFY(chinese.contains(QStringLiteral("前置全部窗口")));
        QCOMPARE(chinese.first(), QStringLiteral("Quorrel")); // the application menu keeps its name
        // The menu's own title is checked besides the text of its action in the bar, so the two
        // cannot drift apart.
        QCOMPARE(bar->actions().at(1)->menu()->title(), QStringLiteral("文件"));

        // Going back must restore the exact first list, and the next switch the exact Chinese one.
        // That fails if texts are looked up from what is shown at the moment instead of from the
        // remembered originals.
        localizer.apply(bar, NativeAppLanguage::english);
        QCOMPARE(titles(), english);
        localizer.apply(bar, NativeAppLanguage::chinese);
        QCOMPARE(titles(), chinese);
    }

    // "About" opens without a loop of its own: choosing it returns at once, the panel is
    // up over the window, and Escape or its button closes it.
    void aboutOpensWithoutANestedLoop_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Escape") << true;
        QTest::newRow("button") << false;
    }
    void aboutOpensWithoutANestedLoop()
    {
        QFETCH(bool, byEscape);
        QuorrelWindow window;
        // The menu is built by an explicit call, which has to come before the "About" item can be
        // found.
        window.buildMainMenu();
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAction *about = nullptr;
        for (QAction *a : window.menuBar()->actions().first()->menu()->actions())
            if (a->text() == u"About Quorrel")
                about = a;
        QVERIFY(about);
        // Were the panel to run its own loop, this closes it from inside that loop
        // (so the test does not hang) and notes that it ran there.
        int nestedLevel = 0;
        QTimer::singleShot(0, &window, [&nestedLevel] {
            // Counts the event loops running around this call. The test runs outside app.exec(),
            // so the level is 0 unless trigger() has started a loop of its own.
            nestedLevel = QThread::currentThread()->loopLevel();
            if (nestedLevel > 0)
                if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
        });
        about->trigger();
        // Checked before anything below processes events, so a level above 0 could only come from
        // inside trigger().
        QCOMPARE(nestedLevel, 0);
        // The panel may come up a moment later, when events are processed, so its presence is
        // waited for.
        QTRY_VERIFY(QApplication::activeModalWidget());
        QPointer<QWidget> panel(QApplication::activeModalWidget());
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(panel->parentWidget(), &window);
        QVERIFY2(qobject_cast<LibrarySheet *>(panel), panel->metaObject()->className()); // the app's own sheet
        bool namesVersion = false;
        // The version is looked for inside the label texts, so the wording around it is free to
        // change.
        for (QLabel *label : panel->findChildren<QLabel *>())
            namesVersion = namesVersion || label->text().contains(AppInfo::shortVersion());
        QVERIFY(namesVersion);
        if (byEscape) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : panel.data(), Qt::Key_Escape);
        } else {
            const QList<QAbstractButton *> buttons = panel->findChildren<QAbstractButton *>();
            // Exactly one button, which makes the first one the one that closes the panel.
            QCOMPARE(buttons.size(), 1);
            QTest::mouseClick(buttons.first(), Qt::LeftButton);
        }
        // Closed may mean hidden or already deleted, so the pointer is tested before it is used.
        QTRY_VERIFY(!panel || !panel->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activeModalWidget());
    }

    void menuRules()
    {
        // A File menu already shown under another title, a Help menu, a quit item with its own title.
        QMenuBar bar;
        QMenu *file = bar.addMenu(QStringLiteral("Datei"));
        MainMenuLocalizer::setSelectorName(file->addAction(QStringLiteral("Fenster schließen")), QStringLiteral("performClose:"));
        QMenu *help = bar.addMenu(QStringLiteral("Help"));
        help->addAction(QStringLiteral("Quorrel Help"));
        QMenu *misc = bar.addMenu(QStringLiteral("Misc"));
        // The item says "Leave", but its selector name marks it as the quit item; that is how it
        // gets the Japanese quit text below.
        MainMenuLocalizer::setSelectorName(misc->addAction(QStringLiteral("Leave")), QStringLiteral("terminate:"));
        misc->addAction(QStringLiteral("Something else"));

        MainMenuLocalizer localizer;
        localizer.apply(&bar, NativeAppLanguage::japanese);
        QCOMPARE(file->title(), QStringLiteral("ファイル"));
        // An unknown menu keeps its title even though it holds an item that gets relabelled.
        QCOMPARE(misc->title(), QStringLiteral("Misc"));
        // value() throws when the catalog has no such entry, so a missing Japanese quit text fails
        // the test here too.
        QCOMPARE(misc->actions().at(0)->text(), NativeLocalization::translation(QStringLiteral("Quit Quorrel"), NativeAppLanguage::japanese).value());
        // Neither a selector name nor a known text: the item is left alone.
        QCOMPARE(misc->actions().at(1)->text(), QStringLiteral("Something else"));
        // With no Japanese entry for "Help" the title is expected to stay as it was.
        QCOMPARE(help->title(), NativeLocalization::translation(QStringLiteral("Help"), NativeAppLanguage::japanese).value_or(QStringLiteral("Help")));
        // English has no catalog: every item gets its first-seen title back.
        localizer.apply(&bar, NativeAppLanguage::english);
        QCOMPARE(file->title(), QStringLiteral("Datei"));
        QCOMPARE(misc->actions().at(0)->text(), QStringLiteral("Leave"));
    }

    // ---- Web sign-in: identifiers and page ----

    void pkceAppendixB()
    {
        // RFC 7636 Appendix B: the octets, their base64url form, and the S256 challenge.
        const QByteArray octets = QByteArray::fromHex("7418dfb49799e0254ffa607dd8adbbba16d4254d69d6bff05b58055853848d79");
        QCOMPARE(octets.size(), 32);
        // 32 octets are 256 bits; at 6 bits a character that makes 43 characters, written without
        // "=" padding.
        QCOMPARE(WebLoginAttempt::base64Url(octets), rfcVerifier);
        // The challenge is the SHA-256 of the verifier's characters, not of the 32 octets behind
        // them, again in base64url.
        QCOMPARE(WebLoginAttempt::challengeFor(rfcVerifier), QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }

    void freshAttempts()
    {
        const WebLoginAttempt a;
        const WebLoginAttempt b;
        // 43 URL-safe characters are what 32 bytes give without padding. The verifier holds random
        // bytes and the challenge a SHA-256, so one pattern fits both.
        static const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
        QVERIFY(urlSafe.match(a.verifier()).hasMatch());
        QVERIFY(urlSafe.match(a.challenge()).hasMatch());
        QCOMPARE(a.challenge(), WebLoginAttempt::challengeFor(a.verifier()));
        // The textual UUID without braces: 32 hex digits and 4 hyphens.
        QCOMPARE(a.requestID().size(), 36);
        QCOMPARE(a.requestID(), a.requestID().toLower());
        // Two attempts must share nothing, or a reply meant for one could be claimed with the
        // other.
        QVERIFY(a.requestID() != b.requestID());
        QVERIFY(a.verifier() != b.verifier());
    }

    void connectPage()
    {
        // Set to something other than the default, so the "lang" item below proves that the
        // setting is read.
        m_settings.setValue(NativeLocalization::languageSettingKey, QStringLiteral("zh-TW"));
        const WebLoginAttempt attempt(rfcVerifier, requestId);
        const QUrl url = attempt.url().value();
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.host(), QStringLiteral("web.example"));
        QCOMPARE(url.path(), QStringLiteral("/auth/connect"));
        const auto items = QUrlQuery(url).queryItems();
        // Count and order are both fixed here, so an additional parameter fails the test as well.
        QCOMPARE(items.size(), 4);
        QCOMPARE(items[0], qMakePair(QStringLiteral("request_id"), requestId));
        QCOMPARE(items[1], qMakePair(QStringLiteral("challenge"), attempt.challenge()));
        QCOMPARE(items[2], qMakePair(QStringLiteral("client"), QStringLiteral("macos")));
        QCOMPARE(items[3], qMakePair(QStringLiteral("lang"), QStringLiteral("zh-TW")));
        // The page gets the challenge alone. The verifier proves who started the attempt and goes
        // out later, in the exchange request; showing it in the browser's address would defeat
        // that.
        QVERIFY(!url.toString().contains(rfcVerifier));
        qputenv("QUORREL_WEB_URL", "http://web.example");
        // The address is worked out on each call, so the same attempt now has none: a plain http
        // site is refused.
        QVERIFY(!attempt.url());
    }

    void retryAfter_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("seconds");
        // Waits are kept between 5 and 60 seconds, so 2 becomes 5 and 600 becomes 60, while 30
        // passes unchanged.
        QTest::newRow("2 is raised to 5") << QByteArray("2") << true << 5;
        QTest::newRow("30") << QByteArray("30") << true << 30;
        QTest::newRow("60") << QByteArray("60") << true << 60;
        QTest::newRow("600 is capped at 60") << QByteArray("600") << true << 60;
        // 23 digits do not fit a 64-bit integer. The value still counts as very large and gives
        // 60, instead of falling back to 5 like text that is no number.
        QTest::newRow("a huge number is capped") << QByteArray("99999999999999999999999") << true << 60;
        QTest::newRow("negative") << QByteArray("-3") << true << 5;
        QTest::newRow("not a number") << QByteArray("soon") << true << 5;
        // The date form of the header is not read; it gets the shortest wait, like other text.
        QTest::newRow("a date") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << true << 5;
        // Not a whole number, so it is neither cut to 7 nor rounded to 8 but gives 5.
        QTest::newRow("fraction") << QByteArray("7.5") << true << 5;
        QTest::newRow("empty") << QByteArray("") << true << 5;
        QTest::newRow("missing") << QByteArray() << false << 5;
    }
    void retryAfter()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, present);
        QFETCH(int, seconds);
        // A missing header is passed as nullopt and an empty one as an empty value; both end at 5
        // seconds.
        const auto wait = WebLoginAttempt::retryAfterWait(present ? std::optional<QByteArray>(header) : std::nullopt);
        QCOMPARE(wait.count(), std::chrono::milliseconds(std::chrono::seconds(seconds)).count());
    }

    void sessionMapping()
    {
        // A fixed time, so the expiry can be worked out exactly: 03:04:05 plus 3600 seconds is
        // 04:04:05.
        const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        const auto read = [&](const QByteArray &bytes) {
            return WebLoginAttempt::sessionFromReply(QJsonDocument::fromJson(bytes).object(), now);
        };
        // A null "expires_in" counts as missing and gives the default of 3600 seconds, even though
        // the key is there.
        NativeAuthSession plain = read(sessionReply({}, {{"expires_in", QJsonValue()}}));
        QCOMPARE(plain.expiresIn.value(), qint64(3600));
        QCOMPARE(plain.expiresAt.value(), now.addSecs(3600));
        // Without app_metadata the provider is taken to be "email".
        QCOMPARE(plain.provider.value_or(QString()), QStringLiteral("email"));
        QCOMPARE(plain.user.email.value_or(QString()), QStringLiteral("demo@quorrel.local"));
        QVERIFY(!plain.user.displayName);

        // Both names are given, to show that "full_name" wins; the check with "name" alone further
        // down shows the fallback.
        NativeAuthSession rich = read(sessionReply({{"user_metadata", QJsonObject{{"full_name", "Full"}, {"name", "Short"}, {"avatar_url", "https://a/b.png"}}},
                                                    {"app_metadata", QJsonObject{{"provider", "google"}}}}));
        QCOMPARE(rich.expiresIn.value(), qint64(1200));
        QCOMPARE(rich.user.displayName.value_or(QString()), QStringLiteral("Full"));
        QCOMPARE(rich.user.avatarURL.value_or(QString()), QStringLiteral("https://a/b.png"));
        QCOMPARE(rich.provider.value_or(QString()), QStringLiteral("google"));
        QCOMPARE(read(sessionReply({{"user_metadata", QJsonObject{{"name", "Short"}}}})).user.displayName.value_or(QString()), QStringLiteral("Short"));

        // Each reply spoils one needed part: an empty access token, a refresh token that is a
        // number, an id that is no UUID, a user that is no object, and no session at all.
        const QList<QByteArray> broken = {
            sessionReply({}, {{"access_token", ""}}),
            sessionReply({}, {{"refresh_token", 5}}),
            sessionReply({{"id", "not-a-uuid"}}),
            sessionReply({}, {{"user", "nobody"}}),
            QByteArray(R"({"status":"ok"})"),
        };
        for (const QByteArray &bytes : broken) {
            bool failed = false;
            try {
                // It has to be a WebLoginFailure; a different exception would pass this handler
                // and fail the test.
                read(bytes);
            } catch (WebLoginFailure) {
                failed = true;
            }
            QVERIFY2(failed, bytes.constData());
        }
    }

    // ---- Web sign-in: polling ----

    void pollingWaitsAsToldThenSignsIn()
    {
        ManualClock clock;
        // From here on waits end only when the test advances the clock, so minutes of polling take
        // no real time.
        Clock::setShared(&clock);
        TestHttpsServer server;
        NativeConfig::setInformationDictionary(configured(server.baseUrl()));
        QList<TestHttpsServer::Response> script;
        TestHttpsServer::Response pending = TestHttpsServer::Response::json(202, R"({"status":"pending"})");
        pending.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("30")));
        // Carries no Retry-After, so the wait after it has to be the default.
        TestHttpsServer::Response busy = TestHttpsServer::Response::json(429, "{}");
        script << pending << busy << TestHttpsServer::Response::json(200, sessionReply());
        // Hands out the replies in order. The script holds just three, and takeFirst() must not be
        // called on an empty list, so the polling has to stop after the third.
        server.setHandler([&script](const TestHttpsServer::Request &) { return script.takeFirst(); });

        QNetworkAccessManager network;
        CancellationToken token;
        const WebLoginAttempt attempt(rfcVerifier, requestId);
        PollRun run;
        // Returns as soon as the polling reaches its first wait; the rest runs as the clock moves
        // and the event loop turns.
        poll(attempt, &network, &token, &run);

        // The first request also waits 5 seconds. Stopping 1 ms short and then going over it pins
        // the limit from both sides.
        clock.advance(4999ms);
        QCOMPARE(server.requests().size(), 0);
        clock.advance(1ms);
        // The clock is simulated but the network is real, so arrival has to be waited for while
        // the event loop runs.
        QTRY_COMPARE(server.requests().size(), 1);
        const TestHttpsServer::Request &first = server.requests().first();
        QCOMPARE(first.method, QByteArray("POST"));
        QCOMPARE(first.target, QByteArray("/functions/v1/web-login"));
        QCOMPARE(first.header("apikey"), QByteArray("anon-key"));
        QCOMPARE(first.header("Content-Type"), QByteArray("application/json"));
        // Nobody is signed in yet, so the public key goes along without a user token.
        QVERIFY(!first.hasHeader("Authorization"));
        const QJsonObject body = QJsonDocument::fromJson(first.body).object();
        // The whole object is compared, so a field too many fails as much as one missing.
        QCOMPARE(body, (QJsonObject{{"action", "exchange"}, {"request_id", requestId}, {"verifier", rfcVerifier}}));

        // Retry-After 30: nothing until the 30 s have passed.
        QTRY_COMPARE(clock.pendingSleepers(), 1);
        clock.advance(29999ms);
        QCOMPARE(server.requests().size(), 1);
        clock.advance(1ms);
        QTRY_COMPARE(server.requests().size(), 2);
        // 429 without the header: 5 s.
        QTRY_COMPARE(clock.pendingSleepers(), 1);
        clock.advance(4999ms);
        QCOMPARE(server.requests().size(), 2);
        clock.advance(1ms);
        QTRY_VERIFY(run.done);
        QVERIFY(run.session);
        QCOMPARE(run.session->accessToken, QStringLiteral("access"));
        // The clock now stands 5 + 30 + 5 = 40 seconds after the start. The expiry counts from the
        // moment of the reply, not from the start of the attempt.
        QCOMPARE(run.session->expiresAt.value(), clock.now().addSecs(1200));
    }

    void pollingEnds_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Unlike 202 and 429 above, these replies end the attempt: asking again would not change
        // the answer.
        QTest::newRow("404 fails at once") << 404 << QByteArray(R"({"message":"not found"})");
        QTest::newRow("400 fails at once") << 400 << QByteArray(R"({"error":"bad_code_verifier"})");
        // A success status alone is not enough; a body that cannot be read as a session fails the
        // attempt as well.
        QTest::newRow("200 without JSON") << 200 << QByteArray("<html>");
        QTest::newRow("200 with an empty token") << 200 << sessionReply({}, {{"access_token", ""}});
    }
    void pollingEnds()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ManualClock clock;
        Clock::setShared(&clock);
        TestHttpsServer server;
        NativeConfig::setInformationDictionary(configured(server.baseUrl()));
        server.setHandler([&](const TestHttpsServer::Request &) { return TestHttpsServer::Response::json(status, body); });
        QNetworkAccessManager network;
        CancellationToken token;
        const WebLoginAttempt attempt(rfcVerifier, requestId);
        PollRun run;
        poll(attempt, &network, &token, &run);
        // Ends the first wait, which lets the one request go out.
        clock.advance(5s);
        QTRY_VERIFY(run.done);
        QVERIFY(run.failed);
        // One request and no sleeper left together show that no retry is planned, without waiting
        // to see whether one comes.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(clock.pendingSleepers(), 0);
    }

    void cancelDuringFirstWaitSendsNothing()
    {
        ManualClock clock;
        Clock::setShared(&clock);
        TestHttpsServer server;
        NativeConfig::setInformationDictionary(configured(server.baseUrl()));
        QNetworkAccessManager network;
        CancellationToken token;
        const WebLoginAttempt attempt(rfcVerifier, requestId);
        PollRun run;
        poll(attempt, &network, &token, &run);
        // 100 ms short of the first request, so the cancellation falls inside the opening wait.
        clock.advance(4900ms);
        token.cancel();
        QTRY_VERIFY(run.done);
        QVERIFY(run.cancelled);
        QVERIFY(!run.failed);
        // Long enough for several polls, had the attempt gone on; the short real wait after it
        // gives a stray request time to reach the server.
        clock.advance(60s);
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 0);
    }

    void notConfiguredFails()
    {
        NativeConfig::setInformationDictionary(QJsonObject{});
        qunsetenv("SUPABASE_URL");
        QNetworkAccessManager network;
        const WebLoginAttempt attempt(rfcVerifier, requestId);
        PollRun run;
        // Runs without a token and without a manual clock, so the failure has to arrive by itself
        // within the timeout of QTRY_VERIFY.
        poll(attempt, &network, nullptr, &run);
        QTRY_VERIFY(run.done);
        QVERIFY(run.failed);
    }

    // ---- Web sign-in: controller and page ----

    void controllerStates()
    {
        ManualClock clock;
        Clock::setShared(&clock);
        TestHttpsServer server;
        NativeConfig::setInformationDictionary(configured(server.baseUrl()));
        // 404 ends the polling at the first reply, so each attempt that gets as far as asking is
        // refused.
        server.setHandler([](const TestHttpsServer::Request &) { return TestHttpsServer::Response::json(404, "{}"); });
        FakeShellStore store;
        AuthView page(&store);
        WebLoginController *login = page.login();
        QList<QUrl> opened;
        // Replaces the real opener, so no browser starts, and keeps each address for the
        // comparisons below.
        login->setUrlOpener([&opened](const QUrl &url) {
            opened << url;
            return true;
        });

        // Idle.
        QVERIFY(page.actionButton()->isEnabled());
        // isHidden() asks about the control's own state. The page is never shown in this test, so
        // isVisible() would be false for each control and tell nothing.
        QVERIFY(page.cancelButton()->isHidden());
        QVERIFY(page.failureLabel()->isHidden());
        QCOMPARE(page.guidanceLabel()->text(), QStringLiteral("Sign in or create an account on the Quorrel website."));

        // Two quick presses: one attempt.
        page.actionButton()->click();
        // Goes past the disabled button straight to the controller, which must ignore a start
        // while it is waiting.
        login->start([] {});
        QCOMPARE(opened.size(), 1);
        QVERIFY(login->waiting());
        QVERIFY(!page.actionButton()->isEnabled());
        QVERIFY(!page.cancelButton()->isHidden());
        QCOMPARE(page.guidanceLabel()->text(), QStringLiteral("Finish signing in in your browser, then return here."));

        // Cancel: back to idle, no failure line, nothing sent.
        page.cancelButton()->click();
        // Cancelling ends the polling coroutine, which may take a turn of the event loop, so the
        // idle state is waited for.
        QTRY_VERIFY(!login->waiting());
        QVERIFY(!login->failed());
        QVERIFY(page.failureLabel()->isHidden());
        QVERIFY(page.actionButton()->isEnabled());

        // The service refuses: failed, with the line; a new press hides it and uses new identifiers.
        page.actionButton()->click();
        // Ends the first wait; the request goes out and gets the 404.
        clock.advance(5s);
        QTRY_VERIFY(login->failed());
        QVERIFY(!login->waiting());
        QVERIFY(!page.failureLabel()->isHidden());
        page.actionButton()->click();
        // The old failure is gone as soon as the new attempt starts, not only once that attempt
        // has ended.
        QVERIFY(!login->failed());
        QVERIFY(page.failureLabel()->isHidden());
        // One page each for the cancelled, the refused and the new attempt.
        QCOMPARE(opened.size(), 3);
        // The refused attempt and the one after it are compared: reusing an identifier would tie
        // the new try to one the service has already turned down.
        QVERIFY(QUrlQuery(opened[1]).queryItemValue("request_id") != QUrlQuery(opened[2]).queryItemValue("request_id"));
        QVERIFY(QUrlQuery(opened[1]).queryItemValue("challenge") != QUrlQuery(opened[2]).queryItemValue("challenge"));
        login->cancel();
        QTRY_VERIFY(!login->waiting());
        // Neither a cancelled nor a refused attempt may tell the store that sign-in is complete.
        QVERIFY(!store.calls.contains(QStringLiteral("completeWebSignIn")));

        // No browser can be started: the attempt keeps waiting and the page shows the address to
        // open by hand, with a Copy button.
        login->setUrlOpener([](const QUrl &) { return false; });
        // An opener that fails changes nothing until an attempt really uses it.
        QVERIFY(page.manualPanel()->isHidden());
        page.actionButton()->click();
        QVERIFY(login->waiting());
        // A browser that does not start is no failure: the user can still open the page by hand
        // while the polling goes on.
        QVERIFY(!login->failed());
        QVERIFY(page.failureLabel()->isHidden());
        const QUrl manual = login->manualPage();
        QVERIFY(!QUrlQuery(manual).queryItemValue("request_id").isEmpty());
        QVERIFY(!page.manualPanel()->isHidden());
        // Shown and copied fully encoded, so the address survives being pasted into a browser as
        // it is.
        QCOMPARE(page.manualAddressField()->text(), manual.toString(QUrl::FullyEncoded));
        QVERIFY(page.manualAddressField()->isReadOnly());
        page.copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), manual.toString(QUrl::FullyEncoded));
        login->cancel();
        QTRY_VERIFY(!login->waiting());
        QVERIFY(!login->failed());
        // The address belongs to the attempt and goes with it, and so does the panel that shows
        // it.
        QVERIFY(login->manualPage().isEmpty());
        QVERIFY(page.manualPanel()->isHidden());
    }

    void controllerSuccessStoresAndFinishes_data()
    {
        QTest::addColumn<bool>("browserOpens");
        QTest::newRow("browser opened") << true;
        QTest::newRow("address opened by hand") << false;
    }
    void controllerSuccessStoresAndFinishes()
    {
        QFETCH(bool, browserOpens);
        ManualClock clock;
        Clock::setShared(&clock);
        TestHttpsServer server;
        NativeConfig::setInformationDictionary(configured(server.baseUrl()));
        server.setHandler([](const TestHttpsServer::Request &) { return TestHttpsServer::Response::json(200, sessionReply()); });
        // Emptied first, so the token read at the end must have been saved by this run.
        NativeSessionStore::shared().clear();
        WebLoginController login;
        // The row's value is what the opener reports. Polling does not depend on it, so both rows
        // must end alike.
        login.setUrlOpener([browserOpens](const QUrl &) { return browserOpens; });
        int finished = 0;
        login.start([&finished] { ++finished; });
        clock.advance(5s);
        // The callback has to run once; the counter would show a second call if it came before the
        // check.
        QTRY_COMPARE(finished, 1);
        QVERIFY(!login.waiting());
        QVERIFY(!login.failed());
        QVERIFY(login.manualPage().isEmpty());
        // The session must be readable from the shared store by the time the callback has run.
        QCOMPARE(NativeSessionStore::shared().read()->accessToken, QStringLiteral("access"));
        // init() does not clear saved sessions, so the test removes its own.
        NativeSessionStore::shared().clear();
    }

    void signInTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("action");
        // With no catalog text, Traditional Chinese takes the Simplified text handed in by the
        // caller rather than the English one.
        QTest::newRow("Traditional Chinese without catalog text") << "zh-TW" << "登录 Quorrel" << "前往网页登录";
        // The title has no Japanese entry and falls back to English, while the action comes from
        // the catalog. Its text differs from the built-in "Continue on the web", so the two cannot
        // be confused.
        QTest::newRow("Japanese without catalog text") << "ja" << "Sign in to Quorrel" << "Sign in to the web";
        QTest::newRow("German falls back to English") << "de" << "Sign in to Quorrel" << "Continue on the web";
    }
    void signInTexts()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, action);
        // Catalogs with one override: the Japanese action only.
        NativeLocalization::setResourceSource([](const QString &name) -> std::optional<QByteArray> {
            // The text asked for as "action" is stored under "auth.handoff.action". Other catalogs
            // are reported as missing, which is what sends the rest to their fallbacks.
            if (name == QLatin1String("entry-ja"))
                return QByteArray(R"({"auth.handoff.action":"Sign in to the web"})");
            return std::nullopt;
        });
        const NativeAppLanguage lang = *NativeAppLanguage::fromRawValue(language);
        QCOMPARE(AuthView::localized("title", "Sign in to Quorrel", "登录 Quorrel", lang), title);
        QCOMPARE(AuthView::localized("action", "Continue on the web", "前往网页登录", lang), action);
    }

    // ---- Incoming URLs ----

    void callbackURLs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("web sign-in return") << "com.quorrel.quorrel://login-callback?web_login=1" << true;
        // The fragment does not count against the URL, so a recovery link that carries its values
        // there is accepted.
        QTest::newRow("recovery with fragment") << "com.quorrel.quorrel://login-callback#access_token=a&type=recovery" << true;
        // Scheme and host must both match; this row and the next each break one of them.
        QTest::newRow("other scheme") << "https://login-callback/?web_login=1" << false;
        QTest::newRow("other host") << "com.quorrel.quorrel://evil/?web_login=1" << false;
        // User info, a port or a path makes the URL unacceptable even when scheme and host are
        // right.
        QTest::newRow("user info") << "com.quorrel.quorrel://me@login-callback" << false;
        QTest::newRow("port") << "com.quorrel.quorrel://login-callback:80" << false;
        QTest::newRow("path") << "com.quorrel.quorrel://login-callback/../x" << false;
        // Raw spaces and control characters are refused in the text as it came in, rather than
        // being encoded and let through.
        QTest::newRow("space") << "com.quorrel.quorrel://login-callback?a=b c" << false;
        QTest::newRow("control") << "com.quorrel.quorrel://login-callback?a=\n" << false;
        // Well formed apart from its length: 9000 characters in one value are too many.
        QTest::newRow("oversized") << QString(QStringLiteral("com.quorrel.quorrel://login-callback?a=") + QString(9000, 'x')) << false;
        QTest::newRow("empty") << "" << false;
    }
    void callbackURLs()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(parseCallbackURL(text).has_value(), accepted);
    }

    // ---- Updater ----

    void updater()
    {
        TestHttpsServer server;
        // The handler captures this by reference, so assigning to it later changes what the next
        // check receives.
        QByteArray feed = R"({"version":"1.4.0","page":"https://quorrel.example/download","notes":"Faster"})";
        server.setHandler([&feed](const TestHttpsServer::Request &) { return TestHttpsServer::Response::json(200, feed); });
        // Points the updater at the local server, and is set before the updater is created.
        qputenv("QUORREL_UPDATE_FEED_URL", server.baseUrl().toString().toUtf8() + "/feed.json");
        AppUpdater updater;
        updater.setCurrentVersion(QStringLiteral("1.3.2"));
        QVERIFY(updater.automaticallyChecksForUpdates());
        QVERIFY(!updater.automaticallyDownloadsUpdates());
        int windows = 0;
        // Holds the callback that ends a window session, so the window counts as open until the
        // test calls it.
        std::function<void(AppUpdater::Choice)> finish;
        updater.setPresenter([&](const std::optional<UpdateFeedEntry> &entry, const QString &, std::function<void(AppUpdater::Choice)> done) {
            ++windows;
            QVERIFY(entry);
            finish = done;
        });

        // A scheduled find: the marker, no window.
        QSignalSpy marker(&updater, &AppUpdater::updateAvailableChanged);
        updater.check(false);
        // 1.4.0 is newer than 1.3.2, so the marker appears, but a check the user did not ask for
        // must not open a window.
        QTRY_VERIFY(updater.updateAvailable());
        QCOMPARE(windows, 0);

        // The user asks: the window; when its session ends the marker goes.
        updater.check(true);
        QTRY_COMPARE(windows, 1);
        // The marker stays while the window is open and goes when the session ends, even with the
        // answer "later".
        QVERIFY(updater.updateAvailable());
        finish(AppUpdater::Choice::later);
        QVERIFY(!updater.updateAvailable());

        // Nothing newer: no marker; an unusable feed (a page that is not https): none either.
        updater.setCurrentVersion(QStringLiteral("1.4.0"));
        updater.check(false);
        // The count runs over the whole test: two checks before, this is the third.
        QTRY_COMPARE(server.requests().size(), 3);
        // The server sees the request before the updater has dealt with the reply, so the end of
        // the check is waited for separately.
        QTRY_VERIFY(!updater.isChecking());
        // 9.0 would be newer than 1.0, but the entry is refused because its page is not https.
        feed = R"({"version":"9.0","page":"http://quorrel.example/download"})";
        updater.setCurrentVersion(QStringLiteral("1.0"));
        updater.check(false);
        QTRY_COMPARE(server.requests().size(), 4);
        QTRY_VERIFY(!updater.isChecking());
        QVERIFY(!updater.updateAvailable());

        updater.setAutomaticallyDownloadsUpdates(true);
        // A second updater sees the choice, so it is saved in the settings and not just kept in
        // the first object.
        QVERIFY(AppUpdater().automaticallyDownloadsUpdates());
        updater.start();
        // Starting twice is allowed and leaves the updater started.
        updater.start();
        QVERIFY(updater.started());
        // init() does not reset this variable, so the test takes it away itself.
        qunsetenv("QUORREL_UPDATE_FEED_URL");
    }

private:
    // The shared pointers set in initTestCase() point at these two members. init() renews the
    // settings for each test but leaves the secure store as it is.
    MemoryUserSettings m_settings;
    MemorySecureStore m_secure;
};

// Supplies main() with the application object the widgets need, then runs the slots of TestShell.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
