#include "Journey.h"

#include "DocEditor/Blocks/DocBlockTextView.h"
#include "DocEditor/Blocks/DocTableView.h"
#include "Texts/AppCopy.h"
#include "Window/WorkspaceShell.h"
#include "Workspace/WorkspaceVM.h"

#include <QScrollBar>

using namespace journey;

// A table put into a document from the slash menu, looked at the moment it arrives: it
// takes the document's width at once, and the document's floating buttons never sit on
// its cells, also in a window too short for the whole document.
class JourneyDocTable : public QObject {
    Q_OBJECT

    static QString en(L key) { return WorkspaceCopy::t(key, NativeAppLanguage::english); }

    template <class T>
    static T *shown()
    {
        return findShown<T>([](T *) { return true; });
    }

    // The part of `rect` (in `inner`'s coordinates) that shows in the window, clipped by every
    // widget around it (the scrolled areas), in window coordinates.
    static QRect onWindow(QWidget *inner, const QRect &rect)
    {
        QRect r = rect;
        QWidget *w = inner;
        for (; w->parentWidget() && !w->isWindow(); w = w->parentWidget())
            r = r.intersected(w->rect()).translated(w->pos());
        return r.intersected(w->rect());
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("tables@quorrel.local"), &error), qPrintable(error));
    }

    void cleanupTestCase() { m_journey.stop(); }

    void aNewTableIsFullWidthAtOnce()
    {
        QVERIFY(chooseFrom(en(L::add), en(L::addDoc)));
        DocBlockTextView *block = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (block = shown<DocBlockTextView>()); }, 15000));
        click(block->viewport());
        QTRY_VERIFY(block->hasFocus());
        type(QStringLiteral("/table"));
        settle(300); // the slash menu opens under the caret
        key(Qt::Key_Return);
        DocTableView *table = nullptr;
        QTRY_VERIFY((table = shown<DocTableView>()));
        settle(100);
        // Its columns share the whole width the document gives it, as they do once the
        // document is opened again: the last column ends at the view's trailing gutter.
        const QList<qreal> widths = table->columnWidths();
        QVERIFY(!widths.isEmpty());
        const qreal right = table->cellRect(0, int(widths.size()) - 1).right() + DocTableLayout::kTrailingGutter;
        QVERIFY2(table->width() > 480, qPrintable(QString::number(table->width())));
        QVERIFY2(qAbs(right - table->width()) <= 1,
                 qPrintable(QStringLiteral("the columns end at %1 in a table %2 wide").arg(right).arg(table->width())));
        m_table = table;
        m_openedHeight = table->window()->height();
    }

    void theFloatingButtonsLeaveTheTableFree_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("addedRows");
        QTest::addColumn<bool>("atEnd");
        // 520 is below the window's least height: it becomes as short as the window goes.
        QTest::newRow("as the window opened") << 0 << 0 << true;
        QTest::newRow("the shortest window") << 520 << 0 << true;
        QTest::newRow("the shortest window, a longer table") << 520 << 8 << true;
        // -1: rows are added until the table's last row comes down to the buttons, and the
        // document, which still fits beside its room at the end, is not scrolled.
        QTest::newRow("a table down to the corner, not scrolled") << 0 << -1 << false;
    }
    void theFloatingButtonsLeaveTheTableFree()
    {
        QFETCH(int, height);
        QFETCH(int, addedRows);
        QFETCH(bool, atEnd);
        QVERIFY2(m_table, "no table from the step before");
        QWidget *window = m_table->window();
        window->resize(window->width(), height > 0 ? height : m_openedHeight);
        settle(300);
        const auto button = [](L name) { return findNamed<QAbstractButton>(en(name)); };
        QVERIFY2(button(L::exportMarkdown) && button(L::printDoc), qPrintable(namesOnScreen()));
        QScrollBar *page = nullptr;
        for (QWidget *w = m_table; w && !page; w = w->parentWidget())
            if (auto *area = qobject_cast<QAbstractScrollArea *>(w); area && area != m_table->scrollArea())
                page = area->verticalScrollBar();
        QVERIFY(page);
        const auto shownCells = [this] {
            const int rows = int(m_table->rowHeights().size()), columns = int(m_table->columnWidths().size());
            const QRectF last = m_table->cellRect(rows - 1, columns - 1);
            return onWindow(m_table->grid(), m_table->cellRect(0, 0).united(last).toAlignedRect());
        };
        if (addedRows < 0) {
            page->setValue(0);
            const int line = onWindow(button(L::printDoc), button(L::printDoc)->rect()).top();
            for (int i = 0; i < 60 && shownCells().bottom() < line + 8; ++i) {
                m_table->addButton(true)->click();
                settle(30);
                page->setValue(0);
            }
            QVERIFY2(shownCells().bottom() >= line + 8, "the table never came down to the buttons");
        } else {
            for (int i = 0; i < addedRows; ++i) {
                m_table->addButton(true)->click();
                settle(30);
            }
        }
        // The end of the document, where its last table is, as far as the document scrolls.
        if (atEnd)
            page->setValue(page->maximum());
        settle(100);
        const QRect cells = shownCells();
        QVERIFY(!cells.isEmpty());
        // A button may step aside (hide) while something lies under it; shown, it covers no cell.
        for (L name : {L::exportMarkdown, L::printDoc}) {
            QAbstractButton *b = button(name);
            const QRect at = b ? onWindow(b, b->rect()) : QRect();
            QVERIFY2(!at.intersects(cells),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 lies over the cells at %6,%7 %8x%9")
                                    .arg(en(name))
                                    .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
                                    .arg(cells.x()).arg(cells.y()).arg(cells.width()).arg(cells.height())));
        }
        // The room at the end of the document gives the buttons a clear place again.
        page->setValue(page->maximum());
        settle(100);
        QVERIFY2(button(L::exportMarkdown) && button(L::printDoc), "the buttons stay away at the end of the document");
    }

    // A notice that comes while the document is open stands above its buttons, not over them.
    void aNoticeStandsClearOfTheButtons()
    {
        QVERIFY2(m_table, "no table from the step before");
        m_table->window()->resize(m_table->window()->width(), m_openedHeight);
        settle(300);
        QAbstractButton *print = findNamed<QAbstractButton>(en(L::printDoc));
        QVERIFY2(print, qPrintable(namesOnScreen()));
        auto *shell = findShown<WorkspaceShell>([](WorkspaceShell *) { return true; });
        QVERIFY(shell);
        shell->vm().showToast(QStringLiteral("A notice"));
        QWidget *notice = nullptr;
        QTRY_VERIFY((notice = findObject<QWidget>(QStringLiteral("ToastOverlay"))) && onScreen(notice));
        settle(400); // it slides in
        for (L name : {L::exportMarkdown, L::printDoc}) {
            QAbstractButton *b = findNamed<QAbstractButton>(en(name));
            QVERIFY(b);
            const QRect at = onWindow(b, b->rect()), over = onWindow(notice, notice->rect());
            QVERIFY2(!at.intersects(over), qPrintable(QStringLiteral("the notice at %1,%2 %3x%4 covers %5")
                                                        .arg(over.x()).arg(over.y()).arg(over.width())
                                                        .arg(over.height()).arg(en(name))));
        }
    }

private:
    Journey m_journey;
    QPointer<DocTableView> m_table;
    int m_openedHeight = 0;
};

QTEST_MAIN(JourneyDocTable)
#include "tst_journey_doc_table.moc"
