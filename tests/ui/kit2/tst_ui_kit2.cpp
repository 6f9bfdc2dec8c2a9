// The second part of the interface kit: placement and dismissal of dropdowns,
// the dropdown control and context menu, the search field, the calendar, the
// date panel and field, settings rows, the select and the usage rows.
#include "DesignSystem/Calendar.h"
#include "DesignSystem/ContextMenu.h"
#include "DesignSystem/DateField.h"
#include "DesignSystem/DatePanel.h"
#include "DesignSystem/DateText.h"
#include "DesignSystem/DropdownPanel.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/ProductDropdown.h"
#include "DesignSystem/SearchField.h"
#include "DesignSystem/SettingsControls.h"
#include "DesignSystem/SettingsSelect.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/UsageRows.h"
#include "Platform/Appearance.h"
#include "Platform/UserSettings.h"
#include "Support/Clock.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QApplication>
#include <QLineEdit>
#include <QDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using Placement = DropdownPlacement::Result;

namespace {

// The lambda ignores the language setting, so names built from it stay English even after a test
// switches the interface language. calendarWeekdaysAndLanguage depends on this to tell the
// caller's texts from the setting's.
CopyLookup englishCopy()
{
    return [](L key) { return WorkspaceCopy::t(key, NativeAppLanguage::english); };
}

// A shown window with a free layout: children are placed by hand.
struct Window {
    // Owns whatever place() puts in it, since Qt deletes children with their parent, so the tests
    // never free the placed widgets. A DropdownPanel on the stack is declared after its Window and
    // is therefore destroyed before its anchor.
    QWidget widget;
    Window(int w = 800, int h = 600)
    {
        widget.resize(w, h);
        widget.show();
        // A widget reports hasFocus() only while its window is the active one. The focus checks in
        // the panel, select, search and date tests need this activation, which the wait below
        // gives time to arrive.
        widget.activateWindow();
        (void)QTest::qWaitForWindowExposed(&widget);
    }
    template <typename T> T *place(T *child, QRect geometry)
    {
        // QWidget::setParent() hides the child, so show() has to come after it. Setting the
        // geometry in between means the child first appears at its final size.
        child->setParent(&widget);
        child->setGeometry(geometry);
        child->show();
        return child;
    }
};

// Press and release: a button left down would turn the next press of it into no event at all.
void press(QWidget *w, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(w, button, Qt::NoModifier, at);
}

// The default (-1, -1) is a marker for the widget's centre and is never sent as a real position. A
// widget 100 by 32 is clicked around (49, 15), because QRect::center() works in whole pixels.
void click(QWidget *w, QPoint at = {-1, -1})
{
    if (at == QPoint(-1, -1))
        at = w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
}

// Without a zone argument QDateTime uses the machine's local time, and the time defaults to noon.
// Seconds are zero, which matters where a result is compared whole, as with the committed values
// in datePanel.
QDateTime local(int y, int mo, int d, int h = 12, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

} // namespace

// The slots run in the order declared here, on one object, so settings, clock and theme overrides
// carry over from one test to the next. init() resets only the language; a test that depends on
// the current time sets the clock itself.
class TstUiKit2 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void placement_data();
    void placement();
    void panelDismissal();
    void panelEscapeAndNesting();
    void panelScrollsLongContent();
    void panelInADialogStaysWhole_data();
    void panelInADialogStaysWhole();

    void dropdownRows();
    void dropdownBindingAndKeys();

    void contextMenu();

    void searchField();

    void calendarGrid_data();
    void calendarGrid();
    void calendarWeekdaysAndLanguage();
    void calendarInteraction();

    void timeInput_data();
    void timeInput();
    void timeStep_data();
    void timeStep();
    void composeTimeAcrossDaylightSaving_data();
    void composeTimeAcrossDaylightSaving();
    void formattedValues();
    void datePanel();
    void dateField();

    void settingsRows();
    void settingsSwitch();

    void selectKeys();
    void selectGeometryAndState();

    void usageFigures_data();
    void usageFigures();
    void usageRowBars();

private:
    // The shared instances set in initTestCase point at these three members, so they must live as
    // long as any widget under test. They do, because the test object outlasts each of its slots.
    MemoryUserSettings m_settings;
    FixedAppearance m_appearance;
    // Time stands still until a test calls setNow(), and the new value then stays. datePanel
    // leaves it at 2 September 2026, which is why dateField starts by setting 15 April again.
    ManualClock m_clock{QDateTime(QDate(2026, 4, 15), QTime(10, 0))};
};

// Runs once, before the first test, so the replacements are in place before any widget is built.
void TstUiKit2::initTestCase()
{
    UserSettings::setShared(&m_settings);
    Appearance::setShared(&m_appearance);
    Clock::setShared(&m_clock);
    // The colour checks compare with the light member of each DS colour, so the theme is pinned
    // here rather than left to the machine's appearance.
    Theme::shared().setOverride(false);
    // Holds for the whole run. settingsSwitch lifts it to watch the knob travel and then puts it
    // back for the tests that follow.
    Theme::shared().setReduceMotionOverride(true);
    // A default-constructed QLocale now means US English on any machine, so grouping and date
    // order do not depend on where the tests run.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Runs before each test function and before each data row. calendarWeekdaysAndLanguage ends with
// the language at zh-CN; without this reset the later date texts would be checked under that
// setting.
void TstUiKit2::init()
{
    m_settings.setValue(NativeLocalization::languageSettingKey, QStringLiteral("en"));
}

// ---- Dropdown panel -------------------------------------------------------

void TstUiKit2::placement_data()
{
    // The expected surfaces follow from a gap of 8 to the anchor, set in placement(), and a margin
    // of 12 to the window edge. An anchor at 100 with height 30 puts a panel below it at 100 + 30
    // + 8 = 138. Numbers are written as 100.0 because Qt Test requires a cell to have exactly its
    // column's type, here qreal.
    QTest::addColumn<QRectF>("anchor");
    QTest::addColumn<QRectF>("visible");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<qreal>("content");
    QTest::addColumn<qreal>("maxHeight"); // 0: none
    QTest::addColumn<bool>("centeredAbove");
    QTest::addColumn<bool>("shadow");
    QTest::addColumn<QRectF>("surface");
    QTest::addColumn<bool>("above");

    const QRectF win(0, 0, 800, 600);
    // The requested 100 is raised to 160; the left edge stays at the anchor's 100.
    QTest::newRow("narrow request takes the minimum 160")
        << QRectF(100, 100, 80, 30) << win << 100.0 << 120.0 << 0.0 << false << false << QRectF(100, 138, 160, 120) << false;
    // Two margins leave 500 − 24 = 476 of the requested 600. Starting at the anchor's 20 it would
    // end at 496, past the limit of 488, so it moves left to 12.
    QTest::newRow("wide request in a 500 window leaves 12 on each side")
        << QRectF(20, 100, 80, 30) << QRectF(0, 0, 500, 600) << 600.0 << 120.0 << 0.0 << false << false
        << QRectF(12, 138, 476, 120) << false;
    QTest::newRow("tiny content is 32 tall")
        << QRectF(100, 100, 80, 30) << win << 200.0 << 10.0 << 0.0 << false << false << QRectF(100, 138, 200, 32) << false;
    // The room below is 600 − 130 − 20 = 450, so 500 would not fit. The cap is applied before the
    // side is chosen: 200 fits, and the panel stays below.
    QTest::newRow("maxHeight caps long content below")
        << QRectF(100, 100, 80, 30) << win << 200.0 << 500.0 << 200.0 << false << false << QRectF(100, 138, 200, 200) << false;
    // Room below: 600 − 530 − 12 − 8 = 50; room above: 500 − 12 − 8 = 480.
    QTest::newRow("near the bottom flips above")
        << QRectF(100, 500, 80, 30) << win << 200.0 << 200.0 << 0.0 << false << false << QRectF(100, 292, 200, 200) << true;
    // The 480 of room above is all used, so the top lands on the margin: 500 − 8 − 480 = 12.
    QTest::newRow("above is cut to the room above")
        << QRectF(100, 500, 80, 30) << win << 200.0 << 700.0 << 0.0 << false << false << QRectF(100, 12, 200, 480) << true;
    // Room above 80, room below 600 − 130 − 20 = 450: too tall for either, below has more.
    QTest::newRow("more room below keeps it below, cut")
        << QRectF(100, 100, 80, 30) << win << 200.0 << 700.0 << 0.0 << false << false << QRectF(100, 138, 200, 450) << false;
    // The boundary case: the height equals the room of 50, and equal counts as fitting. The bottom
    // is 538 + 50 = 588, exactly 12 from the window's edge.
    QTest::newRow("fits below exactly")
        << QRectF(100, 500, 80, 30) << win << 200.0 << 50.0 << 0.0 << false << false << QRectF(100, 538, 200, 50) << false;
    // The anchor's middle is at 350, so a width of 200 starts at 250, and the top is 300 − 8 − 100
    // = 192. The panel would also fit in the 250 below, so this shows that centred mode tries
    // above first.
    QTest::newRow("centred above when it fits above")
        << QRectF(300, 300, 100, 30) << win << 200.0 << 100.0 << 0.0 << true << false << QRectF(250, 192, 200, 100) << true;
    // Room above 300 − 20 = 80 < 100, room below 600 − 330 − 20 = 250.
    QTest::newRow("centred goes below when above is smaller and too small")
        << QRectF(300, 100, 100, 30) << win << 200.0 << 100.0 << 0.0 << true << false << QRectF(250, 138, 200, 100) << false;
    // Above there is 285 − 20 = 265 and below 600 − 315 − 20 = 265. Neither holds 400, the tie
    // goes to above, and the height is cut to 265 with the top at 12.
    QTest::newRow("centred prefers above when the rooms are equal")
        << QRectF(300, 285, 100, 30) << win << 200.0 << 400.0 << 0.0 << true << false << QRectF(250, 12, 200, 265) << true;
    // From the anchor's 700 the panel would end at 900. Its right edge is held at 788, which gives
    // a left of 588.
    QTest::newRow("right edge keeps 12 inside")
        << QRectF(700, 100, 80, 30) << win << 200.0 << 100.0 << 0.0 << false << false << QRectF(588, 138, 200, 100) << false;
    // The window leaves 100 − 24 = 76, less than the usual minimum of 160, so the window limit
    // outranks the minimum width. The left edge is 12 and not the anchor's 50.
    QTest::newRow("left bound wins in a tiny window")
        << QRectF(50, 10, 20, 20) << QRectF(0, 0, 100, 600) << 200.0 << 100.0 << 0.0 << false << false
        << QRectF(12, 38, 76, 100) << false;
    // Only the frame differs from a row without a shadow. placement() derives it from the surface,
    // so the table needs no column for it.
    QTest::newRow("surface shadow: the surface is placed as without it")
        << QRectF(100, 100, 80, 30) << win << 200.0 << 120.0 << 0.0 << false << true << QRectF(100, 138, 200, 120) << false;
}

void TstUiKit2::placement()
{
    QFETCH(QRectF, anchor);
    QFETCH(QRectF, visible);
    QFETCH(qreal, width);
    QFETCH(qreal, content);
    QFETCH(qreal, maxHeight);
    QFETCH(bool, centeredAbove);
    QFETCH(bool, shadow);
    QFETCH(QRectF, surface);
    QFETCH(bool, above);

    DropdownPlacement::Input in;
    in.anchor = anchor;
    in.visible = visible;
    in.width = width;
    in.contentHeight = content;
    // The 0 in the table is this test's own marker. For it the field keeps its default, so place()
    // is not given a cap of zero.
    if (maxHeight > 0)
        in.maxHeight = maxHeight;
    in.gap = 8;
    in.centeredAbove = centeredAbove;
    in.drawsSurfaceShadow = shadow;
    const Placement r = DropdownPlacement::place(in);
    QCOMPARE(r.surface, surface);
    QCOMPARE(r.above, above);
    // The frame is what the overlay widget occupies, the surface is what the user sees. With the
    // shadow the frame is 24 larger on each side: a surface at (100, 138) of 200 by 120 has a
    // frame at (76, 114) of 248 by 168.
    QCOMPARE(r.frame, shadow ? surface.adjusted(-24, -24, 24, 24) : surface);
}

void TstUiKit2::panelDismissal()
{
    Window win;
    auto *anchor = win.place(new QWidget, QRect(100, 100, 120, 30));
    auto *other = win.place(new QWidget, QRect(400, 400, 50, 50));
    auto *content = new QWidget;
    content->setFixedHeight(80);
    DropdownPanel::Options o;
    o.width = 200;
    DropdownPanel panel(anchor, content, o);
    QSignalSpy presented(&panel, &DropdownPanel::presentedChanged);

    panel.setPresented(true);
    QVERIFY(panel.overlay());
    // The overlay is a child of the window, not a window of its own, so its geometry below is in
    // the window's coordinates and can be compared with the placement figures directly.
    QCOMPARE(panel.overlay()->parentWidget(), &win.widget);
    QCOMPARE(panel.overlay()->geometry(), QRect(100, 138, 200, 80));

    // A click inside the panel leaves it open.
    press(content, QPoint(10, 10));
    QVERIFY(panel.isPresented());
    // An outside click closes it and reaches its target.
    press(other, QPoint(5, 5));
    QVERIFY(!panel.isPresented());
    // One signal for opening and one for closing. The click inside sent none, and the outside
    // click did not report the closing twice.
    QCOMPARE(presented.count(), 2);

    // Moving, resizing or deactivating the window closes it.
    for (QEvent::Type type : {QEvent::Resize, QEvent::Move, QEvent::WindowDeactivate}) {
        // Each pass has to open the panel again, because the pass before it ended with the panel
        // closed.
        panel.setPresented(true);
        QVERIFY(panel.isPresented());
        if (type == QEvent::Resize) {
            win.widget.resize(820, 600);
            // The resize is a real one, so pending events are delivered before the check. The
            // other two types are sent directly and take effect before sendEvent() returns.
            QCoreApplication::processEvents();
        } else {
            // A bare QEvent carries the type and no positions, and the window does not really
            // move. Whatever closes the panel on it must go by the type alone.
            QEvent e(type);
            QCoreApplication::sendEvent(&win.widget, &e);
        }
        QVERIFY2(!panel.isPresented(), qPrintable(QString::number(type)));
    }

    // With the surface shadow the overlay is 48 larger and a click in the gutter closes.
    o.drawsSurfaceShadow = true;
    panel.setOptions(o);
    panel.setPresented(true);
    // A gutter of 24 on each side turns 200 by 80 into 248 by 128. The surface keeps its own size
    // and starts at (24, 24) inside the overlay.
    QCOMPARE(panel.overlay()->size(), QSize(248, 128));
    QCOMPARE(panel.surfaceRect(), QRect(24, 24, 200, 80));
    // The point (5, 5) belongs to the overlay widget but lies outside the surface. Dismissal
    // therefore has to test the surface, since a test against the overlay would count this click
    // as inside.
    press(panel.overlay(), QPoint(5, 5));
    QVERIFY(!panel.isPresented());

    // The anchor going away closes it.
    panel.setPresented(true);
    anchor->hide();
    // Checked without running the event loop, so the panel must close while hide() is still being
    // carried out.
    QVERIFY(!panel.isPresented());
}

void TstUiKit2::panelEscapeAndNesting()
{
    Window win;
    auto *anchor = win.place(new QWidget, QRect(100, 100, 120, 30));
    auto *content = new QWidget;
    content->setFixedHeight(120);
    auto *field = new QLineEdit(content);
    field->setGeometry(4, 4, 100, 24);
    bool keepOpen = true;
    int asked = 0;
    DropdownPanel::Options o;
    o.width = 200;
    // The return value decides what Escape does: true keeps the panel open, false lets it close.
    // Capturing by reference lets the test change the answer between two key presses on the same
    // panel.
    o.onEscape = [&] {
        ++asked;
        return keepOpen;
    };
    DropdownPanel panel(anchor, content, o);
    panel.setPresented(true);
    QVERIFY(field->hasFocus()); // takesKey: the panel's first focusable child takes the keyboard

    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(asked, 1);
    QVERIFY(panel.isPresented());
    keepOpen = false;
    QTest::keyClick(field, Qt::Key_Escape);
    // The callback is asked on each Escape, also on the one that closes the panel, so the count
    // goes from 1 to 2.
    QCOMPARE(asked, 2);
    QVERIFY(!panel.isPresented());

    // A dropdown opened from inside the panel: clicks in it do not close the outer one.
    panel.setPresented(true);
    auto *innerContent = new QWidget;
    innerContent->setFixedHeight(60);
    DropdownPanel::Options io;
    io.width = 160;
    // The anchor is the field inside the outer panel's content, and this is what makes the two
    // panels nested. Declared after the outer panel, the inner one is also destroyed before it,
    // while its anchor still exists.
    DropdownPanel inner(field, innerContent, io);
    inner.setPresented(true);
    press(innerContent, QPoint(5, 5));
    QVERIFY(panel.isPresented());
    QVERIFY(inner.isPresented());
    // A click outside both closes both.
    press(&win.widget, QPoint(700, 50));
    QVERIFY(!inner.isPresented());
    QVERIFY(!panel.isPresented());
}

void TstUiKit2::panelScrollsLongContent()
{
    Window win;
    auto *anchor = win.place(new QWidget, QRect(100, 20, 120, 30));
    auto *content = new QWidget;
    content->setFixedHeight(500);
    DropdownPanel::Options o;
    o.width = 200;
    o.maxHeight = 200;
    DropdownPanel panel(anchor, content, o);
    panel.setPresented(true);
    // The window has 600 − 50 − 20 = 530 below the anchor, so the height of 200 comes from
    // maxHeight and not from a lack of room.
    QCOMPARE(panel.overlay()->height(), 200);
    // The content keeps its full 500. Only the viewport is cut, and the remainder is reached by
    // scrolling.
    QCOMPARE(content->height(), 500);
    auto *scroll = panel.overlay()->findChild<QScrollArea *>();
    QVERIFY(scroll);
    QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
}

// A dialog is a small window: a panel that fits on neither side of its anchor slides over
// it, and a dialog too short even for that grows while the panel is open.
void TstUiKit2::panelInADialogStaysWhole_data()
{
    // In all three rows the content is 400 tall and the anchor 30, which is more than either side
    // of the anchor can hold. The rows differ in how the dialog makes room for it.
    QTest::addColumn<int>("dialogHeight");
    QTest::addColumn<int>("anchorTop");
    QTest::addColumn<int>("grownHeight"); // 0: the dialog keeps its size
    QTest::addColumn<QRect>("surface");
    // Room below 500 − 280 − 20 = 200, above 250 − 20 = 230: above has more, so it slides down from the top.
    QTest::newRow("slides over the anchor from above") << 500 << 250 << 0 << QRect(20, 12, 200, 400);
    // Room below 500 − 130 − 20 = 350, above 100 − 20 = 80: it slides up from the bottom.
    QTest::newRow("slides over the anchor from below") << 500 << 100 << 0 << QRect(20, 88, 200, 400);
    // A dialog of 300 leaves 300 − 24 = 276 between the margins. It grows to 400 + 2 · 12 = 424,
    // just enough for the panel to start at 12 and end 12 above the bottom.
    QTest::newRow("a short dialog grows") << 300 << 100 << 424 << QRect(20, 12, 200, 400);
}

void TstUiKit2::panelInADialogStaysWhole()
{
    QFETCH(int, dialogHeight);
    QFETCH(int, anchorTop);
    QFETCH(int, grownHeight);
    QFETCH(QRect, surface);
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    // With this constraint the layout dictates the dialog's size from its size hint, and a plain
    // resize() would not last. Growing for the panel has to work against such a layout, and the
    // old size has to come back afterwards.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(20, anchorTop, 20, 0);
    layout->setSpacing(0);
    auto *anchor = new QWidget;
    anchor->setFixedSize(200, 30);
    layout->addWidget(anchor);
    auto *filler = new QWidget;
    // Fills the height that the top margin and the anchor leave, so the layout adds up to
    // dialogHeight. For the first row that is 500 − 250 − 30 = 220.
    filler->setFixedSize(200, dialogHeight - anchorTop - 30);
    layout->addWidget(filler);
    // Shown without taking the activation that the later tests' windows wait for.
    dialog.setAttribute(Qt::WA_ShowWithoutActivating);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.height(), dialogHeight);

    auto *content = new QWidget;
    content->setFixedHeight(400);
    DropdownPanel::Options o;
    o.width = 200;
    DropdownPanel panel(anchor, content, o);
    panel.setPresented(true);
    // Layout changes are carried out through posted events. They must be delivered before the
    // dialog's height and the overlay's position are measured.
    QCoreApplication::processEvents();
    QVERIFY(panel.isPresented());
    QCOMPARE(dialog.height(), grownHeight ? grownHeight : dialogHeight);
    // The left of 20 is the anchor's, from the layout margin. Sliding up from the bottom gives 500
    // − 12 − 400 = 88, sliding down from the top gives 12.
    QCOMPARE(panel.overlay()->geometry(), surface);
    // A scroll range of zero proves that the content is shown whole. Without this check a panel
    // that was merely cut and made scrollable could go unnoticed inside the right frame.
    QCOMPARE(panel.overlay()->findChild<QScrollArea *>()->verticalScrollBar()->maximum(), 0);

    panel.dismiss();
    QCoreApplication::processEvents();
    // Shrinking back may take several turns of the event loop, so the height is polled until it
    // matches or the time limit of QTRY_COMPARE runs out.
    QTRY_COMPARE(dialog.height(), dialogHeight);
}

// ---- Dropdown control -----------------------------------------------------

void TstUiKit2::dropdownRows()
{
    Window win;
    auto *dd = win.place(new ProductDropdown(220, 6, false), QRect(20, 20, 100, 32));
    int ran = 0;
    DropdownRow *first = dd->addRow(QStringLiteral("Rename"), [&] { ++ran; });
    // Adds 100 instead of 1, so a stray run of the disabled row would stand out in the shared
    // counter as 101 rather than pass for a second run of the first row.
    DropdownRow *disabled = dd->addRow(QStringLiteral("Move"), [&] { ran += 100; });
    disabled->setEnabled(false);
    DropdownRow *danger = dd->addChoice(QStringLiteral("Delete"), true, [] {});
    danger->setDestructive(true);

    click(dd);
    QVERIFY(dd->isPresented());
    // Finds the panel from a widget inside it, so the rows can be traced back to the dropdown that
    // shows them.
    QCOMPARE(DropdownPanel::containing(first), dd->panel());
    click(first);
    QCOMPARE(ran, 1);
    QVERIFY(!dd->isPresented());

    // A disabled row: half opacity, Return does nothing.
    QCOMPARE(DropdownRow::look(false, false, true, false, false).opacity, 0.5);
    QCOMPARE(DropdownRow::look(false, false, true, false, false).background, QColor(Qt::transparent));
    dd->setPresented(true);
    // The panel has to survive this key as well. The trigger test at the end of this function
    // starts from the panel that is open here.
    QTest::keyClick(disabled, Qt::Key_Return);
    QCOMPARE(ran, 1);
    // A destructive row stays in the danger colour when it is the selected choice.
    const DropdownRow::Look d = DropdownRow::look(true, true, false, true, false);
    QCOMPARE(d.text, DS::danger().light);
    QCOMPARE(d.background, DS::actionMuted().light);
    // The same flags as above except the first. Without it the text takes the action colour, which
    // shows that the danger colour above really displaced that of a selected choice.
    QCOMPARE(DropdownRow::look(false, true, false, true, false).text, DS::action().light);

    // Clicking the trigger while open closes it and does not reopen it.
    QVERIFY(dd->isPresented());
    // An outside click closes a panel and still reaches its target, as panelDismissal shows. The
    // trigger must therefore tell a click that has just closed its panel from one that should open
    // it.
    click(dd);
    QVERIFY(!dd->isPresented());
}

void TstUiKit2::dropdownBindingAndKeys()
{
    Window win;
    auto *dd = win.place(new ProductDropdown(200, 6, false), QRect(20, 20, 100, 32));
    QList<DropdownRow *> rows;
    for (int i = 0; i < 12; ++i)
        rows.append(dd->addRow(QStringLiteral("Row %1").arg(i), [] {}));
    QSignalSpy changed(dd, &ProductDropdown::presentedChanged);
    dd->setPresented(true); // the owner opens it without a click
    // Opening from code sends the signal just as a click would, so an owner that mirrors the state
    // stays in step either way.
    QCOMPARE(changed.count(), 1);
    // 12 rows of 32 plus padding exceed 256: the panel is 256 tall and scrolls.
    QCOMPARE(dd->panel()->overlay()->height(), 256);

    // Focus is put on the first row explicitly, so the arrow checks do not depend on which widget
    // took the focus on opening. Each key goes to the row that holds the focus at that moment.
    rows[0]->setFocus();
    QTest::keyClick(rows[0], Qt::Key_Down);
    QVERIFY(rows[1]->hasFocus());
    QTest::keyClick(rows[1], Qt::Key_Up);
    QVERIFY(rows[0]->hasFocus());

    click(dd);
    QVERIFY(!dd->isPresented());
    QCOMPARE(changed.count(), 2);
    // The signal carries the new state: the last of the two reports false, for the closing by the
    // trigger.
    QCOMPARE(changed.last().first().toBool(), false);
}

// ---- Context menu ---------------------------------------------------------

void TstUiKit2::contextMenu()
{
    Window win;
    auto *target = win.place(new QWidget, QRect(50, 50, 300, 200));
    QStringList order;
    QuorrelContextMenu menu(target);

    // No items: nothing opens.
    press(target, QPoint(10, 10), Qt::RightButton);
    QVERIFY(!menu.isOpen());

    int picked = 0;
    menu.setItems({
        {QStringLiteral("Rename"), AppIcon::Edit, false, false, [&] {
             // Records whether the menu is still up at the moment the action runs. The check on
             // order further down expects closed, so the menu must be dismissed before the action
             // is called and not after it.
             order << (menu.isOpen() ? QStringLiteral("open") : QStringLiteral("closed"));
             ++picked;
         }},
        {QStringLiteral("Locked"), AppIcon::Lock, false, true, [&] { picked += 100; }},
        {QStringLiteral("Delete"), AppIcon::Trash, true, false, [] {}},
    });
    // The id is put together from the title, the icon's name and the destructive flag. Two items
    // that agree in all three would share an id.
    QCOMPARE(menu.items()[0].id(), QStringLiteral("Rename-edit-false"));
    QCOMPARE(menu.items()[2].id(), QStringLiteral("Delete-trash-true"));

    // Left clicks pass through to the view.
    press(target, QPoint(10, 10));
    QVERIFY(!menu.isOpen());

    press(target, QPoint(40, 30), Qt::RightButton);
    QVERIFY(menu.isOpen());
    // The visible menu starts 20 right and 28 below the click and is 188 wide.
    const QRect frame = menu.panel()->overlay()->geometry();
    // The press was given in the target's coordinates and the overlay lies in the window's, so the
    // target's origin of (50, 50) is added: (90, 80). This variable hides the click() helper for
    // the rest of the function, and the rows are clicked through QTest::mouseClick.
    const QPoint click(50 + 40, 50 + 30);
    // The overlay has a gutter of 20 around the visible menu. The menu starts at (110, 108), so
    // the overlay itself starts at (90, 88).
    QCOMPARE(frame.topLeft() + QPoint(20, 20), click + QPoint(20, 28));
    QCOMPARE(frame.width() - 40, 188);

    // findChildren() returns the rows in the order they were added, so an index here is the same
    // as in setItems(). The checks on rows[0] and rows[1] count on that.
    const auto rows = menu.panel()->content()->findChildren<QuorrelContextMenuItemRow *>();
    QCOMPARE(rows.size(), 3);
    QVERIFY(!rows[1]->isEnabled());
    QCOMPARE(QuorrelContextMenuItemRow::look(false, true, true, false).opacity, 0.45);
    QCOMPARE(QuorrelContextMenuItemRow::look(false, true, true, false).background, QColor(Qt::transparent));
    QCOMPARE(QuorrelContextMenuItemRow::look(true, true, false, false).background, DS::dangerMuted().light);
    QTest::mouseClick(rows[1], Qt::LeftButton);
    // The locked item would add 100. The counter staying at 0 shows that the click on the disabled
    // row did not reach its action.
    QCOMPARE(picked, 0);
    QTest::mouseClick(rows[0], Qt::LeftButton);
    QCOMPARE(picked, 1);
    QCOMPARE(order, QStringList{QStringLiteral("closed")});
    QVERIFY(!menu.isOpen());

    // A second right click on the same view while open only closes the menu.
    press(target, QPoint(40, 30), Qt::RightButton);
    QVERIFY(menu.isOpen());
    // The point is (300, 70) in the window, above the visible menu that starts at 108. The click
    // therefore lands on the view itself and tests the toggle, not a click on a menu row.
    press(target, QPoint(250, 20), Qt::RightButton);
    QVERIFY(!menu.isOpen());

    // Near the bottom right corner the menu stays inside the window.
    menu.openAt(QPoint(295, 195));
    const QRect corner = menu.panel()->overlay()->geometry();
    QVERIFY(win.widget.rect().contains(corner));
}

// ---- Search field -----------------------------------------------------------

void TstUiKit2::searchField()
{
    Window win;
    auto *field = win.place(new ProductSearchField(QStringLiteral("Search"), QStringLiteral("Clear")), QRect(10, 10, 300, 44));
    // isHidden() asks whether the button itself was hidden, whatever the state of its parents, so
    // it tests the field's own decision.
    QVERIFY(field->clearButton()->isHidden());
    field->lineEdit()->setFocus();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("a"));
    QVERIFY(!field->clearButton()->isHidden());
    QCOMPARE(field->clearButton()->toolTip(), QStringLiteral("Clear"));
    QTest::mouseClick(field->clearButton(), Qt::LeftButton);
    QCOMPARE(field->text(), QString());
    // Clearing must hand the focus back to the edit, so that the user can go on typing. The "b"
    // that follows depends on it in real use.
    QVERIFY(field->lineEdit()->hasFocus());
    QTest::keyClicks(field->lineEdit(), QStringLiteral("b"));
    QCOMPARE(field->text(), QStringLiteral("b"));

    field->setEnabled(false);
    // The text "b" is still there, so it is the disabled state alone that hides the button now.
    QVERIFY(field->clearButton()->isHidden());
    // The field proper lies 4 inside the widget (room for the focus ring), and stays within 64…480 × ≥36.
    QCOMPARE(field->fieldRect(), field->rect().adjusted(4, 4, -4, -4));
    // The limits of the field proper plus 4 on each side for the ring: 64 + 8 = 72 and 36 + 8 =
    // 44. The maximum width follows in the same way, 480 + 8 = 488.
    QCOMPARE(field->minimumSize(), QSize(72, 44));
    QCOMPARE(field->maximumWidth(), 488);
}

// ---- Calendar ---------------------------------------------------------------

void TstUiKit2::calendarGrid_data()
{
    QTest::addColumn<QDate>("month");
    // Weekdays are numbered from 1 for Sunday, so 2 stands for Monday.
    QTest::addColumn<int>("firstWeekday");
    QTest::addColumn<QDate>("firstCell");
    QTest::addColumn<int>("leading");
    // What is left of 42 cells after the leading days and the month itself. For August 2026 with a
    // Sunday start that is 42 − 6 − 31 = 5.
    QTest::addColumn<int>("trailing");

    // February 2027 starts on a Monday and has 28 days.
    QTest::newRow("Monday start, month on a Monday") << QDate(2027, 2, 1) << 2 << QDate(2027, 2, 1) << 0 << 14;
    // August 2026 starts on a Saturday and has 31 days.
    QTest::newRow("Sunday start, 31 days from a Saturday") << QDate(2026, 8, 1) << 1 << QDate(2026, 7, 26) << 6 << 5;
    QTest::newRow("Monday start, 31 days from a Saturday") << QDate(2026, 8, 1) << 2 << QDate(2026, 7, 27) << 5 << 6;
    // The month's first day falls on the first column, so no day of February leads and 42 − 31 =
    // 11 days of April follow.
    QTest::newRow("Sunday start, month on a Sunday") << QDate(2026, 3, 1) << 1 << QDate(2026, 3, 1) << 0 << 11;
}

void TstUiKit2::calendarGrid()
{
    QFETCH(QDate, month);
    QFETCH(int, firstWeekday);
    QFETCH(QDate, firstCell);
    QFETCH(int, leading);
    QFETCH(int, trailing);
    const QList<QDate> days = CalendarGrid::days(month, firstWeekday);
    // The grid keeps six weeks even for February 2027, which would fill exactly four. The
    // calendar's height thus does not change from month to month.
    QCOMPARE(days.size(), 42);
    QCOMPARE(days.first(), firstCell);
    QCOMPARE(DateText::weekdayNumber(days.first()), firstWeekday);
    int before = 0, after = 0;
    for (const QDate &d : days) {
        // A comparison adds 1 or 0. The month is given as its first day, so a date below it is a
        // leading one; the next line gets the last day as the day before the next month's first.
        before += d < month;
        after += d > month.addMonths(1).addDays(-1);
    }
    QCOMPARE(before, leading);
    QCOMPARE(after, trailing);
}

void TstUiKit2::calendarWeekdaysAndLanguage()
{
    const QStringList sundayFirst{"S", "M", "T", "W", "T", "F", "S"};
    // The list comes in starting with Sunday and is rotated by one less than the week's first day:
    // for 2 the leading "S" moves to the end, for 1 the list stays as it is.
    QCOMPARE(CalendarGrid::weekdays(sundayFirst, 2), (QStringList{"M", "T", "W", "T", "F", "S", "S"}));
    QCOMPARE(CalendarGrid::weekdays(sundayFirst, 1), sundayFirst);
    // A rotation of an empty list must give an empty list and not reach for an element that is not
    // there.
    QCOMPARE(CalendarGrid::weekdays({}, 2), QStringList());

    // The interface language decides week start, symbols and titles.
    QCOMPARE(DateText::firstWeekday(QLocale(QStringLiteral("en_US"))), 1);
    QCOMPARE(DateText::firstWeekday(QLocale(QStringLiteral("de_DE"))), 2);
    ProductCalendar cal(local(2026, 8, 10), englishCopy());
    QCOMPARE(cal.monthTitle(), QStringLiteral("August 2026"));
    QCOMPARE(cal.weekdaySymbols(), sundayFirst);
    QCOMPARE(cal.days().first(), QDate(2026, 7, 26));
    // The calendar is not rebuilt or told about the change. It has to read the setting again on
    // each query, since the same object answers in the new language below.
    m_settings.setValue(NativeLocalization::languageSettingKey, QStringLiteral("de"));
    QCOMPARE(cal.weekdaySymbols().first(), QStringLiteral("M"));
    QCOMPARE(cal.weekdaySymbols().last(), QStringLiteral("S"));
    // With weeks starting on Monday, Sunday 26 July drops out and the grid begins one day later
    // than under the English setting.
    QCOMPARE(cal.days().first(), QDate(2026, 7, 27));
    m_settings.setValue(NativeLocalization::languageSettingKey, QStringLiteral("zh-CN"));
    QCOMPARE(cal.monthTitle(), QStringLiteral("2026年8月"));
    QCOMPARE(cal.weekdaySymbols().first(), QStringLiteral("一"));
    // The pattern names only the wanted fields. Their order, the separators and the month's form
    // come from the locale, so yMMMd gives both "Aug 10, 2026" and "10. Aug. 2026".
    QCOMPARE(DateText::format(QDate(2026, 8, 10), QStringLiteral("MMMd"), QLocale(QStringLiteral("zh_CN"))),
             QStringLiteral("8月10日"));
    QCOMPARE(DateText::format(QDate(2026, 8, 10), QStringLiteral("yMMMd"), QLocale(QStringLiteral("en_US"))),
             QStringLiteral("Aug 10, 2026"));
    QCOMPARE(DateText::format(QDate(2026, 8, 10), QStringLiteral("yMMMd"), QLocale(QStringLiteral("de_DE"))),
             QStringLiteral("10. Aug. 2026"));
    // The month buttons are named in the caller's language.
    QCOMPARE(cal.previousButton()->accessibleName(), QStringLiteral("Previous month"));
    // The setting is still zh-CN while the first calendar's buttons speak English. Button names
    // come from the lookup passed in, titles and weekday symbols from the setting, and the second
    // calendar confirms it with a Chinese lookup.
    const CopyLookup zh = [](L key) { return WorkspaceCopy::t(key, NativeAppLanguage::chinese); };
    ProductCalendar zhCal(local(2026, 8, 10), zh);
    QCOMPARE(zhCal.nextButton()->accessibleName(), QStringLiteral("下个月"));
}

void TstUiKit2::calendarInteraction()
{
    m_clock.setNow(local(2026, 4, 15, 10));
    Window win;
    auto *cal = win.place(new ProductCalendar(local(2026, 4, 20, 9, 30), englishCopy()), QRect(10, 10, 296, 276));
    QSignalSpy drafts(cal, &ProductCalendar::draftChanged);
    QCOMPARE(cal->focusedDay(), QDate(2026, 4, 20));

    // Navigation moves the month only; the selected day is still selected when it comes back.
    cal->navigate(3);
    QCOMPARE(cal->displayedMonth(), QDate(2026, 7, 1));
    cal->navigate(-3);
    QCOMPARE(cal->cellState(QDate(2026, 4, 20)), ProductCalendar::CellState::Selected);
    // Browsing three months ahead and back must not report a new draft, or an owner would take it
    // for a choice of day.
    QCOMPARE(drafts.count(), 0);

    // Today's cell: action colour inside the month, tertiary as a leading day, selected when selected.
    QCOMPARE(cal->cellLook(QDate(2026, 4, 15), false).text, DS::action().light);
    cal->navigate(1);
    // With May displayed, 15 April is outside the month, and that outranks its being today. The
    // draft is the 20th, so the selected look plays no part in either check.
    QCOMPARE(cal->cellLook(QDate(2026, 4, 15), false).text, DS::tertiary().light);
    cal->navigate(-1);

    // A trailing day of May: selected, the grid moves to May.
    const QList<QDate> days = cal->days();
    const int trailing = int(days.indexOf(QDate(2026, 5, 2)));
    // April 2026 starts on a Wednesday, so the grid begins on 29 March and 2 May has index 3 + 30
    // + 1 = 34. The bound rules out a leading cell and also the −1 that indexOf() returns for a
    // missing day.
    QVERIFY(trailing > 27);
    QTest::mouseClick(cal->grid(), Qt::LeftButton, Qt::NoModifier, cal->grid()->cellRect(trailing).center().toPoint());
    QCOMPARE(cal->draft().date(), QDate(2026, 5, 2));
    QCOMPARE(cal->displayedMonth(), QDate(2026, 5, 1));
    QCOMPARE(cal->cellState(QDate(2026, 5, 2)), ProductCalendar::CellState::Selected);
    QCOMPARE(cal->cellLook(QDate(2026, 5, 2), false).background, DS::ink().light);

    // A draft set from outside shows its month and forgets the navigation.
    cal->navigate(5);
    // If the five months of browsing were kept as an offset, a draft in July would be shown as
    // December.
    cal->setDraft(local(2026, 7, 3));
    QCOMPARE(cal->displayedMonth(), QDate(2026, 7, 1));

    // Arrow down on the month's last day moves focus a week on, into the next month; the draft stays.
    cal->activate(QDate(2026, 7, 31));
    cal->grid()->setFocus();
    QTest::keyClick(cal->grid(), Qt::Key_Down);
    // The focused day and the draft are separate: arrows move only the focus, 31 July plus seven
    // days, and the displayed month follows it. Return then makes the focused day the draft.
    QCOMPARE(cal->focusedDay(), QDate(2026, 8, 7));
    QCOMPARE(cal->displayedMonth(), QDate(2026, 8, 1));
    QCOMPARE(cal->draft().date(), QDate(2026, 7, 31));
    QTest::keyClick(cal->grid(), Qt::Key_Left);
    QCOMPARE(cal->focusedDay(), QDate(2026, 8, 6));
    QTest::keyClick(cal->grid(), Qt::Key_Return);
    QCOMPARE(cal->draft().date(), QDate(2026, 8, 6));
}

// ---- Date panel and field ----------------------------------------------------

void TstUiKit2::timeInput_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    // Digits are taken in order and the rest is skipped; after two digits the remainder is
    // dropped, so the 3 is lost.
    QTest::newRow("pasted mix") << "1a2b3" << "12";
    QTest::newRow("third digit dropped") << "123" << "12";
    QTest::newRow("no digits") << "ab" << "";
    QTest::newRow("full-width digits are not ASCII") << QString::fromUtf8("１２") << "";
    // The "1" and the combining accent form one character and are dropped together, leaving the 2.
    // A filter that looked at single code units would keep the 1 and give "12".
    QTest::newRow("a digit with a combining mark is no digit") << QString::fromUtf8("1\u03012") << "2";
    QTest::newRow("line breaks") << "1\r\n2" << "12";
}

void TstUiKit2::timeInput()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QCOMPARE(DatePicker::filterTimeInput(typed), kept);

    ProductTimeField field(QStringLiteral("Hour"), 23, englishCopy());
    // insert() puts the whole string in at once, as a paste does. The field must run it through
    // the same filter and cannot count on single key presses.
    field.lineEdit()->insert(typed);
    QCOMPARE(field.value(), kept);
}

void TstUiKit2::timeStep_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("result");
    // Stepping stops at the ends and does not wrap: 23 + 1 stays 23 and does not become 00.
    QTest::newRow("up stops at the limit") << "23" << 1 << 23 << "23";
    QTest::newRow("down stops at zero") << "00" << -1 << 59 << "00";
    // Empty text counts as zero, so one up gives "01", and one down is held at "00".
    QTest::newRow("up from empty") << "" << 1 << 59 << "01";
    QTest::newRow("down from empty") << "" << -1 << 23 << "00";
    QTest::newRow("padded") << "7" << 1 << 23 << "08";
    // The result is brought into range after the step: 75 + 1 = 76 is above 59 and becomes 59. One
    // press thus leads back from any number that is too large.
    QTest::newRow("out of range comes back") << "75" << 1 << 59 << "59";
}

void TstUiKit2::timeStep()
{
    QFETCH(QString, value);
    QFETCH(int, delta);
    QFETCH(int, limit);
    QFETCH(QString, result);
    QCOMPARE(DatePicker::stepTime(value, delta, limit), result);
}

void TstUiKit2::composeTimeAcrossDaylightSaving_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QTime>("wall");
    // The expected value is given in UTC, where each instant has a single name. Berlin is one hour
    // ahead in winter and two in summer.
    QTest::addColumn<QDateTime>("utc");
    // Berlin: on 29 March 2026 02:00 becomes 03:00; on 25 October 2026 03:00 becomes 02:00.
    QTest::newRow("ordinary") << QDate(2026, 3, 28) << QTime(2, 30) << QDateTime(QDate(2026, 3, 28), QTime(1, 30), Qt::UTC);
    // 02:30 does not exist on this day. The next minute that does is 03:00 summer time, which is
    // 01:00 UTC, the same instant as in the two rows that follow.
    QTest::newRow("inside the gap: next existing minute")
        << QDate(2026, 3, 29) << QTime(2, 30) << QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC);
    QTest::newRow("gap start") << QDate(2026, 3, 29) << QTime(2, 0) << QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC);
    QTest::newRow("after the gap") << QDate(2026, 3, 29) << QTime(3, 0) << QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC);
    // 02:30 occurs twice. The first is still summer time, 02:30 − 2 h = 00:30 UTC; the second
    // would be 01:30 UTC.
    QTest::newRow("twice: the first") << QDate(2026, 10, 25) << QTime(2, 30)
                                      << QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC);
    // By 03:00 winter time has begun, so only one hour is taken off and the result is 02:00 UTC.
    QTest::newRow("after the repeat") << QDate(2026, 10, 25) << QTime(3, 0)
                                      << QDateTime(QDate(2026, 10, 25), QTime(2, 0), Qt::UTC);
}

void TstUiKit2::composeTimeAcrossDaylightSaving()
{
    QFETCH(QDate, day);
    QFETCH(QTime, wall);
    QFETCH(QDateTime, utc);
    // The zone is named here so the rows do not depend on the machine's own. It must exist in the
    // system's zone data, and the check stops the row at once if it does not.
    const QTimeZone berlin("Europe/Berlin");
    QVERIFY(berlin.isValid());
    const auto result = DatePicker::composeTime(day, wall, berlin);
    QVERIFY(result);
    // Comparing wall times would not tell the two 02:30 of October apart, so both sides are
    // compared in UTC.
    QCOMPARE(result->toUTC(), utc);
    QCOMPARE(result->time().second(), 0);
}

void TstUiKit2::formattedValues()
{
    const QLocale en(QStringLiteral("en_US"));
    const QLocale de(QStringLiteral("de_DE"));
    // The hour is padded to two digits. The time part looks the same in each language tested here,
    // 21:30 and not 9:30 PM in English; only the date part follows the locale.
    QCOMPARE(DatePicker::formatted(ProductDatePickerMode::Time, local(2026, 5, 4, 7, 5), de), QStringLiteral("07:05"));
    QCOMPARE(DatePicker::formatted(ProductDatePickerMode::DateTime, local(2026, 5, 4, 9, 5), en),
             QStringLiteral("May 4, 2026 \u00B7 09:05"));
    QCOMPARE(DatePicker::formatted(ProductDatePickerMode::DateTime, local(2026, 5, 4, 21, 30), en),
             QStringLiteral("May 4, 2026 \u00B7 21:30"));
    QCOMPARE(DatePicker::formatted(ProductDatePickerMode::Date, local(2026, 5, 4, 21, 30), en), QStringLiteral("May 4, 2026"));
    QCOMPARE(DatePicker::formatted(ProductDatePickerMode::Date, local(2026, 5, 4), QLocale(QStringLiteral("ja_JP"))),
             QStringLiteral("2026年5月4日"));
}

void TstUiKit2::datePanel()
{
    // Two levels are needed. The outer one tells whether commit was called at all, the inner one
    // whether it brought a date or an empty value, which is how clear() reports itself.
    std::optional<std::optional<QDateTime>> committed;
    const auto commit = [&](std::optional<QDateTime> v) { committed = v; };

    ProductDatePanel panel(ProductDatePickerMode::DateTime, englishCopy(), local(2026, 6, 10, 16, 45), commit);
    QCOMPARE(panel.hourField()->value(), QStringLiteral("16"));
    QCOMPARE(panel.minuteField()->value(), QStringLiteral("45"));
    QCOMPARE(panel.nowButton()->text(), QStringLiteral("Now"));
    QCOMPARE(panel.applyButton()->text(), QStringLiteral("Apply"));
    QCOMPARE(panel.hourField()->upArrow()->accessibleName(), QStringLiteral("Hour: Increase"));

    // A single digit is accepted and not padded first: "7" and "5" together make 07:05.
    panel.hourField()->setValue(QStringLiteral("7"));
    panel.minuteField()->setValue(QStringLiteral("5"));
    QVERIFY(panel.applyButton()->isEnabled());
    panel.apply();
    QVERIFY(committed && *committed);
    QCOMPARE(**committed, local(2026, 6, 10, 7, 5));

    // An hour of 24 or a minute of 60 cannot be applied.
    committed.reset();
    panel.hourField()->setValue(QStringLiteral("24"));
    QVERIFY(!panel.applyButton()->isEnabled());
    // Called directly, past the disabled button, so apply() has to make the range check itself.
    // The text "24" has two digits and passes the input filter; only this check stops it.
    panel.apply();
    QVERIFY(!committed);
    // The hour is made valid again first, so the minute of 60 is the only thing left that can
    // block.
    panel.hourField()->setValue(QStringLiteral("23"));
    panel.minuteField()->setValue(QStringLiteral("60"));
    QVERIFY(!panel.canApply());

    // Now sets the draft and both texts and commits nothing; the calendar follows.
    m_clock.setNow(local(2026, 9, 2, 8, 3));
    panel.setToNow();
    QVERIFY(!committed);
    QCOMPARE(panel.hourField()->value(), QStringLiteral("08"));
    QCOMPARE(panel.minuteField()->value(), QStringLiteral("03"));
    QCOMPARE(panel.calendar()->displayedMonth(), QDate(2026, 9, 1));

    panel.clear();
    // Commit was called, with an empty value. Together with the reset above this separates
    // clearing from doing nothing.
    QVERIFY(committed && !*committed);

    // Date mode: always applicable, commits the start of the selected day.
    ProductDatePanel datePanel(ProductDatePickerMode::Date, englishCopy(), local(2026, 6, 10, 16, 45), commit);
    // A date panel has no time fields and hourField() returns null; in the same way calendar() is
    // null in time mode. Callers must go by the mode before they use either.
    QVERIFY(!datePanel.hourField());
    QCOMPARE(datePanel.nowButton()->text(), QStringLiteral("Today"));
    QVERIFY(datePanel.canApply());
    datePanel.apply();
    // The 16:45 of the draft is dropped and the day starts at 00:00. The time panel below does the
    // opposite: it keeps the day and the minute of 45 and changes only the hour.
    QCOMPARE(**committed, local(2026, 6, 10, 0, 0));

    // Time mode: no calendar, the day of the draft stays.
    ProductDatePanel timePanel(ProductDatePickerMode::Time, englishCopy(), local(2026, 6, 10, 16, 45), commit);
    QVERIFY(!timePanel.calendar());
    timePanel.hourField()->setValue(QStringLiteral("09"));
    timePanel.apply();
    QCOMPARE(**committed, local(2026, 6, 10, 9, 45));
}

void TstUiKit2::dateField()
{
    Window win;
    m_clock.setNow(local(2026, 4, 15, 10, 20));
    auto *field = win.place(new ProductDateField(QStringLiteral("Reminder"), ProductDatePickerMode::DateTime, englishCopy()),
                            QRect(20, 20, 384, 36));
    QCOMPARE(field->displayText(), QString());
    QCOMPARE(field->maximumWidth(), 384);

    click(field);
    QVERIFY(field->isOpen());
    QCOMPARE(field->datePanel()->draft(), local(2026, 4, 15, 10, 20)); // empty field: now
    QCOMPARE(field->panel()->options().width, 384.0);
    // Change the day, then click outside: the value stays empty.
    field->datePanel()->calendar()->activate(QDate(2026, 4, 22));
    press(&win.widget, QPoint(700, 500));
    QVERIFY(!field->isOpen());
    QVERIFY(!field->value());

    click(field);
    // The abandoned 22nd is gone: each opening starts from the field's value, or from the current
    // time while the field is empty.
    QCOMPARE(field->datePanel()->calendar()->draft().date(), QDate(2026, 4, 15));
    field->datePanel()->calendar()->activate(QDate(2026, 4, 22));
    field->datePanel()->hourField()->setValue(QStringLiteral("21"));
    field->datePanel()->minuteField()->setValue(QStringLiteral("30"));
    click(field->datePanel()->applyButton());
    QVERIFY(!field->isOpen());
    QCOMPARE(field->value(), std::optional(local(2026, 4, 22, 21, 30)));
    QCOMPARE(field->displayText(), QStringLiteral("Apr 22, 2026 \u00B7 21:30"));
    QVERIFY(field->hasFocus());

    // Opening again starts from the value; Escape closes and keeps it.
    click(field);
    QCOMPARE(field->datePanel()->draft(), local(2026, 4, 22, 21, 30));
    // The key goes to an edit deep inside the panel and still has to close the dropdown.
    // Afterwards the focus returns to the field and not to a widget that has just been hidden.
    QTest::keyClick(field->datePanel()->hourField()->lineEdit(), Qt::Key_Escape);
    QVERIFY(!field->isOpen());
    QVERIFY(field->hasFocus());
    QVERIFY(field->value());

    // Disabling closes the dropdown.
    click(field);
    QVERIFY(field->isOpen());
    // Nothing else takes the dropdown down in this case, and an open one could still commit to a
    // field that no longer accepts input.
    field->setEnabled(false);
    QVERIFY(!field->isOpen());

    // A time field asks 240 for its dropdown.
    auto *timeField = win.place(new ProductDateField(QStringLiteral("Time"), ProductDatePickerMode::Time, englishCopy()),
                                QRect(20, 100, 240, 36));
    click(timeField);
    QCOMPARE(timeField->panel()->options().width, 240.0);
    QVERIFY(!timeField->datePanel()->calendar());
}

// ---- Settings rows ------------------------------------------------------------

void TstUiKit2::settingsRows()
{
    // The figures fit 42 per cent of the row's width less 40, held between 0 and 190: 0.42 · 360 =
    // 151.2, while 0.42 · 460 = 193.2 is cut to 190. At 40 nothing is left, and at 20 the result
    // would be negative without the lower bound.
    QCOMPARE(SettingsRow::selectorWidth(400), 151.2);
    QCOMPARE(SettingsRow::selectorWidth(500), 190.0);
    QCOMPARE(SettingsRow::selectorWidth(40), 0.0);
    QCOMPARE(SettingsRow::selectorWidth(20), 0.0);

    Window win;
    auto *select = new SettingsSelect({{1, QStringLiteral("One")}}, 1);
    auto *row = win.place(new SettingsRow(QStringLiteral("Language"), std::nullopt, true, select), QRect(0, 0, 400, 76));
    QCOMPARE(select->selectorWidth(), 151.2);
    // The exact 151.2 is kept as the selector's width, while the widget itself has whole pixels.
    QCOMPARE(select->width(), 151);
    row->resize(600, 76);
    // The row passes a new width to its select on each resize. Here 0.42 · 560 = 235.2 is above
    // the cap, so it becomes 190.
    QCOMPARE(select->width(), 190);

    // A disabled menu row: no chevron, no action.
    int ran = 0;
    auto *menuRow = win.place(new SettingsMenuRow(AppIcon::Settings, QStringLiteral("General"), std::nullopt, true, true,
                                                  true, [&] { ++ran; }),
                              QRect(0, 100, 400, 76));
    QVERIFY(!menuRow->showsChevron());
    click(menuRow);
    QCOMPARE(ran, 0);
    QVERIFY(menuRow->cursor().shape() != Qt::PointingHandCursor);

    // Trailing slot of an action row.
    QCOMPARE(SettingsActionRow::trailingIcon(std::nullopt, true, true), std::nullopt);
    // An icon given by the caller is shown whatever the first flag says. The caret appears only
    // when there is no icon and that flag is false.
    QCOMPARE(SettingsActionRow::trailingIcon(AppIcon::Trash, true, true), std::optional(AppIcon::Trash));
    QCOMPARE(SettingsActionRow::trailingIcon(AppIcon::External, false, true), std::optional(AppIcon::External));
    QCOMPARE(SettingsActionRow::trailingIcon(std::nullopt, false, true), std::optional(AppIcon::CaretRight));

    // A settings row's detail is cut to two lines; other rows wrap without limit.
    const QString longDetail = QStringLiteral("word ").repeated(60);
    SettingsRowText cut(QStringLiteral("Title"), longDetail, 2, 2);
    SettingsRowText full(QStringLiteral("Title"), longDetail, 4, 0);
    QCOMPARE(cut.detailLines(200).size(), 2);
    // The character is the ellipsis. It has to be on the last of the two kept lines, so the reader
    // can see that the detail goes on.
    QVERIFY(cut.detailLines(200).last().endsWith(QChar(0x2026)));
    QVERIFY(full.detailLines(200).size() > 3);

    // PillButton disabled: no action.
    int pill = 0;
    auto *pb = win.place(new PillButton(QStringLiteral("Edit"), true, [&] { ++pill; }), QRect(0, 200, 80, 30));
    click(pb);
    QCOMPARE(pill, 0);
}

void TstUiKit2::settingsSwitch()
{
    Window win;
    auto *sw = win.place(new SettingsSwitch(QStringLiteral("Sync"), false, false), QRect(10, 10, 40, 24));
    QCOMPARE(sw->size(), QSize(40, 24));
    click(sw);
    QVERIFY(sw->isOn());
    // Reduce motion is on in these tests: the knob is at its end at once.
    QCOMPARE(sw->knobPosition(), 1.0);
    // With motion allowed the click starts an animation, so the state and the knob part for a
    // moment: isOn() is false at once, while the position still has to run from 1 to 0.
    Theme::shared().setReduceMotionOverride(false);
    click(sw);
    QVERIFY(!sw->isOn());
    QVERIFY(sw->knobPosition() > 0.0); // still travelling
    QTRY_COMPARE(sw->knobPosition(), 0.0);
    // The theme is shared by all tests, so the override set in initTestCase is restored before the
    // next one runs.
    Theme::shared().setReduceMotionOverride(true);

    auto *off = win.place(new SettingsSwitch(QStringLiteral("Locked"), true, true), QRect(10, 50, 40, 24));
    click(off);
    // The switch was created on and disabled, so it must still be on after the click.
    QVERIFY(off->isOn());
}

// ---- Settings select -----------------------------------------------------------

void TstUiKit2::selectKeys()
{
    Window win;
    auto *select = win.place(new SettingsSelect({{QStringLiteral("a"), QStringLiteral("A")},
                                                 {QStringLiteral("b"), QStringLiteral("B")},
                                                 {QStringLiteral("c"), QStringLiteral("C")}},
                                                QStringLiteral("b")),
                             QRect(20, 20, 190, 36));
    QCOMPARE(select->label(), QStringLiteral("B"));
    select->setFocus();
    QTest::keyClick(select, Qt::Key_Down);
    QVERIFY(select->isOpen());
    // The first Down only opens the list and does not move: the highlight starts on the selected
    // "b", index 1. The menu then holds the focus, so later keys are sent to it and not to the
    // trigger.
    QCOMPARE(select->highlighted(), 1);
    QVERIFY(select->menu()->hasFocus());
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(select->menu(), Qt::Key_Down);
    // Three steps in a list of three come full circle: 1, 2, 0, 1.
    QCOMPARE(select->highlighted(), 1);
    QTest::keyClick(select->menu(), Qt::Key_Up);
    QTest::keyClick(select->menu(), Qt::Key_Up);
    QCOMPARE(select->highlighted(), 2); // wrapped from the first to the last
    QTest::keyClick(select->menu(), Qt::Key_Down);
    QCOMPARE(select->highlighted(), 0); // and from the last to the first
    QTest::keyClick(select->menu(), Qt::Key_End);
    QCOMPARE(select->highlighted(), 2);
    QTest::keyClick(select->menu(), Qt::Key_Home);
    QCOMPARE(select->highlighted(), 0);
    QTest::keyClick(select->menu(), Qt::Key_Left); // nothing
    QCOMPARE(select->highlighted(), 0);
    QTest::keyClick(select->menu(), Qt::Key_Space);
    QCOMPARE(select->selection().toString(), QStringLiteral("a"));
    QVERIFY(!select->isOpen());
    QVERIFY(select->hasFocus());

    // End on the trigger opens on the last row; Escape closes and focuses the trigger.
    QTest::keyClick(select, Qt::Key_End);
    QVERIFY(select->isOpen());
    QCOMPARE(select->highlighted(), 2);
    QTest::keyClick(select->menu(), Qt::Key_Escape);
    QVERIFY(!select->isOpen());
    QVERIFY(select->hasFocus());
    QCOMPARE(select->selection().toString(), QStringLiteral("a"));

    // Return after the options shrank below the highlight: nothing chosen, the list stays open.
    QTest::keyClick(select, Qt::Key_End);
    // The highlight is on index 2 when the list shrinks to a single row. Return has to compare the
    // highlight with the current options before it takes one.
    select->setOptions({{QStringLiteral("a"), QStringLiteral("A")}});
    QTest::keyClick(select->menu(), Qt::Key_Return);
    QVERIFY(select->isOpen());
    QCOMPARE(select->selection().toString(), QStringLiteral("a"));
    select->setOpen(false);

    // Disabled: closes when open, ignores arrows, lets Home and End pass on.
    select->setOptions({{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("b"), QStringLiteral("B")}});
    select->setOpen(true);
    select->setDisabled(true);
    QVERIFY(!select->isOpen());
    QVERIFY(!select->openAtBoundary(0));
    QTest::keyClick(select, Qt::Key_Down);
    QVERIFY(!select->isOpen());
}

void TstUiKit2::selectGeometryAndState()
{
    // The heights fit 32 for each row plus 8 in all: 3 · 32 + 8 = 104. Ten rows would need 328 and
    // are held at 256, so that list scrolls.
    QCOMPARE(SettingsSelectMenu::frameHeight(3), 104);
    QCOMPARE(SettingsSelectMenu::frameHeight(10), 256);

    Window win;
    QList<SettingsSelectOption> ten;
    for (int i = 0; i < 10; ++i)
        ten.append({i, QStringLiteral("Option %1").arg(i)});
    auto *select = win.place(new SettingsSelect(ten, 9, false, QStringLiteral("Model")), QRect(20, 20, 120, 36));
    // The geometry given by place() does not count as a selector width. Only setSelectorWidth()
    // changes it, and it resizes the control as well.
    QCOMPARE(select->selectorWidth(), SettingsSelect::kDefaultWidth);
    select->setSelectorWidth(120);
    QCOMPARE(select->size(), QSize(120, 36));
    QCOMPARE(select->accessibleName(), QStringLiteral("Model"));
    QCOMPARE(select->accessibleDescription(), QStringLiteral("Option 9"));

    click(select);
    QVERIFY(select->isOpen());
    // The control is 120 wide but its dropdown takes the minimum of 160 that placement enforces.
    QCOMPARE(select->panel()->overlay()->size(), QSize(160, 256));
    // The selected last row was scrolled into view.
    auto *bar = select->menu()->scrollArea()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // The selected index 9 is the last row, so bringing it into view means scrolling to the very
    // end.
    QCOMPARE(bar->value(), bar->maximum());
    // Clicking the trigger while open closes without reopening.
    click(select);
    QVERIFY(!select->isOpen());

    // A selection that matches nothing: first label, first row highlighted, no check.
    select->setSelection(42);
    QCOMPARE(select->label(), QStringLiteral("Option 0"));
    // The fallback to 0 gives the keyboard a row to start from, though no option has the value 42.
    QCOMPARE(select->selectedIndex(), 0);

    // Without an accessibility title the label names it and the value is empty.
    SettingsSelect plain({{1, QStringLiteral("One")}}, 1);
    QCOMPARE(plain.accessibleName(), QStringLiteral("One"));
    QCOMPARE(plain.accessibleDescription(), QString());

    // No options: empty text, not dimmed, unusable.
    SettingsSelect empty({}, QVariant());
    QCOMPARE(empty.label(), QString());
    // Two different states: the widget is disabled in Qt's sense because there is nothing to
    // choose, while the select's own disabled flag, which dims it, stays off.
    QVERIFY(!empty.isEnabled());
    QVERIFY(!empty.isDisabled());
}

// ---- Usage rows ---------------------------------------------------------------

void TstUiKit2::usageFigures_data()
{
    // The cells are wrapped in qint64() because a plain literal is an int, and Qt Test would
    // reject it for this column.
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<qint64>("reserved");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<qreal>("fraction");
    QTest::addColumn<QStringList>("legend");

    QTest::newRow("plain") << qint64(5000) << qint64(1234) << qint64(0) << "1,234 / 5,000" << 0.2468 << QStringList{"Resets soon"};
    // A limit of zero must give an empty bar without a division by zero.
    QTest::newRow("no limit") << qint64(0) << qint64(12) << qint64(0) << "12 / 0" << 0.0 << QStringList{"Resets soon"};
    // 250 / 100 would be 2.5. The bar stops at full while the figure still shows the real numbers.
    QTest::newRow("more than the limit") << qint64(100) << qint64(250) << qint64(0) << "250 / 100" << 1.0
                                         << QStringList{"Resets soon"};
    QTest::newRow("overdrawn stays an empty bar") << qint64(100) << qint64(-20) << qint64(0) << "-20 / 100" << 0.0
                                                  << QStringList{"Resets soon"};
    // The held amount leads the legend and is listed only when something is reserved; the rows
    // with 0 have no such entry.
    QTest::newRow("reserved") << qint64(100) << qint64(50) << qint64(20) << "50 / 100" << 0.5
                              << QStringList{"Held 20", "Resets soon"};
}

void TstUiKit2::usageFigures()
{
    QFETCH(qint64, limit);
    QFETCH(qint64, remaining);
    QFETCH(qint64, reserved);
    QFETCH(QString, figure);
    QFETCH(qreal, fraction);
    QFETCH(QStringList, legend);
    AgentCreditUsage usage;
    usage.creditLimit = limit;
    usage.creditsRemaining = remaining;
    usage.creditsReserved = reserved;
    QCOMPARE(UsageFigures::creditsFigure(usage), figure);
    QCOMPARE(UsageFigures::creditsFraction(usage), fraction);
    QCOMPARE(UsageFigures::creditsLegend(usage, QStringLiteral("Held"), QStringLiteral("Resets soon"), std::nullopt), legend);
    // A window text goes in front of the other entries, also in the row that has a held amount.
    QCOMPARE(UsageFigures::creditsLegend(usage, QStringLiteral("Held"), QStringLiteral("Resets soon"), QStringLiteral("Window")).first(),
             QStringLiteral("Window"));
}

void TstUiKit2::usageRowBars()
{
    // A missing size and a negative one are both shown as zero.
    QCOMPARE(UsageFigures::formatBytes(std::nullopt), QStringLiteral("0 B"));
    QCOMPARE(UsageFigures::formatBytes(-5), QStringLiteral("0 B"));
    QCOMPARE(UsageFigures::formatBytes(1023), QStringLiteral("1023 B"));
    // Kilobytes are cut to whole numbers and not rounded: 1536 / 1024 = 1.5 gives 1. This also
    // keeps 1048575, one byte short of a megabyte, at 1023 KB instead of 1024 KB. From a megabyte
    // on, one decimal is shown.
    QCOMPARE(UsageFigures::formatBytes(1536), QStringLiteral("1 KB"));
    QCOMPARE(UsageFigures::formatBytes(1048575), QStringLiteral("1023 KB"));
    QCOMPARE(UsageFigures::formatBytes(1048576), QStringLiteral("1.0 MB"));
    QCOMPARE(UsageFigures::formatBytes(1572864), QStringLiteral("1.5 MB"));
    QCOMPARE(UsageFigures::formatBytes(2147483648LL), QStringLiteral("2.0 GB"));

    StorageUsage none;
    QCOMPARE(UsageFigures::storageFigure(none, QStringLiteral("Unlimited")), QStringLiteral("0 B / 0 B"));
    QCOMPARE(UsageFigures::storageFraction(none), std::optional<qreal>(0.0));
    StorageUsage unlimited;
    unlimited.storageUnlimited = true;
    // 1073741824 is 1024 cubed, one gigabyte as formatBytes() counts it.
    unlimited.storageUsedBytes = qint64(3.2 * 1073741824.0);
    QCOMPARE(UsageFigures::storageFigure(unlimited, QStringLiteral("Unlimited")), QStringLiteral("3.2 GB \u00B7 Unlimited"));
    // No value is not the same as 0.0. Without a limit there is no share to show, so the row
    // leaves out the bar, whereas the empty usage above gets a bar with no fill.
    QCOMPARE(UsageFigures::storageFraction(unlimited), std::nullopt);
    StorageUsage half;
    half.storageLimitBytes = 1000;
    half.storageUsedBytes = 500;
    half.imageBytes = 2048;
    half.documentBytes = 10;
    QCOMPARE(UsageFigures::storageLegend(half, QStringLiteral("Images"), QStringLiteral("Documents")),
             (QStringList{"Images 2 KB", "Documents 10 B"}));

    Window win;
    AgentCreditUsage overdrawn;
    overdrawn.creditLimit = 100;
    overdrawn.creditsRemaining = -40;
    auto *credits = win.place(new SettingsCreditsRow(QStringLiteral("Credits"), overdrawn, {}, {}, {}, QStringLiteral("Held"),
                                                     QStringLiteral("Resets"), std::nullopt, false),
                              QRect(0, 0, 500, 76));
    // The remaining −40 must not become a negative width. The track is still there, so the row
    // shows an empty bar.
    QCOMPARE(credits->barFill().width(), 0.0);
    QVERIFY(credits->barTrack().width() > 0);
    auto *storage = win.place(new SettingsStorageRow(QStringLiteral("Storage"), half, QStringLiteral("Images"),
                                                     QStringLiteral("Documents"), QStringLiteral("Unlimited"), true),
                              QRect(0, 100, 500, 76));
    // 500 of 1000 bytes are used, which fills half of the track.
    QCOMPARE(storage->barFill().width(), storage->barTrack().width() / 2);
    auto *noBar = win.place(new SettingsStorageRow(QStringLiteral("Storage"), unlimited, QStringLiteral("Images"),
                                                   QStringLiteral("Documents"), QStringLiteral("Unlimited"), true),
                            QRect(0, 200, 500, 76));
    // A null track means that no bar is laid out at all, the counterpart of the missing fraction
    // checked above.
    QVERIFY(noBar->barTrack().isNull());
}

// Supplies main(), with a QApplication that the widgets need before any is created. The include
// after it brings in the code moc generates for a class with Q_OBJECT declared in a .cpp file;
// without it the program would not link.
QTEST_MAIN(TstUiKit2)
#include "tst_ui_kit2.moc"
