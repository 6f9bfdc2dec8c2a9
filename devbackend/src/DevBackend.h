#pragma once

#include "DevDb.h"
#include "DevError.h"
#include "DevHttp.h"
#include "DevSchema.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUrlQuery>
#include <memory>

struct DevBackendOptions {
    QString dataDir;
    QString envFile;      // empty: none written
    quint16 port = 0;     // 0: a free port
    bool memory = false;  // SQLite in memory instead of a file under dataDir
    QString adminSecret;  // empty: a random one per start
    bool seed = true;     // demo user and sample library on an empty database
};

// Who is calling: from the bearer token, after it was verified.
struct DevCaller {
    QString uid; // lower case; empty for the public key's anonymous role
    QString role;
    QString email;
    QString sessionId;
    bool signedIn() const { return !uid.isEmpty() && role == QLatin1String("authenticated"); }
};

struct DevSession {
    QString userId;
    QString email;
    QString accessToken;
    QString refreshToken;
    qint64 expiresIn = 3600;
    qint64 expiresAt = 0;
};

// One failure or delay waiting for the next request that matches it.
struct DevInjection {
    QByteArray method; // empty: any
    QString path;      // request path without query; a trailing "*" matches a prefix
    int status = 0;    // 0: no failure, only the delay
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;
    bool hold = false; // answered only when releaseHeld() is called (a send that is blocked)
    int remaining = 1;
};

class DevBackend : public QObject {
    Q_OBJECT
public:
    explicit DevBackend(DevBackendOptions options, QObject *parent = nullptr);
    ~DevBackend() override;

    bool start(QString *error);
    quint16 port() const;
    QString baseUrl() const;
    QString anonKey() const { return m_anonKey; }
    QString caPath() const;
    QString adminSecret() const { return m_adminSecret; }
    QByteArray jwtSecret() const { return m_jwtSecret; }
    DevSchemaSwitches &switches() { return m_switches; }
    // Time-outs and buffer bounds of the HTTP layer (tests shorten them), and what it holds now.
    void setHttpLimits(const DevHttpLimits &limits) { m_server->setLimits(limits); }
    const DevHttpLimits &httpLimits() const { return m_server->limits(); }
    const DevHttpStats &httpStats() const { return m_server->stats(); }

    // Admin operations, also used in-process by the tests.
    // `language`: the interface language the account was made from ("de", "zh-CN"); its default
    // folder is named in it. Empty: English.
    DevSession createUser(const QString &email, const QString &displayName, qint64 ttlSecs = 3600,
                          const QString &language = {});
    // The account's one default folder ("is_default"), made when it is missing; returns its id.
    // Every new account gets it from createUser, whichever way the account was made.
    QString ensureDefaultFolder(const QString &uid, const QString &language = {});
    void resetData();
    // The demo account with its small library; returns its session.
    DevSession seedDemo();
    void inject(const DevInjection &injection) { m_injections.append(injection); }
    void clearInjections() { m_injections.clear(); }
    // Answers every request that a holding injection keeps waiting; returns how many.
    int releaseHeld();
    int heldCount() const { return int(m_held.size()); }
    // Requests as they arrived (admin calls left out), for tests that check what was sent.
    void setRecording(bool on) { m_recording = on; }
    const QList<DevHttpRequest> &recordedRequests() const { return m_recorded; }
    void clearRecorded() { m_recorded.clear(); }
    // The next event stream of a function comes in this shape (see DevStreams.cpp).
    void setStreamShape(const QString &function, const QString &shape) { m_streamShapes.insert(function, shape); }
    // What each account may keep in storage, as the usage procedure reports it and uploads are held to
    // (tests shorten it), and what an account keeps now.
    void setStorageLimit(qint64 bytes) { m_storageLimitBytes = bytes; }
    qint64 storageLimit() const { return m_storageLimitBytes; }
    qint64 storageUsed(const QString &uid) const;
    // How many characters of a document a restructuring stream plans from (tests shorten it).
    void setStreamPlanLimit(qsizetype characters) { m_maxPlanCharacters = characters; }
    // Called on the worker thread before each piece of background work (tests hold an import there).
    void setWorkerHook(std::function<void()> hook) { m_workerHook = std::move(hook); }
    QJsonObject applyProposal(const QString &uid, const QString &proposalId, const QString &decision);

    // Helpers shared by the service files.
    DevDb &db() { return m_db; }
    DevSession issueSession(const QString &userId, const QString &sessionId, qint64 ttlSecs,
                            const QString &parentRefresh = {});
    QJsonObject userJson(const QString &userId) const;
    QByteArray signUrlToken(const QString &bucketPath, qint64 expiresIn) const;
    // A token outlives its account until it expires: every signed-in request asks this first.
    bool userExists(const QString &uid);

private:
    void dispatch(const DevHttpRequest &request, DevExchangePtr exchange);
    void deliver(const DevHttpResponse &response, DevExchangePtr exchange);
    DevHttpResponse handleAgentChat(const QJsonObject &body, const DevCaller &caller);
    DevHttpResponse handleDocAssist(const QJsonObject &body, const DevCaller &caller);
    // Throws 403 "consent_required" when the user's stored outside-AI decision is no.
    void requireOutsideAiConsent(const QString &uid);
    DevHttpResponse handleDigest(const QJsonObject &body, const QString &uid);
    DevHttpResponse handleImport(const QJsonObject &body, const QString &uid);
    DevHttpResponse eventStream(const QString &function, const QList<QPair<QString, QJsonObject>> &events,
                                std::function<bool()> stopRequested = {}, std::function<void(bool)> finish = {});
    QString takeStreamShape(const QString &function);
    DevHttpResponse handle(const DevHttpRequest &request);
    static DevError inServiceShape(const DevHttpRequest &request, const DevError &error);
    DevHttpResponse route(const DevHttpRequest &request);
    DevCaller callerFor(const DevHttpRequest &request, bool restStyle);
    bool apikeyValid(const DevHttpRequest &request) const;

    DevHttpResponse handleRest(const DevHttpRequest &request, const QString &tableName, const DevCaller &caller);
    DevHttpResponse handleRpc(const DevHttpRequest &request, const QString &name, const DevCaller &caller);
    DevHttpResponse handleAuth(const DevHttpRequest &request, const QString &rest);
    DevHttpResponse handleStorage(const DevHttpRequest &request, const QString &rest);
    DevHttpResponse handleAdmin(const DevHttpRequest &request, const QString &rest);
    DevHttpResponse handleFunction(const DevHttpRequest &request, const QString &name, const DevCaller &caller);
    DevHttpResponse handlePage(const DevHttpRequest &request, const QString &path);
    DevHttpResponse webLoginExchange(const QJsonObject &body);
    DevHttpResponse searchLibraryFunction(const QJsonObject &body, const QString &uid);
    DevHttpResponse processItemFunction(const QJsonObject &body, const QString &uid);
    DevHttpResponse sessionHandoffFunction(const QJsonObject &body, const QString &uid);
    DevHttpResponse deleteAccountFunction(const QJsonObject &body, const QString &uid);
    DevHttpResponse marketingSyncFunction(const QJsonObject &body, const QString &uid);
    DevHttpResponse mcpManageFunction(const QJsonObject &body, const QString &uid);
    void deleteAccount(const QString &uid);

    bool prepareCertificates(QString *error);
    bool writeEnvFile(QString *error);

    DevBackendOptions m_options;
    DevDb m_db;
    std::unique_ptr<DevHttpServer> m_server;
    DevSchemaSwitches m_switches;
    QByteArray m_jwtSecret;
    QString m_anonKey;
    QString m_adminSecret;
    QList<DevInjection> m_injections;
    QList<std::function<void()>> m_held;
    bool m_recording = false;
    QList<DevHttpRequest> m_recorded;
    QMap<QString, QString> m_streamShapes;
    qsizetype m_maxPlanCharacters = 100000;
    qint64 m_storageLimitBytes = qint64(1) << 30;
    QSet<QString> m_liveUsers; // users known to exist; an account's deletion takes its id out
    std::function<void()> m_workerHook;
    // Last: destroyed first, it waits for work under way, whose answer then never arrives.
    QThreadPool m_workers;
};

// Query parameters in arrival order, decoded ("+" is a space, as the hosted REST layer reads it).
QList<QPair<QString, QString>> devQueryItems(const QByteArray &rawQuery);
QString devPercentDecode(const QByteArray &raw, bool plusIsSpace);
