#include "Journey.h"

#include "CanvasEditor/Surface/CanvasSurface.h"
#include "CanvasEditor/CanvasEditorVM.h"
#include "CanvasEditor/Surface/CanvasScene.h"

#include <QAccessible>

using namespace journey;

// The window's Edit menu, chosen with the mouse, acts in the editor that has the
// focus, and its entries are enabled as that editor says: here on a canvas.
class JourneyEditMenu : public QObject {
    Q_OBJECT

    CanvasSurface *m_canvas = nullptr;

    int items()
    {
        QAccessibleInterface *canvas = QAccessible::queryAccessibleInterface(m_canvas);
        return canvas ? canvas->childCount() : -1;
    }
    QAction *editEntry(const QString &entry)
    {
        return barAction(m_journey.window()->menuBar(), QStringLiteral("Edit"), entry);
    }
    // Opening the menu (a desktop's global menu asks before it shows) tells the state.
    bool enabledInMenu(const QString &entry)
    {
        QAction *action = editEntry(entry);
        QMenu *edit = action ? qobject_cast<QMenu *>(action->parent()) : nullptr;
        if (!edit)
            return false;
        emit edit->aboutToShow();
        const bool enabled = action->isEnabled();
        emit edit->aboutToHide();
        return enabled;
    }

    // Adds a note or a text with its tool's letter and a click, typed and left with Escape.
    void write(Qt::Key tool, QPoint at, const QString &text)
    {
        const int before = items();
        key(tool);
        click(m_canvas, at);
        // Its editor opens at once; a text counts among the items once it holds some.
        QTRY_VERIFY(m_canvas->vm()->editingID().has_value());
        type(text);
        key(Qt::Key_Escape);
        QTRY_COMPARE(m_canvas->vm()->editingID(), std::nullopt);
        QCOMPARE(items(), before + 1);
    }
    // An item's rectangle as assistive technology gives it, in the canvas's coordinates.
    QRect rectOf(const QString &text)
    {
        QAccessibleInterface *canvas = QAccessible::queryAccessibleInterface(m_canvas);
        for (int i = 0; canvas && i < canvas->childCount(); ++i)
            if (QAccessibleInterface *item = canvas->child(i); item && item->text(QAccessible::Name) == text)
                return QRect(m_canvas->mapFromGlobal(item->rect().topLeft()), item->rect().size());
        return {};
    }
    void drag(QPoint from, QPoint to)
    {
        QWindow *window = windowOf(m_canvas);
        const QPoint a = m_canvas->mapTo(m_canvas->window(), from), b = m_canvas->mapTo(m_canvas->window(), to);
        QTest::mouseMove(window, a);
        QTest::mousePress(window, Qt::LeftButton, {}, a);
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(window, a + (b - a) * step / 8);
        QTest::mouseRelease(window, Qt::LeftButton, {}, b);
        settle(30);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("sketcher@example.com"), &error), qPrintable(error));
        QAccessible::setActive(true);
    }

    void cleanupTestCase() { m_journey.stop(); }

    // Two notes, a connector dragged from the first one's handle to the second, and a text.
    void drawOnTheCanvas()
    {
        QVERIFY(chooseFrom(QStringLiteral("Add"), QStringLiteral("Quor Canvas")));
        QTRY_VERIFY_WITH_TIMEOUT((m_canvas = findShown<CanvasSurface>([](CanvasSurface *) { return true; })), 15000);
        QTRY_COMPARE(items(), 0);
        // The canvas grows into its place as the tab opens; points are taken once it stands still.
        QSize last;
        QTRY_VERIFY_WITH_TIMEOUT(std::exchange(last, m_canvas->size()) == m_canvas->size() && m_canvas->width() > 400, 10000);
        const auto centre = [this] { return m_canvas->rect().center(); };
        click(m_canvas, centre());
        write(Qt::Key_S, centre() - QPoint(220, 80), QStringLiteral("Plan"));
        write(Qt::Key_S, centre() + QPoint(120, -80), QStringLiteral("Do"));
        key(Qt::Key_V);
        const QRect plan = rectOf(QStringLiteral("Plan"));
        QVERIFY(!plan.isEmpty());
        click(m_canvas, plan.center());
        QTRY_COMPARE(m_canvas->vm()->selectedIDs().size(), qsizetype(1));
        // The link handle sits just outside the note's right edge.
        drag(QPoint(plan.right() + int(CanvasScene::kLinkHandleOffset), plan.center().y()), rectOf(QStringLiteral("Do")).center());
        QTRY_COMPARE(items(), 3);
        click(m_canvas, QPoint(20, m_canvas->height() - 20));
        write(Qt::Key_T, centre() + QPoint(120, 110), QStringLiteral("Title"));
        // Ctrl+Z takes the text back, Ctrl+Shift+Z brings it again.
        click(m_canvas, QPoint(20, m_canvas->height() - 20));
        QTRY_COMPARE(QApplication::focusWidget(), m_canvas);
        key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(items(), 3);
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(items(), 4);
    }

    // The window's Edit menu, chosen with the mouse, acts on the canvas, and its entries say what it can do.
    void editMenuOnTheCanvas()
    {
        if (items() != 4)
            QSKIP("the drawing step failed");
        click(m_canvas, QPoint(20, m_canvas->height() - 20));
        QTRY_COMPARE(QApplication::focusWidget(), m_canvas);
        QVERIFY(!enabledInMenu(QStringLiteral("Copy"))); // nothing selected yet
        QVERIFY(!enabledInMenu(QStringLiteral("Delete")));
        QVERIFY(m_journey.chooseMenu(QStringLiteral("Edit"), QStringLiteral("Select All")));
        QVERIFY(enabledInMenu(QStringLiteral("Copy")));
        QVERIFY(m_journey.chooseMenu(QStringLiteral("Edit"), QStringLiteral("Copy")));
        QVERIFY(m_journey.chooseMenu(QStringLiteral("Edit"), QStringLiteral("Paste")));
        QTRY_COMPARE(items(), 8);
        QVERIFY(m_journey.chooseMenu(QStringLiteral("Edit"), QStringLiteral("Select All")));
        QVERIFY(m_journey.chooseMenu(QStringLiteral("Edit"), QStringLiteral("Delete")));
        QTRY_COMPARE(items(), 0);
        QVERIFY(m_journey.chooseMenu(QStringLiteral("Edit"), QStringLiteral("Undo")));
        QTRY_COMPARE(items(), 8);
        QVERIFY(m_journey.chooseMenu(QStringLiteral("Edit"), QStringLiteral("Redo")));
        QTRY_COMPARE(items(), 0);
        // And by key, through the same editor.
        key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(items(), 8);
        key(Qt::Key_Y, Qt::ControlModifier);
        QTRY_COMPARE(items(), 0);
        key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(items(), 8);
        QVERIFY(enabledInMenu(QStringLiteral("Redo")));
    }

    // Without a pointer: Tab reaches the canvas, which then shows that it has the keyboard, and
    // its keys act there: Ctrl+A selects everything, Shift+arrows move it, Delete takes it away
    // and Ctrl+Z brings it back; Escape leaves nothing selected.
    void canvasFromTheKeyboard()
    {
        if (items() != 8)
            QSKIP("the drawing steps failed");
        QTest::mouseMove(m_journey.window()->windowHandle(), QPoint(-50, -50));
        click(m_canvas, QPoint(20, m_canvas->height() - 20));
        QTRY_COMPARE(QApplication::focusWidget(), m_canvas);
        key(Qt::Key_Tab);
        settle(200);
        QVERIFY(QApplication::focusWidget() != m_canvas);
        // Its left edge halfway down, where no title, toolbar or toast lies over it.
        const auto edge = [this] { return m_canvas->grab(QRect(0, m_canvas->height() / 3, 8, m_canvas->height() / 3)).toImage(); };
        const QImage without = edge();
        for (int i = 0; i < 80 && QApplication::focusWidget() != m_canvas; ++i)
            key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_canvas);
        settle(200);
        QVERIFY2(edge() != without, "the canvas shows no sign of having the keyboard");

        key(Qt::Key_A, Qt::ControlModifier);
        QTRY_COMPARE(m_canvas->vm()->selectedIDs().size(), qsizetype(8));
        const QRect before = rectOf(QStringLiteral("Plan"));
        key(Qt::Key_Right, Qt::ShiftModifier);
        key(Qt::Key_Right, Qt::ShiftModifier);
        QTRY_VERIFY(rectOf(QStringLiteral("Plan")).left() > before.left());
        QCOMPARE(rectOf(QStringLiteral("Plan")).top(), before.top());
        key(Qt::Key_Delete);
        QTRY_COMPARE(items(), 0);
        key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(items(), 8);
        key(Qt::Key_Escape);
        QTRY_VERIFY(m_canvas->vm()->selectedIDs().isEmpty());
        QCOMPARE(QApplication::focusWidget(), m_canvas);
    }

private:
    Journey m_journey;
};

QTEST_MAIN(JourneyEditMenu)
#include "tst_journey_editmenu.moc"
