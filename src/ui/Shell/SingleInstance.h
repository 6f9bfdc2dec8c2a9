#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

class QLocalServer;

// The sign-in callback address, parsed strictly before anything acts on it:
// the app's own scheme and host, no user, port or oversized text.
std::optional<QUrl> parseCallbackURL(const QString &text);

// One running copy per user. The first process owns the D-Bus name and serves
// org.freedesktop.Application (Activate, Open); where there is no session bus,
// a user-only local socket in $XDG_RUNTIME_DIR stands in. A later process
// hands its URLs to the first and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Transport { dbus, localSocket };

    // `name` is the D-Bus name and the socket's base name (tests use their own).
    explicit SingleInstance(QString name = QStringLiteral("com.quorrel.Quorrel"), QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one instance; false when another runs.
    // `preferred` none: D-Bus when a session bus answers, else the local socket.
    bool claim(std::optional<Transport> preferred = std::nullopt);
    Transport transport() const { return m_transport; }

    // From a later process: brings the running one forward and hands it the URLs.
    bool handOver(const QList<QUrl> &urls);

    static QString objectPath(const QString &name);
    QString socketPath() const;

    // Called by the D-Bus interface and the socket reader.
    void receiveActivate();
    void receiveOpen(const QStringList &uris);

signals:
    void activateRequested();
    void openRequested(const QUrl &url);

private:
    bool claimDBus();
    bool claimLocal();
    bool handOverDBus(const QList<QUrl> &urls);
    bool handOverLocal(const QList<QUrl> &urls);

    QString m_name;
    Transport m_transport = Transport::dbus;
    QLocalServer *m_server = nullptr;
    bool m_ownsDBusName = false;
};
