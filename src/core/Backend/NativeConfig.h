#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

// The three settings that tie the program to its backend. Each comes from the
// information dictionary shipped with the app (:/data/Info.json) and, where that
// holds no usable text, from the environment variable of the same name. Nothing
// but the redirect URL is kept: the rest is read anew on every access.
class NativeConfig {
public:
    NativeConfig() = delete;

    static std::optional<QUrl> supabaseURL();
    static std::optional<QString> supabaseAnonKey();
    // Computed once per process.
    static QUrl authRedirectURL();
    static bool isConfigured();

    // The host of the web pages (privacy, terms) and of the MCP endpoint that
    // outside AI clients use: QUORREL_WEB_HOST, a bare host name; anything else
    // gives defaultWebHost.
    static QString webHost();

    // A locally generated CA to trust in addition to the system's (development
    // builds pointed at the local backend). Never a switch that disables checks.
    static std::optional<QString> developmentCAPath();

    // Tests replace the shipped dictionary; nullopt puts the shipped one back.
    static void setInformationDictionary(std::optional<QJsonObject> dictionary);
    static void resetAuthRedirectURL();

    static constexpr const char *defaultWebHost = "quorrel.app";
    static constexpr const char *defaultAuthRedirect = "com.quorrel.quorrel://login-callback";

private:
    static std::optional<QString> value(const QString &key);
};
