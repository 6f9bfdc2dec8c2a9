#include "NativeLocalization.h"

#include "Platform/UserSettings.h"
#include "Support/Json.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <memory>

namespace {

struct LanguageCodes {
    const char16_t *rawValue;
    const char16_t *apiCode;
    const char16_t *locale;
};

// Indexed by NativeAppLanguage::Case.
constexpr LanguageCodes kCodes[] = {
    {u"en", u"en", u"en"},
    {u"zh-CN", u"zh", u"zh-CN"},
    {u"zh-TW", u"zh", u"zh-TW"},
    {u"ja", u"en", u"ja"},
    {u"de", u"en", u"de"},
    {u"fr", u"en", u"fr"},
    {u"es", u"en", u"es"},
    {u"pt", u"en", u"pt-BR"},
};

using Catalog = QHash<QString, QString>;

enum class FamilyKind { Text, Workspace, Entry };

QString familyPrefix(FamilyKind kind)
{
    switch (kind) {
    case FamilyKind::Text: return {};
    case FamilyKind::Workspace: return QStringLiteral("workspace-");
    case FamilyKind::Entry: return QStringLiteral("entry-");
    }
    return {};
}

// Catalogs are read per family and language when first asked for: a window shows one
// language, and each catalog holds a whole interface's texts. Once read a catalog is
// immutable (null: the language has none in that family); a lookup holds it through a
// shared pointer so a test swapping the source cannot pull it away mid-read.
// Another language than the window's is asked only for a few keys (is this stored name
// the default folder's name in any language?): those keys are read alone and kept in
// `single`, so the window does not hold every language's whole catalog.
struct LoadedCatalogs {
    QMutex mutex;
    NativeLocalization::ResourceSource source;
    QHash<NativeAppLanguage, std::shared_ptr<const Catalog>> catalogs[3];
    QHash<NativeAppLanguage, QHash<QString, std::optional<QString>>> single[3];
    std::shared_ptr<const QHash<QString, NativeAppLanguage>> regions;
};

LoadedCatalogs &loaded()
{
    static LoadedCatalogs state;
    return state;
}

NativeLocalization::ResourceSource currentSource(LoadedCatalogs &state)
{
    return state.source ? state.source : NativeLocalization::bundledResources();
}

std::shared_ptr<const Catalog> catalog(FamilyKind kind, NativeAppLanguage language)
{
    LoadedCatalogs &state = loaded();
    QMutexLocker lock(&state.mutex);
    auto &catalogs = state.catalogs[int(kind)];
    if (const auto found = catalogs.constFind(language); found != catalogs.constEnd())
        return *found;
    std::shared_ptr<const Catalog> result;
    if (const auto bytes = currentSource(state)(familyPrefix(kind) + language.rawValue())) {
        if (auto decoded = NativeLocalization::decodeCatalog(*bytes))
            result = std::make_shared<const Catalog>(std::move(*decoded));
    }
    catalogs.insert(language, result);
    return result;
}

// One key of a catalog, without keeping the rest. The same rule as a whole catalog: a
// file that is not one object of string values gives nothing. Read by the fast parser: the
// sidebar asks every language whether the default folder's stored name is its name for it,
// and Qt's tree of each language's whole catalog cost the first frame a tenth of its work.
std::optional<QString> readOneWithQt(const QByteArray &bytes, const QString &key);

std::optional<QString> readOne(const QByteArray &bytes, const QString &key)
{
    JsonFastParser parser;
    const auto root = parser.parse(bytes, JsonDateStyle::Iso8601);
    if (!root)
        return readOneWithQt(bytes, key);
    if (!root->isObject())
        return std::nullopt;
    bool texts = true;
    std::optional<QString> found;
    const QByteArray wanted = key.toUtf8();
    // A repeated key: the later one, as in Qt's tree.
    root->forEachMemberAsWrittenUtf8([&](QByteArrayView name, const JsonValueRef &value) {
        if (!value.isString())
            texts = false;
        else if (texts && name == wanted)
            found = value.toString();
    });
    return texts ? found : std::nullopt;
}

std::optional<QString> readOneWithQt(const QByteArray &bytes, const QString &key)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (!it.value().isString())
            return std::nullopt;
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        return std::nullopt;
    return found.value().toString();
}

// The key alone from a language's catalog not loaded yet, kept in `single` (nothing when the
// catalog is loaded). The caller holds the mutex.
std::optional<std::optional<QString>> readAlone(LoadedCatalogs &state, FamilyKind kind, const QString &key,
                                                NativeAppLanguage language)
{
    if (state.catalogs[int(kind)].contains(language))
        return std::nullopt;
    auto &keys = state.single[int(kind)][language];
    if (const auto found = keys.constFind(key); found != keys.constEnd())
        return *found;
    std::optional<QString> text;
    if (const auto bytes = currentSource(state)(familyPrefix(kind) + language.rawValue()))
        text = readOne(*bytes, key);
    keys.insert(key, text);
    return text;
}

// A catalog not loaded yet, for another language than the window's: the key alone.
std::optional<std::optional<QString>> lookUpAlone(FamilyKind kind, const QString &key, NativeAppLanguage language)
{
    LoadedCatalogs &state = loaded();
    {
        QMutexLocker lock(&state.mutex);
        if (state.catalogs[int(kind)].contains(language))
            return std::nullopt;
    }
    // Read outside the lock: the settings are not the catalogs' to guard.
    if (language == NativeLocalization::currentLanguage())
        return std::nullopt;
    QMutexLocker lock(&state.mutex);
    return readAlone(state, kind, key, language);
}

std::optional<QString> lookUp(FamilyKind kind, const QString &key, NativeAppLanguage language)
{
    if (auto alone = lookUpAlone(kind, key, language))
        return *alone;
    const auto texts = catalog(kind, language);
    if (!texts)
        return std::nullopt;
    const auto text = texts->constFind(key);
    if (text == texts->constEnd())
        return std::nullopt;
    return *text;
}

} // namespace

const QList<NativeAppLanguage> &NativeAppLanguage::allCases()
{
    static const QList<NativeAppLanguage> cases = {english, chinese, traditionalChinese, japanese,
                                                   german, french, spanish, portuguese};
    return cases;
}

std::optional<NativeAppLanguage> NativeAppLanguage::fromRawValue(QStringView rawValue)
{
    for (const NativeAppLanguage language : allCases()) {
        if (rawValue == QStringView(kCodes[language.m_case].rawValue))
            return language;
    }
    return std::nullopt;
}

QString NativeAppLanguage::rawValue() const
{
    return QString::fromUtf16(kCodes[m_case].rawValue);
}

QString NativeAppLanguage::apiCode() const
{
    return QString::fromUtf16(kCodes[m_case].apiCode);
}

QLocale NativeAppLanguage::locale() const
{
    return QLocale(QString::fromUtf16(kCodes[m_case].locale));
}

std::optional<NativeAppLanguage> NativeAppLanguage::supportedLocale(QStringView tag)
{
    QString normalized = tag.toString();
    normalized.replace(u'_', u'-');
    normalized = normalized.toLower();
    const QStringList pieces = normalized.split(u'-', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    if (pieces.first() != u"zh") {
        // A single piece never equals "zh-CN" or "zh-TW"; the Chinese cases are decided below.
        return fromRawValue(pieces.first());
    }
    if (pieces.size() > 1 && pieces.at(1) == u"hans")
        return NativeAppLanguage(chinese);
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        if (piece == u"hant" || piece == u"tw" || piece == u"hk" || piece == u"mo")
            return NativeAppLanguage(traditionalChinese);
    }
    return NativeAppLanguage(chinese);
}

QHash<QString, NativeAppLanguage> NativeAppLanguage::regionHints()
{
    LoadedCatalogs &state = loaded();
    QMutexLocker lock(&state.mutex);
    if (!state.regions) {
        auto table = std::make_shared<QHash<QString, NativeAppLanguage>>();
        if (const auto bytes = currentSource(state)(QStringLiteral("locale-regions"))) {
            // One value that is not a language spoils the whole table.
            const auto catalog = NativeLocalization::decodeCatalog(*bytes);
            bool valid = catalog.has_value();
            if (valid) {
                for (auto it = catalog->cbegin(); it != catalog->cend(); ++it) {
                    const auto language = fromRawValue(it.value());
                    if (!language) {
                        valid = false;
                        break;
                    }
                    table->insert(it.key(), *language);
                }
            }
            if (!valid)
                table->clear();
        }
        state.regions = std::move(table);
    }
    return *state.regions; // a copy shares the data; no allocation
}

NativeAppLanguage NativeAppLanguage::resolvePreferred(const QStringList &preferredTags,
                                                      const std::optional<QString> &region)
{
    for (const QString &tag : preferredTags) {
        if (const auto language = supportedLocale(tag))
            return *language;
    }
    if (!region || region->isEmpty())
        return english;
    return regionHints().value(region->toUpper(), english);
}

NativeAppLanguage NativeAppLanguage::deviceDefault()
{
    const QLocale system = QLocale::system();
    std::optional<QString> region;
    if (system.territory() != QLocale::AnyTerritory) {
        // The two-letter code, as the platform gives region identifiers.
        const QString name = system.name(); // "de_DE"
        const qsizetype cut = name.indexOf(u'_');
        if (cut >= 0)
            region = name.mid(cut + 1);
    }
    return resolvePreferred(system.uiLanguages(), region);
}

NativeAppLanguage NativeLocalization::currentLanguage()
{
    const QVariant stored = UserSettings::shared().value(languageSettingKey);
    if (stored.typeId() == QMetaType::QString) {
        if (const auto language = NativeAppLanguage::fromRawValue(stored.toString()))
            return *language;
    }
    return NativeAppLanguage::deviceDefault();
}

QString NativeLocalization::interfaceCopy(const QString &english, const QString &chinese, NativeAppLanguage language)
{
    if (auto text = translation(english, language))
        return *text;
    return language.apiCode() == u"zh" ? chinese : english;
}

std::optional<QString> NativeLocalization::translation(const QString &english, NativeAppLanguage language)
{
    return lookUp(FamilyKind::Text, english, language);
}

std::optional<QString> NativeLocalization::workspaceTranslation(const QString &key, NativeAppLanguage language)
{
    return lookUp(FamilyKind::Workspace, key, language);
}

std::optional<QString> NativeLocalization::entryTranslation(const QString &key, NativeAppLanguage language)
{
    return lookUp(FamilyKind::Entry, key, language);
}

void NativeLocalization::readWorkspaceKeyAhead(const QString &key, NativeAppLanguage shown)
{
    LoadedCatalogs &state = loaded();
    for (const NativeAppLanguage language : NativeAppLanguage::allCases()) {
        if (language == shown)
            continue;
        QMutexLocker lock(&state.mutex);
        readAlone(state, FamilyKind::Workspace, key, language);
    }
}

void NativeLocalization::setResourceSource(ResourceSource source)
{
    LoadedCatalogs &state = loaded();
    QMutexLocker lock(&state.mutex);
    state.source = std::move(source);
    for (auto &catalogs : state.catalogs)
        catalogs.clear();
    for (auto &keys : state.single)
        keys.clear();
    state.regions.reset();
}

NativeLocalization::ResourceSource NativeLocalization::bundledResources()
{
    return [](const QString &name) -> std::optional<QByteArray> {
        QFile file(QStringLiteral(":/catalogs/") + name + QStringLiteral(".json"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    };
}

std::optional<QHash<QString, QString>> NativeLocalization::decodeCatalog(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    QHash<QString, QString> catalog;
    catalog.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        catalog.insert(it.key(), it.value().toString());
    }
    return catalog;
}
