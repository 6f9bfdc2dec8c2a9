// The browser module's one entry point (see Detail/BrowserModule.h).

#include "Detail/BrowserModule.h"
#include "InnerBrowserProfile.h"
#include "InnerBrowserView.h"

#include <QQuickWindow>

namespace {

class Factory final : public BrowserPaneFactory {
public:
    QWidget *createPane(WorkspaceVM &vm, const QUuid &tabID, const QUrl &url, QWidget *parent) override
    {
        return new InnerBrowserView(vm, tabID, url, parent);
    }
    void releaseProfile() override { InnerBrowserProfile::release(); }
    void removeProfile() override { InnerBrowserProfile::signOut(); }
};

} // namespace

extern "C" Q_DECL_EXPORT BrowserPaneFactory *quorrel_browser_factory(int version)
{
    if (version != BrowserModule::interfaceVersion)
        return nullptr;
    // The views draw through Qt Quick, which the engine wants on a GL-capable
    // backend; it picks one itself only when loaded before the application exists.
    const auto api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGL && api != QSGRendererInterface::Vulkan)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    static Factory factory;
    return &factory;
}
