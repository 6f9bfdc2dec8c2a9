/*
 * Keeps secrets in the system credential service through QtKeychain jobs and moves to an in-memory
 * store once that service fails. Each keychain call starts a job, suspends until it finishes, then
 * reads its outcome. The switch lasts for the life of the KeychainSecureStore object: from then on
 * reads, writes and removals touch only the memory store.
 */
#include "SecureStore.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {
SecureStore *g_secureStoreOverride = nullptr;

// EntryNotFound is not listed: a key without an entry is a normal answer and must not end the use
// of the keychain.
bool serviceMissing(QKeychain::Error e)
{
    return e == QKeychain::NoBackendAvailable || e == QKeychain::NotImplemented
        || e == QKeychain::AccessDeniedByUser || e == QKeychain::AccessDenied || e == QKeychain::OtherError;
}
} // namespace

SecureStore &SecureStore::shared()
{
    if (g_secureStoreOverride)
        return *g_secureStoreOverride;
    static KeychainSecureStore store;
    return store;
}

void SecureStore::setShared(SecureStore *store)
{
    g_secureStoreOverride = store;
}

QCoro::Task<std::optional<QByteArray>> MemorySecureStore::read(QString key)
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<bool> MemorySecureStore::write(QString key, QByteArray value)
{
    m_entries.insert(key, value);
    co_return true;
}

QCoro::Task<bool> MemorySecureStore::remove(QString key)
{
    m_entries.remove(key);
    co_return true;
}

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QByteArray>> KeychainSecureStore::read(QString key)
{
    if (m_unavailable)
        co_return co_await m_fallback.read(key);
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(false); // read the result after resuming, then delete
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    // Deletion waits for the event loop, so the job's error and data can still be read below.
    job->deleteLater();
    if (job->error() == QKeychain::NoError)
        co_return job->binaryData();
    if (job->error() != QKeychain::EntryNotFound && serviceMissing(job->error())) {
        qInfo("[secure-store] credential service unavailable (%s); secrets are kept for this run only",
              qPrintable(job->errorString()));
        m_unavailable = true;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> KeychainSecureStore::write(QString key, QByteArray value)
{
    if (m_unavailable)
        co_return co_await m_fallback.write(key, value);
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(false); // read the result after resuming, then delete
    job->setKey(key);
    job->setBinaryData(value);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    job->deleteLater();
    if (job->error() == QKeychain::NoError)
        co_return true;
    // Any write error switches to memory, not just those serviceMissing() lists. The value is then
    // stored there, so true can also mean "kept for this run"; isPersistent() tells the two apart.
    qInfo("[secure-store] credential service unavailable (%s); secrets are kept for this run only",
          qPrintable(job->errorString()));
    m_unavailable = true;
    co_return co_await m_fallback.write(key, value);
}

QCoro::Task<bool> KeychainSecureStore::remove(QString key)
{
    // The memory copy goes first, whichever store is in use.
    co_await m_fallback.remove(key);
    if (m_unavailable)
        co_return true;
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setAutoDelete(false); // read the result after resuming, then delete
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    job->deleteLater();
    // Removing a key that has no entry counts as success.
    co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}
