#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>
#include <optional>

// A stored value laid out for a parser that reads a little past the end: bytes()
// is followed by at least the padding it was asked for, readable and zero. Either
// a padded copy or the file mapped where it lies.
class PaddedBytes {
public:
    PaddedBytes(QByteArray bytes, qsizetype padding);
    PaddedBytes(std::shared_ptr<const void> mapping, QByteArrayView bytes)
        : m_mapping(std::move(mapping)), m_view(bytes)
    {
    }
    QByteArrayView bytes() const { return m_view; }

private:
    QByteArray m_owned;
    std::shared_ptr<const void> m_mapping;
    QByteArrayView m_view;
};

// Larger blobs kept on the device between runs (the per-user offline caches):
// one file per key, replaced atomically so a crash mid-write never leaves half a
// snapshot behind.
class SnapshotStore {
public:
    virtual ~SnapshotStore() = default;
    virtual std::optional<QByteArray> read(const QString &key) const = 0;
    virtual bool write(const QString &key, const QByteArray &bytes) = 0;
    virtual void remove(const QString &key) = 0;
    // The value for a parser that reads `padding` bytes past its end; nothing when
    // it is missing or larger than `maxBytes` (then it is not read at all).
    virtual std::optional<PaddedBytes> readPadded(const QString &key, qsizetype padding, qsizetype maxBytes) const;

    // The largest snapshot a user's file may hold (library; read later and to-do). A
    // realistic library item takes about 1.2 KB in its snapshot, so 50,000 items
    // come to about 60 MB; the bound leaves room for longer notes and libraries well
    // past that. The files are mapped when read, so it bounds what the device and the
    // start-up read hold, not a settings entry.
    static constexpr qsizetype maxSnapshotBytes = 100'000'000;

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
    // Mapped, not read: no copy of a snapshot several megabytes long is made, and
    // its pages arrive in one call rather than one fault at a time.
    std::optional<PaddedBytes> readPadded(const QString &key, qsizetype padding, qsizetype maxBytes) const override;
    // Keys become file names; anything but [A-Za-z0-9._-] is escaped so a key can never leave the folder.
    QString pathFor(const QString &key) const;

private:
    QString m_directory;
};

// Thread-safe like the file store: the store writes its snapshots from a worker.
class MemorySnapshotStore final : public SnapshotStore {
public:
    MemorySnapshotStore() = default;
    // Emptied by assigning a new one (the mutex stays).
    MemorySnapshotStore &operator=(MemorySnapshotStore &&other)
    {
        QMutexLocker lock(&m_mutex);
        m_entries = std::move(other.m_entries);
        return *this;
    }
    std::optional<QByteArray> read(const QString &key) const override
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_entries.constFind(key);
        return it == m_entries.constEnd() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    bool write(const QString &key, const QByteArray &bytes) override
    {
        QMutexLocker lock(&m_mutex);
        m_entries.insert(key, bytes);
        return true;
    }
    void remove(const QString &key) override
    {
        QMutexLocker lock(&m_mutex);
        m_entries.remove(key);
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, QByteArray> m_entries;
};
