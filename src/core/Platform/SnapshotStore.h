#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

// Larger blobs kept on the device between runs (the per-user offline caches):
// one file per key, replaced atomically so a crash mid-write never leaves half a
// snapshot behind.
class SnapshotStore {
public:
    virtual ~SnapshotStore() = default;
    virtual std::optional<QByteArray> read(const QString &key) const = 0;
    virtual bool write(const QString &key, const QByteArray &bytes) = 0;
    virtual void remove(const QString &key) = 0;

    static SnapshotStore &shared();
    static void setShared(SnapshotStore *store); // nullptr restores the on-disk store
};

// Files under the XDG data folder (~/.local/share/Quorrel/snapshots/).
class FileSnapshotStore final : public SnapshotStore {
public:
    explicit FileSnapshotStore(const QString &directory = {});
    std::optional<QByteArray> read(const QString &key) const override;
    bool write(const QString &key, const QByteArray &bytes) override;
    void remove(const QString &key) override;
    // Keys become file names; anything but [A-Za-z0-9._-] is escaped so a key can never leave the folder.
    QString pathFor(const QString &key) const;

private:
    QString m_directory;
};

class MemorySnapshotStore final : public SnapshotStore {
public:
    std::optional<QByteArray> read(const QString &key) const override
    {
        const auto it = m_entries.constFind(key);
        return it == m_entries.constEnd() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    bool write(const QString &key, const QByteArray &bytes) override
    {
        m_entries.insert(key, bytes);
        return true;
    }
    void remove(const QString &key) override { m_entries.remove(key); }

private:
    QHash<QString, QByteArray> m_entries;
};
