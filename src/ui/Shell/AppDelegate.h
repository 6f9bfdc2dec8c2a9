#pragma once

#include "Window/MainMenuLocalizer.h"

#include <QObject>
#include <QPointer>

#include <QMenuBar>

// Application-wide reactions: a click into an inactive window brings it
// forward (the click still reaches its target), and every activation relabels
// the main menu and posts "quorrelAppDidBecomeActive".
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);

    MainMenuLocalizer *menuLocalizer() { return &m_menuLocalizer; }
    void setMainMenu(QMenuBar *menuBar) { m_mainMenu = menuBar; }

    // Installs the click monitor.
    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_clickMonitor = false;
    MainMenuLocalizer m_menuLocalizer;
    QPointer<QMenuBar> m_mainMenu;
};
