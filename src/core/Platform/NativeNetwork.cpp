#include "NativeNetwork.h"

#include "Backend/NativeConfig.h"
#include "NativeTransportProxy.h"
#include "Support/TlsTrust.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QPointer>
#include <QPromise>
#include <QSslConfiguration>
#include <QThread>
#include <mutex>
#include <optional>

QNetworkAccessManager *NativeNetwork::session()
{
    static QPointer<QNetworkAccessManager> manager;
    if (manager)
        return manager;
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());

    static const bool trustedOnce = [] {
        if (const auto ca = NativeConfig::developmentCAPath()) {
            const bool ok = TlsTrust::trustAdditionalCa(*ca);
            qInfo("[network] development CA %s: %s", qPrintable(*ca), ok ? "trusted" : "not readable, ignored");
        }
        return true;
    }();
    Q_UNUSED(trustedOnce);

    // Owned by the application so it goes away before the event loop does.
    manager = new QNetworkAccessManager(QCoreApplication::instance());
    manager->setAutoDeleteReplies(false);
    // Asked per request: direct until the loopback proxy listens, then through it.
    manager->setProxyFactory(NativeTransportProxy::createProxyFactory());
    return manager;
}

namespace {

struct TlsLoad {
    std::mutex mutex;
    std::optional<QPromise<void>> expected; // until it is loaded
    QFuture<void> future = QtFuture::makeReadyFuture();
};

TlsLoad &tlsLoadState()
{
    static TlsLoad state;
    return state;
}

} // namespace

void NativeNetwork::expectTlsLoad()
{
    TlsLoad &state = tlsLoadState();
    const std::lock_guard lock(state.mutex);
    if (state.expected || !state.future.isFinished())
        return;
    state.expected.emplace();
    state.expected->start();
    state.future = state.expected->future();
}

void NativeNetwork::loadTls()
{
#if QT_CONFIG(ssl)
    // What a request's first look at its TLS configuration sets up: the library, its ciphers and
    // where the system's certificates are.
    QSslConfiguration::defaultConfiguration();
#endif
    TlsLoad &state = tlsLoadState();
    const std::lock_guard lock(state.mutex);
    if (state.expected) {
        state.expected->finish();
        state.expected.reset();
    }
}

QFuture<void> NativeNetwork::tlsLoad()
{
    TlsLoad &state = tlsLoadState();
    const std::lock_guard lock(state.mutex);
    return state.future;
}

namespace {

// Lets a failed request tell "no network at all" from "service unreachable". Loaded
// the first time a failure needs that answer, not with the first request: the backend
// (GLib's network monitor or NetworkManager's, with GIO and its libraries, 1.3 MB
// resident) reads the system's current state when it is made, so a late load answers
// the same, and a start-up whose requests all succeed never maps it.
const QNetworkInformation *reachability()
{
    static const bool loaded = QNetworkInformation::loadDefaultBackend();
    return loaded ? QNetworkInformation::instance() : nullptr;
}

// Failures that something on the way answered (a refused or closed connection, a TLS
// handshake, a proxy's or the server's reply): there is a network, so the system is
// not asked. A backend that is down at start then costs no network monitor either.
bool otherEndAnswered(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return true;
    default:
        return code >= QNetworkReply::ContentAccessDenied;
    }
}

} // namespace

NativeNetworkError::NativeNetworkError(Kind kind, QNetworkReply::NetworkError code, QString detail)
    : m_kind(kind), m_code(code), m_detail(std::move(detail)), m_what(m_detail.toUtf8())
{
}

NativeNetworkError NativeNetworkError::fromReply(const QNetworkReply *reply, bool cancelledByCaller)
{
    const auto code = reply->error();
    const QString detail = reply->errorString();
    if (cancelledByCaller)
        return {Kind::Cancelled, code, detail};
    switch (code) {
    case QNetworkReply::OperationCanceledError: // the transfer time-out aborts the reply this way
    case QNetworkReply::TimeoutError:
        return {Kind::TimedOut, code, detail};
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return {Kind::NotConnected, code, detail};
    default:
        break;
    }
    if (otherEndAnswered(code))
        return {Kind::Other, code, detail};
    const auto *info = reachability();
    if (info && info->reachability() == QNetworkInformation::Reachability::Disconnected)
        return {Kind::NotConnected, code, detail};
    return {Kind::Other, code, detail};
}
