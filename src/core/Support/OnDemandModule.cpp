#include "OnDemandModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDebug>
#include <QHash>
#include <dlfcn.h>
#include <mutex>

namespace OnDemandModule {

namespace {

struct Loaded {
    void *handle = nullptr;
    QString error;
};

std::mutex &lock()
{
    static std::mutex value;
    return value;
}

// Keyed by file name; a module that failed to load is not tried again.
QHash<QByteArray, Loaded> &modules()
{
    static QHash<QByteArray, Loaded> value;
    return value;
}

QString executableDir()
{
    // Not QCoreApplication::applicationDirPath: a worker thread may be first to
    // ask, before or without an application object.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

QStringList searchPath(const QString &executableDir)
{
    QStringList dirs{executableDir, QDir::cleanPath(executableDir + QStringLiteral("/../" QUORREL_MODULE_DIR))};
#ifdef QUORREL_BUILD_MODULE_DIR
    // Only a program that itself lives in the build tree (a test, a bench) looks
    // there: an installed application never loads code from a folder it merely
    // remembers from where it was built, which may belong to anyone by now.
    const QString buildTree = QDir::cleanPath(QStringLiteral(QUORREL_BUILD_TREE));
    const QString exe = QDir::cleanPath(executableDir);
    if (exe == buildTree || exe.startsWith(buildTree + u'/'))
        dirs.append(QStringLiteral(QUORREL_BUILD_MODULE_DIR));
#endif
    return dirs;
}

QString locate(const char *fileName)
{
    const QString name = QString::fromLatin1(fileName);
    for (const QString &dir : searchPath(executableDir())) {
        const QString candidate = dir + u'/' + name;
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

void *resolve(const char *fileName, const char *entryPoint, QString *error)
{
    std::lock_guard guard(lock());
    const QByteArray key(fileName);
    const bool fresh = !modules().contains(key);
    Loaded &module = modules()[key];
    if (fresh) {
        const QString path = locate(fileName);
        if (path.isEmpty())
            module.error = QStringLiteral("%1 was not found").arg(QLatin1String(fileName));
        else if (!(module.handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL)))
            module.error = QString::fromLocal8Bit(dlerror());
        // The feature it serves stays off; the log is where a user finds out why.
        if (!module.handle)
            qWarning().noquote() << QStringLiteral("[Module] %1 is not available:").arg(QLatin1String(fileName))
                                 << module.error;
    }
    void *entry = module.handle ? dlsym(module.handle, entryPoint) : nullptr;
    if (module.handle && !entry && error)
        *error = QStringLiteral("%1 has no %2").arg(QLatin1String(fileName), QLatin1String(entryPoint));
    else if (!entry && error)
        *error = module.error;
    return entry;
}

QString versionMismatch(const char *fileName)
{
    return QStringLiteral("%1 was built for another version of the application").arg(QLatin1String(fileName));
}

} // namespace OnDemandModule
