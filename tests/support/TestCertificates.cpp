/*
 * Makes a throwaway CA and a server certificate signed by it, by running the openssl program step
 * by step in one temporary folder. The first get() does the work and later calls return the same
 * paths.
 */
#include "TestCertificates.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QFile>
#include <stdexcept>

namespace {
// Output and errors are merged so that the exception carries what openssl printed. A program that
// cannot start, runs past 60 seconds or exits with a code other than 0 ends in that exception.
void run(const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + p.readAll().toStdString());
}
} // namespace

const TestCertificates &TestCertificates::get()
{
    // Declared before the certificates because their initializer writes into it.
    static QTemporaryDir dir;
    static TestCertificates certs = [] {
        const QString d = dir.path();
        run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Quorrel Test CA",
             "-keyout", "ca.key", "-out", "ca.pem", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"}, d);
        run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", "server.key",
             "-out", "server.csr"}, d);
        QFile ext(d + "/server.ext");
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
        ext.close();
        run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
             "-days", "2", "-out", "server.pem", "-extfile", "server.ext"}, d);
        return TestCertificates{d + "/ca.pem", d + "/server.pem", d + "/server.key"};
    }();
    return certs;
}
