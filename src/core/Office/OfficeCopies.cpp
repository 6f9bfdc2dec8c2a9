#include "OfficeCopies.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace OfficeCopies {

namespace {

constexpr QFileDevice::Permissions ownerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// A private folder at `path`: made when missing, never a link, owner-only.
bool ensurePrivateFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return false;
    if (!info.exists() && !QDir().mkpath(path))
        return false;
    if (!QFileInfo(path).isDir())
        return false;
    return QFile::setPermissions(path, ownerOnly);
}

} // namespace

QString rootFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/Quorrel/Previews");
}

std::optional<QString> write(const QUuid &recordId, const QString &fileName, const QByteArray &bytes)
{
    if (fileName.isEmpty() || fileName == u"." || fileName == u".." || fileName.contains(u'/')
        || fileName.contains(QChar(0)))
        return std::nullopt;
    const QString root = rootFolder();
    const QString folder = root + u'/' + recordId.toString(QUuid::WithoutBraces).toUpper();
    if (!ensurePrivateFolder(root) || !ensurePrivateFolder(folder))
        return std::nullopt;
    const QString path = folder + u'/' + fileName;
    // QSaveFile resolves a link at its destination and would write where it
    // points: a link found there is removed first, so the copy lands in our folder.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path))
        return std::nullopt;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.commit())
        return std::nullopt;
    return path;
}

void clear()
{
    const QString root = rootFolder();
    const QFileInfo info(root);
    if (info.isSymLink()) {
        QFile::remove(root); // only the link, never what it points at
        return;
    }
    QDir(root).removeRecursively();
}

} // namespace OfficeCopies
