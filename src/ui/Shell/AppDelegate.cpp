/*
 * Hangs two reactions on the QApplication. Its state signal, connected at construction, relabels
 * the menu and then posts through NotificationCenter; the event filter starts only with
 * applicationDidFinishLaunching() and sees mouse presses before their target widgets do.
 */
#include "AppDelegate.h"

#include "AppServices/NotificationCenter.h"

#include <QApplication>
#include <QDialog>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWidget>

AppDelegate::AppDelegate(QObject *parent) : QObject(parent)
{
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_clickMonitor)
        return;
    qApp->installEventFilter(this);
    m_clickMonitor = true;
}

void AppDelegate::applicationDidBecomeActive()
{
    if (m_mainMenu)
        m_menuLocalizer.apply(m_mainMenu, NativeLocalization::currentLanguage());
    NotificationCenter::defaultCenter().post(NotificationCenter::appDidBecomeActive);
}

// A dialog with a parent stays its direct child even though it is a window of its own. While one
// is visible, the click leaves the window order alone.
static bool hasOpenSheet(QWidget *window)
{
    const auto dialogs = window->findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly);
    for (const QDialog *dialog : dialogs) {
        if (dialog->isVisible() && dialog->isWindow())
            return true;
    }
    return false;
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // An application-wide filter also receives events for QWindow and other plain objects;
    // isWidgetType() is what makes the cast below valid.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        QWidget *window = static_cast<QWidget *>(watched)->window();
        if (window && window != QApplication::activeWindow() && !hasOpenSheet(window)) {
            window->raise();
            window->activateWindow();
        }
    }
    return false; // the click always goes on to its target
}
