/*
 * Makes a local certificate authority and a server certificate signed by it by running the openssl
 * command in a tls folder under the data folder. ensure() drives it: it reuses files that are
 * present and far enough from expiry, and otherwise makes the authority first and then the server
 * certificate, since signing needs the authority's key. A failed step ends it with false and a
 * text in *error.
 */
#include "DevCerts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>

namespace DevCerts {

Paths pathsIn(const QString &dataDir)
{
    const QString d = QDir(dataDir).absoluteFilePath(QStringLiteral("tls"));
    return {d + QStringLiteral("/ca.pem"), d + QStringLiteral("/ca.key"), d + QStringLiteral("/server.pem"),
            d + QStringLiteral("/server.key")};
}

namespace {
// The openssl calls pass bare file names, which resolve because dir is the working directory.
// Merged channels put openssl's own messages into *error.
bool run(const QStringList &args, const QString &dir, QString *error)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // Blocks for up to 60 seconds. A missing openssl program also ends here, because waiting on a
    // process that never started returns false.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2").arg(args.value(0), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

// A missing or unreadable file gives an empty list and counts as not valid. The seven days' margin
// renews a certificate before it can expire during a run.
bool stillValid(const QString &pem)
{
    const auto certs = QSslCertificate::fromPath(pem, QSsl::Pem);
    return !certs.isEmpty() && certs.first().expiryDate() > QDateTime::currentDateTimeUtc().addDays(7);
}
} // namespace

bool ensure(const QString &dataDir, QString *error)
{
    const Paths p = pathsIn(dataDir);
    const QString dir = QFileInfo(p.caPem).absolutePath();
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!QFile::exists(p.caKey) || !stillValid(p.caPem)) {
        // The old server certificate was signed by the authority being replaced. Removing it makes
        // the check below fail, so a new one is signed.
        QFile::remove(p.serverPem);
        if (!run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "3650",
                  "-subj", "/CN=Quorrel Local Development CA", "-keyout", "ca.key", "-out", "ca.pem", "-addext",
                  "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                 dir, error))
            return false;
    }
    if (!QFile::exists(p.serverKey) || !stillValid(p.serverPem)) {
        if (!run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
                  "/CN=127.0.0.1", "-keyout", "server.key", "-out", "server.csr"},
                 dir, error))
            return false;
        QFile ext(dir + QStringLiteral("/server.ext"));
        if (!ext.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("cannot write %1").arg(ext.fileName());
            return false;
        }
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
        // Closing flushes the extensions to disk before openssl reads the file.
        ext.close();
        // Browsers refuse server certificates valid for more than 398 days.
        if (!run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days",
                  "397", "-out", "server.pem", "-extfile", "server.ext"},
                 dir, error))
            return false;
        QFile::remove(dir + QStringLiteral("/server.csr"));
    }
    // Runs on every successful call, so keys kept from an earlier start are narrowed to the owner
    // too.
    for (const QString &key : {p.caKey, p.serverKey})
        QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

} // namespace DevCerts
