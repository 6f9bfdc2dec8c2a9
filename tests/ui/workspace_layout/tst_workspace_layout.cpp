// The signed-in window's column engine: the row's widths for a window width,
// the resize drags and their stored widths, the width session, the animated
// transitions and their freeze release, the window's shortcuts and the sidebar
// toggle. Time runs on a manual clock; the view model is a small fake.

#include "DesignSystem/DS.h"
#include "DesignSystem/Glass.h"
#include "DesignSystem/Theme.h"
#include "Platform/UserSettings.h"
#include "Support/Clock.h"
#include "Window/ShellControls.h"
#include "Workspace/Layout/ShellLayoutModel.h"
#include "Workspace/Layout/WorkspaceShellState.h"

#include <QAction>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

// Checks the workspace shell's column arithmetic and its state machine against exact numbers.
// Plain inputs go straight through layoutMetrics(), while the stateful cases build a
// WorkspaceShellState on a fake model, feed it window widths, tab selections and drags, then read
// back its widths, freezes and stored settings. Settings and clock are process-wide shared
// objects, so init() installs fresh ones before each case and cleanup() detaches them before they
// are destroyed. Animations advance when a case moves the manual clock. Cases that need a width
// session must both select a tab and give a window width.
Q_DECLARE_METATYPE(ShellLayoutInputs)
Q_DECLARE_METATYPE(LayoutRequest)

namespace {

// The view model's side of the shell: flags with change signals, and a log of
// what the shortcuts asked for.
class FakeShellModel final : public ShellLayoutModel {
public:
    // These stay public so a case can set a flag directly, without a signal, to arrange a starting
    // state. The setters go through change() and do notify, so the two ways of writing a flag test
    // different things. The library is the default section, which is why most drag cases meet the
    // room cap.
    bool expanded = false, folded = false, fullscreen = false, library = true, panel = false, sheet = false;
    std::optional<QUuid> tab;
    // Requests are appended in call order, so comparing the whole list also catches a shortcut
    // that fired twice or at the wrong moment.
    QStringList calls;

    bool detailExpanded() const override { return expanded; }
    void setDetailExpanded(bool v) override { change(expanded, v, &ShellLayoutModel::detailExpandedChanged); }
    bool rightWindowCollapsed() const override { return folded; }
    void setRightWindowCollapsed(bool v) override { change(folded, v, &ShellLayoutModel::rightWindowCollapsedChanged); }
    bool detailFullscreen() const override { return fullscreen; }
    void setDetailFullscreen(bool v) override { change(fullscreen, v, &ShellLayoutModel::detailFullscreenChanged); }
    bool inLibrary() const override { return library; }
    std::optional<QUuid> selectedTabId() const override { return tab; }
    bool deferredPanelShown() const override { return panel; }
    bool sheetShown() const override { return sheet; }
    void openAddMenu() override { calls << QStringLiteral("add"); }
    void openSettingsRoot() override { calls << QStringLiteral("settings"); }
    // Logs the request even when the panel is already closed. Closing goes through change(), so
    // the signal that disables the Escape shortcut follows from the dismissal itself.
    void dismissDeferredPanel() override
    {
        calls << QStringLiteral("dismiss");
        change(panel, false, &ShellLayoutModel::deferredPanelShownChanged);
    }

    void setLibrary(bool v) { change(library, v, &ShellLayoutModel::sectionChanged); }
    // Turns a small number into a repeatable id by padding it to twelve decimal digits in the last
    // UUID group: 1 becomes ...-000000000001. The same number therefore gives the same tab, and
    // selecting it twice emits nothing. nullopt closes the selection.
    void selectTab(std::optional<int> n)
    {
        const std::optional<QUuid> id = n ? std::optional<QUuid>(QUuid::fromString(
                                                QStringLiteral("00000000-0000-0000-0000-%1").arg(*n, 12, 10, QLatin1Char('0'))))
                                          : std::nullopt;
        change(tab, id, &ShellLayoutModel::selectedTabChanged);
    }
    void setPanel(bool v) { change(panel, v, &ShellLayoutModel::deferredPanelShownChanged); }
    void setSheet(bool v) { change(sheet, v, &ShellLayoutModel::sheetShownChanged); }

private:
    // T is deduced from both arguments, so field and value must have exactly the same type; this
    // is why selectTab() builds a full optional before calling.
    template <class T>
    void change(T &field, const T &value, void (ShellLayoutModel::*signal)())
    {
        // An unchanged value stays silent. Without this, a case that counts generations or signals
        // would also count repeats that changed nothing.
        if (field == value)
            return;
        // The field is written before the signal goes out, because slots connected directly run
        // inside the emit and read the flag back through the getters.
        field = value;
        emit(this->*signal)();
    }
};

// The row's top leading corner as the shell paints it, for the toggle button's picture.
class Corner : public QWidget {
protected:
    // The colour is resolved at paint time against the current theme, so the same class serves the
    // light and the dark pass, and a pixel outside the button gives the exact background to
    // compare with.
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), DS::bg().resolve(Theme::shared().isDark()));
    }
};

// An open detail panel with everything else at its default: the starting point that the table rows
// below edit one field at a time.
ShellLayoutInputs detailInputs()
{
    ShellLayoutInputs in;
    in.detailOpen = true;
    return in;
}

// A request that carries just a window width. The optional overrides keep their defaults, so the
// row is decided by the inputs.
LayoutRequest at(qreal width)
{
    LayoutRequest r;
    r.appWidth = width;
    return r;
}

// Shares of a width such as 1012.2 have no exact binary form, so an exact comparison could fail on
// the last bit. The tolerance is far below a pixel.
bool near(qreal a, qreal b)
{
    return std::abs(a - b) < 1e-6;
}

} // namespace

// Reports the expression text with both numbers on failure. The arguments are expanded more than
// once, so pass expressions without side effects. Like QVERIFY2, it returns from the calling
// function when it fails.
#define QCOMPARE_WIDTH(actual, expected)                                                                               \
    QVERIFY2(near(actual, expected), qPrintable(QStringLiteral("%1 = %2, expected %3").arg(#actual).arg(actual).arg(expected)))

// Qt Test runs each private slot as a case and calls a slot named with the suffix _data first to
// fill its table. init() and cleanup() wrap every table row, so no settings, clock or model carry
// over from one row to the next.
class TestWorkspaceLayout : public QObject {
    Q_OBJECT

private slots:
    // The shared settings and clock are installed before a case constructs its
    // WorkspaceShellState, which reads stored widths at construction. setShared() gets a raw
    // pointer; the object stays owned by this class.
    void init()
    {
        m_settings = std::make_unique<MemoryUserSettings>();
        UserSettings::setShared(m_settings.get());
        m_clock = std::make_unique<ManualClock>();
        Clock::setShared(m_clock.get());
        // Forces motion on whatever the desktop's accessibility setting is, since the transition
        // cases expect animations to run.
        Theme::shared().setReduceMotionOverride(false);
        m_model = std::make_unique<FakeShellModel>();
    }
    // Takes things down in the reverse order of init(). Each shared pointer is cleared before its
    // object is destroyed, so the process-wide accessor never holds a dangling pointer. The state
    // objects are locals of the cases and are gone by now, so the model can go first.
    void cleanup()
    {
        m_model.reset();
        Clock::setShared(nullptr);
        m_clock.reset();
        UserSettings::setShared(nullptr);
        m_settings.reset();
        Theme::shared().setReduceMotionOverride(std::nullopt);
    }

    // ---- The row's widths ----

    void rowWidthsFollowTheWindowAndTheShellState_data()
    {
        // The columns are matched to the values by position, and QFETCH later looks them up by
        // name and type. That is why the numbers in the rows end in a dot: an int would not match
        // a qreal column.
        QTest::addColumn<ShellLayoutInputs>("in");
        QTest::addColumn<LayoutRequest>("request");
        QTest::addColumn<qreal>("preferred");
        QTest::addColumn<qreal>("detail");
        QTest::addColumn<qreal>("sidebarFrame");
        QTest::addColumn<qreal>("main");
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<bool>("sidebarIsCollapsed");

        const ShellLayoutInputs base = detailInputs();
        // Copies the base inputs and applies one edit to the copy, so a row shows exactly which
        // fields differ from a plain open detail panel.
        auto with = [&](auto edit) {
            ShellLayoutInputs in = base;
            edit(in);
            return in;
        };
        // The room cap decides here: 1320 − 232 for the sidebar − 360 for the main column and its
        // hairline = 728. The main column itself is then 359, one point less for the hairline.
        QTest::newRow("1320 library, nothing stored") << base << at(1320) << 728. << 728. << 232. << 359. << true << false;
        // Wide enough for a share of the content: (1920 − 232 − 1) × 0.6 = 1012.2, which is below
        // the room of 1328.
        QTest::newRow("1920 library") << base << at(1920) << 1012.2 << 1012.2 << 232. << 674.8 << false << false;
        // The room wins over the lower bound of 560 that applies to drags: 1080 − 232 − 360 = 488.
        QTest::newRow("1080 library: room cap under the lower bound") << base << at(1080) << 488. << 488. << 232. << 359. << true << false;
        QTest::newRow("1320 digest: sidebar leaves the row")
            << with([](auto &in) { in.inLibrary = false; }) << at(1320) << 792. << 792. << 0. << 527. << true << false;
        // Without the sidebar the room is 960, so a share decides again, and it is larger for
        // narrow content: (1320 − 1) × 0.68 = 896.92.
        QTest::newRow("1320 library, sidebar collapsed")
            << with([](auto &in) { in.sidebarCollapsed = true; }) << at(1320) << 896.92 << 896.92 << 0. << 422.08 << true << true;
        // The panel still reports the width it would have, 728, though it takes no space in the
        // row. The main column gets 1320 − 232 − 1 − 48 = 1039.
        QTest::newRow("1320 library, detail folded: rail 48 and hairline")
            << with([](auto &in) { in.rightWindowCollapsed = true; }) << at(1320) << 728. << 728. << 232. << 1039. << false << false;
        QTest::newRow("1320 library, detail full-screen")
            << with([](auto &in) { in.detailFullscreen = true; }) << at(1320) << 728. << 728. << 72. << 1248. << false << true;
        // The session's panel width is kept and the sidebar pays for it: 1300 − 360 − 728 = 212.
        // The preferred width, computed without the session, is 1300 − 232 − 360 = 708.
        QTest::newRow("1300 library, session 728: sidebar narrows")
            << with([](auto &in) { in.detailSessionWidth = 728; }) << at(1300) << 708. << 728. << 212. << 359. << true << false;
        // Just 1200 − 360 − 728 = 112 would be left for the sidebar, so it gives up its place and
        // the main column takes the rest: 1200 − 1 − 728 = 471.
        QTest::newRow("1200 library, session 728: sidebar leaves")
            << with([](auto &in) { in.detailSessionWidth = 728; }) << at(1200) << 608. << 728. << 0. << 471. << true << false;
        // The same shortage in a full-screen window keeps a 72 point rail, so the main column is
        // 72 narrower than in the row above: 399 instead of 471.
        QTest::newRow("1200 library, session 728, window full-screen: sidebar folds to its rail")
            << with([](auto &in) { in.detailSessionWidth = 728; in.isFullscreen = true; }) << at(1200) << 608. << 728.
            << 72. << 399. << true << true;
        // With no tab open neither the panel nor its hairline takes space, so the main column is
        // 1320 − 232 = 1088. The detail width is still reported, ready for the next tab.
        QTest::newRow("1320 no detail tab")
            << with([](auto &in) { in.detailOpen = false; }) << at(1320) << 728. << 728. << 232. << 1088. << false << false;

        // Stored widths and what beats what.
        QTest::newRow("stored 2000 in the library is cut by the room cap only")
            << with([](auto &in) { in.detailWidthRaw = 2000; }) << at(1320) << 728. << 728. << 232. << 359. << true << false;
        // The window leaves plenty of room at 2400, so the result shows the upper bound of the
        // normal mode and not the room: the main column keeps 2400 − 232 − 1 − 1140 = 1027.
        QTest::newRow("stored 2000 outside the library is cut to 1140 first")
            << with([](auto &in) { in.detailWidthRaw = 2000; in.inLibrary = false; }) << at(2400) << 1140. << 1140.
            << 232. << 1027. << false << false;
        QTest::newRow("stored 2000 expanded outside the library is cut to 1680")
            << with([](auto &in) { in.detailWidthExpandedRaw = 2000; in.detailExpanded = true; in.inLibrary = false;
                                   in.sidebarCollapsed = true; })
            << at(2400) << 1680. << 1680. << 0. << 719. << false << true;
        QTest::newRow("stored 400 outside the library is raised to 560")
            << with([](auto &in) { in.detailWidthRaw = 400; in.inLibrary = false; }) << at(1320) << 560. << 560. << 232.
            << 527. << true << false;
        // The normal and the expanded mode store their widths under separate keys. 900 belongs to
        // the expanded mode, so the normal mode computes its 728 as if nothing were stored.
        QTest::newRow("stored width of the other mode is not used")
            << with([](auto &in) { in.detailWidthExpandedRaw = 900; }) << at(1320) << 728. << 728. << 232. << 359. << true << false;
        // The widths must not go negative: 300 is less than the 360 reserved for the main column,
        // so the panel and the sidebar are 0 and the main column gets what remains beside the
        // hairline.
        QTest::newRow("a window narrower than the main column's floor gives 0")
            << base << at(300) << 0. << 0. << 0. << 299. << true << false;
        // A live width exists during a drag and must follow the pointer, so it takes precedence
        // over the session's 700. The preferred width ignores both and stays 728.
        QTest::newRow("live beats session")
            << with([](auto &in) { in.detailSessionWidth = 700; in.liveDetailWidth = 600; }) << at(1320) << 728. << 600.
            << 232. << 487. << true << false;
        {
            LayoutRequest r = at(1320);
            r.ignoreLive = true;
            QTest::newRow("ignoring live falls back to the session")
                << with([](auto &in) { in.detailSessionWidth = 700; in.liveDetailWidth = 600; }) << r << 728. << 700.
                << 232. << 387. << true << false;
        }
        {
            LayoutRequest r = at(1320);
            r.useSession = false;
            QTest::newRow("without the session the stored or computed width holds")
                << with([](auto &in) { in.detailSessionWidth = 700; }) << r << 728. << 728. << 232. << 359. << true << false;
        }
        {
            // The panel takes all but 360 for the main column and 1 for the hairline: 1440 − 361 =
            // 1079. The preferred width still shows the stored 1000, so the two values come from
            // different steps.
            LayoutRequest r = at(1440);
            r.expandToMaximum = true;
            QTest::newRow("expand to maximum beats live, session and stored")
                << with([](auto &in) { in.detailExpanded = true; in.sidebarCollapsed = true; in.liveDetailWidth = 800;
                                       in.detailSessionWidth = 900; in.detailWidthExpandedRaw = 1000; })
                << r << 1000. << 1079. << 0. << 360. << true << true;
        }
        {
            LayoutRequest r = at(1320);
            r.sidebarCollapsed = true;
            QTest::newRow("a flag in the request replaces the state's")
                << base << r << 896.92 << 896.92 << 0. << 422.08 << true << true;
        }
        // The session fixes the panel at 700, while the preferred width is computed as if there
        // were no session and stays at 896.92. The main column is 1320 − 700 − 1 = 619.
        QTest::newRow("a collapsed sidebar still takes the leading 72 from the content")
            << with([](auto &in) { in.sidebarCollapsed = true; in.detailSessionWidth = 700; }) << at(1320) << 896.92
            << 700. << 0. << 619. << true << true;
        // A sidebar being dragged shrinks the content the share is taken from: (1920 − 300 − 1) ×
        // 0.6 = 971.4.
        QTest::newRow("a live sidebar width takes part")
            << with([](auto &in) { in.liveSidebarWidth = 300; }) << at(1920) << 971.4 << 971.4 << 300. << 647.6 << false << false;
    }
    void rowWidthsFollowTheWindowAndTheShellState()
    {
        QFETCH(ShellLayoutInputs, in);
        QFETCH(LayoutRequest, request);
        const WorkspaceChromeMetrics m = layoutMetrics(in, request);
        QFETCH(qreal, preferred);
        QFETCH(qreal, detail);
        QFETCH(qreal, sidebarFrame);
        QFETCH(qreal, main);
        QCOMPARE_WIDTH(m.preferredWidth, preferred);
        QCOMPARE_WIDTH(m.detailWidth, detail);
        QCOMPARE_WIDTH(m.sidebarFrameWidth, sidebarFrame);
        QCOMPARE_WIDTH(m.mainWidth, main);
        QTEST(m.narrowContent, "narrow");
        QTEST(m.sidebarIsCollapsed, "sidebarIsCollapsed");
        // The row always adds up to the window.
        QCOMPARE_WIDTH(m.sidebarFrameWidth + m.mainWidth + m.hairlineWidth + m.detailFlowWidth + m.railWidth,
                       std::max(request.appWidth, m.sidebarFrameWidth + m.hairlineWidth + m.detailFlowWidth + m.railWidth));
    }

    // Full screen and folded are opposite ways for the panel to leave the row's flow. In full
    // screen it lies over the main column and shows 1320 − 72 = 1248 points; folded it shows
    // nothing, and a rail with a hairline stands in its place.
    void fullScreenDetailCoversEverythingRightOfTheSidebar()
    {
        ShellLayoutInputs in = detailInputs();
        in.detailFullscreen = true;
        const WorkspaceChromeMetrics m = layoutMetrics(in, at(1320));
        QCOMPARE(m.detailVisibleWidth, 1248.);
        QCOMPARE(m.hairlineWidth, 0.);
        QCOMPARE(m.detailFlowWidth, 0.);
        in.detailFullscreen = false;
        in.rightWindowCollapsed = true;
        const WorkspaceChromeMetrics folded = layoutMetrics(in, at(1320));
        QCOMPARE(folded.detailVisibleWidth, 0.);
        QCOMPARE(folded.railWidth, 48.);
        QCOMPARE(folded.hairlineWidth, 1.);
    }

    // ---- Stored settings ----

    void storedWidthsAreReadAtStartAndMalformedOnesFallBack_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qreal>("sidebar");
        QTest::newRow("nothing stored") << QVariant() << 232.;
        QTest::newRow("a number") << QVariant(300.0) << 300.;
        QTest::newRow("a number as text") << QVariant(QStringLiteral("280")) << 280.;
        QTest::newRow("text that is no number") << QVariant(QStringLiteral("wide")) << 232.;
        QTest::newRow("zero would hide the sidebar for good") << QVariant(0.0) << 232.;
        QTest::newRow("negative") << QVariant(-40.0) << 232.;
    }
    void storedWidthsAreReadAtStartAndMalformedOnesFallBack()
    {
        QFETCH(QVariant, stored);
        // An invalid QVariant stands for a missing key, so nothing is written for that row and the
        // default path is taken. The value has to be stored before the state is constructed, as
        // that is when it is read.
        if (stored.isValid())
            m_settings->setValue(QString::fromLatin1(WorkspaceShellState::sidebarWidthKey), stored);
        WorkspaceShellState state(*m_model);
        QTEST(state.sidebarWidthRaw(), "sidebar");
        // For the panel 0 means that no width is stored and one is computed, unlike the sidebar,
        // where a stored 0 is replaced by the default of 232.
        QCOMPARE(state.detailWidthRaw(), 0.);
        QCOMPARE(state.detailWidthExpandedRaw(), 0.);
        QCOMPARE(state.themeRawValue(), QStringLiteral("system"));
    }

    // ---- Drags ----

    void detailDragAtWidth1320_data()
    {
        QTest::addColumn<qreal>("proposed");
        QTest::addColumn<qreal>("live");
        QTest::addColumn<bool>("sidebarCollapsed");
        QTest::newRow("500 is raised to the lower bound") << 500. << 560. << false;
        QTest::newRow("700 fits beside the sidebar") << 700. << 700. << false;
        // Beside the sidebar the room ends at 728. A wider proposal folds the sidebar, which
        // raises the limit to 1320 − 360 = 960; so 900 is taken as it is and 1000 in the next row
        // is cut to 960.
        QTest::newRow("900 passes the room cap: the sidebar folds") << 900. << 900. << true;
        QTest::newRow("1000 is cut to the room without the sidebar") << 1000. << 960. << true;
        QTest::newRow("728 is exactly the room cap") << 728. << 728. << false;
    }
    void detailDragAtWidth1320()
    {
        QFETCH(qreal, proposed);
        WorkspaceShellState state(*m_model);
        m_model->selectTab(1);
        state.setWindowWidth(1320);
        state.detailDragChanged(proposed, 1320);
        QCOMPARE(state.layoutPace(), ChromeLayoutPace::dragging);
        QTEST(*state.liveDetailWidth(), "live");
        QTEST(state.sidebarCollapsed(), "sidebarCollapsed");
        // The sidebar's state from before the drag is kept even when the drag never folds it, so a
        // cancelled drag can restore it without knowing whether a fold took place.
        QCOMPARE(state.detailSidebarBeforeDrag(), std::optional<bool>(false));
        QTEST(state.layout(1320).detailWidth, "live");
        // Moving the handle must not write settings; the width is stored when the drag ends with a
        // release.
        QVERIFY(!m_settings->contains(QString::fromLatin1(WorkspaceShellState::detailWidthKey)));
    }

    void detailDragEnds_data()
    {
        QTest::addColumn<bool>("committed");
        QTest::addColumn<bool>("sidebarAfter");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("released: the width is stored and the folded sidebar stays folded") << true << true << QVariant(900.0);
        QTest::newRow("Escape: nothing stored, the sidebar comes back") << false << false << QVariant();
    }
    void detailDragEnds()
    {
        QFETCH(bool, committed);
        WorkspaceShellState state(*m_model);
        m_model->selectTab(1);
        state.setWindowWidth(1320);
        // The selected tab and the window width have already started a session, so this holds 728.
        // Escape has to bring back that value and not an empty session.
        const std::optional<qreal> sessionBefore = state.detailSessionWidth();
        // 800 is past the room cap of 728 and already folds the sidebar. The second step then
        // starts from a folded sidebar and must not overwrite the remembered state, or Escape
        // would have nothing to restore.
        state.detailDragChanged(800, 1320);
        state.detailDragChanged(900, 1320);
        QVERIFY(state.sidebarCollapsed());
        state.detailDragFinished(committed);
        QTEST(state.sidebarCollapsed(), "sidebarAfter");
        // A missing key reads as an invalid QVariant, which equals the table's empty QVariant(),
        // so this also proves that Escape wrote nothing, not even a 0.
        QTEST(m_settings->value(QString::fromLatin1(WorkspaceShellState::detailWidthKey)), "stored");
        QVERIFY(!m_settings->contains(QString::fromLatin1(WorkspaceShellState::detailWidthExpandedKey)));
        QCOMPARE(state.detailSessionWidth(), committed ? std::optional<qreal>(900) : sessionBefore);
        QCOMPARE(state.liveDetailWidth(), std::nullopt);
        QCOMPARE(state.detailSidebarBeforeDrag(), std::nullopt);
        QCOMPARE(state.layoutPace(), ChromeLayoutPace::idle);
        QCOMPARE(state.mainFrozenWidth(), std::nullopt);
        QCOMPARE(state.detailFrozenWidth(), std::nullopt);
    }

    void detailDragSwitchesTheModeOutsideTheLibraryOnly()
    {
        WorkspaceShellState state(*m_model);
        m_model->selectTab(1);
        m_model->setLibrary(false);
        state.setWindowWidth(2200);
        // 1200 is beyond the 1140 that the normal mode allows outside the library, so the drag
        // itself moves the model into the expanded mode. Dragging back to 700 leaves it again, all
        // within one drag.
        state.detailDragChanged(1200, 2200);
        QVERIFY(m_model->expanded);
        // The switch folds the sidebar and remembers how it was.
        QVERIFY(state.sidebarCollapsed());
        QCOMPARE(state.sidebarCollapsedBeforeExpand(), std::optional<bool>(false));
        QCOMPARE(*state.liveDetailWidth(), 1200.);
        state.detailDragChanged(700, 2200);
        QVERIFY(!m_model->expanded);
        QVERIFY(!state.sidebarCollapsed());
        QCOMPARE(*state.liveDetailWidth(), 700.);
        state.detailDragFinished(true);
        // The width goes to the key of the mode in force at the release. The drag passed through
        // the expanded mode, but it ended in the normal one.
        QCOMPARE(m_settings->value(QString::fromLatin1(WorkspaceShellState::detailWidthKey)).toDouble(), 700.);

        m_model->setLibrary(true);
        // The same step of 1200 in the library leaves the mode alone, since the mode switch by
        // dragging belongs to the other sections.
        state.detailDragChanged(1200, 2200);
        QVERIFY(!m_model->expanded);
        state.detailDragFinished(false);
    }

    void detailDragInANarrowWindowStaysAtTheRoomCap()
    {
        WorkspaceShellState state(*m_model);
        m_model->selectTab(1);
        state.setWindowWidth(800);
        // Beside the sidebar the room is 208, below the lower bound of 560.
        state.detailDragChanged(100, 800);
        QCOMPARE(*state.liveDetailWidth(), 208.);
        QVERIFY(!state.sidebarCollapsed());
        // Past it the sidebar folds and the room becomes 440.
        for (qreal w : {300., 900., 100.}) {
            state.detailDragChanged(w, 800);
            QCOMPARE(*state.liveDetailWidth(), 440.);
        }
    }

    void doubleClickOnTheDetailHandleResetsOnlyTheCurrentMode()
    {
        // Both widths and the mode are set before the state exists, so it starts out expanded with
        // two stored widths, as it would after a restart.
        m_settings->setValue(QString::fromLatin1(WorkspaceShellState::detailWidthKey), 700.0);
        m_settings->setValue(QString::fromLatin1(WorkspaceShellState::detailWidthExpandedKey), 1200.0);
        m_model->expanded = true;
        WorkspaceShellState state(*m_model);
        m_model->selectTab(1);
        state.setWindowWidth(1320);
        state.detailDragReset();
        // A reset writes 0, the value for no stored width, so the next layout computes one. The
        // session is dropped as well; otherwise its old width would go on hiding the reset.
        QCOMPARE(m_settings->value(QString::fromLatin1(WorkspaceShellState::detailWidthExpandedKey)).toDouble(), 0.);
        QCOMPARE(m_settings->value(QString::fromLatin1(WorkspaceShellState::detailWidthKey)).toDouble(), 700.);
        QCOMPARE(state.detailSessionWidth(), std::nullopt);
    }

    void sidebarDragIsBoundedAndStoredOnlyWhenReleased_data()
    {
        QTest::addColumn<qreal>("proposed");
        QTest::addColumn<bool>("committed");
        QTest::addColumn<qreal>("live");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("150 is raised to 200") << 150. << true << 200. << QVariant(200.0);
        QTest::newRow("400 is cut to 360") << 400. << true << 360. << QVariant(360.0);
        QTest::newRow("Escape stores nothing") << 300. << false << 300. << QVariant();
    }
    void sidebarDragIsBoundedAndStoredOnlyWhenReleased()
    {
        QFETCH(qreal, proposed);
        QFETCH(bool, committed);
        WorkspaceShellState state(*m_model);
        state.setWindowWidth(1320);
        // The spy is connected after the window width is set, so that first change is not counted.
        QSignalSpy shellWidth(&state, &WorkspaceShellState::shellWidthChanged);
        state.sidebarDragChanged(proposed);
        QCOMPARE(state.layoutPace(), ChromeLayoutPace::dragging);
        QTEST(*state.liveSidebarWidth(), "live");
        QTEST(state.layout(1320).sidebarFrameWidth, "live");
        state.sidebarDragFinished(committed);
        QTEST(m_settings->value(QString::fromLatin1(WorkspaceShellState::sidebarWidthKey)), "stored");
        QCOMPARE(state.liveSidebarWidth(), std::nullopt);
        QCOMPARE(state.layoutPace(), ChromeLayoutPace::idle);
        QCOMPARE(shellWidth.count(), 0); // only the detail drag writes the window width
    }

    void sidebarResetStoresTheDefaultEvenWhenUnchanged()
    {
        WorkspaceShellState state(*m_model);
        state.setWindowWidth(1320);
        QVERIFY(!m_settings->contains(QString::fromLatin1(WorkspaceShellState::sidebarWidthKey)));
        // 232 is already the value in use, so a setter that skips equal values would write
        // nothing. The reset has to store it all the same.
        state.sidebarDragReset();
        QCOMPARE(m_settings->value(QString::fromLatin1(WorkspaceShellState::sidebarWidthKey)).toDouble(), 232.);
    }

    void dragFreezesContentInSteps()
    {
        WorkspaceShellState state(*m_model);
        state.setWindowWidth(1320);
        m_model->selectTab(1);
        // The freeze starts from the widths before the drag, 728 and 359, and moves in steps. 28
        // points are enough for a new step of the panel but not for the main column, which follows
        // at 32.
        state.detailDragChanged(700, 1320);
        QCOMPARE(state.detailFrozenWidth(), std::optional<qreal>(700)); // 28 from the session's 728
        QCOMPARE(state.mainFrozenWidth(), std::optional<qreal>(359));   // main moved by 28 only
        // 10 points from the frozen 700 are too few for a new step. The next move to 684 makes it
        // 16, and the panel's content is laid out again at that width.
        state.detailDragChanged(690, 1320);
        QCOMPARE(state.detailFrozenWidth(), std::optional<qreal>(700));
        state.detailDragChanged(684, 1320);
        QCOMPARE(state.detailFrozenWidth(), std::optional<qreal>(684));
        state.detailDragFinished(true);
        QCOMPARE(state.detailFrozenWidth(), std::nullopt);

        // No detail tab: the main column is 1320 − sidebar.
        m_model->selectTab(std::nullopt);
        // The main column really is 1080 now, but the freeze holds the 1088 from before the drag.
        // Later steps are measured from the frozen width, not from the previous move.
        state.sidebarDragChanged(240);
        QCOMPARE(state.mainFrozenWidth(), std::optional<qreal>(1088)); // taken without the live width
        state.sidebarDragChanged(260); // main 1060: 28 < 32
        QCOMPARE(state.mainFrozenWidth(), std::optional<qreal>(1088));
        state.sidebarDragChanged(264); // main 1056: 32
        QCOMPARE(state.mainFrozenWidth(), std::optional<qreal>(1056));
        state.sidebarDragFinished(true);
        QCOMPARE(state.mainFrozenWidth(), std::nullopt);
    }

    // ---- Width session ----

    void widthSessionLastsWhileTabsStayOpen()
    {
        WorkspaceShellState state(*m_model);
        state.setWindowWidth(1320);
        m_model->selectTab(1);
        QCOMPARE(state.detailSessionWidth(), std::optional<qreal>(728));
        m_clock->advance(1s); // the tab's fade-in
        // A wider window does not widen the panel, a narrower one cuts it at the window limit.
        state.setWindowWidth(1920);
        QCOMPARE(state.layout(1920).detailWidth, 728.);
        // layout() answers for the width it is given and leaves the session alone. At 1000 the
        // panel is limited to 1000 − 360 = 640, yet the session is still 728 when the next tab is
        // selected.
        QCOMPARE(state.layout(1000).detailWidth, 640.);
        m_model->selectTab(2);
        QCOMPARE(state.detailSessionWidth(), std::optional<qreal>(728));
        m_model->selectTab(std::nullopt);
        QCOMPARE(state.detailSessionWidth(), std::nullopt);
        m_model->selectTab(3);
        // Closing the last tab ended the old session, so this one is computed for the present
        // window of 1920. value_or(0) turns a missing session into a readable failure.
        QCOMPARE_WIDTH(state.detailSessionWidth().value_or(0), 1012.2);
    }

    void widthSessionStartsWhenTheRowIsFirstShown()
    {
        // The id is written without a signal and before the state exists, as for a tab that is
        // already open at start. A session needs a window width, so it has to wait for the first
        // setWindowWidth().
        m_model->tab = QUuid::createUuid();
        WorkspaceShellState state(*m_model);
        QCOMPARE(state.detailSessionWidth(), std::nullopt);
        state.setWindowWidth(1320);
        QCOMPARE(state.detailSessionWidth(), std::optional<qreal>(728));
    }

    void shellWidthMovesOnlyByWholePoints()
    {
        WorkspaceShellState state(*m_model);
        QCOMPARE(state.shellWidth(), 0.);
        state.setWindowWidth(1000);
        // Half a point is ignored and the stored width stays at 1000. The next value is measured
        // from that 1000, so 1001.5 is 1.5 away and is taken in full, fraction included.
        state.setWindowWidth(1000.5);
        QCOMPARE(state.shellWidth(), 1000.);
        state.setWindowWidth(1001.5);
        QCOMPARE(state.shellWidth(), 1001.5);
    }

    // ---- Transitions ----

    void onlyTheLatestAnimationReleasesTheFreeze()
    {
        WorkspaceShellState state(*m_model);
        m_model->selectTab(1);
        state.setWindowWidth(1320);
        state.toggleSidebar(); // spring, ends after the curve below began
        // Each column transition takes a new generation number. When one ends, it may release the
        // freeze just if its number is still the latest, which the overlapping pair below relies
        // on.
        QCOMPARE(state.chromeGeneration(), 1);
        // The frozen width is the one the main column will end at, not the one it starts from:
        // 1320 − 1 − 728 = 591 with the sidebar gone. The content is thus laid out once and not on
        // each frame.
        QCOMPARE(state.mainFrozenWidth(), std::optional<qreal>(591)); // the session keeps the panel at 728
        QCOMPARE(state.detailFrozenWidth(), std::nullopt);
        m_clock->advance(100ms);
        state.setRightWindowCollapsed(true);
        QCOMPARE(state.chromeGeneration(), 2);
        const auto main = state.mainFrozenWidth();
        const auto detail = state.detailFrozenWidth();
        QCOMPARE(main, std::optional<qreal>(1271)); // 1320 − hairline − rail, sidebar out
        QCOMPARE(detail, std::optional<qreal>(728)); // the panel's content keeps its width while it folds

        // The first animation ends: a newer one is running, nothing is released.
        m_clock->advance(std::chrono::milliseconds(WorkspaceShellState::durationMs(ChromeAnimation::sidebarSpring)) - 100ms);
        // Enough time has passed for the spring alone to be over. Releasing here would lay the
        // content out again in the middle of the second movement.
        QCOMPARE(state.layoutPace(), ChromeLayoutPace::animating);
        QCOMPARE(state.mainFrozenWidth(), main);
        QCOMPARE(state.detailFrozenWidth(), detail);

        m_clock->advance(std::chrono::milliseconds(WorkspaceShellState::columnCurveMs));
        QCOMPARE(state.layoutPace(), ChromeLayoutPace::idle);
        QCOMPARE(state.mainFrozenWidth(), std::nullopt);
        QCOMPARE(state.detailFrozenWidth(), std::nullopt);
        QVERIFY(!state.transitionRunning());
    }

    void aDragDuringAnAnimationKeepsItsOwnPace()
    {
        WorkspaceShellState state(*m_model);
        state.setWindowWidth(1320);
        // Two toggles leave the sidebar shown, with two animations due to end while the handle is
        // held. Neither may set the pace to idle or drop the freeze, since the drag now owns both.
        state.toggleSidebar();
        state.toggleSidebar();
        state.sidebarDragChanged(300);
        m_clock->advance(1s);
        QCOMPARE(state.layoutPace(), ChromeLayoutPace::dragging);
        QVERIFY(state.mainFrozenWidth().has_value());
        state.sidebarDragFinished(true);
    }

    void withReduceMotionTheChangeIsImmediate()
    {
        // Set before the state is constructed and before any change, so each step below already
        // runs under reduced motion. cleanup() removes the override.
        Theme::shared().setReduceMotionOverride(true);
        WorkspaceShellState state(*m_model);
        m_model->selectTab(1);
        state.setWindowWidth(1320);
        QSignalSpy frozen(&state, &WorkspaceShellState::mainFrozenWidthChanged);
        state.setDetailExpanded(true);
        QVERIFY(m_model->expanded);
        QVERIFY(state.sidebarCollapsed());
        QCOMPARE(frozen.count(), 2); // set and cleared within the call
        QCOMPARE(state.mainFrozenWidth(), std::nullopt);
        QCOMPARE(state.layoutPace(), ChromeLayoutPace::idle);
        // The clock has not moved in this case, so an animation that had been started would still
        // be running here. The absence of pending sleepers shows that no timer was left behind
        // either.
        QVERIFY(!state.transitionRunning());
        QCOMPARE(m_clock->pendingSleepers(), 0);
        // The tab's fade is no column motion: it still runs.
        m_model->selectTab(std::nullopt);
        QVERIFY(state.transitionRunning());
    }

    void theRowMovesPartWayDuringATransition()
    {
        WorkspaceShellState state(*m_model);
        state.setWindowWidth(1320);
        QSignalSpy frames(&state, &WorkspaceShellState::layoutChanged);
        state.toggleSidebar();
        // No time has passed since the toggle, so the row is still where it was: 1320 − 232 =
        // 1088. The final 1320 has no hairline taken off, as no tab is open.
        QCOMPARE(state.layout(1320).mainWidth, 1088.);
        m_clock->advance(100ms);
        const qreal partWay = state.layout(1320).mainWidth;
        QVERIFY2(partWay > 1088 && partWay < 1320, qPrintable(QString::number(partWay)));
        // Each animation frame announces a new layout. Several signals within 100 ms show that the
        // row is redrawn along the way and does not jump once.
        QVERIFY(frames.count() >= 5);
        m_clock->advance(1s);
        QCOMPARE(state.layout(1320).mainWidth, 1320.);
        QVERIFY(!state.transitionRunning());
    }

    void expandedModeRemembersTheSidebar_data()
    {
        QTest::addColumn<bool>("collapsedBefore");
        QTest::newRow("sidebar shown before: shown again after") << false;
        QTest::newRow("sidebar collapsed before: stays collapsed") << true;
    }
    void expandedModeRemembersTheSidebar()
    {
        QFETCH(bool, collapsedBefore);
        WorkspaceShellState state(*m_model);
        m_model->selectTab(1);
        state.setWindowWidth(1440);
        // The collapse has to come to rest before the panel expands, so the expansion starts from
        // a settled row and the generation count below is not mixed with the toggle.
        if (collapsedBefore) {
            state.toggleSidebar();
            m_clock->advance(1s);
        }
        state.setDetailExpanded(true);
        QVERIFY(m_model->expanded);
        QVERIFY(state.sidebarCollapsed());
        QCOMPARE(state.detailSessionWidth(), std::optional<qreal>(1079)); // beside a 360 main column
        QCOMPARE(state.detailFrozenWidth(), std::optional<qreal>(1079));
        m_clock->advance(1s);
        const int generation = state.chromeGeneration();
        state.setDetailExpanded(true); // already expanded: not even a generation step
        QCOMPARE(state.chromeGeneration(), generation);

        state.setDetailExpanded(false);
        QVERIFY(!m_model->expanded);
        // Leaving the expanded mode restores what was remembered on entering it, not simply a
        // shown sidebar. The memory is then cleared, so a later expansion takes a fresh reading.
        QCOMPARE(state.sidebarCollapsed(), collapsedBefore);
        QCOMPARE(state.detailSessionWidth(), std::nullopt);
        QCOMPARE(state.sidebarCollapsedBeforeExpand(), std::nullopt);
        m_clock->advance(1s);
        QCOMPARE(state.layoutPace(), ChromeLayoutPace::idle);
    }

    void expandedModeChangedElsewhereIsFollowed()
    {
        WorkspaceShellState state(*m_model);
        m_model->selectTab(1);
        state.setWindowWidth(1440);
        // Sidebar shown: the shell folds it with the column curve.
        m_model->setDetailExpanded(true);
        QCOMPARE(state.chromeGeneration(), 1);
        QVERIFY(state.sidebarCollapsed());
        QCOMPARE(state.detailSessionWidth(), std::nullopt);
        m_clock->advance(1s);
        m_model->setDetailExpanded(false);
        QCOMPARE(state.chromeGeneration(), 2);
        QVERIFY(!state.sidebarCollapsed());
        m_clock->advance(1s);

        // Sidebar already collapsed: only the session goes and the sidebar is remembered.
        state.toggleSidebar();
        m_clock->advance(1s);
        const int generation = state.chromeGeneration();
        m_model->setDetailExpanded(true);
        // The sidebar is already collapsed, so no column has to move and no transition is started.
        // Its state is still remembered, so that leaving the mode does not open it.
        QCOMPARE(state.chromeGeneration(), generation);
        QCOMPARE(state.sidebarCollapsedBeforeExpand(), std::optional<bool>(true));
    }

    void foldingTheDetailPanel()
    {
        WorkspaceShellState state(*m_model);
        m_model->selectTab(1);
        // Set before the first window width, so the panel is in full screen when the row is first
        // shown. Folding then has two modes to change in one step.
        m_model->setDetailFullscreen(true);
        state.setWindowWidth(1320);
        state.setRailHovering(true);
        state.setRightWindowCollapsed(true);
        QVERIFY(m_model->folded);
        QVERIFY(!m_model->fullscreen); // folding leaves the full-screen mode
        // The hover belongs to a rail that is appearing or leaving under the pointer. It is
        // cleared when folding and again when unfolding, so a stale hover cannot carry over.
        QVERIFY(!state.railHovering());
        QCOMPARE(state.detailFrozenWidth(), std::optional<qreal>(728)); // content keeps its width while it leaves
        // Folding again runs a whole transition to the same state.
        state.setRightWindowCollapsed(true);
        // The count reaches 2 although the panel was already folded: this setter does not skip
        // equal values, in contrast to setDetailExpanded().
        QCOMPARE(state.chromeGeneration(), 2);
        m_clock->advance(1s);
        state.setRailHovering(true);
        state.setRightWindowCollapsed(false);
        QVERIFY(!m_model->folded);
        QVERIFY(!state.railHovering());
        m_clock->advance(1s);
        QCOMPARE(state.layoutPace(), ChromeLayoutPace::idle);
    }

    void aNewSelectionBringsTheFoldedPanelBack_data()
    {
        QTest::addColumn<bool>("folded");
        QTest::addColumn<bool>("fullscreen");
        QTest::addColumn<int>("generations");
        QTest::newRow("shown normally: no column changes") << false << false << 0;
        QTest::newRow("folded to its rail") << true << false << 1;
        QTest::newRow("full-screen") << false << true << 1;
    }
    void aNewSelectionBringsTheFoldedPanelBack()
    {
        QFETCH(bool, folded);
        QFETCH(bool, fullscreen);
        WorkspaceShellState state(*m_model);
        m_model->selectTab(1);
        // Written directly, without signals, so the state does not react to the flags themselves.
        // A generation counted below then comes from the new selection alone.
        m_model->folded = folded;
        m_model->fullscreen = fullscreen;
        state.setWindowWidth(1320);
        m_model->selectTab(2);
        // Counted from the state's construction. Neither the first window width nor selecting a
        // tab adds a generation by itself; bringing the panel back from its rail or from full
        // screen adds one.
        QTEST(state.chromeGeneration(), "generations");
        QVERIFY(!m_model->folded);
        QVERIFY(!m_model->fullscreen);
    }

    // ---- Shortcuts and controls ----

    void escapeIsEnabledOnlyForAPanelWithoutASheet_data()
    {
        QTest::addColumn<bool>("panel");
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("panel, no sheet") << true << false << true;
        QTest::newRow("panel under a sheet") << true << true << false;
        QTest::newRow("no panel") << false << false << false;
        QTest::newRow("sheet only") << false << true << false;
    }
    void escapeIsEnabledOnlyForAPanelWithoutASheet()
    {
        QFETCH(bool, panel);
        QFETCH(bool, sheet);
        WorkspaceShellState state(*m_model);
        QWidget window;
        ShellShortcuts shortcuts(&window, state);
        // The action must be correct before the first signal arrives. An Escape that is enabled
        // without a panel would take the key away from other uses in the window.
        QVERIFY(!shortcuts.escape()->isEnabled());
        m_model->setPanel(panel);
        m_model->setSheet(sheet);
        QTEST(shortcuts.escape()->isEnabled(), "enabled");
        for (QAction *always : {shortcuts.find(), shortcuts.add(), shortcuts.settings()})
            QVERIFY(always->isEnabled());
        // The condition follows the model back.
        m_model->setSheet(false);
        // With the sheet gone the panel alone decides: the row with the panel under a sheet
        // becomes enabled, and the two rows without a panel stay disabled.
        QCOMPARE(shortcuts.escape()->isEnabled(), panel);
    }

    void shortcutKeysReachTheirActions()
    {
        WorkspaceShellState state(*m_model);
        QWidget window;
        window.resize(400, 300);
        ShellShortcuts shortcuts(&window, state);
        window.show();
        window.activateWindow();
        // Shortcuts are delivered to the active window, and activation is asynchronous, so keys
        // sent earlier could be lost.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(state.searchFocused());
        QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_Escape); // no panel: nothing
        m_model->setPanel(true);
        QTest::keyClick(&window, Qt::Key_Escape);
        // Two Escapes were sent but there is one dismissal: the first came while no panel was
        // shown. The list also fixes the order of the other two requests.
        QCOMPARE(m_model->calls, (QStringList{QStringLiteral("add"), QStringLiteral("settings"), QStringLiteral("dismiss")}));
        // The fake closes the panel when it is asked to dismiss it and signals the change, so the
        // shortcut switches itself off without another call.
        QVERIFY(!shortcuts.escape()->isEnabled());
    }

    void toggleButtonFollowsTheWindowsFullScreen()
    {
        WorkspaceShellState state(*m_model);
        QWidget window;
        QWidget other;
        // Connects the window's own full-screen state to the shell state. It is tied to this one
        // window, which is what the second window below is for.
        ShellControls::followFullscreen(&window, state);
        SidebarToggleButton button(state, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(button.isVisible());
        // Another top-level window in full screen is not this window's state.
        other.showFullScreen();
        QVERIFY(!state.isFullscreen());
        window.showFullScreen();
        // The window system may report the change of state later, so this polls with a timeout
        // instead of reading once. The same holds for the way back.
        QTRY_VERIFY(state.isFullscreen());
        QVERIFY(!button.isVisible());
        window.showNormal();
        QTRY_VERIFY(!state.isFullscreen());
        QVERIFY(button.isVisible());

        QTest::mouseClick(&button, Qt::LeftButton);
        QVERIFY(state.sidebarCollapsed());
        QCOMPARE(button.toolTip(), QStringLiteral("Toggle Sidebar"));
    }

    void toggleButtonRendersInLightAndDark()
    {
        QDir out(QCoreApplication::applicationDirPath());
        out.mkpath(QStringLiteral("workspace_layout_render"));
        out.cd(QStringLiteral("workspace_layout_render"));
        WorkspaceShellState state(*m_model);
        for (bool dark : {false, true}) {
            // The override is set before the widgets are created and painted, so the corner and
            // the button both resolve their colours for the same theme.
            Theme::shared().setOverride(dark);
            Corner corner;
            corner.resize(160, 40);
            SidebarToggleButton button(state, &corner);
            button.move(ShellControls::toggleLeading, ShellControls::toggleTop);
            corner.show();
            QVERIFY(QTest::qWaitForWindowExposed(&corner));
            button.clearFocus(); // the picture of the resting button, without the focus ring
            const QImage image = corner.grab().toImage();
            image.save(out.filePath(dark ? QStringLiteral("sidebar-toggle-dark.png") : QStringLiteral("sidebar-toggle-light.png")));
            // Pixel (2, 2) lies well left of the button, which starts at x = 80, so it holds pure
            // background. Everything that differs from it has been painted by the button.
            const QColor background = image.pixelColor(2, 2);
            const QColor ink = DS::ink().resolve(dark);
            // The icon is drawn inside the button's 30 × 28 frame, in ink on the background.
            int inked = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c == background)
                        continue;
                    // The rectangle covers x from 80 to 109 and y from 2 to 29. One differing
                    // pixel outside it fails the case and names its position, so the literal
                    // numbers also pin the button's place in the corner.
                    QVERIFY2(QRect(80, 2, 30, 28).contains(x, y), qPrintable(QStringLiteral("paint at %1,%2").arg(x).arg(y)));
                    // Smoothed edge pixels are blends of ink and background. They have to stay
                    // inside the frame too, but just those close to the ink's lightness count as
                    // drawn, so a faint smudge cannot pass for an icon.
                    if (std::abs(c.lightness() - ink.lightness()) < 40)
                        ++inked;
                }
            QVERIFY(inked > 10);
        }
        // cleanup() resets the motion override but not the dark-mode one, so it is put back here
        // before the next case runs.
        Theme::shared().setOverride(std::nullopt);
    }

    void resizeHandlesDriveTheState()
    {
        WorkspaceShellState state(*m_model);
        m_model->selectTab(1);
        state.setWindowWidth(1320);
        QWidget row;
        PanelResizeHandle *sidebar = ShellControls::createSidebarResizeHandle(state, &row);
        PanelResizeHandle *detail = ShellControls::createDetailResizeHandle(state, &row);
        QCOMPARE(sidebar->width(), 8);
        QVERIFY(!sidebar->accessibleName().isEmpty());
        // The signals are emitted by hand in place of mouse moves, so this covers the wiring from
        // a handle to the state and not the handle's own pointer handling.
        emit sidebar->widthChanged(300);
        QCOMPARE(state.liveSidebarWidth(), std::optional<qreal>(300));
        emit sidebar->finished(true);
        QCOMPARE(state.sidebarWidthRaw(), 300.);
        emit sidebar->resetRequested();
        QCOMPARE(state.sidebarWidthRaw(), 232.);

        // 650 lies between the lower bound of 560 and the room of 728 beside the reset sidebar, so
        // it passes through unchanged. After the release it becomes both the stored width and the
        // session's.
        emit detail->widthChanged(650);
        QCOMPARE(state.liveDetailWidth(), std::optional<qreal>(650));
        emit detail->finished(true);
        QCOMPARE(state.detailWidthRaw(), 650.);
        QCOMPARE(state.detailSessionWidth(), std::optional<qreal>(650));
    }

private:
    // Declared in the order init() fills them. Should cleanup() not have emptied them, they would
    // be destroyed in reverse: the model first, then the clock, then the settings.
    std::unique_ptr<MemoryUserSettings> m_settings;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<FakeShellModel> m_model;
};

// Supplies main() with an application object and runs the class. The .moc file has to be included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWorkspaceLayout)
#include "tst_workspace_layout.moc"
