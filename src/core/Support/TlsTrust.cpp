/*
 * Adds the PEM certificates found at a path to the default TLS configuration, which later
 * connections start from; finding none changes nothing and returns false.
 */
#include "TlsTrust.h"

#include <QSslCertificate>
#include <QSslConfiguration>

namespace TlsTrust {

bool trustAdditionalCa(const QString &pemPath)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(pemPath, QSsl::Pem);
    if (certs.isEmpty())
        return false;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(certs);
    QSslConfiguration::setDefaultConfiguration(config);
    return true;
}

} // namespace TlsTrust
