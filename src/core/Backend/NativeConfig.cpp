#include "NativeConfig.h"

#include "Support/TextUtil.h"

#include <QFile>
#include <QJsonDocument>
#include <QMutex>

namespace {

QMutex g_mutex;
std::optional<QJsonObject> g_dictionaryOverride;
std::optional<QUrl> g_redirect;

QJsonObject shippedDictionary()
{
    static const QJsonObject dictionary = [] {
        QFile file(QStringLiteral(":/data/Info.json"));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return dictionary;
}

QJsonObject dictionary()
{
    QMutexLocker lock(&g_mutex);
    return g_dictionaryOverride ? *g_dictionaryOverride : shippedDictionary();
}

} // namespace

std::optional<QString> NativeConfig::value(const QString &key)
{
    const QJsonValue entry = dictionary().value(key);
    const QString fromDictionary = entry.isString() ? entry.toString() : QString();
    // A placeholder left in the dictionary stays: only a missing, non-text or blank
    // entry falls through to the environment.
    if (!TextUtil::trimmed(fromDictionary).isEmpty())
        return TextUtil::trimmed(fromDictionary);
    const QByteArray name = key.toLatin1();
    if (!qEnvironmentVariableIsSet(name.constData()))
        return std::nullopt;
    return TextUtil::trimmed(qEnvironmentVariable(name.constData()));
}

std::optional<QUrl> NativeConfig::supabaseURL()
{
    const auto text = value(QStringLiteral("SUPABASE_URL"));
    if (!text || text->isEmpty() || text->contains(u"$(SUPABASE_URL)") || text->contains(u"your-project-ref"))
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // QUrl lower-cases the scheme it parsed, so the case-sensitive test looks at the text.
    if (!text->startsWith(u"https:") || url.scheme() != u"https")
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QString> NativeConfig::supabaseAnonKey()
{
    const auto text = value(QStringLiteral("SUPABASE_ANON_KEY"));
    if (!text || text->isEmpty() || text->contains(u"$(SUPABASE_ANON_KEY)") || text->contains(u"your-anon-key"))
        return std::nullopt;
    return text;
}

QUrl NativeConfig::authRedirectURL()
{
    QMutexLocker lock(&g_mutex);
    if (!g_redirect) {
        lock.unlock();
        const auto text = value(QStringLiteral("AUTH_REDIRECT_URL"));
        QUrl url(text.value_or(QString()), QUrl::StrictMode);
        // A setting that is present but no URL (blanks only, say) gets the default too.
        if (!text || text->isEmpty() || !url.isValid())
            url = QUrl(QString::fromLatin1(defaultAuthRedirect));
        lock.relock();
        if (!g_redirect)
            g_redirect = url;
    }
    return *g_redirect;
}

bool NativeConfig::isConfigured()
{
    return supabaseURL().has_value() && supabaseAnonKey().has_value();
}

QString NativeConfig::webHost()
{
    const QString text = value(QStringLiteral("QUORREL_WEB_HOST")).value_or(QString());
    // Only a host: no scheme, port, path or user part, which would change where
    // the pages and the commands the user copies point.
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty() || url.host(QUrl::FullyEncoded).compare(text, Qt::CaseInsensitive) != 0)
        return QString::fromLatin1(defaultWebHost);
    return url.host();
}

std::optional<QString> NativeConfig::developmentCAPath()
{
    const auto path = value(QStringLiteral("QUORREL_DEV_CA"));
    if (!path || path->isEmpty())
        return std::nullopt;
    return path;
}

void NativeConfig::setInformationDictionary(std::optional<QJsonObject> dictionary)
{
    QMutexLocker lock(&g_mutex);
    g_dictionaryOverride = std::move(dictionary);
}

void NativeConfig::resetAuthRedirectURL()
{
    QMutexLocker lock(&g_mutex);
    g_redirect.reset();
}
