// Wire records and pure helpers of the data calls: digest records, storage
// paths, signed-URL resolution, hue, month start, tag cleaning.

#include "Backend/NativeSupabaseClient.h"
#include "Backend/NativeSupabaseRecords.h"
#include "Digest/DigestModels.h"
#include "EndpointRecordsTests.h"
#include "Platform/UserSettings.h"
#include "Texts/NativeLocalization.h"

#include "JsonBothSources.h"

#include <QJsonDocument>
#include <QTimeZone>
#include <QtTest>

namespace {

// Checks record types and static helpers of the client on fixed input, with no server involved.
// JSON literals either become objects through obj, for exact comparison, or go through decodes,
// which reports only whether decoding was refused. In the table tests a _data slot builds the rows
// and its namesake fetches them by column name, so names and types must agree in both. init shares
// a fresh settings store, and cleanup withdraws it along with the resource source, so a language
// or text set by one test cannot reach the next. obj returns an empty object for text that does
// not parse as one.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Only a JsonDecodeError counts as a refusal; another exception would pass through and fail the
// test. The record type cannot be deduced, so callers must name it.
template <class T>
bool decodes(const QByteArray &json)
{
    try {
        decodeBothSources<T>(json, JsonDateStyle::Iso8601);
        return true;
    } catch (const JsonDecodeError &) {
        return false;
    }
}

} // namespace


void TestEndpointRecords::init()
{
    m_settings = std::make_unique<MemoryUserSettings>();
    // Only the raw pointer is handed over, and m_settings remains the owner. cleanup clears the
    // pointer after each run, so the next init can replace the store without leaving a stale one
    // shared.
    UserSettings::setShared(m_settings.get());
}

void TestEndpointRecords::cleanup()
{
    UserSettings::setShared(nullptr);
    // The empty function removes the source that tabName and localizedName install.
    NativeLocalization::setResourceSource({});
}

// ---- Digest ----

void TestEndpointRecords::digestDecoding_data()
{
    // Chooses the type to decode in digestDecoding, where each name has its own branch.
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    // One bad element refuses the whole list: the second channel has no name, and the valid first
    // one is not returned alone.
    QTest::newRow("channel list with a nameless channel fails whole")
        << "channels" << QByteArray(R"({"channels":[{"key":"a","name":"A"},{"key":"b"}]})") << false;
    QTest::newRow("sort null is absent") << "channel" << QByteArray(R"({"key":"a","name":"A","sort":null})") << true;
    QTest::newRow("sort as text fails") << "channel" << QByteArray(R"({"key":"a","name":"A","sort":"3"})") << false;
    // A fraction is refused, not rounded or cut to 8.
    QTest::newRow("sort 8.5 fails") << "channel" << QByteArray(R"({"key":"a","name":"A","sort":8.5})") << false;
    QTest::newRow("issue item without sourceUrl fails the issue")
        << "issue" << QByteArray(R"({"digest":{"issueDate":"2026-01-02","items":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"t"}]}})")
        << false;
    // Null counts as absent for cross, while the row above shows that sourceUrl has to be there.
    QTest::newRow("cross null decodes")
        << "issue"
        << QByteArray(R"({"digest":{"issueDate":"2026-01-02","items":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"t","sourceUrl":"u","cross":null}]}})")
        << true;
    QTest::newRow("feed item with a non-UUID id fails the page")
        << "feed" << QByteArray(R"({"items":[{"id":"nope","url":"u","title":"t"}]})") << false;
    // None of the keys is required in a feed page or a subscription, so an empty object decodes.
    QTest::newRow("empty feed page") << "feed" << QByteArray("{}") << true;
    QTest::newRow("empty subscription") << "subscription" << QByteArray("{}") << true;
    QTest::newRow("unknown keys ignored") << "listEntry" << QByteArray(R"({"issueDate":"2026-01-02","extra":1})") << true;
}

void TestEndpointRecords::digestDecoding()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    // Stays false for a record name the chain does not know, so a new name in the table needs a
    // branch here before its result means anything.
    bool got = false;
    if (record == "channels")
        got = decodes<DigestChannelsEnvelope>(json);
    else if (record == "channel")
        got = decodes<DigestChannel>(json);
    else if (record == "issue")
        got = decodes<DigestGetEnvelope>(json);
    else if (record == "feed")
        got = decodes<DigestFeedResponse>(json);
    else if (record == "subscription")
        got = decodes<DigestSubscription>(json);
    else if (record == "listEntry")
        got = decodes<DigestListEntry>(json);
    QCOMPARE(got, ok);
}

void TestEndpointRecords::digestWritesOnlyPresentFields()
{
    // Decoding an empty object and writing it again must give an empty object, with no nulls for
    // the fields that were absent.
    QCOMPARE(DigestSubscription::fromJson(JsonReader(QJsonObject(), JsonDateStyle::Iso8601)).toJson(JsonDateStyle::Iso8601), QJsonObject());
    DigestRequestBody body;
    body.action = "digest.list";
    QCOMPARE(body.toJson(JsonDateStyle::Iso8601), obj(R"({"action":"digest.list"})"));
    const auto entry = DigestEntry::fromJson(JsonReader(
        obj(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"t","sourceUrl":"u","cross":null})"), JsonDateStyle::Iso8601));
    QVERIFY(!entry.cross);
    // Two things change between reading and writing: the lower-case ID comes out in upper case,
    // and the null cross is left out altogether.
    QCOMPARE(entry.toJson(JsonDateStyle::Iso8601), obj(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"t","sourceUrl":"u"})"));
}

void TestEndpointRecords::digestEquality()
{
    const auto a = DigestChannel::fromJson(JsonReader(obj(R"({"key":"a","name":"A","sort":1})"), JsonDateStyle::Iso8601));
    auto b = a;
    QCOMPARE(a, b);
    // Equal values must have equal hashes, or sets and hashes keyed by channels would hold
    // duplicates.
    QCOMPARE(qHash(a), qHash(b));
    // From here the two differ only in sort, 1 against absent, and that alone must make them
    // unequal.
    b.sort.reset();
    QVERIFY(!(a == b));
    // Both entries have the same date and count, so the set must merge them into one.
    QSet<DigestListEntry> set{DigestListEntry{"2026-01-01", 3}, DigestListEntry{"2026-01-01", 3}};
    QCOMPARE(set.size(), 1);
}

void TestEndpointRecords::tabName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tab");
    QTest::newRow("two words with the spaced dot") << QString::fromUtf8("Tech · Daily") << "Tech";
    // Cutting at this separator would leave an empty tab, so the name is kept whole.
    QTest::newRow("leading separator keeps the whole name") << QString::fromUtf8(" · Daily") << QString::fromUtf8(" · Daily");
    // The separator includes its spaces; a bare dot between words does not split the name.
    QTest::newRow("dot without spaces") << QString::fromUtf8("Tech·Daily") << QString::fromUtf8("Tech·Daily");
    QTest::newRow("plain") << "News" << "News";
}

void TestEndpointRecords::tabName()
{
    QFETCH(QString, name);
    QFETCH(QString, tab);
    // No resource is found under any name, so the tab is made from the channel's own name and not
    // from a translation.
    NativeLocalization::setResourceSource([](const QString &) { return std::nullopt; });
    DigestChannel channel{"k", name, {}, {}, {}};
    QCOMPARE(channel.tabName(), tab);
}

void TestEndpointRecords::localizedName()
{
    // The language is written to the store that init has shared, which is where the localization
    // reads it from.
    m_settings->setValue(NativeLocalization::languageSettingKey, NativeAppLanguage(NativeAppLanguage::german).rawValue());
    const QString family = QStringLiteral("workspace-") + NativeAppLanguage(NativeAppLanguage::german).rawValue();
    // The name is captured by copy because the source stays installed until cleanup, after this
    // function's locals are gone. Any other resource name gets no data.
    NativeLocalization::setResourceSource([family](const QString &name) -> std::optional<QByteArray> {
        if (name == family)
            return QByteArray(R"({"digest.channel.tech.name":"Technik · Täglich","digest.channel.tech.description":""})");
        return std::nullopt;
    });
    DigestChannel tech{"tech", "Tech", {}, QString("A line"), {}};
    QCOMPARE(tech.localizedName(), QString::fromUtf8("Technik · Täglich"));
    // The tab is cut from the translated name, not from "Tech", which the channel carries itself.
    QCOMPARE(tech.tabName(), QString("Technik"));
    QCOMPARE(tech.localizedDescription(), std::optional<QString>(QString())); // an empty entry still wins
    // There are no entries for this key, so the name falls back to the channel's own, and the
    // description stays absent instead of becoming empty.
    DigestChannel other{"other", "Other", {}, {}, {}};
    QCOMPARE(other.localizedName(), QString("Other"));
    QCOMPARE(other.localizedDescription(), std::nullopt);
}

void TestEndpointRecords::channelIcon_data()
{
    QTest::addColumn<QVariant>("key"); // invalid: no key
    QTest::addColumn<QString>("icon");
    QTest::newRow("chart") << QVariant("chart") << "chartLineUp";
    QTest::newRow("rocket") << QVariant("rocket") << "rocketLaunch";
    QTest::newRow("soccer-ball") << QVariant("soccer-ball") << "soccerBall";
    QTest::newRow("planet") << QVariant("planet") << "planet";
    // Keys are matched by exact case, so "Chart" gets the fallback icon although "chart" has one.
    QTest::newRow("letter case differs") << QVariant("Chart") << "newspaper";
    QTest::newRow("empty") << QVariant("") << "newspaper";
    QTest::newRow("none") << QVariant() << "newspaper";
}

void TestEndpointRecords::channelIcon()
{
    QFETCH(QVariant, key);
    QFETCH(QString, icon);
    // An invalid variant becomes nullopt, while the empty row passes an empty string. They are
    // different inputs that must end at the same fallback icon.
    QCOMPARE(AppIcons::caseName(digestChannelIcon(key.isValid() ? std::optional<QString>(key.toString()) : std::nullopt)), icon);
}

void TestEndpointRecords::digestDomain_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("domain");
    QTest::newRow("leading www.") << "https://www.example.com/a" << "example.com";
    QTest::newRow("www inside") << "https://news.www.example.com" << "news.www.example.com";
    QTest::newRow("wwwx is no prefix") << "https://wwwexample.com" << "wwwexample.com";
    QTest::newRow("upper-case WWW stays") << "https://WWW.Example.com" << "WWW.Example.com";
    // Text without a host gives an empty domain, not the text itself.
    QTest::newRow("bare word") << "example" << "";
    QTest::newRow("path without host") << "/a/b" << "";
    QTest::newRow("empty") << "" << "";
}

void TestEndpointRecords::digestDomain()
{
    QFETCH(QString, link);
    QFETCH(QString, domain);
    // The leading colons are needed because this method has the same name and would hide the free
    // function.
    QCOMPARE(::digestDomain(link), domain);
}

// ---- Storage ----

void TestEndpointRecords::storagePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("plain") << "u/i/original/a.png" << "u/i/original/a.png";
    // Empty segments are dropped: "/u//i/a.png/" leaves u, i and a.png, which are joined with
    // single slashes.
    QTest::newRow("leading, trailing and doubled slashes") << "/u//i/a.png/" << "u/i/a.png";
    // Unescaped, the question mark and the hash would end the path in a URL. A percent sign is
    // escaped as well, so a path that is already encoded would be encoded a second time.
    QTest::newRow("space ? # %") << "u/a b?c#d%e.png" << "u/a%20b%3Fc%23d%25e.png";
    // Each UTF-8 byte is escaped on its own, so the two characters of three bytes each give six
    // escapes.
    QTest::newRow("non-ASCII as UTF-8") << QString::fromUtf8("u/图片.png") << "u/%E5%9B%BE%E7%89%87.png";
    QTest::newRow("kept marks") << "u/a@b:c+d=e!$&'()*,;~-._" << "u/a@b:c+d=e!$&'()*,;~-._";
}

void TestEndpointRecords::storagePath()
{
    QFETCH(QString, path);
    QFETCH(QString, encoded);
    QCOMPARE(NativeSupabaseClient::encodedStoragePath(path), encoded);
}

void TestEndpointRecords::signedURLResolution_data()
{
    QTest::addColumn<QString>("signedURL");
    QTest::addColumn<QString>("base"); // empty: not configured
    QTest::addColumn<QString>("expected"); // empty: none
    const QString base = "https://p.example.co";
    QTest::newRow("absolute unchanged") << "https://cdn.example.net/x?token=t" << base << "https://cdn.example.net/x?token=t";
    // A server path without the storage prefix gets it added; the next row already has it and must
    // not get it twice.
    QTest::newRow("object route gets the storage prefix")
        << "/object/sign/library-assets/u/a.png?token=t" << base
        << "https://p.example.co/storage/v1/object/sign/library-assets/u/a.png?token=t";
    QTest::newRow("storage prefix not doubled")
        << "/storage/v1/object/sign/library-assets/u/a.png?token=t" << base
        << "https://p.example.co/storage/v1/object/sign/library-assets/u/a.png?token=t";
    QTest::newRow("no leading slash") << "object/sign/x?token=t" << base << "https://p.example.co/storage/v1/object/sign/x?token=t";
    // The slash at the end of the base and the one at the start of the path must not both end up
    // in the result.
    QTest::newRow("base with trailing slash") << "/object/sign/x?token=t" << "https://p.example.co/"
                                              << "https://p.example.co/storage/v1/object/sign/x?token=t";
    QTest::newRow("empty") << "" << base << "";
    // A relative address cannot be completed without a base, so there is no result.
    QTest::newRow("relative without a base") << "/object/sign/x" << "" << "";
}

void TestEndpointRecords::signedURLResolution()
{
    QFETCH(QString, signedURL);
    QFETCH(QString, base);
    QFETCH(QString, expected);
    const auto url = NativeSupabaseClient::resolveSignedURL(signedURL, base.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(base)));
    // A missing result is compared as an empty string, which is how the table writes "none". Full
    // encoding keeps escapes in the URL visible to the comparison.
    QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), expected);
}

void TestEndpointRecords::signingReplySpellings_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("signedURL");
    QTest::addColumn<bool>("ok");
    QTest::newRow("signedURL") << QByteArray(R"({"signedURL":"/a"})") << "/a" << true;
    QTest::newRow("signedUrl") << QByteArray(R"({"signedUrl":"/b"})") << "/b" << true;
    QTest::newRow("first spelling wins") << QByteArray(R"({"signedURL":"/a","signedUrl":"/b"})") << "/a" << true;
    // Null counts as absent, so the second spelling is used instead of giving up at the first.
    QTest::newRow("null falls to the other") << QByteArray(R"({"signedURL":null,"signedUrl":"/b"})") << "/b" << true;
    QTest::newRow("neither") << QByteArray("{}") << "" << true;
    // Both keys are read even when the first has a value, so a number under the second refuses the
    // whole reply.
    QTest::newRow("wrong type under the unused key") << QByteArray(R"({"signedURL":"/a","signedUrl":3})") << "" << false;
}

void TestEndpointRecords::signingReplySpellings()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, signedURL);
    QFETCH(bool, ok);
    QCOMPARE(decodes<StorageSignedURLResponse>(json), ok);
    // Fetched only for rows that decode, since this second call would throw for the others.
    if (ok)
        QCOMPARE(decodeBothSources<StorageSignedURLResponse>(json, JsonDateStyle::Iso8601).signedURL, signedURL);
}

// ---- Folders, usage, tags ----

void TestEndpointRecords::hue_data()
{
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("out");
    // Results lie from 0 up to but not including 360: -30 + 360 is 330, 725 - 720 is 5, and 360
    // itself becomes 0.
    QTest::newRow("-30") << -30.0 << 330.0;
    QTest::newRow("725") << 725.0 << 5.0;
    QTest::newRow("360") << 360.0 << 0.0;
    QTest::newRow("-360") << -360.0 << 0.0;
    QTest::newRow("kept") << 38.5 << 38.5;
}

void TestEndpointRecords::hue()
{
    QFETCH(double, in);
    QFETCH(double, out);
    const double got = NativeSupabaseClient::normalizedHue(in);
    QCOMPARE(got, out);
    // A remainder of -360 by 360 is negative zero in floating point, which compares equal to 0
    // above. Only the sign bit tells the two apart.
    QVERIFY(!std::signbit(got));
}

void TestEndpointRecords::monthStart_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("start");
    // The month is taken in UTC: 00:30 on 1 March at UTC+8 is 16:30 on 28 February, so the start
    // is 1 February.
    QTest::newRow("00:30 on the first in UTC+8 is still last month")
        << QDateTime(QDate(2026, 3, 1), QTime(0, 30), QTimeZone(8 * 3600)) << "2026-02-01";
    // 20:00 on 31 December at UTC-5 is 01:00 on 1 January in UTC, so both the month and the year
    // move on.
    QTest::newRow("new year in UTC-5 evening is already next year")
        << QDateTime(QDate(2025, 12, 31), QTime(20, 0), QTimeZone(-5 * 3600)) << "2026-01-01";
    QTest::newRow("UTC") << QDateTime(QDate(2026, 11, 15), QTime(12, 0), Qt::UTC) << "2026-11-01";
}

void TestEndpointRecords::monthStart()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, start);
    QCOMPARE(NativeSupabaseClient::monthStart(moment), start);
}

void TestEndpointRecords::tagCleaning()
{
    const QString long81(81, u'x');
    // Tags are trimmed before they are compared, so "  a  " and "a" become one. Empty tags and the
    // one of 81 characters are dropped, not shortened, and "A" stays because case counts. The
    // order of first appearance is kept.
    QCOMPARE(NativeSupabaseClient::cleanedUserTags({"  a  ", "a", "", "b", long81, "A"}), QStringList({"a", "b", "A"}));
    QStringList many;
    for (int i = 0; i < 35; ++i)
        many << QString("t%1").arg(i);
    // At most 30 tags are kept, the first ones: t0 to t29 out of 35.
    QCOMPARE(NativeSupabaseClient::cleanedUserTags(many), many.mid(0, 30));
    // Counted in user-perceived characters: 80 flags are 160 code points.
    QString flags;
    // Each flag takes four UTF-16 units, so this string has a size of 320 and would be dropped if
    // the limit of 80 were checked against that size.
    for (int i = 0; i < 80; ++i)
        flags += QString::fromUtf8("🇨🇳");
    QCOMPARE(NativeSupabaseClient::cleanedUserTags({flags}).size(), 1);
}

void TestEndpointRecords::patchBodies_data()
{
    QTest::addColumn<QJsonObject>("written");
    QTest::addColumn<QJsonObject>("expected");
    // Given in lower case with braces, but expected in the bodies below in upper case without
    // them.
    const QUuid f("{7c9e6679-7425-40de-944b-e07fc1f90ae7}");
    QTest::newRow("folder create leaves out parent and emoji")
        << FavoriteFolderCreate{f, "N", {}, "custom", 5, 0, false, {}}.toJson(JsonDateStyle::Iso8601)
        << obj(R"({"user_id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","name":"N","color_key":"custom","hue":5,"sort_order":0,"is_default":false})");
    // A patch has to write the nulls, since a key left out of an update leaves the stored value as
    // it was and the parent or emoji could not be cleared. The create above can omit them.
    QTest::newRow("folder patch writes null parent and emoji")
        << FavoriteFolderPatch{"N", 5, {}, {}}.toJson(JsonDateStyle::Iso8601) << obj(R"({"name":"N","hue":5,"parent_id":null,"emoji":null})");
    QTest::newRow("restore writes null") << FavoriteDeletedPatch{}.toJson(JsonDateStyle::Iso8601) << obj(R"({"deleted_at":null})");
    // The first two fields are unset and must be left out, unlike the nulls of the folder patch,
    // so that setting a deletion date does not touch them.
    QTest::newRow("deferred patch with the deletion only")
        << DeferredItemPatch{{}, {}, QDateTime(QDate(2025, 3, 1), QTime(8, 15, 30), Qt::UTC)}.toJson(JsonDateStyle::Iso8601)
        << obj(R"({"deleted_at":"2025-03-01T08:15:30Z"})");
    // Only the user, type and title are set. The status, priority and sort order in the expected
    // body come from the record's own defaults.
    DeferredItemCreate task;
    task.userID = f;
    task.itemType = DeferredItemType::task;
    task.title = "t";
    QTest::newRow("new to-do without url, notes, reminder")
        << task.toJson(JsonDateStyle::Iso8601)
        << obj(R"({"user_id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","title":"t","item_type":"task","status":"pending","priority":"normal","sort_order":0})");
    QTest::newRow("sticker without source url")
        << LibraryStickerCreate{"sticker", {f}, {}, QString("hi"), {}}.toJson(JsonDateStyle::Iso8601)
        << obj(R"({"p_kind":"sticker","p_folder_ids":["7C9E6679-7425-40DE-944B-E07FC1F90AE7"],"p_body_text":"hi"})");
}

void TestEndpointRecords::patchBodies()
{
    QFETCH(QJsonObject, written);
    QFETCH(QJsonObject, expected);
    // Key order in the literals does not matter, but a key with null and a missing key are
    // unequal, which is the difference these rows rest on.
    QCOMPARE(written, expected);
}

void TestEndpointRecords::canvasRecords()
{
    // A never-saved canvas has a revision and no snapshot; a missing revision fails.
    const auto row = CanvasSnapshotRow::fromJson(JsonReader(obj(R"({"snapshot":null,"snapshot_revision":4})"), JsonDateStyle::Iso8601));
    QCOMPARE(row.snapshot, std::nullopt);
    QCOMPARE(row.snapshotRevision, 4);
    // A null revision is refused just like a missing one, while a null snapshot in the row above
    // is accepted.
    QVERIFY(!decodes<CanvasSnapshotRow>(R"({"snapshot":"x","snapshot_revision":null})"));
    QVERIFY(!decodes<CanvasSnapshotRow>(R"({"snapshot":"x"})"));
    // Evidence of any shape, or none.
    QVERIFY(!GraphSyncRow::fromJson(JsonReader(obj(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","source_item_id":"0f8fad5b-d9cb-469f-a165-70867728950e","target_item_id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"manual","evidence":null})"), JsonDateStyle::Iso8601)).evidence);
    // The evidence is kept as a plain JSON value, so an array is as good as an object, and null in
    // the check above means there is none.
    QVERIFY(GraphSyncRow::fromJson(JsonReader(obj(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","source_item_id":"0f8fad5b-d9cb-469f-a165-70867728950e","target_item_id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"manual","evidence":[1,2]})"), JsonDateStyle::Iso8601)).evidence->isArray());
    // The snapshot's text is cut at 100000 user-perceived characters, the snapshot never.
    QString text;
    // A letter and its combining accent are one perceived character but two units in a QString, so
    // this text has 100001 characters and a size of 200002.
    for (int i = 0; i < 100001; ++i)
        text += QString::fromUtf8("e\u0301");
    const auto save = CanvasSnapshotSave::make(QUuid::createUuid(), QString(200000, u'A'), text, 3);
    // 100000 characters remain at two units each. Cutting by units instead would have given a size
    // of 100000.
    QCOMPARE(save.contentText.size(), 200000);
    // The snapshot has twice as many characters as the text limit and must come back at full
    // length.
    QCOMPARE(save.snapshot.size(), 200000);
}

void TestEndpointRecords::webPageSave()
{
    const QUuid a("{0f8fad5b-d9cb-469f-a165-70867728950e}"), b("{7c9e6679-7425-40de-944b-e07fc1f90ae7}");
    // The folders are passed as b, a but expected in ascending order, so the body does not depend
    // on the order in which the caller lists them.
    const auto body = FavoriteWithFoldersCreate::webPage(QUrl("https://x.test/p"), std::nullopt, std::nullopt,
                                                         std::nullopt, {b, a});
    // The three values passed as nullopt add no null keys to the body, yet the metadata object is
    // there with both its entries as empty strings.
    QCOMPARE(body.toJson(JsonDateStyle::Iso8601),
             obj(R"({"p_kind":"link","p_source_url":"https://x.test/p","p_metadata":{"legacy_source":"","preview_url":""},"p_folder_ids":["0F8FAD5B-D9CB-469F-A165-70867728950E","7C9E6679-7425-40DE-944B-E07FC1F90AE7"]})"));
}

// The class is declared in a header of its own, so no generated file has to be included at the end
// here.
QTEST_GUILESS_MAIN(TestEndpointRecords)
