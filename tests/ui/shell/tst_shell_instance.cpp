/*
 * Runs a helper executable twice with the same name and transport, and checks through exit code
 * and standard output what each process did. The data rows repeat the scenario over a local socket
 * and over D-Bus. Both processes get one environment, whose runtime directory is temporary and
 * whose bus is private if one could be started, so they can find each other.
 */
#include "PrivateSessionBus.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Two real processes: the first claims the instance, the second hands it the
// sign-in callback and exits; a malformed URL never reaches the first.
class TestShellInstance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        // A private session bus; without dbus-daemon the D-Bus row is skipped.
        m_busAddress = m_bus.start();
    }

    void handOver_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("local socket") << "local";
        QTest::newRow("d-bus") << "dbus";
    }
    void handOver()
    {
        QFETCH(QString, transport);
        if (transport == QLatin1String("dbus") && m_busAddress.isEmpty())
            QSKIP("no dbus-daemon to run a private session bus");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        if (!m_busAddress.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        // The process id keeps parallel test runs apart, but both rows of one run share this name.
        const QString name = QStringLiteral("com.quorrel.QuorrelTest%1").arg(QCoreApplication::applicationPid());

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(SHELL_INSTANCE_PEER), {name, transport});
        // The second process may start only after "primary" has been read; otherwise either of the
        // two could claim the name.
        QVERIFY(first.waitForReadyRead(20000));
        QCOMPARE(first.readLine().trimmed(), QByteArray("primary"));

        const QString callback = QStringLiteral("com.quorrel.quorrel://login-callback?web_login=1");
        QProcess second;
        second.setProcessEnvironment(env);
        // The malformed URL goes before the valid one, so the same launch tests both rejection and
        // delivery.
        second.start(QStringLiteral(SHELL_INSTANCE_PEER), {name, transport, QStringLiteral("com.quorrel.quorrel://evil?x=1"), callback});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("handed-over"));

        QByteArray received;
        // Output can arrive in pieces, so it is accumulated; 20 seconds limits each wait, not the
        // whole loop. After a timeout the checks below fail and print what did arrive.
        while (!received.contains("open ") && first.waitForReadyRead(20000))
            received += first.readAll();
        QVERIFY2(received.contains("activate"), received.constData());
        QVERIFY2(received.contains(QByteArray(QByteArray("open ") + callback.toUtf8())), received.constData());
        QVERIFY2(!received.contains("evil"), received.constData());

        if (transport == QLatin1String("local")) {
            // The socket is the user's alone.
            const QFileInfo socket(m_runtime.filePath(name + QStringLiteral(".sock")));
            QVERIFY(socket.exists());
            // Masks out all but group and other read/write bits: 0600 gives an empty set and
            // passes, 0660 does not.
            QCOMPARE(socket.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                     QFileDevice::Permissions());
        }
        // The helper is stopped here so that it no longer holds the name when the next row starts.
        first.kill();
        first.waitForFinished(5000);
    }

private:
    QTemporaryDir m_runtime;
    PrivateSessionBus m_bus;
    QString m_busAddress;
};

QTEST_GUILESS_MAIN(TestShellInstance)
#include "tst_shell_instance.moc"
