// The store's table operations and the import call against the in-process local
// backend: session refresh and retry, the sentence left in errorMessage, and
// linked and uploaded spreadsheets turned into a table.

#include "Texts/AppCopy.h"
#include "LocalBackendStore.h"
#include "StoreTestAccess.h"
#include "Store/TableStore.h"
#include "Tables/QuorTableClient.h"
#include "Tables/QuorTableDoc.h"

#include <QJsonArray>
#include <QtTest>

// A sentence of the text tables in the interface language the test runs in.
static QString tableSentence(L key)
{
    // Looked up in the current language at run time, so the expected sentences match whichever
    // language the store reports in.
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}


namespace {

// Gives the first segment of the storage path used by the link import, with the id in lower case.
QString userFolder(const QUuid &user)
{
    return uuidText(user, UuidCase::Lower);
}

// The zip format's CRC-32 of an entry: readers check it when the entry is read to its end.
quint32 crc32Of(const QByteArray &data)
{
    // The register starts as all ones and is inverted on return, so empty data gives 0 and the
    // ASCII text 123456789 gives 0xcbf43926.
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        // The cast matters where char is signed: a byte such as 0xef would otherwise be
        // sign-extended and flip the upper 24 bits too.
        crc ^= quint8(byte);
        // Works from the lowest bit up. 0u - (crc & 1u) is all ones when the bit about to be
        // shifted out is 1 and zero otherwise, so the polynomial is mixed in just for a 1, without
        // a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zip archive with stored (uncompressed) entries.
QByteArray storedZip(const QList<QPair<QString, QByteArray>> &files)
{
    // out takes each entry's header and data as the loop runs, while central gathers the matching
    // directory records. The format puts the directory after the last entry, so it is appended
    // once the loop is done.
    QByteArray out, central;
    // Zip numbers are stored low byte first. Writing byte by byte keeps this true on any host:
    // 0x4b50 becomes 50 4b, the letters PK.
    const auto le16 = [](QByteArray &b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    // Low half first, then high half: 0x04034b50 is written as 50 4b 03 04.
    const auto le32 = [&](QByteArray &b, quint32 v) { le16(b, quint16(v & 0xffff)); le16(b, quint16(v >> 16)); };
    for (const auto &[name, data] : files) {
        // The headers hold the name's length in bytes, so it is measured on the UTF-8 form and not
        // on the QString.
        const QByteArray encodedName = name.toUtf8();
        // Taken before the local header is appended, because the directory must point at that
        // header and not at the data behind it. The first entry gets 0.
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32Of(data);
        // Local header: signature, version needed, flags, method 0 (stored), a zero time and date
        // written as one 32-bit value, then the CRC. The field order and widths are fixed by the
        // format.
        le32(out, 0x04034b50); le16(out, 10); le16(out, 0); le16(out, 0); le32(out, 0); le32(out, crc);
        // Compressed and uncompressed size are equal because the data is stored as it is. The last
        // zero is the length of the extra field, so the name and data follow directly.
        le32(out, quint32(data.size())); le32(out, quint32(data.size())); le16(out, quint16(encodedName.size())); le16(out, 0);
        out += encodedName + data;
        // The directory record repeats the local header's values, with one more version field in
        // front (made by, then needed). Both copies have to agree, so a change to one belongs in
        // the other.
        le32(central, 0x02014b50); le16(central, 10); le16(central, 10); le16(central, 0); le16(central, 0); le32(central, 0);
        le32(central, crc); le32(central, quint32(data.size())); le32(central, quint32(data.size()));
        // After the name length come four zeros: extra length, comment length, disk number and
        // internal attributes.
        le16(central, quint16(encodedName.size())); le16(central, 0); le16(central, 0); le16(central, 0); le16(central, 0);
        // External attributes, then the offset of the entry's local header.
        le32(central, 0); le32(central, offset);
        central += encodedName;
    }
    // Must be read before central is appended, as the end record needs the position where the
    // directory starts.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    // End record: two disk numbers, the entry count for this disk and in total, directory size and
    // offset, and an empty comment. The counts are 16 bits wide, which is ample for the few files
    // of a test workbook.
    le32(out, 0x06054b50); le16(out, 0); le16(out, 0); le16(out, quint16(files.size())); le16(out, quint16(files.size()));
    le32(out, quint32(central.size())); le32(out, centralOffset); le16(out, 0);
    return out;
}

// One sheet: a header of Name and Done, two rows with a shared string holding a comma and quotes.
QByteArray sampleWorkbook()
{
    // The cells cover three ways to store a value: t="s" is an index into the shared strings (A2
    // holds 1, so Buy, "milk"), inlineStr carries its own text, and t="b" is a boolean. The sheet
    // is reached through rId1 in the relationships, whose target is relative to xl/.
    return storedZip(
        {{"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                             "<sheet name=\"Plan\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                        "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
         {"xl/sharedStrings.xml", "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                  "<si><t>Name</t></si><si><t xml:space=\"preserve\">Buy, \"milk\"</t></si></sst>"},
         {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                                      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>Done</t></is></c></row>"
                                      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\" t=\"b\"><v>1</v></c></row>"
                                      "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>Tea</t></is></c><c r=\"B3\" t=\"b\"><v>0</v></c></row>"
                                      "</sheetData></worksheet>"}});
}

// Returns the first field of that name, or an empty object. A missing field thus shows up as an
// empty type in the caller's comparison.
QJsonObject fieldNamed(const QJsonObject &doc, const QString &name)
{
    for (const QJsonValue &f : doc.value(u"fields").toArray()) {
        if (f.toObject().value(u"name").toString() == name)
            return f.toObject();
    }
    return {};
}

} // namespace

// One backend serves the whole run, while Qt calls init before each test function and each data
// row. A row that ends signed out therefore doesn't leave the next one without a session.
class TestTableStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to come before the backend starts, so that paths taken from QStandardPaths lie in
        // the test locations and not in the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_env.stop(); }
    void init() { m_env.signIn(QStringLiteral("tables")); }

    void createTableRetriesAndReports_data();
    void createTableRetriesAndReports();
    void loadAndSaveRefreshOnce_data();
    void loadAndSaveRefreshOnce();
    void saveConflictIsNotRetried();
    void writtenTitleLandsInTheListWithoutReload();

    void importOfStoredLinkAndWorkbook_data();
    void importOfStoredLinkAndWorkbook();

private:
    // Creates the folder a table is put in. Call it before expireSoon and record: it goes through
    // the session retry itself and could use up the refresh that a test means to count.
    FavoriteFolder newFolder()
    {
        std::function<QCoro::Task<FavoriteFolder>(NativeSupabaseClient &)> call = [](NativeSupabaseClient &c) {
            return c.createFolder(QStringLiteral("Tables"), 200, std::nullopt, std::nullopt);
        };
        const auto out = run(m_env.store().withSessionRetry<FavoriteFolder>(call));
        // QVERIFY can't be used here, since it leaves the function with a bare return and this one
        // returns a value.
        if (!out.ok())
            qFatal("folder not created");
        return *out.value;
    }
    // Makes the stored session one that expires within the refresh margin.
    void expireSoon()
    {
        // Needs a stored session, which init provides; the optional is dereferenced unchecked.
        NativeAuthSession session = *m_env.sessions().read();
        session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(60);
        m_env.sessions().save(session);
    }
    // Both counters cover what was captured since record(), so a test calls that after its set-up
    // and just before the call it measures.
    qsizetype refreshes() const { return m_env.requests("POST", QStringLiteral("/auth/v1/token")).size(); }
    qsizetype inserts() const { return m_env.requests("POST", QStringLiteral("/rest/v1/library_items")).size(); }

    LocalBackendStore m_env;
};

void TestTableStore::createTableRetriesAndReports_data()
{
    QTest::addColumn<bool>("expiresSoon");      // the first refresh is due before the call
    QTest::addColumn<int>("insertStatus");      // the first insert fails with this status (0: not)
    QTest::addColumn<QString>("insertMessage");
    QTest::addColumn<int>("refreshStatus");     // the first refresh fails with this status (0: not)
    QTest::addColumn<QString>("refreshMessage");
    QTest::addColumn<bool>("created");
    QTest::addColumn<int>("expectedInserts");
    QTest::addColumn<int>("expectedRefreshes");
    QTest::addColumn<bool>("signedOut");
    QTest::addColumn<QString>("sentence");      // empty: no errorMessage

    // The insert gets a 401, the session is refreshed and the insert is sent again: two inserts,
    // one refresh.
    QTest::newRow("401, forced refresh, created") << false << 401 << "JWT expired" << 0 << "" << true << 2 << 1 << false << "";
    const QString generic = tableSentence(L::errServerFailed);
    // A 500 says nothing about the session, so there is one insert and no refresh. The server's
    // message about the quota selects the storage sentence instead of the generic one.
    QTest::newRow("server error, no retry") << false << 500 << "storage quota exceeded" << 0 << "" << false << 1 << 0 << false
                                            << tableSentence(L::errStorageFull);
    // The sign-in has ended: the sign-in page says why, the workspace's error stays empty.
    QTest::newRow("forced refresh refused: expired, no second insert")
        << false << 401 << "JWT expired" << 400 << "Invalid Refresh Token: Refresh Token Not Found" << false << 1 << 1 << true
        << "";
    // The refresh is due first and answers 503, so the insert isn't sent. Unlike the 400 above,
    // this doesn't end the sign-in: the session stays and the generic sentence is shown.
    QTest::newRow("first refresh fails: no insert") << true << 0 << "" << 503 << "upstream unavailable" << false << 0 << 1
                                                    << false << generic;
    // The refresh comes ahead of the insert here, so one insert is enough.
    QTest::newRow("due refresh, then created") << true << 0 << "" << 0 << "" << true << 1 << 1 << false << "";
}

void TestTableStore::createTableRetriesAndReports()
{
    QFETCH(bool, expiresSoon);
    QFETCH(int, insertStatus);
    QFETCH(QString, insertMessage);
    QFETCH(int, refreshStatus);
    QFETCH(QString, refreshMessage);
    QFETCH(bool, created);
    QFETCH(int, expectedInserts);
    QFETCH(int, expectedRefreshes);
    QFETCH(bool, signedOut);
    QFETCH(QString, sentence);

    const FavoriteFolder folder = newFolder();
    // Seeds an old message, so rows without a sentence prove that the call clears it and not
    // merely that none was set.
    testAccess(m_env.store()).setErrorMessage(QStringLiteral("an earlier failure"));
    if (expiresSoon)
        expireSoon();
    m_env.record();
    // Status 0 queues no failure, so the request reaches the backend normally.
    if (insertStatus)
        m_env.failNext("POST", QStringLiteral("/rest/v1/library_items"), insertStatus, insertMessage);
    if (refreshStatus)
        m_env.failNext("POST", QStringLiteral("/auth/v1/token"), refreshStatus, refreshMessage);

    const auto out = run(m_env.store().createTable(folder.id, QStringLiteral("Name")));
    QVERIFY(out.ok()); // never throws
    // Two layers: the outcome is ok even when the server refuses, and the optional inside it tells
    // whether a table was made.
    QCOMPARE(out.value->has_value(), created);
    QCOMPARE(inserts(), expectedInserts);
    QCOMPARE(refreshes(), expectedRefreshes);
    QCOMPARE(m_env.store().isAuthenticated(), !signedOut);
    // The store's state and the saved session must agree, or a restart would bring back a sign-in
    // that has ended.
    QCOMPARE(m_env.sessions().read().has_value(), !signedOut);
    if (signedOut)
        QCOMPARE(m_env.store().authErrorMessage(), std::optional<QString>(NativeAppState::sessionExpiredText()));
    if (sentence.isEmpty())
        QCOMPARE(m_env.store().errorMessage(), std::nullopt);
    else
        QCOMPARE(m_env.store().errorMessage().value_or(QString()), sentence);

    const auto &items = m_env.store().libraryItems();
    // created is tested first because the optional is empty in the failing rows and must not be
    // dereferenced there.
    const bool listed = created && std::any_of(items.begin(), items.end(), [&](const NativeLibraryItem &i) {
        return i.id == (**out.value).id;
    });
    QCOMPARE(listed, created);
    // A new table needs a link to its folder as well as its own list entry.
    if (created) {
        const auto &links = m_env.store().folderItems();
        QVERIFY(std::any_of(links.begin(), links.end(), [&](const NativeFolderItem &l) {
            return l.folderID == folder.id && l.favoriteID == (**out.value).id;
        }));
    }
}

void TestTableStore::loadAndSaveRefreshOnce_data()
{
    QTest::addColumn<QByteArray>("method"); // the call whose first attempt gets a 401
    QTest::newRow("load") << QByteArray("GET");
    QTest::newRow("save") << QByteArray("PATCH");
}

void TestTableStore::loadAndSaveRefreshOnce()
{
    QFETCH(QByteArray, method);
    const auto created = run(m_env.store().createTable(newFolder().id, QStringLiteral("Name")));
    QVERIFY(created.ok() && created.value->has_value());
    const QUuid id = (**created.value).id;
    // The baseline: its revision and document are what the repeated call is measured against.
    const auto first = run(m_env.store().loadTable(id));
    QVERIFY(first.ok());

    m_env.record();
    m_env.failNext(method, QStringLiteral("/rest/v1/library_items"), 401, QStringLiteral("JWT expired"));
    QJsonObject document = first.value->document;
    // Just the save row sends this changed copy; the load row compares with the untouched
    // document.
    document.insert(QStringLiteral("records"), QJsonArray{QJsonObject{{"id", "r1"}, {"cells", QJsonObject{}}}});
    if (method == "GET") {
        const auto loaded = run(m_env.store().loadTable(id));
        QVERIFY(loaded.ok());
        QCOMPARE(loaded.value->revision, first.value->revision);
        QCOMPARE(loaded.value->document, first.value->document);
    } else {
        // The refused PATCH wrote nothing, so the revision from the first load is still current
        // when the save is repeated.
        const auto saved = run(m_env.store().saveTable(id, QStringLiteral("Plan"), document, first.value->revision));
        QVERIFY(saved.ok());
        QVERIFY(*saved.value != first.value->revision);
        const auto again = run(m_env.store().loadTable(id));
        QVERIFY(again.ok());
        QCOMPARE(again.value->title, QStringLiteral("Plan"));
        QCOMPARE(again.value->revision, *saved.value);
    }
    // The refused attempt and its repeat. The checking load in the save row is a GET and doesn't
    // count towards the PATCH total.
    QCOMPARE(m_env.requests(method, QStringLiteral("/rest/v1/library_items")).size(), 2);
    QCOMPARE(refreshes(), 1);
    QVERIFY(m_env.store().isAuthenticated());
}

void TestTableStore::saveConflictIsNotRetried()
{
    const auto created = run(m_env.store().createTable(newFolder().id, QStringLiteral("Name")));
    QVERIFY(created.ok() && created.value->has_value());
    const QUuid id = (**created.value).id;
    const auto loaded = run(m_env.store().loadTable(id));
    QVERIFY(loaded.ok());
    // Moves the table to a new revision, which leaves the one in loaded out of date.
    QVERIFY(run(m_env.store().saveTable(id, QStringLiteral("A"), loaded.value->document, loaded.value->revision)).ok());

    m_env.record();
    const auto stale = run(m_env.store().saveTable(id, QStringLiteral("B"), loaded.value->document, loaded.value->revision));
    QVERIFY(stale.errorAs<QuorTableSaveError>());
    // Sending the same old revision again would conflict again, so a single PATCH goes out and the
    // session is left alone.
    QCOMPARE(m_env.requests("PATCH", QStringLiteral("/rest/v1/library_items")).size(), 1);
    QCOMPARE(refreshes(), 0);
    QVERIFY(m_env.store().isAuthenticated());
}

void TestTableStore::writtenTitleLandsInTheListWithoutReload()
{
    const auto created = run(m_env.store().createTable(newFolder().id, QStringLiteral("Name")));
    QVERIFY(created.ok() && created.value->has_value());
    const QUuid id = (**created.value).id;
    // Created after the table, so the list change from createTable isn't counted.
    QSignalSpy lists(&m_env.store(), &NativeAppState::libraryItemsChanged);
    m_env.record();
    TableStore::setTitle(m_env.store(), id, QStringLiteral("Reading list"));
    TableStore::setTitle(m_env.store(), id, QStringLiteral("Reading list")); // unchanged: nothing published
    TableStore::setTitle(m_env.store(), QUuid::createUuid(), QStringLiteral("Not in the list"));
    // Of the three calls just the first publishes: the second repeats the title and the third
    // names an id that isn't listed.
    QCOMPARE(lists.size(), 1);
    QCOMPARE(m_env.requests("GET", QStringLiteral("/rest/v1/")).size(), 0); // no list reloaded
    const QList<NativeLibraryItem> &items = m_env.store().libraryItems();
    const auto it = std::find_if(items.begin(), items.end(), [&](const NativeLibraryItem &i) { return i.id == id; });
    QVERIFY(it != items.end());
    QCOMPARE(it->title, std::optional<QString>(QStringLiteral("Reading list")));
    QVERIFY(std::none_of(items.begin(), items.end(), [](const NativeLibraryItem &i) {
        return i.title == std::optional<QString>(QStringLiteral("Not in the list"));
    }));
    // Every screen on the table shares one write chain.
    QCOMPARE(&TableStore::writeChain(m_env.store(), id), &TableStore::writeChain(m_env.store(), id));
    // Addresses are compared, so the chain must be the very same object for one table and a
    // different one for another id.
    QVERIFY(&TableStore::writeChain(m_env.store(), id) != &TableStore::writeChain(m_env.store(), QUuid::createUuid()));
}

void TestTableStore::importOfStoredLinkAndWorkbook_data()
{
    QTest::addColumn<bool>("asLink"); // uploaded and passed as a signed link; else sent as bytes
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expectedCsv");
    QTest::addColumn<bool>("authFailsFirst"); // the first import answers 401: refreshed and sent again

    // Starts with a UTF-8 byte order mark and uses CRLF. The hex escape ends at the N of Name; a
    // header starting with a letter from A to F would be read as part of it.
    const QByteArray csv = "\xef\xbb\xbfName,Count,Due\r\nTea,2,2025-01-02\r\n\"Buy, \"\"milk\"\"\",10,2025-02-03\r\n";
    // The text expected for the workbook: LF between rows, none after the last, booleans as TRUE
    // and FALSE, and quotes doubled inside a quoted cell.
    const QString sheet = "Name,Done\n\"Buy, \"\"milk\"\"\",TRUE\nTea,FALSE";
    // The expected text is the file without its byte order mark; the CRLF line ends are kept.
    QTest::newRow("stored CSV by link") << true << csv << "Name,Count,Due\r\nTea,2,2025-01-02\r\n\"Buy, \"\"milk\"\"\",10,2025-02-03\r\n" << false;
    QTest::newRow("workbook as bytes") << false << sampleWorkbook() << sheet << false;
    QTest::newRow("stored workbook by link") << true << sampleWorkbook() << sheet << false;
    QTest::newRow("workbook as bytes, lost session") << false << sampleWorkbook() << sheet << true;
}

void TestTableStore::importOfStoredLinkAndWorkbook()
{
    QFETCH(bool, asLink);
    QFETCH(QByteArray, file);
    QFETCH(QString, expectedCsv);
    QFETCH(bool, authFailsFirst);
    NativeSupabaseClient &client = m_env.store().supabase();
    const NativeAuthSession session = *m_env.sessions().read();

    // Exactly one of url and bytes is set, which the check of the request body relies on.
    std::optional<QString> url;
    std::optional<QByteArray> bytes;
    if (asLink) {
        // Neither the name nor the content type tells a CSV from a workbook; both link rows upload
        // under the same path.
        const QString path = userFolder(m_env.userID) + QStringLiteral("/imports/sheet.bin");
        QVERIFY(run(client.uploadStorageObject(file, path, QStringLiteral("application/octet-stream"), session)).ok());
        const auto signedURL = run(client.createSignedAssetURL(path, session));
        QVERIFY(signedURL.ok() && signedURL.value->has_value());
        // Fully encoded, so escaped characters in the signed link stay escaped when it is passed
        // on as text.
        url = (**signedURL.value).toString(QUrl::FullyEncoded);
    } else {
        bytes = file;
    }
    m_env.record();
    if (authFailsFirst)
        m_env.failNext("POST", QStringLiteral("/functions/v1/import-table-source"), 401, QStringLiteral("JWT expired"));
    const auto text = run(m_env.store().importTable(url, bytes));
    QVERIFY(text.ok());
    QCOMPARE(*text.value, expectedCsv);

    // What was sent: only the key of the form given.
    const auto sent = m_env.requests("POST", QStringLiteral("/functions/v1/import-table-source"));
    QCOMPARE(sent.size(), authFailsFirst ? 2 : 1);
    QCOMPARE(m_env.requests("POST", QStringLiteral("/auth/v1/token")).size(), authFailsFirst ? 1 : 0);
    // With a lost session this is the refused attempt, which must already carry the complete body.
    const QJsonObject body = LocalBackendStore::bodyObject(sent.first());
    QCOMPARE(body.keys(), QStringList{asLink ? QStringLiteral("url") : QStringLiteral("xlsx_base64")});
    if (!asLink)
        QCOMPARE(QByteArray::fromBase64(body.value(u"xlsx_base64").toString().toLatin1()), file);

    // The editor's next step: the text read as a table.
    const QJsonObject doc = QuorTableDoc::document(QuorTableDoc::parseCSV(*text.value));
    const QJsonArray records = doc.value(u"records").toArray();
    // The header row becomes the fields, and the line end after the last CSV row adds no empty
    // record.
    QCOMPARE(records.size(), 2);
    const QJsonObject name = fieldNamed(doc, QStringLiteral("Name"));
    QCOMPARE(name.value(u"type").toString(), QStringLiteral("text"));
    QStringList names;
    // Cells are keyed by the field's id, so the id is looked up by name first.
    for (const QJsonValue &r : records)
        names.append(r.toObject().value(u"cells").toObject().value(name.value(u"id").toString()).toString());
    QVERIFY(names.contains(QStringLiteral("Buy, \"milk\"")));
    QVERIFY(names.contains(QStringLiteral("Tea")));
    // The byte order mark marks the CSV row, as a workbook starts with PK. Column types follow
    // from the values: 2 and 10 give number, 2025-01-02 gives date, TRUE and FALSE give checkbox.
    if (asLink && file.startsWith("\xef\xbb\xbf")) {
        QCOMPARE(fieldNamed(doc, QStringLiteral("Count")).value(u"type").toString(), QStringLiteral("number"));
        QCOMPARE(fieldNamed(doc, QStringLiteral("Due")).value(u"type").toString(), QStringLiteral("date"));
    } else {
        QCOMPARE(fieldNamed(doc, QStringLiteral("Done")).value(u"type").toString(), QStringLiteral("checkbox"));
    }
}

// Runs with an event loop but no GUI. The moc include below is needed because the Q_OBJECT class
// is declared in this source file.
QTEST_GUILESS_MAIN(TestTableStore)
#include "tst_table_store.moc"
