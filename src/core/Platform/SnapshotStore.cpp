#include "SnapshotStore.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
SnapshotStore *g_override = nullptr;
}

SnapshotStore &SnapshotStore::shared()
{
    if (g_override)
        return *g_override;
    static FileSnapshotStore store;
    return store;
}

void SnapshotStore::setShared(SnapshotStore *store)
{
    g_override = store;
}

FileSnapshotStore::FileSnapshotStore(const QString &directory)
    : m_directory(directory.isEmpty()
                      ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quorrel/snapshots")
                      : directory)
{
}

QString FileSnapshotStore::pathFor(const QString &key) const
{
    QString name;
    const QByteArray utf8 = key.toUtf8();
    for (const char c : utf8) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
        if (plain)
            name.append(QLatin1Char(c));
        else
            name.append(QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0')));
    }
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

bool FileSnapshotStore::write(const QString &key, const QByteArray &bytes)
{
    if (!QDir().mkpath(m_directory))
        return false;
    QSaveFile file(pathFor(key));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

void FileSnapshotStore::remove(const QString &key)
{
    QFile::remove(pathFor(key));
}
