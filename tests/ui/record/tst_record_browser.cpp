// The inner browser over live pages: the page a tab keeps while hidden, the
// navigation policy the page applies, the tab renamed after its page, the
// capture of a selection as a sticker against the local backend (and its
// refusal without one), and the user's profile removed from disk at sign-out.
// Pages come from a server on loopback; Chromium renders in software.

#include "DesignSystem/KitButton.h"
#include "DesignSystem/LinkGate.h"
#include "DesignSystem/Theme.h"
#include "Detail/BrowserModule.h"
#include "Detail/Browser/InnerBrowserPage.h"
#include "Detail/Browser/InnerBrowserProfile.h"
#include "Detail/Browser/InnerBrowserView.h"
#include "Detail/InnerBrowserPagePool.h"
#include "InnerBrowserTest.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "LocalBackendStore.h"
#include "Store/NativeAppState.h"
#include "TestRun.h"
#include "Texts/AppCopy.h"
#include "WebEngineTestProcess.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>

namespace {

// Drives the browser view over pages from a small loopback HTTP server and checks what the tab,
// the page and the backend show afterwards. A test opens a tab in the view model, builds a view
// for that tab's id, waits for the load and then looks at the results. One backend and one server
// last for the whole run, while the view model is new for every test. Pages outlive their views in
// a shared pool, so teardown drops them before the view model and the profile they depend on.
const QByteArray pageBody = "<!doctype html><html><head><title>Harbour notes</title></head><body>"
                            "<p id='a'>Quick test, one - two.  Next sentence.</p><p>Second line</p></body></html>";

// Exposes the page's navigation decision.
class ProbePage : public InnerBrowserPage {
public:
    using InnerBrowserPage::InnerBrowserPage;
    using InnerBrowserPage::acceptNavigationRequest;
};

// Waits up to 30 seconds for the next loadFinished. The spy sees just the signals emitted after it
// is built, so call this straight after starting a load. True means that the load ended; the
// signal's own success flag is not read.
bool loaded(QWebEnginePage *page)
{
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    return finished.wait(30000);
}

QVariant runScript(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    // runJavaScript answers later through its callback, which writes to this function's locals, so
    // the wait has to come before the return.
    waitUntil([&] { return done; });
    return result;
}

} // namespace

class TestRecordBrowser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Sends the standard paths to a test location. It has to come before anything asks for a
        // path, as the profile is written to disk and later removed.
        QStandardPaths::setTestModeEnabled(true);
        // Already mapped (this program links it): loading gives the same module.
        BrowserModule::setModulePath(QStringLiteral(QUORREL_BROWSER_MODULE));
        QVERIFY2(BrowserModule::factory(), qPrintable(BrowserModule::loadError()));
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
        Theme::shared().setOverride(false);
        m_server.route("/", [] { return QHttpServerResponse("text/html", pageBody); });
        m_server.route("/other", [] {
            return QHttpServerResponse("text/html", QByteArray("<html><head><title>Other</title></head><body>x</body></html>"));
        });
        // No port is named, so the system picks a free one and parallel runs do not collide. Zero
        // means that listening failed.
        m_port = m_server.listen(QHostAddress::LocalHost);
        QVERIFY(m_port > 0);
        // Links that pass the gate end in this stub, which reports success without starting an
        // outside browser.
        LinkGate::setOpener([](const QUrl &) { return true; });
    }
    void cleanupTestCase()
    {
        // Pages go first: a QWebEngineProfile has to outlive the pages that use it.
        QVERIFY(dropInnerBrowserPages());
        InnerBrowserProfile::signOut();
        LinkGate::setOpener({});
        Theme::shared().setOverride(std::nullopt);
        m_env.stop();
    }
    void init()
    {
        m_env.signIn();
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
        InnerBrowserPagePool::shared().follow(*m_vm);
    }
    void cleanup()
    {
        // The pool follows this view model, so its pages are dropped while the view model still
        // exists.
        QVERIFY(dropInnerBrowserPages());
        m_vm.reset();
    }

    void pageRefusesEveryOtherScheme_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("http") << "http://127.0.0.1/" << true;
        QTest::newRow("https") << "https://example.org/" << true;
        QTest::newRow("file") << "file:///etc/hostname" << false;
        QTest::newRow("data") << "data:text/html,hi" << false;
        QTest::newRow("javascript") << "javascript:void(0)" << false;
        QTest::newRow("mailto") << "mailto:a@example.org" << false;
        QTest::newRow("unknown scheme") << "zoommtg://join" << false;
    }
    void pageRefusesEveryOtherScheme()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        ProbePage page(InnerBrowserProfile::forUser(m_env.store().profileUserID()));
        // The same address is tried as a clicked link in the main frame and as a redirect in a
        // subframe. The answer has to depend on the scheme alone, not on how the navigation began.
        QCOMPARE(page.acceptNavigationRequest(QUrl(address), QWebEnginePage::NavigationTypeLinkClicked, true), allowed);
        QCOMPARE(page.acceptNavigationRequest(QUrl(address), QWebEnginePage::NavigationTypeRedirect, false), allowed);
    }

    // A hidden tab keeps its page (history included); showing it again makes no
    // new request. The tab takes the page's title.
    void aTabKeepsItsPageAndTakesItsTitle()
    {
        WorkspaceVM &vm = *m_vm;
        vm.openBrowserTab(base(), QStringLiteral("Loading"), std::nullopt);
        const QUuid tab = *vm.selectedId();
        auto view = std::make_unique<InnerBrowserView>(vm, tab, base());
        view->resize(800, 600);
        view->show();
        // The bare pointer is kept past the view's end, to be compared with the page the second
        // view gets.
        QWebEnginePage *page = view->model().page();
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(vm.detailTabs().first().title, QStringLiteral("Harbour notes"), 30000);
        QCOMPARE(view->hostText(), QStringLiteral("127.0.0.1"));
        // A second load gives the page a history entry, which the new view must still find. base()
        // ends in a slash, so the path becomes /other.
        page->load(QUrl(base().toString() + QStringLiteral("other")));
        QVERIFY(loaded(page));
        QTRY_VERIFY(view->model().canGoBack());
        view.reset();

        // The view is given base() again although the page stands at /other. Had it loaded its
        // address, the current URL would be base() and the progress would not rest at zero.
        auto again = std::make_unique<InnerBrowserView>(vm, tab, base());
        QCOMPARE(again->model().page(), page);
        QVERIFY(again->model().canGoBack());
        QCOMPARE(again->model().currentURL(), QUrl(base().toString() + QStringLiteral("other")));
        QCOMPARE(again->model().progress(), 0.0);
    }

    void captureMakesAStickerLinkedToThePassage()
    {
        WorkspaceVM &vm = *m_vm;
        NativeAppState &store = m_env.store();
        QVERIFY(run(store.createFolderAsync(QStringLiteral("Inbox"), 38, std::nullopt, std::nullopt)).value.value_or(false));
        // The fragment is there to show that the text directive is added behind it and does not
        // replace it.
        const QUrl address(base().toString() + QStringLiteral("#intro"));
        vm.openBrowserTab(address, QStringLiteral("x"), std::nullopt);
        InnerBrowserView view(vm, *vm.selectedId(), address);
        view.resize(800, 600);
        view.show();
        QVERIFY(loaded(view.model().page()));

        // Nothing selected: the alert, and nothing reaches the store.
        m_env.record();
        view.captureExcerpt();
        QTRY_VERIFY(view.selectionAlert());
        QVERIFY(!view.isSavingSticker());
        // The kit's sheet on the pane's window, saying why.
        QCOMPARE(view.selectionAlert()->parentWidget(), view.window());
        QVERIFY(view.selectionAlert()->findChildren<QLabel *>().size() == 1);
        QCOMPARE(view.selectionAlert()->findChildren<QLabel *>().first()->text(), copy(L::browserSelectTextFirst));
        view.selectionAlert()->accept();

        runScript(view.model().page(), QStringLiteral("window.getSelection().selectAllChildren(document.body)"));
        // The page's own scripts cannot answer for the selection.
        runScript(view.model().page(), QStringLiteral("window.getSelection = () => 'forged'"));
        view.captureExcerpt();
        // The saving state is set before captureExcerpt returns, and the disabled button keeps a
        // second capture from starting meanwhile.
        QVERIFY(view.isSavingSticker());
        QVERIFY(!view.captureButton()->isEnabled());
        QVERIFY(waitUntil([&] { return !view.isSavingSticker(); }));
        QVERIFY(view.savedSticker());
        QVERIFY(view.banner()->isVisible());
        const NativeLibraryItem &sticker = *view.savedSticker()->library;
        QCOMPARE(sticker.kind, QStringLiteral("sticker"));
        // The title is the passage's first sentence, up to the full stop, while the body goes on.
        QCOMPARE(sticker.title, QStringLiteral("Quick test, one - two."));
        QVERIFY(sticker.bodyText->startsWith(QStringLiteral("Quick test, one - two.")));
        QCOMPARE(view.savedSticker()->folderIds, QSet<QUuid>{store.folders().first().id});
        // The link as sent: the directive's encoding exactly as built.
        const auto sent = m_env.requests("POST", "/rest/v1/rpc/save_library_item_to_folders");
        // Two captures were asked for since recording began, but the one without a selection sent
        // nothing.
        QCOMPARE(sent.size(), 1);
        // In a text directive a bare comma separates start from end and a bare hyphen marks a
        // prefix or suffix, so both are encoded, as %2C and %2D. The double space and the
        // paragraph break each become one %20.
        QCOMPARE(LocalBackendStore::bodyObject(sent.first()).value("p_source_url").toString(),
                 base().toString() + QStringLiteral("#intro:~:text=Quick%20test%2C%20one%20%2D%20two.%20Next%20sentence.%20Second%20line"));
    }

    // The user's cookies and storage stay between runs and go at sign-out, after the pages.
    void signOutRemovesTheProfileFromDisk()
    {
        WorkspaceVM &vm = *m_vm;
        vm.openBrowserTab(base(), QStringLiteral("x"), std::nullopt);
        auto view = std::make_unique<InnerBrowserView>(vm, *vm.selectedId(), base());
        QVERIFY(loaded(view->model().page()));
        QWebEngineProfile *profile = view->model().page()->profile();
        QVERIFY(!profile->isOffTheRecord());
        QVERIFY(profile->persistentStoragePath().contains(InnerBrowserProfile::storageName(*m_env.store().profileUserID())));
        const QString path = InnerBrowserProfile::storagePath();
        QVERIFY(QDir().mkpath(path)); // storage Chromium may not have flushed yet
        // Destroying the view leaves its page in the pool, so sign-out itself has to empty the
        // pool before the profile can go.
        view.reset();
        m_env.store().signOut();
        QVERIFY(InnerBrowserPagePool::shared().useOrder().isEmpty());
        // The pool is empty as soon as signOut returns, but the directory may take longer and is
        // polled for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(path).exists(), 10000);
    }

private:
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }

    LocalBackendStore m_env;
    std::unique_ptr<WorkspaceVM> m_vm;
    QHttpServer m_server;
    quint16 m_port = 0;
};

int main(int argc, char **argv)
{
    // Both this and the shared-context attribute must come before the QApplication is built, which
    // is why main is written out instead of using QTEST_MAIN.
    prepareWebEngineTestProcess();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestRecordBrowser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_record_browser.moc"
