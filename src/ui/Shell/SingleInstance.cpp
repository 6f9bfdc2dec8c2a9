/*
 * Lets one process hold the application's name and later launches pass their URLs to it, over the
 * session bus or a local socket. claim() picks the transport and records it; true means this
 * process is now the running instance. handOver() uses the recorded transport, so claim() comes
 * first. On the receiving side both transports end in receiveActivate() and receiveOpen(), which
 * turn requests into signals.
 */
#include "SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

static const QString callbackScheme = QStringLiteral("com.quorrel.quorrel");
static constexpr int maxURLLength = 8192;

std::optional<QUrl> parseCallbackURL(const QString &text)
{
    if (text.isEmpty() || text.size() > maxURLLength)
        return std::nullopt;
    for (const QChar c : text) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return std::nullopt; // a URL handed over is already percent-encoded: no spaces, controls or raw Unicode
    }
    // Strict mode rejects malformed text, where Qt's default would try to repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(callbackScheme, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // port() is -1 when the URL names none, so even an explicit port is refused.
    if (url.host() != QLatin1String("login-callback") || !url.userInfo().isEmpty() || url.port() != -1)
        return std::nullopt;
    // An empty path and "/" pass, "/other" does not. Query and fragment are left for the caller to
    // judge.
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return std::nullopt;
    return url;
}

namespace {

// The object that answers D-Bus calls: Qt finds the slots by name and signature, so renaming one
// breaks callers. The platform data is ignored, and a named action merely activates the
// application.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    ApplicationAdaptor(SingleInstance *instance, QObject *host) : QDBusAbstractAdaptor(host), m_instance(instance) {}

public slots:
    void Activate(const QVariantMap &) { m_instance->receiveActivate(); }
    void Open(const QStringList &uris, const QVariantMap &) { m_instance->receiveOpen(uris); }
    void ActivateAction(const QString &, const QVariantList &, const QVariantMap &) { m_instance->receiveActivate(); }

private:
    SingleInstance *m_instance;
};

} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance()
{
    // Set only once registration has succeeded, so a process that lost the claim does not touch
    // the name.
    if (m_ownsDBusName) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPath(m_name));
        bus.unregisterService(m_name);
    }
}

QString SingleInstance::objectPath(const QString &name)
{
    // "com.quorrel.Quorrel" → "/com/quorrel/Quorrel", as org.freedesktop.Application expects.
    QString path = QLatin1Char('/') + name;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    // D-Bus object paths allow letters, digits and underscores but no hyphen: "org.my-app.Tool"
    // becomes "/org/my_app/Tool".
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

QString SingleInstance::socketPath() const
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The temporary directory is shared between users, so the user id keeps their sockets apart,
    // as in "name-1000.sock". Both processes must see the same environment to arrive at the same
    // path.
    if (dir.isEmpty() || !QDir(dir).exists())
        return QDir::temp().filePath(QStringLiteral("%1-%2.sock").arg(m_name).arg(getuid()));
    return QDir(dir).filePath(m_name + QStringLiteral(".sock"));
}

bool SingleInstance::claim(std::optional<Transport> preferred)
{
    const bool busUp = QDBusConnection::sessionBus().isConnected();
    // A preferred transport is kept even when it cannot work: asking for D-Bus with no bus makes
    // the claim fail and does not fall back to the socket.
    if (preferred == Transport::dbus || (!preferred && busUp)) {
        m_transport = Transport::dbus;
        return claimDBus();
    }
    m_transport = Transport::localSocket;
    return claimLocal();
}

bool SingleInstance::claimDBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // With these flags a taken name fails at once instead of queueing, and a later process cannot
    // take the name away.
    const auto reply = bus.interface()->registerService(m_name, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return false;
    m_ownsDBusName = true;
    // The adaptor belongs to the host and the host to this object, so neither outlives the
    // instance they call. registerObject() exports adaptors by default.
    auto *host = new QObject(this);
    new ApplicationAdaptor(this, host);
    bus.registerObject(objectPath(m_name), host);
    return true;
}

bool SingleInstance::claimLocal()
{
    const QString path = socketPath();
    {
        // The probe must come before the socket file is removed, or a second launch would cut off
        // a running instance. The block closes the probe before the server starts.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500))
            return false; // someone answers: that is the running instance
    }
    // Nobody answers: a socket file left by a crashed run is stale.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    // Takes effect in listen(), so it is set before: only the same user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Data may arrive in pieces; an unfinished line stays buffered until the next
                // readyRead.
                while (socket->canReadLine()) {
                    // The extra 16 bytes leave room for "open " and the line end around the
                    // longest URL: 8192 + 6 fits in 8208.
                    const QByteArray line = socket->readLine(maxURLLength + 16).trimmed();
                    if (line == "activate")
                        receiveActivate();
                    else if (line.startsWith("open "))
                        receiveOpen({QString::fromUtf8(line.mid(5))});
                }
                // A peer that sends an endless line is not one of ours.
                if (socket->bytesAvailable() > maxURLLength + 16)
                    socket->abort();
            });
        }
    });
    return true;
}

bool SingleInstance::handOver(const QList<QUrl> &urls)
{
    return m_transport == Transport::dbus ? handOverDBus(urls) : handOverLocal(urls);
}

bool SingleInstance::handOverDBus(const QList<QUrl> &urls)
{
    QDBusInterface app(m_name, objectPath(m_name), QStringLiteral("org.freedesktop.Application"), QDBusConnection::sessionBus());
    if (!app.isValid())
        return false;
    QDBusMessage reply;
    if (urls.isEmpty()) {
        reply = app.call(QStringLiteral("Activate"), QVariantMap());
    } else {
        QStringList uris;
        for (const QUrl &url : urls)
            uris.append(url.toString(QUrl::FullyEncoded));
        // Open alone is enough, as receiveOpen() also asks for activation.
        reply = app.call(QStringLiteral("Open"), uris, QVariantMap());
    }
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool SingleInstance::handOverLocal(const QList<QUrl> &urls)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(2000))
        return false;
    // The leading line raises the window even without URLs. Each "open" line activates again, so
    // two URLs give three activation signals and receivers must bear repeats.
    QByteArray message = "activate\n";
    for (const QUrl &url : urls)
        message += "open " + url.toEncoded() + '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(2000))
        return false;
    socket.disconnectFromServer();
    // The connection may have closed already, and waiting is only valid while it has not. The
    // result is ignored, as the bytes are written by then.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(2000);
    return true;
}

void SingleInstance::receiveActivate()
{
    emit activateRequested();
}

void SingleInstance::receiveOpen(const QStringList &uris)
{
    // Comes first and does not depend on the URIs: an empty list or a refused one still activates.
    // A refused URI is skipped and the rest go on.
    emit activateRequested();
    for (const QString &uri : uris) {
        // Whatever arrives from outside is checked before the app acts on it.
        if (const auto url = parseCallbackURL(uri))
            emit openRequested(*url);
    }
}

#include "SingleInstance.moc"
