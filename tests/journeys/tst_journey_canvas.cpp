/*
 * Drives a real app session with mouse and key input and judges the canvas only by its
 * accessibility tree. Qt Test runs the slots in the order they are declared, and they share one
 * session and one canvas, so each starts from what the one before left. openANewCanvas sets the
 * surface and the empty spot that the later slots click on, and the undo slot walks back through
 * the steps made by the two drawing slots.
 */
#include "Journey.h"

#include "CanvasEditor/Surface/CanvasSurface.h"
#include "Texts/AppCopy.h"

#include <QAccessible>

using namespace journey;

// A canvas drawn the way a user draws one: two notes picked with the tool
// letter and typed into, a connector dragged from one to the other, a text,
// and the steps taken back with Ctrl+Z and with the Edit menu.
class JourneyCanvas : public QObject {
    Q_OBJECT

    struct Shown {
        QAccessible::Role role;
        QString name;
        QRect rect; // in the surface's coordinates
    };

    // The items as a screen reader finds them.
    QList<Shown> items() const
    {
        // Built afresh on every call, so a QTRY_ macro that goes through count() or named() sees
        // the canvas as it is at each poll.
        QList<Shown> out;
        QAccessibleInterface *canvas = QAccessible::queryAccessibleInterface(m_surface.data());
        if (!canvas)
            return out;
        for (int i = 0; i < canvas->childCount(); ++i) {
            QAccessibleInterface *item = canvas->child(i);
            if (!item)
                continue;
            // Accessible rects are in screen coordinates; only the corner needs mapping, as the
            // size stays the same.
            const QRect global = item->rect();
            out.append({item->role(), item->text(QAccessible::Name),
                        QRect(m_surface->mapFromGlobal(global.topLeft()), global.size())});
        }
        return out;
    }

    int count(QAccessible::Role role) const
    {
        int n = 0;
        for (const Shown &s : items())
            n += s.role == role;
        return n;
    }

    std::optional<Shown> named(const QString &name) const
    {
        // A case-sensitive substring match where the first child wins, so no text used here may be
        // contained in another item's name.
        for (const Shown &s : items())
            if (s.name.contains(name))
                return s;
        return std::nullopt;
    }

    // A note or text put at a point with the tool's letter, then typed into.
    void place(const QString &letter, QPoint at, const QString &text)
    {
        // Leaves any text still being typed into, so that the letter picks a tool instead of being
        // written.
        click(m_surface, m_empty);
        type(letter);
        click(m_surface, at);
        settle(100);
        type(text);
        click(m_surface, m_empty); // ends the typing
        settle(100);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("drawer@example.com"), &error), qPrintable(error));
    }

    // Qt Test also calls this when initTestCase failed, so stop() can follow a start() that
    // returned false.
    void cleanupTestCase() { m_journey.stop(); }

    void openANewCanvas()
    {
        QVERIFY(clickNamed(WorkspaceCopy::t(L::add, NativeAppLanguage::english)));
        QAbstractButton *row = nullptr;
        QTRY_VERIFY((row = findNamed<QAbstractButton>(WorkspaceCopy::t(L::addCanvas, NativeAppLanguage::english))));
        click(row);
        QTRY_VERIFY((m_surface = findShown<CanvasSurface>([](CanvasSurface *) { return true; })));
        // Waits for the layout before deriving the empty spot: at a height of 200 its y would be
        // 200 / 2 - 120 = -20, outside the surface.
        QTRY_VERIFY(m_surface->width() > 400 && m_surface->height() > 300);
        m_empty = QPoint(m_surface->width() - 40, m_surface->height() / 2 - 120);
    }

    void twoNotesAndAConnector()
    {
        const QPoint middle = m_surface->rect().center();
        place(QStringLiteral("s"), middle + QPoint(-260, -60), QStringLiteral("Plan"));
        place(QStringLiteral("s"), middle + QPoint(60, -60), QStringLiteral("Build"));
        QTRY_VERIFY(named(QStringLiteral("Plan")) && named(QStringLiteral("Build")));

        // From the first note's right link handle to the second note's left side.
        const QRect from = named(QStringLiteral("Plan"))->rect;
        const QRect to = named(QStringLiteral("Build"))->rect;
        click(m_surface, from.center());
        QWindow *window = windowOf(m_surface);
        const auto inWindow = [this](QPoint p) { return m_surface->mapTo(m_surface->window(), p); };
        const QPoint handle(from.right() + 13, from.center().y());
        QTest::mouseMove(window, inWindow(handle));
        QTest::mousePress(window, Qt::LeftButton, {}, inWindow(handle));
        // Multiplying before dividing makes the last step land exactly on the target: over 130 px,
        // 130 * 8 / 8 is 130, while 130 / 8 rounds to 16 and eight of those reach only 128.
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(window, inWindow(handle + (QPoint(to.left() + 4, to.center().y()) - handle) * step / 8));
        QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow(QPoint(to.left() + 4, to.center().y())));
        settle(100);
        // Connectors are counted by the Graphic role; the exact 1 also requires that the two notes
        // report another role.
        QTRY_COMPARE(count(QAccessible::Graphic), 1);
    }

    void aText()
    {
        const QPoint middle = m_surface->rect().center();
        place(QStringLiteral("t"), middle + QPoint(-200, 160), QStringLiteral("Label"));
        QTRY_VERIFY(named(QStringLiteral("Label")));
    }

    void undoByKeyAndByTheEditMenu()
    {
        click(m_surface, m_empty);
        key(Qt::Key_Z, Qt::ControlModifier);
        // Placing and typing the text must undo as a single step, since one Ctrl+Z has to remove
        // it.
        QTRY_VERIFY(!named(QStringLiteral("Label")));
        QVERIFY(m_journey.chooseMenu(QStringLiteral("Edit"), QStringLiteral("Undo")));
        QTRY_COMPARE(count(QAccessible::Graphic), 0);
        // The menu's Undo took back the connector alone; the note drawn before it stays.
        QVERIFY(named(QStringLiteral("Build")));
        QVERIFY(m_journey.chooseMenu(QStringLiteral("Edit"), QStringLiteral("Redo")));
        QTRY_COMPARE(count(QAccessible::Graphic), 1);
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(named(QStringLiteral("Label")));
    }

private:
    Journey m_journey;
    QPointer<CanvasSurface> m_surface;
    // In the surface's coordinates, worked out once from its size when the canvas opened.
    QPoint m_empty;
};

QTEST_MAIN(JourneyCanvas)
#include "tst_journey_canvas.moc"
