// The data calls against a scripted HTTPS server on loopback: the exact wire
// form of every call, and the paths where the calls decide something.

#include "EndpointFixture.h"
#include "EndpointTests.h"
#include "TestRun.h"

#include "Backend/NativeConfig.h"
#include "Backend/NativeSessionStore.h"
#include "Backend/NativeSupabaseClient.h"
#include "Platform/SecureStore.h"
#include "Platform/UserSettings.h"
#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QJsonArray>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>

// Runs the Supabase client's calls against a local scripted server and compares both the requests
// that arrived and the outcome handed back. Each test row gets a fresh clock, settings, secure
// store, session store and client from init, while the one server lives on and has its request log
// and handler reset. A test first scripts the answers, through reply or its own handler, then
// awaits the call with run, then reads the server's log; tests with several phases clear that log
// in between. The names in wireForm_data are the keys that call looks up, and the same table also
// drives the signed-out test.
static QString tableSentence(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

using EndpointWire::line;
using Kind = NativeSupabaseError::Kind;
using Response = TestHttpsServer::Response;
using Request = TestHttpsServer::Request;

namespace {

// Four distinct fixed ids, so expected requests can be written out as plain text and a mixed-up
// item, folder or user shows as a different string in the comparison.
const QUuid kUser("{0f8fad5b-d9cb-469f-a165-70867728950e}");
const QUuid kItem("{7c9e6679-7425-40de-944b-e07fc1f90ae7}");
const QUuid kFolder("{16fd2706-8baf-433b-82eb-8c7fada847da}");
const QUuid kOther("{a8098c1a-f86e-41d5-8b54-0fd7e1f4b0c2}");
// These strings are computed at static initialization from the ids above and must stay below them:
// within one source file such objects are initialized in order of definition. Without a case
// argument the text is upper-case, which is the form most expected requests use.
const QString U = uuidText(kUser);
const QString I = uuidText(kItem);
// The lower-case spelling of the same id. Some canvas and document calls filter by this form, and
// the wire comparison is on text, so swapping it with the upper-case one breaks those rows even
// though both name the same item.
const QString Il = uuidText(kItem, UuidCase::Lower);
const QString F = uuidText(kFolder);
const QString O = uuidText(kOther);
const QString kNow = QStringLiteral("2025-01-01T12:00:00Z"); // the ManualClock's start

// One item row as the server would return it, glued together without escaping, so kind must not
// contain quotes. The extra text goes in just before the closing brace and therefore has to begin
// with a comma, as in ,"processing_status":"ready".
QByteArray libraryRow(const QUuid &id, const QString &kind = QStringLiteral("link"), const QByteArray &extra = {})
{
    return "{\"id\":\"" + uuidText(id).toUtf8() + "\",\"kind\":\"" + kind.toUtf8()
        + "\",\"source_url\":\"https://x.test/p\",\"created_at\":\"2025-01-01T00:00:00Z\"" + extra + "}";
}

// The type is the raw wire value, task or read_later, and not the enum name. The other fields are
// fixed and serve to make the reply decodable; the tests compare the request that led to it.
QByteArray deferredRow(const QUuid &id, const char *type)
{
    return "{\"id\":\"" + uuidText(id).toUtf8() + "\",\"item_type\":\"" + type
        + "\",\"status\":\"pending\",\"priority\":\"normal\",\"sort_order\":0,"
          "\"created_at\":\"2025-01-01T00:00:00Z\",\"updated_at\":\"2025-01-01T00:00:00Z\"}";
}

// Returns a bare object. Table reads need it wrapped by arr, while the procedure behind
// updateLibraryAISettings is answered with the object as it is, so the wire table uses both
// shapes.
QByteArray profileRow(const QUuid &id)
{
    return "{\"id\":\"" + uuidText(id).toUtf8()
        + "\",\"display_name\":\"Ann\",\"read_later_expiration_days\":30,\"read_later_reminder_enabled\":true,"
          "\"read_later_reminder_days\":3,\"ai_processing_enabled\":true}";
}

// The auth reply spells the user id in lower case, whereas the profile rows spell it in upper
// case; both stand for kUser.
QByteArray authUser()
{
    return "{\"id\":\"" + uuidText(kUser, UuidCase::Lower).toUtf8() + "\",\"email\":\"ann@example.com\"}";
}

// Table routes answer with a JSON array even for a single row, so a lone row has to be wrapped
// before it can serve as such a reply.
QByteArray arr(const QByteArray &row)
{
    return "[" + row + "]";
}

// Carries just the id, kind and URL. Everything else keeps the type's defaults, so a test that
// depends on another field, such as userTags or imageURL, sets it on the returned copy.
NativeLibraryItem libraryItem(const QString &kind, const QUuid &id = kItem)
{
    NativeLibraryItem item;
    item.id = id;
    item.kind = kind;
    item.url = QUrl("https://x.test/p");
    return item;
}

// Status, notes, reminder and the rest stay at their defaults. The edit tests lean on this: with
// no status argument the expected body says pending, which comes from the item itself.
DeferredItem deferredItem(DeferredItemType type)
{
    DeferredItem item;
    item.id = kItem;
    item.itemType = type;
    item.createdAt = item.updatedAt = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    return item;
}

// False for a success and also for a failure of another type, since errorAs then gives no pointer
// to look at. The template keyword is needed because out depends on T; without it the compiler
// would read the angle bracket as a comparison.
template <class T>
bool hasKind(const Outcome<T> &out, Kind kind)
{
    const auto *e = out.template errorAs<NativeSupabaseError>();
    return e && e->kind() == kind;
}

// Gives -1 for a success, for an error of another type and for a client error that is not a server
// one. No HTTP status is -1, so comparing the result with 500 also proves that the call failed,
// and failed on the server's word.
template <class T>
int serverStatus(const Outcome<T> &out)
{
    const auto *e = out.template errorAs<NativeSupabaseError>();
    return e && e->isServer() ? e->statusCode() : -1;
}

} // namespace


void TestEndpoints::initTestCase()
{
    // Created once and kept for the whole run. Qt Test calls a _data function before init, and
    // wireForm_data already needs the base URL for its avatar address, so the server cannot be
    // made in init.
    m_server = std::make_unique<TestHttpsServer>();
}

void TestEndpoints::init()
{
    // The configuration is global to the process. Some tests empty it to play an unconfigured app
    // and one appends a slash to the URL, so it is put back here before every row.
    NativeConfig::setInformationDictionary(
        QJsonObject{{"SUPABASE_URL", m_server->baseUrl().toString()}, {"SUPABASE_ANON_KEY", "anon-key"}});
    m_server->clearRequests();
    // Replaces the handler left by the previous test. Many of those handlers capture that test's
    // local variables by reference, and these are gone once it has returned, so the old handler
    // must not receive another request.
    reply({});
    // The clock stands still at kNow unless a test moves it. That is what makes deleted_at,
    // completed_at, the usage month and the avatar's version number predictable enough to compare
    // as text.
    m_clock = std::make_unique<ManualClock>();
    Clock::setShared(m_clock.get());
    m_settings = std::make_unique<MemoryUserSettings>();
    UserSettings::setShared(m_settings.get());
    // Fixes the language to English, since replies and bodies depend on it: the digest's lang
    // field, the title of a new canvas and the client's own error sentences would otherwise follow
    // the machine's setting.
    m_settings->setValue(NativeLocalization::languageSettingKey, NativeAppLanguage(NativeAppLanguage::english).rawValue());
    m_secure = std::make_unique<MemorySecureStore>();
    // The store works on m_secure and the client on the store, so they are built in this order.
    // Signing in comes last because it writes through the store.
    m_sessions = std::make_unique<NativeSessionStore>(m_secure.get());
    m_client = std::make_unique<NativeSupabaseClient>(*m_sessions);
    signIn();
}

void TestEndpoints::cleanup()
{
    // The flush is awaited while the secure store still exists, because the session store holds a
    // pointer to it. The objects then go in the reverse order of their construction.
    run(m_sessions->flush());
    m_client.reset();
    m_sessions.reset();
    m_secure.reset();
    // The shared pointer is cleared before its object is destroyed, here for the settings and
    // below for the clock, so that the global never refers to freed memory between two tests.
    UserSettings::setShared(nullptr);
    m_settings.reset();
    Clock::setShared(nullptr);
    m_clock.reset();
}

void TestEndpoints::signIn(std::optional<QString> displayName, std::optional<QString> email,
                           std::optional<QString> provider)
{
    // The expiry in 2030 lies well beyond the clock, which starts in 2025 and is moved to 2026 at
    // the latest, so the token stays current in every test. Calling this again saves a new session
    // over the one from init, which is how ensureProfileSteps varies name, e-mail and provider.
    NativeAuthSession s;
    s.accessToken = QStringLiteral("access-1");
    s.refreshToken = QStringLiteral("refresh-1");
    s.expiresAt = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);
    s.user.id = kUser;
    s.user.displayName = displayName;
    s.user.email = email;
    s.provider = provider;
    m_sessions->save(s);
}

void TestEndpoints::reply(const QList<Response> &responses)
{
    // Answers are handed out by arrival, whatever route was asked for, so their order in the list
    // must match the order of the client's requests. Once the list is used up, further requests
    // get 200 with an empty array. The shared pointer keeps the queue alive after this function
    // returns and lets the lambda take from it without being mutable. A new call to reply throws
    // away answers not yet used.
    auto queue = std::make_shared<QList<Response>>(responses);
    m_server->setHandler([queue](const Request &) {
        return queue->isEmpty() ? Response::json(200, "[]") : queue->takeFirst();
    });
}

// Every call of the wire table by name, with the arguments its row describes.
namespace {
// Gives calls with different result types one common return type by dropping the value. An error
// still gets through, because an exception from the inner task leaves the co_await again; wireForm
// and signedOutSendsNothing depend on that. The task is taken by value so that it lives in this
// coroutine's frame until it has finished.
template <class T>
QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}
} // namespace

// Turns a name from the wire table into a client call. Several arguments are untidy, with outer
// blanks, repeated tags or hues outside the circle, and the table's expected body shows what the
// client makes of them: " \n cats " goes out as cats, hue -30 as 330. A new row in the table needs
// a branch here with exactly the same name.
QCoro::Task<void> TestEndpoints::call(QString name)
{
    NativeSupabaseClient &c = *m_client;
    // Needed by nextDeferredSortOrder, the one call here that takes its session from the caller.
    // When nobody is signed in, an empty session stands in so that reading it does not fail for
    // the other calls.
    const auto session = m_sessions->read().value_or(NativeAuthSession{});
    if (name == "loadDeferredItems") return discard(c.loadDeferredItems());
    else if (name == "loadTrashedDeferredItems") return discard(c.loadTrashedDeferredItems());
    else if (name == "loadFavoriteFolders") return discard(c.loadFavoriteFolders());
    else if (name == "loadFavorites(id)") return discard(c.loadFavorites(kItem));
    else if (name == "loadFavorites()") return discard(c.loadFavorites());
    else if (name == "loadFolderItems") return discard(c.loadFolderItems());
    else if (name == "loadTrashedFavorites") return discard(c.loadTrashedFavorites());
    else if (name == "searchLibraryItems(folder,kind)") return discard(c.searchLibraryItems(" \n cats ", kFolder, QString("image")));
    else if (name == "searchLibraryItems(blank)") return discard(c.searchLibraryItems("   "));
    else if (name == "processLibraryItem") return discard(c.processLibraryItem(kItem));
    else if (name == "processPendingLibraryItems") return discard(c.processPendingLibraryItems(10));
    else if (name == "updateLibraryItem") return discard(c.updateLibraryItem(libraryItem("link"), "  T  ", QString("ignored"), QUrl("https://Example.com/a/"), QMap<QString, QString>{{"k", "v"}}));
    else if (name == "setLibraryItemUserTags") return discard(c.setLibraryItemUserTags(kItem, {" a ", "a", "", "b"}));
    else if (name == "setLibraryItemUserTags(none)") return discard(c.setLibraryItemUserTags(kItem, {" "}));
    else if (name == "addLibraryLink") return discard(c.addLibraryLink(std::nullopt, " https://x.test/p", QString("  n "), kFolder));
    else if (name == "addLibraryLink(blank note)") return discard(c.addLibraryLink(QString(" Title "), "https://x.test/p", QString("  "), kFolder));
    else if (name == "createLibraryDoc") return discard(c.createLibraryDoc(kFolder));
    else if (name == "renameLibraryDoc") return discard(c.renameLibraryDoc(libraryItem("doc"), " New "));
    else if (name == "updateLibraryItemMetadata") return discard(c.updateLibraryItemMetadata(libraryItem("image"), {}));
    else if (name == "createFolder") return discard(c.createFolder(" Name ", -30, QString(" 📁x "), std::nullopt));
    else if (name == "createFolder(parent)") return discard(c.createFolder("Sub", 10, std::nullopt, kOther));
    else if (name == "updateFavoriteFolder") return discard(c.updateFavoriteFolder(kFolder, "N", 725, std::nullopt, QString("  ")));
    else if (name == "updateFavoriteFolder(parent)") return discard(c.updateFavoriteFolder(kFolder, "N", 5, kOther, QString("⭐")));
    else if (name == "reorderFavoriteFolders") return discard(c.reorderFavoriteFolders({kItem, kOther}));
    else if (name == "reorderFavoritesInFolder") return discard(c.reorderFavoritesInFolder(kFolder, {kItem}));
    else if (name == "deleteFavoriteFolder") return discard(c.deleteFavoriteFolder(kFolder));
    else if (name == "moveLibraryItemsToFolder") return discard(c.moveLibraryItemsToFolder({}, kFolder));
    else if (name == "updateDeferred") return discard(c.updateDeferred(deferredItem(DeferredItemType::task), " T ", std::nullopt, std::nullopt, TaskPriority::high, std::nullopt, std::nullopt));
    else if (name == "reorderDeferredItems") return discard(c.reorderDeferredItems({kItem}));
    else if (name == "session:nextDeferredSortOrder") return discard(c.nextDeferredSortOrder(session));
    else if (name == "deleteFavorite") return discard(c.deleteFavorite(libraryItem("link")));
    else if (name == "deleteDeferred(task)") return discard(c.deleteDeferred(deferredItem(DeferredItemType::task)));
    else if (name == "deleteDeferred(readLater)") return discard(c.deleteDeferred(deferredItem(DeferredItemType::readLater)));
    else if (name == "restore(favorite)") return discard(c.restore(NativeTrashEntry{kItem, NativeTrashKind::favorite}));
    else if (name == "restore(readLater)") return discard(c.restore(NativeTrashEntry{kItem, NativeTrashKind::readLater}));
    else if (name == "restore(task)") return discard(c.restore(NativeTrashEntry{kItem, NativeTrashKind::task}));
    else if (name == "purge(task)") return discard(c.purge(NativeTrashEntry{kItem, NativeTrashKind::task}));
    else if (name == "purge(favorite)") return discard(c.purge(NativeTrashEntry{kItem, NativeTrashKind::favorite}));
    else if (name == "ensureProfile") return discard(c.ensureProfile());
    else if (name == "createCanvas") return discard(c.createCanvas(kFolder));
    else if (name == "loadProfile") return discard(c.loadProfile());
    else if (name == "loadAICreditUsage") return discard(c.loadAICreditUsage());
    else if (name == "loadAgentCreditUsage") return discard(c.loadAgentCreditUsage());
    else if (name == "loadStorageUsage") return discard(c.loadStorageUsage());
    else if (name == "loadConsentDecision") return discard(c.loadConsentDecision("third_party_ai", "2026-11-30"));
    else if (name == "recordConsent") return discard(c.recordConsent("agent_chat_tuning", "2026-10-28", true));
    else if (name == "loadMarketingEmailConsentDecision") return discard(c.loadMarketingEmailConsentDecision());
    else if (name == "syncMarketingEmailConsent") return discard(c.syncMarketingEmailConsent(false));
    else if (name == "loadProfileSettings") return discard(c.loadProfileSettings(kUser));
    else if (name == "updateProfile") return discard(c.updateProfile("  Ann ", ProfileAvatarChange::unchanged(), kUser));
    else if (name == "updateProfile(upload)") return discard(c.updateProfile("Ann", ProfileAvatarChange::uploading({"PNGDATA", "image/png"}), kUser));
    else if (name == "updateProfile(upload only)") return discard(c.updateProfile(std::nullopt, ProfileAvatarChange::uploading({"PNGDATA", "image/png"}), kUser));
    else if (name == "updateReadLaterSettings") return discard(c.updateReadLaterSettings(30, true, 3));
    else if (name == "updateLibraryAISettings") return discard(c.updateLibraryAISettings(false));
    else if (name == "loadCanvasConnections") return discard(c.loadCanvasConnections());
    else if (name == "loadCanvasSnapshot") return discard(c.loadCanvasSnapshot(kItem));
    else if (name == "renameCanvas") return discard(c.renameCanvas(kItem, " T "));
    else if (name == "loadSyncableConnections") return discard(c.loadSyncableConnections(kOther));
    else if (name == "adoptGraphConnection") return discard(c.adoptGraphConnection(kOther, kItem));
    else if (name == "deleteGraphConnection") return discard(c.deleteGraphConnection(kOther));
    else if (name == "loadDocBlocks") return discard(c.loadDocBlocks(kItem));
    else if (name == "saveDocBlocks") {
        // The title is left unset, and the expected body accordingly has no title key: a save
        // sends the fields that were filled in and leaves the others on the server alone.
        NativeSupabaseClient::DocSavePayload payload;
        payload.body_text = "x";
        NativeDocBlock block;
        block.type = "paragraph";
        payload.doc_blocks = {block};
        return discard(c.saveDocBlocks(kItem, payload));
    }
    else if (name == "digestChannels") return discard(c.digestChannels());
    else if (name == "digestGetSubscription") return discard(c.digestGetSubscription());
    else if (name == "digestPutSubscription") return discard(c.digestPutSubscription({}, {"in_app"}, std::nullopt));
    else if (name == "digestPutSubscription(hour)") return discard(c.digestPutSubscription({"tech"}, {"in_app", "email"}, 8));
    else if (name == "digestGet()") return discard(c.digestGet(std::nullopt, std::nullopt));
    else if (name == "digestGet(date,lang)") return discard(c.digestGet(QString("2026-01-02"), QString("zh")));
    else if (name == "digestList") return discard(c.digestList());
    // A misspelt name ends the whole run at once, so a row cannot pass without having called
    // anything. The abort below makes it plain that no path leaves this function without a return
    // value.
    qFatal("no call named %s", qPrintable(name));
    std::abort();
}

// ---- The wire table ----

void TestEndpoints::wireForm_data()
{
    // The name serves three times: as the label of the row, as the key for call and, through its
    // session: prefix, as a mark that the signed-out test reads.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<QByteArray>>("replies"); // in order; "[]" after them
    QTest::addColumn<QStringList>("expected");

    // Values of the Prefer header, passed as the third argument of line; empty braces there mean
    // that no such header is expected. With representation the server returns the changed rows,
    // with minimal it returns no body.
    const QString rep = "return=representation", min = "return=minimal";
    auto row = [](const QString &name, QList<QByteArray> replies, QStringList expected) {
        QTest::newRow(qPrintable(name)) << name << replies << expected;
    };
    const QString uid = "user_id=eq." + U;

    // Loads
    row("loadDeferredItems", {}, {line("GET", "/rest/v1/deferred_items?select=*&" + uid + "&deleted_at=is.null&order=sort_order.asc,created_at.desc")});
    // Trashed rows stay in the same table and differ from live ones by a filled deleted_at. The
    // two loads therefore use opposite filters, and the trash is sorted by time of deletion
    // instead of by position.
    row("loadTrashedDeferredItems", {}, {line("GET", "/rest/v1/deferred_items?select=*&" + uid + "&deleted_at=not.is.null&order=deleted_at.desc")});
    row("loadFavoriteFolders", {}, {line("GET", "/rest/v1/favorite_folders?select=*&" + uid + "&order=sort_order.asc")});
    // The variant with an id keeps the user and trash filters and adds a limit of 1 in place of
    // the sort order, so a trashed item is not found by its id.
    row("loadFavorites(id)", {}, {line("GET", "/rest/v1/library_items?select=*&" + uid + "&deleted_at=is.null&id=eq." + I + "&limit=1")});
    row("loadFavorites()", {}, {line("GET", "/rest/v1/library_items?select=*&" + uid + "&deleted_at=is.null&order=created_at.desc")});
    // The request carries no user filter of its own. The third sort key, item_id, settles rows
    // that share both position and creation time, so the order is the same on each load.
    row("loadFolderItems", {}, {line("GET", "/rest/v1/library_folder_items?select=folder_id,item_id,sort_order,created_at&order=sort_order.asc,created_at.asc,item_id.asc")});
    row("loadTrashedFavorites", {}, {line("GET", "/rest/v1/library_items?select=*&" + uid + "&deleted_at=not.is.null&order=deleted_at.desc")});

    // Search and processing
    row("searchLibraryItems(folder,kind)", {R"({"results":[]})"},
        {line("POST", "/functions/v1/search-library-items", {}, R"({"query":"cats","folder_id":")" + F.toUtf8() + R"(","kind":"image","limit":8,"offset":0})")});
    // A query of blanks is trimmed to an empty string and still sent, not refused. Folder and kind
    // were not given, so their keys are missing from the body and not null.
    row("searchLibraryItems(blank)", {R"({"results":[]})"},
        {line("POST", "/functions/v1/search-library-items", {}, R"({"query":"","limit":8,"offset":0})")});
    row("processLibraryItem", {"{}"}, {line("POST", "/functions/v1/process-library-item", {}, R"({"item_id":")" + I.toUtf8() + "\"}")});
    // The default reply is an empty array, so there is no job to process and the one GET is the
    // entire exchange.
    row("processPendingLibraryItems", {}, {line("GET", "/rest/v1/ai_jobs?select=item_id&status=eq.queued&order=created_at.asc&limit=10")});

    // Library items
    row("updateLibraryItem", {arr(libraryRow(kItem)), "[]"},
        {line("PATCH", "/rest/v1/library_items?id=eq." + I + "&" + uid + "&deleted_at=is.null", rep,
              R"({"title":"T","source_url":"https://example.com/a/","canonical_url":"https://example.com/a","source_domain":"example.com","metadata":{"k":"v"}})"),
         line("POST", "/rest/v1/rpc/retry_library_item_ai", {}, R"({"p_item_id":")" + I.toUtf8() + "\"}")});
    // Three steps: read the old tags, delete them, insert the new ones. The list " a ", "a", "",
    // "b" is trimmed, emptied of blanks and freed of repeats, which leaves a and b in their first
    // order. The old tags are read so that they can be put back if the insert fails.
    row("setLibraryItemUserTags", {R"([{"item_id":")" + I.toUtf8() + R"(","tag":"old"}])", "", ""},
        {line("GET", "/rest/v1/library_item_user_tags?select=item_id,tag&item_id=eq." + I + "&order=created_at.asc"),
         line("DELETE", "/rest/v1/library_item_user_tags?item_id=eq." + I),
         line("POST", "/rest/v1/library_item_user_tags", min,
              R"([{"item_id":")" + I.toUtf8() + R"(","tag":"a"},{"item_id":")" + I.toUtf8() + R"(","tag":"b"}])")});
    // Nothing is left of the one blank tag, so there is no insert that could fail and no need to
    // remember the old set; a single DELETE is enough.
    row("setLibraryItemUserTags(none)", {""}, {line("DELETE", "/rest/v1/library_item_user_tags?item_id=eq." + I)});
    // The URL goes out as it was given, with its leading space, while the note "  n " is trimmed.
    // Without a title the p_title key is absent.
    row("addLibraryLink", {arr(libraryRow(kItem))},
        {line("POST", "/rest/v1/rpc/save_library_item_to_folders", rep,
              R"({"p_kind":"link","p_source_url":" https://x.test/p","p_metadata":{"user_note":"n"},"p_folder_ids":[")" + F.toUtf8() + "\"]}")});
    // A note of blanks counts as no note and leaves an empty metadata object, which is still sent.
    // The title loses its outer blanks.
    row("addLibraryLink(blank note)", {arr(libraryRow(kItem))},
        {line("POST", "/rest/v1/rpc/save_library_item_to_folders", rep,
              R"({"p_kind":"link","p_title":"Title","p_source_url":"https://x.test/p","p_metadata":{},"p_folder_ids":[")" + F.toUtf8() + "\"]}")});
    // The link row can be written only after the document exists: its item_id is the id from the
    // first reply. What happens when this second request fails is tested in
    // newDocumentWhoseLinkFails.
    row("createLibraryDoc", {arr(libraryRow(kItem, "doc")), "[]"},
        {line("POST", "/rest/v1/library_items", rep, R"([{"user_id":")" + U.toUtf8() + R"(","kind":"doc","processing_status":"ready","body_text":""}])"),
         line("POST", "/rest/v1/library_folder_items", {}, R"([{"folder_id":")" + F.toUtf8() + R"(","item_id":")" + I.toUtf8() + R"(","sort_order":0}])")});
    // The kind filter is part of the address, so an item of another kind matches no row and cannot
    // be renamed through this call.
    row("renameLibraryDoc", {arr(libraryRow(kItem, "doc"))},
        {line("PATCH", "/rest/v1/library_items?id=eq." + I + "&" + uid + "&kind=eq.doc&deleted_at=is.null", rep, R"({"title":"New"})")});
    row("updateLibraryItemMetadata", {arr(libraryRow(kItem, "image"))},
        {line("PATCH", "/rest/v1/library_items?id=eq." + I + "&" + uid + "&deleted_at=is.null", rep, R"({"metadata":{}})")});

    // Folders
    const QByteArray folder = arr(R"({"id":")" + F.toUtf8() + R"(","name":"N"})");
    // The highest position among the top-level folders is 7, so the new one gets 8. Hue -30 wraps
    // to 330, the name is trimmed, and of " 📁x " the first character alone is kept. The missing
    // parent is left out of the body, though the query for the position does ask for
    // parent_id=is.null.
    row("createFolder", {R"([{"sort_order":7}])", folder},
        {line("GET", "/rest/v1/favorite_folders?select=sort_order&" + uid + "&parent_id=is.null&order=sort_order.desc&limit=1"),
         line("POST", "/rest/v1/favorite_folders", rep,
              R"({"user_id":")" + U.toUtf8() + R"(","name":"Name","color_key":"custom","hue":330,"sort_order":8,"is_default":false,"emoji":"📁"})")});
    // Positions are counted per parent, so the query looks at the siblings below kOther. There are
    // none, and numbering starts at 0. Without an emoji the key is left out.
    row("createFolder(parent)", {"[]", folder},
        {line("GET", "/rest/v1/favorite_folders?select=sort_order&" + uid + "&parent_id=eq." + O + "&order=sort_order.desc&limit=1"),
         line("POST", "/rest/v1/favorite_folders", rep,
              R"({"user_id":")" + U.toUtf8() + R"(","name":"Sub","parent_id":")" + O.toUtf8() + R"(","color_key":"custom","hue":10,"sort_order":0,"is_default":false})")});
    // Hue 725 becomes 5, two full turns of 360 taken off. Unlike a creation, an update sends
    // parent_id and emoji as null, since leaving them out would keep the old values in place.
    row("updateFavoriteFolder", {""},
        {line("PATCH", "/rest/v1/favorite_folders?id=eq." + F + "&" + uid, min, R"({"name":"N","hue":5,"parent_id":null,"emoji":null})")});
    row("updateFavoriteFolder(parent)", {""},
        {line("PATCH", "/rest/v1/favorite_folders?id=eq." + F + "&" + uid, min, R"({"name":"N","hue":5,"parent_id":")" + O.toUtf8() + R"(","emoji":"⭐"})")});
    // One PATCH per id, with the index in the list as the new position: kItem gets 0 and kOther
    // gets 1. These are separate requests, so a failure midway leaves the earlier ones in force.
    row("reorderFavoriteFolders", {"", ""},
        {line("PATCH", "/rest/v1/favorite_folders?id=eq." + I + "&" + uid, min, R"({"sort_order":0})"),
         line("PATCH", "/rest/v1/favorite_folders?id=eq." + O + "&" + uid, min, R"({"sort_order":1})")});
    // Here the row is a link between folder and item, so both ids are needed to address it; an
    // item's position belongs to the folder, not to the item.
    row("reorderFavoritesInFolder", {""},
        {line("PATCH", "/rest/v1/library_folder_items?folder_id=eq." + F + "&item_id=eq." + I, min, R"({"sort_order":0})")});
    row("deleteFavoriteFolder", {""}, {line("POST", "/rest/v1/rpc/delete_favorite_folder", min, R"({"p_folder_id":")" + F.toUtf8() + "\"}")});
    // An empty list is not short-circuited: the procedure is called with an empty array.
    row("moveLibraryItemsToFolder", {""},
        {line("POST", "/rest/v1/rpc/move_library_items_to_folder", {}, R"({"p_item_ids":[],"p_folder_id":")" + F.toUtf8() + "\"}")});

    // Read-later and to-do
    row("updateDeferred", {arr(deferredRow(kItem, "task"))},
        {line("PATCH", "/rest/v1/deferred_items?id=eq." + I + "&item_type=eq.task", rep, R"({"title":"T","priority":"high","status":"pending"})")});
    // The reorder of deferred items filters by user but not by item type, unlike the edit above,
    // so to-dos and read-later entries can share one ordering.
    row("reorderDeferredItems", {""}, {line("PATCH", "/rest/v1/deferred_items?id=eq." + I + "&" + uid, min, R"({"sort_order":0})")});
    // An empty table answers with an empty array, and the call still succeeds. The prefix in the
    // name says that the session came in as an argument.
    row("session:nextDeferredSortOrder", {},
        {line("GET", "/rest/v1/deferred_items?select=sort_order&" + uid + "&deleted_at=is.null&order=sort_order.desc&limit=1")});

    // Trash
    const QByteArray deletedNow = "{\"deleted_at\":\"" + kNow.toUtf8() + "\"}";
    // Moving to the trash and restoring are the same PATCH with deleted_at either filled or null;
    // no row is removed. Deferred items are addressed by id together with their type, library
    // items by id alone.
    row("deleteFavorite", {""}, {line("PATCH", "/rest/v1/library_items?id=eq." + I, min, deletedNow)});
    row("deleteDeferred(task)", {""}, {line("PATCH", "/rest/v1/deferred_items?id=eq." + I + "&item_type=eq.task", min, deletedNow)});
    row("deleteDeferred(readLater)", {""}, {line("PATCH", "/rest/v1/deferred_items?id=eq." + I + "&item_type=eq.read_later", min, deletedNow)});
    row("restore(favorite)", {""}, {line("PATCH", "/rest/v1/library_items?id=eq." + I, min, R"({"deleted_at":null})")});
    row("restore(readLater)", {""}, {line("PATCH", "/rest/v1/deferred_items?id=eq." + I + "&item_type=eq.read_later", min, R"({"deleted_at":null})")});
    row("restore(task)", {""}, {line("PATCH", "/rest/v1/deferred_items?id=eq." + I + "&item_type=eq.task", min, R"({"deleted_at":null})")});
    row("purge(task)", {""}, {line("POST", "/rest/v1/rpc/purge_trashed_deferred_item", {}, R"({"p_deferred_item_id":")" + I.toUtf8() + "\"}")});
    // The file paths are read first, because after the purge the rows that list them can no longer
    // be relied on. Files are then deleted one request each. A blank in a path becomes %20 while
    // the slashes stay, since they separate the parts of the address.
    row("purge(favorite)", {R"([{"storage_path":"u/i/original/a b.png"},{"storage_path":"u/i/preview/b.jpg"}])", "", "", ""},
        {line("GET", "/rest/v1/library_item_assets?select=storage_path&item_id=eq." + I),
         line("POST", "/rest/v1/rpc/purge_trashed_library_item", {}, R"({"p_item_id":")" + I.toUtf8() + "\"}"),
         line("DELETE", "/storage/v1/object/library-assets/u/i/original/a%20b.png"),
         line("DELETE", "/storage/v1/object/library-assets/u/i/preview/b.jpg")});

    // Profile, consents and usage
    const QString profileSelect = "/rest/v1/profiles?select=id,display_name,provider,avatar_url,read_later_expiration_days,"
                                  "read_later_reminder_enabled,read_later_reminder_days,ai_processing_enabled&id=eq." + U;
    // No profile row is a valid answer here, and the call succeeds on the empty array. The next
    // row's call differs: it would go on to create the missing profile.
    row("loadProfile", {}, {line("GET", profileSelect)});
    row("ensureProfile", {arr(profileRow(kUser))}, {line("GET", profileSelect)});
    // The month is the first day of the clock's current month in UTC, so kNow on 1 January 2025
    // gives 2025-01-01.
    row("loadAICreditUsage", {}, {line("GET", "/rest/v1/ai_usage_monthly?select=credits_used&" + uid + "&month_start=eq.2025-01-01")});
    row("loadAgentCreditUsage", {}, {line("POST", "/rest/v1/rpc/get_my_agent_usage", {}, "{}")});
    row("loadStorageUsage", {}, {line("POST", "/rest/v1/rpc/get_my_storage_usage", {}, "{}")});
    row("loadConsentDecision", {}, {line("GET", "/rest/v1/user_consents?select=consent_version,granted&consent_key=eq.third_party_ai")});
    row("recordConsent", {""},
        {line("POST", "/rest/v1/rpc/record_user_consent", {}, R"({"p_consent_key":"agent_chat_tuning","p_consent_version":"2026-10-28","p_granted":true})")});
    row("loadMarketingEmailConsentDecision", {}, {line("GET", "/rest/v1/user_consents?select=granted&consent_key=eq.marketing_email")});
    // The decision is stored first and the mailing service told second. The second request has no
    // body, so wireForm also expects it to have no content type.
    row("syncMarketingEmailConsent", {"", ""},
        {line("POST", "/rest/v1/rpc/record_user_consent", {}, R"({"p_consent_key":"marketing_email","p_consent_version":"2026-11-03","p_granted":false})"),
         line("POST", "/functions/v1/marketing-sync")});
    // Two reads: the profile row and then the signed-in user. The second is sent even though the
    // first found nothing.
    row("loadProfileSettings", {"[]", authUser()}, {line("GET", profileSelect), line("GET", "/auth/v1/user")});
    // The name goes out with its outer blanks, unlike folder names and document titles. It is
    // written in two places, the profile row and the user's own metadata, in that order.
    row("updateProfile", {arr(profileRow(kUser)), authUser()},
        {line("PATCH", "/rest/v1/profiles?id=eq." + U, rep, R"({"display_name":"  Ann "})"),
         line("PUT", "/auth/v1/user", {}, R"({"data":{"display_name":"  Ann "}})")});
    // The query part is the clock's time in milliseconds: 2025-01-01T12:00:00Z is 1735732800
    // seconds, so v=1735732800000. The path stays the same for each upload, and the changing
    // number makes the address of a new picture differ from the old one. The user id in the path
    // is lower-case.
    const QByteArray avatar = (m_server->baseUrl().toString() + "/storage/v1/object/public/profile-avatars/"
                               + uuidText(kUser, UuidCase::Lower) + "/avatar?v=1735732800000").toUtf8();
    // The picture is uploaded before the profile refers to it, so a failed upload leaves the old
    // address in place. Profile row and user metadata then receive the same public URL.
    row("updateProfile(upload)", {"{}", arr(profileRow(kUser)), authUser()},
        {line("POST", "/storage/v1/object/profile-avatars/" + uuidText(kUser, UuidCase::Lower) + "/avatar", {}, "PNGDATA"),
         line("PATCH", "/rest/v1/profiles?id=eq." + U, rep, R"({"display_name":"Ann","avatar_url":")" + avatar + "\"}"),
         line("PUT", "/auth/v1/user", {}, R"({"data":{"display_name":"Ann","avatar_url":")" + avatar + "\"}}")});
    // A new picture alone leaves the stored name as it is.
    row("updateProfile(upload only)", {"{}", arr(profileRow(kUser)), authUser()},
        {line("POST", "/storage/v1/object/profile-avatars/" + uuidText(kUser, UuidCase::Lower) + "/avatar", {}, "PNGDATA"),
         line("PATCH", "/rest/v1/profiles?id=eq." + U, rep, R"({"avatar_url":")" + avatar + "\"}"),
         line("PUT", "/auth/v1/user", {}, R"({"data":{"avatar_url":")" + avatar + "\"}}")});
    // The procedure's empty answer is accepted, and the new settings are read back with a separate
    // GET. The result thus comes from the stored row and not from the arguments.
    row("updateReadLaterSettings", {"", arr(profileRow(kUser))},
        {line("POST", "/rest/v1/rpc/update_read_later_settings", {},
              R"({"p_user_id":")" + U.toUtf8() + R"(","p_expiration_days":30,"p_reminder_enabled":true,"p_reminder_days":3})"),
         line("GET", profileSelect)});
    // Contrast with the row above: this procedure is answered with a profile object. An empty
    // reply would be a decoding error, as profileCallsForAnotherUser shows.
    row("updateLibraryAISettings", {profileRow(kUser), arr(profileRow(kUser))},
        {line("POST", "/rest/v1/rpc/update_library_ai_settings", {}, R"({"p_enabled":false})"), line("GET", profileSelect)});

    // Canvases and connections
    row("loadCanvasConnections", {},
        {line("GET", "/rest/v1/canvas_connections?select=id,source_item_id,target_item_id,kind,weight,explanation,evidence,created_at,updated_at&order=created_at.asc")});
    // The snapshot is null at revision 3, and the load accepts this: a canvas can have a revision
    // without any stored content.
    row("loadCanvasSnapshot", {R"([{"snapshot":null,"snapshot_revision":3}])"},
        {line("GET", "/rest/v1/board_canvases?select=snapshot,snapshot_revision&id=eq." + Il)});
    // A canvas title is sent with its blanks, whereas renameLibraryDoc trims its title. The item
    // is addressed in lower case and must be a live canvas of this user.
    row("renameCanvas", {arr(libraryRow(kItem, "canvas"))},
        {line("PATCH", "/rest/v1/library_items?id=eq." + Il + "&" + uid + "&kind=eq.canvas&deleted_at=is.null", rep, R"({"title":" T "})")});
    // The user in the filter is the call's argument, kOther, and not the signed-in one.
    // Connections whose kind is neither manual nor featured are left out by the server.
    row("loadSyncableConnections", {},
        {line("GET", "/rest/v1/canvas_connections?select=id,source_item_id,target_item_id,kind,evidence&user_id=eq." + O + "&kind=in.(manual,featured)")});
    // The first id picks the connection and the second becomes the canvas_id inside evidence. The
    // body replaces the evidence value as a whole; nothing is merged on the client's side.
    row("adoptGraphConnection", {""},
        {line("PATCH", "/rest/v1/canvas_connections?id=eq." + O, min, R"({"evidence":{"canvas_id":")" + I.toUtf8() + "\"}}")});
    row("deleteGraphConnection", {""}, {line("DELETE", "/rest/v1/canvas_connections?id=eq." + O)});

    // Documents
    row("loadDocBlocks", {}, {line("GET", "/rest/v1/library_items?select=doc_blocks&id=eq." + Il + "&kind=eq.doc&deleted_at=is.null&limit=1")});
    // Asking for the ids of the changed rows is how the client learns whether the save reached a
    // document. A PATCH that matches nothing also answers 200, with an empty array, and
    // documentLoadAndSave expects that to be a failure.
    row("saveDocBlocks", {R"([{"id":")" + I.toUtf8() + "\"}]"},
        {line("PATCH", "/rest/v1/library_items?id=eq." + Il + "&kind=eq.doc&deleted_at=is.null&select=id", rep,
              R"({"body_text":"x","doc_blocks":[{"type":"paragraph"}]})")});

    // Digest
    const QString digest = "/functions/v1/digest-api";
    row("digestChannels", {"{}"}, {line("POST", digest, {}, R"({"action":"channels","lang":"en"})")});
    // Unlike the channel list, this action sends no language. All digest actions share one route
    // and are told apart by the action field.
    row("digestGetSubscription", {"{}"}, {line("POST", digest, {}, R"({"action":"subscription.get"})")});
    row("digestPutSubscription", {"{}"}, {line("POST", digest, {}, R"({"action":"subscription.put","channelKeys":[],"channels":["in_app"]})")});
    // The hour is an optional field: with 8 the key is there, while in the row above, without an
    // hour, it is missing and not null.
    row("digestPutSubscription(hour)", {"{}"},
        {line("POST", digest, {}, R"({"action":"subscription.put","channelKeys":["tech"],"channels":["in_app","email"],"deliveryHour":8})")});
    // Date and language are left out when not given, so the choice of issue falls to the server.
    row("digestGet()", {"{}"}, {line("POST", digest, {}, R"({"action":"digest.get"})")});
    row("digestGet(date,lang)", {"{}"}, {line("POST", digest, {}, R"({"action":"digest.get","date":"2026-01-02","lang":"zh"})")});
    row("digestList", {"{}"}, {line("POST", digest, {}, R"({"action":"digest.list"})")});
}

void TestEndpoints::wireForm()
{
    QFETCH(QString, name);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QStringList, expected);
    QList<Response> responses;
    // Scripts 200 throughout, even for inserts and deletes where a real server may say 201 or 204;
    // the other statuses have tests of their own.
    for (const auto &body : replies)
        responses << Response::json(200, body);
    reply(responses);

    const auto out = run(call(name));
    // Reports the client's own message before the requests are compared, so an undecodable reply
    // is not mistaken for a wrong request.
    if (!out.ok())
        QFAIL(qPrintable("failed: " + NativeSupabaseClient::userFacingMessage(out.error)));
    // Compares the entire list, so an extra, missing or reordered request fails just as a wrong
    // body does.
    QCOMPARE(sent(), expected);
    // The pipeline's own headers: the public key and bearer token always, the JSON
    // type exactly when a JSON body goes out.
    for (const auto &r : m_server->requests()) {
        QCOMPARE(r.header("apikey"), QByteArray("anon-key"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer access-1"));
        // The avatar upload is the one call in the table whose body is raw bytes, and it carries
        // the picture's type instead of the JSON type.
        if (r.target.startsWith("/storage/v1/object/profile-avatars/"))
            QCOMPARE(r.header("Content-Type"), QByteArray("image/png"));
        else if (!r.body.isEmpty())
            QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        else
            QVERIFY(!r.hasHeader("Content-Type"));
    }
}

void TestEndpoints::signedOutSendsNothing_data()
{
    // Reuses the whole wire table, columns included, so a call added there is checked for the
    // signed-out case as well. Replies and expected lines are ignored by this test.
    wireForm_data();
    // Calls whose requests carry a fresh random id: only the signed-out case here.
    QTest::newRow("createCanvas") << QString("createCanvas") << QList<QByteArray>{} << QStringList{};
}

void TestEndpoints::signedOutSendsNothing()
{
    QFETCH(QString, name);
    if (name.startsWith("session:"))
        QSKIP("takes the session from its caller");
    // init has already signed in, so the session has to be taken away before the call is made.
    m_sessions->clear();
    const auto out = run(call(name));
    QVERIFY(hasKind(out, Kind::notAuthenticated));
    // The error alone would not be enough: a call that sent something first and then noticed the
    // missing session would pass the line above and fail here.
    QCOMPARE(m_server->requests().size(), 0);
}

// ---- Library loads, search and processing ----

void TestEndpoints::searchFallbackChain_data()
{
    QTest::addColumn<int>("function"); // status of each route; 200 answers well
    QTest::addColumn<QByteArray>("functionBody");
    QTest::addColumn<int>("withConfidence");
    QTest::addColumn<int>("plain");
    QTest::addColumn<QStringList>("routes");
    QTest::addColumn<int>("errorStatus"); // -1: the search succeeds

    // Three routes in the order in which they are tried. The table says how each answers and which
    // of them must have been asked; a route after the first good answer may not appear.
    const QString fn = "/functions/v1/search-library-items", rpc1 = "/rest/v1/rpc/search_library_items_with_confidence",
                  rpc2 = "/rest/v1/rpc/search_library_items";
    QTest::newRow("function answers") << 200 << QByteArray(R"({"results":[]})") << 200 << 200 << QStringList{fn} << -1;
    QTest::newRow("function 404, first procedure") << 404 << QByteArray("{}") << 200 << 200 << QStringList{fn, rpc1} << -1;
    // Status 200 is not enough: a body without the results key counts as a failed route, and the
    // search moves on to the first procedure.
    QTest::newRow("function without results") << 200 << QByteArray("{}") << 200 << 200 << QStringList{fn, rpc1} << -1;
    QTest::newRow("two fail, second procedure") << 500 << QByteArray("{}") << 500 << 200 << QStringList{fn, rpc1, rpc2} << -1;
    // Each route fails with a status of its own, 500, 404 and 400, so the expected 400 proves that
    // the error of the last attempt is reported and not that of the first.
    QTest::newRow("all fail: the last error") << 500 << QByteArray("{}") << 404 << 400 << QStringList{fn, rpc1, rpc2} << 400;
}

void TestEndpoints::searchFallbackChain()
{
    QFETCH(int, function);
    QFETCH(QByteArray, functionBody);
    QFETCH(int, withConfidence);
    QFETCH(int, plain);
    QFETCH(QStringList, routes);
    QFETCH(int, errorStatus);
    // Confidence and best-match flag sit on the row itself, so the checks further down show that
    // both survive decoding, whichever procedure delivered them.
    const QByteArray note = arr(libraryRow(kItem, "note", R"(,"confidence":0.9,"is_best_match":true)"));
    m_server->setHandler([=](const Request &r) {
        if (r.target.startsWith("/functions/v1/search-library-items"))
            return Response::json(function, function == 200 ? functionBody : QByteArray(R"({"message":"fn"})"));
        // The longer route must be tested before the plain one. Its address starts with the plain
        // procedure's whole path, so in the other order the plain branch would catch both and the
        // two statuses could not differ.
        if (r.target.startsWith("/rest/v1/rpc/search_library_items_with_confidence"))
            return Response::json(withConfidence, withConfidence == 200 ? note : QByteArray(R"({"message":"c"})"));
        if (r.target.startsWith("/rest/v1/rpc/search_library_items"))
            return Response::json(plain, plain == 200 ? note : QByteArray(R"({"message":"p"})"));
        return Response::json(200, "[]");
    });
    const auto out = run(m_client->searchLibraryItems(" q ", std::nullopt, std::nullopt));
    // Keeps the search routes alone. A found item may lead to more requests to complete it; the
    // handler's last branch answers those with an empty array, and they do not belong to the chain
    // under test.
    QStringList hit;
    for (const auto &r : m_server->requests())
        if (r.target.contains("search"))
            hit << QString::fromUtf8(r.target);
    QCOMPARE(hit, routes);
    // Both procedures receive the same arguments: " q " trimmed to q, and the default page of 8
    // from offset 0.
    for (const auto &r : m_server->requests())
        if (r.target.startsWith("/rest/v1/rpc/search"))
            QCOMPARE(EndpointWire::canonicalBody(r.body), EndpointWire::canonicalBody(R"({"p_query":"q","p_limit":8,"p_offset":0})"));
    if (errorStatus >= 0) {
        QCOMPARE(serverStatus(out), errorStatus);
    } else {
        QVERIFY(out.ok());
        // With one route the function itself answered, with an empty result list, so there is no
        // item to look at. With more, a procedure supplied the single note.
        if (routes.size() > 1) {
            QCOMPARE(out.value->size(), 1);
            QCOMPARE(out.value->first().confidence, std::optional<double>(0.9));
            QVERIFY(out.value->first().isBestMatch);
        }
    }
}

void TestEndpoints::jobClampAndDeduplication_data()
{
    // The limit is held between 1 and 20: 0 and -5 are raised to 1, 50 is cut to 20, and 10 passes
    // unchanged.
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("sentLimit");
    QTest::newRow("0") << 0 << "limit=1";
    QTest::newRow("10") << 10 << "limit=10";
    QTest::newRow("50") << 50 << "limit=20";
    QTest::newRow("negative") << -5 << "limit=1";
}

void TestEndpoints::jobClampAndDeduplication()
{
    QFETCH(int, limit);
    QFETCH(QString, sentLimit);
    // The first item is queued twice and the second once. The server hands out these three jobs
    // whatever limit was asked for, so the walk below does not depend on the row.
    const QByteArray jobs = R"([{"item_id":")" + I.toUtf8() + R"("},{"item_id":")" + I.toUtf8() + R"("},{"item_id":")"
        + O.toUtf8() + R"(","status":"queued"}])";
    m_server->setHandler([=](const Request &r) {
        if (r.target.startsWith("/rest/v1/ai_jobs"))
            return Response::json(200, jobs);
        // The first item's processing fails; the walk goes on.
        if (r.body.contains(I.toUtf8()))
            return Response::json(500, R"({"message":"boom"})");
        return Response::json(200, "{}");
    });
    const auto out = run(m_client->processPendingLibraryItems(limit));
    QVERIFY(out.ok());
    // Matching the end of the address tells limit=1 from limit=10; a search for the text anywhere
    // in it would accept either.
    QVERIFY(m_server->requests().first().target.endsWith(sentLimit.toUtf8()));
    QStringList processed;
    for (const auto &r : m_server->requests())
        if (r.target == "/functions/v1/process-library-item")
            processed << EndpointWire::canonicalBody(r.body);
    // Two requests for three jobs: the repeated item is processed once, order is kept, and the
    // second item gets its turn although the first one's processing ended with 500. The call as a
    // whole still succeeds.
    QCOMPARE(processed, QStringList({"{\"item_id\":\"" + I + "\"}", "{\"item_id\":\"" + O + "\"}"}));

    // No jobs: nothing processed.
    m_server->clearRequests();
    // One empty answer, so the single request counted below is the job query itself.
    reply({Response::json(200, "[]")});
    QVERIFY(run(m_client->processPendingLibraryItems(limit)).ok());
    QCOMPARE(m_server->requests().size(), 1);
}

void TestEndpoints::loadCompletesWithTagsAndPictures()
{
    // Three kinds at once, to show which of them take part in which follow-up query. The shared
    // ids are simply reused; kFolder stands for a note here.
    const QUuid link = kItem, doc = kOther, note = kFolder;
    const QByteArray rows = "[" + libraryRow(link, "link") + "," + libraryRow(doc, "doc") + "," + libraryRow(note, "note") + "]";
    // Answers by route, not by order, so the order of the follow-up requests is observed below and
    // not imposed by the script.
    m_server->setHandler([=](const Request &r) {
        if (r.target.startsWith("/rest/v1/library_items"))
            return Response::json(200, rows);
        if (r.target.startsWith("/rest/v1/library_item_user_tags"))
            return Response::json(200, R"([{"item_id":")" + uuidText(note).toUtf8() + R"(","tag":"x"},{"item_id":")"
                                           + uuidText(note).toUtf8() + R"(","tag":"a"}])");
        if (r.target.startsWith("/rest/v1/library_item_assets"))
            return Response::json(200, R"([{"item_id":")" + uuidText(link).toUtf8()
                                           + R"(","storage_path":"u/l/preview/p.jpg","asset_role":"preview","sort_order":0}])");
        return Response::json(200, R"({"signedURL":"/object/sign/library-assets/u/l/preview/p.jpg?token=t"})");
    });
    const auto out = run(m_client->loadFavorites());
    QVERIFY(out.ok());
    const QStringList targets = [&] {
        QStringList t;
        for (const auto &r : m_server->requests())
            t << QString::fromUtf8(r.target);
        return t;
    }();
    // Four requests: the items, their tags, the file rows and one signature. The tag query names
    // all three items, the file query just the link, because the doc and the note take no picture
    // from there.
    QCOMPARE(targets.size(), 4);
    QCOMPARE(targets.at(1), "/rest/v1/library_item_user_tags?select=item_id,tag&item_id=in.(" + uuidText(link) + ","
                                + uuidText(doc) + "," + uuidText(note) + ")&order=created_at.asc");
    QCOMPARE(targets.at(2), "/rest/v1/library_item_assets?select=item_id,storage_path,asset_role,sort_order,mime_type,"
                            "byte_size,checksum&item_id=in.(" + uuidText(link) + ")&order=sort_order.asc");
    QCOMPARE(targets.at(3), QString("/storage/v1/object/sign/library-assets/u/l/preview/p.jpg"));
    const auto &items = *out.value;
    // The signature came back as a path relative to the storage service, so the client puts the
    // server's address and /storage/v1 in front and keeps the token.
    QCOMPARE(items.at(0).imageURL->toString(),
             m_server->baseUrl().toString() + "/storage/v1/object/sign/library-assets/u/l/preview/p.jpg?token=t");
    // The tags stay in the order of the reply, x before a, which is the creation order the query
    // asked for; they are not sorted by name.
    QCOMPARE(items.at(2).userTags, QStringList({"x", "a"}));
    QCOMPARE(items.at(0).userTags, QStringList());

    // Trashed items: pictures, no tags.
    m_server->clearRequests();
    QVERIFY(run(m_client->loadTrashedFavorites()).ok());
    for (const auto &r : m_server->requests())
        QVERIFY(!r.target.contains("user_tags"));
    // Items, file rows and one signature; the missing fourth request is the tag query.
    QCOMPARE(m_server->requests().size(), 3);
}

void TestEndpoints::longLibrariesQueryInChunks()
{
    // 250 different ids make two chunks of 100 and a rest of 50. Each item starts with the tag
    // kept, so a successful load must replace it and a failed one must leave it.
    QList<NativeLibraryItem> items;
    for (int i = 0; i < 250; ++i) {
        auto item = libraryItem("link", QUuid::createUuid());
        item.userTags = {"kept"};
        items << item;
    }
    items << items.first(); // the same item twice: asked for once, tagged twice
    // Both counters are captured by reference, so later phases can steer the same handler from
    // outside. A failAt of -1 matches no request index, so nothing fails in the first phase.
    int failAt = -1;
    int seen = 0;
    m_server->setHandler([&](const Request &r) {
        const int index = seen++;
        if (index == failAt)
            return Response::json(500, R"({"message":"boom"})");
        // Cuts the id list out of the address: 4 is the length of in.( and the list ends at the
        // next closing bracket.
        const QByteArray inner = r.target.mid(r.target.indexOf("in.(") + 4);
        const QList<QByteArray> ids = inner.left(inner.indexOf(')')).split(',');
        QJsonArray rows;
        // The tag is made from the id's own first eight characters, so the check below can tell
        // that an item received its own tag and not one from another item or chunk.
        for (const auto &id : ids)
            rows.append(QJsonObject{{"item_id", QString::fromLatin1(id)}, {"tag", QString::fromLatin1(id.left(8))}});
        return Response::json(200, QJsonDocument(rows).toJson(QJsonDocument::Compact));
    });
    const auto session = *m_sessions->read();
    const auto out = run(m_client->attachLibraryUserTags(items, session));
    QCOMPARE(m_server->requests().size(), 3);
    auto idsIn = [](const QByteArray &target) {
        const QByteArray inner = target.mid(target.indexOf("in.(") + 4);
        return inner.left(inner.indexOf(')')).split(',').size();
    };
    QCOMPARE(idsIn(m_server->requests().at(0).target), 100);
    QCOMPARE(idsIn(m_server->requests().at(1).target), 100);
    QCOMPARE(idsIn(m_server->requests().at(2).target), 50);
    // 251 items come back for 250 queried ids: the repeated item is dropped from the query but
    // kept in the result, at its place in the list.
    QCOMPARE(out.value->size(), 251);
    for (const auto &item : *out.value)
        QCOMPARE(item.userTags, QStringList({uuidText(item.id).left(8)}));

    // One chunk failing fails the whole attachment: the items come back as they were.
    m_server->clearRequests();
    // The counter must start again from 0, or the indexes would run on from the first phase and
    // failAt would not hit the second chunk.
    seen = 0;
    failAt = 1;
    const auto failed = run(m_client->attachLibraryUserTags(items, session));
    QVERIFY(failed.ok());
    // The call reports success with the untouched items, even those whose chunk had been answered.
    // Tags are an extra here, and a failure to load them must not cost the user the library.
    QCOMPARE(*failed.value, items);

    // The asset query is cut the same way.
    m_server->clearRequests();
    // No file rows are returned, so no signing follows, and the three requests counted below are
    // the asset queries alone.
    reply({});
    QVERIFY(run(m_client->attachSignedAssetURLs(items, session)).ok());
    QCOMPARE(m_server->requests().size(), 3);
}

// ---- Item edits and tags ----

void TestEndpoints::itemEditFields_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QVariant>("body");
    QTest::addColumn<QVariant>("url");
    QTest::addColumn<QByteArray>("expected");
    const QString t130(130, u't');
    // A link edit sends three forms of the address: as given, without a trailing slash and just
    // the host. This one has no slash to remove, so the first two are equal.
    QTest::newRow("link, URL without trailing slash") << "link" << "T" << QVariant() << QVariant("https://x.test/a")
        << QByteArray(R"({"title":"T","source_url":"https://x.test/a","canonical_url":"https://x.test/a","source_domain":"x.test"})");
    // Without a host the source_domain key is left out, while the canonical form still loses its
    // trailing slash.
    QTest::newRow("link, URL without host") << "link" << "T" << QVariant() << QVariant("file:///tmp/a/")
        << QByteArray(R"({"title":"T","source_url":"file:///tmp/a/","canonical_url":"file:///tmp/a"})");
    QTest::newRow("link without URL") << "link" << "T" << QVariant() << QVariant() << QByteArray(R"({"title":"T"})");
    // URL and text are passed but belong to other kinds, so the body holds the title alone: the
    // URL counts for links, the text for stickers.
    QTest::newRow("note with URL and text") << "note" << "T" << QVariant("text") << QVariant("https://x.test/a")
                                            << QByteArray(R"({"title":"T"})");
    QTest::newRow("sticker text trimmed") << "sticker" << "T" << QVariant(" \n hi \n") << QVariant()
                                          << QByteArray(R"({"title":"T","body_text":"hi"})");
    // For a sticker, blank text means that it was emptied, so it is sent as an empty string.
    // Leaving the key out would keep the old text.
    QTest::newRow("sticker text of blanks is sent empty") << "sticker" << "T" << QVariant("  ") << QVariant()
                                                          << QByteArray(R"({"title":"T","body_text":""})");
    // A blank title counts as no change. The body is then an empty object, yet the PATCH is still
    // sent, since its reply provides the item to return.
    QTest::newRow("blank title left out") << "image" << "   " << QVariant() << QVariant() << QByteArray("{}");
    // 130 characters are cut to 120 and the edit goes through. A document rename treats its title
    // differently and refuses 121 characters.
    QTest::newRow("long title cut") << "image" << t130 << QVariant() << QVariant()
                                    << QByteArray("{\"title\":\"" + QByteArray(120, 't') + "\"}");
}

void TestEndpoints::itemEditFields()
{
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QVariant, body);
    QFETCH(QVariant, url);
    QFETCH(QByteArray, expected);
    // The re-processing request fails: the edit still counts, marked as pending.
    reply({Response::json(200, arr(libraryRow(kItem, kind, R"(,"processing_status":"ready")"))),
           Response::json(500, R"({"message":"busy"})")});
    const auto out = run(m_client->updateLibraryItem(
        libraryItem(kind), title, body.isValid() ? std::optional<QString>(body.toString()) : std::nullopt,
        url.isValid() ? std::optional<QUrl>(QUrl(url.toString())) : std::nullopt, std::nullopt));
    QVERIFY(out.ok());
    // The server's row said ready, so pending can only have been set by the client after the edit.
    // The failed request for re-processing does not turn the edit into a failure.
    QCOMPARE(out.value->processingStatus, QString("pending"));
    QCOMPARE(m_server->requests().size(), 2);
    QCOMPARE(EndpointWire::canonicalBody(m_server->requests().first().body), EndpointWire::canonicalBody(expected));
    QCOMPARE(m_server->requests().at(1).target, QByteArray("/rest/v1/rpc/retry_library_item_ai"));
}

void TestEndpoints::itemEditOfTrashedItem()
{
    // The PATCH filters on deleted_at being null, so a trashed item matches no row and the server
    // answers 200 with an empty array.
    reply({Response::json(200, "[]")});
    const auto out = run(m_client->updateLibraryItem(libraryItem("link"), "T", {}, {}, {}));
    QVERIFY(hasKind(out, Kind::invalidResponse));
    QCOMPARE(m_server->requests().size(), 1); // no re-processing request
}

void TestEndpoints::tagReplacementKeepsOldTagsOnFailure()
{
    const QByteArray old = R"([{"item_id":")" + I.toUtf8() + R"(","tag":"old1"},{"item_id":")" + I.toUtf8() + R"(","tag":"old2"}])";
    // In order: the old tags are read, the delete succeeds, the insert of the new tag fails, and
    // the old tags are put back. Delete and insert are separate requests, so without that fourth
    // one the item would be left with no tags.
    reply({Response::json(200, old), Response::json(204, ""), Response::json(500, R"({"message":"insert failed"})"),
           Response::json(201, "")});
    auto out = run(m_client->setLibraryItemUserTags(kItem, {"new"}));
    // The caller sees the insert's error even though the restoring request succeeded; the tags
    // were not changed as asked.
    QCOMPARE(serverStatus(out), 500);
    QCOMPARE(sent(), QStringList({
        line("GET", "/rest/v1/library_item_user_tags?select=item_id,tag&item_id=eq." + I + "&order=created_at.asc"),
        line("DELETE", "/rest/v1/library_item_user_tags?item_id=eq." + I),
        line("POST", "/rest/v1/library_item_user_tags", "return=minimal", R"([{"item_id":")" + I.toUtf8() + R"(","tag":"new"}])"),
        line("POST", "/rest/v1/library_item_user_tags", "return=minimal",
             R"([{"item_id":")" + I.toUtf8() + R"(","tag":"old1"},{"item_id":")" + I.toUtf8() + R"(","tag":"old2"}])"),
    }));

    // The old set cannot be read: nothing is deleted.
    m_server->clearRequests();
    reply({Response::json(500, R"({"message":"read failed"})")});
    out = run(m_client->setLibraryItemUserTags(kItem, {"new"}));
    QCOMPARE(serverStatus(out), 500);
    // The delete waits for the old tags to be read. If that fails, there would be nothing to
    // restore from, so the call stops after its first request.
    QCOMPARE(m_server->requests().size(), 1);
}

void TestEndpoints::renameRefusesBadTitles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blanks") << " \n " << true;
    QTest::newRow("121 characters") << QString(121, u'x') << true;
    // Signed out as well, so the result shows the order of the checks: the title is judged first,
    // and the caller gets the title error, not notAuthenticated.
    QTest::newRow("checked before the session") << "" << false;
}

void TestEndpoints::renameRefusesBadTitles()
{
    QFETCH(QString, title);
    QFETCH(bool, signedIn);
    if (!signedIn)
        m_sessions->clear();
    const auto out = run(m_client->renameLibraryDoc(libraryItem("doc"), title));
    const auto *e = out.errorAs<NativeSupabaseError>();
    // No request was sent, so the client itself made this error and gave it the shape of a
    // server's 400, with a sentence meant for the user.
    QVERIFY(e && e->isServer());
    QCOMPARE(e->statusCode(), 400);
    QCOMPARE(e->message(), QString("A title is required."));
    QCOMPARE(m_server->requests().size(), 0);
}

void TestEndpoints::newDocumentWhoseLinkFails()
{
    reply({Response::json(201, arr(libraryRow(kItem, "doc"))), Response::json(409, R"({"message":"link refused"})"),
           Response::json(204, "")});
    const auto out = run(m_client->createLibraryDoc(kFolder));
    // The failed link decides the outcome. The new document is moved to the trash so that it does
    // not stay behind outside the folder it was meant for; the third request below is that undo.
    QCOMPARE(serverStatus(out), 409);
    QCOMPARE(sent().size(), 3);
    QCOMPARE(sent().at(2), line("PATCH", "/rest/v1/library_items?id=eq." + I, "return=minimal",
                                "{\"deleted_at\":\"" + kNow.toUtf8() + "\"}"));

    // The undo failing too changes nothing for the caller.
    m_server->clearRequests();
    reply({Response::json(201, arr(libraryRow(kItem, "doc"))), Response::json(409, R"({"message":"link refused"})"),
           Response::json(500, R"({"message":"undo failed"})")});
    QCOMPARE(serverStatus(run(m_client->createLibraryDoc(kFolder))), 409);
}

// ---- Folders ----

void TestEndpoints::folderNormalisation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("emoji");
    QTest::addColumn<QVariant>("sentEmoji"); // invalid: left out of a creation, null in an update
    QTest::newRow("blank emoji") << " Name " << "  " << QVariant();
    // The hand and its skin tone are two code points but one visible character, so both must be
    // kept. Cutting after the first code point would change the picture, and cutting after one
    // QChar would leave half of a surrogate pair.
    QTest::newRow("first composed character") << "Name" << QString::fromUtf8(" 👍🏽ok") << QVariant(QString::fromUtf8("👍🏽"));
    // A flag consists of two regional letters. Of the two flags given, exactly the first pair may
    // remain.
    QTest::newRow("flag") << "Name" << QString::fromUtf8("🇨🇳🇯🇵") << QVariant(QString::fromUtf8("🇨🇳"));
    // The letter and its combining accent belong together. The field takes any first character,
    // not just emoji.
    QTest::newRow("letter with combining mark") << "Name" << QString::fromUtf8("e\u0301x") << QVariant(QString::fromUtf8("e\u0301"));
    QTest::newRow("name of blanks") << " \n\t " << "x" << QVariant();
}

void TestEndpoints::folderNormalisation()
{
    QFETCH(QString, name);
    QFETCH(QString, emoji);
    QFETCH(QVariant, sentEmoji);
    // One script for two calls: the creation uses the first two answers, the position query and
    // the insert, and the update uses the third. This is why the bodies are read from requests 1
    // and 2 below.
    reply({Response::json(200, "[]"), Response::json(201, arr(R"({"id":")" + F.toUtf8() + R"(","name":"Name"})")),
           Response::json(204, "")});
    const auto created = run(m_client->createFolder(name, 0, emoji, std::nullopt));
    const auto updated = run(m_client->updateFavoriteFolder(kFolder, name, 0, std::nullopt, emoji));
    // Decides from the input which outcome to expect. A name of blanks is refused by both calls
    // before anything is sent, so there are no bodies to compare.
    if (TextUtil::trimmed(name).isEmpty()) {
        QVERIFY(hasKind(created, Kind::favoriteFolderNameRequired));
        QVERIFY(hasKind(updated, Kind::favoriteFolderNameRequired));
        QCOMPARE(m_server->requests().size(), 0);
        return;
    }
    QVERIFY(created.ok());
    QVERIFY(updated.ok());
    const QJsonObject create = QJsonDocument::fromJson(m_server->requests().at(1).body).object();
    const QJsonObject update = QJsonDocument::fromJson(m_server->requests().at(2).body).object();
    QCOMPARE(create.value("name").toString(), QString("Name"));
    if (sentEmoji.isValid()) {
        QCOMPARE(create.value("emoji").toString(), sentEmoji.toString());
        QCOMPARE(update.value("emoji").toString(), sentEmoji.toString());
    } else {
        // A creation leaves the key out while an update must contain an explicit null. The second
        // check does tell the two apart, because a missing key reads as undefined, for which
        // isNull is false.
        QVERIFY(!create.contains("emoji"));
        QVERIFY(update.value("emoji").isNull());
    }
}

void TestEndpoints::backendWithoutNesting()
{
    // The two ways such a backend refuses the column: in a filter and in a body.
    QByteArray filterRefusal = R"({"code":"42703","message":"column favorite_folders.parent_id does not exist"})";
    QByteArray refusal = R"({"code":"PGRST204","message":"Could not find the 'parent_id' column of 'favorite_folders' in the schema cache"})";
    // Captures the refusals by reference, so the last phase can change the wording without a new
    // handler. The address is tested before the body, so a request with the column in its filter
    // gets the filter's form of refusal.
    m_server->setHandler([&](const Request &r) {
        if (r.target.contains("parent_id"))
            return Response::json(400, filterRefusal);
        if (r.body.contains("parent_id"))
            return Response::json(400, refusal);
        if (r.method == "GET")
            return Response::json(200, R"([{"sort_order":2}])");
        if (r.method == "POST")
            return Response::json(201, arr(R"({"id":")" + F.toUtf8() + R"(","name":"Top"})"));
        return Response::json(204, "");
    });
    const QString uid = "user_id=eq." + U;

    // A top-level folder does not need the column: the position query is refused, repeated without
    // the parent filter, and answered with 2, so the new folder gets 3. The insert never mentions
    // a parent.
    const auto top = run(m_client->createFolder("Top", 0, std::nullopt, std::nullopt));
    QVERIFY(top.ok());
    QCOMPARE(sent(), QStringList({
        line("GET", "/rest/v1/favorite_folders?select=sort_order&" + uid + "&parent_id=is.null&order=sort_order.desc&limit=1"),
        line("GET", "/rest/v1/favorite_folders?select=sort_order&" + uid + "&order=sort_order.desc&limit=1"),
        line("POST", "/rest/v1/favorite_folders", "return=representation",
             R"({"user_id":")" + U.toUtf8() + R"(","name":"Top","color_key":"custom","hue":0,"sort_order":3,"is_default":false})"),
    }));

    m_server->clearRequests();
    // With a parent there is no retry, since a folder created without it would land at the top
    // level. The call stops after the refused query and reports that nesting is unavailable.
    const auto sub = run(m_client->createFolder("Sub", 0, std::nullopt, kOther));
    QVERIFY(hasKind(sub, Kind::favoriteFolderNestingUnavailable));
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().method, QByteArray("GET"));

    m_server->clearRequests();
    // The parent was null anyway, so dropping the key from the second attempt loses nothing. Name,
    // hue and emoji are sent again unchanged.
    QVERIFY(run(m_client->updateFavoriteFolder(kFolder, "Top", 0, std::nullopt, std::nullopt)).ok());
    QCOMPARE(sent(), QStringList({
        line("PATCH", "/rest/v1/favorite_folders?id=eq." + F + "&" + uid, "return=minimal", R"({"name":"Top","hue":0,"parent_id":null,"emoji":null})"),
        line("PATCH", "/rest/v1/favorite_folders?id=eq." + F + "&" + uid, "return=minimal", R"({"name":"Top","hue":0,"emoji":null})"),
    }));

    m_server->clearRequests();
    // Here the refused key held a real parent. Retrying without it would report success for a move
    // that did not happen, so the single attempt ends in the nesting error.
    QVERIFY(hasKind(run(m_client->updateFavoriteFolder(kFolder, "Top", 0, kOther, std::nullopt)),
                    Kind::favoriteFolderNestingUnavailable));
    QCOMPARE(m_server->requests().size(), 1);

    // A message that names the column without saying it is missing is a plain server error.
    m_server->clearRequests();
    filterRefusal = R"({"message":"parent_id must reference a folder of yours"})";
    QCOMPARE(serverStatus(run(m_client->createFolder("Sub", 0, std::nullopt, kOther))), 400);
}

void TestEndpoints::reorderFailingMidway()
{
    // The counter starts at 0, so failAt 2 means the third request. Both are captured by reference
    // and set again for the second phase.
    int count = 0;
    int failAt = 2;
    m_server->setHandler([&](const Request &) {
        return count++ == failAt ? Response::json(500, R"({"message":"boom"})") : Response::json(204, "");
    });
    QList<QUuid> ids;
    for (int i = 0; i < 5; ++i)
        ids << QUuid::createUuid();
    QCOMPARE(serverStatus(run(m_client->reorderFavoriteFolders(ids))), 500);
    // Three of five were sent: two succeeded, the third failed and the rest were not tried. The
    // two positions already written are not taken back.
    QCOMPARE(m_server->requests().size(), 3);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(m_server->requests().at(i).target.contains(uuidText(ids.at(i)).toUtf8()));
        QCOMPARE(EndpointWire::canonicalBody(m_server->requests().at(i).body), QString("{\"sort_order\":%1}").arg(i));
    }

    // The handler keeps counting across phases, so the counter has to be reset; with failAt 1 the
    // second of four requests fails.
    m_server->clearRequests();
    count = 0;
    failAt = 1;
    QCOMPARE(serverStatus(run(m_client->reorderDeferredItems(ids.mid(0, 4)))), 500);
    QCOMPARE(m_server->requests().size(), 2);

    // An empty list sends nothing, but still needs a session.
    m_server->clearRequests();
    QVERIFY(run(m_client->reorderFavoritesInFolder(kFolder, {})).ok());
    QCOMPARE(m_server->requests().size(), 0);
    m_sessions->clear();
    QVERIFY(hasKind(run(m_client->reorderFavoriteFolders({})), Kind::notAuthenticated));
}

// ---- Read-later and to-do ----

Q_DECLARE_METATYPE(DeferredItem)

void TestEndpoints::deferredEdit_data()
{
    // A type of one's own in a test column needs the metatype declaration above, which has to come
    // before this use.
    QTest::addColumn<DeferredItem>("item");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QVariant>("url");
    QTest::addColumn<QVariant>("notes");
    QTest::addColumn<QVariant>("remindAt");
    QTest::addColumn<QVariant>("status");
    QTest::addColumn<QByteArray>("expected");

    const QDateTime r1(QDate(2025, 2, 1), QTime(9, 0), Qt::UTC), done(QDate(2024, 12, 1), QTime(8, 0), Qt::UTC);
    const QVariant none;
    DeferredItem task = deferredItem(DeferredItemType::task);
    DeferredItem reminded = task;
    reminded.remindAt = r1;
    // Null is sent because the item had a reminder and the edit has none. The next row has none on
    // either side, and its key is left out.
    QTest::newRow("reminder cleared is sent as null") << reminded << "T" << none << none << none << none
        << QByteArray(R"({"title":"T","priority":"normal","status":"pending","remind_at":null})");
    QTest::newRow("no reminder before or after: left out") << task << "T" << none << none << none << none
        << QByteArray(R"({"title":"T","priority":"normal","status":"pending"})");
    QTest::newRow("new reminder") << task << "T" << none << none << QVariant(r1) << none
        << QByteArray(R"({"title":"T","priority":"normal","status":"pending","remind_at":"2025-02-01T09:00:00Z"})");
    DeferredItem noted = task;
    noted.notes = "old";
    // Blank notes mean that they were removed, so null is sent if there were any before; without
    // earlier notes the key is absent.
    QTest::newRow("notes cleared") << noted << "T" << none << QVariant("  ") << none << none
        << QByteArray(R"({"title":"T","notes":null,"priority":"normal","status":"pending"})");
    QTest::newRow("blank notes, none before") << task << "T" << none << QVariant(" ") << none << none
        << QByteArray(R"({"title":"T","priority":"normal","status":"pending"})");
    QTest::newRow("notes trimmed") << noted << "T" << none << QVariant(" n ") << none << none
        << QByteArray(R"({"title":"T","notes":"n","priority":"normal","status":"pending"})");
    DeferredItem linked = task;
    linked.url = QUrl("https://x.test/a");
    linked.source = "x.test";
    // A to-do may lose its address, so null is sent where one was stored. The source that belonged
    // to it is not sent along.
    QTest::newRow("to-do URL cleared") << linked << "T" << none << none << none << none
        << QByteArray(R"({"url":null,"title":"T","priority":"normal","status":"pending"})");
    DeferredItem completed = task;
    completed.status = DeferredStatus::completed;
    completed.completedAt = done;
    // Going back to pending must also remove the completion time, or the entry would be open and
    // finished at once.
    QTest::newRow("reopened clears the completion time") << completed << "T" << none << none << none << QVariant("pending")
        << QByteArray(R"({"title":"T","priority":"normal","status":"pending","completed_at":null})");
    // The completion time is taken from the clock, since the item had none; it equals kNow because
    // the clock does not move.
    QTest::newRow("completed now") << task << "T" << none << none << none << QVariant("completed")
        << QByteArray("{\"title\":\"T\",\"priority\":\"normal\",\"status\":\"completed\",\"completed_at\":\"" + kNow.toUtf8() + "\"}");
    // Editing a finished entry without naming a status keeps its original time of December 2024.
    // Using the clock here would shift the completion with every edit.
    QTest::newRow("status absent keeps the item's and its time") << completed << "T" << none << none << none << none
        << QByteArray(R"({"title":"T","priority":"normal","status":"completed","completed_at":"2024-12-01T08:00:00Z"})");
    DeferredItem page = deferredItem(DeferredItemType::readLater);
    page.url = QUrl("https://news.example.com/a");
    page.source = "News";
    page.faviconURL = QUrl("https://news.example.com/f.ico");
    page.imageURL = QUrl("https://news.example.com/i.png");
    // The PATCH repeats what the item already knew about its page. That is correct as long as the
    // address is the same.
    QTest::newRow("URL kept re-sends source and pictures") << page << "Page" << QVariant("https://news.example.com/a") << none << none << none
        << QByteArray(R"({"url":"https://news.example.com/a","title":"Page","source":"News","priority":"normal","status":"pending","favicon_url":"https://news.example.com/f.ico","image_url":"https://news.example.com/i.png"})");
    // Source and both pictures described the old page, so they are left out once the address
    // differs.
    QTest::newRow("URL changed drops them") << page << "Page" << QVariant("https://other.test/b") << none << none << none
        << QByteArray(R"({"url":"https://other.test/b","title":"Page","priority":"normal","status":"pending"})");
    // A blank title is an error for a to-do, but a read-later entry can take the host of its
    // address instead.
    QTest::newRow("read-later without title takes the host") << page << " " << QVariant("https://news.example.com/a") << none << none << none
        << QByteArray(R"({"url":"https://news.example.com/a","title":"news.example.com","source":"News","priority":"normal","status":"pending","favicon_url":"https://news.example.com/f.ico","image_url":"https://news.example.com/i.png"})");
    // A mailto address has no host either, so the whole address becomes the title. The entry had
    // no source or pictures, so none are sent.
    QTest::newRow("read-later without title or host") << deferredItem(DeferredItemType::readLater) << "" << QVariant("mailto:a@b.test") << none << none << none
        << QByteArray(R"({"url":"mailto:a@b.test","title":"mailto:a@b.test","priority":"normal","status":"pending"})");
}

void TestEndpoints::deferredEdit()
{
    QFETCH(DeferredItem, item);
    QFETCH(QString, title);
    QFETCH(QVariant, url);
    QFETCH(QVariant, notes);
    QFETCH(QVariant, remindAt);
    QFETCH(QVariant, status);
    QFETCH(QByteArray, expected);
    // One raw value for two uses: the type in the scripted row and the type filter in the expected
    // address.
    const char *type = item.itemType == DeferredItemType::task ? "task" : "read_later";
    reply({Response::json(200, arr(deferredRow(kItem, type)))});
    // An invalid QVariant in the table means that the argument was not given, which differs from a
    // given but empty text; the conversion to optionals keeps the two apart.
    const auto out = run(m_client->updateDeferred(
        item, title, url.isValid() ? std::optional<QUrl>(QUrl(url.toString())) : std::nullopt,
        notes.isValid() ? std::optional<QString>(notes.toString()) : std::nullopt, TaskPriority::normal,
        remindAt.isValid() ? std::optional<QDateTime>(remindAt.toDateTime()) : std::nullopt,
        status.isValid() ? fromRawValue<DeferredStatus>(status.toString()) : std::nullopt));
    QVERIFY(out.ok());
    QCOMPARE(sent(), QStringList({line("PATCH", "/rest/v1/deferred_items?id=eq." + I + "&item_type=eq." + type,
                                       "return=representation", expected)}));
}

void TestEndpoints::deferredEditValidation()
{
    // Signed out on purpose of the order: title and address are checked before the session, so the
    // caller gets the specific error and not notAuthenticated.
    m_sessions->clear();
    QVERIFY(hasKind(run(m_client->updateDeferred(deferredItem(DeferredItemType::task), "  ", {}, {}, TaskPriority::high, {}, {})),
                    Kind::taskTitleRequired));
    QVERIFY(hasKind(run(m_client->updateDeferred(deferredItem(DeferredItemType::readLater), "T", {}, {}, TaskPriority::high, {}, {})),
                    Kind::readLaterURLRequired));
    QCOMPARE(m_server->requests().size(), 0);
    signIn();
    // The type is part of the PATCH filter, so an id of the other kind changes no row. The empty
    // array that comes back is treated as a failure and not as a successful edit.
    reply({Response::json(200, "[]")}); // the row is of the other kind
    QVERIFY(hasKind(run(m_client->updateDeferred(deferredItem(DeferredItemType::task), "T", {}, {}, TaskPriority::high, {}, {})),
                    Kind::invalidResponse));
}

// ---- Trash and storage ----

void TestEndpoints::purgeOrder_data()
{
    QTest::addColumn<int>("assets");
    QTest::addColumn<int>("procedure");
    QTest::addColumn<int>("firstFileDelete");
    QTest::addColumn<QStringList>("methods");
    QTest::addColumn<int>("errorStatus"); // -1: success
    // Stopping here leaves the item whole. Going on would remove the rows that name the files, and
    // the files could no longer be found.
    QTest::newRow("file rows cannot be read: nothing happens") << 500 << 200 << 200 << QStringList{"GET"} << 500;
    QTest::newRow("procedure fails: files untouched") << 200 << 500 << 200 << QStringList{"GET", "POST"} << 500;
    // Once the procedure has succeeded the item is gone for good, so a file that cannot be deleted
    // no longer fails the purge, and the second file is still tried.
    QTest::newRow("a file delete fails: the item is gone, the rest deleted")
        << 200 << 200 << 500 << QStringList{"GET", "POST", "DELETE", "DELETE"} << -1;
    QTest::newRow("missing file counts as deleted") << 200 << 200 << 404 << QStringList{"GET", "POST", "DELETE", "DELETE"} << -1;
}

void TestEndpoints::purgeOrder()
{
    QFETCH(int, assets);
    QFETCH(int, procedure);
    QFETCH(int, firstFileDelete);
    QFETCH(QStringList, methods);
    QFETCH(int, errorStatus);
    int deletes = 0;
    // The method is enough to tell the steps apart: GET reads the file rows, POST runs the
    // procedure, DELETE removes a file. The scripted status applies to the first delete; later
    // ones succeed.
    m_server->setHandler([&](const Request &r) {
        if (r.method == "GET")
            return Response::json(assets, assets == 200 ? QByteArray(R"([{"storage_path":"a.png"},{"storage_path":"b.png"}])")
                                                        : QByteArray(R"({"message":"x"})"));
        if (r.method == "POST")
            return Response::json(procedure, procedure == 200 ? QByteArray() : QByteArray(R"({"message":"x"})"));
        return Response::json(deletes++ == 0 ? firstFileDelete : 200, "");
    });
    const auto out = run(m_client->purge(NativeTrashEntry{kItem, NativeTrashKind::favorite}));
    QStringList seen;
    for (const auto &r : m_server->requests())
        seen << QString::fromLatin1(r.method);
    QCOMPARE(seen, methods);
    if (errorStatus < 0)
        QVERIFY(out.ok());
    else
        QCOMPARE(serverStatus(out), errorStatus);
}

void TestEndpoints::storageDeleteStatuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("ok");
    QTest::newRow("200") << 200 << true;
    QTest::newRow("204") << 204 << true;
    // The aim is that the file no longer exists, so not finding it counts as done.
    QTest::newRow("404 is already gone") << 404 << true;
    QTest::newRow("403") << 403 << false;
    QTest::newRow("500") << 500 << false;
}

void TestEndpoints::storageDeleteStatuses()
{
    QFETCH(int, status);
    QFETCH(bool, ok);
    reply({Response::json(status, R"({"message":"server words"})")});
    const auto out = run(m_client->deleteStorageObject("u/i/a.png", *m_sessions->read()));
    QCOMPARE(out.ok(), ok);
    if (!ok) {
        QCOMPARE(serverStatus(out), status);
        // The error keeps the server's status but not its words: the user sees the app's own
        // sentence in the current language.
        QCOMPARE(out.errorAs<NativeSupabaseError>()->errorDescription(), tableSentence(L::errImageCleanupFailed));
    }
    const auto &r = m_server->requests().first();
    QCOMPARE(r.method, QByteArray("DELETE"));
    QCOMPARE(r.target, QByteArray("/storage/v1/object/library-assets/u/i/a.png"));
    QCOMPARE(r.header("apikey"), QByteArray("anon-key"));
    QCOMPARE(r.header("Authorization"), QByteArray("Bearer access-1"));

    // Not configured: nothing to delete, nothing sent.
    m_server->clearRequests();
    // Takes the address out of the dictionary and the environment, so that neither can supply it.
    // The variable stays unset for the rest of the process; init brings back the dictionary before
    // the next row.
    NativeConfig::setInformationDictionary(QJsonObject{});
    qunsetenv("SUPABASE_URL");
    QVERIFY(run(m_client->deleteStorageObject("u/i/a.png", *m_sessions->read())).ok());
    QCOMPARE(m_server->requests().size(), 0);
}

void TestEndpoints::uploadRequest()
{
    reply({Response::json(200, R"({"Key":"library-assets/u/i/a b.png"})"),
           Response::json(409, R"({"statusCode":"409","error":"Duplicate","message":"The resource already exists"})")});
    const auto session = *m_sessions->read();
    // Empty path parts are dropped, so the leading and the doubled slash vanish, and the blank is
    // encoded: /u//i/a b.png is stored under u/i/a%20b.png.
    QVERIFY(run(m_client->uploadStorageObject("BYTES", "/u//i/a b.png", "image/png", session)).ok());
    const auto &r = m_server->requests().first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.target, QByteArray("/storage/v1/object/library-assets/u/i/a%20b.png"));
    QCOMPARE(r.body, QByteArray("BYTES"));
    // Filters out what the network layer adds by itself. Accept and cache-control are on the list
    // although none is expected, so the comparison would fail if the client began to send them.
    QStringList ours;
    for (const auto &[name, value] : r.headers)
        if (QList<QByteArray>{"apikey", "authorization", "content-type", "x-upsert", "accept", "cache-control"}.contains(name.toLower()))
            ours << QString::fromUtf8(name + ": " + value);
    QCOMPARE(ours, QStringList({"apikey: anon-key", "Authorization: Bearer access-1", "Content-Type: image/png", "x-upsert: false"}));

    // A second upload to the same path is refused, never replaced.
    const auto again = run(m_client->uploadStorageObject("BYTES", "u/i/a b.png", "image/png", session));
    QCOMPARE(serverStatus(again), 409);

    m_server->clearRequests();
    NativeConfig::setInformationDictionary(QJsonObject{});
    qunsetenv("SUPABASE_URL");
    // An upload without configuration is an error, while a delete in the same state succeeds
    // quietly: there the file is merely left alone, here the caller's data would be lost.
    QVERIFY(hasKind(run(m_client->uploadStorageObject("BYTES", "a.png", "image/png", session)), Kind::notConfigured));
    QCOMPARE(m_server->requests().size(), 0);
}

void TestEndpoints::signingThroughTheServer_data()
{
    QTest::addColumn<QByteArray>("replyBody");
    QTest::addColumn<QString>("baseSuffix");
    QTest::addColumn<QString>("expected"); // {base} is the server; empty: none
    QTest::newRow("signedURL relative to the object route")
        << QByteArray(R"({"signedURL":"/object/sign/library-assets/p.png?token=t"})") << ""
        << "{base}/storage/v1/object/sign/library-assets/p.png?token=t";
    // The prefix is already part of the path and must not be put in front a second time. The key
    // is also spelt differently here, and both spellings are accepted.
    QTest::newRow("signedUrl with the storage prefix")
        << QByteArray(R"({"signedUrl":"/storage/v1/object/sign/library-assets/p.png?token=t"})") << ""
        << "{base}/storage/v1/object/sign/library-assets/p.png?token=t";
    // The base ends with a slash and the path begins without one; joining them must still give
    // exactly one slash.
    QTest::newRow("base with trailing slash") << QByteArray(R"({"signedURL":"object/sign/p.png?token=t"})") << "/"
                                              << "{base}/storage/v1/object/sign/p.png?token=t";
    QTest::newRow("absolute") << QByteArray(R"({"signedURL":"https://cdn.example.net/p.png?token=t"})") << ""
                              << "https://cdn.example.net/p.png?token=t";
    // An answer without a usable address is not a failure: the call succeeds and returns no URL.
    QTest::newRow("neither key") << QByteArray("{}") << "" << "";
    QTest::newRow("empty") << QByteArray(R"({"signedURL":""})") << "" << "";
}

void TestEndpoints::signingThroughTheServer()
{
    QFETCH(QByteArray, replyBody);
    QFETCH(QString, baseSuffix);
    QFETCH(QString, expected);
    // Replaces the configuration from init, as the trailing slash has to be in place before the
    // client builds its address.
    NativeConfig::setInformationDictionary(
        QJsonObject{{"SUPABASE_URL", QString(m_server->baseUrl().toString() + baseSuffix)}, {"SUPABASE_ANON_KEY", "anon-key"}});
    reply({Response::json(200, replyBody)});
    const auto out = run(m_client->createSignedAssetURL("a b/c.png", *m_sessions->read()));
    QVERIFY(out.ok());
    // Without a URL this compares a null QString with the empty expected text, which Qt treats as
    // equal. The address is taken fully encoded so that no character is prettified by the
    // conversion.
    QCOMPARE(*out.value ? (*out.value)->toString(QUrl::FullyEncoded) : QString(),
             QString(expected).replace("{base}", m_server->baseUrl().toString()));
    QCOMPARE(sent(), QStringList({line("POST", "/storage/v1/object/sign/library-assets/a%20b/c.png", {}, R"({"expiresIn":3600})")}));
}

void TestEndpoints::assetRanking_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("assets"); // "role:sort:path", in reply order
    QTest::addColumn<QString>("ownImage");   // the row's own imageURL, if any
    QTest::addColumn<QStringList>("unsignable");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("fullImage");
    QTest::addColumn<QString>("asset");
    QTest::addColumn<int>("signings");

    const QString own = "https://own.test/i.png";
    // For an image the small picture is chosen in the order thumbnail, preview, original, and the
    // full picture is the original. Two files are needed here, so two are signed; the preview is
    // not.
    QTest::newRow("image: thumbnail, preview, original")
        << "image" << QStringList{"original:0:o", "preview:0:p", "thumbnail:0:t"} << "" << QStringList{} << "t" << "o" << "" << 2;
    QTest::newRow("image: preview and original") << "image" << QStringList{"original:0:o", "preview:0:p"} << "" << QStringList{}
                                                 << "p" << "o" << "" << 2;
    // The original serves as both pictures, and one signature is shared between them.
    QTest::newRow("image: original only, signed once") << "image" << QStringList{"original:0:o"} << "" << QStringList{}
                                                       << "o" << "o" << "" << 1;
    QTest::newRow("image: thumbnail only") << "image" << QStringList{"thumbnail:0:t"} << "" << QStringList{} << "t" << "" << "" << 1;
    // The failed attempt counts too, which makes two. The full picture then falls back to the
    // small one, so the viewer still has something to show.
    QTest::newRow("image: original unsignable falls back to the preview picture")
        << "image" << QStringList{"original:0:o", "thumbnail:0:t"} << "" << QStringList{"o"} << "t" << "t" << "" << 2;
    // Among files of the same role the sort order decides, not the order of the reply, where t2
    // came first.
    QTest::newRow("image: smaller sort order wins") << "image" << QStringList{"thumbnail:2:t2", "thumbnail:1:t1"} << ""
                                                    << QStringList{} << "t1" << "" << "" << 1;
    // For a document the original is the file itself and goes to assetURL. Its preview is ignored,
    // even with the smaller sort order.
    QTest::newRow("document: original is the file") << "document" << QStringList{"preview:0:p", "original:5:o"} << ""
                                                    << QStringList{} << "" << "" << "o" << 1;
    // The item's own picture stays, although the preview has been signed once by then.
    QTest::newRow("link keeps its own picture") << "link" << QStringList{"preview:0:p"} << own << QStringList{} << own << "" << "" << 1;
    QTest::newRow("link gets the preview") << "link" << QStringList{"original:0:o", "preview:3:p"} << "" << QStringList{}
                                           << "p" << "" << "" << 1;
    // A doc has no files to look up, so not even the query for them is sent, as the end of the
    // test checks.
    QTest::newRow("doc is never touched") << "doc" << QStringList{"original:0:o"} << "" << QStringList{} << "" << "" << "" << 0;
}

void TestEndpoints::assetRanking()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, assets);
    QFETCH(QString, ownImage);
    QFETCH(QStringList, unsignable);
    QFETCH(QString, image);
    QFETCH(QString, fullImage);
    QFETCH(QString, asset);
    QFETCH(int, signings);
    QJsonArray rows;
    for (const QString &a : assets) {
        // Splits "thumbnail:2:t2" into role, sort order and path. A path with a colon would be cut
        // short, so the table uses plain letters.
        const QStringList parts = a.split(':');
        rows.append(QJsonObject{{"item_id", I}, {"asset_role", parts[0]}, {"sort_order", parts[1].toInt()},
                                {"storage_path", parts[2]}, {"mime_type", QJsonValue()}});
    }
    m_server->setHandler([&](const Request &r) {
        if (r.method == "GET")
            return Response::json(200, QJsonDocument(rows).toJson(QJsonDocument::Compact));
        // What follows the signing route is the path itself. It is put into the returned URL, so
        // the result tells which file was signed.
        const QString path = QString::fromUtf8(r.target.mid(QByteArray("/storage/v1/object/sign/library-assets/").size()));
        if (unsignable.contains(path))
            return Response::json(400, R"({"message":"Object not found"})");
        return Response::json(200, "{\"signedURL\":\"https://signed.test/" + path.toUtf8() + "\"}");
    });
    auto item = libraryItem(kind);
    if (!ownImage.isEmpty())
        item.imageURL = QUrl(ownImage);
    const auto out = run(m_client->attachSignedAssetURLs({item}, *m_sessions->read()));
    QVERIFY(out.ok());
    auto text = [](const std::optional<QUrl> &url) {
        const QString t = url ? url->toString() : QString();
        return t.startsWith("https://signed.test/") ? t.mid(20) : t;
    };
    const auto &got = out.value->first();
    QCOMPARE(text(got.imageURL), image);
    QCOMPARE(text(got.fullImageURL), fullImage);
    QCOMPARE(text(got.assetURL), asset);
    int signed_ = 0;
    // The files are queried with GET and signed with POST, so counting the POSTs counts the
    // signatures, refused ones included.
    for (const auto &r : m_server->requests())
        signed_ += r.method == "POST";
    QCOMPARE(signed_, signings);
    if (kind == "doc")
        QCOMPARE(m_server->requests().size(), 0);
}

void TestEndpoints::signingInFlightIsBounded()
{
    // Twelve items with one picture each against a limit of three, so the limit has to be used
    // several times over.
    QList<NativeLibraryItem> items;
    QJsonArray rows;
    for (int i = 0; i < 12; ++i) {
        items << libraryItem("image", QUuid::createUuid());
        rows.append(QJsonObject{{"item_id", uuidText(items.last().id)}, {"asset_role", "thumbnail"}, {"sort_order", 0},
                                {"storage_path", QString("t%1").arg(i)}});
    }
    int inFlight = 0, most = 0, signings = 0;
    m_server->setHandler([&](const Request &r) {
        if (r.method == "GET")
            return Response::json(200, QJsonDocument(rows).toJson(QJsonDocument::Compact));
        ++signings;
        // Counts the arriving request before taking the maximum, so it is included in the peak.
        most = std::max(most, ++inFlight);
        // Counted as answered just before the delayed answer leaves.
        QTimer::singleShot(25, m_server.get(), [&inFlight] { --inFlight; });
        auto response = Response::json(200, R"({"signedURL":"https://signed.test/x"})");
        // The answer leaves after 30 ms, but the counter drops after 25. A request that the client
        // sends on receiving this answer therefore finds the place already free; with equal times
        // it could be counted as a fourth.
        response.delayMs = 30;
        return response;
    });
    const auto out = run(m_client->attachSignedAssetURLs(items, *m_sessions->read(), 3));
    QVERIFY(out.ok());
    QCOMPARE(signings, 12);
    // An upper bound and no exact peak, because how many requests really overlap depends on
    // timing. The count of 12 above shows that none was skipped to stay within it.
    QVERIFY2(most <= 3, qPrintable(QString("%1 signing requests in flight").arg(most)));
    for (const auto &item : *out.value)
        QVERIFY(item.imageURL);
}

// ---- Profile ----

void TestEndpoints::ensureProfileSteps_data()
{
    QTest::addColumn<QVariant>("displayName");
    QTest::addColumn<QVariant>("email");
    QTest::addColumn<QVariant>("provider");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QByteArray>("insert"); // the POST body; empty when none
    QTest::addColumn<bool>("ok");
    const QVariant none;
    const QByteArray profile = arr(profileRow(kUser));
    // The expected body of the insert. The quotes are added here, so name and provider have to be
    // plain text without any of their own.
    auto insert = [](const char *name, const char *provider) -> QByteArray {
        return "{\"id\":\"" + U.toUtf8() + "\",\"display_name\":\"" + name + "\",\"provider\":\"" + provider + "\"}";
    };
    QTest::newRow("stored profile returned") << QVariant("Ann") << none << none << QList<QByteArray>{profile} << 1 << QByteArray() << true;
    // A name of blanks counts as missing, and the part of the e-mail before the @ takes its place.
    // Without a provider in the session, email is stored.
    QTest::newRow("blank name: the e-mail's first piece, provider email")
        << QVariant("   ") << QVariant("ann@example.com") << none << QList<QByteArray>{"[]", profile} << 2 << insert("ann", "email") << true;
    // The name is tested for being blank but sent as it is, so its outer blanks remain. The
    // provider comes from the session.
    QTest::newRow("name sent with its spaces") << QVariant(" Bob ") << none << QVariant("apple")
                                               << QList<QByteArray>{"[]", profile} << 2 << insert(" Bob ", "apple") << true;
    QTest::newRow("nothing known") << none << none << none << QList<QByteArray>{"[]", profile} << 2
                                   << insert(tableSentence(L::defaultUserName).toUtf8().constData(), "email") << true;
    // Cutting @@host.test at the @ signs gives two empty pieces first; the first one that is not
    // empty, host.test, becomes the name.
    QTest::newRow("e-mail starting with @") << none << QVariant("@@host.test") << none << QList<QByteArray>{"[]", profile} << 2
                                            << insert("host.test", "email") << true;
    // The insert ignores duplicates, so if the profile came into being after the first look, it
    // answers with no row. The reload then fetches the existing one, which explains the third
    // request.
    QTest::newRow("insert ignored, reload finds it") << QVariant("Ann") << none << none
                                                     << QList<QByteArray>{"[]", "[]", profile} << 3 << insert("Ann", "email") << true;
    // Neither insert nor reload produced a row. The call gives up after this one reload instead of
    // trying forever.
    QTest::newRow("insert ignored, reload finds nothing") << QVariant("Ann") << none << none
                                                          << QList<QByteArray>{"[]", "[]", "[]"} << 3 << insert("Ann", "email") << false;
}

void TestEndpoints::ensureProfileSteps()
{
    QFETCH(QVariant, displayName);
    QFETCH(QVariant, email);
    QFETCH(QVariant, provider);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(int, requests);
    QFETCH(QByteArray, insert);
    QFETCH(bool, ok);
    auto opt = [](const QVariant &v) { return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt; };
    // Saves over the session from init, since name, e-mail and provider are read from the stored
    // session.
    signIn(opt(displayName), opt(email), opt(provider));
    QList<Response> responses;
    for (const auto &body : replies)
        responses << Response::json(200, body);
    reply(responses);
    const auto out = run(m_client->ensureProfile());
    QCOMPARE(m_server->requests().size(), requests);
    if (!insert.isEmpty()) {
        // Request 0 is the lookup, so the insert is at index 1. Its Prefer header asks for the new
        // row and for duplicates to be ignored.
        const auto &post = m_server->requests().at(1);
        QCOMPARE(EndpointWire::describe(post),
                 line("POST", "/rest/v1/profiles", "return=representation,resolution=ignore-duplicates", insert));
    }
    if (ok) {
        QVERIFY(out.ok());
        QCOMPARE(out.value->id, kUser);
    } else {
        QVERIFY(hasKind(out, Kind::invalidResponse));
    }
}

void TestEndpoints::monthStartIsUTC()
{
    // Half past midnight on the first of March in UTC+8 is still February in UTC.
    m_clock->setNow(QDateTime(QDate(2026, 3, 1), QTime(0, 30), QTimeZone(8 * 3600)));
    const auto out = run(m_client->loadAICreditUsage());
    QVERIFY(out.ok());
    QVERIFY(!*out.value); // a month without a row has no figure, not zero
    // 00:30 on 1 March at eight hours ahead is 16:30 on 28 February in UTC. Taking the month from
    // local time would ask for March, a month that has not begun for the server's records.
    QVERIFY(m_server->requests().first().target.endsWith("&month_start=eq.2026-02-01"));
}

void TestEndpoints::consentDecisions_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QVariant>("decision"); // invalid: none; "error": the call fails
    QTest::newRow("no row") << QByteArray("[]") << "v2" << QVariant();
    // Consent to an earlier version says nothing about the current one, so the user counts as not
    // yet asked, just as without a row.
    QTest::newRow("older version") << QByteArray(R"([{"consent_version":"v1","granted":true}])") << "v2" << QVariant();
    QTest::newRow("granted") << QByteArray(R"([{"consent_version":"v2","granted":true}])") << "v2" << QVariant(true);
    // A refusal is a decision of its own and must not look like no answer, hence an optional bool
    // and not a plain one.
    QTest::newRow("declined") << QByteArray(R"([{"consent_version":"v2","granted":false}])") << "v2" << QVariant(false);
    // The second row would match v2, but it is not looked at; the first has the older version and
    // settles the result.
    QTest::newRow("only the first row counts")
        << QByteArray(R"([{"consent_version":"v1","granted":true},{"consent_version":"v2","granted":true}])") << "v2" << QVariant();
    // A missing answer must not be read as yes or no, so the call fails instead of guessing.
    QTest::newRow("row without granted fails") << QByteArray(R"([{"consent_version":"v2"}])") << "v2" << QVariant("error");
}

void TestEndpoints::consentDecisions()
{
    QFETCH(QByteArray, rows);
    QFETCH(QString, version);
    QFETCH(QVariant, decision);
    // The same rows twice, as two calls read them: the decision with a version and the marketing
    // one.
    reply({Response::json(200, rows), Response::json(200, rows)});
    const auto out = run(m_client->loadConsentDecision("third_party_ai", version));
    if (decision == QVariant("error")) {
        QVERIFY(out.errorAs<JsonDecodeError>());
        return;
    }
    QVERIFY(out.ok());
    QCOMPARE(out.value->has_value(), decision.isValid());
    if (decision.isValid())
        QCOMPARE(**out.value, decision.toBool());
    // The marketing decision compares no version.
    const auto marketing = run(m_client->loadMarketingEmailConsentDecision());
    QVERIFY(marketing.ok());
    // The first row exists wherever rows is not an empty array, and here even an older version
    // counts as a decision.
    QCOMPARE(marketing.value->has_value(), rows != "[]");
}

void TestEndpoints::marketingSyncStopsAtFirstFailure()
{
    reply({Response::json(500, R"({"message":"boom"})")});
    QCOMPARE(serverStatus(run(m_client->syncMarketingEmailConsent(true))), 500);
    // The one request is the record of the decision. The mailing service is not told of a consent
    // that could not be stored.
    QCOMPARE(m_server->requests().size(), 1);
}

void TestEndpoints::profileCallsForAnotherUser()
{
    // The caller names the user it believes to be signed in. If the session belongs to someone
    // else, the call ends as cancelled before anything is sent, so one account's data cannot be
    // written to another.
    QVERIFY(run(m_client->loadProfileSettings(kOther)).errorAs<CancelledError>());
    QVERIFY(run(m_client->updateProfile("x", ProfileAvatarChange::unchanged(), kOther)).errorAs<CancelledError>());
    QCOMPARE(m_server->requests().size(), 0);

    // No profile row: the picture is stored, the row update finds nothing, no PUT follows.
    reply({Response::json(200, "{}"), Response::json(200, "[]")});
    const auto out = run(m_client->updateProfile("x", ProfileAvatarChange::uploading({"P", "image/webp"}), kUser));
    QVERIFY(hasKind(out, Kind::invalidResponse));
    QCOMPARE(m_server->requests().size(), 2);
    // An avatar keeps the same path for each picture, so this upload must be allowed to overwrite.
    // uploadStorageObject sends false, because there an existing file must survive.
    QCOMPARE(m_server->requests().first().header("x-upsert"), QByteArray("true"));
    QCOMPARE(m_server->requests().first().header("Cache-Control"), QByteArray("max-age=3600"));

    // The AI switch's procedure must answer with a row; the read-later one needs no reply body.
    for (const QByteArray &body : {QByteArray(""), QByteArray("null"), QByteArray("[]")}) {
        m_server->clearRequests();
        reply({Response::json(200, body)});
        // Empty text, null and an empty array fail alike, and the profile is not read again
        // afterwards; the count of one request shows that.
        QVERIFY(run(m_client->updateLibraryAISettings(true)).errorAs<JsonDecodeError>());
        QCOMPARE(m_server->requests().size(), 1);
    }
    // The other settings call accepts a 204 without a body and goes on to read the profile, which
    // uses the second answer.
    reply({Response::json(204, ""), Response::json(200, arr(profileRow(kUser)))});
    QVERIFY(run(m_client->updateReadLaterSettings(7, false, 1)).ok());

    // Loading the settings of a user without a profile still refreshes the stored user.
    reply({Response::json(200, "[]"),
           Response::json(200, "{\"id\":\"" + uuidText(kUser, UuidCase::Lower).toUtf8()
                                   + R"(","email":"new@example.com","user_metadata":{"full_name":"New Name"}})")});
    const auto settings = run(m_client->loadProfileSettings(kUser));
    QVERIFY(settings.ok());
    QVERIFY(!*settings.value);
    // The name comes from full_name in the user's metadata and replaces the one in the stored
    // session, although there is no profile row to return. The token must stay: this refreshes the
    // user and is not a new sign-in.
    QCOMPARE(m_sessions->read()->user.displayName, std::optional<QString>("New Name"));
    QCOMPARE(m_sessions->read()->accessToken, QString("access-1"));
}

// ---- Canvases and documents ----

void TestEndpoints::createCanvasPaths_data()
{
    QTest::addColumn<bool>("withFolder");
    QTest::addColumn<int>("itemStatus");
    QTest::addColumn<bool>("itemEmpty");
    QTest::addColumn<int>("linkStatus");
    QTest::addColumn<QStringList>("methods");
    QTest::addColumn<int>("errorStatus"); // -1 success, 0 invalidResponse
    // Without a folder there are two rows to create, the canvas and the item that shows it in the
    // library. A folder adds the link as a third.
    QTest::newRow("no folder: two POSTs") << false << 201 << false << 201 << QStringList{"POST", "POST"} << -1;
    QTest::newRow("with folder") << true << 201 << false << 201 << QStringList{"POST", "POST", "POST"} << -1;
    QTest::newRow("item insert fails: canvas row deleted") << true << 500 << false << 201 << QStringList{"POST", "POST", "DELETE"} << 500;
    // An insert that returns no row is treated like a failed one, and the canvas is removed, but
    // there is no status to report, so the error is invalidResponse.
    QTest::newRow("item insert empty: canvas row deleted") << true << 201 << true << 201 << QStringList{"POST", "POST", "DELETE"} << 0;
    QTest::newRow("link fails: both rows undone, failure reported")
        << true << 201 << false << 500 << QStringList{"POST", "POST", "POST", "PATCH", "DELETE"} << 500;
}

void TestEndpoints::createCanvasPaths()
{
    QFETCH(bool, withFolder);
    QFETCH(int, itemStatus);
    QFETCH(bool, itemEmpty);
    QFETCH(int, linkStatus);
    QFETCH(QStringList, methods);
    QFETCH(int, errorStatus);
    m_server->setHandler([&](const Request &r) {
        // Compares the whole address, not its beginning, so the undo PATCH with its filter does
        // not land here but in the last branch, along with the canvas insert and delete.
        if (r.target == "/rest/v1/library_items") {
            if (itemStatus != 201)
                return Response::json(itemStatus, R"({"message":"insert failed"})");
            // The client chooses the id at random, so the scripted row has to take it from the
            // request; a fixed one would not match the canvas.
            const QJsonObject row = QJsonDocument::fromJson(r.body).array().first().toObject();
            return Response::json(201, itemEmpty ? QByteArray("[]")
                                                 : arr(libraryRow(QUuid(row.value("id").toString()), "canvas")));
        }
        if (r.target == "/rest/v1/library_folder_items")
            return Response::json(linkStatus, linkStatus == 201 ? QByteArray("[]") : QByteArray(R"({"message":"link failed"})"));
        return Response::json(201, "");
    });
    const auto out = run(m_client->createCanvas(withFolder ? std::optional<QUuid>(kFolder) : std::nullopt));
    QStringList seen;
    for (const auto &r : m_server->requests())
        seen << QString::fromLatin1(r.method);
    QCOMPARE(seen, methods);

    // The first request creates the canvas and the second the item. Both must carry the same id,
    // which the item also repeats as canvas_id in its metadata.
    const QJsonObject canvasRow = QJsonDocument::fromJson(m_server->requests().at(0).body).array().first().toObject();
    const QJsonObject itemRow = QJsonDocument::fromJson(m_server->requests().at(1).body).array().first().toObject();
    const QString id = canvasRow.value("id").toString();
    QCOMPARE(canvasRow, QJsonObject({{"id", id}, {"user_id", U}, {"title", "Untitled canvas"}}));
    QCOMPARE(itemRow, QJsonObject({{"id", id}, {"user_id", U}, {"kind", "canvas"}, {"title", "Untitled canvas"},
                                   {"body_text", ""}, {"processing_status", "ready"},
                                   {"metadata", QJsonObject{{"canvas_id", id}}}}));
    // New ids are written in upper case, while the delete of the canvas below filters by the
    // lower-case form of the same id.
    QCOMPARE(id, id.toUpper());
    QCOMPARE(m_server->requests().at(1).header("Prefer"), QByteArray("return=representation"));
    if (methods.contains("DELETE"))
        QCOMPARE(m_server->requests().last().target, "/rest/v1/board_canvases?id=eq." + id.toLower().toUtf8());
    // The undo runs backwards: the item, made second, goes to the trash first, and the canvas row
    // is deleted last. The PATCH is at index 3, after the three POSTs.
    if (methods.contains("PATCH"))
        QCOMPARE(EndpointWire::describe(m_server->requests().at(3)),
                 line("PATCH", "/rest/v1/library_items?id=eq." + id, "return=minimal", "{\"deleted_at\":\"" + kNow.toUtf8() + "\"}"));
    if (errorStatus < 0) {
        QVERIFY(out.ok());
        QCOMPARE(uuidText(out.value->id), id);
    } else if (errorStatus == 0) {
        QVERIFY(hasKind(out, Kind::invalidResponse));
    } else {
        QCOMPARE(serverStatus(out), errorStatus);
    }
}

void TestEndpoints::documentLoadAndSave_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<int>("blocks");
    QTest::newRow("no row") << QByteArray("[]") << 0;
    // No row, null blocks and absent blocks all give an empty document and no error.
    QTest::newRow("null blocks") << QByteArray(R"([{"doc_blocks":null}])") << 0;
    QTest::newRow("absent blocks") << QByteArray("[{}]") << 0;
    QTest::newRow("two blocks") << QByteArray(R"([{"doc_blocks":[{"type":"heading","props":{"level":1}},{"type":"paragraph"}]}])") << 2;
}

void TestEndpoints::documentLoadAndSave()
{
    QFETCH(QByteArray, rows);
    QFETCH(int, blocks);
    reply({Response::json(200, rows)});
    const auto loaded = run(m_client->loadDocBlocks(kItem));
    QVERIFY(loaded.ok());
    QCOMPARE(loaded.value->size(), blocks);

    // A save that reaches no document (trashed or deleted elsewhere) is a failure.
    reply({Response::json(200, "[]")});
    NativeSupabaseClient::DocSavePayload payload;
    // A title alone makes a valid payload, so the failure below comes from the empty reply and not
    // from the input.
    payload.title = "T";
    QVERIFY(hasKind(run(m_client->saveDocBlocks(kItem, payload)), Kind::invalidResponse));
}

// ---- Digest ----

void TestEndpoints::digestReplies()
{
    // One script for the five calls below, taken in this order; moving a call would give it
    // another call's answer.
    reply({Response::json(200, "{}"), Response::json(200, "{}"), Response::json(200, R"({"subscription":null})"),
           Response::json(200, R"({"digest":{"issueDate":"2026-01-02","items":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"t"}]}})"),
           Response::json(401, R"({"message":"JWT expired"})")});
    const auto channels = run(m_client->digestChannels());
    // A reply without the expected key reads as an empty list for channels and issues, and a null
    // subscription as none.
    QVERIFY(channels.ok() && channels.value->isEmpty());
    const auto list = run(m_client->digestList());
    QVERIFY(list.ok() && list.value->isEmpty());
    const auto subscription = run(m_client->digestGetSubscription());
    QVERIFY(subscription.ok() && !*subscription.value);
    // The digest is there but lacks fields that the decoder requires. The whole call fails, and no
    // half-filled issue is returned.
    QVERIFY(run(m_client->digestGet(std::nullopt, std::nullopt)).errorAs<JsonDecodeError>());
    const auto expired = run(m_client->digestList());
    QCOMPARE(serverStatus(expired), 401);
    // The status has to survive into the error, because this check is what tells an expired token
    // from other failures.
    QVERIFY(NativeSupabaseClient::isAuthenticationFailure(expired.error));
}

void TestEndpoints::digestLanguage_data()
{
    // The language travels as an int, a type that a test column knows without registration, and is
    // turned back into the enum below.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("lang");
    QTest::newRow("Japanese") << int(NativeAppLanguage::japanese) << "en";
    QTest::newRow("German") << int(NativeAppLanguage::german) << "en";
    QTest::newRow("Portuguese") << int(NativeAppLanguage::portuguese) << "en";
    // Both Chinese settings are served by zh; the other languages tested here fall back to en.
    QTest::newRow("Simplified Chinese") << int(NativeAppLanguage::chinese) << "zh";
    QTest::newRow("Traditional Chinese") << int(NativeAppLanguage::traditionalChinese) << "zh";
}

void TestEndpoints::digestLanguage()
{
    QFETCH(int, language);
    QFETCH(QString, lang);
    // Overrides the English setting from init on the same settings object, before the client
    // builds its request.
    m_settings->setValue(NativeLocalization::languageSettingKey,
                         NativeAppLanguage(NativeAppLanguage::Case(language)).rawValue());
    reply({Response::json(200, R"({"channels":[{"key":"tech","name":"Tech","sort":1}]})")});
    const auto out = run(m_client->digestChannels());
    QVERIFY(out.ok());
    QCOMPARE(out.value->size(), 1);
    QCOMPARE(EndpointWire::canonicalBody(m_server->requests().first().body),
             EndpointWire::canonicalBody("{\"action\":\"channels\",\"lang\":\"" + lang.toUtf8() + "\"}"));
}

// Runs the tests on a QCoreApplication: the server, the timers and the awaited calls need an event
// loop, but no window system.
QTEST_GUILESS_MAIN(TestEndpoints)
