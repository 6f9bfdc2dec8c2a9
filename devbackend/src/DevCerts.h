#pragma once

#include <QString>

// The local CA and the server certificate for 127.0.0.1, made with the openssl
// command on first start and kept under the data folder.
namespace DevCerts {
struct Paths {
    QString caPem;
    QString caKey;
    QString serverPem;
    QString serverKey;
};
Paths pathsIn(const QString &dataDir);
bool ensure(const QString &dataDir, QString *error);
} // namespace DevCerts
