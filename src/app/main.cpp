#include "CommandLine.h"
#include "Backend/NativeConfig.h"
#include "Backend/NativeSessionStore.h"
#include "DesignSystem/LoaderImageSources.h"
#include "DesignSystem/WindowSystem.h"
#include "Office/OfficeCopies.h"
#include "Shell/LeavingGuard.h"
#include "Shell/QuorrelApp.h"
#include "Shell/SingleInstance.h"
#include "Support/TlsTrust.h"
#include "UiVersion.h"

#include <QApplication>
#include <QCoroTask>
#include <QUrl>

int main(int argc, char *argv[])
{
    if (const auto answered = answerCommandLine(argc, argv))
        return *answered;

    // Read while the application object connects to the display; the first text drawn needs it.
    FontConfigurationReadAhead fonts;
    QApplication app(argc, argv);
    fonts.wait();
    QApplication::setApplicationName(QStringLiteral("Quorrel"));
    QApplication::setOrganizationName(QStringLiteral("Quorrel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORREL_VERSION));
    QApplication::setApplicationDisplayName(Ui::applicationDisplayName());
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quorrel.Quorrel"));

    // The desktop entry passes the sign-in callback as the one argument (%u).
    QList<QUrl> urls;
    for (const QString &argument : QApplication::arguments().mid(1)) {
        if (const auto url = parseCallbackURL(argument))
            urls.append(*url);
    }

    SingleInstance instance;
    if (!instance.claim()) {
        // Another copy runs: it takes the URL and comes forward; this one is done.
        return instance.handOver(urls) ? 0 : 1;
    }

    if (const auto ca = NativeConfig::developmentCAPath())
        TlsTrust::trustAdditionalCa(*ca);
    // The stored session decides the first page, so it is read before the window exists.
    QCoro::waitFor(NativeSessionStore::shared().load());

    installLoaderImageSources();
    // Copies handed to other applications last run are no longer in use.
    OfficeCopies::clear();
    QuorrelApp quorrel;
    quorrel.leavingGuard()->installSignalHandlers();
    QObject::connect(&instance, &SingleInstance::activateRequested, &quorrel, &QuorrelApp::activate);
    QObject::connect(&instance, &SingleInstance::openRequested, &quorrel, &QuorrelApp::openURL);
    quorrel.show();
    for (const QUrl &url : urls)
        quorrel.openURL(url);
    return app.exec();
}
