/*
 * Turns the command line into backend options, starts the backend and then hands control to the Qt
 * event loop. Bad arguments exit with 2 and a failed start with 1, both with a message on stderr;
 * otherwise the exit code is the loop's own.
 */
#include "DevBackend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorrel-devbackend"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A local stand-in for the hosted backend, for development and tests."));
    parser.addHelpOption();
    QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Folder for the certificates, secret and database."), QStringLiteral("dir"));
    QCommandLineOption env(QStringLiteral("env-file"), QStringLiteral("Where to write the connection settings once listening."), QStringLiteral("file"));
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (default: a free one)."), QStringLiteral("n"), QStringLiteral("0"));
    QCommandLineOption memory(QStringLiteral("memory"), QStringLiteral("Keep the database in memory."));
    QCommandLineOption admin(QStringLiteral("admin-secret"), QStringLiteral("Secret of the admin hooks (default: random)."), QStringLiteral("secret"));
    parser.addOptions({data, env, port, memory, admin});
    parser.process(app);

    QTextStream err(stderr);
    // QCommandLineParser has no notion of a required option, so presence is checked by hand.
    if (!parser.isSet(data) || !parser.isSet(env)) {
        err << "quorrel-devbackend: --data and --env-file are required\n";
        return 2;
    }
    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    // The range must be checked before the cast to quint16 below, where 65536 would wrap to 0, the
    // value that asks for a free port.
    if (!portOk || portNumber > 65535) {
        err << "quorrel-devbackend: --port takes a number from 0 to 65535\n";
        return 2;
    }
    DevBackendOptions options;
    // Both paths are made absolute against the working directory at startup, so a later change of
    // directory cannot move them.
    options.dataDir = QDir(parser.value(data)).absolutePath();
    options.envFile = QDir::current().absoluteFilePath(parser.value(env));
    options.port = static_cast<quint16>(portNumber);
    options.memory = parser.isSet(memory);
    options.adminSecret = parser.value(admin);

    // Declared after app, so it is destroyed first, while the application object still exists.
    DevBackend backend(options);
    QString error;
    if (!backend.start(&error)) {
        err << "quorrel-devbackend: " << error << '\n';
        return 1;
    }
    // Printed only after a successful start; Qt::endl flushes, so a process reading through a pipe
    // sees the line at once.
    QTextStream(stdout) << "quorrel-devbackend listening on " << backend.baseUrl() << Qt::endl;
    return app.exec();
}
