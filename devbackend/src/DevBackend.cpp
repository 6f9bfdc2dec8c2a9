/*
 * Runs the development backend: sets up its secrets, database, certificate and HTTPS port, then
 * takes requests through to their answers. A request enters at dispatch, where an injected fault
 * may answer, delay or hold it. Otherwise handle opens a transaction around route, which checks
 * keys and picks the service, and deliver sends the result at once, from a worker or as a timed
 * stream. The rest creates users, sessions and signed tokens for those services. One signing
 * secret backs the anon key, access tokens and signed URLs, so replacing it invalidates them
 * together.
 */
#include "DevBackend.h"

#include "DevCerts.h"
#include "DevJwt.h"
#include "DevTime.h"
#include "DevValues.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>

namespace {
// The count must be a multiple of 4, because the buffer is filled in whole 32-bit words and starts
// uninitialised. The result has two characters per byte: 48 bytes give 96.
QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return raw.toHex();
}

// Makes a value fit for one shell assignment. Plain values pass unchanged, an empty one becomes ''
// and the rest go in single quotes.
QString shellValue(const QString &value)
{
    static const QString plain = QStringLiteral(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:-");
    bool quote = value.isEmpty();
    for (const QChar c : value)
        if (!plain.contains(c))
            quote = true;
    if (!quote)
        return value;
    QString escaped = value;
    // Inside single quotes a shell has no escape, so each quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    escaped.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// Two empty values do not match, so a secret that was not set cannot be met by a request that
// lacks the header.
bool secretsEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return false;
    // Differences are gathered over the full length instead of returning at the first one, so the
    // time taken does not tell how many leading bytes were right.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}
} // namespace

QString devPercentDecode(const QByteArray &raw, bool plusIsSpace)
{
    QByteArray bytes = raw;
    // Done before percent-decoding, so that an encoded plus (%2B) stays a plus. Paths are decoded
    // without this step, since there a plus is an ordinary character.
    if (plusIsSpace)
        bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// Splits before decoding, so an encoded & or = stays inside its value: "a=1&b&&c=x%26y" gives (a,
// 1), (b, empty) and (c, x&y). Order and repeated keys are kept, leaving callers to choose which
// one counts.
QList<QPair<QString, QString>> devQueryItems(const QByteArray &rawQuery)
{
    QList<QPair<QString, QString>> items;
    for (const QByteArray &part : rawQuery.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        const QByteArray key = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        items.append({devPercentDecode(key, true), devPercentDecode(value, true)});
    }
    return items;
}

DevBackend::DevBackend(DevBackendOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_server(std::make_unique<DevHttpServer>())
{
    // Each worker may hold a workbook's inflated parts: a few at a time.
    m_workers.setMaxThreadCount(2);
}

DevBackend::~DevBackend() = default;

quint16 DevBackend::port() const { return m_server->port(); }

// The port is settled by listen, so this is for use after that step of start. Both the settings
// file and the issuer claim of access tokens are built from it.
QString DevBackend::baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(port()); }

QString DevBackend::caPath() const { return DevCerts::pathsIn(m_options.dataDir).caPem; }

// Each step needs the ones before it: the folder for the secrets, the signing secret for the anon
// key, and the chosen port for the settings file. On false, error holds the reason, so it must
// point to a string.
bool DevBackend::start(QString *error)
{
    if (m_options.dataDir.isEmpty() || !QDir().mkpath(m_options.dataDir)) {
        *error = QStringLiteral("cannot use the data folder \"%1\"").arg(m_options.dataDir);
        return false;
    }
    // Owner only, since the signing secret, the admin secret and the TLS key live in it.
    QFile::setPermissions(m_options.dataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!DevCerts::ensure(m_options.dataDir, error))
        return false;

    // The signing secret belongs to the data folder: tokens survive restarts, never a built-in value.
    const QString secretPath = QDir(m_options.dataDir).absoluteFilePath(QStringLiteral("jwt-secret"));
    QFile secretFile(secretPath);
    if (secretFile.open(QIODevice::ReadOnly))
        m_jwtSecret = secretFile.readAll().trimmed();
    secretFile.close();
    // Covers a missing file, which leaves the secret empty, as well as one cut short. A new secret
    // means that tokens signed with the old one no longer verify.
    if (m_jwtSecret.size() < 32) {
        m_jwtSecret = randomHex(48);
        // QSaveFile writes aside and renames on commit, so an interrupted start does not leave
        // half a secret behind.
        QSaveFile out(secretPath);
        if (!out.open(QIODevice::WriteOnly) || out.write(m_jwtSecret) < 0 || !out.commit()) {
            *error = QStringLiteral("cannot write %1").arg(secretPath);
            return false;
        }
        QFile::setPermissions(secretPath, QFile::ReadOwner | QFile::WriteOwner);
    }
    // The issue and expiry times are constants, not the clock, so the payload does not change from
    // one start to the next.
    m_anonKey = QString::fromLatin1(DevJwt::sign(
        QJsonObject{{"iss", "quorrel-devbackend"}, {"ref", "local"}, {"role", "anon"}, {"iat", 1700000000},
                    {"exp", 2000000000}},
        m_jwtSecret));
    // Kept per data folder, like the port below, so that the settings file reads the same on every start:
    // a reader that finds last run's file before this run rewrites it still gets the right values.
    m_adminSecret = m_options.adminSecret;
    // A secret given in the options is used as it is, and the file is neither read nor written.
    if (m_adminSecret.isEmpty()) {
        const QString adminPath = QDir(m_options.dataDir).absoluteFilePath(QStringLiteral("admin-secret"));
        QFile adminFile(adminPath);
        if (adminFile.open(QIODevice::ReadOnly))
            m_adminSecret = QString::fromLatin1(adminFile.readAll().trimmed());
        adminFile.close();
        // Counted in characters; a generated one has 64.
        if (m_adminSecret.size() < 32) {
            m_adminSecret = QString::fromLatin1(randomHex(32));
            QSaveFile out(adminPath);
            if (!out.open(QIODevice::WriteOnly) || out.write(m_adminSecret.toLatin1()) < 0 || !out.commit()) {
                *error = QStringLiteral("cannot write %1").arg(adminPath);
                return false;
            }
            QFile::setPermissions(adminPath, QFile::ReadOwner | QFile::WriteOwner);
        }
    }

    // The in-memory database starts empty on each run, while the secrets and the certificate still
    // come from the data folder.
    const QString dbPath = m_options.memory
                               ? QStringLiteral(":memory:")
                               : QDir(m_options.dataDir).absoluteFilePath(QStringLiteral("devbackend.sqlite3"));
    if (!m_db.open(dbPath, error))
        return false;
    try {
        // An older database is brought forward step by step; one with no known step is rebuilt: it is development data.
        int version = m_db.scalar(QStringLiteral("PRAGMA user_version")).toInt();
        // Each migration raises the version by one. From 3 to 5 it runs those for 3 and 4; if 4
        // has none, the loop stops there and the rebuild below takes over.
        for (; version > 0 && version < DevSchema::version && !DevSchema::migration(version).isEmpty(); ++version)
            for (const QString &sql : DevSchema::migration(version))
                m_db.run(sql);
        // Also reached by a brand-new database, where there is nothing to drop, and by one whose
        // version is higher than this program's.
        if (version != DevSchema::version) {
            for (const QString &table : DevSchema::allTableNames())
                m_db.run(QStringLiteral("DROP TABLE IF EXISTS %1").arg(DevSchema::quoted(table)));
        }
        m_db.run(QStringLiteral("PRAGMA user_version = %1").arg(DevSchema::version));
        // Runs on every start, also for a database that is already current, so these statements
        // have to tolerate existing tables.
        for (const QString &sql : DevSchema::createStatements())
            m_db.run(sql);
        // Judged by the users table, so accounts kept from an earlier run prevent a second
        // seeding.
        if (m_options.seed && m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM auth_users")).toLongLong() == 0)
            seedDemo();
    } catch (const DevError &e) {
        *error = QStringLiteral("database set-up failed: %1").arg(e.body.value("message").toString());
        return false;
    }

    const DevCerts::Paths paths = DevCerts::pathsIn(m_options.dataDir);
    QFile certFile(paths.serverPem), keyFile(paths.serverKey);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the server certificate");
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    // The key is read as an elliptic-curve key; another kind gives a null key and stops the start
    // below.
    const QSslKey key(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    if (chain.isEmpty() || key.isNull()) {
        *error = QStringLiteral("the server certificate or key does not load");
        return false;
    }
    tls.setLocalCertificate(chain.first());
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificates
    // Installed before listen, so that no connection can arrive without a handler.
    m_server->setHandler([this](const DevHttpRequest &request, DevExchangePtr exchange) {
        dispatch(request, std::move(exchange));
    });
    // Without --port, the port of the last start when it is still free, else a free one.
    const QString portPath = QDir(m_options.dataDir).absoluteFilePath(QStringLiteral("port"));
    quint16 port = m_options.port;
    if (port == 0) {
        QFile portFile(portPath);
        // A missing or unreadable number leaves 0, which asks the system for a free port.
        if (portFile.open(QIODevice::ReadOnly))
            port = static_cast<quint16>(portFile.readAll().trimmed().toUInt());
    }
    bool listening = m_server->listen(port, tls);
    // A second try is made only for a remembered port. If last run's 40123 is taken, a free one is
    // used, but a port asked for in the options has to be available or the start fails.
    if (!listening && m_options.port == 0 && port != 0)
        listening = m_server->listen(0, tls);
    if (!listening) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(m_options.port).arg(m_server->errorString());
        return false;
    }
    // Stores the port really in use, not the one tried first. A failed write is not an error: the
    // next start may just get another port.
    if (m_options.port == 0) {
        QSaveFile out(portPath);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(QByteArray::number(m_server->port()));
            out.commit();
        }
    }
    // Last, because the address in it needs the final port.
    return m_options.envFile.isEmpty() || writeEnvFile(error);
}

// Writes shell assignments that a client's environment can be loaded from. Its values must be
// settled first: the port, the anon key and the admin secret.
bool DevBackend::writeEnvFile(QString *error)
{
    QSaveFile out(m_options.envFile);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1").arg(m_options.envFile);
        return false;
    }
    QString text;
    text += QStringLiteral("SUPABASE_URL=%1\n").arg(shellValue(baseUrl()));
    text += QStringLiteral("SUPABASE_ANON_KEY=%1\n").arg(shellValue(m_anonKey));
    // Absolute, so that the path holds whatever directory the reader runs in.
    text += QStringLiteral("QUORREL_DEV_CA=%1\n").arg(shellValue(QFileInfo(caPath()).absoluteFilePath()));
    text += QStringLiteral("QUORREL_DEV_ADMIN_SECRET=%1\n").arg(shellValue(m_adminSecret));
    // The result needs no check here, since QSaveFile remembers a write error and commit then
    // fails.
    out.write(text.toUtf8());
    if (!out.commit()) {
        *error = QStringLiteral("cannot write %1").arg(m_options.envFile);
        return false;
    }
    // It carries the admin secret.
    QFile::setPermissions(m_options.envFile, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

// Entry point for a request. The first injection that matches its method and path decides how it
// is answered; without one it is handled straight away.
void DevBackend::dispatch(const DevHttpRequest &request, DevExchangePtr exchange)
{
    // Recorded before the injections are tried, so requests answered by a fault are in the list
    // too.
    if (m_recording && !request.path.startsWith("/__admin/"))
        m_recorded.append(request);
    for (qsizetype i = 0; i < m_injections.size(); ++i) {
        DevInjection &inj = m_injections[i];
        // An empty method matches all methods.
        if (!inj.method.isEmpty() && inj.method != request.method)
            continue;
        const QString path = devPercentDecode(request.path, false);
        const bool match = inj.path.endsWith(QLatin1Char('*')) ? path.startsWith(inj.path.chopped(1)) : path == inj.path;
        if (!match)
            continue;
        // Copied first, because removeAt below leaves the reference dangling. An injection with
        // one use left is removed here and still serves this request.
        const DevInjection hit = inj;
        if (--inj.remaining <= 0)
            m_injections.removeAt(i);
        QPointer<DevBackend> self(this);
        // The request and the exchange are captured by value, since a held or delayed answer runs
        // after dispatch has returned. The guarded pointer covers a backend that has been
        // destroyed by then.
        auto answer = [self, hit, request, exchange] {
            if (!self)
                return;
            // A positive status gives the canned answer and the service is not called. Otherwise
            // the real handling happens now, after the wait, and sees the data as it is at that
            // moment.
            if (hit.status > 0) {
                DevHttpResponse r;
                r.status = hit.status;
                r.body = hit.body;
                if (!hit.body.isEmpty())
                    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(hit.contentType)));
                exchange->respond(r);
            } else {
                self->deliver(self->handle(request), exchange);
            }
        };
        // Holding takes precedence over a delay; a held answer waits for releaseHeld.
        if (hit.hold)
            m_held.append(answer);
        else if (hit.delayMs > 0)
            QTimer::singleShot(hit.delayMs, this, answer);
        else
            answer();
        return;
    }
    deliver(handle(request), exchange);
}

int DevBackend::releaseHeld()
{
    // The list is emptied before the answers run, so one that is added meanwhile neither disturbs
    // the loop nor goes out in this round.
    const QList<std::function<void()>> held = std::exchange(m_held, {});
    for (const auto &answer : held)
        answer();
    return int(held.size());
}

// Sends one of three kinds of response: work for a worker, a plain answer, or a stream. For a
// stream it returns after the first step and timers carry on.
void DevBackend::deliver(const DevHttpResponse &response, DevExchangePtr exchange)
{
    if (response.background) {
        // Made on a worker; the answer comes back to this thread, where the connection lives.
        m_workers.start([this, work = response.background, hook = m_workerHook, exchange] {
            DevHttpResponse made;
            // The work runs outside handle, after its commit, so the catches there do not cover
            // it. An exception that escaped a pool thread would end the program.
            try {
                if (hook)
                    hook();
                made = work();
            } catch (const DevError &e) {
                made = DevHttpResponse::json(e.status, e.body);
            } catch (const std::exception &e) {
                made = DevHttpResponse::json(500, DevError::function(500, "internal_error", QString::fromLocal8Bit(e.what())).body);
            }
            // Goes through deliver again, so the work may itself have produced a stream. The
            // queued call moves it onto this object's thread.
            QMetaObject::invokeMethod(this, [this, made, exchange] { deliver(made, exchange); }, Qt::QueuedConnection);
        });
        return;
    }
    if (!response.stream) {
        exchange->respond(response);
        return;
    }
    // Status and headers leave here, so later failures can no longer change the status and show up
    // in how the stream ends.
    exchange->beginStream(response.status, response.headers);
    const std::shared_ptr<DevStreamPlan> plan = response.stream;
    // The step function holds a shared pointer to itself, which keeps it alive between timer
    // ticks. That cycle has to be broken when the stream ends.
    auto next = std::make_shared<std::function<void(int)>>();
    QPointer<DevBackend> self(this);
    // However many chunks a stream has, or however long it is held: past its lifetime it is cut off, and
    // the client sees a stream that ended early.
    const QDeadlineTimer deadline(m_server->limits().streamLifetimeMs);
    *next = [self, plan, exchange, next, deadline](int index) {
        if (!self) {
            exchange->abort();
            return;
        }
        // Past the lifetime the stream is moved to its end and marked as stopped, so finish
        // receives false and the connection is aborted. A stream whose chunks have all gone out
        // ends normally even when late.
        if (deadline.hasExpired() && index < plan->chunks.size()) {
            plan->abortAtEnd = true;
            index = int(plan->chunks.size());
            plan->stopRequested = [] { return true; };
        }
        const bool stopped = plan->stopRequested && plan->stopRequested();
        // Ends on a stop request, after the last chunk, or when the client has gone. A client that
        // left does not count as a stop, so finish still receives true.
        if (stopped || index >= plan->chunks.size() || !exchange->isOpen()) {
            // The stream's own writes come after the request: its rows may be gone by now (a deleted account).
            try {
                // Empty if the step that sent the last chunk already ran it.
                if (plan->finish)
                    plan->finish(!stopped);
            } catch (const DevError &e) {
                qWarning("quorrel-devbackend: finishing a stream failed: %s", qPrintable(e.body.value("message").toString()));
            }
            if (plan->abortAtEnd)
                exchange->abort();
            else
                exchange->end();
            *next = nullptr; // breaks the self-reference
            // Clearing the function above destroyed this closure and what it captured, so nothing
            // captured may be used between that line and this return.
            return;
        }
        // At the held index nothing is sent and the index does not advance. With holdAt 2, chunks
        // 0 and 1 go out, then the step repeats at each interval until a stop, a closed connection
        // or the deadline.
        const bool hold = index == plan->holdAt;
        // The run's rows are stored before its last event goes out, as a hosted service
        // stores a turn before it reports it complete: a client that stops reading at
        // that event and asks for the thread at once finds the whole turn.
        if (!hold && !plan->abortAtEnd && index == plan->chunks.size() - 1 && plan->finish) {
            try {
                // Taken out of the plan before it is called, so it cannot run a second time at the
                // end, even if it throws.
                std::exchange(plan->finish, nullptr)(true);
            } catch (const DevError &e) {
                qWarning("quorrel-devbackend: finishing a stream failed: %s", qPrintable(e.body.value("message").toString()));
            }
        }
        if (!hold)
            exchange->write(plan->chunks.at(index));
        // The last chunk schedules one more step, which finds the index at the end and closes the
        // stream. Going through the event loop also keeps a zero interval from recursing. With the
        // backend as context, the tick is dropped if it is destroyed.
        QTimer::singleShot(plan->intervalMs, self, [next, index, hold] {
            // Empty once the stream has ended.
            if (*next)
                (*next)(hold ? index : index + 1);
        });
    };
    (*next)(0);
}

// Gives each request one transaction, so its database writes take effect together or not at all.
// Handlers report failure by throwing, and the exception becomes the response here. Streams and
// background work run later and are not covered.
DevHttpResponse DevBackend::handle(const DevHttpRequest &request)
{
    try {
        // Inside the try, so that a failure to begin is answered as well; no transaction is open
        // then, which is why the catches ask before rolling back.
        m_db.begin();
        DevHttpResponse response = route(request);
        // A write is reported only once it is on disk: a failed commit answers with the error instead.
        m_db.commit();
        return response;
    } catch (const DevError &e) {
        if (m_db.inTransaction())
            m_db.rollback();
        return DevHttpResponse::json(e.status, inServiceShape(request, e).body);
    } catch (const std::exception &e) {
        // Unexpected exceptions are first given the database's internal-error code, so that
        // inServiceShape rewords them like its own failures.
        if (m_db.inTransaction())
            m_db.rollback();
        return DevHttpResponse::json(500, inServiceShape(request, DevError::rest(500, "XX000", QString::fromLocal8Bit(e.what()))).body);
    }
}

DevError DevBackend::inServiceShape(const DevHttpRequest &request, const DevError &error)
{
    // The database speaks in REST's shape; the other services word its failures their own way.
    const QString code = error.body.value("code").toString();
    // These two codes are reworded; other errors were raised by the handlers in their own
    // service's shape and pass through. For example, 53100 under the storage path becomes
    // InsufficientStorage with the same status and message.
    if (code != QLatin1String("53100") && code != QLatin1String("XX000"))
        return error;
    const bool full = code == QLatin1String("53100");
    const QString message = error.body.value("message").toString();
    if (request.path.startsWith("/storage/v1/"))
        return DevError::storage(error.status, full ? QStringLiteral("InsufficientStorage") : QStringLiteral("InternalError"), message);
    if (request.path.startsWith("/auth/v1/"))
        return DevError::auth(error.status, full ? QStringLiteral("insufficient_storage") : QStringLiteral("unexpected_failure"), message);
    if (request.path.startsWith("/functions/v1/"))
        return DevError::function(error.status, full ? QStringLiteral("insufficient_storage") : QStringLiteral("internal_error"), message);
    return error;
}

// A request without the header compares as empty and is refused.
bool DevBackend::apikeyValid(const DevHttpRequest &request) const
{
    return secretsEqual(request.header("apikey"), m_anonKey.toLatin1());
}

// Finds the service for a path and checks its key before the handler runs. Refusals are thrown,
// and handle turns them into responses.
DevHttpResponse DevBackend::route(const DevHttpRequest &request)
{
    // Each service once, by path; the first entry that matches takes the request.
    enum class Key { Admin, None, Anon };
    using Serve = DevHttpResponse (*)(DevBackend &, const DevHttpRequest &, const QString &path, const QString &rest);
    // The handlers are lambdas without captures, so they convert to plain function pointers and
    // the table can be shared between calls; the backend is passed in instead.
    struct Route {
        QLatin1String path;
        bool prefix; // false: the whole path
        Key key;
        Serve serve;
    };
    // Order matters: the rpc prefix must precede the general REST prefix, which would match its
    // paths too. For REST and functions the caller is worked out as an argument, so a bad token
    // fails before the handler starts. Auth and storage receive the bare request.
    static const Route routes[] = {
        {QLatin1String("/__admin/"), true, Key::Admin,
         [](DevBackend &b, const DevHttpRequest &r, const QString &, const QString &rest) { return b.handleAdmin(r, rest); }},
        // Pages the browser opens for the web sign-in and the session hand-off.
        {QLatin1String("/auth/connect"), false, Key::None,
         [](DevBackend &b, const DevHttpRequest &r, const QString &path, const QString &) { return b.handlePage(r, path); }},
        {QLatin1String("/auth/handoff"), false, Key::None,
         [](DevBackend &b, const DevHttpRequest &r, const QString &path, const QString &) { return b.handlePage(r, path); }},
        {QLatin1String("/rest/v1/rpc/"), true, Key::Anon,
         [](DevBackend &b, const DevHttpRequest &r, const QString &, const QString &rest) { return b.handleRpc(r, rest, b.callerFor(r, true)); }},
        {QLatin1String("/rest/v1/"), true, Key::Anon,
         [](DevBackend &b, const DevHttpRequest &r, const QString &, const QString &rest) { return b.handleRest(r, rest, b.callerFor(r, true)); }},
        {QLatin1String("/auth/v1/"), true, Key::Anon,
         [](DevBackend &b, const DevHttpRequest &r, const QString &, const QString &rest) { return b.handleAuth(r, rest); }},
        {QLatin1String("/storage/v1/"), true, Key::Anon,
         [](DevBackend &b, const DevHttpRequest &r, const QString &, const QString &rest) { return b.handleStorage(r, rest); }},
        {QLatin1String("/functions/v1/"), true, Key::Anon,
         [](DevBackend &b, const DevHttpRequest &r, const QString &, const QString &rest) { return b.handleFunction(r, rest, b.callerFor(r, false)); }},
    };
    const QString path = devPercentDecode(request.path, false);
    for (const Route &route : routes) {
        if (route.prefix ? !path.startsWith(route.path) : path != route.path)
            continue;
        // Admin calls have their own secret and do not need the anon key.
        if (route.key == Key::Admin && !secretsEqual(request.header("x-admin-secret"), m_adminSecret.toUtf8()))
            throw DevError{403, QJsonObject{{"message", "admin secret required"}}};
        // Links a browser opens carry no key: signed and public storage reads, the recovery link.
        const bool keyless = (path.startsWith(QLatin1String("/storage/v1/object/sign/")) && request.method == "GET") ||
                             path.startsWith(QLatin1String("/storage/v1/object/public/")) || path == QLatin1String("/auth/v1/verify");
        // The keyless exceptions matter just for these entries; admin and page routes do not ask
        // for this key.
        if (route.key == Key::Anon && !keyless && !apikeyValid(request))
            throw DevError{401, QJsonObject{{"message", "Invalid API key"},
                                            {"hint", "Double check your Supabase `anon` or `service_role` API key."}}};
        // Cuts off the matched part: "/rest/v1/rpc/foo" is handed on as "foo". For a whole-path
        // entry nothing is left, which is why the pages take the path instead.
        return route.serve(*this, request, path, path.mid(route.path.size()));
    }
    // An unknown path asks for the key first, so without one the answer is 401 and not that the
    // path is unserved.
    if (!apikeyValid(request))
        throw DevError{401, QJsonObject{{"message", "Invalid API key"},
                                        {"hint", "Double check your Supabase `anon` or `service_role` API key."}}};
    throw DevError::unserved();
}

// Works out who is calling. No authorization header means anonymous, but a header that is
// malformed, expired or badly signed is an error and is not treated as anonymous. The flag
// restStyle selects the wording of the errors, not the rules.
DevCaller DevBackend::callerFor(const DevHttpRequest &request, bool restStyle)
{
    DevCaller caller;
    caller.role = QStringLiteral("anon");
    const QByteArray auth = request.header("authorization");
    if (auth.isEmpty())
        return caller;
    if (!auth.startsWith("Bearer ") && !auth.startsWith("bearer "))
        throw restStyle ? DevError::rest(401, "PGRST301", "Invalid authorization header")
                        : DevError::function(401, "unauthorized", "Invalid authorization header");
    const QByteArray token = auth.mid(7).trimmed();
    const auto verified = DevJwt::verify(token, m_jwtSecret, QDateTime::currentSecsSinceEpoch());
    if (verified.failure != DevJwt::Failure::None) {
        const QString message = verified.failure == DevJwt::Failure::Expired ? QStringLiteral("JWT expired")
                                                                             : QStringLiteral("JWT could not be decoded");
        throw restStyle ? DevError::rest(401, "PGRST301", message) : DevError::function(401, "unauthorized", message);
    }
    const QString role = verified.claims.value("role").toString();
    // The anon key is itself a token signed in start, and clients may send it as the bearer. It
    // has no subject, so it must be let through before the user checks.
    if (role == QLatin1String("anon"))
        return caller;
    const QString uid = DevValues::normalUuid(verified.claims.value("sub").toString());
    if (role != QLatin1String("authenticated") || uid.isEmpty())
        throw restStyle ? DevError::rest(401, "PGRST301", "JWT role not allowed")
                        : DevError::function(401, "unauthorized", "JWT role not allowed");
    // A token can outlive its account, as after resetData, so the signature alone is not enough.
    if (!userExists(uid))
        throw restStyle ? DevError::rest(401, "PGRST301", "User from sub claim in JWT does not exist")
                        : DevError::function(401, "unauthorized", "User from sub claim in JWT does not exist");
    caller.role = role;
    caller.uid = uid;
    caller.email = verified.claims.value("email").toString();
    caller.sessionId = verified.claims.value("session_id").toString();
    return caller;
}

// Remembers the ids it has found, sparing later requests the query. Absence is not remembered, so
// a user created afterwards is seen. Code that deletes an account must also take its id out of the
// set, or its tokens go on passing here.
bool DevBackend::userExists(const QString &uid)
{
    if (m_liveUsers.contains(uid))
        return true;
    if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM auth_users WHERE id = ?"), {uid}).toLongLong() == 0)
        return false;
    m_liveUsers.insert(uid);
    return true;
}

// Signs in by e-mail address, creating the account at first use. For an existing address the
// display name and language are ignored and the result is just a new session.
DevSession DevBackend::createUser(const QString &email, const QString &displayName, qint64 ttlSecs, const QString &language)
{
    // The same trimming and lower-casing as in the recovery request, so that both find the same
    // row.
    const QString mail = email.trimmed().toLower();
    QString uid = m_db.scalar(QStringLiteral("SELECT id FROM auth_users WHERE email = ?"), {mail}).toString();
    if (uid.isEmpty()) {
        uid = DevValues::newUuid();
        const QString now = DevTime::nowText();
        QJsonObject meta;
        if (!displayName.isEmpty())
            meta.insert("display_name", displayName);
        m_db.run(QStringLiteral("INSERT INTO auth_users (id, email, provider, user_metadata, created_at, updated_at) "
                                "VALUES (?, ?, 'email', ?, ?, ?)"),
                 {uid, mail, DevValues::jsonText(meta), now, now});
        // The identity row is what userJson lists, and the unlinking endpoint counts these rows so
        // as to keep at least one.
        m_db.run(QStringLiteral("INSERT INTO auth_identities (id, user_id, provider, created_at) VALUES (?, ?, 'email', ?)"),
                 {DevValues::newUuid(), uid, now});
        // Every account starts with its one default folder, as on the hosted service.
        ensureDefaultFolder(uid, language);
    }
    return issueSession(uid, DevValues::newUuid(), ttlSecs);
}

namespace {
// The stored name of a new account's default folder: data of the account, named in the language the
// account was made in, as a user would have named it.
QString defaultFolderName(const QString &language)
{
    // Matched by the exact tag: "de" gives the German name, while "de-AT" falls back to the
    // English one.
    static const QHash<QString, QString> names = {
        {QStringLiteral("zh-CN"), QString::fromUtf16(u"收藏")}, {QStringLiteral("zh-TW"), QString::fromUtf16(u"收藏")},
        {QStringLiteral("ja"), QString::fromUtf16(u"保存済み")},  {QStringLiteral("de"), QStringLiteral("Gespeichert")},
        {QStringLiteral("fr"), QString::fromUtf16(u"Enregistrés")}, {QStringLiteral("es"), QStringLiteral("Guardados")},
        {QStringLiteral("pt"), QStringLiteral("Salvos")},
    };
    return names.value(language, QStringLiteral("Saved"));
}
} // namespace

// May be called repeatedly: an existing default folder is returned unchanged, whatever the
// language, and a new one is created just when there is none.
QString DevBackend::ensureDefaultFolder(const QString &uid, const QString &language)
{
    const QString existing =
        m_db.scalar(QStringLiteral("SELECT id FROM favorite_folders WHERE user_id = ? AND is_default = 1"), {uid}).toString();
    if (!existing.isEmpty())
        return existing;
    const QString id = DevValues::newUuid();
    const QString now = DevTime::nowText();
    m_db.run(QStringLiteral("INSERT INTO favorite_folders (id, user_id, name, color_key, hue, sort_order, is_default, created_at, "
                            "updated_at) VALUES (?, ?, ?, 'custom', 38, 0, 1, ?, ?)"),
             {id, uid, defaultFolderName(language), now, now});
    return id;
}

// Builds an access token and stores a new refresh token for an existing user. The caller picks the
// session id: a new one for a sign-in, the old one for a refresh, where parentRefresh names the
// token being replaced. Revoking that one is left to the caller.
DevSession DevBackend::issueSession(const QString &userId, const QString &sessionId, qint64 ttlSecs,
                                    const QString &parentRefresh)
{
    const auto user = m_db.row(QStringLiteral("SELECT email, provider, user_metadata FROM auth_users WHERE id = ?"),
                               {userId});
    if (!user)
        throw DevError::auth(404, "user_not_found", "User not found");
    // Seconds, as JWT times are, unlike the microseconds in the token tables.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    DevSession s;
    s.userId = userId;
    s.email = user->value(0).toString();
    s.expiresIn = ttlSecs;
    s.expiresAt = now + ttlSecs;
    const QString provider = user->value(1).toString();
    // The role, subject, email and session id are read back by callerFor and handleAuth, so a
    // change here has to be matched there. The metadata is a copy from this moment: a later change
    // to the user shows up in the next token.
    QJsonObject claims{{"aud", "authenticated"},
                       {"exp", s.expiresAt},
                       {"iat", now},
                       {"iss", QString(baseUrl() + QStringLiteral("/auth/v1"))},
                       {"sub", userId},
                       {"email", s.email},
                       {"phone", ""},
                       {"app_metadata", QJsonObject{{"provider", provider}, {"providers", QJsonArray{provider}}}},
                       {"user_metadata", DevValues::parseJsonText(user->value(2).toString())},
                       {"role", "authenticated"},
                       {"aal", "aal1"},
                       {"amr", QJsonArray{QJsonObject{{"method", "password"}, {"timestamp", now}}}},
                       {"session_id", sessionId},
                       {"is_anonymous", false}};
    s.accessToken = QString::fromLatin1(DevJwt::sign(claims, m_jwtSecret));
    s.refreshToken = QString::fromLatin1(randomHex(16));
    // The parent stays null for the first token of a session, so a lookup by parent finds rotated
    // successors only.
    m_db.run(QStringLiteral("INSERT INTO auth_refresh_tokens (token, user_id, session_id, parent, created_at) "
                            "VALUES (?, ?, ?, ?, ?)"),
             {s.refreshToken, userId, sessionId, parentRefresh.isEmpty() ? QVariant() : QVariant(parentRefresh),
              DevTime::nowText()});
    return s;
}

// Gives an empty object for an unknown user, which handleAuth relies on to tell that the account
// is gone.
QJsonObject DevBackend::userJson(const QString &userId) const
{
    const auto user = m_db.row(QStringLiteral("SELECT id, email, provider, user_metadata, created_at, updated_at "
                                              "FROM auth_users WHERE id = ?"),
                               {userId});
    if (!user)
        return {};
    const QString provider = user->value(2).toString();
    QJsonArray identities;
    QJsonArray providers;
    // The id breaks ties between equal creation times, so the order stays the same from call to
    // call.
    for (const auto &row : m_db.rows(QStringLiteral("SELECT id, provider, created_at FROM auth_identities "
                                                    "WHERE user_id = ? ORDER BY created_at, id"),
                                     {userId})) {
        identities.append(QJsonObject{
            {"identity_id", row.value(0).toString()},
            {"id", userId},
            {"user_id", userId},
            {"identity_data", QJsonObject{{"sub", userId}, {"email", user->value(1).toString()}, {"email_verified", true}}},
            {"provider", row.value(1).toString()},
            {"email", user->value(1).toString()},
            {"created_at", row.value(2).toString()},
            {"updated_at", row.value(2).toString()},
            {"last_sign_in_at", row.value(2).toString()}});
        // Lists each provider once, in order of first appearance: two email identities give a
        // single "email".
        if (!providers.contains(row.value(1).toString()))
            providers.append(row.value(1).toString());
    }
    return QJsonObject{{"id", userId},
                       {"aud", "authenticated"},
                       {"role", "authenticated"},
                       {"email", user->value(1).toString()},
                       {"email_confirmed_at", user->value(4).toString()},
                       {"confirmed_at", user->value(4).toString()},
                       {"phone", ""},
                       {"app_metadata", QJsonObject{{"provider", provider}, {"providers", providers}}},
                       {"user_metadata", DevValues::parseJsonText(user->value(3).toString())},
                       {"identities", identities},
                       {"created_at", user->value(4).toString()},
                       {"updated_at", user->value(5).toString()},
                       {"is_anonymous", false}};
}

// Ties the token to one path and a lifetime in seconds. It is signed with the same secret as
// access tokens but has no role claim, so callerFor turns it away as a bearer token.
QByteArray DevBackend::signUrlToken(const QString &bucketPath, qint64 expiresIn) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return DevJwt::sign(QJsonObject{{"url", bucketPath}, {"iat", now}, {"exp", now + expiresIn}}, m_jwtSecret);
}

// Empties the tables but keeps them, so the schema needs no rebuilding. Secrets, the port, held
// answers and recorded requests are left as they are.
void DevBackend::resetData()
{
    for (const QString &t : DevSchema::allTableNames())
        m_db.run(QStringLiteral("DELETE FROM %1").arg(DevSchema::quoted(t)));
    m_injections.clear();
    m_streamShapes.clear();
    // Has to go with the rows: otherwise userExists would still vouch for accounts that were just
    // deleted.
    m_liveUsers.clear();
    m_switches = DevSchemaSwitches{};
    // Brings the demo data back under the same option that start uses.
    if (m_options.seed)
        seedDemo();
}
