/*
 * Answers procedure calls posted as JSON and turns them into reads and writes on the caller's own
 * data. handleRpc parses the body into an RpcArgs, finds the handler by name in
 * Procedures::table(), checks that the caller is signed in, and runs the handler on a Procedures
 * object built for that one call. Each handler first fixes its argument names with accept(), then
 * reads typed values, checks ownership and state, and only then writes, either with SQL of its own
 * or through a DevRestEngine bound to the caller's uid. Failures leave as a thrown DevError, so a
 * handler that returns has succeeded.
 */
#include "DevBackend.h"
#include "DevRest.h"
#include "DevSearch.h"
#include "DevTime.h"
#include "DevValues.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <QUrl>
#include <functional>

namespace {

// Named arguments of one procedure, read with the database's errors for wrong input.
class RpcArgs {
public:
    RpcArgs(const QString &function, const QJsonObject &args) : m_function(function), m_args(args) {}

    // Treats the argument names as part of the procedure's signature: a missing required key or an
    // unknown extra one gives the same 404 as an unknown name. Only the presence of a key counts,
    // so a required argument sent as null passes here and is left to the typed getter, which
    // refuses it or uses its fallback.
    void accept(const QStringList &required, const QStringList &optional = {}) const
    {
        bool ok = true;
        for (const QString &r : required)
            ok = ok && m_args.contains(r);
        // The reverse check: with p_query required and p_limit optional, a call that also sends
        // p_page is refused rather than having the extra key ignored.
        for (auto it = m_args.begin(); it != m_args.end(); ++it)
            ok = ok && (required.contains(it.key()) || optional.contains(it.key()));
        if (!ok)
            throw notFound();
    }
    // No function of this name takes these arguments: the hosted service's answer, naming them.
    DevError notFound() const
    {
        QStringList keys = m_args.keys();
        // Sorted so that the same set of arguments gives the same message.
        keys.sort();
        return DevError::rest(404, "PGRST202",
                              QStringLiteral("Could not find the function public.%1(%2) in the schema cache")
                                  .arg(m_function, keys.join(", ")),
                              QStringLiteral("Searched for the function public.%1 with parameters %2 or with a single "
                                             "unnamed json/jsonb parameter, but no matches were found in the schema cache.")
                                  .arg(m_function, keys.join(", ")));
    }
    // Null counts as not given, so a handler that asks here first leaves the column out of its row
    // instead of writing an empty value.
    bool has(const QString &key) const { return m_args.contains(key) && !m_args.value(key).isNull(); }
    QJsonValue raw(const QString &key) const { return m_args.value(key); }

    // Returns the form normalUuid() produces, not the caller's spelling, so later comparisons and
    // lookups work on one form. An empty result from it means invalid; a missing key, null or a
    // number ends in the same 400, as there is no fallback.
    QString uuid(const QString &key) const
    {
        const QJsonValue v = m_args.value(key);
        const QString id = v.isString() ? DevValues::normalUuid(v.toString()) : QString();
        if (id.isEmpty())
            throw DevError::rest(400, "22P02", QStringLiteral("invalid input syntax for type uuid: \"%1\"")
                                                   .arg(v.isString() ? v.toString() : DevValues::jsonText(v)));
        return id;
    }
    // Missing and null both give the fallback, which is empty text unless the caller names
    // another. Other types are not converted: the number 5 is refused, not read as "5".
    QString text(const QString &key, const QString &fallback = {}) const
    {
        const QJsonValue v = m_args.value(key);
        if (v.isNull() || v.isUndefined())
            return fallback;
        if (!v.isString())
            throw DevError::rest(400, "22P02", QStringLiteral("invalid input syntax for type text: %1").arg(DevValues::jsonText(v)));
        return v.toString();
    }
    // Missing and null give the fallback, 0 by default, so a handler for which 0 is wrong must
    // check the range itself.
    qint64 integer(const QString &key, qint64 fallback = 0) const
    {
        const QJsonValue v = m_args.value(key);
        if (v.isNull() || v.isUndefined())
            return fallback;
        // A number is whole if it survives the trip to qint64 and back: 20.0 becomes 20 and
        // matches, 20.5 becomes 20 and does not. The string "20" is refused too. The value passes
        // through a double, so it is exact only up to 2^53.
        if (v.isDouble() && v.toDouble() == static_cast<double>(static_cast<qint64>(v.toDouble())))
            return static_cast<qint64>(v.toDouble());
        throw DevError::rest(400, "22P02", QStringLiteral("invalid input syntax for type integer: \"%1\"").arg(DevValues::jsonText(v)));
    }
    // Has no fallback: a flag sent as null passes accept() but stops here, so this suits required
    // arguments only.
    bool boolean(const QString &key) const
    {
        const QJsonValue v = m_args.value(key);
        if (!v.isBool())
            throw DevError::rest(400, "22P02", QStringLiteral("invalid input syntax for type boolean: \"%1\"").arg(DevValues::jsonText(v)));
        return v.toBool();
    }
    // Keeps the order and any repeats of the input, and one bad element refuses the whole list. An
    // empty array is valid and gives an empty list, so a handler's loops over it simply do
    // nothing.
    QStringList uuidList(const QString &key) const
    {
        const QJsonValue v = m_args.value(key);
        if (!v.isArray())
            throw DevError::rest(400, "22P02", QStringLiteral("malformed array literal: \"%1\"").arg(DevValues::jsonText(v)));
        QStringList ids;
        for (const QJsonValue &e : v.toArray()) {
            const QString id = e.isString() ? DevValues::normalUuid(e.toString()) : QString();
            if (id.isEmpty())
                throw DevError::rest(400, "22P02", QStringLiteral("invalid input syntax for type uuid: \"%1\"").arg(DevValues::jsonText(e)));
            ids << id;
        }
        return ids;
    }

private:
    // Used only in the text of the not-found error.
    QString m_function;
    QJsonObject m_args;
};

// Never returns, which is why handlers can write "if (!row) raise(...)" and use the row on the
// next line without an else.
[[noreturn]] void raise(int status, const QString &code, const QString &message)
{
    throw DevError::rest(status, code, message);
}

// The lookup result is dereferenced unchecked, so the name must be one the schema knows under
// default switches. Callers in this file pass fixed names, never request text.
const DevTable &tableOf(const char *name) { return *DevSchema::table(QLatin1String(name), DevSchemaSwitches{}); }

// Reads all columns of the caller's rows through the engine, which adds the owner limit. The where
// and order arguments are SQL text, so values from a request belong in binds; "1" as where means
// no further condition.
QJsonArray rowsOf(DevDb &db, const QString &uid, const char *table, const QString &where, const QVariantList &binds,
                  const QString &order = {})
{
    DevRestEngine engine(db, tableOf(table), uid, DevSchemaSwitches{});
    return engine.fetch(engine.parseSelect(QStringLiteral("*")), where, binds, order);
}

// False both for a row that does not exist and for one that belongs to somebody else, so the
// answer does not tell them apart. It does not look at deleted_at: a row in the trash still counts
// as owned.
bool ownsRow(DevDb &db, const char *table, const QString &id, const QString &uid)
{
    const DevTable &t = tableOf(table);
    // Table and column names cannot be bound as parameters, so they come from the schema and are
    // quoted; the id and uid are bound.
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id = ? AND %2 = ?")
                         .arg(DevSchema::quoted(t.name), DevSchema::quoted(t.ownerColumn)),
                     {id, uid})
               .toLongLong() > 0;
}

// Run before an UPDATE of profiles, which would silently match nothing for a user who has no row
// yet. Only the id is given here.
void ensureProfile(DevDb &db, const QString &uid)
{
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM profiles WHERE id = ?"), {uid}).toLongLong() > 0)
        return;
    DevRestEngine engine(db, tableOf("profiles"), uid, DevSchemaSwitches{});
    engine.insert(QJsonArray{QJsonObject{{"id", uid}}}, DevRestEngine::Resolution::Ignore, {});
}

// Gives the host without scheme, port or path, and empty text when the string has none, as with a
// bare "page.html".
QString hostOf(const QString &url)
{
    return QUrl(url).host();
}

// One below the smallest order in the folder, so nothing already there has to be renumbered. An
// empty folder gives 0, orders of 0 and 3 give -1, and values keep going down with each addition.
// MIN over no rows is NULL, which is why null is tested before the subtraction.
qint64 folderFrontOrder(DevDb &db, const QString &folderId)
{
    const QVariant min = db.scalar(QStringLiteral("SELECT MIN(sort_order) FROM library_folder_items WHERE folder_id = ?"),
                                   {folderId});
    return min.isNull() ? 0 : min.toLongLong() - 1;
}

// The first day of the current month in UTC as text: any day in May gives that year followed by
// -05-01. Only the year and month are format fields; the 01 is copied as it stands.
QString monthStart() { return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-01")); }

// Every procedure once, by name: a name outside this table cannot reach any of them.
class Procedures {
public:
    using Handler = DevHttpResponse (Procedures::*)();
    static const QHash<QString, Handler> &table();

    // Stores references except for nothing it owns itself, so the arguments must outlive the
    // object; handleRpc keeps both in the same scope for one call.
    Procedures(DevBackend &backend, const QString &name, const RpcArgs &args, const QString &uid,
               const DevSchemaSwitches &switches)
        : backend(backend), db(backend.db()), name(name), a(args), uid(uid), m_switches(switches)
    {
    }

private:
    DevHttpResponse saveLibraryItemToFolders();
    DevHttpResponse moveLibraryItemsToFolder();
    DevHttpResponse deleteFavoriteFolder();
    DevHttpResponse purgeTrashedLibraryItem();
    DevHttpResponse purgeTrashedDeferredItem();
    DevHttpResponse searchLibraryItems();
    DevHttpResponse retryLibraryItemAi();
    DevHttpResponse updateLibraryAiSettings();
    DevHttpResponse updateReadLaterSettings();
    DevHttpResponse recordUserConsent();
    DevHttpResponse getMyStorageUsage();
    DevHttpResponse getMyAgentUsage();
    DevHttpResponse saveCanvasSnapshot();
    DevHttpResponse requestAgentRunCancel();
    DevHttpResponse respondToAgentProposal();
    DevHttpResponse deleteMyAgentThread();
    DevHttpResponse searchAgentMentionTargets();
    DevHttpResponse submitAgentResponseFeedback();

    static DevHttpResponse json(const QJsonValue &v) { return DevHttpResponse::json(200, v); }
    static DevHttpResponse none() { return DevHttpResponse::empty(204); }

    DevBackend &backend;
    DevDb &db;
    const QString &name;
    const RpcArgs &a;
    const QString &uid;
    const DevSchemaSwitches &m_switches;
};

// Built on first use and shared by later calls. A new procedure needs an entry here as well as its
// method, or handleRpc answers that it does not exist. Both search names lead to one handler,
// which reads the called name to tell them apart.
const QHash<QString, Procedures::Handler> &Procedures::table()
{
    static const QHash<QString, Handler> all = {
        {QStringLiteral("save_library_item_to_folders"), &Procedures::saveLibraryItemToFolders},
        {QStringLiteral("move_library_items_to_folder"), &Procedures::moveLibraryItemsToFolder},
        {QStringLiteral("delete_favorite_folder"), &Procedures::deleteFavoriteFolder},
        {QStringLiteral("purge_trashed_library_item"), &Procedures::purgeTrashedLibraryItem},
        {QStringLiteral("purge_trashed_deferred_item"), &Procedures::purgeTrashedDeferredItem},
        {QStringLiteral("search_library_items"), &Procedures::searchLibraryItems},
        {QStringLiteral("search_library_items_with_confidence"), &Procedures::searchLibraryItems},
        {QStringLiteral("retry_library_item_ai"), &Procedures::retryLibraryItemAi},
        {QStringLiteral("update_library_ai_settings"), &Procedures::updateLibraryAiSettings},
        {QStringLiteral("update_read_later_settings"), &Procedures::updateReadLaterSettings},
        {QStringLiteral("record_user_consent"), &Procedures::recordUserConsent},
        {QStringLiteral("get_my_storage_usage"), &Procedures::getMyStorageUsage},
        {QStringLiteral("get_my_agent_usage"), &Procedures::getMyAgentUsage},
        {QStringLiteral("save_canvas_snapshot"), &Procedures::saveCanvasSnapshot},
        {QStringLiteral("request_agent_run_cancel"), &Procedures::requestAgentRunCancel},
        {QStringLiteral("respond_to_agent_proposal"), &Procedures::respondToAgentProposal},
        {QStringLiteral("delete_my_agent_thread"), &Procedures::deleteMyAgentThread},
        {QStringLiteral("search_agent_mention_targets"), &Procedures::searchAgentMentionTargets},
        {QStringLiteral("submit_agent_response_feedback"), &Procedures::submitAgentResponseFeedback},
    };
    return all;
}

// Creates one library item, links it to the given folders and, for some kinds, queues an AI job.
// All argument and ownership checks come before the first insert, so a refused call leaves no
// partial item. The answer is the stored item in an array.
DevHttpResponse Procedures::saveLibraryItemToFolders()
{
    a.accept({"p_kind", "p_folder_ids"}, {"p_title", "p_body_text", "p_source_url", "p_metadata"});
    const QStringList folders = a.uuidList("p_folder_ids");
    // An empty list passes, and the item is then stored without a folder link.
    for (const QString &f : folders)
        if (!ownsRow(db, "favorite_folders", f, uid))
            raise(403, "42501", QStringLiteral("permission denied for folder"));
    const QString kind = a.text("p_kind");
    if (!tableOf("library_items").column("kind")->allowed.contains(kind))
        raise(400, "P0001", QStringLiteral("invalid library item kind: %1").arg(kind));
    QJsonObject item{{"kind", kind}};
    if (a.has("p_title"))
        item.insert("title", a.text("p_title"));
    if (a.has("p_body_text"))
        item.insert("body_text", a.text("p_body_text"));
    QJsonObject metadata = a.has("p_metadata") ? a.raw("p_metadata").toObject() : QJsonObject();
    // toObject() has already turned a list or a string into an empty object, so the original type
    // is tested here; without this the caller's metadata would be dropped without a word.
    if (a.has("p_metadata") && !a.raw("p_metadata").isObject())
        raise(400, "22P02", "p_metadata must be a JSON object");
    // The same text fills source_url and canonical_url, with no normalising in between. A URL
    // without a host leaves source_domain out of the row instead of storing empty text.
    if (a.has("p_source_url")) {
        const QString url = a.text("p_source_url");
        item.insert("source_url", url);
        item.insert("canonical_url", url);
        const QString host = hostOf(url);
        if (!host.isEmpty())
            item.insert("source_domain", host);
    }
    // These two metadata entries are copied into columns of their own and also stay in metadata.
    // toString() gives empty text for anything that is not a string, so such values are skipped.
    if (!metadata.value("legacy_source").toString().isEmpty())
        item.insert("source", metadata.value("legacy_source").toString());
    if (!metadata.value("preview_url").toString().isEmpty())
        item.insert("image_url", metadata.value("preview_url").toString());
    item.insert("metadata", metadata);
    // Decides two things that must agree: the item starts as pending, and a job is queued for it
    // below. A kind added to only one of them would wait for a job that never comes, or get a job
    // while marked ready.
    const bool processed = kind == QLatin1String("link") || kind == QLatin1String("image") || kind == QLatin1String("document");
    item.insert("processing_status", processed ? "pending" : "ready");
    DevRestEngine items(db, tableOf("library_items"), uid, m_switches);
    const auto rowids = items.insert(QJsonArray{item}, DevRestEngine::Resolution::None, {});
    // Read back because the item object carries no id; the stored row supplies the id that the
    // links and the job need, and it is also the response.
    const QJsonArray rows = items.fetchRowids(items.parseSelect("*"), rowids);
    const QString itemId = rows.first().toObject().value("id").toString();
    DevRestEngine links(db, tableOf("library_folder_items"), uid, m_switches);
    // The order is worked out per folder: a folder whose smallest order is 4 gets the item at 3,
    // an empty one at 0. Conflicting links are ignored instead of failing the call.
    for (const QString &f : folders)
        links.insert(QJsonArray{QJsonObject{{"folder_id", f}, {"item_id", itemId}, {"sort_order", folderFrontOrder(db, f)}}},
                     DevRestEngine::Resolution::Ignore, {});
    if (processed) {
        DevRestEngine jobs(db, tableOf("ai_jobs"), uid, m_switches);
        jobs.insert(QJsonArray{QJsonObject{{"item_id", itemId}}}, DevRestEngine::Resolution::None, {});
    }
    return json(rows);
}

// Leaves each given item in the target folder only, dropping its links to other folders. The
// folder and all items are checked before the first delete, so one foreign id refuses the call
// with nothing moved.
DevHttpResponse Procedures::moveLibraryItemsToFolder()
{
    a.accept({"p_item_ids", "p_folder_id"});
    const QString folder = a.uuid("p_folder_id");
    const QStringList ids = a.uuidList("p_item_ids");
    if (!ownsRow(db, "favorite_folders", folder, uid))
        raise(403, "42501", "target folder is not yours");
    for (const QString &id : ids)
        if (!ownsRow(db, "library_items", id, uid))
            raise(403, "42501", QStringLiteral("permission denied for library item"));
    DevRestEngine links(db, tableOf("library_folder_items"), uid, m_switches);
    for (const QString &id : ids) {
        // The link to the target itself is spared by the folder_id condition, so an item that is
        // already there is not taken out and put back at a new position.
        db.run(QStringLiteral("DELETE FROM library_folder_items WHERE item_id = ? AND user_id = ? AND folder_id <> ?"),
               {id, uid, folder});
        // The front position is read again for each item because the previous insert lowered it.
        // Moving A then B into an empty folder gives A order 0 and B order -1, so the last one
        // named has the lowest order.
        links.insert(QJsonArray{QJsonObject{{"folder_id", folder}, {"item_id", id}, {"sort_order", folderFrontOrder(db, folder)}}},
                     DevRestEngine::Resolution::Ignore, {});
    }
    return none();
}

// A folder that is missing and one owned by another user give the same 404; the default folder is
// refused with a 400 before anything is changed.
DevHttpResponse Procedures::deleteFavoriteFolder()
{
    a.accept({"p_folder_id"});
    const QString folder = a.uuid("p_folder_id");
    const auto row = db.row(QStringLiteral("SELECT is_default FROM favorite_folders WHERE id = ? AND user_id = ?"), {folder, uid});
    if (!row)
        raise(404, "P0002", "folder not found");
    if (row->value(0).toLongLong() != 0)
        raise(400, "P0001", "cannot delete the default folder");
    // The folder and every folder under it in one query (UNION stops at a parent cycle in stored rows);
    // items left in no folder go to the trash.
    QStringList doomed;
    // The given folder is the starting row, so the list holds at least that one: with B inside A
    // and C inside B, deleting A collects A, B and C. The user_id condition keeps the walk within
    // the caller's folders.
    for (const auto &r : db.rows(QStringLiteral("WITH RECURSIVE sub(id) AS (SELECT ? UNION SELECT f.id FROM favorite_folders f "
                                                "JOIN sub ON f.parent_id = sub.id WHERE f.user_id = ?) SELECT id FROM sub"),
                                 {folder, uid}))
        doomed << r.value(0).toString();
    // The ids travel as one bound text that json_each() unpacks in SQL, so the number of folders
    // does not change the statement or its parameter count.
    const QString doomedList = DevDb::idList(doomed);
    QStringList items;
    // Must run before the links are deleted, since afterwards nothing tells which items were in
    // these folders.
    for (const auto &r : db.rows(QStringLiteral("SELECT DISTINCT item_id FROM library_folder_items WHERE folder_id IN (SELECT value FROM json_each(?))"),
                                 {doomedList}))
        items << r.value(0).toString();
    db.run(QStringLiteral("DELETE FROM library_folder_items WHERE folder_id IN (SELECT value FROM json_each(?))"), {doomedList});
    db.run(QStringLiteral("DELETE FROM favorite_folders WHERE id IN (SELECT value FROM json_each(?)) AND user_id = ?"), {doomedList, uid});
    const QString now = DevTime::nowText();
    // Relies on the links being gone already: an item that was in a deleted folder and also in a
    // kept one still has a link and stays, while one with no link left is trashed. Items already
    // in the trash are passed over and keep their earlier deleted_at.
    db.run(QStringLiteral("UPDATE library_items SET deleted_at = ?, updated_at = ? WHERE user_id = ? AND deleted_at IS NULL "
                          "AND id IN (SELECT value FROM json_each(?)) "
                          "AND NOT EXISTS (SELECT 1 FROM library_folder_items l WHERE l.item_id = library_items.id)"),
           {now, now, uid, DevDb::idList(items)});
    return none();
}

// Removes an item for good, and only from the trash: a live item gets a 400. The lookup by id and
// user_id also establishes ownership for the steps after it, including cascade(), which is given
// no uid.
DevHttpResponse Procedures::purgeTrashedLibraryItem()
{
    a.accept({"p_item_id"});
    const QString id = a.uuid("p_item_id");
    const auto row = db.row(QStringLiteral("SELECT deleted_at FROM library_items WHERE id = ? AND user_id = ?"), {id, uid});
    if (!row)
        raise(404, "P0002", "library item not found");
    if (row->value(0).isNull())
        raise(400, "P0001", "library item is not in the trash");
    // The asset rows hold the only paths used to find the stored objects, so this runs before
    // cascade() takes away the rows that name the item.
    for (const auto &r : db.rows(QStringLiteral("SELECT storage_path FROM library_item_assets WHERE item_id = ? AND user_id = ?"), {id, uid}))
        db.run(QStringLiteral("DELETE FROM storage_objects WHERE bucket = 'library-assets' AND name = ? AND owner = ?"),
               {r.value(0), uid});
    db.run(QStringLiteral("DELETE FROM library_items WHERE id = ? AND user_id = ?"), {id, uid});
    // A canvas has the same id as its library item, so the one id clears both; for other kinds
    // this matches nothing.
    db.run(QStringLiteral("DELETE FROM board_canvases WHERE id = ? AND user_id = ?"), {id, uid});
    DevRestEngine::cascade(db, QStringLiteral("library_items"), {id});
    return none();
}

// Follows the same trash rule as library items, but deletes just the one row: no stored objects
// and no cascade.
DevHttpResponse Procedures::purgeTrashedDeferredItem()
{
    a.accept({"p_deferred_item_id"});
    const QString id = a.uuid("p_deferred_item_id");
    const auto row = db.row(QStringLiteral("SELECT deleted_at FROM deferred_items WHERE id = ? AND user_id = ?"), {id, uid});
    if (!row)
        raise(404, "P0002", "item not found");
    if (row->value(0).isNull())
        raise(400, "P0001", "item is not in the trash");
    db.run(QStringLiteral("DELETE FROM deferred_items WHERE id = ? AND user_id = ?"), {id, uid});
    return none();
}

DevHttpResponse Procedures::searchLibraryItems()
{
    a.accept({"p_query"}, {"p_folder_id", "p_kind", "p_limit", "p_offset"});
    const QString folder = a.has("p_folder_id") ? a.uuid("p_folder_id") : QString();
    // Out-of-range paging values are clamped, not refused: a limit of 500 becomes 100, -5 becomes
    // 0, and a missing one is 20. A negative offset starts at 0.
    const qint64 limit = qBound(qint64(0), a.integer("p_limit", 20), qint64(100));
    const qint64 offset = qMax<qint64>(0, a.integer("p_offset", 0));
    // The last argument is true only when the call came in under the name ending in "confidence",
    // so renaming that table entry would change the result.
    return json(devSearchLibrary(db, uid, a.text("p_query"), folder, a.text("p_kind"), limit, offset,
                                 name.endsWith(QLatin1String("confidence"))));
}

// Sets the item back to pending and gives it a new job, whose stored row is the answer.
DevHttpResponse Procedures::retryLibraryItemAi()
{
    a.accept({"p_item_id"});
    const QString id = a.uuid("p_item_id");
    if (!ownsRow(db, "library_items", id, uid))
        raise(404, "P0002", "library item not found");
    const QString now = DevTime::nowText();
    db.run(QStringLiteral("UPDATE library_items SET processing_status = 'pending', updated_at = ? WHERE id = ? AND user_id = ?"),
           {now, id, uid});
    // Drops only jobs still waiting as queued before adding the new one; jobs in another status
    // are kept.
    db.run(QStringLiteral("DELETE FROM ai_jobs WHERE item_id = ? AND user_id = ? AND status = 'queued'"), {id, uid});
    DevRestEngine jobs(db, tableOf("ai_jobs"), uid, m_switches);
    const auto rowids = jobs.insert(QJsonArray{QJsonObject{{"item_id", id}}}, DevRestEngine::Resolution::None, {});
    return json(jobs.fetchRowids(jobs.parseSelect("*"), rowids));
}

DevHttpResponse Procedures::updateLibraryAiSettings()
{
    a.accept({"p_enabled"});
    const bool enabled = a.boolean("p_enabled");
    // Needed by both steps below: the UPDATE would match nothing without a profile row, and
    // first() requires at least one row.
    ensureProfile(db, uid);
    db.run(QStringLiteral("UPDATE profiles SET ai_processing_enabled = ?, updated_at = ? WHERE id = ?"),
           {enabled ? 1 : 0, DevTime::nowText(), uid});
    // Answers with the profile as a single object, not as an array of one.
    return json(rowsOf(db, uid, "profiles", QStringLiteral("1"), {}).first());
}

DevHttpResponse Procedures::updateReadLaterSettings()
{
    a.accept({"p_user_id", "p_expiration_days", "p_reminder_enabled", "p_reminder_days"});
    // The user id in the call is no choice of account: it must equal the signed-in uid, in the
    // form normalUuid() gives.
    if (a.uuid("p_user_id") != uid)
        raise(403, "42501", "permission denied: settings of another user");
    const qint64 expiration = a.integer("p_expiration_days");
    const qint64 reminder = a.integer("p_reminder_days");
    const bool enabled = a.boolean("p_reminder_enabled");
    // Both ends are allowed: 1 and 365 pass, 0 and 366 do not. Days sent as null arrive as 0 from
    // integer() and are refused here too. The two periods are checked separately, not against each
    // other.
    if (expiration < 1 || expiration > 365 || reminder < 1 || reminder > 365)
        raise(400, "22023", "days must be between 1 and 365");
    ensureProfile(db, uid);
    db.run(QStringLiteral("UPDATE profiles SET read_later_expiration_days = ?, read_later_reminder_enabled = ?, "
                          "read_later_reminder_days = ?, updated_at = ? WHERE id = ?"),
           {expiration, enabled ? 1 : 0, reminder, DevTime::nowText(), uid});
    return none();
}

DevHttpResponse Procedures::recordUserConsent()
{
    a.accept({"p_consent_key", "p_consent_version", "p_granted"});
    const QString key = a.text("p_consent_key");
    // Trimming serves this test only; the key is stored with its blanks as sent.
    if (key.trimmed().isEmpty())
        raise(400, "22023", "consent key required");
    DevRestEngine consents(db, tableOf("user_consents"), uid, m_switches);
    // Merging on user and key keeps one row per consent, so a later answer replaces the earlier
    // one instead of adding to a history. The owner is not in the object, as the engine is bound
    // to the uid.
    consents.insert(QJsonArray{QJsonObject{{"consent_key", key},
                                           {"consent_version", a.text("p_consent_version")},
                                           {"granted", a.boolean("p_granted")}}},
                    DevRestEngine::Resolution::Merge, {"user_id", "consent_key"});
    return none();
}

DevHttpResponse Procedures::getMyStorageUsage()
{
    a.accept({});
    const qint64 used = backend.storageUsed(uid);
    // COALESCE turns the NULL that SUM gives over no rows into 0. The sums cover image and
    // document items only and are computed apart from the total, so the two need not add up to
    // storage_used_bytes.
    const qint64 images = db.scalar(QStringLiteral("SELECT COALESCE(SUM(a.byte_size), 0) FROM library_item_assets a JOIN library_items i ON i.id = a.item_id "
                                                   "WHERE a.user_id = ? AND i.kind = 'image'"), {uid}).toLongLong();
    const qint64 documents = db.scalar(QStringLiteral("SELECT COALESCE(SUM(a.byte_size), 0) FROM library_item_assets a JOIN library_items i ON i.id = a.item_id "
                                                      "WHERE a.user_id = ? AND i.kind = 'document'"), {uid}).toLongLong();
    return json(QJsonArray{QJsonObject{{"storage_limit_bytes", backend.storageLimit()},
                                       {"storage_unlimited", false},
                                       {"storage_used_bytes", used},
                                       {"image_bytes", images},
                                       {"document_bytes", documents}}});
}

// Adds the month's library credits to a flat 2 credits for each agent run. With 30 library credits
// and 10 runs, chat is 20, used is 50 and 450 of 500 remain; a used value of 510 reports 0
// remaining, not -10. The factor 2 also appears as question_estimate_credits, and the two should
// change together.
DevHttpResponse Procedures::getMyAgentUsage()
{
    a.accept({});
    const qint64 limit = 500;
    const qint64 library = db.scalar(QStringLiteral("SELECT COALESCE(SUM(credits_used), 0) FROM ai_usage_monthly WHERE user_id = ? AND month_start = ?"),
                                     {uid, monthStart()}).toLongLong();
    // Runs count whatever their status, cancelled ones included. The lower bound is the first
    // instant of the month written out as text, so it must keep the same layout as created_at for
    // the comparison to follow time.
    const qint64 chat = db.scalar(QStringLiteral("SELECT COUNT(*) FROM agent_runs WHERE user_id = ? AND created_at >= ?"),
                                  {QVariant(uid), QVariant(QString(monthStart() + QStringLiteral("T00:00:00.000000+00:00")))}).toLongLong() * 2;
    const qint64 used = library + chat;
    return json(QJsonArray{QJsonObject{{"credit_limit", limit},
                                       {"credits_used", used},
                                       {"credits_reserved", 0},
                                       {"credits_remaining", qMax<qint64>(0, limit - used)},
                                       {"chat_credits", chat},
                                       {"web_search_credits", 0},
                                       {"library_processing_credits", library},
                                       {"question_estimate_credits", 2}}});
}

// Saves a canvas only if the caller has seen its latest revision, and returns the new revision as
// a bare number to send with the next save.
DevHttpResponse Procedures::saveCanvasSnapshot()
{
    a.accept({"p_canvas_id", "p_snapshot", "p_content_text", "p_expected_revision"});
    const QString id = a.uuid("p_canvas_id");
    const qint64 expected = a.integer("p_expected_revision");
    const auto row = db.row(QStringLiteral("SELECT snapshot_revision FROM board_canvases WHERE id = ? AND user_id = ?"), {id, uid});
    if (!row)
        raise(404, "P0002", "canvas not found");
    // With revision 7 stored, a save that expects 7 goes through and returns 8; a second editor
    // still sending 7 then gets this 409 instead of overwriting the first. An expected revision
    // sent as null counts as 0.
    if (row->value(0).toLongLong() != expected)
        raise(409, "40001", QStringLiteral("canvas revision conflict: expected %1, stored %2").arg(expected).arg(row->value(0).toLongLong()));
    const qint64 next = expected + 1;
    const QString now = DevTime::nowText();
    db.run(QStringLiteral("UPDATE board_canvases SET snapshot = ?, content_text = ?, snapshot_revision = ?, updated_at = ? WHERE id = ? AND user_id = ?"),
           {a.text("p_snapshot"), a.text("p_content_text"), next, now, id, uid});
    // Copies the canvas text to the library item of the same id. The kind condition keeps the text
    // of any other sort of item from being replaced.
    db.run(QStringLiteral("UPDATE library_items SET body_text = ?, updated_at = ? WHERE id = ? AND user_id = ? AND kind = 'canvas'"),
           {a.text("p_content_text"), now, id, uid});
    return json(QJsonValue(next));
}

// Answers with the run's status after the call, so cancelling a run that has already ended is no
// error: it reports the stored status and writes nothing.
DevHttpResponse Procedures::requestAgentRunCancel()
{
    a.accept({"p_run_id"});
    const QString id = a.uuid("p_run_id");
    const auto row = db.row(QStringLiteral("SELECT status FROM agent_runs WHERE id = ? AND user_id = ?"), {id, uid});
    if (!row)
        raise(404, "P0002", "run not found");
    QString status = row->value(0).toString();
    if (status == QLatin1String("running") || status == QLatin1String("queued")) {
        status = QStringLiteral("cancelled");
        const QString now = DevTime::nowText();
        // Matches on the id alone, as the SELECT above has already tied the run to this user.
        db.run(QStringLiteral("UPDATE agent_runs SET cancel_requested = 1, status = 'cancelled', completed_at = ?, updated_at = ? WHERE id = ?"),
               {now, now, id});
    }
    return json(QJsonObject{{"run_id", id}, {"status", status}});
}

DevHttpResponse Procedures::respondToAgentProposal()
{
    a.accept({"p_proposal_id", "p_decision"});
    const QString id = a.uuid("p_proposal_id");
    const QString decision = a.text("p_decision");
    // The match is exact, so "Confirm" is refused; applyProposal() receives one of these two words
    // only.
    if (decision != QLatin1String("confirm") && decision != QLatin1String("cancel"))
        raise(400, "22023", QStringLiteral("unknown decision: %1").arg(decision));
    return json(backend.applyProposal(uid, id, decision));
}

// Marks the thread as deleted and keeps its row. A second call succeeds as well and moves
// deleted_at forward, because ownsRow() does not look at that column.
DevHttpResponse Procedures::deleteMyAgentThread()
{
    a.accept({"p_thread_id"});
    const QString id = a.uuid("p_thread_id");
    if (!ownsRow(db, "agent_threads", id, uid))
        raise(404, "P0002", "thread not found");
    const QString now = DevTime::nowText();
    db.run(QStringLiteral("UPDATE agent_threads SET deleted_at = ?, status = 'deleted', updated_at = ? WHERE id = ?"), {now, now, id});
    return none();
}

// Fills one list from library items, then folders, then deferred items, all under a shared limit.
// With a limit of 12 and 12 matching items, no folder or deferred item appears.
DevHttpResponse Procedures::searchAgentMentionTargets()
{
    a.accept({"p_query"}, {"p_limit"});
    const QString q = a.text("p_query").trimmed().toLower();
    const qint64 limit = qBound(qint64(1), a.integer("p_limit", 12), qint64(50));
    QJsonArray out;
    // A plain substring test on lower-cased text; an empty query matches everything, which yields
    // a default list before anything is typed.
    const auto matches = [&](const QString &text) { return q.isEmpty() || text.toLower().contains(q); };
    // Newest updates come first, so these are the items that survive the limit. Trashed items are
    // left out.
    for (const QJsonValue &v : rowsOf(db, uid, "library_items", QStringLiteral("deleted_at IS NULL"), {}, QStringLiteral("updated_at DESC"))) {
        const QJsonObject item = v.toObject();
        // Title and domain are joined with a blank, so the query may match in either of them.
        if (out.size() >= limit || !matches(item.value("title").toString() + QLatin1Char(' ') + item.value("source_domain").toString()))
            continue;
        out.append(QJsonObject{{"id", item.value("id")}, {"title", item.value("title")}, {"target_type", "item"},
                               {"kind", item.value("kind")}, {"domain", item.value("source_domain")},
                               {"image_url", item.value("image_url")},
                               {"document_type", item.value("metadata").toObject().value("document_type")}});
    }
    for (const QJsonValue &v : rowsOf(db, uid, "favorite_folders", QStringLiteral("1"), {}, QStringLiteral("sort_order ASC"))) {
        const QJsonObject f = v.toObject();
        if (out.size() >= limit || !matches(f.value("name").toString()))
            continue;
        out.append(QJsonObject{{"id", f.value("id")}, {"title", f.value("name")}, {"target_type", "folder"},
                               {"emoji", f.value("emoji")}, {"hue", f.value("hue")}});
    }
    for (const QJsonValue &v : rowsOf(db, uid, "deferred_items", QStringLiteral("deleted_at IS NULL"), {}, QStringLiteral("sort_order ASC"))) {
        const QJsonObject d = v.toObject();
        if (out.size() >= limit || !matches(d.value("title").toString() + QLatin1Char(' ') + d.value("url").toString()))
            continue;
        // This table's rows have their kind in item_type, and the domain is worked out from the
        // URL, giving empty text if it has no host.
        out.append(QJsonObject{{"id", d.value("id")}, {"title", d.value("title")}, {"target_type", "deferred"},
                               {"kind", d.value("item_type")}, {"domain", hostOf(d.value("url").toString())},
                               {"favicon_url", d.value("favicon_url")}, {"image_url", d.value("image_url")}});
    }
    return json(out);
}

DevHttpResponse Procedures::submitAgentResponseFeedback()
{
    a.accept({"p_message_id", "p_rating"}, {"p_thread_id", "p_comment"});
    const QString message = a.uuid("p_message_id");
    const qint64 rating = a.integer("p_rating");
    // A rating sent as null arrives as 0 and is refused here as well.
    if (rating != 1 && rating != -1)
        raise(400, "22023", "rating must be 1 or -1");
    QJsonObject row{{"message_id", message}, {"rating", rating}};
    if (a.has("p_thread_id"))
        row.insert("thread_id", a.uuid("p_thread_id"));
    if (a.has("p_comment"))
        row.insert("comment", a.text("p_comment"));
    DevRestEngine feedback(db, tableOf("agent_message_feedback"), uid, m_switches);
    // One rating per user and message: changing from 1 to -1 updates the stored row instead of
    // adding a second.
    feedback.insert(QJsonArray{row}, DevRestEngine::Resolution::Merge, {"user_id", "message_id"});
    return none();
}

} // namespace

// The order of checks decides which error a caller sees: method, body, procedure name, sign-in,
// and then the handler's own checks on arguments and rows.
DevHttpResponse DevBackend::handleRpc(const DevHttpRequest &request, const QString &name, const DevCaller &caller)
{
    if (request.method != "POST")
        throw DevError::rest(405, "PGRST117", QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(request.method)));
    QJsonObject body;
    // An empty or blank body means no arguments, which is enough for a procedure such as
    // get_my_storage_usage. Anything else must be a JSON object; a list is refused even if it is
    // valid JSON.
    if (!request.body.trimmed().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw DevError::rest(400, "PGRST102", "Empty or invalid json");
        body = doc.object();
    }
    const RpcArgs args(name, body);
    // value() gives a null member pointer for an unknown name, which is what the next test looks
    // for.
    const Procedures::Handler handler = Procedures::table().value(name);
    if (!handler)
        throw args.notFound(); // before the sign-in check, as the hosted service looks the name up first
    if (!caller.signedIn())
        throw DevError::rest(401, "42501", QStringLiteral("permission denied for function %1").arg(name));
    Procedures procedures(*this, name, args, caller.uid, m_switches);
    DevHttpResponse response = (procedures.*handler)();
    // The rows a procedure returned, as a range with its count, when one was asked for.
    if (request.header("prefer").contains("count=") && response.status < 300) {
        const QJsonDocument result = QJsonDocument::fromJson(response.body);
        const qsizetype rows = result.isArray() ? result.array().size() : 1;
        response.setHeader("Content-Range", rows == 0 ? QByteArray("*/0") : "0-" + QByteArray::number(rows - 1) + '/' + QByteArray::number(rows));
    }
    return response;
}
