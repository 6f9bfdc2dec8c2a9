/*
 * Runs a backend client against a locally started backend and checks what comes back from real
 * calls: profile, folders and links, documents, canvases, trash, stored files, digest, isolation
 * between users and session refresh. One local backend serves the whole run and a sign-in precedes
 * each test, so a test relies on the session and account it is given, not on its neighbours. Most
 * calls go through run and then ok to get at the value; where a refusal is expected, the raw
 * result is kept and its ok() or error is checked instead.
 */
#include "LocalBackendClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>


class TestBackendInterop : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the tests and skips them all if it fails, so no test sees
    // m_client while it is still null.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_local.start(&error), qPrintable(error));
        m_client = &m_local.client();
    }

    void cleanupTestCase() { m_local.stop(); }

    // Called before each test slot. Later tests compare exact counts, such as one favorite, three
    // folders or one trashed item, so they depend on this sign-in giving an account without
    // leftovers from earlier slots. It also brings back "ada" after a test that switched user.
    void init() { signIn(QStringLiteral("ada")); }

    void profileSettingsConsentsAndUsage()
    {
        const UserProfile created = ok(run(m_client->ensureProfile()));
        QCOMPARE(created.id, m_local.userID);
        QCOMPARE(created.displayName.value_or(QString()), m_local.email.section('@', 0, 0)); // from the e-mail
        QCOMPARE(ok(run(m_client->ensureProfile())).id, m_local.userID);                // second call reads it back
        const UserProfile reading = ok(run(m_client->updateReadLaterSettings(14, true, 3)));
        QCOMPARE(reading.readLaterExpirationDays, 14);
        QCOMPARE(reading.readLaterReminderDays, 3);
        QCOMPARE(ok(run(m_client->updateLibraryAISettings(false))).aiProcessingEnabled, false);

        // An empty optional means no decision is recorded, which differs from a recorded refusal.
        // Consent is looked up by kind and version together: after agreeing to "2026-11-30",
        // asking about "2027-01-01" still finds nothing.
        QVERIFY(!ok(run(m_client->loadConsentDecision("third_party_ai", "2026-11-30"))).has_value());
        ok(run(m_client->recordConsent("third_party_ai", "2026-11-30", true)));
        QCOMPARE(ok(run(m_client->loadConsentDecision("third_party_ai", "2026-11-30"))), std::optional<bool>(true));
        QVERIFY(!ok(run(m_client->loadConsentDecision("third_party_ai", "2027-01-01"))).has_value());
        ok(run(m_client->syncMarketingEmailConsent(false)));
        // Compares with a filled optional holding false, so a missing row would fail here rather
        // than pass as a refusal.
        QCOMPARE(ok(run(m_client->loadMarketingEmailConsentDecision())), std::optional<bool>(false));

        // The amounts are not compared; these two calls only have to succeed and decode.
        ok(run(m_client->loadAICreditUsage()));
        ok(run(m_client->loadAgentCreditUsage()));
        QVERIFY(ok(run(m_client->loadStorageUsage())).has_value());
    }

    void foldersLinksTagsAndSearch()
    {
        // The emoji argument is cleaned before it is stored: " 📚 x" loses its leading space and
        // the trailing text and comes back as "📚".
        const FavoriteFolder folder = ok(run(m_client->createFolder("Reading", 200, QStringLiteral(" 📚 x"), std::nullopt)));
        QCOMPARE(folder.emoji.value_or(QString()), QString::fromUtf8("📚"));
        const FavoriteFolder child = ok(run(m_client->createFolder("Papers", 10, std::nullopt, folder.id)));
        QCOMPARE(child.parentID, std::optional<QUuid>(folder.id));

        // The note travels as its own argument but is read back from metadata under "user_note",
        // trimmed from " mine " to "mine".
        const NativeLibraryItem link = ok(run(m_client->addLibraryLink(QStringLiteral("Crdt notes"),
                                                                      "https://example.org/crdt/", QStringLiteral(" mine "),
                                                                      folder.id)));
        QCOMPARE(link.kind, QStringLiteral("link"));
        QCOMPARE(link.metadata.value("user_note"), QStringLiteral("mine"));
        // Tags are trimmed first and then deduplicated: " crdt ", "sync", "crdt" becomes "crdt",
        // "sync". Comparing before trimming would leave two equal tags.
        ok(run(m_client->setLibraryItemUserTags(link.id, {" crdt ", "sync", "crdt"})));

        const auto items = ok(run(m_client->loadFavorites()));
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().userTags, QStringList({"crdt", "sync"}));
        const auto one = ok(run(m_client->loadFavorites(link.id)));
        QCOMPARE(one.size(), 1);

        // Folder membership is a row of its own pairing folderID with favoriteID, so the link's
        // place is checked here and not on the item.
        const auto links = ok(run(m_client->loadFolderItems()));
        QVERIFY(std::any_of(links.begin(), links.end(),
                            [&](const NativeFolderItem &f) { return f.folderID == folder.id && f.favoriteID == link.id; }));
        // The two made here beside the account's default folder.
        const auto folders = ok(run(m_client->loadFavoriteFolders()));
        QCOMPARE(folders.size(), 3);
        QCOMPARE(std::count_if(folders.begin(), folders.end(), [](const FavoriteFolder &f) { return f.isDefault; }), 1);

        // link is the copy returned at creation, from before the tags were set. The edit changes
        // title and address, and the item comes back as "pending", which gives
        // processPendingLibraryItems below something to pick up.
        const NativeLibraryItem edited = ok(run(m_client->updateLibraryItem(link, "Crdt notes, edited", std::nullopt,
                                                                           QUrl("https://example.org/crdt/v2/"), std::nullopt)));
        QCOMPARE(edited.title.value_or(QString()), QStringLiteral("Crdt notes, edited"));
        QCOMPARE(edited.processingStatus, QStringLiteral("pending"));

        // The padded query must still match. Title, tag and address all contain "crdt", so a hit
        // does not show which of them was searched.
        const auto found = ok(run(m_client->searchLibraryItems(" crdt ")));
        QVERIFY(!found.isEmpty());
        QCOMPARE(found.first().id, link.id);
        ok(run(m_client->processPendingLibraryItems(10)));

        ok(run(m_client->moveLibraryItemsToFolder({link.id}, child.id)));
        ok(run(m_client->reorderFavoriteFolders({child.id, folder.id})));
    }

    void documentsRoundTripTheirBlocks()
    {
        const FavoriteFolder folder = ok(run(m_client->createFolder("Docs", 40, std::nullopt, std::nullopt)));
        const NativeLibraryItem doc = ok(run(m_client->createLibraryDoc(folder.id)));
        QCOMPARE(doc.kind, QStringLiteral("doc"));
        // Unlike the edited link, a new document is "ready" at once.
        QCOMPARE(doc.processingStatus, QStringLiteral("ready"));

        // The heading's level goes in as a JSON number under props and is read back through
        // level(), so the round trip covers props as well as block order and type.
        NativeDocSavePayload payload;
        payload.title = QStringLiteral("Plan");
        payload.body_text = QStringLiteral("Plan\nsteps");
        NativeDocBlock heading;
        heading.type = QStringLiteral("heading");
        heading.props = QMap<QString, NativeJSONValue>{{"level", NativeJSONValue(1)}};
        NativeDocBlock paragraph;
        paragraph.type = QStringLiteral("paragraph");
        payload.doc_blocks = {heading, paragraph};
        ok(run(m_client->saveDocBlocks(doc.id, payload)));
        const auto blocks = ok(run(m_client->loadDocBlocks(doc.id)));
        QCOMPARE(blocks.size(), 2);
        QCOMPARE(blocks.first().type, QStringLiteral("heading"));
        QCOMPARE(blocks.first().level(), 1);

        QCOMPARE(ok(run(m_client->renameLibraryDoc(doc, "Plan B"))).title.value_or(QString()), QStringLiteral("Plan B"));

        // A save of a trashed document reaches no row: reported, not swallowed.
        ok(run(m_client->deleteFavorite(doc)));
        // The same payload was accepted above, so the refusal comes from the document being in the
        // trash and not from its content.
        QVERIFY(!run(m_client->saveDocBlocks(doc.id, payload)).ok());
    }

    void canvasesSaveWithRevisions()
    {
        const NativeLibraryItem canvas = ok(run(m_client->createCanvas(std::nullopt)));
        QCOMPARE(canvas.kind, QStringLiteral("canvas"));
        // A new canvas already has a row with a revision but no snapshot. That revision is the
        // base the first save must name.
        const CanvasSnapshotRow fresh = ok(run(m_client->loadCanvasSnapshot(canvas.id)));
        QVERIFY(!fresh.snapshot.has_value());

        // The save below uses the general request call, which takes the access token as an
        // argument, so the stored session is read here.
        const auto session = *m_local.sessions().read();
        const CanvasSnapshotSave save = CanvasSnapshotSave::make(canvas.id, "AAA=", "hello", fresh.snapshotRevision);
        const qint64 revision = ok(run(m_client->request<qint64>("/rest/v1/rpc/save_canvas_snapshot", "POST", save.toJson(JsonDateStyle::Iso8601),
                                                                 session.accessToken, {}, 15)));
        // The call returns the new revision as a bare number. Only growth is required, not a step
        // of one.
        QVERIFY(revision > fresh.snapshotRevision);
        const CanvasSnapshotRow saved = ok(run(m_client->loadCanvasSnapshot(canvas.id)));
        QCOMPARE(saved.snapshot.value_or(QString()), QStringLiteral("AAA="));
        QCOMPARE(saved.snapshotRevision, revision);

        // The same base revision again is stale: the editor reads 409 as a conflict.
        const auto stale = run(m_client->request<qint64>("/rest/v1/rpc/save_canvas_snapshot", "POST", save.toJson(JsonDateStyle::Iso8601),
                                                         session.accessToken, {}, 15));
        // save still carries the revision of the empty canvas, while the stored row has moved on
        // to the one returned by the first save.
        QCOMPARE(statusOf(stale.error), 409);

        QCOMPARE(ok(run(m_client->renameCanvas(canvas.id, "Board"))).title.value_or(QString()), QStringLiteral("Board"));
        QVERIFY(ok(run(m_client->loadSyncableConnections(m_local.userID))).isEmpty());
        ok(run(m_client->loadCanvasConnections()));
    }

    void trashRestoreAndPurge()
    {
        const FavoriteFolder folder = ok(run(m_client->createFolder("Trash test", 0, std::nullopt, std::nullopt)));
        const NativeLibraryItem link =
            ok(run(m_client->addLibraryLink(std::nullopt, "https://example.org/gone", std::nullopt, folder.id)));
        ok(run(m_client->deleteFavorite(link)));
        auto trashed = ok(run(m_client->loadTrashedFavorites()));
        QCOMPARE(trashed.size(), 1);
        // The entry is put together by hand from the link's id and the deletion time the server
        // reported.
        NativeTrashEntry entry;
        entry.id = link.id;
        entry.kind = NativeTrashKind::favorite;
        entry.deletedAt = trashed.first().deletedAt.value_or(QDateTime());
        ok(run(m_client->restore(entry)));
        QVERIFY(ok(run(m_client->loadTrashedFavorites())).isEmpty());
        ok(run(m_client->deleteFavorite(link)));
        // Reuses the entry from the first deletion, so its deletedAt is older than the current
        // one; purge has to accept that.
        ok(run(m_client->purge(entry)));
        QVERIFY(ok(run(m_client->loadTrashedFavorites())).isEmpty());
        // An empty trash alone would also fit a restore. The item must be missing from the library
        // too.
        QVERIFY(ok(run(m_client->loadFavorites(link.id))).isEmpty());
    }

    void storedFilesAreSignedAndServed()
    {
        const auto session = *m_local.sessions().read();
        // Object paths have the form user id/random id/original/random id.txt. The first segment
        // names the owner, and the upload at the end of this test is refused for using another id
        // there.
        const QString path = uuidText(m_local.userID, UuidCase::Lower) + "/" + uuidText(QUuid::createUuid(), UuidCase::Lower)
            + "/original/" + uuidText(QUuid::createUuid(), UuidCase::Lower) + ".txt";
        ok(run(m_client->uploadStorageObject("stored bytes", path, "text/plain", session)));
        const auto signedURL = ok(run(m_client->createSignedAssetURL(path, session)));
        QVERIFY(signedURL.has_value());
        QNetworkAccessManager nam;
        // The request carries no token, so the signed address by itself must grant access.
        QNetworkReply *reply = nam.get(QNetworkRequest(*signedURL));
        // The reply arrives asynchronously; this macro keeps the event loop turning until it
        // finishes or the wait times out.
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->readAll(), QByteArray("stored bytes"));
        reply->deleteLater();
        ok(run(m_client->deleteStorageObject(path, session)));
        ok(run(m_client->deleteStorageObject(path, session))); // a missing object counts as deleted

        // Someone else's folder is refused.
        const QString foreign = uuidText(QUuid::createUuid(), UuidCase::Lower) + "/x/original/y.txt";
        QVERIFY(!run(m_client->uploadStorageObject("x", foreign, "text/plain", session)).ok());
    }

    void digestAnswersEveryAction()
    {
        const auto channels = ok(run(m_client->digestChannels()));
        QVERIFY(!channels.isEmpty());
        // Subscribes to a key taken from the channel list just loaded, so the test does not depend
        // on particular channel names.
        const auto subscription = ok(run(m_client->digestPutSubscription({channels.first().key}, {"in_app"}, 8)));
        QVERIFY(subscription.has_value());
        QCOMPARE(ok(run(m_client->digestGetSubscription()))->channelKeys.value_or(QStringList()),
                 QStringList({channels.first().key}));
        const auto issues = ok(run(m_client->digestList()));
        // A backend without issues is acceptable, and then digestGet is not exercised.
        if (!issues.isEmpty())
            ok(run(m_client->digestGet(issues.first().issueDate, QStringLiteral("en"))));
    }

    void anotherUserSeesNothingOfTheFirst()
    {
        const FavoriteFolder folder = ok(run(m_client->createFolder("Private", 0, std::nullopt, std::nullopt)));
        const NativeLibraryItem link =
            ok(run(m_client->addLibraryLink(std::nullopt, "https://example.org/private", std::nullopt, folder.id)));
        // The same client object now acts for the second user, while folder and link remain as
        // local copies of the first user's rows to compare and aim at.
        signIn(QStringLiteral("eve"));
        QVERIFY(ok(run(m_client->loadFavorites())).isEmpty());
        // Eve's own default folder is all she has.
        const auto folders = ok(run(m_client->loadFavoriteFolders()));
        QCOMPARE(folders.size(), 1);
        QVERIFY(folders.first().isDefault && folders.first().id != folder.id);
        QVERIFY(ok(run(m_client->loadFolderItems())).isEmpty());
        // A rename aimed at the other user's item matches no row.
        QVERIFY(!run(m_client->updateLibraryItem(link, "mine now", std::nullopt, std::nullopt, std::nullopt)).ok());
    }

    void refreshRotatesTheSession()
    {
        // Copied before the refresh, because refreshSession replaces the stored session.
        // Afterwards the refresh token must differ, the user must be the same, and the stored
        // access token must equal the returned one.
        const QString before = m_local.sessions().read()->refreshToken;
        const NativeAuthSession refreshed = ok(run(m_client->refreshSession()));
        QVERIFY(refreshed.refreshToken != before);
        QCOMPARE(refreshed.user.id, m_local.userID);
        QCOMPARE(m_local.sessions().read()->accessToken, refreshed.accessToken);
        ok(run(m_client->loadFavoriteFolders())); // the new access token is accepted
    }

private:
    void signIn(const QString &name) { m_local.signIn(name); }

    LocalBackendClient m_local;
    // Points at the client inside m_local and does not own it.
    NativeSupabaseClient *m_client = nullptr;
};

// Runs under a QCoreApplication, so network calls have an event loop but no display is needed. The
// moc include after it is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestBackendInterop)
#include "tst_backend_interop.moc"
