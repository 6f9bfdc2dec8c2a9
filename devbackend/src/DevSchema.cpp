/*
 * Describes the backend's tables as data and turns that description into SQL. build() assembles
 * the list from small column helpers, tables() keeps one copy of it, and table(),
 * createStatements() and allTableNames() read from that copy. For these tables the SQL carries
 * just column names, storage types, keys and indexes; null rules, defaults, allowed values and
 * references stay in the DevColumn entries, so the database does not enforce them. The service
 * tables are written as plain SQL outside the list, so table() does not find them. A migration()
 * step has to run before createStatements(), which then recreates what the step dropped.
 */
#include "DevSchema.h"

#include <QJsonArray>
#include <QJsonObject>

// Exact, case-sensitive search. The pointer leads into this table's own column list, so it is good
// only while the table lives and its columns stay unchanged; an unknown name gives nullptr.
const DevColumn *DevTable::column(const QString &name) const
{
    for (const auto &c : columns)
        if (c.name == name)
            return &c;
    return nullptr;
}

// Keeps the order in which build() lists the columns, which is also their order in CREATE TABLE.
QStringList DevTable::columnNames() const
{
    QStringList names;
    for (const auto &c : columns)
        names << c.name;
    return names;
}

namespace {
using T = DevColType;

DevColumn col(const QString &name, T type) { return DevColumn{name, type}; }
// The defaultUuid mark sets this apart from ownerCol(), which makes a Uuid column with no default
// at all.
DevColumn idCol() { DevColumn c{"id", T::Uuid, true}; c.defaultUuid = true; return c; }
DevColumn ownerCol(const QString &name = "user_id") { return DevColumn{name, T::Uuid, true}; }
DevColumn nowCol(const QString &name) { DevColumn c{name, T::Timestamp, true}; c.defaultNow = true; return c; }
// A real default also makes the column notNull: withDefault(col("sort_order", T::Int), 0) stores 0
// and sets notNull. A JSON null is stored too but leaves notNull as it was. Like the helpers
// below, it changes and returns its own copy, so calls can be nested in either order.
DevColumn withDefault(DevColumn c, const QJsonValue &v) { c.defaultValue = v; if (!v.isNull()) c.notNull = true; return c; }
DevColumn notNull(DevColumn c) { c.notNull = true; return c; }
// Holds the parent table by name, so a table may refer to one that build() adds later, or to
// itself. createStatements() turns the mark into a lookup index, not into a foreign key.
DevColumn ref(DevColumn c, const QString &table) { c.references = table; return c; }
// Leaves notNull alone, so a column that must have a value also needs notNull() or withDefault()
// around it. A default has to be one of the listed values.
DevColumn oneOf(DevColumn c, const QStringList &values) { c.allowed = values; return c; }

QList<DevTable> build()
{
    QList<DevTable> t;

    DevTable items{"library_items"};
    items.primaryKey = {"id"};
    // Set on just the tables that have an updated_at column; keep the flag and the column together
    // when adding a table.
    items.touchesUpdatedAt = true;
    items.columns = {
        idCol(), ownerCol(),
        oneOf(withDefault(col("kind", T::Text), "link"),
              {"link", "image", "document", "sticker", "note", "doc", "canvas", "table"}),
        col("title", T::Text), col("source_url", T::Text), col("canonical_url", T::Text), col("source", T::Text),
        col("source_domain", T::Text), col("image_url", T::Text), col("body_text", T::Text),
        withDefault(col("metadata", T::Json), QJsonObject()),
        oneOf(withDefault(col("processing_status", T::Text), "pending"), {"pending", "processing", "ready", "failed"}),
        col("doc_blocks", T::Json), col("table_document", T::Json),
        nowCol("created_at"), nowCol("updated_at"), col("deleted_at", T::Timestamp)};
    t << items;

    DevTable links{"library_folder_items"};
    // The pair as key lets an item sit in many folders but only once in each. Because folder_id
    // leads the key, lookups by folder use the key's own index, while item_id gets a separate _ref
    // index.
    links.primaryKey = {"folder_id", "item_id"};
    links.columns = {notNull(ref(col("folder_id", T::Uuid), "favorite_folders")),
                     notNull(ref(col("item_id", T::Uuid), "library_items")), ownerCol(),
                     withDefault(col("sort_order", T::Int), 0), nowCol("created_at")};
    t << links;

    DevTable assets{"library_item_assets"};
    assets.primaryKey = {"id"};
    // Per owner: a path names an object in its owner's folder, and another user must not be able to take it first.
    assets.uniques = {{"user_id", "storage_path"}};
    assets.columns = {idCol(), notNull(ref(col("item_id", T::Uuid), "library_items")), ownerCol(),
                      notNull(col("storage_path", T::Text)),
                      oneOf(notNull(col("asset_role", T::Text)), {"original", "preview", "thumbnail"}),
                      withDefault(col("sort_order", T::Int), 0), col("mime_type", T::Text), col("byte_size", T::Int),
                      col("checksum", T::Text), col("width", T::Int), col("height", T::Int), nowCol("created_at")};
    t << assets;

    DevTable tags{"library_item_user_tags"};
    tags.primaryKey = {"id"};
    // An item cannot carry the same tag twice, while different items can share it.
    tags.uniques = {{"item_id", "tag"}};
    tags.columns = {idCol(), notNull(ref(col("item_id", T::Uuid), "library_items")), ownerCol(),
                    notNull(col("tag", T::Text)), nowCol("created_at")};
    t << tags;

    DevTable folders{"favorite_folders"};
    folders.primaryKey = {"id"};
    folders.touchesUpdatedAt = true;
    // parent_id points back at this same table and may be null, which leaves room for folders with
    // no parent. table() removes this column by name when folder nesting is off, so a rename has
    // to be made there as well.
    folders.columns = {idCol(), ownerCol(), notNull(col("name", T::Text)),
                       ref(col("parent_id", T::Uuid), "favorite_folders"),
                       withDefault(col("color_key", T::Text), "custom"), withDefault(col("hue", T::Real), 38.0),
                       withDefault(col("sort_order", T::Int), 0), withDefault(col("is_default", T::Bool), false),
                       col("emoji", T::Text), nowCol("created_at"), nowCol("updated_at")};
    t << folders;

    DevTable deferred{"deferred_items"};
    deferred.primaryKey = {"id"};
    deferred.touchesUpdatedAt = true;
    // item_type has no default, so a row must bring its own value, whereas status and priority
    // fall back to "pending" and "normal".
    deferred.columns = {idCol(), ownerCol(), col("url", T::Text), col("title", T::Text), col("source", T::Text),
                        col("favicon_url", T::Text), col("image_url", T::Text),
                        oneOf(notNull(col("item_type", T::Text)), {"read_later", "task"}),
                        oneOf(withDefault(col("status", T::Text), "pending"), {"pending", "completed"}),
                        oneOf(withDefault(col("priority", T::Text), "normal"), {"normal", "high"}),
                        col("notes", T::Text), col("remind_at", T::Timestamp), withDefault(col("sort_order", T::Int), 0),
                        nowCol("created_at"), nowCol("updated_at"), col("completed_at", T::Timestamp),
                        col("expires_at", T::Timestamp), col("deleted_at", T::Timestamp)};
    t << deferred;

    DevTable profiles{"profiles"};
    // This table has no user_id column: its id is the owner. Hence ownerCol("id") below instead of
    // idCol(), which would mark the id as a generated UUID unrelated to the user.
    profiles.ownerColumn = "id";
    profiles.primaryKey = {"id"};
    profiles.touchesUpdatedAt = true;
    profiles.columns = {ownerCol("id"), col("display_name", T::Text), col("provider", T::Text),
                        col("avatar_url", T::Text), withDefault(col("read_later_expiration_days", T::Int), 30),
                        withDefault(col("read_later_reminder_enabled", T::Bool), true),
                        withDefault(col("read_later_reminder_days", T::Int), 3),
                        withDefault(col("ai_processing_enabled", T::Bool), true), nowCol("created_at"),
                        nowCol("updated_at")};
    t << profiles;

    DevTable consents{"user_consents"};
    consents.primaryKey = {"id"};
    // One row for each user and consent key, so a new version or a changed answer has to update
    // the row already there.
    consents.uniques = {{"user_id", "consent_key"}};
    consents.touchesUpdatedAt = true;
    consents.columns = {idCol(), ownerCol(), notNull(col("consent_key", T::Text)),
                        notNull(col("consent_version", T::Text)), notNull(col("granted", T::Bool)),
                        nowCol("created_at"), nowCol("updated_at")};
    t << consents;

    DevTable usage{"ai_usage_monthly"};
    // One row for each user and month. With user_id leading the key, createStatements() skips the
    // separate owner index.
    usage.primaryKey = {"user_id", "month_start"};
    usage.touchesUpdatedAt = true;
    usage.clientWrites = false; // credits are counted by the server
    usage.columns = {ownerCol(), notNull(col("month_start", T::Date)), withDefault(col("credits_used", T::Int), 0),
                     nowCol("updated_at")};
    t << usage;

    DevTable jobs{"ai_jobs"};
    jobs.primaryKey = {"id"};
    jobs.touchesUpdatedAt = true;
    // A job without a status starts as "queued"; agent_runs below has the same kind of column but
    // starts as "running".
    jobs.columns = {idCol(), ownerCol(), notNull(ref(col("item_id", T::Uuid), "library_items")),
                    withDefault(col("job_type", T::Text), "process"),
                    oneOf(withDefault(col("status", T::Text), "queued"), {"queued", "running", "done", "failed"}),
                    col("error", T::Text), nowCol("created_at"), nowCol("updated_at")};
    t << jobs;

    DevTable canvases{"board_canvases"};
    canvases.primaryKey = {"id"};
    canvases.touchesUpdatedAt = true;
    // snapshot is typed Text, not Json, so the schema treats it as a plain string.
    // snapshot_revision starts at 0 and is never null.
    canvases.columns = {idCol(), ownerCol(), withDefault(col("title", T::Text), "Untitled canvas"),
                        col("snapshot", T::Text), withDefault(col("snapshot_revision", T::Int), 0),
                        col("content_text", T::Text), nowCol("created_at"), nowCol("updated_at")};
    t << canvases;

    DevTable connections{"canvas_connections"};
    connections.primaryKey = {"id"};
    connections.touchesUpdatedAt = true;
    // Both ends refer to library_items, and each gets its own _ref index, so an item's connections
    // can be found from either side.
    connections.columns = {idCol(), ownerCol(), notNull(ref(col("source_item_id", T::Uuid), "library_items")),
                           notNull(ref(col("target_item_id", T::Uuid), "library_items")),
                           oneOf(notNull(col("kind", T::Text)), {"mention", "manual", "featured", "semantic", "ai_typed"}),
                           col("weight", T::Real), col("explanation", T::Text), col("evidence", T::Json),
                           nowCol("created_at"), nowCol("updated_at")};
    t << connections;

    DevTable threads{"agent_threads"};
    threads.primaryKey = {"id"};
    threads.touchesUpdatedAt = true;
    // sort_order has no default here and may be null, unlike the sort_order columns that start at
    // 0.
    threads.columns = {idCol(), ownerCol(), withDefault(col("title", T::Text), ""),
                       oneOf(withDefault(col("status", T::Text), "active"), {"active", "archived", "deleted"}),
                       col("pinned_at", T::Timestamp), col("last_message_at", T::Timestamp), col("sort_order", T::Int),
                       nowCol("created_at"), nowCol("updated_at"), col("deleted_at", T::Timestamp)};
    t << threads;

    DevTable messages{"agent_messages"};
    messages.primaryKey = {"id"};
    // Ties each message to its feedback rows: message_id in agent_message_feedback matches id
    // here. The names must follow any rename in that table, which is defined further down.
    messages.embeds = {{"agent_message_feedback", "message_id", "id"}};
    messages.columns = {idCol(), ownerCol(), notNull(ref(col("thread_id", T::Uuid), "agent_threads")),
                        col("run_id", T::Uuid), oneOf(notNull(col("role", T::Text)), {"user", "assistant", "system"}),
                        withDefault(col("content", T::Text), ""), withDefault(col("blocks", T::Json), QJsonArray()),
                        withDefault(col("citations", T::Json), QJsonArray()), withDefault(col("sequence", T::Int), 0),
                        nowCol("created_at")};
    t << messages;

    DevTable runs{"agent_runs"};
    runs.primaryKey = {"id"};
    runs.touchesUpdatedAt = true;
    runs.columns = {idCol(), ownerCol(), notNull(ref(col("thread_id", T::Uuid), "agent_threads")),
                    oneOf(withDefault(col("status", T::Text), "running"),
                          {"queued", "running", "completed", "failed", "cancelled"}),
                    col("outcome", T::Json), col("idempotency_key", T::Text),
                    withDefault(col("cancel_requested", T::Bool), false), nowCol("created_at"), nowCol("updated_at"),
                    col("completed_at", T::Timestamp)};
    t << runs;

    DevTable proposals{"agent_action_proposals"};
    proposals.primaryKey = {"id"};
    proposals.touchesUpdatedAt = true;
    // thread_id may be null. run_id and message_id are bare UUIDs without ref(), so they get no
    // _ref index and nothing in the schema names their parent table.
    proposals.columns = {idCol(), ownerCol(), ref(col("thread_id", T::Uuid), "agent_threads"), col("run_id", T::Uuid),
                         col("message_id", T::Uuid), notNull(col("action_type", T::Text)),
                         withDefault(col("payload", T::Json), QJsonObject()),
                         oneOf(withDefault(col("status", T::Text), "pending"),
                               {"pending", "completed", "cancelled", "failed"}),
                         col("result", T::Json), col("artifact_id", T::Uuid), nowCol("created_at"),
                         nowCol("updated_at")};
    t << proposals;

    DevTable feedback{"agent_message_feedback"};
    feedback.primaryKey = {"id"};
    // A user has at most one feedback row for a message, so changing a rating means updating that
    // row.
    feedback.uniques = {{"user_id", "message_id"}};
    feedback.touchesUpdatedAt = true;
    feedback.columns = {idCol(), ownerCol(), ref(col("thread_id", T::Uuid), "agent_threads"),
                        notNull(ref(col("message_id", T::Uuid), "agent_messages")), notNull(col("rating", T::Int)),
                        col("comment", T::Text), nowCol("created_at"), nowCol("updated_at")};
    t << feedback;

    return t;
}

// Uuid, Text, Json, Timestamp and Date all become TEXT, and Bool shares INTEGER with Int. The
// stored column therefore no longer tells these apart; DevColumn::type is what still does.
QString sqlType(DevColType type)
{
    switch (type) {
    case T::Int:
    case T::Bool: return QStringLiteral("INTEGER");
    case T::Real: return QStringLiteral("REAL");
    default: return QStringLiteral("TEXT");
    }
}
} // namespace

const QList<DevTable> &DevSchema::tables()
{
    // Built on the first call, and C++ makes that initialisation thread-safe. The list is const
    // and never rebuilt, so pointers to its tables and columns stay valid while the program runs.
    static const QList<DevTable> all = build();
    return all;
}

const DevTable *DevSchema::table(const QString &name, const DevSchemaSwitches &switches)
{
    // A second, static copy of favorite_folders without parent_id, so the switch can differ from
    // call to call without touching the shared list. createStatements() reads the full list, so
    // the database column exists whichever way the switch is set.
    static const DevTable flatFolders = [] {
        DevTable t;
        for (const auto &candidate : tables())
            if (candidate.name == QLatin1String("favorite_folders"))
                t = candidate;
        t.columns.removeIf([](const DevColumn &c) { return c.name == QLatin1String("parent_id"); });
        return t;
    }();
    // Must come before the general search, which would otherwise return the full table with
    // parent_id.
    if (!switches.folderNesting && name == QLatin1String("favorite_folders"))
        return &flatFolders;
    for (const auto &t : tables())
        if (t.name == name)
            return &t;
    // The service tables end up here too, since their names appear only in createStatements() and
    // allTableNames().
    return nullptr;
}

QString DevSchema::quoted(const QString &identifier)
{
    // Quoting lets a name that is also an SQL keyword serve as an identifier.
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

QStringList DevSchema::createStatements()
{
    // The order matters when running the list: each table comes before the indexes that name it.
    // IF NOT EXISTS makes a repeat run harmless, but it also leaves an existing table or index as
    // it is, so changing a definition here does not alter a database that already has it.
    QStringList sql;
    for (const auto &t : tables()) {
        // For ai_usage_monthly this yields "user_id" TEXT, "month_start" TEXT, "credits_used"
        // INTEGER and "updated_at" TEXT, followed by PRIMARY KEY ("user_id","month_start").
        QStringList defs;
        for (const auto &c : t.columns)
            defs << quoted(c.name) + QLatin1Char(' ') + sqlType(c.type);
        QStringList pk;
        for (const auto &k : t.primaryKey)
            pk << quoted(k);
        // Every table needs at least one key column, as an empty list would give PRIMARY KEY (),
        // which is not valid SQL.
        defs << QStringLiteral("PRIMARY KEY (%1)").arg(pk.join(QLatin1Char(',')));
        sql << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(quoted(t.name), defs.join(QLatin1Char(',')));
        // Numbers the unique indexes by their place in the list, starting at 1: the first on
        // library_item_assets is library_item_assets_unique_1. migration() drops that index by
        // this name, and reordering uniques would move names to other column sets.
        int n = 0;
        for (const auto &u : t.uniques) {
            QStringList cols;
            for (const auto &k : u)
                cols << quoted(k);
            sql << QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                       .arg(quoted(t.name + QStringLiteral("_unique_") + QString::number(++n)), quoted(t.name),
                            cols.join(QLatin1Char(',')));
        }
        // The key's index already serves lookups by its first column, so profiles (id) and
        // ai_usage_monthly (user_id) need no owner index. The reference loop below skips a leading
        // key column for the same reason, for example folder_id in library_folder_items. value(0)
        // gives an empty string on an empty list where at(0) would be out of range.
        if (t.ownerColumn != t.primaryKey.value(0))
            sql << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                       .arg(quoted(t.name + QStringLiteral("_owner")), quoted(t.name), quoted(t.ownerColumn));
        // Deletions follow references down: each step looks rows up by the column that names the parent.
        for (const auto &c : t.columns)
            if (!c.references.isEmpty() && c.name != t.primaryKey.value(0))
                sql << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                           .arg(quoted(t.name + QLatin1Char('_') + c.name + QStringLiteral("_ref")), quoted(t.name), quoted(c.name));
    }
    // Service-side tables, never reachable through the REST layer.
    sql << QStringLiteral("CREATE TABLE IF NOT EXISTS auth_users (id TEXT PRIMARY KEY, email TEXT UNIQUE, "
                          "provider TEXT NOT NULL DEFAULT 'email', user_metadata TEXT NOT NULL DEFAULT '{}', "
                          "created_at TEXT NOT NULL, updated_at TEXT NOT NULL)")
        << QStringLiteral("CREATE TABLE IF NOT EXISTS auth_identities (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                          "provider TEXT NOT NULL, created_at TEXT NOT NULL)")
        << QStringLiteral("CREATE TABLE IF NOT EXISTS auth_refresh_tokens (token TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                          "session_id TEXT NOT NULL, parent TEXT, revoked INTEGER NOT NULL DEFAULT 0, "
                          "revoked_at_us INTEGER, created_at TEXT NOT NULL)")
        << QStringLiteral("CREATE TABLE IF NOT EXISTS auth_recovery (token TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                          "expires_us INTEGER NOT NULL)")
        << QStringLiteral("CREATE TABLE IF NOT EXISTS storage_objects (bucket TEXT NOT NULL, name TEXT NOT NULL, "
                          "owner TEXT NOT NULL, mime_type TEXT, size INTEGER NOT NULL, content BLOB NOT NULL, "
                          "cache_control TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, id TEXT NOT NULL, "
                          "PRIMARY KEY (bucket, name))")
        << QStringLiteral("CREATE TABLE IF NOT EXISTS web_login_requests (request_id TEXT PRIMARY KEY, "
                          "challenge TEXT NOT NULL, client TEXT, user_id TEXT, approved_at TEXT, created_us INTEGER NOT NULL)")
        << QStringLiteral("CREATE TABLE IF NOT EXISTS session_handoffs (token TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                          "expires_us INTEGER NOT NULL)")
        << QStringLiteral("CREATE TABLE IF NOT EXISTS digest_subscriptions (user_id TEXT PRIMARY KEY, channel_keys TEXT NOT NULL, "
                          "channels TEXT NOT NULL, delivery_hour INTEGER NOT NULL, timezone TEXT NOT NULL, status TEXT NOT NULL, "
                          "updated_at TEXT NOT NULL)")
        << QStringLiteral("CREATE TABLE IF NOT EXISTS mcp_grants (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, name TEXT NOT NULL, "
                          "folder_ids TEXT NOT NULL DEFAULT '[]', all_library INTEGER NOT NULL DEFAULT 0, last_used_at TEXT, "
                          "revoked_at TEXT, created_at TEXT NOT NULL)");
    return sql;
}

// Returns the statements for one version step only, so a caller crossing several versions has to
// ask for each in turn. A version with nothing to undo gives an empty list.
QStringList DevSchema::migration(int from)
{
    switch (from) {
    // The drop is needed because the per-owner index has the same name as the old one, and CREATE
    // UNIQUE INDEX IF NOT EXISTS would keep the old one. Run after createStatements(), it would
    // remove the new index instead.
    case 1:
        // The unique index on storage paths covered every user; createStatements() makes it per owner again.
        return {QStringLiteral("DROP INDEX IF EXISTS \"library_item_assets_unique_1\"")};
    default:
        return {};
    }
}

QStringList DevSchema::allTableNames()
{
    QStringList names;
    for (const auto &t : tables())
        names << t.name;
    // These names are kept by hand and must match the service tables at the end of
    // createStatements(); a table added there has to be added here too. The list is not sorted by
    // dependency: library_folder_items comes before favorite_folders, which it refers to.
    names << QStringLiteral("auth_users") << QStringLiteral("auth_identities") << QStringLiteral("auth_refresh_tokens")
          << QStringLiteral("auth_recovery") << QStringLiteral("storage_objects") << QStringLiteral("web_login_requests")
          << QStringLiteral("session_handoffs") << QStringLiteral("digest_subscriptions") << QStringLiteral("mcp_grants");
    return names;
}
