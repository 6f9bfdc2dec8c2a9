// One process of the single-instance test: the first to start claims the
// instance and prints what it is handed; a later one hands its URL over.
// Usage: shell_instance_peer <name> <dbus|local> [url...]
#include "Shell/SingleInstance.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    SingleInstance instance(args[1]);
    const auto transport = args[2] == QLatin1String("dbus") ? SingleInstance::Transport::dbus : SingleInstance::Transport::localSocket;
    QList<QUrl> urls;
    for (const QString &text : args.mid(3))
        urls << QUrl(text);
    if (!instance.claim(transport)) {
        const bool ok = instance.handOver(urls);
        std::printf(ok ? "handed-over\n" : "hand-over-failed\n");
        return ok ? 0 : 1;
    }
    QObject::connect(&instance, &SingleInstance::activateRequested, [] {
        std::printf("activate\n");
        std::fflush(stdout);
    });
    QObject::connect(&instance, &SingleInstance::openRequested, [](const QUrl &url) {
        std::printf("open %s\n", url.toEncoded().constData());
        std::fflush(stdout);
    });
    std::printf("primary\n");
    std::fflush(stdout);
    return app.exec();
}
