/*
 * Drives the canvas surface, and the screen that hosts it, with synthetic Qt events, then checks
 * the outcome in the view model's data, in grabbed pixels, in widget geometry or in the local
 * backend. One group of tests uses the surface and view model that are rebuilt around every test;
 * the other builds its own screen, which takes ownership of a view model and loads it by itself.
 * Both groups share one signed-in backend and one hand-driven clock, so a delayed save goes ahead
 * only after a test advances that clock. Theme, clock and language are process-wide settings, so
 * whatever changes them also has to put them back.
 */
#include "CanvasEditor/CanvasPalette.h"
#include "Canvas/CanvasDocModel.h"
#include "CanvasEditor/Surface/CanvasInPlaceEditor.h"
#include "CanvasEditor/Surface/CanvasScene.h"
#include "CanvasEditor/Surface/CanvasScreen.h"
#include "CanvasEditor/Surface/CanvasNoteBar.h"
#include "CanvasEditor/Surface/CanvasSurface.h"
#include "CanvasEditor/Surface/CanvasToolbar.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "Platform/UserSettings.h"
#include "Texts/NativeLocalization.h"
#include "DesignSystem/GeneratedColors.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/DS.h"
#include "Library/LibraryDragItem.h"
#include "LocalBackendStore.h"
#include "Store/UnsavedWork.h"
#include "Support/Clock.h"
#include "Workspace/AgentCanvasRelay.h"
#include "Workspace/WorkspaceVM.h"
#include "Window/Parts/ToastOverlay.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

namespace {

// sendEvent delivers synchronously, so the widget has handled the event when this returns. The
// buttons argument is the state after the event: its default suits a press or a move with the
// button held, while a release has to pass Qt::NoButton, and so does a plain hover.
void mouse(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Qt reports no causing button for a move; the buttons that are held travel in the separate
    // buttons mask.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, w->mapToGlobal(at), button, buttons, mods);
    QApplication::sendEvent(w, &event);
}

// Press, move in steps, release: a gesture as a pointer makes it.
void dragAlong(QWidget *w, QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, mods);
    // The last of the four steps already lands on the end point, so the release adds no travel of
    // its own. From (400, 300) to (700, 500) the moves are (475, 350), (550, 400), (625, 450) and
    // (700, 500).
    for (int i = 1; i <= 4; ++i)
        mouse(w, QEvent::MouseMove, from + (to - from) * (i / 4.0), Qt::LeftButton, mods);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton, mods);
}

// The event carries an empty text, so a handler can go only by the key code and the modifiers.
// Tests that depend on the typed letter build their own QKeyEvent.
void key(QWidget *w, QEvent::Type type, Qt::Key k, bool autoRepeat = false, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent event(type, k, mods, QString(), autoRepeat);
    QApplication::sendEvent(w, &event);
}

// Picks the notes out of the mixed item list, in model order. The pointers lead into the model's
// own items, so fetch them again after an edit instead of keeping them across one.
QList<const CanvasNote *> notesOf(const CanvasEditorVM &vm)
{
    QList<const CanvasNote *> out;
    for (const CanvasItem &item : vm.model().items)
        if (const auto *n = item.as<CanvasNote>())
            out.append(n);
    return out;
}

// The using-declaration gives dropEvent public access, because members of a struct are public by
// default. The type adds no state and overrides nothing.
struct SurfaceProbe : CanvasSurface {
    using CanvasSurface::dropEvent;
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a _data twin once
// for each row of it. init() and cleanup() run around every row, so no row sees items, selection
// or tool left by another. The backend, the sign-in and the clock last for the whole class, which
// is why each test works on a canvas freshly created for it.
class TestCanvasViewSurface : public QObject {
    Q_OBJECT

private slots:
    // The order matters: test paths are set before the backend starts, and the manual clock is
    // installed before the first view model exists, so that no delay is begun on the real clock.
    void initTestCase()
    {
        // Sends QStandardPaths to test locations, which keeps the user's real settings and data
        // out of reach of the run.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
        // A fixed appearance keeps the colour checks independent of the desktop's own light or
        // dark setting. Tests that need the dark look ask the surface for it directly.
        Theme::shared().setOverride(false);
        Theme::shared().setReduceMotionOverride(true);
        Clock::setShared(&m_clock);
        m_env.signIn();
    }
    // The shared clock points at a member of this object, so it is taken back before the object is
    // destroyed.
    void cleanupTestCase()
    {
        Clock::setShared(nullptr);
        Theme::shared().setOverride(std::nullopt);
        m_env.stop();
    }
    // A failed check in here makes Qt Test skip the test function, so the tests can rely on a
    // loaded, empty canvas and an exposed surface.
    void init()
    {
        m_vm = std::make_unique<CanvasEditorVM>(newCanvas(), m_env.store());
        run(m_vm->load());
        QCOMPARE(m_vm->loadState(), CanvasEditorVM::LoadState::ready);
        m_surface = std::make_unique<CanvasSurface>(m_vm.get());
        m_surface->resize(800, 600);
        m_surface->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_surface.get()));
        QCoreApplication::processEvents();
        // The coordinate sums in the tests rest on this. With an 800 by 600 surface centred on
        // world (0, 0) at zoom 1, view point (x, y) is world (x - 400, y - 300).
        QCOMPARE(m_surface->viewport().center, QPointF(0, 0));
    }
    // The surface was given a plain pointer to the view model, so it has to go first.
    void cleanup()
    {
        m_surface.reset();
        m_vm.reset();
    }

    // A canvas opened while the panel holding it is still growing fits its content to the size the
    // panel ends at, not to the first sliver it had; a zoom of the user's own is then kept on a resize.
    void opensFittedToThePanelsFinalSize()
    {
        // The surface from init() is dropped so that only the one inside the panel is attached to
        // the view model while it grows.
        m_surface.reset();
        QVERIFY(m_vm->createStickyNote({0, 0, 400, 300}));
        QVERIFY(m_vm->createStickyNote({600, 200, 220, 140}));
        QWidget panel;
        // The panel owns this surface as its child and is local to the test, so both are gone
        // before cleanup() releases the view model they use.
        auto *surface = new CanvasSurface(m_vm.get(), &panel);
        panel.resize(60, 700);
        surface->setGeometry(panel.rect());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Imitates the growing panel in five widths, with the event loop run after each so that
        // resizes are really handled one by one. The two notes span 820 world units across, so a
        // fit made at width 60 would leave a far smaller zoom than the one expected for 1000.
        for (int width : {60, 140, 400, 700, 1000}) {
            panel.resize(width, 700);
            surface->setGeometry(panel.rect());
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        // The expected result comes from a separate viewport that is given the final size at once.
        // The surface has to reach the same zoom and centre although it passed through every width
        // in between.
        CanvasViewport expected;
        expected.size = QSizeF(1000, 700);
        expected.fitBounds(toQRect(*CanvasEditorVM::contentBounds(m_vm->model().items)));
        QCOMPARE(surface->viewport().zoom, expected.zoom);
        QCOMPARE(surface->viewport().center, expected.center);

        m_vm->zoomCommander(CanvasEditorVM::ZoomCommand::step(1.5));
        // Read after the zoom step, so the later resize is compared with the user's zoom and not
        // with the fitted one.
        const double chosen = surface->viewport().zoom;
        panel.resize(900, 700);
        surface->setGeometry(panel.rect());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(surface->viewport().zoom, chosen);
    }

    void stickyToolClickOrDrag_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QRectF>("rect");
        // The view's middle (400, 300) is world (0, 0) at zoom 1.
        QTest::newRow("click") << QPointF(400, 300) << QPointF(402, 303) << QRectF(0, 0, 220, 140);
        // The pointer covers 100 by 50, less than a whole note in both directions, so the note
        // gets the same 220 by 140 as a click would give it.
        QTest::newRow("small drag still a whole note") << QPointF(400, 300) << QPointF(500, 350) << QRectF(0, 0, 220, 140);
        QTest::newRow("large drag") << QPointF(400, 300) << QPointF(700, 500) << QRectF(0, 0, 300, 200);
        // The same two corners as the row before, in reverse. The rectangle has to be normalised,
        // so its top left is the release point, view (400, 300), and not the press point.
        QTest::newRow("dragged up and left") << QPointF(700, 500) << QPointF(400, 300) << QRectF(0, 0, 300, 200);
    }
    void stickyToolClickOrDrag()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(QRectF, rect);
        m_vm->setTool(CanvasEditorVM::Tool::sticky);
        dragAlong(m_surface.get(), from, to);
        const auto notes = notesOf(*m_vm);
        QCOMPARE(notes.size(), 1);
        QCOMPARE(toQRect(notes.first()->rect).topLeft(), rect.topLeft());
        QCOMPARE(notes.first()->rect.width, rect.width());
        // Only the width is exact. The height is a lower bound, so a note may come out taller than
        // the rectangle that was drawn.
        QVERIFY(notes.first()->rect.height >= rect.height());
        // The tool serves for one note: after creating it the view model is back at the select
        // tool, with the new note selected and open for typing.
        QCOMPARE(m_vm->tool(), CanvasEditorVM::Tool::select);
        QCOMPARE(m_surface->editingID(), notes.first()->id); // typing goes into the new note at once
        QCOMPARE(m_vm->selectedIDs(), QSet<QString>{notes.first()->id});
    }

    void connectsToTheSideNearestThePointer_data()
    {
        QTest::addColumn<QPointF>("release");
        QTest::addColumn<QString>("side");
        QTest::addColumn<bool>("made");
        // Target note at world (300, 0, 220, 140); the view shows world (0, 0) at (400, 300).
        QTest::newRow("near its left side") << QPointF(702, 370) << "left" << true;
        // World (410, 5): at the middle of the target's width and five units below its top edge.
        QTest::newRow("near its top") << QPointF(810, 305) << "top" << true;
        // World (290, 70) lies ten units outside the target, yet the link still attaches to its
        // left side.
        QTest::newRow("within the magnet margin") << QPointF(690, 370) << "left" << true;
        // World (250, 260) is below both notes and away from either, so letting go there creates
        // nothing.
        QTest::newRow("empty canvas") << QPointF(650, 560) << "" << false;
        // World (100, 70) is inside the source note itself; a link from a note back to itself is
        // not made.
        QTest::newRow("back on the source") << QPointF(500, 370) << "" << false;
    }
    void connectsToTheSideNearestThePointer()
    {
        QFETCH(QPointF, release);
        QFETCH(QString, side);
        QFETCH(bool, made);
        const auto a = m_vm->createStickyNote({0, 0, 220, 140});
        const auto b = m_vm->createStickyNote({300, 0, 220, 140});
        QVERIFY(a && b);
        // The drag below starts on a link handle, which belongs to the selected note, so the
        // source has to be selected first.
        m_vm->select(*a);
        // The right link handle of a sits 13 view points outside its right edge's middle.
        dragAlong(m_surface.get(), QPointF(400 + 220 + 13, 300 + 70), release);
        const CanvasConnector *made_ = nullptr;
        for (const CanvasItem &item : m_vm->model().items)
            if (const auto *c = item.as<CanvasConnector>())
                made_ = c;
        QCOMPARE(made_ != nullptr, made);
        // The rows without a connector end here, before the pointer is dereferenced.
        if (!made)
            return;
        // The source side follows from the handle the drag began on, while the target side depends
        // on where it was released. Each end is checked against the note's identifier as well as
        // the side.
        QCOMPARE(made_->source, CanvasEndpoint::attached(*a, QString("right")));
        QCOMPARE(made_->target, CanvasEndpoint::attached(*b, side));
    }

    // The letter a key types chooses the tool; a key that types nothing goes by its code.
    void toolLetters_data()
    {
        // Enum values travel as int in these columns, which leaves room for -1 as a marker outside
        // the tools.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mods");
        QTest::addColumn<int>("tool"); // -1: the tool stays
        using Tool = CanvasEditorVM::Tool;
        QTest::newRow("plain letter") << int(Qt::Key_P) << u"p"_qs << 0 << int(Tool::pen);
        QTest::newRow("shifted letter") << int(Qt::Key_E) << u"E"_qs << int(Qt::ShiftModifier) << int(Tool::eraser);
        // The code says nothing here, so only the typed text can lead to the text tool.
        QTest::newRow("typed letter, other code") << int(Qt::Key_unknown) << u"t"_qs << 0 << int(Tool::text);
        // The typed character is Cyrillic while the code is that of a Latin key. Text that is
        // present wins over the code, so the tool must not change.
        QTest::newRow("the code's letter types another") << int(Qt::Key_V) << u"\u043c"_qs << 0 << -1;
        QTest::newRow("no text: by code") << int(Qt::Key_F) << QString() << 0 << int(Tool::frame);
        QTest::newRow("no tool letter") << int(Qt::Key_Q) << u"q"_qs << 0 << -1;
        // Qt reports the Command key on macOS as ControlModifier. A letter pressed with it belongs
        // to a shortcut and has to leave the tool alone.
        QTest::newRow("with Command") << int(Qt::Key_P) << u"p"_qs << int(Qt::ControlModifier) << -1;
    }
    void toolLetters()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, mods);
        QFETCH(int, tool);
        // Starts from a tool that no row expects as its result, so a changed tool and an unchanged
        // one cannot be mistaken for each other.
        m_vm->setTool(CanvasEditorVM::Tool::pan);
        // Built by hand because the key() helper sends no text, and the text is what most of these
        // rows are about.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(mods), text);
        QApplication::sendEvent(m_surface.get(), &press);
        QCOMPARE(int(m_vm->tool()), tool < 0 ? int(CanvasEditorVM::Tool::pan) : tool);
    }

    void escapeEndsAMarqueeAtOnce()
    {
        const auto a = m_vm->createStickyNote({0, 0, 220, 140});
        QVERIFY(a);
        // The marquee runs from world (-100, -100) to (100, 100) and covers only part of the note,
        // which spans (0, 0) to (220, 140). A partial overlap is enough to select it.
        mouse(m_surface.get(), QEvent::MouseButtonPress, QPointF(300, 200));
        mouse(m_surface.get(), QEvent::MouseMove, QPointF(500, 400));
        QCOMPARE(m_vm->selectedIDs(), QSet<QString>{*a}); // the marquee selects as it goes
        key(m_surface.get(), QEvent::KeyPress, Qt::Key_Escape);
        QVERIFY(m_vm->selectedIDs().isEmpty());
        QVERIFY(std::holds_alternative<CanvasDrag::None>(m_surface->activeDrag()));
        // The pointer still has its button down after Escape. The rest of the gesture must neither
        // revive the marquee nor select anything when it ends.
        mouse(m_surface.get(), QEvent::MouseMove, QPointF(520, 420));
        mouse(m_surface.get(), QEvent::MouseButtonRelease, QPointF(520, 420), Qt::NoButton);
        QVERIFY(m_vm->selectedIDs().isEmpty());
    }

    void spaceBarPanModeEndsWithTheWindowSwitch()
    {
        key(m_surface.get(), QEvent::KeyPress, Qt::Key_Space);
        QVERIFY(m_surface->isSpaceDown());
        // X11 repeats a held key as release and press pairs.
        key(m_surface.get(), QEvent::KeyRelease, Qt::Key_Space, true);
        QVERIFY(m_surface->isSpaceDown());
        // The release itself goes to another window.
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(m_surface.get(), &away);
        QVERIFY(!m_surface->isSpaceDown());

        // Shows the effect as well as the flag: a leftover pan mode would move the centre and
        // create no note.
        m_vm->setTool(CanvasEditorVM::Tool::sticky);
        dragAlong(m_surface.get(), QPointF(400, 300), QPointF(402, 302));
        QCOMPARE(notesOf(*m_vm).size(), 1); // created, not panned
        QCOMPARE(m_surface->viewport().center, QPointF(0, 0));
    }

    void inPlaceEditSurvivesAWindowSwitchAndCommitsOnce()
    {
        const auto a = m_vm->createStickyNote({0, 0, 220, 140});
        QVERIFY(a);
        m_surface->beginEditing(*a, std::nullopt);
        QCoreApplication::processEvents();
        CanvasInPlaceEditor *editor = m_surface->editor();
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("first"));
        // The same kind of focus loss as a switch to another window. It must not end the edit, so
        // the identifier is still set afterwards and the typed text is not yet committed.
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(editor, &away);
        QCOMPARE(m_surface->editingID(), *a);
        // Starts counting only after the typing, so the changes it sees begin with the click that
        // ends the edit.
        QSignalSpy models(m_vm.get(), &CanvasEditorVM::modelChanged);
        // A click elsewhere on the canvas ends the edit and stores the text.
        mouse(m_surface.get(), QEvent::MouseButtonPress, QPointF(50, 50));
        mouse(m_surface.get(), QEvent::MouseButtonRelease, QPointF(50, 50), Qt::NoButton);
        QVERIFY(m_surface->editingID().isEmpty());
        QVERIFY(!m_vm->editingID());
        QCOMPARE(notesOf(*m_vm).first()->paragraphs, QList<QString>{QStringLiteral("first")});
        const qsizetype written = models.size();
        QFocusEvent late(QEvent::FocusOut, Qt::MouseFocusReason);
        if (editor && QPointer<CanvasInPlaceEditor>(editor))
            QApplication::sendEvent(editor, &late);
        QCOMPARE(models.size(), written);
    }

    void dropsLibraryItemsAndRefusesUnreadableOnes()
    {
        const QByteArray mime(LibraryDragItem::mimeType);
        // Without a real drag Qt delivers no drop event; the handler is called as a drag would.
        auto dropWith = [&](QMimeData *data, QPointF at) {
            QDropEvent event(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            // Starts from a refused event, so a true result can only come from the handler
            // accepting it.
            event.ignore();
            static_cast<SurfaceProbe *>(m_surface.get())->dropEvent(&event);
            return event.isAccepted();
        };
        // The data has the right type but a body that does not parse. The handler has to refuse
        // the event and leave the document as it was.
        QMimeData broken;
        broken.setData(QString::fromLatin1(mime), "{not json");
        QVERIFY(!dropWith(&broken, QPointF(400, 300)));
        QVERIFY(m_vm->model().items.isEmpty());

        LibraryDragItem item;
        // The identifier is made upper case here, and the card's is raised before the comparison
        // below, so the check does not depend on the case in which the card stores it.
        item.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        item.type = QStringLiteral("link");
        std::unique_ptr<QMimeData> good(item.toMimeData());
        QVERIFY(dropWith(good.get(), QPointF(500, 350)));
        QCOMPARE(m_vm->model().items.size(), 1);
        const auto *card = m_vm->model().items.first().as<CanvasItemCardBlock>();
        QVERIFY(card);
        QCOMPARE(card->itemID.toUpper(), item.id);
        // 216 wide, centred on the drop point in world units.
        QCOMPARE(card->rect.x, 100.0 - 108);
    }

    void hoveringEmptyCanvasDoesNotRepaint()
    {
        m_surface->repaint();
        // Counted after a forced repaint, so painting still owed from showing the window is not
        // blamed on the hover.
        const int before = m_surface->paintCount();
        // The moves carry no button and cross ten neighbouring points of an empty canvas. Nothing
        // under the pointer changes, so the paint count has to stay exactly the same even after
        // the event loop has run.
        for (int i = 0; i < 10; ++i)
            mouse(m_surface.get(), QEvent::MouseMove, QPointF(100 + i, 100), Qt::NoButton);
        QCoreApplication::processEvents();
        QCOMPARE(m_surface->paintCount(), before);
    }

    void paintsNotesSelectionAndBackground()
    {
        // The note is centred on world (0, 0), so it covers view x 290 to 510 and y 230 to 370.
        // The samples below follow from that: (400, 300) is its middle, (290, 300) its left edge
        // and (20, 20) bare page.
        const auto a = m_vm->createStickyNote({-110, -70, 220, 140});
        QVERIFY(a);
        m_vm->select(*a);
        for (bool dark : {false, true}) {
            m_surface->setDark(dark);
            // View points are used directly as image pixels from here on, which holds at a device
            // pixel ratio of 1.
            const QImage image = m_surface->grab().toImage();
            image.save(QStringLiteral("/tmp/canvasview-surface-%1.png").arg(dark ? "dark" : "light"));
            const QColor page = GeneratedColors::pageGray().resolve(dark);
            QCOMPARE(image.pixelColor(20, 20).rgb(), page.rgb());
            const QColor inside = image.pixelColor(400, 300);
            const QColor fill = *CanvasPalette::notePaint(QStringLiteral("#FFF5AB"), dark).top;
            // Compares lightness with some room, not the exact colour, because the reference is
            // only the top colour of the note's paint and the sample is taken at its middle.
            QVERIFY2(qAbs(inside.lightness() - fill.lightness()) < 16, qPrintable(inside.name()));
            const QColor outline = image.pixelColor(290, 300); // the left edge, selected
            const QColor action = GeneratedColors::action().resolve(dark);
            // Antialiased over the edge: nearer the outline's colour than the page's.
            auto apart = [](const QColor &a, const QColor &b) {
                return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
            };
            QVERIFY2(apart(outline, action) < apart(outline, page), qPrintable(outline.name()));
        }
    }

    // Every note colour shows as that colour on the page in either appearance: the fill stands
    // clearly off the page and carries the swatch's hue.
    void notesShowTheirColourInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void notesShowTheirColourInBothThemes()
    {
        QFETCH(bool, dark);
        m_surface->setDark(dark);
        const QList<CanvasPalette::CanvasColor> &colors = CanvasPalette::canvasColors();
        QList<QString> ids;
        // The notes stand in a row, 100 wide with gaps of 20. Colours without a hue are skipped,
        // as there is no hue to compare them with.
        for (int i = 0; i < colors.size(); ++i) {
            if (!colors.at(i).hue)
                continue;
            const auto id = m_vm->createStickyNote({-350.0 + 120 * i, -50, 100, 100});
            QVERIFY(id);
            // The colour is applied through the selection, so each note has to be selected before
            // its colour is set.
            m_vm->select(*id);
            m_vm->setSelectionColor(colors.at(i));
            ids.append(*id);
        }
        // Clears the selection before the grab, so that what is drawn for a selected note does not
        // get into the samples.
        m_vm->select(std::nullopt);
        QCoreApplication::processEvents();
        const QImage image = m_surface->grab().toImage();
        const QColor page = image.pixelColor(20, 20);
        // The index is used for both lists, so ids and colors line up only as long as the colours
        // without a hue come after those that have one. Keep that order in the palette, or store
        // the colour next to each id.
        for (int i = 0; i < ids.size(); ++i) {
            // Note i begins at view x 50 + 120 * i and y 250; the sample lies 20 in and 30 down
            // from that corner. Note 0 is read at (70, 280). On the 800 wide surface this works up
            // to i = 6, at x 790.
            const QColor inside = image.pixelColor(400 - 350 + 120 * i + 20, 300 - 50 + 30);
            const int apart = qAbs(inside.red() - page.red()) + qAbs(inside.green() - page.green()) +
                              qAbs(inside.blue() - page.blue());
            const QString what = WorkspaceCopy::t(colors.at(i).name, NativeAppLanguage::english) + u' ' + inside.name();
            QVERIFY2(apart > 40, qPrintable(what));
            // Takes the shorter way round the colour circle. For hues 350 and 10 the difference of
            // 340 becomes (340 + 540) % 360 - 180 = -20, so they count as 20 apart and not 340.
            // Adding 540 also keeps the value positive when the difference is negative.
            const int hueApart = qAbs(((inside.hsvHue() - int(*colors.at(i).hue)) % 360 + 540) % 360 - 180);
            QVERIFY2(hueApart < 25, qPrintable(what));
        }
    }

    // A click on the note bar leaves the keyboard with the canvas: Space then pans instead of
    // pressing the clicked button again.
    void noteBarClickLeavesTheKeysWithTheCanvas_data()
    {
        QTest::addColumn<QString>("button"); // object name, or empty for the first colour swatch
        QTest::newRow("bold") << QStringLiteral("bold");
        QTest::newRow("italic") << QStringLiteral("italic");
        QTest::newRow("colour") << QString();
    }
    void noteBarClickLeavesTheKeysWithTheCanvas()
    {
        QFETCH(QString, button);
        const auto a = m_vm->createStickyNote({-110, -70, 220, 140});
        QVERIFY(a);
        m_vm->select(*a);
        // Key events sent to the window reach whichever widget has the focus, so the window has to
        // be active and the surface focused before the click can show whether it moves the focus.
        m_surface->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_surface.get()));
        m_surface->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        CanvasNoteBar *bar = m_surface->noteBar();
        QVERIFY(bar && bar->isVisible());
        QAbstractButton *target = nullptr;
        // With a name, the button of that name is taken. With an empty one, the first button
        // without an object name is taken, and the !target test keeps later ones from replacing
        // it.
        for (QAbstractButton *b : bar->findChildren<QAbstractButton *>())
            if (button.isEmpty() ? b->objectName().isEmpty() && !target : b->objectName() == button)
                target = b;
        QVERIFY(target);
        // Sent to the window and not to the button, so the click passes through the window's own
        // dispatch. The surface is the top-level widget here, so its coordinates are also the
        // window's.
        QTest::mouseClick(m_surface->windowHandle(), Qt::LeftButton, {},
                          target->mapTo(m_surface.get(), target->rect().center()));
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), m_surface.get());
        // Also goes to the window: had the click given the button the focus, Space would press it
        // again and the surface would never see the key.
        QTest::keyPress(m_surface->windowHandle(), Qt::Key_Space);
        QVERIFY(m_surface->isSpaceDown());
        QTest::keyRelease(m_surface->windowHandle(), Qt::Key_Space);
        QVERIFY(!m_surface->isSpaceDown());
    }

    // A text-tool click left without typing takes the new text back whole: nothing stays in the
    // document and no undo step is left that would seem to do nothing. A typed one stays.
    void textToolClickLeftEmptyLeavesNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("nothing typed") << QString();
        QTest::newRow("only spaces") << QStringLiteral("   ");
        QTest::newRow("a word") << QStringLiteral("idea");
    }
    void textToolClickLeftEmptyLeavesNothing()
    {
        QFETCH(QString, typed);
        m_vm->setTool(CanvasEditorVM::Tool::text);
        // A movement of one point counts as a click, so this places a text and opens its editor.
        dragAlong(m_surface.get(), QPointF(400, 300), QPointF(401, 301));
        QCoreApplication::processEvents();
        CanvasInPlaceEditor *editor = m_surface->editor();
        QVERIFY(editor);
        // Noted while the editor is open, since the surface gives an empty id once the edit has
        // ended, and the block has to be looked up after that.
        const QString id = m_surface->editingID();
        QVERIFY(!id.isEmpty());
        if (!typed.isEmpty())
            QTest::keyClicks(editor, typed);
        // A click on empty canvas ends the edit.
        mouse(m_surface.get(), QEvent::MouseButtonPress, QPointF(60, 60));
        mouse(m_surface.get(), QEvent::MouseButtonRelease, QPointF(60, 60), Qt::NoButton);
        QCoreApplication::processEvents();
        QVERIFY(m_surface->editingID().isEmpty());
        // Text made of spaces alone counts as nothing typed, so only the row with a word expects
        // the block, the undo step and the item to remain.
        const bool kept = !typed.trimmed().isEmpty();
        const CanvasDocModel doc(*m_vm->doc());
        // A removed block keeps only its emptied entry, as any deleted item does.
        const YType *block = doc.block(id);
        QCOMPARE(block && !m_vm->doc()->mapKeys(block).isEmpty(), kept);
        // The canvas was new and had no undo steps. With nothing typed, the creation itself must
        // therefore also be gone from the undo history, not just the visible item.
        QCOMPARE(m_vm->canUndo(), kept);
        QCOMPARE(m_vm->model().items.size(), kept ? 1 : 0);
    }

    // A selected note's link handles stay clear of its format bar: the top "+" can be reached.
    void noteBarLeavesTheTopLinkHandleFree()
    {
        const auto a = m_vm->createStickyNote({-110, -70, 220, 140});
        QVERIFY(a);
        m_vm->select(*a);
        QCoreApplication::processEvents();
        CanvasNoteBar *bar = m_surface->noteBar();
        QVERIFY(bar && bar->isVisible());
        // The bar's body, inside the margin its shadow takes.
        QRect body;
        for (QWidget *w : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                body = body.united(w->geometry());
        // The children's geometry is relative to the bar. Adding the bar's position brings the
        // body into the surface's coordinates, in which the handle is measured too.
        body.translate(bar->pos());
        const QRectF noteRect = toQRect(*m_surface->scene().rectOf(*a));
        const auto handles = CanvasScene::linkHandles(noteRect, m_surface->viewport().zoom);
        const QPointF top = m_surface->viewport().toView(handles[0].center);
        // A square of 22 points centred on the handle stands for the area that has to stay
        // reachable. The first entry of linkHandles is the top one.
        const QRectF handle(top - QPointF(11, 11), QSizeF(22, 22));
        QVERIFY2(!QRectF(body).intersects(handle),
                 qPrintable(QStringLiteral("bar bottom %1, handle top %2").arg(body.bottom()).arg(handle.top())));
    }

    void screenReadersFindTheItems()
    {
        const auto a = m_vm->createStickyNote({-110, -70, 220, 140});
        QVERIFY(a);
        m_vm->applyText(*a, QStringLiteral("groceries"));
        QAccessibleInterface *canvas = QAccessible::queryAccessibleInterface(m_surface.get());
        QVERIFY(canvas);
        QCOMPARE(canvas->childCount(), 1);
        QCOMPARE(canvas->child(0)->text(QAccessible::Name), QStringLiteral("groceries"));
        // Accessible rectangles are in screen coordinates, and childAt expects the same, so the
        // centre can be passed on without mapping. The last check also needs child(0) to give the
        // same interface on each call.
        const QRect at = canvas->child(0)->rect();
        QCOMPARE(canvas->childAt(at.center().x(), at.center().y()), canvas->child(0));
    }

    void agentEditReloadsOnlyItsCanvas()
    {
        auto vm = std::make_unique<CanvasEditorVM>(newCanvas(), m_env.store());
        // The screen takes over the view model in the move below. This plain pointer stays usable
        // only as long as the screen lives.
        CanvasEditorVM *raw = vm.get();
        CanvasScreen screen(std::move(vm));
        screen.resize(900, 700);
        screen.show();
        QTRY_COMPARE(raw->loadState(), CanvasEditorVM::LoadState::ready);
        // Recording begins after the load, so the request that loaded the canvas is not counted as
        // a reload.
        m_env.record();
        auto fetches = [&] { return m_env.requests("GET", QStringLiteral("/rest/v1/board_canvases")).size(); };
        emit AgentCanvasRelay::shared().canvasUpdated(QUuid::createUuid());
        // Neither an unknown canvas nor a null id may cause a reload. The short wait that follows
        // gives a wrongly started request time to appear before the count is checked.
        emit AgentCanvasRelay::shared().canvasUpdated(QUuid());
        QTest::qWait(50);
        QCOMPARE(fetches(), 0);
        emit AgentCanvasRelay::shared().canvasUpdated(raw->canvasID());
        QTRY_COMPARE(fetches(), 1); // nothing pending: the canvas is fetched again
        QVERIFY(screen.surface());
        screen.grab().save(QStringLiteral("/tmp/canvasview-screen-light.png"));
    }

    // The toolbar's and the note bar's help follow a language switch while the canvas is open.
    void barsFollowALanguageSwitch()
    {
        auto vm = std::make_unique<CanvasEditorVM>(newCanvas(), m_env.store());
        CanvasEditorVM *raw = vm.get();
        CanvasScreen screen(std::move(vm));
        screen.resize(900, 700);
        screen.show();
        QTRY_COMPARE(raw->loadState(), CanvasEditorVM::LoadState::ready);
        QVERIFY(screen.toolbar());
        CanvasNoteBar *bar = screen.surface()->noteBar();
        QVERIFY(bar);
        // Collects the tips afresh on each call, so the same helper reads the bar before and after
        // the switch.
        const auto swatchTips = [bar] {
            QStringList tips;
            for (QWidget *b : bar->findChildren<QWidget *>())
                if (!b->toolTip().isEmpty()) tips << b->toolTip();
            return tips;
        };
        QVERIFY(swatchTips().contains(WorkspaceCopy::t(L::canvasTextSize, NativeAppLanguage::english)));

        const NativeAppLanguage german = NativeAppLanguage::german;
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey, german.rawValue());
        // A failed check returns from the test at once, so the setting is removed by a guard. Left
        // in place, it would turn the language of the tests after this one.
        const auto restore = qScopeGuard([] { UserSettings::shared().remove(NativeLocalization::languageSettingKey); });
        // Changing the setting alone is not what the test relies on: the event sent to the screen
        // is the signal for the bars to read their texts again.
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(&screen, &change);
        auto *select = screen.toolbar()->findChild<QAbstractButton *>(QStringLiteral("select"));
        QVERIFY(select);
        QCOMPARE(select->toolTip(), WorkspaceCopy::t(L::canvasToolSelect, german));
        // Guards against a check that proves nothing: if both languages had the same wording, the
        // comparison above would pass without any switch.
        QVERIFY(select->toolTip() != WorkspaceCopy::t(L::canvasToolSelect, NativeAppLanguage::english));
        const QStringList after = swatchTips();
        for (const CanvasPalette::CanvasColor &color : CanvasPalette::canvasColors())
            QVERIFY2(after.contains(WorkspaceCopy::t(color.name, german)), qPrintable(WorkspaceCopy::t(color.name, german)));
        QVERIFY(after.contains(WorkspaceCopy::t(L::canvasTextSize, german)));
    }

    // A canvas open in the detail panel has its zoom and fit buttons near the window's lower trailing
    // corner, where the workspace's notices show: a notice stands above the canvas's bar, not over it,
    // also when it showed before the canvas had loaded (a new canvas's "Synced just now").
    void noticeLeavesTheCanvasBarUncovered_data()
    {
        QTest::addColumn<bool>("noticeFirst");
        QTest::newRow("canvas open, then a notice") << false;
        QTest::newRow("notice, then the canvas opens") << true;
    }
    void noticeLeavesTheCanvasBarUncovered()
    {
        QFETCH(bool, noticeFirst);
        QWidget window;
        window.resize(1200, 760);
        WorkspaceVM workspace(m_env.store());
        auto *toast = new ToastOverlay(workspace, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Runs the event loop after showing the toast, so its geometry is settled before anything
        // is measured or the canvas opens.
        const auto notice = [&] {
            workspace.showToast(WorkspaceCopy::t(L::sync, NativeAppLanguage::english));
            QCoreApplication::processEvents();
        };
        if (noticeFirst)
            notice();
        auto vm = std::make_unique<CanvasEditorVM>(newCanvas(), m_env.store());
        CanvasEditorVM *raw = vm.get();
        auto *screen = new CanvasScreen(std::move(vm), &window);
        // The screen takes the right-hand 500 points of the 1200 wide window, so its lower right
        // corner is also the window's, where the toast appears.
        screen->setGeometry(700, 0, 500, 760);
        screen->show();
        QTRY_COMPARE(raw->loadState(), CanvasEditorVM::LoadState::ready);
        QTRY_VERIFY(screen->toolbar() && screen->toolbar()->isVisible());
        QCoreApplication::processEvents();
        if (!noticeFirst)
            notice();
        QVERIFY(toast->isVisible());
        const QList<QAbstractButton *> buttons = screen->toolbar()->findChildren<QAbstractButton *>();
        QVERIFY(buttons.contains(screen->toolbar()->zoomButton()));
        for (QAbstractButton *button : buttons) {
            if (!button->isVisible())
                continue;
            // Button and toast have different parents. Mapping the button into the window puts
            // both in the coordinates of the toast's parent.
            const QRect at(button->mapTo(&window, QPoint()), button->size());
            QVERIFY2(!toast->geometry().intersects(at), qPrintable(button->toolTip()));
        }
        // Still in the window, at its trailing side.
        QVERIFY(window.rect().contains(toast->geometry()));
        // QRect::right() is the last column inside the rectangle, x + width - 1, so one is added
        // to get the real edge before comparing it with the margin.
        QCOMPARE(toast->geometry().right() + 1, window.width() - ToastOverlay::kTrailingMargin);
    }

    // Text typed into a note in place is not saved yet: the status says so until the edit ends
    // and the save after it has gone through.
    void statusIsNotSavedWhileTypingInPlace()
    {
        auto vm = std::make_unique<CanvasEditorVM>(newCanvas(), m_env.store());
        CanvasEditorVM *raw = vm.get();
        CanvasScreen screen(std::move(vm));
        screen.resize(900, 700);
        screen.show();
        QTRY_COMPARE(raw->loadState(), CanvasEditorVM::LoadState::ready);
        const auto a = raw->createStickyNote({-110, -70, 220, 140});
        QVERIFY(a);
        // The creation has to be saved first, so the status starts from saved and the change seen
        // later can come only from the typing. Advancing the clock lets the save begin, and
        // QTRY_COMPARE then runs the event loop until the backend has answered.
        m_clock.advance(std::chrono::milliseconds(800));
        QTRY_COMPARE(raw->saveState(), CanvasEditorVM::SaveState::saved);
        const QString saved = WorkspaceCopy::t(L::docSaved, NativeAppLanguage::english);
        QCOMPARE(screen.statusText(), saved);

        screen.surface()->beginEditing(*a, std::nullopt);
        QCoreApplication::processEvents();
        CanvasInPlaceEditor *editor = screen.surface()->editor();
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("milk"));
        QCoreApplication::processEvents();
        // The edit is still open and has not been committed, so the status has to take the
        // editor's own text into account and not only the document's changes.
        QCOMPARE(screen.statusText(), WorkspaceCopy::t(L::docSaving, NativeAppLanguage::english));

        // Ends the edit first, which puts the text into the document. Advancing the clock before
        // that would leave the text out of the save.
        screen.surface()->commitEditing();
        m_clock.advance(std::chrono::milliseconds(800));
        QTRY_COMPARE(raw->saveState(), CanvasEditorVM::SaveState::saved);
        QCoreApplication::processEvents();
        QCOMPARE(screen.statusText(), saved);
    }

    // Closing a canvas while a note is being typed in: the text is stored, and once it is the canvas
    // no longer counts as unsaved work, so quitting or signing out later does not warn about it.
    void closingWhileTypingInPlaceLeavesNothingUnsaved()
    {
        auto vm = std::make_unique<CanvasEditorVM>(newCanvas(), m_env.store());
        CanvasEditorVM *raw = vm.get();
        // Copied now because the view model cannot be asked once the screen is gone, while the
        // checks at the end still need the id.
        const QUuid canvasID = raw->canvasID();
        auto screen = std::make_unique<CanvasScreen>(std::move(vm));
        screen->resize(900, 700);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        QTRY_COMPARE(raw->loadState(), CanvasEditorVM::LoadState::ready);
        const auto a = raw->createStickyNote({-110, -70, 220, 140});
        QVERIFY(a);
        m_clock.advance(std::chrono::milliseconds(800));
        QTRY_COMPARE(raw->saveState(), CanvasEditorVM::SaveState::saved);
        UnsavedWork &unsaved = UnsavedWork::of(m_env.store());
        m_clock.advance(CanvasEditorVM::kSyncDelay); // the connections follow the save
        // The count has to be zero before the typing starts, so whatever is unsaved later comes
        // from this edit.
        QTRY_COMPARE(unsaved.count(), 0);

        screen->surface()->beginEditing(*a, std::nullopt);
        QCoreApplication::processEvents();
        CanvasInPlaceEditor *editor = screen->surface()->editor();
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("milk"));
        // Already counted as unsaved while the text is only in the editor, so a close at this
        // moment knows there is something to store.
        QVERIFY(unsaved.isDirty(UnsavedWork::canvas, canvasID));

        screen.reset(); // the tab closes
        // Storing takes several steps that wait for each other, some on the manual clock and some
        // on the event loop. Each round moves the clock by 800 ms and lets events run for 20 ms,
        // which makes 16 seconds of clock time in all.
        for (int i = 0; i < 20; ++i) {
            m_clock.advance(std::chrono::milliseconds(800));
            QTest::qWait(20);
        }
        // Reads the stored row straight from the database, so the check does not depend on the
        // view model, which the test gave up with the screen. The id is written in lower case to
        // match the stored form.
        const auto storedText = [&] {
            return m_env.backend()
                .db()
                .scalar(QStringLiteral("SELECT content_text FROM board_canvases WHERE id = ?"),
                        {uuidText(canvasID, UuidCase::Lower)})
                .toString();
        };
        QTRY_VERIFY(storedText().contains(QStringLiteral("milk")));
        // The row can be in the database before its reply has been handled, so a little real time
        // passes before the unsaved work is read.
        QTest::qWait(200);
        // Compares the titles and not just a count, so a failure names the entry that was left
        // behind.
        QCOMPARE(unsaved.titles(), QStringList());
    }

    // A canvas that cannot be loaded: the warning icon is drawn at its full 16 px, and the message
    // and Retry follow a language switch made while the view is up.
    void loadErrorViewDrawsItsIconAndFollowsTheLanguage()
    {
        // Has to be set up before the screen exists, because the screen starts loading on its own
        // and the failure applies to the next matching request.
        m_env.failNext("GET", QStringLiteral("/rest/v1/board_canvases"), 500);
        auto vm = std::make_unique<CanvasEditorVM>(newCanvas(), m_env.store());
        CanvasEditorVM *raw = vm.get();
        CanvasScreen screen(std::move(vm));
        screen.resize(900, 700);
        screen.show();
        QTRY_COMPARE(raw->loadState(), CanvasEditorVM::LoadState::failed);
        QCoreApplication::processEvents();
        const QString english = WorkspaceCopy::t(L::canvasLoadError, NativeAppLanguage::english);
        QLabel *message = nullptr;
        for (QLabel *l : screen.findChildren<QLabel *>())
            if (l->isVisible() && l->text() == english)
                message = l;
        QVERIFY(message);
        // Grabbing the message's parent puts the image and message->y() in the same coordinates.
        QWidget *errorView = message->parentWidget();
        // The danger-coloured pixels above the message: the warning sign.
        const QImage image = errorView->grab().toImage();
        const QColor danger = DS::danger().resolve(false);
        // Starts with an empty range. If no pixel matches, right - left + 1 is the negative image
        // width and the check below fails, as it should.
        int left = image.width(), right = -1;
        // Stops at the top of the message, so its text cannot add to the measured width.
        for (int y = 0; y < message->y(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The tolerance of 60 over the three channels lets slightly blended edge pixels
                // count as part of the sign.
                if (qAbs(c.red() - danger.red()) + qAbs(c.green() - danger.green()) + qAbs(c.blue() - danger.blue()) < 60) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        // Measures from the first matching column to the last: columns 436 to 449 give 14. The
        // limit is below the full 16 because faint edge pixels may fall outside the tolerance.
        QVERIFY2(right - left + 1 >= 12, qPrintable(QString::number(right - left + 1)));

        const NativeAppLanguage german = NativeAppLanguage::german;
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey, german.rawValue());
        const auto restore = qScopeGuard([] { UserSettings::shared().remove(NativeLocalization::languageSettingKey); });
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(&screen, &change);
        // The same label object is read again, so the view has to change its text in place and not
        // build a new label.
        QCOMPARE(message->text(), WorkspaceCopy::t(L::canvasLoadError, german));
        const QString retry = WorkspaceCopy::t(L::retry, german);
        const auto buttons = errorView->findChildren<QAbstractButton *>();
        QVERIFY(std::any_of(buttons.begin(), buttons.end(), [&](QAbstractButton *b) { return b->text() == retry; }));
    }

    // A rename kept by a forced end is offered on the screen once the canvas has
    // loaded; either button takes the offer away, and only restoring renames.
    void recoveryBarRestoresOrDiscards_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::newRow("restore") << true;
        QTest::newRow("discard") << false;
    }
    void recoveryBarRestoresOrDiscards()
    {
        QFETCH(bool, restore);
        const QUuid canvas = newCanvas();
        const QUuid user = *m_env.store().profileUserID();
        // A separate object plays the part of the earlier session. It writes its entry before the
        // screen is created, so the offer is already there to be found when the canvas loads.
        UnsavedWork written;
        written.markDirty(UnsavedWork::title, canvas, QString(),
                          [] { return QJsonObject{{QStringLiteral("title"), QStringLiteral("Kept title")}}; });
        QCOMPARE(written.writeRecovery(user), 1);
        auto vm = std::make_unique<CanvasEditorVM>(canvas, m_env.store());
        CanvasEditorVM *raw = vm.get();
        CanvasScreen screen(std::move(vm));
        screen.resize(900, 700);
        screen.show();
        QTRY_COMPARE(raw->loadState(), CanvasEditorVM::LoadState::ready);
        QTRY_VERIFY(screen.recoveryBar() && screen.recoveryBar()->isVisible());
        // The offer floats over the canvas: a thick stroke drawn under it does not show
        // between its words and buttons, where it would make them hard to read.
        if (restore) {
            auto *surface = screen.findChild<CanvasSurface *>();
            auto *label = screen.recoveryBar()->findChild<QLabel *>();
            QVERIFY(surface && label);
            // Three points to the right of the label and halfway down it: a spot of the bar
            // itself, without any text.
            const QPoint gap = label->mapTo(&screen, QPoint(label->width() + 3, label->height() / 2));
            const QPointF world = surface->viewport().toWorld(QPointF(surface->mapFrom(&screen, gap)));
            // The stroke runs 200 world units to either side of that spot and is 80 thick, so the
            // canvas directly below it is certainly painted. If the bar let it through, the
            // sampled pixel would move away from the surface colour.
            raw->addBrushStroke({toCanvasPoint(world - QPointF(200, 0)), toCanvasPoint(world + QPointF(200, 0))}, 80);
            QApplication::processEvents();
            const QColor under = screen.grab().toImage().pixelColor(gap);
            const QColor surfaceColor = DS::surface().resolve(Theme::shared().isDark());
            QVERIFY2(qAbs(under.red() - surfaceColor.red()) + qAbs(under.green() - surfaceColor.green()) +
                             qAbs(under.blue() - surfaceColor.blue()) < 24,
                     qPrintable(under.name()));
        }
        const QString button = restore ? QStringLiteral("canvasRecoveryRestore") : QStringLiteral("canvasRecoveryDiscard");
        auto *choice = screen.recoveryBar()->findChild<QAbstractButton *>(button);
        QVERIFY(choice);
        QTest::mouseClick(choice, Qt::LeftButton);
        QVERIFY(!screen.recoveryBar()->isVisible());
        // Either answer has to remove the stored entry as well. If it stayed, the same offer would
        // come back the next time the canvas is opened.
        QVERIFY(!UnsavedWork::readRecovery(user, UnsavedWork::title, canvas));
        // One comparison covers both rows: the title field shows the kept title exactly when
        // restoring was chosen.
        QCOMPARE(screen.titleField()->text() == QStringLiteral("Kept title"), restore);
        if (restore)
            QTRY_COMPARE(raw->titleSaveState(), CanvasEditorVM::SaveState::saved);
    }

    // In the conflict state the screen offers a reload, and asks first when
    // local changes would be lost.
    void conflictOffersAReloadThatWarnsFirst()
    {
        auto vm = std::make_unique<CanvasEditorVM>(newCanvas(), m_env.store());
        CanvasEditorVM *raw = vm.get();
        CanvasScreen screen(std::move(vm));
        screen.resize(900, 700);
        screen.show();
        QTRY_COMPARE(raw->loadState(), CanvasEditorVM::LoadState::ready);
        auto *reload = screen.findChild<QAbstractButton *>(QStringLiteral("canvasReload"));
        QVERIFY(reload);
        QVERIFY(reload->isHidden());

        // An unsaved note is needed for both halves of the test: it gives the next save something
        // to send, and it is the local change the reload would lose.
        QVERIFY(raw->createStickyNote({0, 0, 220, 140}));
        // Only the next save is refused with 409, so the requests made later by the reload go
        // through as usual.
        m_env.failNext("POST", QStringLiteral("/rest/v1/rpc/save_canvas_snapshot"), 409, QStringLiteral("conflict"));
        m_clock.advance(std::chrono::milliseconds(800));
        QTRY_VERIFY(raw->isConflicted());
        QTRY_VERIFY(!reload->isHidden());
        QVERIFY(raw->hasUnsentChanges());

        // The question is the app's danger sheet; Return keeps the local changes: Cancel is first.
        reload->click();
        // A closed sheet may be deleted at any time, so it is followed through a QPointer that
        // turns null by itself. The plain sheet pointer is used only while the sheet is open.
        QPointer<QWidget> box;
        // click() has to return while the question is still up. A sheet that ran its own nested
        // event loop would hold the test on the line above.
        QTRY_VERIFY((box = QApplication::activeModalWidget()) && box->isVisible());
        auto *sheet = qobject_cast<DangerConfirmSheet *>(box);
        QVERIFY2(sheet, box->metaObject()->className());
        QCOMPARE(sheet->focusWidget(), sheet->cancelButton());
        QTest::keyClick(sheet->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!box || !box->isVisible());
        QCoreApplication::processEvents();
        // After Cancel nothing may have changed: the conflict remains and the note is still there,
        // so the same question can be asked again.
        QVERIFY(raw->isConflicted());
        QVERIFY(!notesOf(*raw).isEmpty());

        reload->click();
        QTRY_VERIFY((box = QApplication::activeModalWidget()) && box->isVisible());
        sheet = qobject_cast<DangerConfirmSheet *>(box);
        QVERIFY(sheet);
        QTest::mouseClick(sheet->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY(!box || !box->isVisible());
        QTRY_VERIFY(!raw->isConflicted());
        QTRY_VERIFY(reload->isHidden());
        // The save with the note was refused, so the stored canvas never held it and the reloaded
        // one comes up empty.
        QVERIFY(notesOf(*raw).isEmpty()); // the stored canvas, without the unsent note
    }

private:
    // Creates an untitled canvas in the backend, waits for the answer and returns its id. Creation
    // has to succeed, as the result is dereferenced without a check.
    QUuid newCanvas() { return (**run(m_env.store().createCanvas(std::nullopt)).value).id; }

    // Members are destroyed in reverse order: the surface before the view model it points to, and
    // both before the clock and the backend. Keep this order when adding fields.
    LocalBackendStore m_env;
    ManualClock m_clock;
    std::unique_ptr<CanvasEditorVM> m_vm;
    std::unique_ptr<CanvasSurface> m_surface;
};

QTEST_MAIN(TestCanvasViewSurface)
#include "tst_canvasview_surface.moc"
