#include "Journey.h"

#include "Detail/BrowserModule.h"
#include "HarbourPage.h"
#include "InnerBrowserTest.h"
#include "WebEngineTestProcess.h"

#include <QAbstractItemView>
#include <QFileDialog>

using namespace journey;

// The workspace around the library: a document named while its tab and its
// export follow, a card to the trash and back through its menu, a search and its
// result, and the detail tabs with a web page opened in the inner browser.
class JourneyWorkspace : public QObject {
    Q_OBJECT

    bool chooseAdd(const QString &entry) { return chooseFrom(QStringLiteral("Add"), entry); }

    // The card titled so where it rests, once the grid has laid it out.
    std::optional<Spot> cardSpot(const QString &title, int timeout = 10000)
    {
        return rowSpot([&] { return card(title); }, timeout);
    }

    std::pair<QAbstractItemView *, QModelIndex> card(const QString &title) { return journey::card(m_journey.window(), title); }

    QFileDialog *fileDialog() { return findShown<QFileDialog>([](QFileDialog *) { return true; }); }

    // The library item of this title as the backend stores it (empty when there is none).
    QJsonObject stored(const QString &title)
    {
        const QString query = QStringLiteral("select=id,deleted_at&title=eq.") + QString::fromLatin1(QUrl::toPercentEncoding(title));
        return m_journey.rows(QStringLiteral("library_items"), query).at(0).toObject();
    }

    // A link added through the + menu's sheet.
    bool addLink(const QString &title, const QString &url)
    {
        if (!chooseAdd(QStringLiteral("Link")))
            return false;
        QLineEdit *field = nullptr;
        if (!QTest::qWaitFor([&] { return (field = findNamed<QLineEdit>(QStringLiteral("Give it a clear title"))); }, 5000))
            return false;
        click(field);
        type(title);
        click(findNamed<QLineEdit>(QStringLiteral("https://")));
        key(Qt::Key_A, Qt::ControlModifier);
        type(url);
        return clickWhenShown(QStringLiteral("Create item"));
    }

    // The chip of the detail tab strip titled so.
    QAbstractButton *tabChip(const QString &title)
    {
        return findShown<QAbstractButton>([&](QAbstractButton *b) {
            return named(b, title) && b->parentWidget() && b->parentWidget()->inherits("DetailTabChip");
        });
    }

private slots:
    void initTestCase()
    {
        prepareWebEngineTestProcess();
        BrowserModule::setModulePath(QStringLiteral(QUORREL_BROWSER_MODULE));
        m_port = serveHarbourPage(m_pages);
        QVERIFY(m_port > 0);
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("worker@example.com"), &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        // The browser's pages and profile go while the application still runs, as on sign-out.
        QVERIFY(releaseInnerBrowser());
        m_journey.stop();
    }

    // A new document is named in its title field: the tab takes the name at once, and
    // "Export as Markdown" offers it as the file name.
    void documentTitleNamesTheTabAndTheExport()
    {
        QVERIFY(chooseAdd(QStringLiteral("Quor Doc")));
        QTextEdit *title = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((title = findNamed<QTextEdit>(QStringLiteral("Untitled"))), 15000);
        // The loaded document hands the keyboard to its first block on the turn after it shows; a click
        // before that turn would be overtaken, which no hand on a mouse can do.
        const auto keysInTheDocument = [title] {
            const QWidget *doc = title->window()->findChild<QWidget *>(QStringLiteral("docDetailView"));
            QWidget *focus = QApplication::focusWidget();
            return doc && focus && focus != title && doc->isAncestorOf(focus);
        };
        QTRY_VERIFY_WITH_TIMEOUT(keysInTheDocument(), 15000);
        click(title);
        type(QStringLiteral("Quarterly plan"));
        QTRY_VERIFY_WITH_TIMEOUT(tabChip(QStringLiteral("Quarterly plan")), 15000);
        // The toast of the creation floats over the button until it goes.
        QVERIFY(clickWhenShown(QStringLiteral("Export as Markdown")));
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = fileDialog()), 10000);
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name && onScreen(name));
        QCOMPARE(name->text(), QStringLiteral("Quarterly plan.md"));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!fileDialog());
    }

    // A card's menu moves it to the trash; the trash's menu restores it, to the library and the backend.
    void trashAndRestore()
    {
        QVERIFY(clickWhenShown(QStringLiteral("Library")));
        QVERIFY(addLink(QStringLiteral("Old news"), QStringLiteral("https://example.com/old")));
        QTRY_VERIFY_WITH_TIMEOUT(!stored(QStringLiteral("Old news")).isEmpty(), 10000);
        QVERIFY(chooseInRowMenu([&] { return card(QStringLiteral("Old news")); }, QStringLiteral("Move to Trash")));
        QTRY_VERIFY(!card(QStringLiteral("Old news")).first);
        QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("Old news"))[QStringLiteral("deleted_at")].isString(), 10000);

        QVERIFY(clickWhenShown(QStringLiteral("Trash")));
        QAbstractItemView *trash = nullptr;
        QTRY_VERIFY((trash = findShown<QAbstractItemView>([](QAbstractItemView *v) { return v->inherits("TrashListView"); })));
        QTRY_COMPARE(trash->model()->rowCount(), 1);
        QVERIFY(chooseInRowMenu([&] { return std::pair{trash, trash->model()->index(0, 0)}; }, QStringLiteral("Restore")));
        QTRY_VERIFY(shows(QStringLiteral("Trash is empty")));
        QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("Old news"))[QStringLiteral("deleted_at")].isNull(), 10000);
        QVERIFY(clickWhenShown(QStringLiteral("Library")));
        QTRY_VERIFY(card(QStringLiteral("Old news")).first);
    }

    // The search field takes Ctrl+F; the typed words find the document, and a click on its card opens it.
    void searchAndOpenAResult()
    {
        // A record open beside the library narrows the column until the search dock is only its
        // round button; Ctrl+F must still open a field to type in.
        QTRY_VERIFY(findObject<QWidget>(QStringLiteral("detailRecordPane")) || findShown<QAbstractButton>([](QAbstractButton *b) {
            return b->parentWidget() && b->parentWidget()->inherits("DetailTabChip");
        }));
        QVERIFY(!findNamed<QLineEdit>(QStringLiteral("Search your workspace")));
        key(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        type(QStringLiteral("Quarterly"));
        QTRY_VERIFY_WITH_TIMEOUT(!card(QStringLiteral("Old news")).first, 10000);
        const std::optional<Spot> found = cardSpot(QStringLiteral("Quarterly plan"));
        QVERIFY(found);
        click(found->widget, found->pos);
        QTRY_VERIFY(findShown<QTextEdit>([](QTextEdit *e) { return e->toPlainText() == u"Quarterly plan"; }));
    }

    // A link's card opens its page in a tab of the detail panel, not in the desktop browser; the tabs
    // switch between the page and the document, and closing the page's tab takes it away.
    void detailTabsAndTheBrowserTab()
    {
        QVERIFY(clickWhenShown(QStringLiteral("Library")));
        const QString url = QStringLiteral("http://127.0.0.1:%1/harbour").arg(m_port);
        QVERIFY(addLink(QStringLiteral("Harbour notes"), url));
        const std::optional<Spot> found = cardSpot(QStringLiteral("Harbour notes"));
        QVERIFY(found);
        const qsizetype handedOut = m_journey.browser().size();
        click(found->widget, found->pos);
        // The tab takes the page's own title once the page has loaded.
        QTRY_VERIFY_WITH_TIMEOUT(tabChip(QStringLiteral("Harbour tide tables")), 30000);
        QVERIFY(findObject<QWidget>(QStringLiteral("innerBrowser")));
        QCOMPARE(m_journey.browser().size(), handedOut);

        const auto documentShown = [] { return findShown<QTextEdit>([](QTextEdit *e) { return e->toPlainText() == u"Quarterly plan"; }) != nullptr; };
        QVERIFY(clickWhenReady([&] { return tabChip(QStringLiteral("Quarterly plan")); }));
        QTRY_VERIFY(documentShown());
        QTRY_VERIFY(!findObject<QWidget>(QStringLiteral("innerBrowser")));
        QVERIFY(clickWhenReady([&] { return tabChip(QStringLiteral("Harbour tide tables")); }));
        QTRY_VERIFY(findObject<QWidget>(QStringLiteral("innerBrowser")));
        QTRY_VERIFY(!documentShown());

        QAbstractButton *page = tabChip(QStringLiteral("Harbour tide tables"));
        QVERIFY(page);
        moveTo(page, QPoint(2, page->height() / 2));
        moveTo(page);
        QVERIFY(clickWhenReady([&]() -> QWidget * {
            return findShown<QAbstractButton>([&](QAbstractButton *b) {
                return b != page && b->parentWidget() == page->parentWidget() && named(b, QStringLiteral("Close"));
            });
        }));
        QTRY_VERIFY(!tabChip(QStringLiteral("Harbour tide tables")));
        QTRY_VERIFY(!findObject<QWidget>(QStringLiteral("innerBrowser")));
        QVERIFY(tabChip(QStringLiteral("Quarterly plan")));
    }

private:
    Journey m_journey;
    QHttpServer m_pages;
    quint16 m_port = 0;
};

QTEST_MAIN(JourneyWorkspace)
#include "tst_journey_workspace.moc"
