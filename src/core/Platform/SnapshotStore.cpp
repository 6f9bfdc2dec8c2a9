/*
 * Stores each snapshot as one file whose name is derived from its key, and hands it back either as
 * a plain copy or as padded bytes for a parser that reads past the end. The file store maps the
 * file for padded reads, which relies on write() replacing files by renaming. Other stores inherit
 * a version that copies.
 */
#include "SnapshotStore.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
SnapshotStore *g_snapshotStoreOverride = nullptr;
}

SnapshotStore &SnapshotStore::shared()
{
    if (g_snapshotStoreOverride)
        return *g_snapshotStoreOverride;
    static FileSnapshotStore store;
    return store;
}

void SnapshotStore::setShared(SnapshotStore *store)
{
    g_snapshotStoreOverride = store;
}

// The view covers only the original bytes and must be taken after resize(), which may move the
// buffer.
PaddedBytes::PaddedBytes(QByteArray bytes, qsizetype padding) : m_owned(std::move(bytes))
{
    const qsizetype size = m_owned.size();
    m_owned.resize(size + padding, '\0');
    m_view = QByteArrayView(m_owned.constData(), size);
}

std::optional<PaddedBytes> SnapshotStore::readPadded(const QString &key, qsizetype padding, qsizetype maxBytes) const
{
    // The size is checked only after the whole value has been read, as read() is the one access
    // every store offers.
    auto bytes = read(key);
    if (!bytes || bytes->size() > maxBytes)
        return std::nullopt;
    return PaddedBytes(std::move(*bytes), padding);
}

FileSnapshotStore::FileSnapshotStore(const QString &directory)
    : m_directory(directory.isEmpty()
                      ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quorrel/snapshots")
                      : directory)
{
}

// Works on UTF-8 bytes: "a/b" becomes "a%2fb". "%" is escaped too, so different keys cannot share
// a name.
QString FileSnapshotStore::pathFor(const QString &key) const
{
    QString name;
    const QByteArray utf8 = key.toUtf8();
    for (const char c : utf8) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
        // Without the uchar cast, a byte above 0x7f could turn negative and give more than two hex
        // digits.
        if (plain)
            name.append(QLatin1Char(c));
        else
            name.append(QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0')));
    }
    // These names would mean the folder itself or its parent. The loop never yields "%2e", since
    // it keeps dots, so the prefix cannot clash with another key.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name.prepend(QStringLiteral("%2e"));
    return m_directory + u'/' + name;
}

std::optional<QByteArray> FileSnapshotStore::read(const QString &key) const
{
    QFile file(pathFor(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::optional<PaddedBytes> FileSnapshotStore::readPadded(const QString &key, qsizetype padding, qsizetype maxBytes) const
{
    const QByteArray path = QFile::encodeName(pathFor(key));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    const qsizetype size = qsizetype(status.st_size);
    // mmap refuses a length of zero, so an empty file gets an owned buffer of padding alone.
    if (size == 0) {
        ::close(fd);
        return PaddedBytes(QByteArray(), padding);
    }
    // The file over the front of a zeroed anonymous range that is `padding` longer:
    // the rest of the file's last page reads as zero, and the pages after it are the
    // anonymous range's own. The snapshot files are replaced by renaming, never
    // rewritten in place, so the mapped file does not shrink under the parser.
    const qsizetype page = qsizetype(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages and 64 bytes of padding, a size of 5000 needs 8192 bytes and the file's
    // last page holds the padding. A size of 8190 needs 12288, and the padding runs on into an
    // anonymous page.
    const auto roundUp = [page](qsizetype n) { return (n + page - 1) / page * page; };
    const size_t total = size_t(roundUp(size + padding));
    void *range = ::mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (range == MAP_FAILED) {
        ::close(fd);
        return std::nullopt;
    }
    // MAP_FIXED replaces the front of the reserved range, so both parts stay contiguous. The
    // mapping outlives the descriptor, which can be closed at once.
    void *file = ::mmap(range, size_t(roundUp(size)), PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (file == MAP_FAILED) {
        ::munmap(range, total);
        return std::nullopt;
    }
    // One munmap over the full length releases both the file part and the anonymous part.
    std::shared_ptr<const void> mapping(range, [total](const void *p) { ::munmap(const_cast<void *>(p), total); });
    return PaddedBytes(std::move(mapping), QByteArrayView(static_cast<const char *>(range), size));
}

bool FileSnapshotStore::write(const QString &key, const QByteArray &bytes)
{
    if (!QDir().mkpath(m_directory))
        return false;
    QSaveFile file(pathFor(key));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A failed write needs no check here: QSaveFile remembers it, and commit() then returns false
    // and leaves the old file in place.
    file.write(bytes);
    return file.commit();
}

void FileSnapshotStore::remove(const QString &key)
{
    QFile::remove(pathFor(key));
}
