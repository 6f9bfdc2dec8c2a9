// Signs the demo user in against the local backend, opens each screen and state
// of the signed-in window, and writes one PNG per screen in light and dark.
// Besides the pictures it checks that each state shows what it is meant to.

#include "DesignSystem/Theme.h"
#include "LocalBackendStore.h"
#include "Workspace/MainColumn.h"
#include "Workspace/WorkspaceContent.h"
#include "Workspace/WorkspaceRoot.h"
#include "Workspace/WorkspaceShell.h"
#include "Workspace/WorkspaceVM.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTest>

class ScreensTour : public QObject {
    Q_OBJECT

private:
    LocalBackendStore m_backend;
    std::unique_ptr<QWidget> m_window;
    WorkspaceRoot *m_root = nullptr;

    WorkspaceVM &vm() { return m_root->vm(); }

    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(30);
        }
    }

    // Writes <name>-light.png and <name>-dark.png.
    void shoot(const QString &name)
    {
        for (bool dark : {false, true}) {
            Theme::shared().setOverride(dark);
            settle();
            const QString path = QDir(QStringLiteral(QUORREL_SCREENS_DIR)).filePath(name + (dark ? u"-dark.png"_qs : u"-light.png"_qs));
            QVERIFY2(m_window->grab().save(path), qPrintable(path));
        }
        Theme::shared().setOverride(std::nullopt);
    }

    WorkspaceContent::Page page() { return m_root->shell()->mainColumn()->content()->page(); }

private slots:
    void initTestCase()
    {
        QDir().mkpath(QStringLiteral(QUORREL_SCREENS_DIR));
        QString error;
        QVERIFY2(m_backend.start(&error), qPrintable(error));
        m_backend.signInDemo();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1320, 840);
        m_root = new WorkspaceRoot(m_backend.store(), m_window.get());
        m_root->setGeometry(m_window->rect());
        m_window->show();
        settle();
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_backend.stop();
    }

    void library()
    {
        QCOMPARE(page(), WorkspaceContent::Page::library);
        shoot(QStringLiteral("workspace-library"));
    }

    void libraryLoading()
    {
        testAccess(m_backend.store()).setLibraryLoadState(NativeDataLoadState::loading);
        QCOMPARE(page(), WorkspaceContent::Page::libraryLoading);
        shoot(QStringLiteral("workspace-library-loading"));
        testAccess(m_backend.store()).setLibraryLoadState(NativeDataLoadState::loaded);
    }

    void libraryFailedOffersRetry()
    {
        testAccess(m_backend.store()).setErrorMessage(QStringLiteral("The server did not answer."));
        testAccess(m_backend.store()).setLibraryLoadState(NativeDataLoadState::failed);
        QCOMPARE(page(), WorkspaceContent::Page::libraryFailed);
        auto *retry = m_window->findChild<QAbstractButton *>(QStringLiteral("libraryRetryButton"));
        QVERIFY(retry && retry->isVisible());
        shoot(QStringLiteral("workspace-library-failed"));
        // The retry reloads, and the grid comes back when the load succeeds.
        retry->click();
        QTRY_COMPARE(page(), WorkspaceContent::Page::library);
    }

    void sections_data()
    {
        QTest::addColumn<WorkspaceSection>("section");
        QTest::addColumn<WorkspaceContent::Page>("page");
        QTest::newRow("trash") << WorkspaceSection::trash << WorkspaceContent::Page::trash;
        QTest::newRow("graph") << WorkspaceSection::graph << WorkspaceContent::Page::graph;
        QTest::newRow("digest") << WorkspaceSection::digest << WorkspaceContent::Page::digest;
        QTest::newRow("settings") << WorkspaceSection::settings << WorkspaceContent::Page::settings;
        QTest::newRow("library") << WorkspaceSection::library << WorkspaceContent::Page::library;
    }

    void sections()
    {
        QFETCH(WorkspaceSection, section);
        QFETCH(WorkspaceContent::Page, page);
        vm().navigate(section);
        settle();
        QCOMPARE(this->page(), page);
        shoot(QStringLiteral("workspace-") + rawValue(section));
    }
};

QTEST_MAIN(ScreensTour)
#include "tst_screens.moc"
