#include "Journey.h"

#include "Detail/BrowserModule.h"
#include "HarbourPage.h"
#include "InnerBrowserTest.h"
#include "Graph/GraphView.h"
#include "WebEngineTestProcess.h"

#include <QFileDialog>
#include <QImage>
#include <QTemporaryDir>

using namespace journey;

// The graph of the library: it opens from the sidebar, and a node opens its item
// the way the item's card does: a picture in the lightbox, a link as its page in
// the detail panel, never as the item's record.
class JourneyGraph : public QObject {
    Q_OBJECT

    bool chooseAdd(const QString &entry) { return chooseFrom(QStringLiteral("Add"), entry); }

    QFileDialog *fileDialog() { return findShown<QFileDialog>([](QFileDialog *) { return true; }); }

    GraphView *graph() { return findShown<GraphView>([](GraphView *) { return true; }); }

    // Where the node of this title is drawn now, in the graph's own coordinates.
    std::optional<QPoint> dotOf(const QString &title)
    {
        GraphView *view = graph();
        if (!view)
            return std::nullopt;
        const GraphFrame frame = view->buildFrame();
        for (const GraphFrame::Dot &dot : frame.dots)
            if (dot.node >= 0 && view->model().nodes[size_t(dot.node)].title == title && view->rect().contains(dot.center.toPoint()))
                return dot.center.toPoint();
        return std::nullopt;
    }

    // False when a tab or the panel is left.
    bool closeEveryTab()
    {
        // The panel has gone when its own controls have.
        return journey::closeEveryTab() && QTest::qWaitFor([] { return !shows(QStringLiteral("New tab")); }, 5000);
    }

    bool recordShown() { return findObject<QWidget>(QStringLiteral("detailRecordPane")) != nullptr; }

private slots:
    void initTestCase()
    {
        prepareWebEngineTestProcess();
        BrowserModule::setModulePath(QStringLiteral(QUORREL_BROWSER_MODULE));
        m_port = serveHarbourPage(m_pages);
        QVERIFY(m_port > 0);
        QVERIFY(m_files.isValid());
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkMagenta);
        QVERIFY(picture.save(m_files.filePath(QStringLiteral("sunset.png"))));

        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("grapher@example.com"), &error), qPrintable(error));

        // A picture and a link, added as a user adds them.
        QVERIFY(chooseAdd(QStringLiteral("Image")));
        QVERIFY(clickWhenShown(QStringLiteral("Choose a file")));
        QTRY_VERIFY_WITH_TIMEOUT(fileDialog(), 10000);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        type(m_files.filePath(QStringLiteral("sunset.png")));
        key(Qt::Key_Return);
        QTRY_VERIFY(!fileDialog());
        QVERIFY(clickWhenShown(QStringLiteral("Create item")));
        QTRY_COMPARE_WITH_TIMEOUT(m_journey.rows(QStringLiteral("library_items"), QStringLiteral("select=id&kind=eq.image")).size(), qsizetype(1), 15000);

        QVERIFY(chooseAdd(QStringLiteral("Link")));
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = findNamed<QLineEdit>(QStringLiteral("Give it a clear title"))));
        click(field);
        type(QStringLiteral("Harbour notes"));
        click(findNamed<QLineEdit>(QStringLiteral("https://")));
        key(Qt::Key_A, Qt::ControlModifier);
        type(QStringLiteral("http://127.0.0.1:%1/harbour").arg(m_port));
        QVERIFY(clickWhenShown(QStringLiteral("Create item")));
        QTRY_COMPARE_WITH_TIMEOUT(m_journey.rows(QStringLiteral("library_items"), QStringLiteral("select=id&kind=eq.link")).size(), qsizetype(1), 15000);
        // What creating opened is closed again: the graph starts from an empty detail panel.
        QVERIFY(closeEveryTab());

        QVERIFY(clickWhenShown(QStringLiteral("Graph")));
        QTRY_VERIFY_WITH_TIMEOUT(graph(), 10000);
        // Two items without connections show once the filters let unconnected items in.
        QVERIFY(clickWhenShown(QStringLiteral("Filters")));
        QVERIFY(clickWhenShown(QStringLiteral("Unconnected items")));
        QTRY_VERIFY_WITH_TIMEOUT(dotOf(QStringLiteral("sunset.png")) && dotOf(QStringLiteral("Harbour notes")), 15000);
        QVERIFY(clickWhenShown(QStringLiteral("Filters")));
        QTRY_VERIFY(!findNamed<QAbstractButton>(QStringLiteral("Unconnected items")));
        QVERIFY(dotOf(QStringLiteral("sunset.png")) && dotOf(QStringLiteral("Harbour notes")));
    }

    void cleanupTestCase()
    {
        QVERIFY(releaseInnerBrowser());
        m_journey.stop();
    }

    // A double click on a node, or a click and the card's Open, opens the item as its card would.
    void aNodeOpensItsItem_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("throughTheCard");
        QTest::addColumn<QString>("shown");
        QTest::newRow("picture, double click") << QStringLiteral("sunset.png") << false << QStringLiteral("imageLightbox");
        QTest::newRow("picture, the card's Open") << QStringLiteral("sunset.png") << true << QStringLiteral("imageLightbox");
        QTest::newRow("link, double click") << QStringLiteral("Harbour notes") << false << QStringLiteral("innerBrowser");
        QTest::newRow("link, the card's Open") << QStringLiteral("Harbour notes") << true << QStringLiteral("innerBrowser");
    }
    void aNodeOpensItsItem()
    {
        QFETCH(QString, title);
        QFETCH(bool, throughTheCard);
        QFETCH(QString, shown);
        const qsizetype handedOut = m_journey.browser().size();
        // The node is clicked where it rests once the graph has settled.
        const std::optional<Spot> dot = stillSpot([&]() -> std::optional<Spot> {
            const std::optional<QPoint> at = dotOf(title);
            return at ? std::optional<Spot>(Spot{graph(), *at}) : std::nullopt;
        }, 15000);
        QVERIFY(dot);
        if (throughTheCard) {
            click(dot->widget, dot->pos);
            QVERIFY(clickWhenShown(QStringLiteral("Open")));
        } else {
            doubleClick(dot->widget, dot->pos);
        }
        QTRY_VERIFY_WITH_TIMEOUT(findObject<QWidget>(shown), 15000);
        QVERIFY(!recordShown());
        QCOMPARE(m_journey.browser().size(), handedOut);
        if (shown == u"imageLightbox")
            key(Qt::Key_Escape);
        else
            QVERIFY(closeEveryTab());
        QTRY_VERIFY(!findObject<QWidget>(shown));
    }

private:
    Journey m_journey;
    QTemporaryDir m_files;
    QHttpServer m_pages;
    quint16 m_port = 0;
};

QTEST_MAIN(JourneyGraph)
#include "tst_journey_graph.moc"
