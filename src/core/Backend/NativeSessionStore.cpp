/*
 * Holds the signed-in session in memory and mirrors it to the credential store without making
 * callers wait. A save or clear changes the memory copy at once and appends to a shared queue,
 * which one coroutine empties change by change. Loading runs the other way, from store to memory,
 * and compares a change counter to notice that it was overtaken. Code that must know the writes
 * are done awaits flush.
 */
#include "NativeSessionStore.h"

#include "Platform/SecureStore.h"
#include "Support/Json.h"
#include "Support/SingleFlight.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QList>
#include <QObject>

// Stored records are found by these names; after a renaming, load would find nothing and the user
// would read as signed out.
const QString NativeSessionStore::sessionKey = QStringLiteral("quorrel.session.v1");
const QString NativeSessionStore::googlePKCEKey = QStringLiteral("quorrel.googlePkceVerifier.v1");

NativeAuthUser NativeAuthUser::fromJson(const JsonReader &r)
{
    NativeAuthUser u;
    u.id = r.required<QUuid>(u"id");
    u.email = r.optional<QString>(u"email");
    u.displayName = r.optional<QString>(u"displayName");
    u.avatarURL = r.optional<QString>(u"avatarURL");
    return u;
}

QJsonObject NativeAuthUser::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"id", id)
        .optional(u"email", email)
        .optional(u"displayName", displayName)
        .optional(u"avatarURL", avatarURL)
        .object();
}

void NativeAuthSession::applyExpiryRule(const QDateTime &now)
{
    // With expiresIn 3600 and no expiresAt, a `now` of 12:00 gives 13:00. A later call changes
    // nothing, as expiresAt is then set.
    if (!expiresAt && expiresIn)
        expiresAt = now.addSecs(*expiresIn);
}

NativeAuthSession NativeAuthSession::fromJson(const JsonReader &r)
{
    NativeAuthSession s;
    s.accessToken = r.required<QString>(u"accessToken");
    s.refreshToken = r.required<QString>(u"refreshToken");
    s.expiresIn = r.optional<qint64>(u"expiresIn");
    s.expiresAt = r.optional<QDateTime>(u"expiresAt");
    s.user = r.required<NativeAuthUser>(u"user");
    s.provider = r.optional<QString>(u"provider");
    return s;
}

QJsonObject NativeAuthSession::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"accessToken", accessToken)
        .value(u"refreshToken", refreshToken)
        .optional(u"expiresIn", expiresIn)
        .optional(u"expiresAt", expiresAt)
        .value(u"user", user)
        .optional(u"provider", provider)
        .object();
}

// Writes to the credential store, one at a time, in the order they were made.
// Shared with the draining coroutine so a store that goes away mid-write does not
// pull the queue from under it.
class NativeSessionStoreQueue {
public:
    struct Change {
        QString key;
        std::optional<QByteArray> value; // none: remove
    };
    QList<Change> pending;
    // True from the start of a drain until the queue is empty; enqueue reads it to avoid a second
    // drain, flush to decide whether to wait.
    bool draining = false;
    SingleFlightSignal idle; // emits finished() when the queue runs dry
};

namespace {

// `fixedStore` is not owned and must outlive the drain.
QCoro::Task<void> drain(std::shared_ptr<NativeSessionStoreQueue> queue, SecureStore *fixedStore)
{
    queue->draining = true;
    while (!queue->pending.isEmpty()) {
        // Taken out by value before the wait, since enqueue may append to the list meanwhile; the
        // loop test then picks up such additions.
        const auto change = queue->pending.takeFirst();
        SecureStore &store = fixedStore ? *fixedStore : SecureStore::shared();
        if (change.value)
            co_await store.write(change.key, *change.value);
        else
            co_await store.remove(change.key);
    }
    // Cleared before the signal, so that a change enqueued by a woken listener starts a new drain.
    queue->draining = false;
    emit queue->idle.finished();
}

} // namespace

NativeSessionStore::NativeSessionStore(SecureStore *secureStore)
    : m_secureStore(secureStore), m_queue(std::make_shared<NativeSessionStoreQueue>())
{
}

NativeSessionStore::~NativeSessionStore() = default;

NativeSessionStore &NativeSessionStore::shared()
{
    static NativeSessionStore store;
    return store;
}

QCoro::Task<void> NativeSessionStore::load()
{
    const quint64 changesBefore = m_changes;
    SecureStore &store = m_secureStore ? *m_secureStore : SecureStore::shared();
    const auto bytes = co_await store.read(sessionKey);
    // A save or clear that happened while reading is newer than what was read.
    if (m_changes != changesBefore)
        co_return;
    // A missing record also counts as loaded. The early return above need not set m_loaded,
    // because save and clear do.
    m_session = bytes ? decode(*bytes) : std::nullopt;
    m_loaded = true;
}

void NativeSessionStore::save(const NativeAuthSession &session)
{
    const QByteArray bytes = encode(session);
    // Leaves both the memory copy and the stored record as they were.
    if (bytes.isEmpty())
        return;
    ++m_changes;
    m_loaded = true;
    m_session = session;
    enqueue(sessionKey, bytes);
}

void NativeSessionStore::clear()
{
    ++m_changes;
    m_loaded = true;
    m_session.reset();
    // A save still queued is written first and then removed, so the store ends up empty.
    enqueue(sessionKey, std::nullopt);
    enqueue(googlePKCEKey, std::nullopt);
}

void NativeSessionStore::clearGooglePKCEVerifier()
{
    // Leaves m_changes alone: the session is untouched, so a load under way stays valid.
    enqueue(googlePKCEKey, std::nullopt);
}

QCoro::Task<void> NativeSessionStore::flush()
{
    // Own reference, so the queue outlives this object during the wait.
    auto queue = m_queue;
    if (queue->draining)
        co_await qCoro(&queue->idle, &SingleFlightSignal::finished);
}

void NativeSessionStore::enqueue(const QString &key, std::optional<QByteArray> value)
{
    m_queue->pending.append({key, std::move(value)});
    // The task runs at once up to its first wait and carries on after its handle is dropped.
    if (!m_queue->draining)
        drain(m_queue, m_secureStore);
}

std::optional<NativeAuthSession> NativeSessionStore::decode(const QByteArray &bytes)
{
    try {
        // Must match the date style in encode, or stored expiries would be misread.
        return Json::decode<NativeAuthSession>(bytes, JsonDateStyle::ReferenceSeconds);
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}

QByteArray NativeSessionStore::encode(const NativeAuthSession &session)
{
    return Json::encode(session, JsonDateStyle::ReferenceSeconds);
}

