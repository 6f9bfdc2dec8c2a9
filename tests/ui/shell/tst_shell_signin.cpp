#include "Backend/NativeConfig.h"
#include "Backend/NativeSessionStore.h"
#include "Platform/SecureStore.h"
#include "Platform/UserSettings.h"
#include "Shell/AuthView.h"
#include "Shell/NativeRootView.h"
#include "Shell/QuorrelApp.h"
#include "Shell/ShellStore.h"
#include "WebLogin/WebLoginController.h"
#include "Window/WorkspaceRoot.h"
#include "LocalBackendProcess.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

// The sign-in from end to end: the local backend as a separate process, the
// connect page fetched as a browser would, the request approved through the
// backend's test hook, and the app landing signed in (the session stored, the
// signed-in page shown). Screenshots of the
// sign-in page and the signed-in page go to SHELL_SHOTS_DIR.
class TestShellSignIn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UserSettings::setShared(&m_settings);
        SecureStore::setShared(&m_secure);
        m_settings.setValue(QStringLiteral("quorrel.language"), QStringLiteral("en"));
        QString error;
        QVERIFY2(m_backend.start(&error), qPrintable(error));
        QVERIFY(NativeConfig::isConfigured());
        QCoro::waitFor(NativeSessionStore::shared().load());
        NativeSessionStore::shared().clear();
        QDir().mkpath(QStringLiteral(SHELL_SHOTS_DIR));
    }

    void cleanupTestCase() { m_backend.stop(); }

    void signInThroughTheWebPage_data()
    {
        QTest::addColumn<bool>("realStore");
        QTest::addColumn<QString>("shot");
        // The session-only store isolates the sign-in; the real store adds the library load behind it.
        QTest::newRow("session only") << false << QStringLiteral("signedin");
        QTest::newRow("real store") << true << QStringLiteral("signedin-store");
    }
    void signInThroughTheWebPage()
    {
        QFETCH(bool, realStore);
        QFETCH(QString, shot);
        QuorrelApp app(realStore ? ShellStore::create() : ShellStore::createSessionOnly());
        app.show();
        NativeRootView *root = app.rootView();
        QCOMPARE(root->currentRoute(), NativeRootView::Route::signIn);
        auto *page = qobject_cast<AuthView *>(root->currentPage());
        QVERIFY(page);
        QVERIFY(app.window()->grab().save(QStringLiteral(SHELL_SHOTS_DIR "/signin.png")));

        // The "browser": remembers the page instead of showing it.
        QUrl opened;
        page->login()->setUrlOpener([&opened](const QUrl &url) {
            opened = url;
            return true;
        });
        page->actionButton()->click();
        QVERIFY(page->login()->waiting());
        QVERIFY(opened.isValid());
        QVERIFY(app.window()->grab().save(QStringLiteral(SHELL_SHOTS_DIR "/signin-waiting.png")));

        // The page a browser would show, then the user's approval through the test hook.
        QNetworkAccessManager network;
        QNetworkReply *pageReply = network.get(QNetworkRequest(opened));
        QTRY_VERIFY_WITH_TIMEOUT(pageReply->isFinished(), 15000);
        QCOMPARE(pageReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(pageReply->readAll().contains("Sign in to Quorrel"));
        const QUrlQuery query(opened);
        QNetworkRequest approve(QUrl(m_backend.url() + QStringLiteral("/__admin/web-login/approve")));
        approve.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        approve.setRawHeader("x-admin-secret", m_backend.adminSecret().toUtf8());
        QNetworkReply *approved = network.post(approve, QJsonDocument(QJsonObject{{"request_id", query.queryItemValue("request_id")},
                                                                                  {"email", "demo@quorrel.local"}})
                                                              .toJson());
        QTRY_VERIFY_WITH_TIMEOUT(approved->isFinished(), 15000);
        QCOMPARE(approved->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);

        // The app polls, gets the session, stores it and lands signed in.
        QTRY_COMPARE_WITH_TIMEOUT(root->currentRoute(), NativeRootView::Route::workspace, 60000);
        const auto session = NativeSessionStore::shared().read();
        QVERIFY(session);
        QCOMPARE(session->user.email.value_or(QString()), QStringLiteral("demo@quorrel.local"));
        QVERIFY(!session->accessToken.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(app.appState()->hasLoadedInitialData(), 30000);
        QWidget *signedIn = root->currentPage();
        const auto labels = signedIn->findChildren<QLabel *>();
        // The signed-in page names the account: the plain page in its title, the workspace in the sidebar's footer.
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [&](const QLabel *l) { return l->text() == app.appState()->displayName(); }));
        QCOMPARE(bool(qobject_cast<WorkspaceRoot *>(signedIn)), app.appState()->appState() != nullptr);
        QTest::qWait(300); // let the last repaint land before the picture
        QVERIFY(app.window()->grab().save(QStringLiteral(SHELL_SHOTS_DIR "/") + shot + QStringLiteral(".png")));

        // Signing out goes back to the sign-in page.
        if (auto *signOut = signedIn->findChild<QPushButton *>(QStringLiteral("signOutButton")))
            signOut->click();
        else
            app.appState()->signOut();
        QTRY_COMPARE(root->currentRoute(), NativeRootView::Route::signIn);
        QVERIFY(!NativeSessionStore::shared().read());
    }

private:
    MemoryUserSettings m_settings;
    MemorySecureStore m_secure;
    LocalBackendProcess m_backend{QStringLiteral(QUORREL_DEVBACKEND)};
};

QTEST_MAIN(TestShellSignIn)
#include "tst_shell_signin.moc"
