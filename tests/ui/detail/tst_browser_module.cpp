// The inner browser as a module loaded on first use. A program that shows its
// window has loaded no web engine and made no GL context; the first web tab
// loads the module, and its page draws inside the window that was already on
// screen. A module that cannot be loaded leaves the tab with the reason.
// Pages come from a server on loopback; a real window under Xvfb.

#include "DesignSystem/Theme.h"
#include "Detail/BrowserModule.h"
#include "Detail/DetailPanelView.h"
#include "Detail/InnerBrowserPagePool.h"
#include "InnerBrowserTest.h"
#include "LocalBackendStore.h"
#include "TestRun.h"
#include "WebEngineTestProcess.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QLabel>
#include <QLibraryInfo>
#include <QOpenGLContext>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <unistd.h>

QT_BEGIN_NAMESPACE
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
QT_END_NAMESPACE

namespace {

const QColor pageColour(20, 160, 90);
const QByteArray pageBody = "<!doctype html><html><head><title>Green</title></head>"
                            "<body style='margin:0;background:rgb(20,160,90)'></body></html>";

bool engineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("no /proc/self/maps");
    return maps.readAll().contains("libQt6WebEngineCore");
}

// A top-level window holding the detail panel, shown and painted.
struct Window {
    explicit Window(WorkspaceVM &vm) : panel(new DetailPanelView(vm, [] {}, {}, DetailPanelView::defaultCompactThreshold, &top))
    {
        auto *layout = new QVBoxLayout(&top);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(panel);
        top.resize(900, 640);
        top.show();
    }
    QWidget top;
    DetailPanelView *panel;
};

} // namespace

class TestBrowserModule : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
        Theme::shared().setOverride(false);
        m_server.route("/", [] { return QHttpServerResponse("text/html", pageBody); });
        m_port = m_server.listen(QHostAddress::LocalHost);
        QVERIFY(m_port > 0);
        m_env.signIn();
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
    }
    void cleanupTestCase()
    {
        QVERIFY(releaseInnerBrowser());
        m_vm.reset();
        Theme::shared().setOverride(std::nullopt);
        m_env.stop();
    }

    void init()
    {
        // Loading late is the design, not a mistake to warn about.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("must be set before|initialized from a plugin")));
    }

    // Runs first: nothing has asked for a web tab yet.
    void aShownWindowHasNoEngineNorContext()
    {
        Window window(*m_vm);
        QVERIFY(QTest::qWaitForWindowExposed(&window.top));
        QVERIFY(!engineMapped());
        QVERIFY(!qt_gl_global_share_context());
        QVERIFY(!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
        QVERIFY(!BrowserModule::loadedFactory());
    }

    void aModuleThatCannotLoadLeavesTheReason_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing.so" << "quorrel_browser.so was not found";
        QTest::newRow("not a library") << "garbage.so" << "invalid ELF header";
        QTest::newRow("no entry point") << "core" << "has no quorrel_browser_factory";
    }
    void aModuleThatCannotLoadLeavesTheReason()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString path = dir.filePath(file);
        if (file == u"garbage.so") {
            QFile garbage(path);
            QVERIFY(garbage.open(QIODevice::WriteOnly));
            garbage.write(QByteArray(256, 'x'));
        } else if (file == u"core") {
            // A real library, already loaded, without the entry point.
            path = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6");
            QVERIFY(QFile::exists(path));
        }
        BrowserModule::setModulePath(path);
        Window window(*m_vm);
        QVERIFY(QTest::qWaitForWindowExposed(&window.top));
        m_vm->openBrowserTab(base(), QStringLiteral("x"), std::nullopt);
        QVERIFY(!BrowserModule::factory());
        QVERIFY2(BrowserModule::loadError().contains(reason), qPrintable(BrowserModule::loadError()));
        QVERIFY(window.panel->activePaneIsBrowser());
        QCOMPARE(window.panel->activePane()->objectName(), QStringLiteral("browserUnavailable"));
        auto *detail = window.panel->activePane()->findChild<QLabel *>(QStringLiteral("browserUnavailableDetail"));
        QVERIFY(detail);
        QCOMPARE(detail->textFormat(), Qt::PlainText);
        QCOMPARE(detail->text(), BrowserModule::loadError());
        QVERIFY(!InnerBrowserPagePool::shared().contains(*m_vm->selectedId()));
        QVERIFY(!engineMapped());
        QTRY_VERIFY(window.panel->activePane()->isVisible() && window.panel->activePane()->height() > 400);
        window.top.grab().save(outputDir().filePath(QStringLiteral("unavailable-%1.png").arg(QTest::currentDataTag())));
        m_vm->closeTab(*m_vm->selectedId());
    }

    // The window was on screen before the engine existed; the page shows in it
    // as the screen has it, not only in an off-screen rendering.
    void aWebTabLoadsTheModuleAndDrawsInTheShownWindow()
    {
        BrowserModule::setModulePath(QStringLiteral(QUORREL_BROWSER_MODULE));
        Window window(*m_vm);
        QVERIFY(QTest::qWaitForWindowExposed(&window.top));
        QTest::qWait(50);
        // Run as root, the engine starts without its sandbox (else it would take the program
        // down), and the log says so.
        if (geteuid() == 0)
            QTest::ignoreMessage(QtInfoMsg, "[Browser] running as root: the web engine starts without its sandbox");
        m_vm->openBrowserTab(base(), QStringLiteral("Loading"), std::nullopt);
        QVERIFY2(BrowserModule::loadedFactory(), qPrintable(BrowserModule::loadError()));
        QVERIFY(engineMapped());
        QVERIFY(qt_gl_global_share_context());
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
        QWidget *pane = window.panel->activePane();
        QCOMPARE(pane->objectName(), QStringLiteral("innerBrowser"));

        QObject *page = InnerBrowserPagePool::shared().page(*m_vm->selectedId());
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(m_vm->detailTabs().first().title, QStringLiteral("Green"), 30000);

        const QPoint middle = pane->mapTo(&window.top, pane->rect().center() + QPoint(0, 40));
        QImage shot;
        const bool drawn = waitUntil([&] {
            shot = window.top.screen()->grabWindow(window.top.winId()).toImage();
            return shot.pixelColor(middle) == pageColour;
        });
        shot.save(outputDir().filePath(QStringLiteral("shown-window.png")));
        QVERIFY2(drawn, qPrintable(shot.pixelColor(middle).name()));
        // The panel's own widgets still draw around the page.
        QVERIFY(shot.pixelColor(window.panel->header()->mapTo(&window.top, QPoint(4, 4))) != pageColour);
    }

private:
    // Renderings to look at, beside the test program.
    static QDir outputDir()
    {
        QDir out(QCoreApplication::applicationDirPath());
        out.mkpath(QStringLiteral("browser_module"));
        out.cd(QStringLiteral("browser_module"));
        return out;
    }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }

    LocalBackendStore m_env;
    std::unique_ptr<WorkspaceVM> m_vm;
    QHttpServer m_server;
    quint16 m_port = 0;
};

int main(int argc, char **argv)
{
    prepareWebEngineTestProcess();
    // The module itself copes with being run as root: nothing here turns the sandbox off.
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    QApplication app(argc, argv);
    TestBrowserModule test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_browser_module.moc"
