#include "BrowserModule.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/ViewUtilities.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QOpenGLContext>
#include <QPainter>
#include <QVBoxLayout>
#include <QDebug>
#include <dlfcn.h>
#include <unistd.h>
#include <utility>

QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
QT_END_NAMESPACE

namespace BrowserModule {

namespace {

struct State {
    bool tried = false;
    BrowserPaneFactory *factory = nullptr;
    QString error;
    QString path;
};

State &state()
{
    static State value;
    return value;
}

QOpenGLContext *ownShareContext = nullptr;

void deleteShareContext()
{
    if (qt_gl_global_share_context() == ownShareContext)
        qt_gl_set_global_share_context(nullptr);
    delete std::exchange(ownShareContext, nullptr);
}

// Every page's GL context shares with one global context, which the web engine
// expects to exist before it is loaded (it would make one itself when the
// application starts, and only warns when loaded later). Made the same way here,
// just before the module loads. A context that fails to create stays set, as the
// engine's own would: the engine then draws in software.
void prepareShareContext()
{
    if (qt_gl_global_share_context())
        return;
    ownShareContext = new QOpenGLContext;
    ownShareContext->setFormat(QSurfaceFormat::defaultFormat());
    ownShareContext->create();
    qt_gl_set_global_share_context(ownShareContext);
    // Post routines run newest first: the engine's own clean-up, registered
    // later, runs before this one.
    qAddPostRoutine(deleteShareContext);
    // Views moved to another window keep their scene only when this is set. Qt
    // warns that it belongs before the application exists, which is exactly what
    // the start-up must avoid: that one warning is dropped.
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!(type == QtWarningMsg && message.contains(QLatin1String("must be set before QCoreApplication"))))
            if (previous)
                previous(type, context, message);
    });
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(previous);
}

// Chromium refuses to start its sandbox as root and takes the whole process down with it. Run
// as root, the engine starts without the sandbox, which the log says once.
void startWithoutSandboxAsRoot()
{
    static bool said = false;
    if (geteuid() != 0 || std::exchange(said, true))
        return;
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qInfo().noquote() << QStringLiteral("[Browser] running as root: the web engine starts without its sandbox");
}

// The engine's own pages (a site that cannot be reached, a certificate error) speak the
// interface's language. The engine reads its language once, when it starts, from its
// command line; a language given there by whoever started Quorrel is kept.
void speakInterfaceLanguage()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--lang="))
        return;
    const QString tag = NativeLocalization::currentLanguage().locale().name().replace(u'_', u'-');
    if (!flags.isEmpty())
        flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + "--lang=" + tag.toLatin1());
}

QString locate()
{
    const State &s = state();
    if (!s.path.isEmpty())
        return QFileInfo::exists(s.path) ? s.path : QString();
    const QString dir = QCoreApplication::applicationDirPath();
    const QString name = QLatin1String(fileName);
    for (const QString &candidate : {QString(dir + u'/' + name), QString(dir + QStringLiteral("/../" QUORREL_MODULE_DIR "/") + name)})
        if (QFileInfo::exists(candidate))
            return candidate;
    return {};
}

void load()
{
    State &s = state();
    const QString path = locate();
    if (path.isEmpty()) {
        s.error = QStringLiteral("%1 was not found").arg(QLatin1String(fileName));
        return;
    }
    prepareShareContext();
    // Every symbol resolved now: a module that does not fit this program fails
    // here, with a message, not later in the middle of a call. Never unloaded:
    // the web engine does not survive being unloaded.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        s.error = QString::fromLocal8Bit(dlerror());
        return;
    }
    using Entry = BrowserPaneFactory *(*)(int);
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, entryPoint));
    if (!entry) {
        s.error = QStringLiteral("%1 has no %2").arg(path, QLatin1String(entryPoint));
        return;
    }
    // Before the engine can start: the factory makes its profile and pages.
    startWithoutSandboxAsRoot();
    speakInterfaceLanguage();
    s.factory = entry(interfaceVersion);
    if (!s.factory)
        s.error = QStringLiteral("%1 was built for another version of the application").arg(path);
}

// The web tab's stand-in: what failed, in the panel's colours.
class UnavailablePane : public QWidget {
public:
    explicit UnavailablePane(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("browserUnavailable"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(6);
        column->addStretch(1);
        auto *title = new QLabel(WorkspaceCopy::t(L::browserUnavailable, NativeLocalization::currentLanguage()), this);
        title->setObjectName(QStringLiteral("browserUnavailableTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setAlignment(Qt::AlignCenter);
        title->setFont(DS::font(14, GeneratedFontWeights::semibold));
        Kit::followThemeColor(title, QPalette::WindowText, DS::ink());
        column->addWidget(title);
        auto *detail = new QLabel(loadError(), this);
        detail->setObjectName(QStringLiteral("browserUnavailableDetail"));
        detail->setTextFormat(Qt::PlainText);
        detail->setAlignment(Qt::AlignCenter);
        detail->setWordWrap(true);
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        detail->setFont(DS::font(12));
        Kit::followThemeColor(detail, QPalette::WindowText, DS::secondary());
        column->addWidget(detail);
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), DS::surface().current());
    }
};

} // namespace

BrowserPaneFactory *factory()
{
    State &s = state();
    if (!std::exchange(s.tried, true))
        load();
    return s.factory;
}

BrowserPaneFactory *loadedFactory()
{
    return state().factory;
}

QString loadError()
{
    return state().error;
}

void setModulePath(const QString &path)
{
    State &s = state();
    s.path = path;
    if (!s.factory) {
        s.tried = false;
        s.error.clear();
    }
}

QWidget *createUnavailablePane(QWidget *parent)
{
    return new UnavailablePane(parent);
}

} // namespace BrowserModule
