#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

class QWidget;
class WorkspaceVM;

// What the rest of the interface needs of the inner browser. The browser lives
// in a module of its own (quorrel_browser.so), loaded the first time a web tab
// is shown: the web engine makes a shared GL context when it is loaded, and a
// start-up that never opens a web tab should pay for neither.
class BrowserPaneFactory {
public:
    virtual ~BrowserPaneFactory() = default;
    // The pane of a web tab: toolbar, capture and the tab's live page from the pool.
    virtual QWidget *createPane(WorkspaceVM &vm, const QUuid &tabID, const QUrl &url, QWidget *parent) = 0;
    // Deletes the web profile and keeps its files (the application quits).
    virtual void releaseProfile() = 0;
    // Deletes the web profile and its folders on disk (the user signed out).
    virtual void removeProfile() = 0;
};

// Loading the browser module. Main thread only.
namespace BrowserModule {

// Raised whenever BrowserPaneFactory changes; the module refuses another.
inline constexpr int interfaceVersion = 1;
// The function the module exports: the factory for `interfaceVersion`, or null.
inline constexpr char entryPoint[] = "quorrel_browser_factory";
inline constexpr char fileName[] = "quorrel_browser.so";

// The factory, loading the module on the first call: from the folder of the
// executable, else from ../lib/quorrel beside it (the installed layout). Null
// when the module cannot be loaded; loadError() tells why.
BrowserPaneFactory *factory();
// The factory when the module is loaded already; never loads it.
BrowserPaneFactory *loadedFactory();
QString loadError();
// For tests, whose programs live elsewhere: the module's file. Until the module
// has loaded, a new path also allows another attempt.
void setModulePath(const QString &path);

// What a web tab shows when the module could not be loaded.
QWidget *createUnavailablePane(QWidget *parent);

} // namespace BrowserModule
