/*
 * Checks the client's records end to end: backend JSON rows decoded into items, folders, links,
 * read-later entries, usage and connections, the names shown for them, and the offline snapshots
 * written from them. Most single-row tests go through decodeRow, which turns a decoding failure
 * into an empty optional so that good and bad input can share one table. A method ending in _data
 * fills a table, and Qt Test then runs the slot of the same name once per row. The tests share a
 * fixed clock and an in-memory store, both set afresh before a run. Dates are ISO text in backend
 * rows and numbers in snapshots, so the date style passed to a codec must match the form of the
 * JSON.
 */
#include "TestRun.h"

#include "Backend/NativeDeferredCache.h"
#include "Backend/NativeCacheIO.h"
#include "Backend/NativeLibraryCache.h"
#include "Backend/NativeModels.h"
#include "Backend/NativeSupabaseClient.h"
#include "Graph/GraphModel.h"
#include "Platform/SnapshotStore.h"
#include "Support/Clock.h"
#include "Support/TextUtil.h"
#include "Platform/UserSettings.h"
#include "Texts/NativeLocalization.h"

#include <QFile>
#include <QTemporaryDir>
#include <QFontDatabase>
#include <QJsonDocument>
#include "JsonBothSources.h"

#include <QtTest>

namespace {

// One id serves two roles: the id inside most sample rows, and the user whose cache is written.
// Comparisons are between QUuid values, so a row that spells it in upper case still equals kUser.
const QUuid kUser = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
// Stands for whatever must differ from kUser: a linked item, a folder, or a second user whose
// cache has to stay empty.
const QUuid kOther = QUuid::fromString(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));

// Backend replies: ISO dates.
template <class T>
std::optional<T> decodeRow(const QByteArray &json, QString *error = nullptr)
{
    // Decoding reports failure by throwing. Only JsonDecodeError becomes an empty result here;
    // another exception type would still escape and fail the test, so it can't pass as an expected
    // rejection.
    try {
        return decodeBothSources<T>(json, JsonDateStyle::Iso8601);
    } catch (const JsonDecodeError &e) {
        // The out-parameter is optional, and it is written on failure only. A caller that reads it
        // after a success sees what it held before.
        if (error)
            *error = e.message();
        return std::nullopt;
    }
}

// Flattens a map to one string that fits a table column. QMap iterates in key order, so the
// expected text must list keys sorted, whatever their order in the JSON: w, f, b, t and z come out
// as "b=true;f=2.5;t=x;w=3;z=0".
QString mapText(const QMap<QString, QString> &map)
{
    QStringList parts;
    for (auto it = map.begin(); it != map.end(); ++it)
        parts << it.key() + u'=' + it.value();
    return parts.join(u';');
}

// Writes code points, not UTF-16 units: toUcs4 joins surrogate pairs first, so a regional
// indicator reads "1F1E6" and not two halves. Shorter values are padded to four digits, as in
// "0300". The list of known deviations is compared with this output as text, so the format must
// not change alone.
QString hexOf(const QString &text)
{
    QStringList parts;
    for (const uint cp : text.toUcs4())
        parts << QString::number(cp, 16).toUpper().rightJustified(4, u'0');
    return parts.join(u' ');
}

// Builds a read-later entry with fixed values, so two calls with the same title give equal
// records. Tests change single fields afterwards; what is not set here keeps the defaults of
// DeferredItem.
DeferredItem deferredItem(const QString &title = {})
{
    DeferredItem d;
    d.id = kOther;
    d.url = QUrl("https://news.example.org/a");
    d.title = title;
    d.itemType = DeferredItemType::readLater;
    // The 678 milliseconds matter: they show which date form keeps fractions. The ISO encoding of
    // this value ends in "03:04:05Z", while a snapshot must give the full value back.
    d.createdAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    d.updatedAt = d.createdAt;
    return d;
}

} // namespace

// Qt Test finds the private slots by name, so a table method must be named exactly like its test
// plus _data. It calls init and cleanup around each table row, but fills the table before the
// first init. Table methods therefore must not use m_clock or m_store.
class TestClientRecords : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Library records
    void libraryItemFields_data();
    void libraryItemFields();
    void libraryItemRoundTrip();
    void rowDecoding_data();
    void rowDecoding();
    void strictDates_data();
    void strictDates();
    void libraryDisplayTitle_data();
    void libraryDisplayTitle();
    void folderDisplayName_data();
    void folderDisplayName();
    void folderDecoding();
    void bothSourcesDecodeALargeLibraryAlike();
    void folderItem();
    void trashDisplayTitle_data();
    void trashDisplayTitle();
    void folderIdOrder();

    // Read-later, profile, usage
    void deferredEncodingLeavesOutEmpty();
    void deferredDisplayTitle_data();
    void deferredDisplayTitle();
    void usageRows();
    void enumerations();

    // Connection
    void connectionDecoding_data();
    void connectionDecoding();

    // Folder emoji
    void normalizedEmoji_data();
    void normalizedEmoji();
    void emojiAgainstGraphemeBreakTest();
    void canRenderEmoji_data();
    void canRenderEmoji();

    // Offline caches
    void cacheKeysAreLowerCase();
    void cacheRoundTrip();
    void cacheSizeCap();
    void largeLibrarySnapshotRoundTrip();
    void snapshotOverTheBoundIsNotEncoded_data();
    void snapshotOverTheBoundIsNotEncoded();
    void cacheRejectsWhatDoesNotDecode_data();
    void cacheRejectsWhatDoesNotDecode();
    void deferredCacheRoundTrip();

private:
    // Owned here while Clock holds only the raw pointer given to setShared. The object has to
    // outlive that registration, which is why cleanup withdraws it before the next init replaces
    // the clock.
    std::unique_ptr<ManualClock> m_clock;
    // Replaced by a new store in init, so a snapshot written by one test or table row can't be
    // found by the next.
    MemorySnapshotStore m_store;
};

void TestClientRecords::init()
{
    // The time has a fraction of 250 ms on purpose: cachedAt is later compared for exact equality,
    // so a snapshot that rounded to whole seconds would fail.
    m_clock = std::make_unique<ManualClock>(QDateTime(QDate(2025, 6, 1), QTime(10, 0, 0, 250), Qt::UTC));
    Clock::setShared(m_clock.get());
    m_store = MemorySnapshotStore();
}

void TestClientRecords::cleanup()
{
    // Runs after a failed check too, since a failing macro only returns from the test method.
    // Without it Clock would keep a pointer to an object that the next init destroys.
    Clock::setShared(nullptr);
}

// ---- Library records ----

void TestClientRecords::libraryItemFields_data()
{
    // The columns hold plain strings, with an empty one standing for a field that is absent. The
    // metadata column is in the form mapText produces, with sorted keys.
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("imageURL");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<QStringList>("tags");

    // A fragment without braces: each row wraps it in "{" and "}" and adds its own keys after a
    // comma. The upper-case spelling also checks that ids decode whatever their letter case.
    const QByteArray id = R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E")";
    // Taken from the record class instead of being spelled out, so the rows stay right if the
    // placeholder address changes.
    const QString placeholder = NativeLibraryItem::placeholderURL().toString();
    QTest::newRow("source_url wins over url")
        << QByteArray("{" + id + R"(,"source_url":"https://a.example/1","url":"https://b.example/2"})")
        << "https://a.example/1" << "" << "" << "" << QStringList{};
    QTest::newRow("url when source_url is null")
        << QByteArray("{" + id + R"(,"source_url":null,"url":"https://b.example/2"})") << "https://b.example/2" << "" << "" << ""
        << QStringList{};
    QTest::newRow("no URL: placeholder") << QByteArray("{" + id + "}") << placeholder << "" << "" << "" << QStringList{};
    // A note keeps any source text; its row must still load with the rest.
    QTest::newRow("empty source_url: url") << QByteArray("{" + id + R"(,"source_url":"","url":"https://b.example/2"})")
                                           << "https://b.example/2" << "" << "" << "" << QStringList{};
    QTest::newRow("source_url not an address: placeholder")
        << QByteArray("{" + id + R"(,"source_url":"http://[broken"})") << placeholder << "" << "" << "" << QStringList{};
    // The source is looked up in steps: source, then source_domain, then legacy_source inside the
    // metadata. Both top-level keys are null here, so "Old" is used, and it also stays in the
    // metadata map.
    QTest::newRow("source from legacy metadata")
        << QByteArray("{" + id + R"(,"source":null,"source_domain":null,"metadata":{"legacy_source":"Old"}})") << placeholder
        << "Old" << "" << "legacy_source=Old" << QStringList{};
    QTest::newRow("source_domain before metadata")
        << QByteArray("{" + id + R"(,"source_domain":"d.example","metadata":{"legacy_source":"Old"}})") << placeholder
        << "d.example" << "" << "legacy_source=Old" << QStringList{};
    // An empty preview_url does not end the search: the metadata's image_url is taken instead. The
    // empty value is still kept in the map, hence the trailing "preview_url=" in the expected
    // text.
    QTest::newRow("empty preview_url falls to metadata image_url")
        << QByteArray("{" + id + R"(,"metadata":{"preview_url":"","image_url":"https://i.example/x.png"}})") << placeholder << ""
        << "https://i.example/x.png" << "image_url=https://i.example/x.png;preview_url=" << QStringList{};
    QTest::newRow("top-level image_url first")
        << QByteArray("{" + id + R"(,"image_url":"https://top.example/t.png","metadata":{"preview_url":"https://p.example/p.png"}})")
        << placeholder << "" << "https://top.example/t.png" << "preview_url=https://p.example/p.png" << QStringList{};
    // Numbers and booleans become text, while null, lists and objects are left out, so n, l and o
    // are missing from the result. Negative zero reads "0", without its sign.
    QTest::newRow("metadata values made text")
        << QByteArray("{" + id + R"(,"metadata":{"w":3,"f":2.5,"b":true,"n":null,"l":[1],"o":{"a":1},"t":"x","z":-0.0}})")
        << placeholder << "" << "" << "b=true;f=2.5;t=x;w=3;z=0" << QStringList{};
    // Repeated keys: the last one counts, also when it has no text.
    QTest::newRow("metadata repeated key, last without text")
        << QByteArray("{" + id + R"(,"metadata":{"a":"x","b":1,"a":{"n":1},"b":"y"}})") << placeholder << "" << ""
        << "b=y" << QStringList{};
    QTest::newRow("metadata repeated key, last with text")
        << QByteArray("{" + id + R"(,"metadata":{"a":null,"a":false,"c":"1","c":2}})") << placeholder << "" << ""
        << "a=false;c=2" << QStringList{};
    // Metadata and tags are lenient: a value of the wrong type gives an empty map or list and the
    // row still loads. Other keys are strict; a numeric title makes the whole row fail in
    // rowDecoding.
    QTest::newRow("metadata text and tags of numbers fall back, rest decodes")
        << QByteArray("{" + id + R"(,"metadata":"oops","user_tags":[1,2],"title":"T"})") << placeholder << "" << "" << ""
        << QStringList{};
    QTest::newRow("tags") << QByteArray("{" + id + R"(,"user_tags":["a","b"]})") << placeholder << "" << "" << ""
                          << QStringList{"a", "b"};
}

// Runs one row through the decoder and checks the fields that have fallbacks, then the defaults.
// No row in the table sets kind, processing status, best match or a creation date, so those checks
// hold for all of them; a new row that sets one would need its own column.
void TestClientRecords::libraryItemFields()
{
    QFETCH(QByteArray, row);
    QFETCH(QString, url);
    QFETCH(QString, source);
    QFETCH(QString, imageURL);
    QFETCH(QString, metadata);
    QFETCH(QStringList, tags);
    QString error;
    const auto item = decodeRow<NativeLibraryItem>(row, &error);
    // Must come before the fields are read: on failure it returns from the method, so the empty
    // optional is not dereferenced below.
    QVERIFY2(item, qPrintable(error));
    QCOMPARE(item->id, kUser);
    QCOMPARE(item->url.toString(), url);
    // value_or makes an absent source and an empty one look the same, so this table can't tell
    // them apart.
    QCOMPARE(item->source.value_or(QString()), source);
    QCOMPARE(item->imageURL.value_or(QUrl()).toString(), imageURL);
    QCOMPARE(mapText(item->metadata.toMap()), metadata);
    QCOMPARE(item->userTags, tags);
    QCOMPARE(item->kind, QStringLiteral("link"));
    QCOMPARE(item->processingStatus, QStringLiteral("pending"));
    QVERIFY(!item->isBestMatch);
    QCOMPARE(item->createdAt, m_clock->now()); // no created_at: the time of decoding
}

// Takes an item from an ISO row into the numeric snapshot form and back. The two signed addresses
// are set on a copy, and the result is compared with the original, which proves that they are
// dropped on the way.
void TestClientRecords::libraryItemRoundTrip()
{
    const auto item = decodeRow<NativeLibraryItem>(
        R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"doc","title":"T","body_text":"b","created_at":"2025-03-01T08:30:00.5+01:00",)"
        R"("updated_at":"2025-03-02T00:00:00Z","confidence":0.75,"is_best_match":true,"metadata":{"k":"v"},"processing_status":"ready"})");
    QVERIFY(item);
    auto withAssets = *item;
    withAssets.fullImageURL = QUrl("https://signed.example/f");
    withAssets.assetURL = QUrl("https://signed.example/a");

    // Snapshot form: dates as numbers, placeholder written under source_url, assets dropped.
    const QJsonObject json = withAssets.toJson(JsonDateStyle::ReferenceSeconds);
    QCOMPARE(json.value("source_url").toString(), NativeLibraryItem::placeholderURL().toString());
    // Absent fields leave no key behind, and "url" is not written because the address goes out
    // under source_url. Decoding reads source_url first, so one key is enough.
    QVERIFY(!json.contains("url") && !json.contains("deleted_at") && !json.contains("image_url"));
    QVERIFY(json.value("created_at").isDouble());
    // The row spelled the id in lower case; encoding writes upper case. Cache keys use lower case
    // instead, which cacheKeysAreLowerCase checks.
    QCOMPARE(json.value("id").toString(), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    const auto back = NativeLibraryItem::fromJson(JsonReader(json, JsonDateStyle::ReferenceSeconds));
    // Compared with *item, not withAssets: the latter still has the two signed addresses that the
    // JSON lacks.
    QCOMPARE(back, *item);
    // 08:30:00.5 at +01:00 is 07:30:00.500 UTC. The half second has to survive both the ISO parser
    // and the numeric form.
    QCOMPARE(back.createdAt, QDateTime(QDate(2025, 3, 1), QTime(7, 30, 0, 500), Qt::UTC));

    const auto bare = decodeRow<NativeLibraryItem>(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e"})");
    // False is written out, not left out. A missing key would give an undefined QJsonValue, which
    // does not equal false.
    QCOMPARE(bare->toJson(JsonDateStyle::Iso8601).value("is_best_match"), QJsonValue(false));
}

// The record column names the type that rowDecoding tries, and decodes says whether the row must
// load. The rows mark the border between fields that fall back and fields that reject the whole
// record.
void TestClientRecords::rowDecoding_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<bool>("decodes");

    QTest::newRow("item: id missing") << "item" << QByteArray(R"({"kind":"link"})") << false;
    QTest::newRow("item: id null") << "item" << QByteArray(R"({"id":null})") << false;
    QTest::newRow("item: id not a UUID") << "item" << QByteArray(R"({"id":"0f8fad5b"})") << false;
    QTest::newRow("item: title of wrong type") << "item" << QByteArray(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":5})") << false;
    QTest::newRow("item: empty source_url still loads") << "item" << QByteArray(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","source_url":""})") << true;
    // Null counts like an absent key for a field with a default. For the id, which has none, null
    // is a failure as shown above.
    QTest::newRow("item: kind null defaults") << "item" << QByteArray(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":null})") << true;
    QTest::newRow("item: confidence text") << "item" << QByteArray(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","confidence":"0.5"})") << false;
    QTest::newRow("item: date without time") << "item" << QByteArray(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","created_at":"2025-03-01"})") << false;
    QTest::newRow("folder: name missing") << "folder" << QByteArray(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e"})") << false;
    // A fraction is refused for a whole-number field, while 2.0 in the next row is accepted: what
    // counts is the value, not whether the text has a decimal point.
    QTest::newRow("folder: sort_order fraction") << "folder" << QByteArray(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","sort_order":1.5})") << false;
    QTest::newRow("folder: sort_order whole as 2.0") << "folder" << QByteArray(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","sort_order":2.0})") << true;
    QTest::newRow("folder: hue integer") << "folder" << QByteArray(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","hue":200})") << true;
    // Stricter than an item's source_url, where an empty string falls back to the placeholder. A
    // null in this list is allowed, though; folderDecoding relies on that.
    QTest::newRow("folder: empty preview URL") << "folder" << QByteArray(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","preview_image_urls":[""]})") << false;
    QTest::newRow("folder link: sort_order missing") << "link" << QByteArray(R"({"folder_id":"0f8fad5b-d9cb-469f-a165-70867728950e","item_id":"7c9e6679-7425-40de-944b-e07fc1f90ae7"})") << false;
    // Holds the shared required keys except status, so each row below adds a status of its own, or
    // leaves it out to show that it is required.
    const QByteArray deferred = R"("id":"0f8fad5b-d9cb-469f-a165-70867728950e","item_type":"task","priority":"normal","sort_order":1,"created_at":"2025-01-01T00:00:00Z","updated_at":"2025-01-01T00:00:00Z")";
    QTest::newRow("deferred: complete") << "deferred" << QByteArray("{" + deferred + R"(,"status":"pending"})") << true;
    QTest::newRow("deferred: status missing") << "deferred" << QByteArray("{" + deferred + "}") << false;
    QTest::newRow("deferred: unknown status") << "deferred" << QByteArray("{" + deferred + R"(,"status":"done"})") << false;
    // replace changes the array it is called on, so it works on a copy; the shared fragment is
    // const and the next row still needs "normal" in it.
    QTest::newRow("deferred: priority not a raw value")
        << "deferred" << QByteArray("{" + QByteArray(deferred).replace("\"normal\"", "\"urgent\"") + R"(,"status":"pending"})") << false;
    QTest::newRow("deferred: url null") << "deferred" << QByteArray("{" + deferred + R"(,"status":"pending","url":null,"notes":null})") << true;
    // Lacks ai_processing_enabled, which the rows add or omit. The complete row also carries
    // user_id to show that this extra key does no harm.
    const QByteArray profile = R"("id":"0f8fad5b-d9cb-469f-a165-70867728950e","read_later_expiration_days":7,"read_later_reminder_enabled":true,"read_later_reminder_days":2)";
    QTest::newRow("profile: complete") << "profile" << QByteArray("{" + profile + R"(,"ai_processing_enabled":false,"user_id":"x"})") << true;
    QTest::newRow("profile: ai_processing_enabled missing") << "profile" << QByteArray("{" + profile + "}") << false;
    QTest::newRow("profile: days as text") << "profile" << QByteArray(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","read_later_expiration_days":"7","read_later_reminder_enabled":true,"read_later_reminder_days":2,"ai_processing_enabled":false})") << false;
}

void TestClientRecords::rowDecoding()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, row);
    QFETCH(bool, decodes);
    // Stays false when no branch matches the record name. A new record type therefore needs its
    // own branch below, or its rows expecting a failure would pass without decoding anything.
    bool ok = false;
    if (record == "item")
        ok = decodeRow<NativeLibraryItem>(row).has_value();
    else if (record == "folder")
        ok = decodeRow<FavoriteFolder>(row).has_value();
    else if (record == "link")
        ok = decodeRow<NativeFolderItem>(row).has_value();
    else if (record == "deferred")
        ok = decodeRow<DeferredItem>(row).has_value();
    else if (record == "profile")
        ok = decodeRow<UserProfile>(row).has_value();
    QCOMPARE(ok, decodes);
}

void TestClientRecords::strictDates_data()
{
    // Accepted forms need a "T", seconds and a zone, either "Z" or an offset with a colon. A
    // fraction is optional, but a dot must be followed by digits.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // UTC text with milliseconds, or empty for a failure
    QTest::newRow("fraction and offset") << "2025-03-01T08:30:00.123+00:00" << "2025-03-01T08:30:00.123";
    QTest::newRow("whole seconds, Z") << "2025-03-01T08:30:00Z" << "2025-03-01T08:30:00.000";
    // A negative offset is added to reach UTC: 08:30 plus 5:30 gives 14:00.
    QTest::newRow("negative offset") << "2025-03-01T08:30:00-05:30" << "2025-03-01T14:00:00.000";
    // QDateTime holds milliseconds, so of .123456 only .123 can remain.
    QTest::newRow("microseconds") << "2025-03-01T08:30:00.123456Z" << "2025-03-01T08:30:00.123";
    QTest::newRow("no zone") << "2025-03-01T08:30:00" << "";
    QTest::newRow("date only") << "2025-03-01" << "";
    QTest::newRow("space instead of T") << "2025-03-01 08:30:00Z" << "";
    QTest::newRow("offset without colon") << "2025-03-01T08:30:00+0100" << "";
    QTest::newRow("empty fraction") << "2025-03-01T08:30:00.Z" << "";
    // The shape is right but February has no 30th day. It must be refused, not carried over into
    // March.
    QTest::newRow("impossible day") << "2025-02-30T08:30:00Z" << "";
}

// Feeds the text through created_at of an otherwise minimal row, so the date parser is tested as
// rows use it. The text is pasted between quotes unescaped, so table entries must not contain
// quotes or backslashes.
void TestClientRecords::strictDates()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QString error;
    const auto item = decodeRow<NativeLibraryItem>(
        R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","created_at":")" + text.toUtf8() + "\"}", &error);
    if (expected.isEmpty()) {
        QVERIFY(!item);
        // Checks the reason as well as the failure. A broken id or malformed JSON would also give
        // no item, and would otherwise pass as a refused date.
        QVERIFY2(error.contains("Invalid ISO-8601 date"), qPrintable(error));
    } else {
        QVERIFY2(item, qPrintable(error));
        // The format prints no zone, so the value is turned to UTC first; otherwise the text would
        // depend on the offset the date was stored with.
        QCOMPARE(item->createdAt.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz"), expected);
    }
}

namespace {

// The interface language for one test: names of untitled items come from its text tables.
struct LanguagePin {
    // Works through the shared settings, so it changes the language for the whole process. Create
    // it as a named local before asking for a display name: an unnamed temporary would be
    // destroyed, and the setting removed, at the end of its own statement.
    explicit LanguagePin(const QString &language)
    {
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey, language);
    }
    // Runs when a failing check returns early too, so the language does not leak into the next
    // test. The key is removed, not set back to an earlier value, so pins should not be nested.
    ~LanguagePin() { UserSettings::shared().remove(NativeLocalization::languageSettingKey); }
};

} // namespace

// Title, body and file name are QVariant columns because absent and empty are different cases
// here. An invalid variant leaves the field unset; QVariant("") sets it to an empty string.
void TestClientRecords::libraryDisplayTitle_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("title");
    QTest::addColumn<QVariant>("body");
    QTest::addColumn<QVariant>("fileName");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("language");
    const QVariant none;
    QTest::newRow("title trimmed") << "link" << QVariant("  Hi \n") << none << none << "https://h.example/x" << "Hi" << "en";
    QTest::newRow("blank title: host") << "link" << QVariant("   ") << none << none << "https://h.example/x" << "h.example" << "en";
    // A mailto address has no host part, so the full text is the best name left.
    QTest::newRow("no host: the URL") << "link" << none << none << none << "mailto:a@b.example" << "mailto:a@b.example" << "en";
    // For a sticker without a title the address is not used, although it has a host. It gets the
    // name of its kind in the interface language.
    QTest::newRow("sticker") << "sticker" << none << none << none << "https://h.example" << "Untitled sticker" << "en";
    QTest::newRow("image") << "image" << QVariant("") << none << none << "https://h.example" << "Untitled image" << "en";
    QTest::newRow("document file name") << "document" << none << none << QVariant("r.pdf") << "https://h.example" << "r.pdf" << "en";
    // An empty file name still counts as present and is shown as it is. Only a missing one, as in
    // the next row, leads to "Untitled document".
    QTest::newRow("document empty file name") << "document" << none << none << QVariant("") << "https://h.example" << "" << "en";
    QTest::newRow("document nameless") << "document" << none << none << none << "https://h.example" << "Untitled document" << "en";
    // The name is the first line of the body that is not blank, trimmed at both ends. The heading
    // mark stays, and the following line is not used.
    QTest::newRow("doc heading after blanks") << "doc" << none << QVariant("\n  \n   # Heading  \nmore") << none << "https://h.example" << "# Heading" << "en";
    // A doc with nothing but white space gets an empty name, not an "Untitled" one; the last row
    // shows the same for a doc with no body at all.
    QTest::newRow("doc blanks only") << "doc" << none << QVariant(" \n\t\n") << none << "https://h.example" << "" << "en";
    // The placeholder address is no name; every name of an untitled item is in the interface's language.
    const QString placeholder = NativeLibraryItem::placeholderURL().toString();
    QTest::newRow("table without address") << "table" << none << none << none << placeholder << "Untitled table" << "en";
    QTest::newRow("canvas without address") << "canvas" << none << none << none << placeholder << "Untitled canvas" << "en";
    QTest::newRow("link without address") << "link" << none << none << none << placeholder << "Untitled page" << "en";
    QTest::newRow("sticker in Chinese") << "sticker" << none << none << none << "https://h.example" << "未命名便利贴" << "zh-CN";
    QTest::newRow("table in German") << "table" << none << none << none << placeholder << "Unbenannte Tabelle" << "de";
    QTest::newRow("doc without body") << "doc" << none << none << none << "https://h.example" << "" << "en";
}

// Builds the item directly instead of decoding it, so only the naming rule is under test. The
// fields whose variant is invalid are skipped, which keeps them unset.
void TestClientRecords::libraryDisplayTitle()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, title);
    QFETCH(QVariant, body);
    QFETCH(QVariant, fileName);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QFETCH(QString, language);
    // Has to live until displayTitle has been called below, because the name is looked up in the
    // language set at that moment.
    const LanguagePin pin(language);
    NativeLibraryItem item;
    item.kind = kind;
    if (title.isValid()) item.title = title.toString();
    if (body.isValid()) item.bodyText = body.toString();
    if (fileName.isValid()) item.metadata.insert("file_name", fileName.toString());
    item.url = QUrl(url);
    QCOMPARE(item.displayTitle(), expected);
}

void TestClientRecords::folderDisplayName_data()
{
    // Renaming needs two things at once: the folder is the default one, and its stored name is one
    // of the names the backend gives. The last two rows each break one of these conditions.
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("shown");
    // The name the backend gave the default folder, in whatever language, reads in the interface's.
    QTest::newRow("old account's name in English") << true << QStringLiteral("收藏") << "en" << "Saved";
    QTest::newRow("old account's name in German") << true << QStringLiteral("收藏") << "de" << "Gespeichert";
    QTest::newRow("old account's name in Chinese") << true << QStringLiteral("收藏") << "zh-CN" << QStringLiteral("收藏");
    // The stored name is recognised although it is neither in the interface's language nor in
    // Chinese, so the match runs across languages.
    QTest::newRow("English account in Japanese") << true << "Saved" << "ja" << QStringLiteral("保存済み");
    QTest::newRow("French account in Traditional Chinese") << true << QStringLiteral("Enregistrés") << "zh-TW" << QStringLiteral("收藏");
    // A name the user chose is theirs, and so is every other folder's.
    QTest::newRow("renamed default folder") << true << "Inbox" << "de" << "Inbox";
    QTest::newRow("another folder named so") << false << QStringLiteral("收藏") << "en" << QStringLiteral("收藏");
}

// Checks the shown name and then the stored one, because the translation is for display only. If
// displayName changed the field, the next encoding would send a translated name.
void TestClientRecords::folderDisplayName()
{
    QFETCH(bool, isDefault);
    QFETCH(QString, stored);
    QFETCH(QString, language);
    QFETCH(QString, shown);
    const LanguagePin pin(language);
    FavoriteFolder folder;
    folder.isDefault = isDefault;
    folder.name = stored;
    QCOMPARE(folder.displayName(), shown);
    QCOMPARE(folder.name, stored); // the stored name stays the backend's
}

// Decodes a folder with several fields missing or odd, encodes it and decodes it again. The second
// result must equal the first, so defaults filled in the first time have to be stable.
void TestClientRecords::folderDecoding()
{
    const auto folder = decodeRow<FavoriteFolder>(
        R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Work","emoji":"  🎉🎈  ","parent_id":null,"preview_image_urls":["https://p.example/1.png",null]})");
    QVERIFY(folder);
    // The row has no hue, so this is the default.
    QCOMPARE(folder->hue, 38.0);
    // The blanks around the text are trimmed and only the first of the two emoji is kept, as in
    // normalizedEmoji.
    QCOMPARE(folder->emoji, std::optional<QString>(QStringLiteral("🎉")));
    QVERIFY(!folder->parentID);
    // The null entry keeps its place as an empty optional, so the list still has two elements and
    // later positions do not shift.
    QCOMPARE(folder->previewImageURLs.size(), 2);
    QVERIFY(!folder->previewImageURLs.at(1));
    const QJsonObject json = folder->toJson(JsonDateStyle::Iso8601);
    // An empty entry inside the list is written as null to hold its position, while an empty field
    // of the object, such as parent_id, leaves no key.
    QCOMPARE(json.value("preview_image_urls").toArray().at(1), QJsonValue(QJsonValue::Null));
    QVERIFY(!json.contains("parent_id"));
    QCOMPARE(FavoriteFolder::fromJson(JsonReader(json, JsonDateStyle::Iso8601)), *folder);

    const auto blank = decodeRow<FavoriteFolder>(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","emoji":"   "})");
    // A blank emoji decodes as none at all, not as an empty string.
    QVERIFY(blank && !blank->emoji);
}

// The link's own id is made from its two parts: folder id, hyphen, item id, in upper case. The
// same pair therefore gives the same id, and swapping the two gives another one.
void TestClientRecords::folderItem()
{
    const auto link = decodeRow<NativeFolderItem>(
        R"({"folder_id":"0f8fad5b-d9cb-469f-a165-70867728950e","item_id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","sort_order":3,"created_at":"2025-01-01T00:00:00Z"})");
    QVERIFY(link);
    // The row has a created_at, yet the field stays empty after decoding. Code that reads a
    // decoded link must not count on this date.
    QVERIFY(!link->createdAt);
    QCOMPARE(link->id(), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E-7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
}

// The kind travels through the table as an int and is cast back to the enumeration in the test.
void TestClientRecords::trashDisplayTitle_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("title") << int(NativeTrashKind::favorite) << " T " << "" << "T";
    QTest::newRow("task") << int(NativeTrashKind::task) << " " << "https://x.example/a" << "Untitled to-do";
    QTest::newRow("no URL") << int(NativeTrashKind::readLater) << "" << "" << "Untitled page";
    // An entry in the trash shows the whole address. A live read-later entry shows only the host,
    // as deferredDisplayTitle checks, so the two rules must not be merged.
    QTest::newRow("URL text") << int(NativeTrashKind::readLater) << "" << "https://x.example/a" << "https://x.example/a";
}

void TestClientRecords::trashDisplayTitle()
{
    const LanguagePin pin(QStringLiteral("en"));
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    NativeTrashEntry entry;
    entry.kind = NativeTrashKind(kind);
    // Blank titles reach the entry untrimmed, so trimming and the fallback both happen inside
    // displayTitle.
    entry.title = title;
    if (!url.isEmpty())
        entry.url = QUrl(url);
    QCOMPARE(entry.displayTitle(), expected);
}

void TestClientRecords::folderIdOrder()
{
    const QUuid a = QUuid::fromString(QStringLiteral("b0000000-0000-0000-0000-000000000000"));
    const QUuid b = QUuid::fromString(QStringLiteral("0a000000-0000-0000-0000-000000000000"));
    const QUuid c = QUuid::fromString(QStringLiteral("a9000000-0000-0000-0000-000000000000"));
    // The input is in neither ascending nor descending order, so returning or reversing it would
    // fail. The first bytes decide: 0a comes before a9, and a9 before b0.
    QCOMPARE(sortedFolderIDs({a, b, c}), (QList<QUuid>{b, c, a}));
}

// ---- Read-later, profile and usage ----

void TestClientRecords::deferredEncodingLeavesOutEmpty()
{
    // Empty optional fields must leave no key, not a null. remind_at and deleted_at are not set by
    // the helper, and notes is cleared here to make sure.
    DeferredItem d = deferredItem("x");
    d.notes.reset();
    const QJsonObject json = d.toJson(JsonDateStyle::Iso8601);
    QVERIFY(!json.contains("notes") && !json.contains("remind_at") && !json.contains("deleted_at"));
    // The raw value has an underscore, unlike the enumerator's name readLater.
    QCOMPARE(json.value("item_type").toString(), QStringLiteral("read_later"));
    // The ISO form drops the 678 ms of the sample date, so a record sent this way and read back
    // would not equal the original.
    QCOMPARE(json.value("created_at").toString(), QStringLiteral("2025-01-02T03:04:05Z"));
}

void TestClientRecords::deferredDisplayTitle_data()
{
    QTest::addColumn<bool>("task");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("title") << false << " Read me " << "https://n.example/a" << "Read me";
    QTest::newRow("read-later: host") << false << "  " << "https://n.example/a" << "n.example";
    QTest::newRow("read-later: no URL") << false << "" << "" << "Untitled page";
    QTest::newRow("read-later: URL without host") << false << "" << "mailto:x@y.example" << "mailto:x@y.example";
    // For a task the address is ignored even when it has a host. The title is a single blank,
    // which counts as no title.
    QTest::newRow("task whatever its URL") << true << " " << "https://n.example/a" << "Untitled to-do";
}

void TestClientRecords::deferredDisplayTitle()
{
    const LanguagePin pin(QStringLiteral("en"));
    QFETCH(bool, task);
    QFETCH(QString, title);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    DeferredItem d = deferredItem(title);
    d.itemType = task ? DeferredItemType::task : DeferredItemType::readLater;
    // An empty column means no address at all. QUrl of an empty string would be a value that is
    // present but empty, which is another case.
    d.url = url.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(url));
    QCOMPARE(d.displayTitle(), expected);
}

// Checks which usage fields are required. The counts in the shared fragment have to come in the
// row, while the window fields may be missing one by one, since they were added to the same row
// shape.
void TestClientRecords::usageRows()
{
    const QByteArray monthly = R"("credit_limit":100,"credits_used":10,"credits_reserved":1,"credits_remaining":89,"chat_credits":5,"web_search_credits":3,"library_processing_credits":2)";
    const auto plain = decodeRow<AgentCreditUsage>("{" + monthly + "}");
    QVERIFY(plain);
    QVERIFY(!plain->windowCreditLimit && !plain->windowCreditsUsed && !plain->windowCreditsRemaining && !plain->windowResetAt);
    const auto windowed = decodeRow<AgentCreditUsage>("{" + monthly + R"(,"window_reset_at":"2025-06-01T05:00:00.5+08:00","window_credit_limit":20})");
    QVERIFY(windowed);
    // The reset time is kept as the text received, offset and fraction included. It is not parsed,
    // so the strict date rules do not apply to it.
    QCOMPARE(windowed->windowResetAt, std::optional<QString>("2025-06-01T05:00:00.5+08:00"));
    QVERIFY(!decodeRow<AgentCreditUsage>(R"({"credit_limit":100})"));

    const auto storage = decodeRow<StorageUsage>(R"({"storage_limit_bytes":null,"storage_used_bytes":5000000000,"image_bytes":1,"document_bytes":2})");
    QVERIFY(storage);
    // A null limit gives an empty optional, but does not by itself mean unlimited storage; that is
    // a flag of its own, false when the key is absent.
    QVERIFY(!storage->storageLimitBytes && !storage->storageUnlimited);
    // 5,000,000,000 is above 4,294,967,295, the largest unsigned 32-bit number, so a narrower type
    // anywhere on the way would show up here.
    QCOMPARE(storage->storageUsedBytes, qint64(5000000000));
    QVERIFY(!decodeRow<AICreditUsage>(R"({"credits_used":null})"));
}

// Raw values are matched exactly, letter case included, and an unknown one gives no value instead
// of a default. The order returned by allCases is part of what is checked, so reordering the
// enumerators breaks this test.
void TestClientRecords::enumerations()
{
    QCOMPARE(fromRawValue<NativeThemeMode>(u"dark"), std::optional(NativeThemeMode::dark));
    QVERIFY(!fromRawValue<NativeThemeMode>(u"Dark"));
    QCOMPARE(allCases<AppTab>(), (QList<AppTab>{AppTab::deferred, AppTab::tasks, AppTab::library, AppTab::settings, AppTab::search}));
    QCOMPARE(rawValue(AppTab::settings), QStringLiteral("settings"));
    QCOMPARE(allCases<DeferredItemType>(), (QList<DeferredItemType>{DeferredItemType::readLater, DeferredItemType::task}));
    QCOMPARE(rawValue(NativeTrashKind::readLater), QStringLiteral("read_later"));
    QVERIFY(!fromRawValue<TaskPriority>(u"urgent"));
}

// ---- Connection ----

void TestClientRecords::connectionDecoding_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QString>("outcome"); // "fail", or a description of the optional fields
    // A dash marks an absent field, so one string can describe all four optional fields at once.
    QTest::newRow("bare") << QByteArray() << "weight=-;explanation=-;evidence=-;updated=-";
    // A null evidence must end up like a missing key. Kept as a JSON null it would count as
    // present, and code testing for evidence would take the wrong path.
    QTest::newRow("evidence null is none") << QByteArray(R"(,"evidence":null)") << "weight=-;explanation=-;evidence=-;updated=-";
    QTest::newRow("canvas evidence")
        << QByteArray(R"(,"evidence":{"canvas_id":"C1"},"weight":0.5,"explanation":"e","updated_at":"2025-01-02T00:00:00Z")")
        << "weight=0.5;explanation=e;evidence=C1;updated=2025-01-02";
    QTest::newRow("weight as text") << QByteArray(R"(,"weight":"0.5")") << "fail";
}

// Wraps the row in an array, so decoding of a list is covered too. In the failing case the one bad
// row has to reject the whole list.
void TestClientRecords::connectionDecoding()
{
    QFETCH(QByteArray, extra);
    QFETCH(QString, outcome);
    const QByteArray row = R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","source_item_id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","target_item_id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","kind":"hyperlink","created_at":"2025-01-01T00:00:00Z")"
        + extra + "}";
    const auto rows = decodeRow<QList<CanvasConnection>>("[" + row + "]");
    if (outcome == "fail") {
        QVERIFY(!rows);
        // There is no list to inspect after an expected failure, so the checks below are skipped.
        return;
    }
    QVERIFY(rows && rows->size() == 1);
    const auto &c = rows->first();
    QCOMPARE(c.kind, QStringLiteral("hyperlink"));
    // The four values go to a single arg call, which fills the markers in one pass. With chained
    // calls, a value containing something like "%2" would itself be replaced.
    const QString seen = QStringLiteral("weight=%1;explanation=%2;evidence=%3;updated=%4")
                             .arg(c.weight ? QString::number(*c.weight) : "-", c.explanation.value_or("-"),
                                  c.evidence ? c.evidence->toObject().value("canvas_id").toString() : "-",
                                  c.updatedAt ? c.updatedAt->toString("yyyy-MM-dd") : "-");
    QCOMPARE(seen, outcome);
    auto later = c;
    later.updatedAt = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);
    // Equality must take updatedAt into account; otherwise a connection changed on the backend
    // would look the same as the old one.
    QVERIFY(!(later == c));
}

// ---- Folder emoji ----

void TestClientRecords::normalizedEmoji_data()
{
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QString>("expected"); // "<none>"
    QTest::newRow("absent") << QVariant() << "<none>";
    QTest::newRow("blanks") << QVariant(" \n\t ") << "<none>";
    QTest::newRow("trimmed") << QVariant("  📁  ") << "📁";
    QTest::newRow("two emoji") << QVariant(" 🎉🎈 ") << "🎉";
    // Three emoji held together by zero-width joiners form one cluster. Cutting after the first
    // code point would leave only the man; the x after it starts a new cluster and is dropped.
    QTest::newRow("family ZWJ sequence") << QVariant(QString::fromUtf8("👨‍👩‍👧x")) << QString::fromUtf8("👨‍👩‍👧");
    QTest::newRow("skin tone") << QVariant(QString::fromUtf8("👍🏽👍")) << QString::fromUtf8("👍🏽");
    // Four regional indicators make two flags. They pair up from the start, so the cut comes after
    // the second one.
    QTest::newRow("flag pair") << QVariant(QString::fromUtf8("🇨🇳🇺🇸")) << QString::fromUtf8("🇨🇳");
    // The digit, the variation selector and the enclosing keycap belong together, so even a plain
    // digit can begin the kept character.
    QTest::newRow("keycap") << QVariant(QString::fromUtf8("1️⃣2")) << QString::fromUtf8("1️⃣");
    QTest::newRow("combining mark") << QVariant(QString::fromUtf8("e\u0301z")) << QString::fromUtf8("e\u0301");
}

void TestClientRecords::normalizedEmoji()
{
    QFETCH(QVariant, input);
    QFETCH(QString, expected);
    const auto out = normalizedFolderEmoji(input.isValid() ? std::optional<QString>(input.toString()) : std::nullopt);
    QCOMPARE(out.value_or(QStringLiteral("<none>")), expected);
}

// Compares the first cluster kept by normalizedFolderEmoji with the first one in Unicode's own
// break test. A line there puts ÷ where a break is allowed and × where it is not, with hexadecimal
// code points between them.
void TestClientRecords::emojiAgainstGraphemeBreakTest()
{
    QFile file(QStringLiteral("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt"));
    if (!file.open(QIODevice::ReadOnly))
        QSKIP("GraphemeBreakTest.txt is missing (Debian unicode-data)");

    // Where Qt 6.4's segmenter parts from the Unicode 15.0 rules, as "text -> first
    // cluster kept, expected cluster". All of them involve U+0903 (a Devanagari
    // spacing mark), which Qt's Indic tailoring splits off (rule GB9a, and GB9
    // after it). No emoji sequence is among them. Listed so that a change in Qt or
    // in the test file shows up here.
    const QStringList knownDeviations = {
        QStringLiteral("034F 0903 -> 034F expected 034F 0903"),
        QStringLiteral("034F 0308 0903 -> 034F expected 034F 0308 0903"),
        QStringLiteral("1F1E6 0903 -> 1F1E6 expected 1F1E6 0903"),
        QStringLiteral("1F1E6 0308 0903 -> 1F1E6 expected 1F1E6 0308 0903"),
        QStringLiteral("0903 0308 0001 -> 0903 expected 0903 0308"),
        QStringLiteral("0903 034F -> 0903 expected 0903 034F"),
        QStringLiteral("0903 0308 034F -> 0903 expected 0903 0308 034F"),
        QStringLiteral("0903 0308 1F1E6 -> 0903 expected 0903 0308"),
        QStringLiteral("0903 0308 0600 -> 0903 expected 0903 0308"),
        QStringLiteral("0903 0903 -> 0903 expected 0903 0903"),
        QStringLiteral("0903 0308 0903 -> 0903 expected 0903 0308 0903"),
        QStringLiteral("0903 0308 1100 -> 0903 expected 0903 0308"),
        QStringLiteral("0903 0308 1160 -> 0903 expected 0903 0308"),
        QStringLiteral("0903 0308 11A8 -> 0903 expected 0903 0308"),
        QStringLiteral("0903 0308 AC00 -> 0903 expected 0903 0308"),
        QStringLiteral("0903 0308 AC01 -> 0903 expected 0903 0308"),
        QStringLiteral("0903 0308 231A -> 0903 expected 0903 0308"),
        QStringLiteral("0903 0300 -> 0903 expected 0903 0300"),
        QStringLiteral("0903 0308 0300 -> 0903 expected 0903 0308 0300"),
        QStringLiteral("0903 200D -> 0903 expected 0903 200D"),
        QStringLiteral("0903 0308 200D -> 0903 expected 0903 0308 200D"),
        QStringLiteral("0903 0308 0378 -> 0903 expected 0903 0308"),
        QStringLiteral("231A 0903 -> 231A expected 231A 0903"),
        QStringLiteral("231A 0308 0903 -> 231A expected 231A 0308 0903"),
        QStringLiteral("0300 0903 -> 0300 expected 0300 0903"),
        QStringLiteral("0300 0308 0903 -> 0300 expected 0300 0308 0903"),
        QStringLiteral("200D 0903 -> 200D expected 200D 0903"),
        QStringLiteral("200D 0308 0903 -> 200D expected 200D 0308 0903"),
        QStringLiteral("0378 0903 -> 0378 expected 0378 0903"),
        QStringLiteral("0378 0308 0903 -> 0378 expected 0378 0308 0903"),
    };

    // Collected in file order and compared with the list above as a whole, so that list has to
    // follow the order of the test file.
    QStringList deviations;
    int cases = 0;
    while (!file.atEnd()) {
        // Drops the explanation after the number sign. Lines that are only comments become empty
        // and are skipped.
        const QString line = QString::fromUtf8(file.readLine()).section(u'#', 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        QString text;
        // Starts with one empty cluster so that the first code point has somewhere to go.
        QStringList clusters{QString()};
        for (const QString &token : line.split(u' ', Qt::SkipEmptyParts)) {
            if (token == u"÷") {
                // The mark that opens a line finds the starting cluster empty and adds nothing.
                // The one that ends a line does add an empty cluster, which is removed after the
                // loop. For "÷ 0061 × 0308 ÷ 0062 ÷" this gives two clusters: 0061 0308 and 0062.
                if (!clusters.last().isEmpty())
                    clusters.append(QString());
            } else if (token != u"×") {
                const char32_t cp = token.toUInt(nullptr, 16);
                // fromUcs4 writes a surrogate pair for code points above FFFF, so a token can add
                // two UTF-16 units.
                const QString unit = QString::fromUcs4(&cp, 1);
                text += unit;
                clusters.last() += unit;
            }
        }
        if (clusters.last().isEmpty())
            clusters.removeLast();
        // Counted before the white-space check, so the number reflects the lines parsed, not the
        // lines compared.
        ++cases;
        // A folder keeps the first character of the trimmed text; lines that start
        // or end with white space are trimmed first, so they test something else.
        if (TextUtil::trimmed(text) != text)
            continue;
        const auto first = normalizedFolderEmoji(text);
        // Whatever the segmenter does, no half of a surrogate pair is kept.
        QVERIFY2(first && QStringView(*first).toUcs4() == first->toUcs4() && !first->back().isHighSurrogate(),
                 qPrintable(hexOf(text)));
        // Compares only the first cluster, since that is all a folder keeps. Later breaks in the
        // line are not tested here.
        if (first.value_or(QString()) != clusters.first())
            deviations << hexOf(text) + " -> " + hexOf(first.value_or(QString())) + " expected " + hexOf(clusters.first());
    }
    // Guards against a file that opens but is cut short or in another format, and says so more
    // clearly than the list comparison would.
    QVERIFY(cases > 500);
    // Prints the unexpected entries one by one, because a failing list comparison reports only
    // where the two first differ.
    for (const auto &d : deviations)
        if (!knownDeviations.contains(d))
            qWarning("new deviation: %s", qPrintable(d));
    // Equality works both ways: a deviation that disappears, after an update of Qt for example,
    // fails the test just as a new one does.
    QCOMPARE(deviations, knownDeviations);
}

void TestClientRecords::canRenderEmoji_data()
{
    // Letters and CJK characters must be refused even though fonts can draw them: the question is
    // whether the text shows as an emoji. No text and empty text are refused as well.
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("empty") << QVariant("") << false;
    QTest::newRow("folder") << QVariant(QString::fromUtf8("📁")) << true;
    QTest::newRow("heart with selector") << QVariant(QString::fromUtf8("❤️")) << true;
    QTest::newRow("family") << QVariant(QString::fromUtf8("👨‍👩‍👧")) << true;
    QTest::newRow("letter") << QVariant("a") << false;
    QTest::newRow("CJK") << QVariant(QString::fromUtf8("文")) << false;
}

void TestClientRecords::canRenderEmoji()
{
    QFETCH(QVariant, text);
    QFETCH(bool, expected);
    // The answer depends on the fonts installed, so without this one the expected values would not
    // hold. The row is skipped instead of failing.
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
        QSKIP("Noto Color Emoji is not installed (fonts-noto-color-emoji)");
    QCOMPARE(canRenderFolderEmoji(text.isValid() ? std::optional<QString>(text.toString()) : std::nullopt), expected);
}

// ---- Offline caches ----

void TestClientRecords::cacheKeysAreLowerCase()
{
    // Key and letter case are part of the stored format: a change here would leave existing
    // snapshots unfound.
    QCOMPARE(NativeLibraryCache::key(kUser), QStringLiteral("quorrel.libraryCache.v1.0f8fad5b-d9cb-469f-a165-70867728950e"));
    QCOMPARE(NativeDeferredCache::key(kUser), QStringLiteral("quorrel.deferredCache.v1.0f8fad5b-d9cb-469f-a165-70867728950e"));
    NativeDeferredCache::write(kUser, {deferredItem()}, m_store);
    QVERIFY(m_store.read(NativeDeferredCache::key(kUser)));
    // A snapshot under an upper-case key is never found.
    m_store.remove(NativeDeferredCache::key(kUser));
    // The stored value is a valid empty snapshot, so the read below can only come back empty
    // because of the key's spelling.
    m_store.write(QStringLiteral("quorrel.deferredCache.v1.") + uuidText(kUser), QByteArray(R"({"cachedAt":0,"items":[]})"));
    QVERIFY(!NativeDeferredCache::read(kUser, m_store));
}

// Writes one folder, item and link, then reads them from memory and from a file. Both stores must
// give the same records.
void TestClientRecords::cacheRoundTrip()
{
    NativeLibraryItem item = *decodeRow<NativeLibraryItem>(
        R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"image","created_at":"2025-03-01T08:30:00.125Z","image_url":"https://i.example/a.png"})");
    item.fullImageURL = QUrl("https://signed.example/x");
    // Positional initialisation: the values follow the order in which FavoriteFolder declares its
    // fields, so reordering these can silently change what a value means.
    FavoriteFolder folder{kOther, "F", QStringLiteral("📁"), std::nullopt, 120.5, 2, true, 1, {QUrl("https://i.example/a.png")}};
    NativeFolderItem link{kOther, kUser, 4, std::nullopt};
    NativeLibraryCache::write(kUser, {folder}, {item}, {link}, m_store);

    const auto snapshot = NativeLibraryCache::read(kUser, m_store);
    QVERIFY(snapshot);
    QCOMPARE(snapshot->cachedAt, m_clock->now());
    QCOMPARE(snapshot->folders, QList<FavoriteFolder>{folder});
    // The signed address is not stored, so the item read back equals the original only once that
    // field is cleared.
    auto expected = item;
    expected.fullImageURL.reset();
    QCOMPARE(snapshot->favorites, QList<NativeLibraryItem>{expected});
    QCOMPARE(snapshot->folderItems, QList<NativeFolderItem>{link});
    QVERIFY(!NativeLibraryCache::read(kOther, m_store)); // another user never sees it

    // The same from a snapshot file, which is parsed where it is mapped.
    QTemporaryDir dir;
    FileSnapshotStore files(dir.path());
    NativeLibraryCache::write(kUser, {folder}, {item}, {link}, files);
    const auto fromFile = NativeLibraryCache::read(kUser, files);
    QVERIFY(fromFile);
    QCOMPARE(fromFile->folders, snapshot->folders);
    QCOMPARE(fromFile->favorites, snapshot->favorites);
    QCOMPARE(fromFile->folderItems, snapshot->folderItems);

    // Dates inside the snapshot are numbers.
    const QJsonObject stored = QJsonDocument::fromJson(*m_store.read(NativeLibraryCache::key(kUser))).object();
    QVERIFY(stored.value("cachedAt").isDouble());
    QVERIFY(stored.value("favorites").toArray().at(0).toObject().value("created_at").isDouble());

    // Writing three empty lists stores an empty snapshot; it does not remove the old one and leave
    // nothing. The reader must be able to tell "known to be empty" from "no snapshot".
    NativeLibraryCache::write(kUser, {}, {}, {}, m_store);
    const auto empty = NativeLibraryCache::read(kUser, m_store);
    QVERIFY(empty && empty->folders.isEmpty() && empty->favorites.isEmpty() && empty->folderItems.isEmpty());
}

// Tests both sides of the limit, for writing and for reading: exactly the bound is accepted, and
// one byte more is refused.
void TestClientRecords::cacheSizeCap()
{
    // The bound at work, at a size a test can build: the caches pass theirs (the file
    // store's, `SnapshotStore::maxSnapshotBytes`) to these same two functions.
    constexpr qsizetype bound = 2'500'000;
    const QString key = NativeDeferredCache::key(kUser);
    auto read = [&] { return NativeCacheIO::readSnapshot<NativeDeferredCache::Snapshot>(key, m_store, bound); };
    auto write = [&](const QList<DeferredItem> &items) {
        return NativeCacheIO::writeSnapshot(key, NativeDeferredCache::Snapshot{m_clock->now(), items}, m_store, bound);
    };
    // A title sized so that the whole snapshot comes to exactly `target` bytes.
    auto itemsOfSize = [&](qsizetype target) {
        DeferredItem d = deferredItem(QString());
        d.title = QString();
        // Measured with an empty title, so the quotes and the key are already counted. Each added
        // "x" is one byte in UTF-8 and needs no escape, which makes the final size base plus the
        // title's length. The target must not be below the base.
        const qsizetype base = Json::encode(NativeDeferredCache::Snapshot{m_clock->now(), {d}}, JsonDateStyle::ReferenceSeconds).size();
        d.title = QString(target - base, u'x');
        return QList<DeferredItem>{d};
    };
    const auto exact = itemsOfSize(bound);
    QVERIFY(write(exact));
    QCOMPARE(m_store.read(key).value_or(QByteArray()).size(), bound);
    QCOMPARE(read()->items, exact);

    // One byte more is not stored, and the earlier snapshot stays.
    QVERIFY(!write(itemsOfSize(bound + 1)));
    QCOMPARE(read()->items, exact);

    // A stored value of one byte more reads as nothing, even when it is valid JSON.
    QByteArray padded = R"({"cachedAt":0,"items":[]})";
    // White space after the closing brace is legal JSON, so the padding changes the size and
    // nothing else. With one blank removed below, the same content is read.
    padded += QByteArray(bound + 1 - padded.size(), ' ');
    m_store.write(key, padded);
    QVERIFY(!read());
    padded.chop(1);
    m_store.write(key, padded);
    QVERIFY(read());

    // Ties both caches to the store's limit. If a cache allowed more than the store, it could
    // accept a snapshot that the store then refuses.
    QCOMPARE(NativeDeferredCache::maxBytes, SnapshotStore::maxSnapshotBytes);
    QCOMPARE(NativeLibraryCache::maxBytes, SnapshotStore::maxSnapshotBytes);
}

namespace {

// A library as people who save everything have it: mixed kinds, titles of varied
// length and script, notes, bodies, tags, 200 folders with every item in one.
NativeLibraryCache::Snapshot realisticLibrary(int count, const QDateTime &now)
{
    // Nine kinds picked by i % 9. The first five have an address of their own; the rest, from
    // "doc" on, get the placeholder, so the order here matters to the page test below.
    static const char *kinds[] = {"link", "link", "link", "image", "document", "doc", "sticker", "canvas", "table"};
    static const QString titles[] = {
        QStringLiteral("How the river towns kept their bridges through three centuries of floods"),
        QString::fromUtf8("東京の小さな本屋さん — 散歩の記録"), QStringLiteral("Q3 plan"),
        QString::fromUtf8("Über die Kunst, Brot zu backen: Sauerteig, Zeit und Geduld"),
        QStringLiteral("A short note"), QString::fromUtf8("Ремонт велосипеда своими руками 🚲")};
    NativeLibraryCache::Snapshot s;
    s.cachedAt = now;
    for (int f = 0; f < 200; ++f) {
        FavoriteFolder folder;
        // Version 5 ids are computed from the namespace and the name, so every run builds the same
        // library. Folder names start with "folder", which keeps them apart from the bare numbers
        // used for items.
        folder.id = QUuid::createUuidV5(kUser, QStringLiteral("folder %1").arg(f));
        folder.name = QStringLiteral("Folder %1").arg(f);
        folder.emoji = f % 3 ? std::nullopt : std::optional<QString>(QString::fromUtf8("📁"));
        // The first 20 folders are at the top level and the others sit under one of them: folder
        // 57 goes under folder 17. The parent is already in the list, because f % 20 is below 20.
        if (f >= 20)
            folder.parentID = s.folders[f % 20].id;
        folder.sortOrder = f;
        s.folders.append(folder);
    }
    for (int i = 0; i < count; ++i) {
        NativeLibraryItem item;
        item.id = QUuid::createUuidV5(kUser, QString::number(i));
        item.kind = QString::fromLatin1(kinds[i % 9]);
        const bool page = i % 9 < 5;
        item.url = page ? QUrl(QStringLiteral("https://www.site%1.example.com/articles/%2/some-readable-slug?ref=home").arg(i % 311).arg(i))
                        : NativeLibraryItem::placeholderURL();
        item.title = titles[i % 6] + (i % 4 ? QString() : QStringLiteral(" (part %1)").arg(i));
        item.source = QStringLiteral("site%1.example.com").arg(i % 311);
        if (i % 2)
            item.imageURL = QUrl(QStringLiteral("https://cdn.site%1.example.com/img/%2.jpg").arg(i % 311).arg(i));
        // Index 5 is the "doc" kind, which gets a body of 900 characters; the others get 240. The
        // letter varies with i, so bodies are not all alike.
        item.bodyText = QString(i % 9 == 5 ? 900 : 240, QLatin1Char("abcdefghij"[i % 10]));
        if (i % 5 == 0)
            item.metadata.insert(QStringLiteral("user_note"), QStringLiteral("Read again before the meeting; see the second half."));
        // Remainder 1 is where the Japanese title is picked from the table above, so language and
        // title agree.
        item.metadata.insert(QStringLiteral("lang"), i % 6 == 1 ? QStringLiteral("ja") : QStringLiteral("en"));
        item.processingStatus = QStringLiteral("ready");
        if (i % 7 == 0)
            item.userTags = {QStringLiteral("reading"), QStringLiteral("work")};
        // Counts back from the given time, so items come out newest first. For the 50,000 items
        // used here the product stays below five million, well within an int.
        item.createdAt = now.addSecs(-i * 97);
        item.updatedAt = now.addSecs(-i * 13);
        s.favorites.append(item);
        s.folderItems.append(NativeFolderItem{s.folders[i % 200].id, item.id, i, std::nullopt});
    }
    return s;
}

// A record that counts its encodings, to see where the writer stops.
struct CountedRecord {
    // Shared by all records of this type and not reset by itself, so a test has to set it to zero
    // before it counts.
    static inline int encoded = 0;
    QString text;
    // Ignores its input, because this type is only there to be encoded.
    static CountedRecord fromJson(const JsonReader &) { return {}; }
    QJsonObject toJson(JsonDateStyle) const
    {
        ++encoded;
        return QJsonObject{{QStringLiteral("text"), text}};
    }
};

} // namespace

// A library of 50,000 items has its snapshot: written within the bound, read back
// from the mapped file as it was, in the very bytes a whole encoding gives.
void TestClientRecords::largeLibrarySnapshotRoundTrip()
{
    // Uses the fixed clock, so the dates and thus the stored size are the same on every run.
    const NativeLibraryCache::Snapshot library = realisticLibrary(50'000, m_clock->now());
    QTemporaryDir dir;
    FileSnapshotStore files(dir.path());
    QVERIFY(NativeLibraryCache::write(kUser, library.folders, library.favorites, library.folderItems, files));
    const std::optional<QByteArray> stored = files.read(NativeLibraryCache::key(kUser));
    QVERIFY(stored);
    // Asks for less than half of the limit, so the test warns of growth in the format long before
    // real libraries stop fitting.
    QVERIFY2(stored->size() < NativeLibraryCache::maxBytes / 2,
             qPrintable(QStringLiteral("%1 bytes for 50,000 items").arg(stored->size())));
    // The cache writes its snapshot with a writer that checks the bound as it goes. Its output
    // must be byte for byte what the plain encoder gives, key order included.
    QCOMPARE(*stored, Json::encode(library, JsonDateStyle::ReferenceSeconds));

    const auto back = NativeLibraryCache::read(kUser, files);
    QVERIFY(back);
    QCOMPARE(back->cachedAt, library.cachedAt);
    QCOMPARE(back->folders, library.folders);
    QCOMPARE(back->favorites, library.favorites);
    QCOMPARE(back->folderItems, library.folderItems);
}

void TestClientRecords::snapshotOverTheBoundIsNotEncoded_data()
{
    // The records column is the number of encodings expected before the writer stops, not the
    // length of the list, which is 100 in each row.
    QTest::addColumn<qsizetype>("bound");
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("kept");
    // Each record is {"text":"xxxxxxxxxx"} (21 bytes) and a comma; the object is
    // {"items":[ ... ]} around them (12 bytes).
    QTest::newRow("all fit") << qsizetype(12 + 100 * 21 + 99) << 100 << true;
    // With 2210 bytes, 99 records still fit and the hundredth does not. All 100 are therefore
    // encoded, though nothing is kept.
    QTest::newRow("one byte short") << qsizetype(12 + 100 * 21 + 99 - 1) << 100 << false;
    // Eight records take 12 + 168 + 7 = 187 bytes and nine take 12 + 189 + 8 = 209, so the ninth
    // is the one that passes 200.
    QTest::newRow("far over") << qsizetype(200) << 9 << false; // eight fit, the ninth passes
}

void TestClientRecords::snapshotOverTheBoundIsNotEncoded()
{
    QFETCH(qsizetype, bound);
    QFETCH(int, records);
    QFETCH(bool, kept);
    const QList<CountedRecord> items(100, CountedRecord{QStringLiteral("xxxxxxxxxx")});
    // The counter is static and still holds the count of the previous row.
    CountedRecord::encoded = 0;
    const std::optional<QByteArray> bytes = NativeCacheIO::BoundedWriter(bound).list(QLatin1StringView("items"), items, JsonDateStyle::ReferenceSeconds).finish();
    QCOMPARE(bytes.has_value(), kept);
    // The writer stops at the record that passes the bound: none after it is encoded.
    // (The cache's write uses the same writer; its bound is too large to build here.)
    QCOMPARE(CountedRecord::encoded, records);
    if (bytes) {
        QCOMPARE(bytes->size(), bound);
        const QJsonObject whole{{QStringLiteral("items"), JsonCodec<QList<CountedRecord>>::encode(items, JsonDateStyle::ReferenceSeconds)}};
        QCOMPARE(*bytes, QJsonDocument(whole).toJson(QJsonDocument::Compact));
    }
}

// Four ways in which a stored value can be unusable. The reader has to give up the whole snapshot,
// not return part of it.
void TestClientRecords::cacheRejectsWhatDoesNotDecode_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("not JSON") << QByteArray("{");
    QTest::newRow("key missing") << QByteArray(R"({"cachedAt":1,"folders":[],"favorites":[]})");
    // The first item is fine and the second has no id. Leaving out just the bad one would show a
    // library with an item silently missing.
    QTest::newRow("one item that no longer decodes")
        << QByteArray(R"({"cachedAt":1,"folders":[],"folderItems":[],"favorites":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e"},{"kind":"link"}]})");
    // Snapshots take dates as numbers only, so a date that is right in a backend row is an error
    // here.
    QTest::newRow("ISO dates instead of numbers")
        << QByteArray(R"({"cachedAt":"2025-01-01T00:00:00Z","folders":[],"favorites":[],"folderItems":[]})");
}

void TestClientRecords::cacheRejectsWhatDoesNotDecode()
{
    QFETCH(QByteArray, stored);
    m_store.write(NativeLibraryCache::key(kUser), stored);
    QVERIFY(!NativeLibraryCache::read(kUser, m_store));
    QCOMPARE(*m_store.read(NativeLibraryCache::key(kUser)), stored); // left in place
}

void TestClientRecords::deferredCacheRoundTrip()
{
    DeferredItem d = deferredItem("t");
    // One millisecond is the smallest step QDateTime can hold, so any loss in the numeric date
    // form would change this value.
    d.remindAt = QDateTime(QDate(2025, 7, 1), QTime(9, 0, 0, 1), Qt::UTC);
    d.itemType = DeferredItemType::task;
    d.priority = TaskPriority::high;
    NativeDeferredCache::write(kUser, {d}, m_store);
    const auto snapshot = NativeDeferredCache::read(kUser, m_store);
    QVERIFY(snapshot);
    QCOMPARE(snapshot->items, QList<DeferredItem>{d});
    QCOMPARE(snapshot->cachedAt, m_clock->now());
}

// Creates the application object that the font queries need, then runs the slots. The moc file is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestClientRecords)
#include "tst_client_records.moc"

// Rows of every shape the load meets: texts with escapes and other scripts,
// nulls, absent keys, wrongly typed lenient keys, numbers of each kind in the
// metadata, dates with fractions and offsets. Both sources must agree on all.
void TestClientRecords::bothSourcesDecodeALargeLibraryAlike()
{
    const QByteArray titles[] = {R"("plain")", R"("tab\tquote\"slash\\")", R"("\u82b1\u56ed 花园 🎉")", "null", R"("")"};
    // The numbers sit at the limits of the number types: 9007199254740993 is 2^53 + 1, which a
    // double can't hold, and 18446744073709551615 is 2^64 - 1, beyond a signed 64-bit integer. A
    // null and a plain string stand where an object is expected.
    const QByteArray metadata[] = {R"({"file_name":"a.pdf","pages":12,"ratio":0.25,"big":9007199254740993,"neg":-0.0})",
                                   R"({"preview_url":"https://p.example/x.png","nested":{"a":[1,"b",null]},"flag":true})",
                                   R"({"legacy_source":"paper","huge":1e300,"u64":18446744073709551615})", "null", R"("text")"};
    const QByteArray dates[] = {R"("2025-03-01T08:30:00Z")", R"("2025-01-05T10:20:30.123456+00:00")",
                                R"("2025-03-01T03:30:00.5-05:00")"};
    QByteArray library = "[";
    QByteArray deferred = "[";
    // The variants are chosen by remainders of i from 2 to 7, a pattern that repeats after 420
    // rows. With 3000 rows each combination that can occur comes up at least seven times.
    for (int i = 0; i < 3000; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Ids derived from the row number differ from each other and stay the same between runs.
        // Library rows with odd numbers spell them in upper case.
        const QByteArray id = QUuid::createUuidV5(kUser, n).toString(QUuid::WithoutBraces).toLatin1();
        if (i) {
            library += ',';
            deferred += ',';
        }
        library += R"({"id":")" + (i % 2 ? id.toUpper() : id) + R"(","kind":")" + (i % 3 ? "link" : "doc") + '"';
        library += R"(,"title":)" + titles[i % 5] + R"(,"metadata":)" + metadata[i % 5];
        if (i % 4 == 0)
            library += R"(,"source_url":"https://example.org/a?q=)" + n + R"(&x=%20y")";
        // The first address is text with blanks, and a second one follows under url. Rows with
        // remainder 2 or 3 have neither key, so the placeholder case is covered as well.
        if (i % 4 == 1)
            library += R"(,"source_url":"not a url","url":"https://fallback.example/)" + n + '"';
        // Remainder 0 gives proper tags, 1 gives numbers, which the lenient field turns into no
        // tags, and the rest give null.
        library += R"(,"user_tags":)" + QByteArray(i % 6 == 0 ? R"(["a","b"])" : (i % 6 == 1 ? "[1,2]" : "null"));
        library += R"(,"created_at":)" + dates[i % 3];
        library += i % 7 ? QByteArray(R"(,"updated_at":null)") : QByteArray(R"(,"updated_at":)" + dates[(i + 1) % 3]);
        // 17 significant digits are enough to write any double so that it reads back as the same
        // value, so both parsers have to arrive at the same number.
        library += i % 5 ? QByteArray() : QByteArray(R"(,"confidence":)" + QByteArray::number(i / 7.0, 'g', 17));
        // Ends the row with a key the record does not have, holding nested values that a reader
        // must skip as a whole to find the end of the object.
        library += R"(,"is_best_match":)" + QByteArray(i % 2 ? "true" : "false") + R"(,"extra":{"ignored":[1,2,3]}})";

        deferred += R"({"id":")" + id + R"(","item_type":")" + (i % 2 ? "task" : "read_later")
                    + R"(","status":"pending","priority":"normal","sort_order":)" + n;
        deferred += R"(,"title":)" + titles[(i + 2) % 4] + R"(,"notes":)" + (i % 3 ? "null" : R"("n\nm")");
        deferred += R"(,"created_at":)" + dates[i % 3] + R"(,"updated_at":)" + dates[(i + 2) % 3] + '}';
    }
    library += ']';
    deferred += ']';

    const auto items = decodeBothSources<QList<NativeLibraryItem>>(library, JsonDateStyle::Iso8601);
    // Rules out a decoder that drops odd rows: however strange its lenient fields, each of the
    // 3000 rows must give an item.
    QCOMPARE(items.size(), 3000);
    QCOMPARE(decodeBothSources<QList<DeferredItem>>(deferred, JsonDateStyle::Iso8601).size(), 3000);

    // The offline snapshot of the same library, in the device form.
    NativeLibraryCache::Snapshot snapshot;
    snapshot.cachedAt = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
    snapshot.favorites = items;
    const QByteArray stored = Json::encode(snapshot, JsonDateStyle::ReferenceSeconds);
    // The style must be the one used for encoding, since the dates are numbers now. The folder
    // lists were left empty, so only the favourites are compared with the items decoded above.
    QCOMPARE(decodeBothSources<NativeLibraryCache::Snapshot>(stored, JsonDateStyle::ReferenceSeconds).favorites, items);
}
