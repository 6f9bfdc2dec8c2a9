#pragma once

// A journey drives the application the way a user does: the same `QuorrelApp`
// that `main` builds, the local backend as its own process, the sign-in through
// the web page, and from then on only key presses, clicks and drops sent to the
// window (QTest on the QWindow, so the focus chain, the shortcut overrides and
// the window's actions apply as in the running app) and menu entries chosen in
// the menu button or the menu bar. Assertions read what the user sees (texts,
// the focused widget) and what the backend stores.
//
// The including test defines QUORREL_DEVBACKEND (the backend executable) and
// links quorrel_ui and Qt6::GuiPrivate.

#include "Backend/NativeConfig.h"
#include "Backend/NativeSessionStore.h"
#include "DesignSystem/ButtonLabel.h"
#include "DesignSystem/LinkGate.h"
#include "DesignSystem/LoaderImageSources.h"
#include "Platform/SecureStore.h"
#include "Platform/UserSettings.h"
#include "DesignSystem/ContextMenu.h"
#include "Window/MainMenuButton.h"
#include "Shell/NativeRootView.h"
#include "Shell/QuorrelApp.h"
#include "Shell/ShellStore.h"
#include "LocalBackendProcess.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QUrlQuery>
#include <QWindow>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

#include <functional>
#include <memory>

namespace journey {

// The text a widget shows, as far as a user reads it off the screen.
inline QString shownText(const QWidget *w)
{
    if (auto *b = qobject_cast<const QAbstractButton *>(w)) {
        // A mnemonic's "&" is not shown; a written "&" is doubled.
        QString text = b->text();
        return text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QLatin1Char('\x01'), QLatin1Char('&'));
    }
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (auto *t = qobject_cast<const QTextEdit *>(w))
        return t->toPlainText();
    if (auto *p = qobject_cast<const QPlainTextEdit *>(w))
        return p->toPlainText();
    return {};
}

// Shown on screen: visible, and not inside a page that is stacked away.
inline bool onScreen(const QWidget *w)
{
    if (!w || !w->isVisible())
        return false;
    if (!w->visibleRegion().isEmpty())
        return true;
    // A view whose opaque viewport covers all of it has no region of its own left, yet a person
    // sees it through that child.
    for (const QWidget *c : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (c->isVisible() && !c->isWindow() && !c->visibleRegion().isEmpty())
            return true;
    return false;
}

// Every widget on screen in every window, front windows (dialogs) first.
inline QList<QWidget *> widgetsOnScreen()
{
    QList<QWidget *> all;
    QList<QWidget *> tops = QApplication::topLevelWidgets();
    std::stable_sort(tops.begin(), tops.end(), [](QWidget *a, QWidget *b) { return a->isModal() > b->isModal(); });
    for (QWidget *top : tops) {
        if (!top->isVisible())
            continue;
        all.append(top);
        for (QWidget *w : top->findChildren<QWidget *>())
            if (onScreen(w))
                all.append(w);
    }
    return all;
}

// A control named the way a user reads it: its text, its accessible name or its tooltip.
inline bool named(const QWidget *w, const QString &name)
{
    // A row read out with its detail ("Appearance, Theme and language") is named by its title too.
    if (auto *e = qobject_cast<const QLineEdit *>(w); e && e->placeholderText() == name)
        return true;
    if (auto *e = qobject_cast<const QTextEdit *>(w); e && e->toPlainText().isEmpty() && e->placeholderText() == name)
        return true;
    return shownText(w) == name || w->accessibleName() == name || w->toolTip() == name ||
           w->accessibleName().startsWith(name + QStringLiteral(", "));
}

template <class T = QWidget>
T *findShown(const std::function<bool(T *)> &match)
{
    for (QWidget *w : widgetsOnScreen())
        if (auto *t = qobject_cast<T *>(w); t && match(t))
            return t;
    return nullptr;
}

template <class T = QWidget>
T *findNamed(const QString &name)
{
    return findShown<T>([&](T *w) { return named(w, name); });
}

template <class T = QWidget>
T *findObject(const QString &objectName)
{
    return findShown<T>([&](T *w) { return w->objectName() == objectName; });
}

// Some widget on screen shows exactly this text.
inline bool shows(const QString &text)
{
    return findNamed<QWidget>(text) != nullptr;
}

// Some widget on screen shows a text that contains this.
inline bool showsPart(const QString &text)
{
    return findShown<QWidget>([&](QWidget *w) { return shownText(w).contains(text); }) != nullptr;
}

inline QWindow *windowOf(QWidget *w)
{
    QWidget *top = w->window();
    return top->windowHandle();
}

// Lets queued work, repaints and short animations run.
inline void settle(int ms = 60)
{
    QCoreApplication::processEvents();
    QTest::qWait(ms);
}

// Nothing covers the point of a widget (its centre when none is given): a click there reaches it,
// not a toast or a panel floating over it.
inline bool uncovered(QWidget *w, QPoint pos = {-1, -1})
{
    if (!onScreen(w))
        return false;
    if (pos == QPoint(-1, -1))
        pos = w->rect().center();
    QWidget *at = w->window()->childAt(w->mapTo(w->window(), pos));
    return at && (at == w || w->isAncestorOf(at));
}

// Mouse input at a point of a widget (its centre when none is given), delivered to its window.
inline void moveTo(QWidget *w, QPoint pos = {-1, -1})
{
    if (pos == QPoint(-1, -1))
        pos = w->rect().center();
    QTest::mouseMove(windowOf(w), w->mapTo(w->window(), pos));
    settle(10);
}

// A click into a window that is not the active one makes it active first, as the desktop does;
// the keys that follow go to it. False when the window did not become active.
[[nodiscard]] inline bool activate(QWidget *w)
{
    QWidget *top = w->window();
    if (top->isActiveWindow())
        return true;
    top->activateWindow();
    return QTest::qWaitForWindowActive(top, 3000);
}

// Input goes to the widget's window as it is sent, active or not; what a window left inactive
// changes (the keys after it go elsewhere) is reported here, so the step that then fails is
// understood.
inline void activateForInput(QWidget *w)
{
    if (!activate(w))
        qWarning().noquote() << "the window of" << w->metaObject()->className() << "never became active";
}

inline void click(QWidget *w, QPoint pos = {-1, -1}, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton)
{
    if (pos == QPoint(-1, -1))
        pos = w->rect().center();
    activateForInput(w);
    QWindow *window = windowOf(w);
    const QPoint at = w->mapTo(w->window(), pos);
    QTest::mouseMove(window, at);
    QTest::mousePress(window, button, mods, at);
    QTest::mouseRelease(window, button, mods, at);
    settle(30);
}

inline void rightClick(QWidget *w, QPoint pos = {-1, -1})
{
    click(w, pos, {}, Qt::RightButton);
}

inline void doubleClick(QWidget *w, QPoint pos = {-1, -1})
{
    if (pos == QPoint(-1, -1))
        pos = w->rect().center();
    activateForInput(w);
    QWindow *window = windowOf(w);
    const QPoint at = w->mapTo(w->window(), pos);
    QTest::mouseMove(window, at);
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QTest::mouseDClick(window, Qt::LeftButton, {}, at);
    settle(30);
}

// What is on screen, for a failing step's message: the names of the controls of a kind.
template <class T = QAbstractButton>
QString namesOnScreen()
{
    QStringList names;
    for (QWidget *w : widgetsOnScreen())
        if (qobject_cast<T *>(w)) {
            const QString name = !shownText(w).isEmpty() ? shownText(w) : !w->accessibleName().isEmpty() ? w->accessibleName() : w->toolTip();
            if (!name.isEmpty())
                names.append(name);
        }
    return names.join(QStringLiteral(" | "));
}

// Clicks the control on screen that is named so; false (with what there is) when there is none.
template <class T = QAbstractButton>
bool clickNamed(const QString &name)
{
    T *w = findNamed<T>(name);
    if (!w) {
        if (qEnvironmentVariableIsSet("JOURNEY_VERBOSE"))
            qWarning().noquote() << "no" << name << "among:" << namesOnScreen<T>();
        return false;
    }
    click(w);
    return true;
}

// Waits until a control named so is on screen, then clicks it once. (Inside QTRY_VERIFY a
// click would run again: the macro looks at its expression once more after it holds.)
template <class T = QAbstractButton>
bool clickNamedWhenShown(const QString &name, int timeout = 5000)
{
    return QTest::qWaitFor([&] { return findNamed<T>(name) != nullptr; }, timeout) && clickNamed<T>(name);
}

// A point of a widget, where a user would click.
struct Spot {
    QWidget *widget = nullptr;
    QPoint pos;
};

// Waits until `where` gives a spot that nothing covers and that has stopped moving (the same place
// on two looks in a row: a panel sliding in, a grid laying out, a graph settling), and returns it.
inline std::optional<Spot> stillSpot(const std::function<std::optional<Spot>()> &where, int timeout = 10000)
{
    std::optional<Spot> spot;
    QPoint was(-1, -1);
    const bool ready = QTest::qWaitFor([&] {
        spot = where();
        if (!spot || !spot->widget || !uncovered(spot->widget, spot->pos))
            return false;
        const QPoint at = spot->widget->mapToGlobal(spot->pos);
        const bool still = at == was;
        was = at;
        if (still)
            return true;
        QTest::qWait(50);
        return false;
    }, timeout);
    return ready ? spot : std::nullopt;
}

// Waits until the widget `find` gives is on screen, still and with nothing over it, then clicks
// its centre once. (QTRY_VERIFY evaluates its expression more than once, so a click inside it may
// land twice.)
inline bool clickWhenReady(const std::function<QWidget *()> &find, int timeout = 10000)
{
    const std::optional<Spot> spot = stillSpot([&]() -> std::optional<Spot> {
        QWidget *w = find();
        return w ? std::optional<Spot>(Spot{w, w->rect().center()}) : std::nullopt;
    }, timeout);
    if (spot)
        click(spot->widget, spot->pos);
    return spot.has_value();
}

// The same for the control named so.
template <class T = QAbstractButton>
bool clickWhenShown(const QString &name, int timeout = 10000)
{
    if (clickWhenReady([&]() -> QWidget * { return findNamed<T>(name); }, timeout))
        return true;
    if (qEnvironmentVariableIsSet("JOURNEY_VERBOSE"))
        qWarning().noquote() << "no uncovered" << name << "among:" << namesOnScreen<T>();
    return false;
}

// The same for the control named so inside a panel. `panel` is asked again on every look: a panel
// that slides in, is laid out again as the window settles or is built anew is looked up afresh,
// and the click waits until the control stands still with nothing over it (while a panel comes
// in, the toolbar it slides over can still lie above its buttons).
template <class T = QAbstractButton>
bool clickWhenShownIn(const std::function<QWidget *()> &panel, const QString &name, int timeout = 10000)
{
    const auto find = [&]() -> QWidget * {
        QWidget *within = panel();
        return within ? findShown<T>([&](T *w) { return within->isAncestorOf(w) && named(w, name); }) : nullptr;
    };
    if (clickWhenReady(find, timeout))
        return true;
    if (qEnvironmentVariableIsSet("JOURNEY_VERBOSE"))
        qWarning().noquote() << "no uncovered" << name << "in the panel among:" << namesOnScreen<T>();
    return false;
}

// The row of an item view, where a user would right-click it: its view and index, looked up afresh
// on every look.
using RowFinder = std::function<std::pair<QAbstractItemView *, QModelIndex>()>;

// Waits until the row `find` gives is there to be pressed, and returns its centre: the view finds
// the row under that centre itself (a view whose layout is still queued reports a rectangle of
// before, or none, and a press there reaches no row), nothing covers it, and the row has kept its
// place and size on three looks in a row, 50 ms apart (a panel sliding in beside a grid narrows it
// frame by frame, and can change it from cards to a list, hiding the view that was pressed; a
// loaded machine can leave one pair of looks without a frame between them).
inline std::optional<Spot> rowSpot(const RowFinder &find, int timeout = 10000)
{
    std::optional<Spot> spot;
    QPointer<QAbstractItemView> wasView;
    QRect was;
    int stillLooks = 0;
    const bool ready = QTest::qWaitFor([&] {
        const auto [view, index] = find();
        QRect rect = view && index.isValid() && onScreen(view->viewport()) ? view->visualRect(index) : QRect();
        if (rect.isEmpty() || view->indexAt(rect.center()) != index || !uncovered(view->viewport(), rect.center()))
            rect = QRect();
        const QRect global = rect.isEmpty() ? QRect() : rect.translated(view->viewport()->mapToGlobal(QPoint(0, 0)));
        stillLooks = !global.isEmpty() && view == wasView && global == was ? stillLooks + 1 : 0;
        wasView = view;
        was = global;
        if (stillLooks >= 2) {
            spot = Spot{view->viewport(), rect.center()};
            return true;
        }
        QTest::qWait(50);
        return false;
    }, timeout);
    return ready ? spot : std::nullopt;
}

// Right-clicks the row `find` gives once it is there to be pressed (rowSpot). False, saying which,
// when there was no such row or no menu was open after the press (it opens as the press is handled).
inline bool openRowMenu(const RowFinder &find, int timeout = 10000)
{
    const std::optional<Spot> spot = rowSpot(find, timeout);
    if (!spot) {
        qWarning().noquote() << "no row still and uncovered to open a menu on";
        return false;
    }
    rightClick(spot->widget, spot->pos);
    if (!findShown<QuorrelContextMenuItemRow>([](QuorrelContextMenuItemRow *) { return true; })) {
        qWarning().noquote() << "no menu was open after the right-click on a row of" << spot->widget->parentWidget()->metaObject()->className();
        return false;
    }
    return true;
}

// The same, then the entry of the menu chosen once it stands still with nothing over it.
inline bool chooseInRowMenu(const RowFinder &find, const QString &entry, int timeout = 10000)
{
    if (!openRowMenu(find, timeout))
        return false;
    if (clickWhenShown<QuorrelContextMenuItemRow>(entry, timeout))
        return true;
    qWarning().noquote() << "no menu entry" << entry << "to click; entries on screen:" << namesOnScreen<QuorrelContextMenuItemRow>();
    return false;
}

// Opens a menu button and chooses one of its rows. A click that lands while the
// window is still busy with the previous step is tried again.
inline bool chooseFrom(const QString &button, const QString &entry)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!findNamed<QAbstractButton>(entry) && !clickNamed(button))
            return false;
        QAbstractButton *row = nullptr;
        if (QTest::qWaitFor([&] { return (row = findNamed<QAbstractButton>(entry)); }, 1500)) {
            click(row);
            return true;
        }
    }
    return false;
}

// The library card titled so in the window, with the view that shows it (the
// sidebar's lists hold folders and chats, never cards).
inline std::pair<QAbstractItemView *, QModelIndex> card(QWidget *window, const QString &title)
{
    for (QAbstractItemView *view : window->findChildren<QAbstractItemView *>()) {
        if (!onScreen(view) || !view->model() || view->inherits("SidebarListView"))
            continue;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            if (index.data(Qt::DisplayRole).toString() == title || index.data(Qt::AccessibleTextRole).toString() == title)
                return {view, index};
        }
    }
    return {nullptr, {}};
}

// Closes the detail panel's tabs with their close buttons, as a user clears the panel
// (the buttons named as the interface language names them). False when a tab is left.
[[nodiscard]] inline bool closeEveryTab(const QString &closeName = QStringLiteral("Close"))
{
    const auto closeButton = [&]() -> QWidget * {
        return findShown<QAbstractButton>([&](QAbstractButton *b) {
            return named(b, closeName) && b->parentWidget() && b->parentWidget()->inherits("DetailTabChip");
        });
    };
    // The panel may still be opening: its tabs show first. None showing is a panel that is clear already.
    (void)QTest::qWaitFor([&] { return closeButton() != nullptr; }, 5000);
    for (int left = 20; left > 0 && closeButton(); --left) {
        // The pointer comes onto the tab, which then shows its close button.
        QWidget *chip = closeButton()->parentWidget();
        moveTo(chip, QPoint(2, chip->height() / 2));
        moveTo(chip);
        clickWhenReady(closeButton);
    }
    return !closeButton();
}

// The window that takes keys now: the active one, else the main window.
inline QWindow *keyWindow()
{
    // A dialog that blocks the window is the active one, as the desktop makes it when it shows.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible() && modal->windowHandle()) {
        activateForInput(modal);
        return modal->windowHandle();
    }
    if (QWindow *focus = QGuiApplication::focusWindow())
        return focus;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowHandle())
            return top->windowHandle();
    return nullptr;
}

inline void key(Qt::Key k, Qt::KeyboardModifiers mods = {})
{
    QTest::keyClick(keyWindow(), k, mods);
    settle(20);
}

inline void keys(const QKeySequence &sequence)
{
    const QKeyCombination c = sequence[0];
    key(c.key(), c.keyboardModifiers());
}

// Types text as key presses, one character at a time.
inline void type(const QString &text)
{
    QWindow *window = keyWindow();
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // Qt's codes of the printable ASCII keys are their upper-case characters.
        Qt::Key k = Qt::Key_unknown;
        if (u >= 0x20 && u < 0x7f)
            k = Qt::Key(QChar(u).toUpper().unicode());
        const Qt::KeyboardModifiers mods = (u >= 'A' && u <= 'Z') ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::sendKeyEvent(QTest::KeyAction::Press, window, k, QString(ch), mods);
        QTest::sendKeyEvent(QTest::KeyAction::Release, window, k, QString(ch), mods);
    }
    settle(20);
}

// A drag from another application that ends in a drop at a point of a widget:
// the window finds the widget under the point itself, as with a real drag.
// Returns whether the drop was accepted.
inline bool drop(QWidget *w, QPoint pos, QMimeData *data, Qt::DropAction action = Qt::CopyAction)
{
    QWindow *window = windowOf(w);
    const QPoint at = w->mapTo(w->window(), pos);
    QWindowSystemInterface::handleDrag(window, data, at, action, Qt::LeftButton, {});
    settle(20);
    const QPlatformDropQtResponse response = QWindowSystemInterface::handleDrop(window, data, at, action, Qt::LeftButton, {});
    settle(30);
    return response.isAccepted();
}

// A control as a failing step names it: its class and what it reads.
inline QString describe(QWidget *w)
{
    if (!w)
        return QStringLiteral("nothing");
    QString name = shownText(w);
    if (name.isEmpty())
        name = w->accessibleName();
    if (name.isEmpty())
        name = w->toolTip();
    return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" '") + name.left(30) + QLatin1Char('\'');
}

// What the control looks like on screen, its own rectangle only (a neighbour's ring does not count).
inline QImage looks(QWidget *w)
{
    return w->window()->grab(QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size())).toImage();
}

// What the control and a few pixels around it look like on screen.
inline QImage looksAround(QWidget *w, int margin = 4)
{
    const QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    return w->window()->grab(r.adjusted(-margin, -margin, margin, margin)).toImage().convertToFormat(QImage::Format_RGB32);
}

// How many pixels of a focus ring stand out: changed from the look without the focus, and
// unlike what lies a little to both sides of them (a ring drawn at a control's edge in the
// colour of the page around it changes pixels but reads as nothing).
inline int ringPixelsStandingOut(const QImage &without, const QImage &with)
{
    const auto far = [](QRgb a, QRgb b) {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 60;
    };
    int count = 0;
    for (int y = 3; y < with.height() - 3; ++y)
        for (int x = 3; x < with.width() - 3; ++x) {
            const QRgb p = with.pixel(x, y);
            if (!far(p, without.pixel(x, y)))
                continue;
            bool stands = false;
            for (int d = 2; d <= 3 && !stands; ++d)
                stands = (far(p, with.pixel(x - d, y)) && far(p, with.pixel(x + d, y))) ||
                         (far(p, with.pixel(x, y - d)) && far(p, with.pixel(x, y + d)));
            count += stands ? 1 : 0;
        }
    return count;
}

// One round of Tab (or Shift+Tab) from the focus as it is: the stops in the order reached,
// each checked to show the keyboard (it looks different once the keyboard has left it),
// until the first one comes again.
inline QList<QWidget *> tabRound(Qt::KeyboardModifiers mods, QStringList *faults)
{
    QList<QWidget *> stops;
    QPointer<QWidget> last;
    QImage lastFocused;
    for (int i = 0; i < 80; ++i) {
        key(Qt::Key_Tab, mods);
        settle(250);
        QWidget *focus = QApplication::focusWidget();
        if (last && last != focus && looks(last) == lastFocused)
            *faults << QStringLiteral("%1 shows no sign of having the keyboard").arg(describe(last));
        if (!focus || !onScreen(focus)) {
            *faults << QStringLiteral("Tab %1 left the keyboard on %2").arg(i + 1).arg(describe(focus));
            return stops;
        }
        if (!stops.isEmpty() && focus == stops.first())
            return stops;
        stops << focus;
        last = focus;
        lastFocused = looks(focus);
    }
    *faults << QStringLiteral("Tab never came round");
    return stops;
}

inline QAction *barAction(QMenuBar *bar, const QString &menu, const QString &entry)
{
    for (QAction *m : bar->actions())
        if (m->menu() && QString(m->text()).remove(QLatin1Char('&')) == menu)
            for (QAction *a : m->menu()->actions())
                if (QString(a->text()).remove(QLatin1Char('&')) == entry)
                    return a;
    return nullptr;
}

} // namespace journey

// The application, its backend and the signed-in user for one test: start(),
// then signIn(), then the journey's own steps.
class Journey {
public:
    Journey() = default;
    Journey(const Journey &) = delete;
    Journey &operator=(const Journey &) = delete;
    ~Journey() { stop(); }

    // The backend, the settings and the application with its window on screen
    // (the sign-in page). English unless `language` says otherwise.
    bool start(QString *error, const QString &language = QStringLiteral("en"))
    {
        UserSettings::setShared(&m_settings);
        SecureStore::setShared(&m_secure);
        m_settings.setValue(QStringLiteral("quorrel.language"), language);
        if (!m_backend.start(error))
            return false;
        // The desktop browser: remembers what the app hands it.
        LinkGate::setOpener([this](const QUrl &url) {
            m_browser.append(url);
            return true;
        });
        QCoro::waitFor(NativeSessionStore::shared().load());
        NativeSessionStore::shared().clear();
        installLoaderImageSources();
        m_app = std::make_unique<QuorrelApp>();
        if (!showWindow(error, QString()))
            return false;
        // The pointer rests outside the window until a step moves it.
        QTest::mouseMove(m_app->window()->windowHandle(), QPoint(-50, -50));
        return true;
    }

    // Ends the application and starts it anew in the same process, as a user quits and opens it
    // again: the settings, the credential store (so the session) and the files on disk (so the
    // offline snapshots) are kept. `between` runs while no app is running (to take the network
    // away), `started` on the new app before its window is shown (to watch its store from the
    // first moment). False with the reason when the new window never came.
    bool restart(QString *error, const std::function<void()> &between = {},
                 const std::function<void(QuorrelApp &)> &started = {})
    {
        m_app.reset();
        if (between)
            between();
        m_app = std::make_unique<QuorrelApp>();
        if (started)
            started(*m_app);
        return showWindow(error, QStringLiteral(" after the restart"));
    }

    // Shows the app's window and waits until it is on screen and takes keys; `when` ends the reason.
    bool showWindow(QString *error, const QString &when)
    {
        m_app->show();
        if (!QTest::qWaitForWindowExposed(m_app->window())) {
            *error = QStringLiteral("the window never showed") + when;
            return false;
        }
        m_app->window()->activateWindow();
        if (!QTest::qWaitForWindowActive(m_app->window(), 5000)) {
            *error = QStringLiteral("the window never became active") + when;
            return false;
        }
        return true;
    }

    void stop()
    {
        if (!m_app)
            return;
        m_app.reset();
        LinkGate::setOpener({});
        m_backend.stop();
        SecureStore::setShared(nullptr);
        UserSettings::setShared(nullptr);
    }

    // Signs in through the web page: the sign-in button, then the page the
    // browser was given, filled in with the e-mail (a new one makes the account)
    // and sent; the app then polls and lands on the library. A new account is then asked
    // about sharing with outside AI providers: it agrees unless `shareWithOutsideAi` is false,
    // then it answers Not now. False with the reason when a step fails.
    bool signIn(const QString &email, QString *error, bool shareWithOutsideAi = true)
    {
        const auto fail = [error](const QString &why) {
            *error = why;
            return false;
        };
        m_browser.clear();
        QPushButton *action = nullptr;
        if (!QTest::qWaitFor([&] { return (action = journey::findNamed<QPushButton>(QStringLiteral("Continue on the web"))); }, 10000))
            return fail(QStringLiteral("no sign-in button"));
        journey::click(action);
        if (!QTest::qWaitFor([&] { return !m_browser.isEmpty(); }, 10000))
            return fail(QStringLiteral("the browser was never opened"));
        const QUrl page = m_browser.last();
        QUrlQuery form(page);
        form.addQueryItem(QStringLiteral("email"), email);
        QNetworkRequest post(QUrl(m_backend.url() + QStringLiteral("/auth/connect")));
        post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        QNetworkReply *reply = m_network.post(post, form.query(QUrl::FullyEncoded).toUtf8());
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 15000))
            return fail(QStringLiteral("the sign-in page did not answer"));
        reply->deleteLater();
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return fail(QStringLiteral("the sign-in page refused: ") + QString::fromUtf8(reply->readAll()));
        if (!QTest::qWaitFor([&] { return m_app->rootView()->currentRoute() == NativeRootView::Route::workspace; }, 60000))
            return fail(QStringLiteral("the app never left the sign-in page"));
        if (!QTest::qWaitFor([&] { return m_app->appState()->hasLoadedInitialData(); }, 30000))
            return fail(QStringLiteral("the library never loaded"));
        // A new account is asked first about processing its data: agreed to, as a user does.
        // One that answers Not now waits for the question: it is what the journey is about.
        if (QTest::qWaitFor([] { return journey::shows(QStringLiteral("Agree & continue")); }, shareWithOutsideAi ? 3000 : 15000)
            && !shareWithOutsideAi) {
            if (!journey::clickNamed(QStringLiteral("Not now")))
                return fail(QStringLiteral("the consent could not be declined"));
            if (!QTest::qWaitFor([] { return !journey::shows(QStringLiteral("Agree & continue")); }, 10000))
                return fail(QStringLiteral("the consent sheet stayed"));
        } else if (journey::shows(QStringLiteral("Agree & continue"))) {
            journey::clickNamed(QStringLiteral("I have read and agree to the data processing notice"));
            if (!QTest::qWaitFor([] { return journey::clickNamed(QStringLiteral("Agree & continue")); }, 3000))
                return fail(QStringLiteral("the consent could not be given"));
            if (!QTest::qWaitFor([] { return !journey::shows(QStringLiteral("Agree & continue")); }, 10000))
                return fail(QStringLiteral("the consent sheet stayed"));
        }
        // Back from the browser, the user is in the app's window again.
        if (!journey::activate(window()))
            return fail(QStringLiteral("the window never became active again after the sign-in"));
        journey::settle(200);
        return true;
    }

    QuorrelApp &app() { return *m_app; }
    QuorrelWindow *window() { return m_app->window(); }
    LocalBackendProcess &backend() { return m_backend; }
    // What the app handed the desktop browser, oldest first.
    QList<QUrl> &browser() { return m_browser; }
    MemoryUserSettings &settings() { return m_settings; }

    // Chooses an entry of the window's menus the way the desktop offers it: through the
    // menu button where the window shows one and the entry is in it, else through the
    // menu bar (a global menu), which opens the menu first so that its entries are
    // enabled as the focused editor says. False when the entry is missing or disabled.
    bool chooseMenu(const QString &menu, const QString &entry)
    {
        QAction *action = journey::barAction(window()->menuBar(), menu, entry);
        if (!action)
            return false;
        QWidget *button = journey::findObject<QWidget>(QStringLiteral("mainMenuButton"));
        const QList<QuorrelMenuItem> offered = MainMenuButton::itemsFor(window()->menuBar());
        const bool inButton = std::any_of(offered.begin(), offered.end(), [&](const QuorrelMenuItem &i) {
            return QString(i.title).remove(QLatin1Char('&')) == entry;
        });
        if (button && inButton) {
            journey::click(button);
            QAbstractButton *row = nullptr;
            if (!QTest::qWaitFor([&] { return (row = journey::findNamed<QAbstractButton>(entry)); }, 2000) || !row->isEnabled())
                return false;
            journey::click(row);
            return true;
        }
        auto *owner = qobject_cast<QMenu *>(action->parent());
        if (owner)
            emit owner->aboutToShow();
        const bool enabled = action->isEnabled();
        if (enabled)
            action->trigger();
        if (owner)
            emit owner->aboutToHide();
        journey::settle();
        return enabled;
    }

    // Rows the signed-in user can read in a table of the backend, as the REST
    // layer answers `query` ("select=*&kind=eq.doc").
    QJsonArray rows(const QString &table, const QString &query = QStringLiteral("select=*"))
    {
        const auto session = NativeSessionStore::shared().read();
        if (!session)
            return {};
        QNetworkRequest get(QUrl(m_backend.url() + QStringLiteral("/rest/v1/") + table + QLatin1Char('?') + query));
        get.setRawHeader("apikey", m_backend.anonKey().toUtf8());
        get.setRawHeader("Authorization", "Bearer " + session->accessToken.toUtf8());
        QNetworkReply *reply = m_network.get(get);
        const bool answered = QTest::qWaitFor([&] { return reply->isFinished(); }, 15000);
        reply->deleteLater();
        return answered ? QJsonDocument::fromJson(reply->readAll()).array() : QJsonArray();
    }

private:
    MemoryUserSettings m_settings;
    MemorySecureStore m_secure;
    LocalBackendProcess m_backend{QStringLiteral(QUORREL_DEVBACKEND)};
    std::unique_ptr<QuorrelApp> m_app;
    QList<QUrl> m_browser;
    QNetworkAccessManager m_network;
};
