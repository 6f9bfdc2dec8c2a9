// Uploads, notes and item edits through the store against the local backend:
// what is sent, how the lists change, and what each failure leaves behind.

#include "ItemsFixture.h"
#include "StoreTestAccess.h"

#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"
#include "TestImages.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

// A sentence of the text tables in the interface language the test runs in.
static QString tableSentence(L key)
{
    // The language is read on each call, so an expected sentence follows the setting in force when
    // the row or check asks for it. It matches the store's text only while the language stays the
    // same in between.
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}


using namespace ItemsFixture;

namespace {

// These are functions, not constants, so the sentence is looked up when a test asks for it and
// nothing reads the text tables during static initialisation.
QString kFolderText() { return tableSentence(L::errFolderRequired); }
QString kURLText() { return tableSentence(L::errWebURL); }
QString kNoteText() { return tableSentence(L::errNoteTextLimit); }
QString kInvalidReplyText() { return tableSentence(L::errInvalidResponse); }

// Gives real encoded picture bytes, so the rows that use them get past the unreadable-image check
// that the "plain text" row is meant to hit.
QByteArray jpeg()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    return encodedImage(image, "jpeg");
}

// A bare PDF skeleton with no pages. It is enough for the uploads below, which expect it to be
// accepted together with the application/pdf type.
const QByteArray kPDF = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n";

// The unit is a string because an emoji takes two UTF-16 units, which the QString constructor
// taking a count and a QChar cannot repeat. Zero times gives an empty string.
QString repeated(const QString &unit, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

// Flattens the bodies of the tag requests into one list, in sending order: a body of
// [{"tag":"a"},{"tag":"B"}] gives a, B. No request, an empty array and a body that is not an array
// all give an empty list, so check the request count as well where the difference matters.
QStringList tagsOf(const QList<DevHttpRequest> &posts)
{
    QStringList tags;
    for (const DevHttpRequest &r : posts)
        for (const QJsonValue &row : QJsonDocument::fromJson(r.body).array())
            tags << row.toObject().value("tag").toString();
    return tags;
}

} // namespace

// One backend serves the whole class, while init signs in and makes new folders before each test
// and each data row. Most tests plant a state in the store, arm a failure or reply if they need
// one, start recording, run one operation, and then compare the requests sent with the lists and
// the error message left behind.
class TestStoreItemEdits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase() { m_env.stop(); }

    // Uploads
    void imageUpload_data();
    void imageUpload();
    void documentIntoTwoFolders();
    void uploadFailures_data();
    void uploadFailures();
    void uploadLostSessionInTagStepCreatesOnce();
    void uploadTagFailureIsAWarning();

    // Notes
    void noteBody_data();
    void noteBody();
    void noteReplyWithKnownID();
    void noteFailures_data();
    void noteFailures();

    // Item editing
    void updatedImageMetadata_data();
    void updatedImageMetadata();
    void editChecks_data();
    void editChecks();
    void editBody_data();
    void editBody();
    void editTags();
    void editOfUnlistedItem();
    void metadataPatch();
    void editFailures_data();
    void editFailures();

private:
    // Asks m_env each time instead of keeping a reference, so no test holds on to a store from
    // before a sign-in.
    NativeAppState &store() { return m_env.store(); }
    // A row of the given kind made on the backend, not through the store's lists.
    NativeLibraryItem makeRow(const QString &kind, const QByteArray &extra = QByteArray());

    // Lives as long as the test object: started in initTestCase, signed in again by init, stopped
    // in cleanupTestCase.
    LocalBackendStore m_env;
    // Both IDs are set by init, so they are null in the _data functions, which Qt Test calls
    // before init.
    QUuid m_folderA;
    QUuid m_folderB;
};

void TestStoreItemEdits::initTestCase()
{
    // Test mode must be on before the backend and store start, so that any standard path they look
    // up points to the test locations and not to the user's own data.
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    // A failed check here makes Qt Test skip every test function, so none runs against a backend
    // that did not start.
    QVERIFY2(m_env.start(&error), qPrintable(error));
}

// Runs before every data row, not just once per function. The order matters: the folders are made
// with the signed-in session, and the reload needs them to exist.
void TestStoreItemEdits::init()
{
    m_env.signIn();
    m_folderA = makeFolder(m_env, QStringLiteral("A"));
    m_folderB = makeFolder(m_env, QStringLiteral("B"));
    // makeFolder goes through the client and leaves the store's lists alone, so this load is what
    // makes the two folders known to the store.
    reload(m_env);
}

// Calls the save procedure directly through the client, so the row exists on the backend in folder
// A while the store's item and membership lists stay as they were. Tests that need it listed pass
// it to setLibraryItems themselves.
NativeLibraryItem TestStoreItemEdits::makeRow(const QString &kind, const QByteArray &extra)
{
    // extra is spliced in before the closing brace, so it must start with a comma, as in
    // ,"p_source_url":"...". Malformed text would parse to an empty object and the request would
    // go out without its fields.
    const QByteArray body = "{\"p_kind\":\"" + kind.toUtf8() + "\",\"p_folder_ids\":[\"" + upper(m_folderA).toUtf8()
        + "\"]" + extra + "}";
    // The access token is read from the current session, so init must have signed in first. The
    // Prefer header asks for the saved row in the reply, which is where the returned item comes
    // from.
    const auto rows = run(store().supabase().request<QList<NativeLibraryItem>>(
        kSaveRPC, "POST", QJsonDocument::fromJson(body).object(), m_env.sessions().read()->accessToken,
        NativeHeaders{{QStringLiteral("Prefer"), QStringLiteral("return=representation")}}, 15));
    // The QVERIFY macros return without a value and so cannot be used in a function that returns
    // an item; qFatal ends the run instead.
    if (!rows.ok() || rows.value->isEmpty())
        qFatal("row not made");
    return rows.value->first();
}

// ---- Uploads ----

void TestStoreItemEdits::imageUpload_data()
{
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QStringList>("expectedTags");
    QTest::newRow("no tags: the tag call is still made") << QStringList() << QStringList();
    // " a " is trimmed to "a", the second "a" is then a duplicate, the empty tag is dropped and
    // "B" keeps its capital, which leaves a, B.
    QTest::newRow("tags cleaned") << QStringList{" a ", "a", "", "B"} << QStringList{"a", "B"};
}

void TestStoreItemEdits::imageUpload()
{
    QFETCH(QStringList, tags);
    QFETCH(QStringList, expectedTags);

    // A leftover error is planted so that the check for no message at the end proves that a
    // successful upload clears it, not merely that none was set.
    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));
    // The callback shares ownership of the list, so it stays valid for as long as the operation
    // holds the callback.
    auto progress = std::make_shared<QList<int>>();
    // Recording starts after the setup, so the folder requests from init do not enter the counts
    // below.
    m_env.record();
    const auto added = run(store().addLibraryImage(jpeg(), QStringLiteral("image/jpeg"), QStringLiteral("Pic"),
                                                   {m_folderA}, QStringLiteral(" seen "), tags,
                                                   [progress](int p) { progress->append(p); }));
    QVERIFY(added.ok() && *added.value);
    QCOMPARE(*progress, (QList<int>{5, 25, 100}));
    QCOMPARE(m_env.requests("POST", kSaveRPC).size(), 1);
    // The tag step clears the item's tags before writing the new ones. With no tags the DELETE is
    // still sent, and tagsOf finds nothing posted.
    QCOMPARE(m_env.requests("DELETE", kTags).size(), 1);
    QCOMPARE(tagsOf(m_env.requests("POST", kTags)), expectedTags);

    QCOMPARE(store().libraryItems().size(), 1);
    const NativeLibraryItem image = store().libraryItems().first();
    QCOMPARE(image.kind, QStringLiteral("image"));
    QCOMPARE(image.userTags, expectedTags);
    // The note " seen " is trimmed and kept in the metadata under user_note, not in a field of its
    // own.
    QCOMPARE(image.metadata.value("user_note"), QStringLiteral("seen"));
    QCOMPARE(store().folderItems(), QList<NativeFolderItem>{membership(m_folderA, image.id)});
    QCOMPARE(store().errorMessage(), std::nullopt);
    // The processing request may arrive after the upload has returned, so this waits for it
    // instead of looking once.
    QVERIFY(waitUntil([&] { return !m_env.requests("POST", kProcess).isEmpty(); }));
}

// Two folders must give one item with two memberships, not an item for each folder.
void TestStoreItemEdits::documentIntoTwoFolders()
{
    auto progress = std::make_shared<QList<int>>();
    const auto added = run(store().addLibraryDocument(kPDF, QStringLiteral("application/pdf"), QStringLiteral("a.pdf"),
                                                      QStringLiteral("Doc"), {m_folderA, m_folderB}, {"x"},
                                                      [progress](int p) { progress->append(p); }));
    QVERIFY(added.ok() && *added.value);
    // The middle step differs from that of an image, which reports 25 where a document reports 70.
    QCOMPARE(*progress, (QList<int>{5, 70, 100}));
    QCOMPARE(store().libraryItems().size(), 1);
    const NativeLibraryItem doc = store().libraryItems().first();
    QCOMPARE(doc.kind, QStringLiteral("document"));
    QCOMPARE(doc.userTags, QStringList{"x"});
    // The folders are passed as a set, which has no fixed order, so the memberships are counted
    // instead of compared as a list.
    QCOMPARE(membershipCount(store().folderItems(), doc.id), 2);
}

void TestStoreItemEdits::uploadFailures_data()
{
    QTest::addColumn<bool>("document");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<bool>("withFolder");
    QTest::addColumn<bool>("serverError");
    QTest::addColumn<QString>("expectedError");

    // The two rows without a folder carry valid bytes and a supported type, so the missing folder
    // is the only reason left for the refusal.
    QTest::newRow("image, no folder") << false << jpeg() << "image/jpeg" << false << false << kFolderText();
    QTest::newRow("document, no folder") << true << kPDF << "application/pdf" << false << false << kFolderText();
    QTest::newRow("empty image") << false << QByteArray() << "image/jpeg" << true << false
                                 << tableSentence(L::errImageSizeRange);
    // The declared type says JPEG but the bytes do not decode, so this shows that the type alone
    // does not get an upload accepted.
    QTest::newRow("not an image") << false << QByteArray("plain text") << "image/jpeg" << true << false
                                  << tableSentence(L::errImageUnreadable);
    QTest::newRow("empty document") << true << QByteArray() << "application/pdf" << true << false << tableSentence(L::errDocumentEmpty);
    // The bytes are not empty, so the refusal has to come from the type and not from the
    // empty-document check.
    QTest::newRow("unsupported document") << true << QByteArray("zip?") << "application/zip" << true << false
                                          << WorkspaceCopy::t(L::documentTypeRefused, NativeLocalization::currentLanguage());
    // The one row with nothing wrong in its input: it gets as far as the server and fails there.
    QTest::newRow("row creation fails") << false << jpeg() << "image/jpeg" << true << true << injectedSentence();
}

void TestStoreItemEdits::uploadFailures()
{
    QFETCH(bool, document);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, mimeType);
    QFETCH(bool, withFolder);
    QFETCH(bool, serverError);
    QFETCH(QString, expectedError);

    if (serverError)
        m_env.failNext("POST", kSaveRPC, 500);
    auto progress = std::make_shared<QList<int>>();
    const auto report = [progress](int p) { progress->append(p); };
    const QSet<QUuid> folders = withFolder ? QSet<QUuid>{m_folderA} : QSet<QUuid>{};
    m_env.record();
    const auto added = document
        ? run(store().addLibraryDocument(bytes, mimeType, QStringLiteral("f.bin"), QStringLiteral("t"), folders, {"x"},
                                         report))
        : run(store().addLibraryImage(bytes, mimeType, QStringLiteral("t"), folders, std::nullopt, {"x"}, report));
    // A refused or failed upload still completes normally: ok() holds, the value is false and the
    // reason is in the store's error message.
    QVERIFY(added.ok());
    QVERIFY(!*added.value);
    QCOMPARE(store().errorMessage(), std::optional<QString>(expectedError));
    // The folder check comes before anything else, so not even the first progress step of 5 is
    // reported and no request leaves the store.
    if (!withFolder) {
        QVERIFY(progress->isEmpty());
        QVERIFY(m_env.backend().recordedRequests().isEmpty());
    }
    // Bad bytes and types are stopped before the save call; only the injected failure shows one. A
    // failed save must not be followed by a tag call or leave an item or membership in the lists.
    QCOMPARE(m_env.requests("POST", kSaveRPC).size(), serverError ? 1 : 0);
    QVERIFY(m_env.requests("", kTags).isEmpty());
    QVERIFY(store().libraryItems().isEmpty());
    QVERIFY(store().folderItems().isEmpty());
}

// The upload is not repeated when the session is lost during the tag step:
// one item, one set of files, and the tags written after the refresh.
void TestStoreItemEdits::uploadLostSessionInTagStepCreatesOnce()
{
    // The 401 hits the tag step's read, which comes after the row has been saved. That is the
    // point where repeating the whole upload would create a second item.
    m_env.failNext("GET", kTags, 401, QStringLiteral("JWT expired"));
    auto progress = std::make_shared<QList<int>>();
    m_env.record();
    const auto added = run(store().addLibraryImage(jpeg(), QStringLiteral("image/jpeg"), QStringLiteral("Once"),
                                                   {m_folderA}, std::nullopt, {"kept"},
                                                   [progress](int p) { progress->append(p); }));
    QVERIFY(added.ok() && *added.value);
    QCOMPARE(m_env.requests("POST", kSaveRPC).size(), 1);
    // A restarted upload would report 5 and 25 a second time.
    QCOMPARE(*progress, (QList<int>{5, 25, 100}));
    QCOMPARE(m_env.requests("POST", QStringLiteral("/auth/v1/token")).size(), 1);
    QCOMPARE(tagsOf(m_env.requests("POST", kTags)), QStringList{"kept"});
    QVERIFY(store().isAuthenticated());
    QCOMPARE(store().errorMessage(), std::nullopt);

    // The backend is asked directly, because the store's list could hide a duplicate. The empty
    // trash also rules out a second item that was made and then thrown away.
    QCOMPARE(run(store().supabase().loadFavorites()).value->size(), 1);
    QCOMPARE(run(store().supabase().loadTrashedFavorites()).value->size(), 0);
    QCOMPARE(store().libraryItems().size(), 1);
    QCOMPARE(store().libraryItems().first().userTags, QStringList{"kept"});
}

void TestStoreItemEdits::uploadTagFailureIsAWarning()
{
    // Only the writing of the tags fails; the row is saved by then, so the upload counts as a
    // success and the message is a warning.
    m_env.failNext("POST", kTags, 500);
    m_env.record();
    const auto added = run(store().addLibraryDocument(kPDF, QStringLiteral("application/pdf"), QStringLiteral("w.pdf"),
                                                      QStringLiteral("W"), {m_folderA}, {"t1", "t2"}));
    QVERIFY(added.ok() && *added.value);
    QCOMPARE(m_env.requests("POST", kSaveRPC).size(), 1);
    QCOMPARE(store().errorMessage(), std::optional<QString>(NativeAppState::tagsNotSavedText()));
    QCOMPARE(store().libraryItems().size(), 1);
    // The tags it could not write are not shown as written.
    QCOMPARE(store().libraryItems().first().userTags, QStringList());
    QCOMPARE(membershipCount(store().folderItems(), store().libraryItems().first().id), 1);
    // Processing is still requested when the tags could not be saved.
    QVERIFY(waitUntil([&] { return !m_env.requests("POST", kProcess).isEmpty(); }));
}

// ---- Notes ----

void TestStoreItemEdits::noteBody_data()
{
    // An invalid QVariant stands for an argument that was not given, while QVariant(QString()) is
    // valid and stands for an empty text. The two must lead to different bodies: no key at all, or
    // a key with "".
    QTest::addColumn<QVariant>("title");
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<QVariant>("source");
    QTest::addColumn<QByteArray>("expected");

    // "F" is a placeholder, since the _data function runs before init has made the folder.
    // noteBody puts the real ID in its place.
    QTest::newRow("nothing given") << QVariant() << QVariant() << QVariant()
                                   << QByteArray(R"({"p_kind":"sticker","p_folder_ids":["F"]})");
    QTest::newRow("empty texts sent as empty texts")
        << QVariant(QString()) << QVariant(QString()) << QVariant()
        << QByteArray(R"({"p_kind":"sticker","p_folder_ids":["F"],"p_title":"","p_body_text":""})");
    // The spaces and the line break survive, so a new note is not trimmed. The about: address goes
    // out too, although editing a link accepts only web addresses.
    QTest::newRow("texts as given, address unchecked")
        << QVariant(" T ") << QVariant("a passage\n") << QVariant("about:reader?x")
        << QByteArray(R"({"p_kind":"sticker","p_folder_ids":["F"],"p_title":" T ","p_body_text":"a passage\n",)"
                      R"("p_source_url":"about:reader?x"})");
    QTest::newRow("empty address sent, note still listed")
        << QVariant() << QVariant("kept") << QVariant(QString())
        << QByteArray(R"({"p_kind":"sticker","p_folder_ids":["F"],"p_body_text":"kept","p_source_url":""})");
}

void TestStoreItemEdits::noteBody()
{
    QFETCH(QVariant, title);
    QFETCH(QVariant, text);
    QFETCH(QVariant, source);
    QFETCH(QByteArray, expected);
    // Goes by isValid and not by whether the text is empty, which keeps an empty text apart from
    // an absent one.
    const auto given = [](const QVariant &v) {
        return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
    };

    // With an older item already listed, finding the note at index 0 shows that it is put in front
    // and not appended.
    const QUuid older = QUuid::createUuid();
    testAccess(store()).setLibraryItems({item(older)});
    const QList<NativeTrashEntry> trash{trashEntry(QUuid::createUuid(), NativeTrashKind::favorite)};
    testAccess(store()).setTrashEntries(trash);
    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));
    m_env.record();
    const auto created = run(store().createLibrarySticker(m_folderA, given(title), given(text), given(source)));
    QVERIFY(created.ok() && created.value->has_value());

    const auto sent = m_env.requests("POST", kSaveRPC);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().header("prefer"), QByteArray("return=representation"));
    // The quotes are part of the match, so only a whole JSON string "F" is replaced and not a
    // letter F inside another text. The ID is sent in upper case.
    expected.replace("\"F\"", QByteArray("\"" + upper(m_folderA).toUtf8() + "\""));
    // Compared as parsed objects, so the order of the keys does not matter, but an extra or
    // missing key fails.
    QCOMPARE(LocalBackendStore::bodyObject(sent.first()), json(expected));

    // The first star unwraps the result of the operation, the second the optional note inside it.
    const NativeLibraryItem note = **created.value;
    QCOMPARE(note.kind, QStringLiteral("sticker"));
    QCOMPARE(indexOf(store().libraryItems(), note.id), 0);
    QCOMPARE(store().libraryItems().size(), 2);
    QCOMPARE(store().folderItems(), QList<NativeFolderItem>{membership(m_folderA, note.id)});
    QCOMPARE(store().trashEntries(), trash);
    QCOMPARE(store().errorMessage(), std::nullopt);
    // The settling round trip has to come before the two checks below, or a request started in the
    // background could arrive after them unnoticed. Unlike an upload, a new note asks for no
    // processing and no tag call.
    settle(m_env);
    QVERIFY(m_env.requests("POST", kProcess).isEmpty());
    QVERIFY(m_env.requests("", kTags).isEmpty());
}

// When the reply carries an ID that is already listed, the item is replaced where it stands, at
// index 1, instead of being added in front. Its membership keeps sort order 2 and gets no second
// entry with 0.
void TestStoreItemEdits::noteReplyWithKnownID()
{
    const QUuid known = QUuid::createUuid(), first = QUuid::createUuid();
    testAccess(store()).setLibraryItems({item(first), item(known)});
    testAccess(store()).setFolderItems({membership(m_folderA, known, 2)});
    replyNext(m_env, "POST", kSaveRPC, rowReply(known, QStringLiteral("sticker")));
    const auto created = run(store().createLibrarySticker(m_folderA, std::nullopt, std::nullopt, std::nullopt));
    QVERIFY(created.ok() && created.value->has_value());
    QCOMPARE(store().libraryItems().size(), 2);
    QCOMPARE(indexOf(store().libraryItems(), known), 1);
    QCOMPARE(store().libraryItems().at(1).kind, QStringLiteral("sticker"));
    QCOMPARE(store().folderItems(), QList<NativeFolderItem>{membership(m_folderA, known, 2)});
}

void TestStoreItemEdits::noteFailures_data()
{
    QTest::addColumn<int>("status"); // 200: an empty reply
    QTest::addColumn<bool>("expectedCreated");
    QTest::addColumn<QString>("expectedError");
    QTest::addColumn<int>("expectedCalls");
    QTest::newRow("server error") << 500 << false << injectedSentence() << 1;
    // A 200 reply without a row counts as a failure, since there is no note to return or list.
    QTest::newRow("empty reply") << 200 << false << kInvalidReplyText() << 1;
    // The failure applies to one request only, so the second call, sent after the refresh,
    // succeeds. The error column is not used in this row.
    QTest::newRow("lost session: refreshed, sent again") << 401 << true << "" << 2;
}

void TestStoreItemEdits::noteFailures()
{
    QFETCH(int, status);
    QFETCH(bool, expectedCreated);
    QFETCH(QString, expectedError);
    QFETCH(int, expectedCalls);

    if (status == 200)
        replyNext(m_env, "POST", kSaveRPC, "[]");
    else
        m_env.failNext("POST", kSaveRPC, status);
    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));
    m_env.record();
    const auto created = run(store().createLibrarySticker(m_folderA, QStringLiteral("t"), std::nullopt, std::nullopt));
    QVERIFY(created.ok());
    QCOMPARE(created.value->has_value(), expectedCreated);
    QCOMPARE(m_env.requests("POST", kSaveRPC).size(), expectedCalls);
    QCOMPARE(store().libraryItems().size(), expectedCreated ? 1 : 0);
    QCOMPARE(store().errorMessage(),
             expectedCreated ? std::nullopt : std::optional<QString>(expectedError));
}

// ---- Item editing ----

void TestStoreItemEdits::updatedImageMetadata_data()
{
    QTest::addColumn<QVariant>("note");
    QTest::addColumn<QVariantMap>("expected");
    // "  new \n" becomes "new" and replaces the old note; the unrelated key "keep" has to come
    // through unchanged in each row.
    QTest::newRow("note set, trimmed") << QVariant("  new \n") << QVariantMap{{"keep", "1"}, {"user_note", "new"}};
    QTest::newRow("blank note removes") << QVariant("  ") << QVariantMap{{"keep", "1"}};
    QTest::newRow("absent note removes") << QVariant() << QVariantMap{{"keep", "1"}};
}

// Calls the static helper directly, with no request and no change to the store.
void TestStoreItemEdits::updatedImageMetadata()
{
    QFETCH(QVariant, note);
    QFETCH(QVariantMap, expected);
    NativeLibraryItem image = item(QUuid::createUuid(), QStringLiteral("image"));
    image.metadata = {{"keep", "1"}, {"user_note", "old"}};
    const QMap<QString, QString> metadata = NativeAppState::updatedImageMetadata(
        image, note.isValid() ? std::optional<QString>(note.toString()) : std::nullopt);
    // Copied into a QVariantMap because that is the type of the expected column.
    QVariantMap got;
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
        got.insert(it.key(), it.value());
    QCOMPARE(got, expected);
}

void TestStoreItemEdits::editChecks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<QVariant>("address");
    QTest::addColumn<QString>("expectedError"); // empty: accepted

    QTest::newRow("link, ftp address") << "link" << QVariant() << QVariant("ftp://example.com/f") << kURLText();
    QTest::newRow("link, no address") << "link" << QVariant() << QVariant() << kURLText();
    // The scheme is matched without regard to case and is sent in lower case, as editChecks
    // verifies in the request body.
    QTest::newRow("link, capital scheme") << "link" << QVariant() << QVariant("HTTPS://example.com/new") << "";
    QTest::newRow("note, only spaces") << "sticker" << QVariant(" \n  ") << QVariant() << kNoteText();
    QTest::newRow("note, no text") << "sticker" << QVariant() << QVariant() << kNoteText();
    // The limit counts visible characters after trimming. Each emoji is two UTF-16 units, so this
    // text has 20,000 units plus two spaces, yet counts as exactly 10,000 and passes.
    QTest::newRow("note, 10,000 emoji") << "sticker" << QVariant(" " + repeated(QStringLiteral("😀"), 10000) + " ")
                                        << QVariant() << "";
    QTest::newRow("note, 10,001 emoji") << "sticker" << QVariant(repeated(QStringLiteral("😀"), 10001)) << QVariant()
                                        << kNoteText();
    // The thumb and its skin tone are two code points but one visible character, so the total is
    // 10,000 + 1 = 10,001, one over the limit.
    QTest::newRow("note, 10,000 letters and one emoji")
        << "sticker" << QVariant(QString(10000, u'a') + QStringLiteral("👍🏽")) << QVariant() << kNoteText();
    QTest::newRow("image ignores address and text") << "image" << QVariant() << QVariant("ftp://x") << "";
}

void TestStoreItemEdits::editChecks()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, text);
    QFETCH(QVariant, address);
    QFETCH(QString, expectedError);

    // A link row is made with an old address, so the new one in the request body must come from
    // the edit.
    const NativeLibraryItem row =
        makeRow(kind, kind == u"link" ? QByteArray(R"(,"p_source_url":"https://example.com/old")") : QByteArray());
    testAccess(store()).setLibraryItems({row});
    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));
    m_env.record();
    const auto optional = [](const QVariant &v) {
        return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    const auto edited = run(store().updateLibraryItem(row, QStringLiteral("Title"), optional(text), optional(address),
                                                      std::nullopt, std::nullopt));
    QVERIFY(edited.ok());
    // A refused edit is stopped before any request, and the listed item stays exactly as it was.
    if (!expectedError.isEmpty()) {
        QVERIFY(!*edited.value);
        QCOMPARE(store().errorMessage(), std::optional<QString>(expectedError));
        QVERIFY(m_env.backend().recordedRequests().isEmpty());
        QCOMPARE(store().libraryItems(), QList<NativeLibraryItem>{row});
        return;
    }
    QVERIFY(*edited.value);
    QCOMPARE(store().errorMessage(), std::nullopt);
    const QJsonObject body = LocalBackendStore::bodyObject(m_env.requests("PATCH", kItems).first());
    if (kind == u"link")
        QCOMPARE(body.value("source_url").toString(), QStringLiteral("https://example.com/new"));
    else
        QVERIFY(!body.contains("source_url"));
    // Exactly 10,000 here means that the spaces around the text were removed from what is sent,
    // not just left out of the count.
    if (kind == u"sticker")
        QCOMPARE(TextUtil::graphemeCount(body.value("body_text").toString()), qsizetype(10000));
    QCOMPARE(store().libraryItems().first().title, std::optional<QString>(QStringLiteral("Title")));
}

void TestStoreItemEdits::editBody_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QVariant>("imageNote");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray emoji120 = repeated(QStringLiteral("🐈"), 120).toUtf8();
    // The leading spaces are removed before the cut. If the cut came first, they would use up two
    // of the 120 places and leave 118 emoji. With no note given, the body has no metadata key.
    QTest::newRow("title of 130 characters cut to 120")
        << "image" << "  " + repeated(QStringLiteral("🐈"), 130) << QVariant()
        << QByteArray(R"({"title":")" + emoji120 + R"("})");
    QTest::newRow("image, blank note: metadata without it")
        << "image" << "Pic" << QVariant("  ") << QByteArray(R"({"title":"Pic","metadata":{"keep":"1"}})");
    QTest::newRow("image, note set") << "image" << "Pic" << QVariant(" n ")
                                     << QByteArray(R"({"title":"Pic","metadata":{"keep":"1","user_note":"n"}})");
    // The row's metadata holds an old note, but for a document neither the new note nor the
    // metadata is sent.
    QTest::newRow("note for another kind ignored") << "document" << "Doc" << QVariant("n")
                                                   << QByteArray(R"({"title":"Doc"})");
}

void TestStoreItemEdits::editBody()
{
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QVariant, imageNote);
    QFETCH(QByteArray, expected);

    NativeLibraryItem row = makeRow(kind);
    // The metadata of the item as the caller holds it is the one rewritten.
    row.metadata = {{"keep", "1"}, {"user_note", "old"}};
    testAccess(store()).setLibraryItems({row});
    m_env.record();
    const auto edited = run(store().updateLibraryItem(
        row, title, std::nullopt, std::nullopt, std::nullopt,
        imageNote.isValid() ? std::optional<QString>(imageNote.toString()) : std::nullopt));
    QVERIFY(edited.ok() && *edited.value);
    const auto patches = m_env.requests("PATCH", kItems);
    QCOMPARE(patches.size(), 1);
    QCOMPARE(LocalBackendStore::bodyObject(patches.first()), json(expected));
    // Processing is asked for whatever the kind.
    QVERIFY(waitUntil([&] { return !m_env.requests("POST", kProcess).isEmpty(); }));
}

void TestStoreItemEdits::editTags()
{
    NativeLibraryItem image = makeRow(QStringLiteral("image"));
    image.userTags = {"old"};
    image.imageURL = QUrl(QStringLiteral("https://signed.example.com/preview?token=1"));
    // Taken before the edits so that the last check can show that none of them touched the
    // memberships.
    const QList<NativeFolderItem> links = store().folderItems();
    testAccess(store()).setLibraryItems({image});

    // No list given: no tag call, and the listed item keeps its tags and picture.
    m_env.record();
    // An absent tag list means "leave the tags alone", whereas the empty list in the next step
    // means "remove them all".
    QVERIFY(*run(store().updateLibraryItem(image, QStringLiteral("Renamed"), std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt))
                 .value);
    QVERIFY(m_env.requests("", kTags).isEmpty());
    NativeLibraryItem listed = store().libraryItems().first();
    QCOMPARE(listed.title, std::optional<QString>(QStringLiteral("Renamed")));
    QCOMPARE(listed.userTags, QStringList{"old"});
    QCOMPARE(listed.imageURL, image.imageURL);

    // An empty list clears them, on the backend and in the list.
    m_env.record();
    // An empty list needs only the DELETE; there are no rows to post after it.
    QVERIFY(*run(store().updateLibraryItem(listed, QStringLiteral("Renamed"), std::nullopt, std::nullopt,
                                           QStringList(), std::nullopt))
                 .value);
    QCOMPARE(m_env.requests("DELETE", kTags).size(), 1);
    QVERIFY(m_env.requests("POST", kTags).isEmpty());
    QCOMPARE(store().libraryItems().first().userTags, QStringList());

    // Tags as given go to the backend cleaned, and the list shows the cleaned form.
    m_env.record();
    // The item passed in is still the copy with the tag "old", although the list has none by now.
    // The outcome depends on the given tags alone: " b " and "b" merge into one, giving b, c.
    QVERIFY(*run(store().updateLibraryItem(listed, QStringLiteral("Renamed"), std::nullopt, std::nullopt,
                                           QStringList{" b ", "b", "c"}, std::nullopt))
                 .value);
    QCOMPARE(tagsOf(m_env.requests("POST", kTags)), (QStringList{"b", "c"}));
    QCOMPARE(store().libraryItems().first().userTags, (QStringList{"b", "c"}));
    QCOMPARE(store().folderItems(), links);
}

// An item that is on the backend but not in the store's list can be edited. The edit succeeds and
// clears the old error, but the item is not added to the list.
void TestStoreItemEdits::editOfUnlistedItem()
{
    const NativeLibraryItem row = makeRow(QStringLiteral("sticker"));
    const QList<NativeLibraryItem> listed{item(QUuid::createUuid())};
    testAccess(store()).setLibraryItems(listed);
    const QList<FavoriteFolder> folders = store().folders();
    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));
    const auto edited = run(store().updateLibraryItem(row, QStringLiteral("t"), QStringLiteral("text"), std::nullopt,
                                                      std::nullopt, std::nullopt));
    QVERIFY(edited.ok() && *edited.value);
    QCOMPARE(store().libraryItems(), listed);
    QCOMPARE(store().folders(), folders);
    QCOMPARE(store().errorMessage(), std::nullopt);
}

void TestStoreItemEdits::metadataPatch()
{
    // The backend copy has a key that the caller's copy lacks. The patch is built from the
    // caller's metadata, so "stored" does not appear in the body.
    NativeLibraryItem row = makeRow(QStringLiteral("image"), R"(,"p_metadata":{"stored":"only on the backend"})");
    row.metadata = {{"a", "1"}, {"user_note", "n"}};
    row.userTags = {"t"};
    testAccess(store()).setLibraryItems({row});
    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));
    m_env.record();
    // An absent value removes a key and a present one sets it: {a:1, user_note:n} without
    // user_note and with b:2 gives {a:1, b:2}. The whole resulting map is sent, not just the
    // changes.
    const auto merged = run(store().updateLibraryMetadata(
        row, QMap<QString, std::optional<QString>>{{"user_note", std::nullopt}, {"b", QStringLiteral("2")}}));
    QVERIFY(merged.ok() && *merged.value);

    const auto patches = m_env.requests("PATCH", kItems);
    QCOMPARE(patches.size(), 1);
    QCOMPARE(LocalBackendStore::bodyObject(patches.first()), json(R"({"metadata":{"a":"1","b":"2"}})"));
    const NativeLibraryItem listed = store().libraryItems().first();
    QCOMPARE(listed.metadata, (QMap<QString, QString>{{"a", "1"}, {"b", "2"}}));
    QCOMPARE(listed.userTags, QStringList{"t"});
    QCOMPARE(store().errorMessage(), std::nullopt);
    settle(m_env);
    // A metadata patch asks for no processing, unlike updateLibraryItem, which does so for each
    // kind of item.
    QVERIFY(m_env.requests("POST", kProcess).isEmpty());
}

void TestStoreItemEdits::editFailures_data()
{
    QTest::addColumn<QString>("operation"); // "edit", "editWithTags", "metadata"
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("expectedSaved");
    QTest::addColumn<int>("expectedPatches");

    QTest::newRow("edit, server error") << "edit" << QByteArray("PATCH") << kItems << 500 << false << 1;
    // The row has already changed on the backend when the tag call fails. The edit is reported as
    // not saved, and the list keeps the old row.
    QTest::newRow("edit, tag call fails after the row changed")
        << "editWithTags" << QByteArray("DELETE") << kTags << 500 << false << 1;
    // A session lost in the tag step repeats the whole edit, hence two PATCH requests. An upload
    // repeats only its tag step, because saving again would create another item, while patching
    // again writes the same values.
    QTest::newRow("edit, lost session: both calls again")
        << "editWithTags" << QByteArray("DELETE") << kTags << 401 << true << 2;
    QTest::newRow("metadata, server error") << "metadata" << QByteArray("PATCH") << kItems << 500 << false << 1;
    QTest::newRow("metadata, lost session") << "metadata" << QByteArray("PATCH") << kItems << 401 << true << 2;
}

void TestStoreItemEdits::editFailures()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(bool, expectedSaved);
    QFETCH(int, expectedPatches);

    const NativeLibraryItem row = makeRow(QStringLiteral("sticker"));
    testAccess(store()).setLibraryItems({row});
    // Armed after makeRow, so the failure is left for the operation under test.
    m_env.failNext(method, path, status);
    m_env.record();
    bool saved = false;
    if (operation == u"metadata") {
        saved = *run(store().updateLibraryMetadata(row, {{"k", QStringLiteral("v")}})).value;
    } else {
        // The empty list is given so that the edit makes the DELETE call that these rows let fail.
        // Plain "edit" passes no list and makes no tag call.
        const std::optional<QStringList> tags =
            operation == u"editWithTags" ? std::optional<QStringList>(QStringList()) : std::nullopt;
        saved = *run(store().updateLibraryItem(row, QStringLiteral("New"), QStringLiteral("text"), std::nullopt, tags,
                                               std::nullopt))
                     .value;
    }
    QCOMPARE(saved, expectedSaved);
    QCOMPARE(m_env.requests("PATCH", kItems).size(), expectedPatches);
    if (expectedSaved) {
        QCOMPARE(store().errorMessage(), std::nullopt);
        // It is enough that the listed item differs from the original row; the other edit tests
        // check the exact contents.
        QVERIFY(store().libraryItems().first() != row);
        return;
    }
    QCOMPARE(store().errorMessage(), std::optional<QString>(injectedSentence()));
    QCOMPARE(store().libraryItems(), QList<NativeLibraryItem>{row});
}

// The GUILESS main creates a QCoreApplication, so no display is needed; QImage works without one.
// The moc include below is required because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestStoreItemEdits)
#include "tst_store_item_edits.moc"

