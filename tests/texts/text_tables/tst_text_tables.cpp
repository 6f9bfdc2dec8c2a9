/*
 * Checks how the program picks its language and finds each text: first in JSON catalogs, then in
 * the built-in English and Chinese tables. Most tests hand NativeLocalization a source of
 * in-memory files and store a language in m_settings, then compare what the lookups return or
 * which files they asked for. Both the source and the settings are process-wide, so init() resets
 * them before each test and data row. The tests near the end put the shipped catalogs back and
 * check that they are complete, keep their placeholders and agree with the built-in tables.
 */
#include "Platform/UserSettings.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// Catalog files held in memory, handed to the lookups in place of the resources.
using Files = QHash<QString, QByteArray>;

// The files are copied into the function, so a temporary may be passed. A name not in the hash
// gives nullopt, meaning no such file, which is not the same as a file with no bytes. Tests reuse
// names such as "workspace-de" with other contents, so they depend on a new source also dropping
// what was read from the old one.
void useFiles(const Files &files)
{
    NativeLocalization::setResourceSource([files](const QString &name) -> std::optional<QByteArray> {
        const auto it = files.constFind(name);
        if (it == files.constEnd())
            return std::nullopt;
        return *it;
    });
}

// A QJsonObject holds one value per key and is always well formed, so the tests of repeated keys
// and broken files write their JSON by hand instead.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Returns the tokens with their braces, as a set, so order and repetition don't count: "{visible}
// of {total} records" gives {visible} and {total}. Only lower-case letters between braces match;
// "{Name}" or "{a1}" would not be found.
QSet<QString> placeholders(const QString &text)
{
    static const QRegularExpression token(QStringLiteral("\\{[a-z]+\\}"));
    QSet<QString> found;
    for (const auto &match : token.globalMatch(text))
        found.insert(match.captured());
    return found;
}

// A file that can't be opened and JSON that can't be parsed both come out as an empty object. The
// caller has to check for that, or its loops would run over nothing.
QJsonObject builtinFixture()
{
    QFile file(qEnvironmentVariable("QUORREL_SOURCE_DIR") + QStringLiteral("/tests/texts/text_tables/builtin_texts.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The connection texts live in a table apart from the others, so both are tried. The result points
// into the table and is null when neither has the key; callers use it unchecked, relying on the
// rule tested in everyKeyHasOneRow.
const CopyPair *builtInRow(L key)
{
    auto it = AIConnectionCopy::table().constFind(key);
    if (it != AIConnectionCopy::table().constEnd())
        return &*it;
    it = WorkspaceCopy::table().constFind(key);
    return it == WorkspaceCopy::table().constEnd() ? nullptr : &*it;
}

// These three are translated in the entry catalogs under "auth.gate." names, and a workspace entry
// for them is ignored (see lookupPrecedence). Workspace catalogs are therefore not asked to carry
// them.
const QList<L> gateKeys = {L::authConfig, L::authNetworkError, L::authRetry};

// Every key a shipped workspace catalog has to carry, with the built-in English it translates.
QList<std::pair<QString, QString>> workspaceCatalogKeys()
{
    QList<std::pair<QString, QString>> keys;
    // Relies on the enum values running from 0 to lKeyCount - 1 without gaps, so that each index
    // can be cast to a key. The loops over AC::keyCount rely on the same.
    for (size_t i = 0; i < lKeyCount; ++i) {
        const L key = L(i);
        if (!gateKeys.contains(key))
            keys.append({QStringLiteral("workspace.") + rawValue(key), builtInRow(key)->en});
    }
    // catalogKey and not the raw name, because the two can differ: docsUpdated is stored as
    // "chat.editDocDocs".
    for (size_t i = 0; i < AC::keyCount; ++i)
        keys.append({AC::catalogKey(AC::Key(i)), AC::builtIn(AC::Key(i)).en});
    // Names and descriptions are filed under the model's id, giving keys such as
    // "chat.modelOptions.glm-5.3-flash.desc".
    for (const auto &model : AC::chatModels()) {
        keys.append({QStringLiteral("chat.modelOptions.") + model.id + QStringLiteral(".name"), model.name});
        keys.append({QStringLiteral("chat.modelOptions.") + model.id + QStringLiteral(".desc"), model.desc(false)});
    }
    // No English is given for these five titles. The empty string has no placeholders, so the
    // check in shippedCatalogs then demands that the translations have none either.
    for (int n = 0; n < 5; ++n)
        keys.append({QStringLiteral("chat.emptyTitles.") + QString::number(n), QString()});
    return keys;
}

// Titles of the main menu, looked up in the text catalogs under their English form.
const QStringList menuTitles = {
    "About Quorrel", "Hide Quorrel", "Hide Others", "Show All", "Quit Quorrel", "Close Window", "Undo", "Redo", "Cut",
    "Copy", "Paste", "Paste and Match Style", "Delete", "Select All", "Minimize", "Zoom", "Bring All to Front", "File",
    "Edit", "View", "Window", "Help", "Services", "Settings…", "Preferences…", "Find", "Spelling and Grammar",
    "Substitutions", "Transformations", "Speech", "Start Dictation…", "Emoji & Symbols", "New Window", "Close",
    "Quorrel Help", "Enter Full Screen"};

} // namespace

class TestTextTables : public QObject {
    Q_OBJECT

    MemoryUserSettings m_settings;

    // Takes a QVariant so that a test can also store something that is not text, such as the
    // number 3 in currentLanguage.
    void setLanguage(const QVariant &value) { m_settings.setValue(NativeLocalization::languageSettingKey, value); }

private slots:
    // The shared pointer leads to a member of this object, so cleanupTestCase has to unset it
    // before the object goes away.
    void initTestCase() { UserSettings::setShared(&m_settings); }
    void cleanupTestCase()
    {
        UserSettings::setShared(nullptr);
        NativeLocalization::setResourceSource({});
    }
    // QtTest calls this before every test function and again for every data row. With no stored
    // language and no files, lookups give the built-in texts. useFiles({}) means that no file
    // exists; setResourceSource({}) does the opposite and brings the shipped files back.
    void init()
    {
        m_settings.remove(NativeLocalization::languageSettingKey);
        useFiles({});
    }

    void languageCodes_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("localeName");
        QTest::newRow("english") << int(NativeAppLanguage::english) << "en" << "en" << "en_US";
        QTest::newRow("chinese") << int(NativeAppLanguage::chinese) << "zh-CN" << "zh" << "zh_CN";
        // Both Chinese variants share the API code "zh", and the languages after them are sent as
        // "en". Only the raw value tells all the languages apart.
        QTest::newRow("traditional") << int(NativeAppLanguage::traditionalChinese) << "zh-TW" << "zh" << "zh_TW";
        QTest::newRow("japanese") << int(NativeAppLanguage::japanese) << "ja" << "en" << "ja_JP";
        QTest::newRow("german") << int(NativeAppLanguage::german) << "de" << "en" << "de_DE";
        QTest::newRow("french") << int(NativeAppLanguage::french) << "fr" << "en" << "fr_FR";
        QTest::newRow("spanish") << int(NativeAppLanguage::spanish) << "es" << "en" << "es_ES";
        QTest::newRow("portuguese") << int(NativeAppLanguage::portuguese) << "pt" << "en" << "pt_BR";
    }
    void languageCodes()
    {
        QFETCH(int, language);
        QFETCH(QString, raw);
        QFETCH(QString, api);
        QFETCH(QString, localeName);
        // Data columns carry the language as an int, and it is turned back into the enum here. The
        // last check also needs allCases() to list the languages in the order of those numbers.
        const NativeAppLanguage lang{NativeAppLanguage::Case(language)};
        QCOMPARE(lang.rawValue(), raw);
        QCOMPARE(lang.apiCode(), api);
        QCOMPARE(lang.locale().name(), localeName);
        QCOMPARE(NativeAppLanguage::fromRawValue(raw), std::optional<NativeAppLanguage>(lang));
        QCOMPARE(NativeAppLanguage::allCases().at(language), lang);
    }

    // Raw values are matched as they stand: no trimming, no change of case and no shortening of
    // "pt-BR" to "pt". Looser matching of system language tags is left to resolvePreferred.
    void rawValuesAreExact()
    {
        for (const char *text : {"zh-cn", "ZH-CN", "english", "EN", "pt-BR", " en", "zh", ""})
            QVERIFY2(!NativeAppLanguage::fromRawValue(QString::fromLatin1(text)), text);
    }

    void resolvePreferred_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("region"); // empty: none
        QTest::addColumn<QString>("expected");
        const QString tw = QStringLiteral("zh-TW"), cn = QStringLiteral("zh-CN");
        // Either separator and any letter case will do. Traditional Chinese is chosen by the
        // script Hant or by the regions TW, HK and MO.
        for (const char *tag : {"zh_Hant_TW", "zh-TW", "ZH-hk", "zh-Hant", "zh-MO"})
            QTest::newRow(tag) << QStringList{QString::fromLatin1(tag)} << QString() << tw;
        // In the last tag the script outweighs the region: HK alone would mean traditional, but
        // Hans makes it simplified. A bare "zh" is simplified as well.
        for (const char *tag : {"zh", "zh-CN", "zh-SG", "zh-Hans", "zh-Hans-HK"})
            QTest::newRow(tag) << QStringList{QString::fromLatin1(tag)} << QString() << cn;
        QTest::newRow("pt-PT") << QStringList{"pt-PT"} << QString() << "pt";
        QTest::newRow("en-GB") << QStringList{"en-GB"} << QString() << "en";
        QTest::newRow("es-419") << QStringList{"es-419"} << QString() << "es";
        // Korean is not offered, so the next tag is tried: "de-AT" gives German.
        QTest::newRow("unsupported tag skipped") << QStringList{"ko-KR", "de-AT"} << QString() << "de";
        // The region counts only when no tag fits. French is found first, so neither the later
        // "ja" nor the region TW has a say.
        QTest::newRow("first supported wins") << QStringList{"fr-CA", "ja"} << "TW" << "fr";
        // No tag is supported, so the region decides. It is given as "tw" and must be upper-cased
        // to match the table's "TW".
        QTest::newRow("region upper-cased") << QStringList{"ko-KR", "ru"} << "tw" << tw;
        QTest::newRow("no region") << QStringList{"ko-KR"} << QString() << "en";
        QTest::newRow("unknown region") << QStringList{"ko"} << "KR" << "en";
        QTest::newRow("empty tag list") << QStringList{} << QString() << "en";
        // These tags have no language part once split at the separators. They must be passed over
        // like unsupported ones, ending at English.
        QTest::newRow("separators only") << QStringList{"--", "_"} << QString() << "en";
    }
    void resolvePreferred()
    {
        QFETCH(QStringList, tags);
        QFETCH(QString, region);
        QFETCH(QString, expected);
        // A small region table of the test's own, so that the rows don't depend on the shipped
        // one, which shippedRegionTable checks.
        useFiles({{QStringLiteral("locale-regions"), R"({"TW":"zh-TW","BR":"pt"})"}});
        // The column can't hold "no region", so an empty string stands for it and is turned into
        // nullopt here.
        const auto regionArg = region.isEmpty() ? std::nullopt : std::optional<QString>(region);
        QCOMPARE(NativeAppLanguage::resolvePreferred(tags, regionArg).rawValue(), expected);
    }

    // The table is taken whole or not at all. "zh-Hant" is not a raw value of a language, so even
    // the sound entry for BR is lost and the result is English. A list in place of an object is
    // refused in the same way.
    void regionTableWithOneBadValueIsIgnored()
    {
        useFiles({{QStringLiteral("locale-regions"), R"({"TW":"zh-Hant","BR":"pt"})"}});
        QCOMPARE(NativeAppLanguage::resolvePreferred({"ko"}, QStringLiteral("BR")), NativeAppLanguage::english);
        useFiles({{QStringLiteral("locale-regions"), R"(["zh-TW"])"}});
        QCOMPARE(NativeAppLanguage::resolvePreferred({"ko"}, QStringLiteral("TW")), NativeAppLanguage::english);
    }

    void currentLanguage_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected"); // empty: the device default
        QTest::newRow("absent") << QVariant() << QString();
        QTest::newRow("japanese") << QVariant(QStringLiteral("ja")) << "ja";
        QTest::newRow("traditional") << QVariant(QStringLiteral("zh-TW")) << "zh-TW";
        // A stored value goes through the exact match, so "zh-cn" counts as no choice at all and
        // is not corrected to "zh-CN".
        QTest::newRow("wrong case") << QVariant(QStringLiteral("zh-cn")) << QString();
        QTest::newRow("case name") << QVariant(QStringLiteral("english")) << QString();
        QTest::newRow("not a string") << QVariant(3) << QString();
    }
    void currentLanguage()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        // For the "absent" row nothing is stored, so the lookup meets a setting that is really
        // missing.
        if (stored.isValid())
            setLanguage(stored);
        // The device default depends on the machine running the test, so it is asked for here and
        // not written into the rows.
        const QString want = expected.isEmpty() ? NativeAppLanguage::deviceDefault().rawValue() : expected;
        QCOMPARE(NativeLocalization::currentLanguage().rawValue(), want);
    }

    void catalogFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("used");
        QTest::newRow("strings") << QByteArray(R"({"Retry":"Nochmal","Save":"Sichern"})") << true;
        // One value that is not text rejects the whole file. "Retry" has a proper entry in most of
        // the refused files, and it still must not be found.
        QTest::newRow("one number") << QByteArray(R"({"Retry":"Nochmal","Save":3})") << false;
        QTest::newRow("nested object") << QByteArray(R"({"Retry":"Nochmal","x":{"a":"b"}})") << false;
        QTest::newRow("null value") << QByteArray(R"({"Retry":"Nochmal","x":null})") << false;
        QTest::newRow("array") << QByteArray(R"(["Retry"])") << false;
        QTest::newRow("broken") << QByteArray(R"({"Retry":"Nochmal")") << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }
    void catalogFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, used);
        // The same bytes serve all three catalog families, which shows that they share one rule
        // for what a valid file is.
        useFiles({{QStringLiteral("de"), file}, {QStringLiteral("workspace-de"), file}, {QStringLiteral("entry-de"), file}});
        const auto expected = used ? std::optional<QString>(QStringLiteral("Nochmal")) : std::nullopt;
        QCOMPARE(NativeLocalization::translation(QStringLiteral("Retry"), NativeAppLanguage::german), expected);
        QCOMPARE(NativeLocalization::workspaceTranslation(QStringLiteral("Retry"), NativeAppLanguage::german), expected);
        QCOMPARE(NativeLocalization::entryTranslation(QStringLiteral("Retry"), NativeAppLanguage::german), expected);
        // This lookup wants "workspace.retry", which the file lacks, so it goes on to the text
        // catalog, where entries are filed under the English text "Retry". With the file refused,
        // the built-in English is left.
        QCOMPARE(WorkspaceCopy::t(L::retry, NativeAppLanguage::german), used ? QStringLiteral("Nochmal") : QStringLiteral("Retry"));
        // Families are separate: a language's file says nothing for the others.
        QCOMPARE(NativeLocalization::translation(QStringLiteral("Retry"), NativeAppLanguage::french), std::nullopt);
    }

    // A window shows one language: looking texts up reads that language's catalogs and
    // no other (each holds a whole interface's texts), once however often it is asked.
    void lookupsReadOnlyTheirLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("read"); // the catalog files asked for, in order
        QTest::newRow("german") << int(NativeAppLanguage::german)
                                << QStringList{"de", "workspace-de", "entry-de"};
        QTest::newRow("traditional") << int(NativeAppLanguage::traditionalChinese)
                                     << QStringList{"zh-TW", "workspace-zh-TW", "entry-zh-TW"};
        // No catalog of its own: asked for once, then known to be absent.
        QTest::newRow("english") << int(NativeAppLanguage::english) << QStringList{"en", "workspace-en", "entry-en"};
    }
    void lookupsReadOnlyTheirLanguage()
    {
        // Every name asked for is recorded, and the lookups run twice. The list must still show
        // each file once, also for English, where the answer is that there is none: a missing file
        // has to be remembered like a found one.
        QFETCH(int, language);
        QFETCH(QStringList, read);
        // Shared with the source function, which stays installed after this test returns. A
        // reference to a local list would dangle by then.
        auto asked = std::make_shared<QStringList>();
        const QByteArray file(R"({"Retry":"Nochmal"})");
        NativeLocalization::setResourceSource([asked, file](const QString &name) -> std::optional<QByteArray> {
            asked->append(name);
            // English has no catalog in any family, so both "en" and names ending in "-en" are
            // answered with nothing.
            return name.endsWith(u"-en") || name == u"en" ? std::nullopt : std::optional<QByteArray>(file);
        });
        const NativeAppLanguage shown = NativeAppLanguage::Case(language);
        for (int twice = 0; twice < 2; ++twice) {
            NativeLocalization::translation(QStringLiteral("Retry"), shown);
            NativeLocalization::workspaceTranslation(QStringLiteral("Retry"), shown);
            NativeLocalization::entryTranslation(QStringLiteral("Retry"), shown);
        }
        QCOMPARE(*asked, read);
        // Another language read later is found as before.
        QCOMPARE(NativeLocalization::translation(QStringLiteral("Retry"), NativeAppLanguage::french),
                 std::optional<QString>(QStringLiteral("Nochmal")));
    }

    // Another language than the window's is read one key at a time; what it finds must be
    // what the whole catalog gives when that language is the window's.
    void anotherLanguageAgreesWithItsCatalog_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("text");
        // An entry that is present but empty is a find with an empty text, while a missing key is
        // no find. The rows below keep the two apart.
        const QByteArray good(R"({"Retry":"Nochmal","Blank":""})");
        QTest::newRow("entry") << good << "Retry" << true << "Nochmal";
        QTest::newRow("empty entry") << good << "Blank" << true << "";
        QTest::newRow("no entry") << good << "Save" << false << "";
        // One value that is not text spoils the file for every key, as a whole read does.
        QTest::newRow("a number elsewhere") << QByteArray(R"({"Retry":"Nochmal","Count":3})") << "Retry" << false << "";
        QTest::newRow("broken") << QByteArray(R"({"Retry":"Noch)") << "Retry" << false << "";
        QTest::newRow("a list elsewhere") << QByteArray(R"({"Retry":"Nochmal","More":["x"]})") << "Retry" << false << "";
        QTest::newRow("not an object") << QByteArray(R"(["Retry","Nochmal"])") << "Retry" << false << "";
        // The last of two equal keys wins, as it does when QJsonDocument reads the whole file. A
        // search that stopped at the first match would give "Erst".
        QTest::newRow("repeated key") << QByteArray(R"({"Retry":"Erst","Retry":"Nochmal"})") << "Retry" << true << "Nochmal";
        QTest::newRow("escapes") << QByteArray(R"({"Retry":"Noch\u00e9 \"mal\"\n"})") << "Retry" << true << "Noché \"mal\"\n";
        QTest::newRow("escaped key") << QByteArray(R"({"Re\u0074ry":"Nochmal"})") << "Retry" << true << "Nochmal";
        // The entry is complete before the stray text, yet the file is not valid JSON. The reader
        // can't stop at the key it wanted; it has to check the file to its end.
        QTest::newRow("trailing text") << QByteArray(R"({"Retry":"Nochmal"} x)") << "Retry" << false << "";
    }
    void anotherLanguageAgreesWithItsCatalog()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(bool, found);
        QFETCH(QString, text);
        const auto expected = found ? std::optional<QString>(text) : std::nullopt;
        auto asked = std::make_shared<QStringList>();
        // Only "workspace-de" has content, and each request is recorded, so the checks can tell
        // which files were opened and how often.
        NativeLocalization::setResourceSource([asked, file](const QString &name) -> std::optional<QByteArray> {
            asked->append(name);
            return name == u"workspace-de" ? std::optional<QByteArray>(file) : std::nullopt;
        });
        // With French as the window's language, German is the other language and takes the path
        // that reads a single key.
        setLanguage(QStringLiteral("fr"));
        // The second round must be answered from memory, for rows where nothing is found as well:
        // the list below holds one name after both.
        for (int twice = 0; twice < 2; ++twice)
            QCOMPARE(NativeLocalization::workspaceTranslation(key, NativeAppLanguage::german), expected);
        QCOMPARE(*asked, QStringList{QStringLiteral("workspace-de")});
        // Shown in that language, the whole catalog is read and says the same.
        setLanguage(QStringLiteral("de"));
        QCOMPARE(NativeLocalization::workspaceTranslation(key, NativeAppLanguage::german), expected);
        // One read for the single key and one for the whole catalog once German is the window's
        // language. The single read does not stand in for the whole one.
        QCOMPARE(asked->size(), 2);
    }

    // Read ahead on a worker, a key of the other languages is what their lookups give later,
    // with no catalog read twice and the window's own language left to its whole catalog.
    void readAheadInOtherLanguages()
    {
        auto asked = std::make_shared<QStringList>();
        NativeLocalization::setResourceSource([asked](const QString &name) -> std::optional<QByteArray> {
            asked->append(name);
            if (!name.startsWith(u"workspace-"))
                return std::nullopt;
            // mid(10) drops the ten characters of "workspace-", so "workspace-de" yields the text
            // "Folder de". Each language thus has a text of its own, and a mix-up between
            // languages would show.
            return QByteArray(R"({"workspace.defaultFolderName":"Folder )") + name.mid(10).toUtf8() + "\"}";
        });
        setLanguage(QStringLiteral("fr"));
        WorkspaceCopy::readAheadInOtherLanguages(L::defaultFolderName, NativeAppLanguage::french);
        // The expected names are built from allCases() without French, so the order of reading is
        // checked too. English and simplified Chinese are included: they are asked for like the
        // others.
        QStringList others;
        for (const NativeAppLanguage language : NativeAppLanguage::allCases())
            if (language != NativeAppLanguage::french)
                others.append(QStringLiteral("workspace-") + language.rawValue());
        QCOMPARE(*asked, others);
        QCOMPARE(WorkspaceCopy::t(L::defaultFolderName, NativeAppLanguage::german), QStringLiteral("Folder de"));
        QCOMPARE(WorkspaceCopy::t(L::defaultFolderName, NativeAppLanguage::japanese), QStringLiteral("Folder ja"));
        // The two lookups before this must have been answered from what was read ahead, without
        // opening a file.
        QCOMPARE(*asked, others);
        // French was left out of the reading ahead, so its catalog is opened only now, which
        // accounts for the one read more in the next check.
        QCOMPARE(WorkspaceCopy::t(L::defaultFolderName, NativeAppLanguage::french), QStringLiteral("Folder fr"));
        QCOMPARE(asked->size(), others.size() + 1);
        // Asked again (another window's language): what is read, alone or whole, is not read again.
        WorkspaceCopy::readAheadInOtherLanguages(L::defaultFolderName, NativeAppLanguage::german);
        // German is skipped this time, French is answered from its whole catalog, and the other
        // languages were read in the first call, so no file is opened.
        QCOMPARE(asked->size(), others.size() + 1);
    }

    void interfaceCopy_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("expected");
        // With no entry of its own, traditional Chinese shows the simplified text, while another
        // language such as Japanese shows the English.
        QTest::newRow("traditional, no entry") << int(NativeAppLanguage::traditionalChinese) << "Retry" << "重试";
        QTest::newRow("japanese, no entry") << int(NativeAppLanguage::japanese) << "Retry" << "Retry";
        QTest::newRow("japanese entry wins") << int(NativeAppLanguage::japanese) << "Save" << "保存";
        QTest::newRow("entry for simplified") << int(NativeAppLanguage::chinese) << "Save" << "存起来";
        // The English text is the key and must match to the letter. "save" and "Save " miss the
        // entry for "Save" and come back as they were given.
        QTest::newRow("case differs") << int(NativeAppLanguage::japanese) << "save" << "save";
        QTest::newRow("spacing differs") << int(NativeAppLanguage::japanese) << "Save " << "Save ";
        // An empty entry is used as it stands and does not fall back to English.
        QTest::newRow("empty entry") << int(NativeAppLanguage::japanese) << "Blank" << "";
    }
    void interfaceCopy()
    {
        QFETCH(int, language);
        QFETCH(QString, english);
        QFETCH(QString, expected);
        useFiles({{QStringLiteral("ja"), R"({"Save":"保存","Blank":""})"},
                  {QStringLiteral("zh-CN"), R"({"Save":"存起来"})"}});
        const NativeAppLanguage lang{NativeAppLanguage::Case(language)};
        // Only "Retry" is given a Chinese text that differs from the English. The simplified row
        // for "Save" passes "Save" twice, so "存起来" can only have come from the catalog.
        const QString chinese = english == u"Retry" ? QStringLiteral("重试") : english;
        QCOMPARE(NativeLocalization::interfaceCopy(english, chinese, lang), expected);
    }

    void everyKeyHasOneRow()
    {
        QCOMPARE(size_t(AIConnectionCopy::table().size() + WorkspaceCopy::table().size()), lKeyCount);
        // A fixed count: adding or removing a connection text means changing this number as well.
        QCOMPARE(AIConnectionCopy::table().size(), 33);
        for (size_t i = 0; i < lKeyCount; ++i) {
            const L key = L(i);
            const QString name = rawValue(key);
            // != between two bools is an exclusive or, so a key must be in one of the tables but
            // not in both. With the matching total above, neither table has room for a row that
            // belongs to no key.
            QVERIFY2(AIConnectionCopy::table().contains(key) != WorkspaceCopy::table().contains(key), qPrintable(name));
            QVERIFY2(!builtInRow(key)->en.isEmpty() && !builtInRow(key)->zh.isEmpty(), qPrintable(name));
            // The name must lead back to the same key, which fails if two keys share a name or a
            // name is missing from the reverse lookup.
            QCOMPARE(lFromRawValue(name), std::optional<L>(key));
        }
        for (size_t i = 0; i < AC::keyCount; ++i) {
            const auto key = AC::Key(i);
            const CopyPair pair = AC::builtIn(key);
            QVERIFY2(!pair.en.isEmpty() && !pair.zh.isEmpty(), qPrintable(AC::rawValue(key)));
            QCOMPARE(AC::keyFromRawValue(AC::rawValue(key)), std::optional<AC::Key>(key));
        }
    }

    void keyNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isL");
        QTest::addColumn<bool>("isChat");
        QTest::newRow("workspace key") << "canvasSaveConflict" << true << false;
        // "delete" can't be an identifier in C++, so the code spells it "delete_"; only the plain
        // word is a key name. It exists among both kinds of key, which is why the two lookups are
        // checked apart.
        QTest::newRow("reserved word") << "delete" << true << true;
        QTest::newRow("spelled in code") << "delete_" << false << false;
        QTest::newRow("case differs") << "CanvasSaveConflict" << false << false;
        QTest::newRow("partial") << "canvasSave" << false << false;
        QTest::newRow("trailing space") << "retry " << false << false;
        QTest::newRow("chat only") << "editDocConfirm" << false << true;
        // "editDocDocs" is how the catalogs spell the key docsUpdated. It belongs to the files and
        // must not be taken for a key name.
        QTest::newRow("catalog spelling") << "editDocDocs" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void keyNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, isL);
        QFETCH(bool, isChat);
        QCOMPARE(lFromRawValue(name).has_value(), isL);
        QCOMPARE(AC::keyFromRawValue(name).has_value(), isChat);
        // Asked only for names that should be known, since the optional is empty for the others.
        if (isL)
            QCOMPARE(rawValue(*lFromRawValue(name)), name);
    }

    // The tables against the transcription kept beside this test: order of the keys, every
    // English text, and every Chinese text that was given rather than written here.
    void tablesMatchTranscription()
    {
        const QJsonObject fixture = builtinFixture();
        // An empty fixture has to stop the test here, with a hint at the usual cause, an unset
        // QUORREL_SOURCE_DIR.
        QVERIFY2(!fixture.isEmpty(), "run through ctest, which sets QUORREL_SOURCE_DIR");
        const QJsonArray rows = fixture.value(u"L").toArray();
        QCOMPARE(size_t(rows.size()), lKeyCount);
        // Rows written for this desktop: shortcuts and key names follow the desktop's conventions, and
        // settings name what Quorrel offers here.
        const QSet<QString> adapted = {"aiSetupHint", "searchHint", "graphZoomHint", "canvasWebOnlyText",
                                       "aiProcessingText", "emailPlaceholder"};
        QSet<QString> seenAdapted;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QJsonObject row = rows.at(i).toObject();
            const QString name = row.value(u"key").toString();
            // A row's position is taken as the enum value, so adding or moving a key needs the
            // same change in the fixture. The equal counts checked above keep the cast within
            // range.
            const L key = L(i);
            QCOMPARE(rawValue(key), name);
            const CopyPair *pair = builtInRow(key);
            // A null English text marks a row adapted for this desktop. There is nothing to
            // compare it with, so the test only makes sure that neither language mentions the ⌘
            // key or a Mac.
            if (row.value(u"en").isNull()) {
                seenAdapted.insert(name);
                for (const QString &text : {pair->en, pair->zh})
                    QVERIFY2(!text.contains(u'⌘') && !text.contains(u"Mac"), qPrintable(name));
                continue;
            }
            QCOMPARE(pair->en, row.value(u"en").toString());
            // Where the Chinese is not a string in the fixture, it was written for this table and
            // can't be checked against the transcription.
            if (row.value(u"zh").isString())
                QCOMPARE(pair->zh, row.value(u"zh").toString());
        }
        // Compared as whole sets, so it fails both when a null row is not listed above and when a
        // listed row has a text in the fixture after all.
        QCOMPARE(seenAdapted, adapted);
        const QJsonArray chat = fixture.value(u"chat").toArray();
        QCOMPARE(size_t(chat.size()), AC::keyCount);
        for (qsizetype i = 0; i < chat.size(); ++i) {
            const QJsonObject row = chat.at(i).toObject();
            const auto key = AC::Key(i);
            QCOMPARE(AC::rawValue(key), row.value(u"key").toString());
            QCOMPARE(AC::builtIn(key).en, row.value(u"en").toString());
            if (row.value(u"zh").isString())
                QCOMPARE(AC::builtIn(key).zh, row.value(u"zh").toString());
        }
    }

    void spotChecks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        // The apostrophe here is the curved ’, in the next row the straight one. The texts differ
        // in this on purpose, and the translations are looked up under the exact English text, so
        // evening them out would break matches.
        QTest::newRow("typographic apostrophe") << "dataError" << "We couldn’t load your workspace. Please try again."
                                                << "无法加载你的工作区，请重试。";
        QTest::newRow("straight apostrophe") << "imageCopyFailed" << "Couldn't copy the image. Please try again."
                                             << "无法复制图片，请重试。";
        QTest::newRow("ellipsis") << "syncing" << "Syncing…" << "正在同步…";
        QTest::newRow("same in both") << "aiConnections" << "MCP" << "MCP";
        QTest::newRow("given chinese") << "authNetworkError"
                                       << "Quorrel could not reach authentication. Check your connection and try again."
                                       << "无法连接 Quorrel 登录服务，请检查网络后重试。";
        QTest::newRow("quoted placeholder") << "mentionCreateDoc" << "Create Quor Doc “{q}”" << "新建 Quor Doc“{q}”";
        QTest::newRow("two placeholders") << "tableRecordCount" << "{visible} of {total} records"
                                          << "显示 {visible} 条，共 {total} 条";
        QTest::newRow("rows placeholder") << "previewRowLimit"
                                          << "Showing the first {rows} of {total} rows. Download the file to view them all."
                                          << "当前显示前 {rows} 行，共 {total} 行。下载原文件可查看全部。";
        QTest::newRow("arrows") << "blankTabHint" << "↑↓ to choose · Return to open" << "↑↓ 选择 · Return 打开";
        QTest::newRow("en dash") << "digestOnboardingIntro" << "Choose 1–3 areas and your daily digest is built around them."
                                 << "选择 1–3 个领域，每日精选将围绕它们生成。";
        QTest::newRow("em dash") << "graphIntro" << "Where found knowledge becomes understood — your knowledge graph."
                                 << "让找到的知识变成理解——你的知识图谱。";
        QTest::newRow("right arrow") << "fileHintDocument" << "PDF, DOCX, XLSX, CSV → Doc" << "PDF、DOCX、XLSX、CSV → Doc";
        QTest::newRow("straight single quotes") << "docPlaceholder" << "Enter text or type '/' for commands"
                                                << "输入文字，或输入 '/' 调出命令";
        QTest::newRow("single letter key") << "all" << "All" << "全部";
        QTest::newRow("measure word") << "readyToRead" << "ready to read" << "篇待阅读";
        QTest::newRow("connections page") << "aiTestPrompt"
            << "Use the Quorrel MCP search_library tool to search my Library for ‘<keyword>’, then use read_library_item to "
               "read one result. Report its title and source URL. If no result is returned, say so; do not guess or answer from memory."
            << "请实际调用 Quorrel MCP 的 search_library 工具搜索我的收藏库中的「关键词」，再调用 read_library_item 读取一个结果。"
               "返回条目标题和来源链接。如果没有结果，请明确说明；不要猜测，也不要凭已有知识回答。";
        QTest::newRow("shortcut on Linux") << "searchHint" << "Ctrl+F" << "Ctrl+F";
        QTest::newRow("this computer") << "aiSetupHint"
            << "Add Quorrel in the client on this computer. Sign in in the browser and choose either the entire Library or "
               "specific folders. Then start a new task and verify an actual Quorrel tool call. Other clients can use the "
               "Streamable HTTP URL below."
            << "在这台电脑上的客户端添加 Quorrel，在浏览器中登录并选择整个收藏库或指定文件夹。然后新建任务，确认出现 Quorrel "
               "实际工具调用。其他客户端可使用下方 Streamable HTTP 地址。";
    }
    void spotChecks()
    {
        QFETCH(QString, key);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        // Checked before it is dereferenced: a misspelt key in a data row then fails the row and
        // does not read an empty optional.
        const auto k = lFromRawValue(key);
        QVERIFY(k);
        QCOMPARE(WorkspaceCopy::t(*k, NativeAppLanguage::english), english);
        QCOMPARE(WorkspaceCopy::t(*k, NativeAppLanguage::chinese), chinese);
        // init() leaves no catalogs, so this shows the fallback alone: traditional Chinese takes
        // the simplified text and Spanish takes the English one.
        QCOMPARE(WorkspaceCopy::t(*k, NativeAppLanguage::traditionalChinese), chinese);
        QCOMPARE(WorkspaceCopy::t(*k, NativeAppLanguage::spanish), english);
    }

    // The consent text quotes the decline button's label between “ and ”. Changing the label
    // without the text, or the other way round, would send readers looking for a button that isn't
    // there.
    void consentTextNamesItsDeclineButton()
    {
        for (const NativeAppLanguage language : {NativeAppLanguage::english, NativeAppLanguage::chinese}) {
            const QString decline = WorkspaceCopy::t(L::consentDecline, language);
            QVERIFY(WorkspaceCopy::t(L::consentBody, language).contains(u'“' + decline + u'”'));
        }
    }

    void chatSpotChecks()
    {
        // AC::t takes no language and follows the stored setting, so the setting has to be changed
        // before each group of checks. WorkspaceCopy::t is told its language directly.
        setLanguage(QStringLiteral("en"));
        QCOMPARE(AC::t(AC::Key::usageQuestions), QStringLiteral("≈ {n} questions"));
        QCOMPARE(AC::t(AC::Key::bestMatch), QStringLiteral("Best Match"));
        // The title is held in two tables, once for the chat and once for the workspace, and the
        // two must stay the same in both languages.
        QCOMPARE(AC::t(AC::Key::title), WorkspaceCopy::t(L::agentTitle, NativeAppLanguage::english));
        setLanguage(QStringLiteral("zh-CN"));
        QCOMPARE(AC::t(AC::Key::usageQuestions), QStringLiteral("约 {n} 个问答"));
        QCOMPARE(AC::t(AC::Key::thinking), QStringLiteral("Quorrel 正在整理答案…"));
        QCOMPARE(AC::t(AC::Key::stickersUpdated), AC::t(AC::Key::stickersCreated));
        QCOMPARE(AC::t(AC::Key::docsUpdated), AC::t(AC::Key::docsCreated));
        QCOMPARE(AC::t(AC::Key::title), WorkspaceCopy::t(L::agentTitle, NativeAppLanguage::chinese));
    }

    // Every token of a text survives in the other language, and filling the tokens leaves no brace behind.
    void placeholdersSurvive()
    {
        // A failed QVERIFY2 returns from this lambda only. The failure is recorded, and the loops
        // below go on to the remaining keys.
        auto check = [](const QString &name, const QString &en, const QString &zh) {
            QVERIFY2(placeholders(en) == placeholders(zh), qPrintable(name));
            // Each text is a copy, so filling it leaves the tables alone. "{visible} of {total}
            // records" becomes "7 of 7 records"; a brace left over means a token the pattern
            // doesn't know, such as one with a capital letter, or a brace without its partner.
            for (QString text : {en, zh}) {
                for (const QString &token : placeholders(text))
                    text.replace(token, QStringLiteral("7"));
                QVERIFY2(!text.contains(u'{') && !text.contains(u'}'), qPrintable(name));
            }
        };
        int withTokens = 0;
        for (size_t i = 0; i < lKeyCount; ++i) {
            const CopyPair *pair = builtInRow(L(i));
            // A formula shown as an example: its braces are the formula language's field references,
            // read by the engine as typed, so the text is the same in every language.
            if (L(i) == L::tableFormulaExample) {
                QCOMPARE(pair->zh, pair->en);
                continue;
            }
            check(rawValue(L(i)), pair->en, pair->zh);
            withTokens += !placeholders(pair->en).isEmpty();
        }
        for (size_t i = 0; i < AC::keyCount; ++i) {
            const CopyPair pair = AC::builtIn(AC::Key(i));
            check(AC::rawValue(AC::Key(i)), pair.en, pair.zh);
            withTokens += !placeholders(pair.en).isEmpty();
        }
        // Guards the test itself. If the pattern stopped matching, every pair of sets would be
        // empty and equal, and the comparisons would pass without checking anything.
        QVERIFY(withTokens >= 13);
    }

    void lookupPrecedence_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("expected");
        const int de = NativeAppLanguage::german, ja = NativeAppLanguage::japanese;
        // The German text catalog does have "Try again", but the three gate keys look only in the
        // entry catalog and then in the built-in table, so the English stays.
        QTest::newRow("gate key ignores the text catalog") << "authRetry" << de << "Try again";
        QTest::newRow("gate key from the entry catalog") << "authConfig" << de << "Nicht eingerichtet";
        // "workspace.authNetworkError" is in the file below as bait. A gate key must not pick it
        // up.
        QTest::newRow("gate key ignores workspace.") << "authNetworkError" << de
            << "Quorrel could not reach authentication. Check your connection and try again.";
        // There is no "workspace.retry", so the English text "Retry" is looked up in the general
        // catalog and gives "Wiederholen".
        QTest::newRow("text catalog when no workspace entry") << "retry" << de << "Wiederholen";
        QTest::newRow("workspace entry beats text catalog") << "save" << de << "Speichern";
        // An empty workspace entry still counts as found, so the search ends there and shows
        // nothing.
        QTest::newRow("empty workspace entry") << "cancel" << de << "";
        // Connection texts are kept in another table but take the same path: the workspace entry
        // first, then the text catalog under the English text, as "aiCopy" shows in the next row.
        QTest::newRow("connections page key") << "aiSetup" << de << "KI-Werkzeug verbinden";
        QTest::newRow("connections page text catalog") << "aiCopy" << de << "Kopieren";
        QTest::newRow("no catalog for japanese") << "retry" << ja << "Retry";
        // The traditional entry catalog below has only the network text. For the retry key the
        // lookup goes on to the simplified built-in text, not to English.
        QTest::newRow("traditional falls back to simplified") << "authRetry" << int(NativeAppLanguage::traditionalChinese) << "重试";
        QTest::newRow("traditional entry catalog") << "authNetworkError" << int(NativeAppLanguage::traditionalChinese) << "連不上";
    }
    void lookupPrecedence()
    {
        QFETCH(QString, key);
        QFETCH(int, language);
        QFETCH(QString, expected);
        useFiles({
            {QStringLiteral("de"), json({{"Try again", "Nochmal"}, {"Retry", "Wiederholen"}, {"Save changes", "Sichern"},
                                         {"Copy", "Kopieren"}})},
            {QStringLiteral("workspace-de"), json({{"workspace.save", "Speichern"}, {"workspace.cancel", ""},
                                                   {"workspace.aiSetup", "KI-Werkzeug verbinden"},
                                                   {"workspace.authNetworkError", "Netzwerk"}})},
            {QStringLiteral("entry-de"), json({{"auth.gate.config", "Nicht eingerichtet"}})},
            {QStringLiteral("entry-zh-TW"), json({{"auth.gate.network", "連不上"}})},
        });
        QCOMPARE(WorkspaceCopy::t(*lFromRawValue(key), NativeAppLanguage::Case(language)), expected);
    }

    void chatLookup()
    {
        // The entries marked "ignoré" must not appear: one is filed under the key's name in code
        // and not its catalog name, the other is a text entry that a workspace entry beats.
        useFiles({{QStringLiteral("workspace-fr"), json({{"chat.docsUpdated", "ignoré"}, {"chat.send", "Envoyer"},
                                                         {"chat.stop", ""}})},
                  {QStringLiteral("workspace-es"), json({{"chat.editDocDocs", "documento actualizado"}})},
                  {QStringLiteral("fr"), json({{"New chat", "Nouvelle discussion"}, {"Send", "ignoré aussi"}})}});
        setLanguage(QStringLiteral("fr"));
        // French files this text under the wrong name, so the built-in English shows. Spanish uses
        // "chat.editDocDocs" and is found further down.
        QCOMPARE(AC::t(AC::Key::docsUpdated), QStringLiteral("doc updated"));
        QCOMPARE(AC::t(AC::Key::send), QStringLiteral("Envoyer"));
        // As with the workspace keys, an empty entry is taken as it is and not replaced with
        // "Stop" or the like.
        QCOMPARE(AC::t(AC::Key::stop), QString());
        QCOMPARE(AC::t(AC::Key::newChat), QStringLiteral("Nouvelle discussion"));
        setLanguage(QStringLiteral("es"));
        QCOMPARE(AC::t(AC::Key::docsUpdated), QStringLiteral("documento actualizado"));
        setLanguage(QStringLiteral("zh-TW"));
        // No file for traditional Chinese, so the built-in Chinese is used; Japanese, also without
        // one, ends at the English.
        QCOMPARE(AC::t(AC::Key::docsUpdated), QStringLiteral("篇文档"));
        setLanguage(QStringLiteral("ja"));
        QCOMPARE(AC::t(AC::Key::docsUpdated), QStringLiteral("doc updated"));
    }

    void chatModelOptions()
    {
        setLanguage(QStringLiteral("zh-CN"));
        const auto options = AC::chatModelOptions();
        QCOMPARE(options.size(), 4);
        const QStringList names = {options[0].name, options[1].name, options[2].name, options[3].name};
        QCOMPARE(names, QStringList({"自动", "GLM-5.3", "GLM-5.3-Flash", "GLM-5.3-FlashX"}));
        QCOMPARE(options[0].id, QStringLiteral("auto"));
        QCOMPARE(options[3].id, QStringLiteral("glm-5.3-flashx"));
        QCOMPARE(options[0].desc(true), QStringLiteral("由 Quorrel 为每轮回答选择合适的模型"));
        QCOMPARE(options[0].desc(false), options[0].desc(true));
        // The description reads the language at each call, not when the list was built.
        setLanguage(QStringLiteral("en"));
        QCOMPARE(options[1].desc(true), QStringLiteral("Flagship quality"));
        // Unlike the description, the name is a plain value in the option, so the list is built
        // again here to get it in English.
        QCOMPARE(AC::chatModelOptions()[0].name, QStringLiteral("Auto"));

        useFiles({{QStringLiteral("workspace-de"), json({{"chat.modelOptions.auto.name", "Automatisch"},
                                                         {"chat.modelOptions.glm-5.3-flash.desc", "Am schnellsten"}})},
                  {QStringLiteral("de"), json({{"Balanced speed and depth", "Ausgewogen"}})}});
        setLanguage(QStringLiteral("de"));
        const auto german = AC::chatModelOptions();
        QCOMPARE(german[0].name, QStringLiteral("Automatisch"));
        // Each name and description falls back by itself: this model has no German name and keeps
        // the built-in one, although its neighbour above is translated.
        QCOMPARE(german[1].name, QStringLiteral("GLM-5.3"));
        QCOMPARE(german[2].desc(false), QStringLiteral("Am schnellsten"));
        // No workspace entry for this model's description, so its English text is looked up in the
        // text catalog. The next line has neither and stays English.
        QCOMPARE(german[3].desc(true), QStringLiteral("Ausgewogen"));
        QCOMPARE(german[0].desc(false), QStringLiteral("Quorrel picks the best model per turn"));
    }

    void emptyTitles()
    {
        setLanguage(QStringLiteral("zh-TW"));
        // With no catalogs, traditional Chinese shows the simplified titles.
        QCOMPARE(AC::emptyTitles(), QStringList({"你想找什么？", "问问你保存过的内容", "总结一个文件夹", "分析一个设计", "搜索互联网"}));
        // Entry 5 is one too many: only numbers 0 to 4 are read, so the list must stay at five.
        // Entry 0 alone is translated, which shows that each title falls back separately, down to
        // the English last one.
        useFiles({{QStringLiteral("workspace-pt"), json({{"chat.emptyTitles.0", "O que você quer encontrar?"},
                                                         {"chat.emptyTitles.5", "extra"}})}});
        setLanguage(QStringLiteral("pt"));
        const QStringList titles = AC::emptyTitles();
        QCOMPARE(titles.size(), 5);
        QCOMPARE(titles.first(), QStringLiteral("O que você quer encontrar?"));
        QCOMPARE(titles.last(), QStringLiteral("Search the web"));
    }

    // The key is not in the workspace table, yet WorkspaceCopy::t must find it, so callers needn't
    // know which table holds a text.
    void connectionKeysComeFromTheirOwnTable()
    {
        QVERIFY(!WorkspaceCopy::table().contains(L::aiSetup));
        QCOMPARE(WorkspaceCopy::t(L::aiSetup, NativeAppLanguage::english), QStringLiteral("Connect an AI tool"));
    }

    // Changing the setting changes every looked-up text that differs between the languages.
    void switchingTheSettingChangesTexts()
    {
        // Brings the shipped catalogs back after init() replaced them with none; with built-in
        // texts only, German and the others would hardly differ from English.
        NativeLocalization::setResourceSource({});
        for (const char *code : {"en", "zh-CN", "zh-TW", "ja", "de", "fr", "es", "pt"}) {
            setLanguage(QString::fromLatin1(code));
            const NativeAppLanguage language = NativeLocalization::currentLanguage();
            QCOMPARE(language.rawValue(), QString::fromLatin1(code));
            int differing = 0;
            for (size_t i = 0; i < lKeyCount; ++i) {
                const QString shown = WorkspaceCopy::t(L(i), language);
                if (language != NativeAppLanguage::english && shown != builtInRow(L(i))->en)
                    ++differing;
            }
            for (size_t i = 0; i < AC::keyCount; ++i)
                differing += AC::t(AC::Key(i)) != AC::builtIn(AC::Key(i)).en;
            if (language == NativeAppLanguage::english)
                QCOMPARE(differing, 0);
            else
                QVERIFY2(differing > 500, code);
        }
    }

    // The shipped catalogs: complete for the six further languages, tokens kept.
    void shippedCatalogs_data()
    {
        QTest::addColumn<QString>("code");
        for (const char *code : {"zh-TW", "ja", "de", "fr", "es", "pt"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void shippedCatalogs()
    {
        QFETCH(QString, code);
        // Read directly from the bundled files, past the empty source that init() installed, and
        // decoded by the same function whose refusal of malformed files would make the lookup
        // ignore them.
        const auto source = NativeLocalization::bundledResources();
        const auto workspace = source(QStringLiteral("workspace-") + code);
        QVERIFY(workspace);
        const auto catalog = NativeLocalization::decodeCatalog(*workspace);
        QVERIFY(catalog);
        for (const auto &[key, english] : workspaceCatalogKeys()) {
            // Asked before the value is read, because value() gives an empty string for a missing
            // key and the message would then blame a blank text.
            QVERIFY2(catalog->contains(key), qPrintable(key));
            const QString text = catalog->value(key);
            QVERIFY2(!text.trimmed().isEmpty(), qPrintable(key));
            QVERIFY2(placeholders(text) == placeholders(english), qPrintable(key));
        }
        // The consent text names its decline button by that button's own label.
        QVERIFY(catalog->value(QStringLiteral("workspace.consentBody"))
                    .contains(catalog->value(QStringLiteral("workspace.consentDecline"))));
        const auto entry = source(QStringLiteral("entry-") + code);
        QVERIFY(entry);
        const auto entries = NativeLocalization::decodeCatalog(*entry);
        QVERIFY(entries);
        for (const char *key : {"auth.gate.config", "auth.gate.network", "auth.gate.retry", "auth.handoff.title",
                                "auth.handoff.description", "auth.handoff.waiting", "auth.handoff.failed",
                                "auth.handoff.action", "auth.handoff.cancel", "auth.handoff.copy",
                                "auth.handoff.browserUnavailable"})
            QVERIFY2(!entries->value(QString::fromLatin1(key)).isEmpty(), key);
        // The catalog named by the bare code holds general texts filed under their English form;
        // the menu titles have to be among them.
        const auto text = source(code);
        QVERIFY(text);
        const auto menu = NativeLocalization::decodeCatalog(*text);
        QVERIFY(menu);
        for (const QString &title : menuTitles)
            QVERIFY2(!menu->value(title).isEmpty(), qPrintable(title));
        // These two languages are built into the tables, so a workspace catalog for either would
        // be a second source for the same texts.
        QVERIFY(!source(QStringLiteral("workspace-en")) && !source(QStringLiteral("workspace-zh-CN")));
    }

    // The search setting says where indexing happens as a user knows it: on their library's server,
    // in every language, never by the name of the company that runs it.
    void searchSettingNamesTheServerNotItsVendor()
    {
        // Names the bundled files explicitly, since init() has just hidden them. Without this the
        // loop would see only the built-in texts, not the shipped translations.
        NativeLocalization::setResourceSource(NativeLocalization::bundledResources());
        QVERIFY(WorkspaceCopy::t(L::aiProcessingText, NativeAppLanguage::english).contains(u"your library's server"));
        for (const NativeAppLanguage language : NativeAppLanguage::allCases()) {
            const QString text = WorkspaceCopy::t(L::aiProcessingText, language);
            QVERIFY2(!text.isEmpty() && !text.contains(u"Supabase", Qt::CaseInsensitive), qPrintable(language.rawValue()));
        }
    }

    // Simplified Chinese ships only the menu titles; they must not turn any built-in text into another one.
    void simplifiedChineseMenuCatalogAgreesWithTables()
    {
        // The catalog is keyed by English text, so a menu title such as "Copy" also catches any
        // built-in text with the same English. Its Chinese must then equal the table's, or the
        // menu file would change texts outside the menu.
        NativeLocalization::setResourceSource({});
        for (const QString &title : menuTitles)
            QVERIFY2(NativeLocalization::translation(title, NativeAppLanguage::chinese).has_value(), qPrintable(title));
        for (size_t i = 0; i < lKeyCount; ++i)
            QCOMPARE(WorkspaceCopy::t(L(i), NativeAppLanguage::chinese), builtInRow(L(i))->zh);
        // The chat lookup follows the stored setting, so the language has to be set before this
        // loop; the one above passes it as an argument.
        setLanguage(QStringLiteral("zh-CN"));
        for (size_t i = 0; i < AC::keyCount; ++i)
            QCOMPARE(AC::t(AC::Key(i)), AC::builtIn(AC::Key(i)).zh);
    }

    // Checks the real table through the region fallback, as "ko" is not supported: "tw" is matched
    // after upper-casing, BR gives Portuguese, and KR, which leads to no offered language, ends at
    // English.
    void shippedRegionTable()
    {
        NativeLocalization::setResourceSource({});
        QCOMPARE(NativeAppLanguage::resolvePreferred({"ko"}, QStringLiteral("tw")), NativeAppLanguage::traditionalChinese);
        QCOMPARE(NativeAppLanguage::resolvePreferred({"ko"}, QStringLiteral("BR")), NativeAppLanguage::portuguese);
        QCOMPARE(NativeAppLanguage::resolvePreferred({"ko"}, QStringLiteral("KR")), NativeAppLanguage::english);
    }
};

QTEST_GUILESS_MAIN(TestTextTables)
#include "tst_text_tables.moc"
