/*
 * Answers a help or version request on stdout, or reports that the application should start. A
 * plain scan of argv comes first and needs no Qt application object. Only when it finds a match
 * are a short-lived QCoreApplication and a parser set up, after which the text is put together in
 * the interface language and printed.
 */
#include "CommandLine.h"

#include "Texts/NativeLocalization.h"
#include "UiVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// The language is looked up on each call, so the application and organisation names must be set
// before the first one.
QString copy(const char *english, const char *chinese)
{
    return NativeLocalization::interfaceCopy(QString::fromUtf8(english), QString::fromUtf8(chinese),
                                             NativeLocalization::currentLanguage());
}

// The settings that the build may leave empty and the environment then gives.
const char *const environmentNames[] = {"SUPABASE_URL", "SUPABASE_ANON_KEY", "AUTH_REDIRECT_URL", "QUORREL_WEB_HOST",
                                        "QUORREL_WEB_URL", "QUORREL_DEV_CA"};

// Pads the left part to 16 characters, so the right part starts after 2 + 16 + 1 = 19. "-v,
// --version" has 13 and gets three spaces of padding; a left part longer than 16 is not cut but
// pushes its description to the right.
QString column(const QString &left, const QString &right)
{
    return QStringLiteral("  ") + left.leftJustified(16, QLatin1Char(' ')) + QLatin1Char(' ') + right + QLatin1Char('\n');
}

QString helpText(const QString &program)
{
    QString text;
    text += copy("Usage:", "用法：") + QLatin1Char(' ') + program + QStringLiteral(" [--help] [--version] [link]\n\n");
    text += copy("Quorrel keeps your links, images, files, notes, documents, canvases and tables in one library.",
                 "Quorrel 把你的链接、图片、文件、笔记、文档、画布和表格收进一个资料库。")
            + QStringLiteral("\n\n");
    text += copy("Options:", "选项：") + QLatin1Char('\n');
    text += column(QStringLiteral("-h, --help"), copy("Show this help and quit.", "显示此帮助并退出。"));
    text += column(QStringLiteral("-v, --version"), copy("Show the version and quit.", "显示版本并退出。"));
    text += QLatin1Char('\n') + copy("Arguments:", "参数：") + QLatin1Char('\n');
    text += column(QStringLiteral("link"),
                   copy("The sign-in link the browser returns to (com.quorrel.quorrel://…); a copy already running "
                        "takes it.",
                        "浏览器登录后返回的链接（com.quorrel.quorrel://…）；已在运行的 Quorrel 会接收它。"));
    text += QLatin1Char('\n') + copy("Environment:", "环境变量：") + QLatin1Char('\n');
    text += QStringLiteral("  ")
            + copy("Read when the build leaves the setting of the same name empty:",
                   "构建未设置同名配置时读取：")
            + QLatin1Char('\n');
    for (const char *name : environmentNames)
        text += QStringLiteral("  ") + QString::fromLatin1(name) + QLatin1Char('\n');
    return text;
}

} // namespace

// Arguments are compared whole, so "-hv" or "--help=x" does not count as a request and the
// application starts.
std::optional<int> answerCommandLine(int argc, char *argv[])
{
    // Only these two are ours to answer; everything else (the link, Qt's own options) is the application's.
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-h" || argument == "--help" || argument == "-v" || argument == "--version")
            asked = true;
    }
    // Returning before core exists matters: Qt allows one application object at a time, and the
    // caller goes on to create its own.
    if (!asked)
        return std::nullopt;

    QCoreApplication core(argc, argv);
    // The stored language setting is read from the application's own settings file.
    QCoreApplication::setApplicationName(QStringLiteral("Quorrel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quorrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORREL_VERSION));

    QCommandLineParser parser;
    // The descriptions stay empty because helpText() writes the help, not the parser.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("link"), QString());
    // Qt's own options (-platform, -style…) are not the parser's: unknown options are left alone.
    parser.parse(QCoreApplication::arguments());

    // Help wins when both are given: "-v -h" prints the help text alone.
    if (parser.isSet(help)) {
        // The converted bytes are a temporary that lives until the end of this statement, long
        // enough for fputs.
        std::fputs(helpText(QStringLiteral("quorrel")).toLocal8Bit().constData(), stdout);
        return 0;
    }
    std::fputs((Ui::applicationDisplayName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n'))
                   .toLocal8Bit()
                   .constData(),
               stdout);
    return 0;
}
