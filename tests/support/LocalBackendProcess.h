#pragma once

// The local backend as its own process, started the way a developer starts it:
// the executable with a data folder and an env file, the client configured from
// that file. For tests whose point is the app and the backend apart; the others
// start it in process (LocalBackend.h). The including test passes the path of
// the quorrel-devbackend executable.

#include "Backend/NativeConfig.h"
#include "Support/TlsTrust.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

class LocalBackendProcess {
public:
    explicit LocalBackendProcess(QString program) : m_program(std::move(program)) {}
    ~LocalBackendProcess() { stop(); }
    LocalBackendProcess(const LocalBackendProcess &) = delete;
    LocalBackendProcess &operator=(const LocalBackendProcess &) = delete;

    // An empty database in memory; returns once the backend listens, its CA is
    // trusted and the client calls it. An application started afterwards finds it
    // as a developer's run does: its CA and its web pages named in the environment.
    // On failure, `error` says what went wrong.
    bool start(QString *error)
    {
        if (!m_dir.isValid())
            return fail(error, QStringLiteral("no temporary folder"));
        const QString envFile = m_dir.filePath(QStringLiteral("backend.env"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
        // The backend ends with the test even when the test crashes: left behind, it would hold
        // the test's output open, and the runner would wait on it until its time ran out.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
        m_process.start(m_program, {QStringLiteral("--data"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("--env-file"),
                                    envFile, QStringLiteral("--memory")});
        if (!m_process.waitForStarted(10000))
            return fail(error, QStringLiteral("%1 did not start: %2").arg(m_program, m_process.errorString()));
        // The env file is written whole (saved under another name, then renamed) once the backend listens.
        QDeadlineTimer deadline(60000);
        while (!QFile::exists(envFile)) {
            if (m_process.state() == QProcess::NotRunning)
                return fail(error, QStringLiteral("the backend exited with %1").arg(m_process.exitCode()));
            if (deadline.hasExpired())
                return fail(error, QStringLiteral("no env file after a minute"));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
        QFile file(envFile);
        if (!file.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("cannot read %1").arg(envFile));
        m_env = readEnvFile(file.readAll());
        for (const char *key : {"SUPABASE_URL", "SUPABASE_ANON_KEY", "QUORREL_DEV_CA", "QUORREL_DEV_ADMIN_SECRET"})
            if (value(QLatin1String(key)).isEmpty())
                return fail(error, QStringLiteral("the env file lacks %1").arg(QLatin1String(key)));
        if (!TlsTrust::trustAdditionalCa(caPath()))
            return fail(error, QStringLiteral("cannot trust %1").arg(caPath()));
        NativeConfig::setInformationDictionary(QJsonObject{{"SUPABASE_URL", url()}, {"SUPABASE_ANON_KEY", anonKey()}});
        qputenv("QUORREL_DEV_CA", caPath().toUtf8());
        qputenv("QUORREL_WEB_URL", url().toUtf8());
        return true;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString value(const QString &key) const { return m_env.value(key); }
    QString url() const { return value(QStringLiteral("SUPABASE_URL")); }
    QString anonKey() const { return value(QStringLiteral("SUPABASE_ANON_KEY")); }
    QString caPath() const { return value(QStringLiteral("QUORREL_DEV_CA")); }
    // For the backend's test hooks (the `x-admin-secret` header).
    QString adminSecret() const { return value(QStringLiteral("QUORREL_DEV_ADMIN_SECRET")); }

    // KEY=value lines as a shell reads them: a value may be single-quoted, with
    // a quote inside written '\''.
    static QHash<QString, QString> readEnvFile(const QByteArray &text)
    {
        QHash<QString, QString> env;
        for (const QByteArray &line : text.split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq <= 0)
                continue;
            QString v = QString::fromUtf8(line.mid(eq + 1));
            if (v.size() >= 2 && v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))
                v = v.mid(1, v.size() - 2).replace(QLatin1String("'\\''"), QLatin1String("'"));
            env.insert(QString::fromUtf8(line.left(eq)), v);
        }
        return env;
    }

private:
    bool fail(QString *error, const QString &why)
    {
        if (error)
            *error = why;
        stop();
        return false;
    }

    QString m_program;
    QTemporaryDir m_dir;
    QProcess m_process;
    QHash<QString, QString> m_env;
};
