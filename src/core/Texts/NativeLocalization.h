#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// One of the eight interface languages. Wraps the plain case so that a case
// reads like `NativeAppLanguage::japanese` and still carries its codes.
class NativeAppLanguage {
public:
    enum Case : quint8 { english, chinese, traditionalChinese, japanese, german, french, spanish, portuguese };

    constexpr NativeAppLanguage(Case c) : m_case(c) {}
    constexpr operator Case() const { return m_case; }

    // Declaration order; wherever languages are listed or loaded.
    static const QList<NativeAppLanguage> &allCases();
    // Exact, case-sensitive match against the eight stored forms.
    static std::optional<NativeAppLanguage> fromRawValue(QStringView rawValue);
    // Never fails: first supported tag, else the region table, else English.
    static NativeAppLanguage resolvePreferred(const QStringList &preferredTags, const std::optional<QString> &region);
    // What the system asks for, read anew at every call.
    static NativeAppLanguage deviceDefault();

    QString rawValue() const; // the stored form: setting, catalog file names, region table values
    QString id() const { return rawValue(); }
    QString apiCode() const; // "zh" for both Chinese cases, "en" for the rest
    QLocale locale() const;

    friend constexpr bool operator==(NativeAppLanguage a, NativeAppLanguage b) { return a.m_case == b.m_case; }
    friend constexpr bool operator==(NativeAppLanguage a, Case b) { return a.m_case == b; }
    friend size_t qHash(NativeAppLanguage language, size_t seed = 0) noexcept { return ::qHash(int(language.m_case), seed); }

private:
    friend class NativeLocalization;
    static std::optional<NativeAppLanguage> supportedLocale(QStringView tag);
    static QHash<QString, NativeAppLanguage> regionHints();

    Case m_case;
};

// Chooses the interface language and looks texts up in the shipped catalogs.
// A family's catalog for a language is read once, when first asked for, from the catalog source.
class NativeLocalization {
public:
    static inline const QString languageSettingKey = QStringLiteral("quorrel.language");

    // The stored choice when it names a language, otherwise the device default.
    static NativeAppLanguage currentLanguage();

    // The text catalog's entry under the exact English text, else the built-in
    // Chinese for the Chinese languages and the English for the rest.
    static QString interfaceCopy(const QString &english, const QString &chinese, NativeAppLanguage language);

    static std::optional<QString> translation(const QString &english, NativeAppLanguage language);
    static std::optional<QString> workspaceTranslation(const QString &key, NativeAppLanguage language);
    static std::optional<QString> entryTranslation(const QString &key, NativeAppLanguage language);
    // Reads one workspace key of every language but `shown` as `workspaceTranslation` reads a
    // language other than the window's (the key alone, the catalog left unread), so the lookups
    // that come later find it read. Takes the window's language rather than reading the
    // settings: for a worker.
    static void readWorkspaceKeyAhead(const QString &key, NativeAppLanguage shown);

    // Gives the bytes of a resource by base name ("ja", "workspace-de",
    // "locale-regions"), or nothing when there is no such file. The default
    // reads ":/catalogs/<name>.json".
    using ResourceSource = std::function<std::optional<QByteArray>(const QString &name)>;
    // Replaces the source and forgets every loaded family, so the next lookup
    // reloads; an empty function restores the bundled resources. For tests.
    static void setResourceSource(ResourceSource source);
    static ResourceSource bundledResources();

    // A file counts only when it is one JSON object of string values.
    static std::optional<QHash<QString, QString>> decodeCatalog(const QByteArray &bytes);
};
