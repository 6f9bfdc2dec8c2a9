#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <optional>

// The system's credential store: sign-in tokens and other secrets live only
// here. Reads and writes are asynchronous because the store is another process.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    // Nothing when the key has no entry (or the store cannot be reached).
    virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
    virtual QCoro::Task<bool> write(QString key, QByteArray value) = 0;
    virtual QCoro::Task<bool> remove(QString key) = 0;
    // False when secrets cannot outlive this run (no credential service answered):
    // the session is then kept in memory only and the user is told so.
    virtual bool isPersistent() const = 0;

    static SecureStore &shared();
    static void setShared(SecureStore *store); // nullptr restores the system store
};

class MemorySecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QByteArray value) override;
    QCoro::Task<bool> remove(QString key) override;
    bool isPersistent() const override { return false; }
    const QHash<QString, QByteArray> &entries() const { return m_entries; }

private:
    QHash<QString, QByteArray> m_entries;
};

// The Secret Service (GNOME Keyring, KWallet) through qtkeychain. When it does
// not answer, entries fall back to memory for this run; nothing is ever
// written to disk in the clear.
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Quorrel"));
    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QByteArray value) override;
    QCoro::Task<bool> remove(QString key) override;
    bool isPersistent() const override { return !m_unavailable; }

private:
    QString m_service;
    bool m_unavailable = false;
    MemorySecureStore m_fallback;
};
