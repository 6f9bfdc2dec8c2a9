/*
 * Creates the demo account, fills it with sample rows and returns its session. Nearly every row
 * goes through insertOne, which writes with the REST engine as the demo user and hands back the
 * stored id; the two grants are written as plain SQL. Those ids set the order of the steps:
 * account first, then folders, then items, and a row that joins two others only after both exist.
 * The link ids also travel by position in itemIds, which the tags and the canvas connection read
 * later.
 */
#include "DevBackend.h"
#include "DevRest.h"
#include "DevTime.h"

#include <QUuid>

namespace {

// The demo canvas: three notes and two connectors (see the seed below).
constexpr char kDemoCanvasSnapshot[] =
    "AXqfodOYBgAnAQZibG9ja3MJcGFnZS1yb290ASgAn6HTmAYABnN5czppZAF3CXBhZ2Utcm9vdCgAn6HTmAYAC3N5czpmbGF2b3Vy"
    "AXcLYWZmaW5lOnBhZ2UoAJ+h05gGAAtzeXM6dmVyc2lvbgF9AicAn6HTmAYADHN5czpjaGlsZHJlbgAnAJ+h05gGAApwcm9wOnRp"
    "dGxlAicBBmJsb2NrcwxzdXJmYWNlLXJvb3QBKACfodOYBgYGc3lzOmlkAXcMc3VyZmFjZS1yb290KACfodOYBgYLc3lzOmZsYXZv"
    "dXIBdw5hZmZpbmU6c3VyZmFjZSgAn6HTmAYGC3N5czp2ZXJzaW9uAX0FJwCfodOYBgYMc3lzOmNoaWxkcmVuACcAn6HTmAYGDXBy"
    "b3A6ZWxlbWVudHMBKACfodOYBgsEdHlwZQF3HCRibG9ja3N1aXRlOmludGVybmFsOm5hdGl2ZSQnAJ+h05gGCwV2YWx1ZQEIAJ+h"
    "05gGBAF3DHN1cmZhY2Utcm9vdCcBBmJsb2NrcwpFQ0MwRkUzRTA1ASgAn6HTmAYPBnN5czppZAF3CkVDQzBGRTNFMDUoAJ+h05gG"
    "DwtzeXM6Zmxhdm91cgF3C2FmZmluZTpub3RlKACfodOYBg8Lc3lzOnZlcnNpb24BfQEnAJ+h05gGDwxzeXM6Y2hpbGRyZW4AKACf"
    "odOYBg8JcHJvcDp4eXdoAXcbWy0zODAuMCwtMTUwLjAsMjYwLjAsMTQwLjBdKACfodOYBg8PcHJvcDpiYWNrZ3JvdW5kAXcHI0ZG"
    "RjVBQicAn6HTmAYPCnByb3A6dGl0bGUCKACfodOYBg8NcHJvcDpmb250U2l6ZQF9DigAn6HTmAYPCXByb3A6Ym9sZAF5KACfodOY"
    "Bg8LcHJvcDppdGFsaWMBeSgAn6HTmAYPDnByb3A6dW5kZXJsaW5lAXkoAJ+h05gGDwpwcm9wOmluZGV4AXcCYTAoAJ+h05gGDwtw"
    "cm9wOnJvdGF0ZQF9ACcBBmJsb2Nrcwo0RDVCNjgyMDA2ASgAn6HTmAYdBnN5czppZAF3CjRENUI2ODIwMDYoAJ+h05gGHQtzeXM6"
    "Zmxhdm91cgF3EGFmZmluZTpwYXJhZ3JhcGgoAJ+h05gGHQtzeXM6dmVyc2lvbgF9AScAn6HTmAYdDHN5czpjaGlsZHJlbgAoAJ+h"
    "05gGHQlwcm9wOnR5cGUBdwR0ZXh0KACfodOYBh0OcHJvcDpjb2xsYXBzZWQBeScAn6HTmAYdCXByb3A6dGV4dAIEAJ+h05gGJDBQ"
    "bGFpbi10ZXh0IG5vdGVzIG91dGxhc3QgdGhlIGFwcHMgdGhhdCBtYWRlIHRoZW0IAJ+h05gGEwF3CjRENUI2ODIwMDYIAJ+h05gG"
    "CgF3CkVDQzBGRTNFMDUnAQZibG9ja3MKRjM3M0Y1QUQwOQEoAJ+h05gGVwZzeXM6aWQBdwpGMzczRjVBRDA5KACfodOYBlcLc3lz"
    "OmZsYXZvdXIBdwthZmZpbmU6bm90ZSgAn6HTmAZXC3N5czp2ZXJzaW9uAX0BJwCfodOYBlcMc3lzOmNoaWxkcmVuACgAn6HTmAZX"
    "CXByb3A6eHl3aAF3GVs0MC4wLC0xNTAuMCwyNjAuMCwxNDAuMF0oAJ+h05gGVw9wcm9wOmJhY2tncm91bmQBdwcjQzhFNUZGJwCf"
    "odOYBlcKcHJvcDp0aXRsZQIoAJ+h05gGVw1wcm9wOmZvbnRTaXplAX0OKACfodOYBlcJcHJvcDpib2xkAXkoAJ+h05gGVwtwcm9w"
    "Oml0YWxpYwF5KACfodOYBlcOcHJvcDp1bmRlcmxpbmUBeSgAn6HTmAZXCnByb3A6aW5kZXgBdwJhMSgAn6HTmAZXC3Byb3A6cm90"
    "YXRlAX0AJwEGYmxvY2tzCjJGREZBOTNFMDEBKACfodOYBmUGc3lzOmlkAXcKMkZERkE5M0UwMSgAn6HTmAZlC3N5czpmbGF2b3Vy"
    "AXcQYWZmaW5lOnBhcmFncmFwaCgAn6HTmAZlC3N5czp2ZXJzaW9uAX0BJwCfodOYBmUMc3lzOmNoaWxkcmVuACgAn6HTmAZlCXBy"
    "b3A6dHlwZQF3BHRleHQoAJ+h05gGZQ5wcm9wOmNvbGxhcHNlZAF5JwCfodOYBmUJcHJvcDp0ZXh0AgQAn6HTmAZsLExpbmtzIGJl"
    "dHdlZW4gaWRlYXMgbWF0dGVyIG1vcmUgdGhhbiBmb2xkZXJzCACfodOYBlsBdwoyRkRGQTkzRTAxiJ+h05gGVgF3CkYzNzNGNUFE"
    "MDknAQZibG9ja3MKQjYyMjA5QkEwRQEoAJ+h05gGmwEGc3lzOmlkAXcKQjYyMjA5QkEwRSgAn6HTmAabAQtzeXM6Zmxhdm91cgF3"
    "C2FmZmluZTpub3RlKACfodOYBpsBC3N5czp2ZXJzaW9uAX0BJwCfodOYBpsBDHN5czpjaGlsZHJlbgAoAJ+h05gGmwEJcHJvcDp4"
    "eXdoAXcaWy0xNzAuMCwxMTAuMCwyNjAuMCwxNDAuMF0oAJ+h05gGmwEPcHJvcDpiYWNrZ3JvdW5kAXcHI0M3RjVDQycAn6HTmAab"
    "AQpwcm9wOnRpdGxlAigAn6HTmAabAQ1wcm9wOmZvbnRTaXplAX0OKACfodOYBpsBCXByb3A6Ym9sZAF5KACfodOYBpsBC3Byb3A6"
    "aXRhbGljAXkoAJ+h05gGmwEOcHJvcDp1bmRlcmxpbmUBeSgAn6HTmAabAQpwcm9wOmluZGV4AXcCYTIoAJ+h05gGmwELcHJvcDpy"
    "b3RhdGUBfQAnAQZibG9ja3MKM0RFMTdBQzYwQQEoAJ+h05gGqQEGc3lzOmlkAXcKM0RFMTdBQzYwQSgAn6HTmAapAQtzeXM6Zmxh"
    "dm91cgF3EGFmZmluZTpwYXJhZ3JhcGgoAJ+h05gGqQELc3lzOnZlcnNpb24BfQEnAJ+h05gGqQEMc3lzOmNoaWxkcmVuACgAn6HT"
    "mAapAQlwcm9wOnR5cGUBdwR0ZXh0KACfodOYBqkBDnByb3A6Y29sbGFwc2VkAXknAJ+h05gGqQEJcHJvcDp0ZXh0AgQAn6HTmAaw"
    "ATJPcGVuIHF1ZXN0aW9uOiBob3cgb2Z0ZW4gc2hvdWxkIG5vdGVzIGJlIHJldmlld2VkPwgAn6HTmAafAQF3CjNERTE3QUM2MEGI"
    "n6HTmAaaAQF3CkI2MjIwOUJBMEUnAJ+h05gGDQo5MEMwNTQxMTBEASgAn6HTmAblAQR0eXBlAXcJY29ubmVjdG9yKACfodOYBuUB"
    "AmlkAXcKOTBDMDU0MTEwRCgAn6HTmAblAQVpbmRleAF3AmEzKACfodOYBuUBBHNlZWQBfYvQpaAHKACfodOYBuUBBG1vZGUBfQIo"
    "AJ+h05gG5QEGc291cmNlAXYCAmlkdwpFQ0MwRkUzRTA1BHNpZGV3BXJpZ2h0KACfodOYBuUBBnRhcmdldAF2AgJpZHcKRjM3M0Y1"
    "QUQwOQRzaWRldwRsZWZ0KACfodOYBuUBBnN0cm9rZQF3Gi0tYWZmaW5lLXBhbGV0dGUtbGluZS1ncmV5KACfodOYBuUBC3N0cm9r"
    "ZVdpZHRoAX0CKACfodOYBuUBC3N0cm9rZVN0eWxlAXcFc29saWQoAJ+h05gG5QESZnJvbnRFbmRwb2ludFN0eWxlAXcETm9uZSgA"
    "n6HTmAblARFyZWFyRW5kcG9pbnRTdHlsZQF3BUFycm93KACfodOYBuUBBXJvdWdoAXkoAJ+h05gG5QEJcm91Z2huZXNzAXs/9mZm"
    "ZmZmZigAn6HTmAblAQR0ZXh0AX8nAJ+h05gGDQo0RUM1NTZENTA5ASgAn6HTmAb1AQR0eXBlAXcJY29ubmVjdG9yKACfodOYBvUB"
    "AmlkAXcKNEVDNTU2RDUwOSgAn6HTmAb1AQVpbmRleAF3AmE0KACfodOYBvUBBHNlZWQBfYrKjdwDKACfodOYBvUBBG1vZGUBfQIo"
    "AJ+h05gG9QEGc291cmNlAXYCAmlkdwpFQ0MwRkUzRTA1BHNpZGV3BmJvdHRvbSgAn6HTmAb1AQZ0YXJnZXQBdgICaWR3CkI2MjIw"
    "OUJBMEUEc2lkZXcEbGVmdCgAn6HTmAb1AQZzdHJva2UBdxotLWFmZmluZS1wYWxldHRlLWxpbmUtZ3JleSgAn6HTmAb1AQtzdHJv"
    "a2VXaWR0aAF9AigAn6HTmAb1AQtzdHJva2VTdHlsZQF3BXNvbGlkKACfodOYBvUBEmZyb250RW5kcG9pbnRTdHlsZQF3BE5vbmUo"
    "AJ+h05gG9QERcmVhckVuZHBvaW50U3R5bGUBdwVBcnJvdygAn6HTmAb1AQVyb3VnaAF5KACfodOYBvUBCXJvdWdobmVzcwF7P/Zm"
    "ZmZmZmYoAJ+h05gG9QEEdGV4dAF/AA==";
// Stored as content_text beside the snapshot, one line per note. No code here derives either
// constant from the other, so replacing the snapshot means rewriting this text too.
constexpr char kDemoCanvasText[] = "Plain-text notes outlast the apps that made them\nLinks between ideas matter more than folders\nOpen question: how often should notes be reviewed?";
// Inserts one row as the given user, then reads it back by its rowid, because the id may have been
// filled in during the insert rather than given in the row. The table name must be on DevSchema's
// list: the lookup returns nullptr for other names and is dereferenced at once. A stored row
// without an "id" gives an empty string, which matters only to callers that keep the result.
QString insertOne(DevDb &db, const QString &uid, const char *table, const QJsonObject &row)
{
    // Default switches leave folderNesting on, so favorite_folders has its parent_id here and the
    // nested Design folder can be stored.
    DevRestEngine engine(db, *DevSchema::table(QLatin1String(table), DevSchemaSwitches{}), uid, DevSchemaSwitches{});
    const auto rowids = engine.insert(QJsonArray{row}, DevRestEngine::Resolution::None, {});
    return engine.fetchRowids(engine.parseSelect(QStringLiteral("*")), rowids).first().toObject().value("id").toString();
}

// Builds one editor block whose text is a single run without styles. The type argument decides
// what the block is, so this makes headings as well. The block comes wrapped in an array of one:
// usable as a whole document, or unwrapped with first() to be added to another.
QJsonArray paragraph(const QString &id, const QString &type, const QString &text)
{
    return QJsonArray{QJsonObject{{"id", id}, {"type", type}, {"props", QJsonObject()},
                                  {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}, {"styles", QJsonObject()}}}},
                                  {"children", QJsonArray()}}};
}
} // namespace

// A demo account with a small library, so that a new user sees a real workspace.
DevSession DevBackend::seedDemo()
{
    // This user's id owns every row below, including those whose JSON names no owner, since
    // insertOne hands it to the engine.
    const DevSession session = createUser(QStringLiteral("demo@quorrel.local"), QStringLiteral("Demo"));
    const QString uid = session.userId;
    // The profile's id is set to the user's id instead of being generated, so the two can be
    // matched directly.
    insertOne(m_db, uid, "profiles", QJsonObject{{"id", uid}, {"display_name", "Demo"}, {"provider", "email"}});

    const QString inbox = ensureDefaultFolder(uid);
    // Reading has to exist before Design, which names it as parent_id.
    const QString reading = insertOne(m_db, uid, "favorite_folders",
                                      QJsonObject{{"name", "Reading"}, {"hue", 210.0}, {"sort_order", 1}, {"emoji", "📚"}});
    const QString design = insertOne(m_db, uid, "favorite_folders",
                                     QJsonObject{{"name", "Design"}, {"hue", 320.0}, {"sort_order", 0}, {"parent_id", reading}});

    // The folder is a QString because folder ids are known only at run time; the other members
    // point at string literals.
    struct Link {
        const char *url;
        const char *title;
        const char *domain;
        const char *body;
        QString folder;
    };
    // The order matters: tags go to positions 0 and 1, and the connection joins 0 and 2. A link
    // added at the front would shift all of them to other items without any error.
    const Link links[] = {
        {"https://en.wikipedia.org/wiki/Zettelkasten", "Zettelkasten", "en.wikipedia.org",
         "A zettelkasten is a method of note-taking and personal knowledge management used in research and study.", inbox},
        {"https://www.w3.org/TR/WCAG22/", "Web Content Accessibility Guidelines 2.2", "www.w3.org",
         "Recommendations for making web content more accessible to people with disabilities.", design},
        {"https://sqlite.org/whentouse.html", "Appropriate Uses For SQLite", "sqlite.org",
         "SQLite is not directly comparable to client/server SQL database engines; it competes with fopen().", reading},
    };
    QStringList itemIds;
    for (const Link &l : links) {
        const QString id = insertOne(m_db, uid, "library_items",
                                     QJsonObject{{"kind", "link"}, {"title", l.title}, {"source_url", l.url},
                                                 {"canonical_url", l.url}, {"source_domain", l.domain}, {"body_text", l.body},
                                                 {"processing_status", "ready"},
                                                 {"metadata", QJsonObject{{"summary", l.body}}}});
        // The size is read before this id is appended, so the three links get sort_order 0, 1 and
        // 2, counted across folders and not within each one.
        insertOne(m_db, uid, "library_folder_items", QJsonObject{{"folder_id", l.folder}, {"item_id", id}, {"sort_order", itemIds.size()}});
        itemIds << id;
    }
    const QString note = insertOne(m_db, uid, "library_items",
                                   QJsonObject{{"kind", "sticker"}, {"title", "Ideas"}, {"processing_status", "ready"},
                                               {"body_text", "Read the accessibility guidelines before the redesign."}});
    // From here the sort_order values are fixed and continue above the loop's 0 to 2. The inbox
    // ends up with 0, 5, 6 and 8 (first link, note, document, table), and Reading with 2 and 7
    // (third link, canvas).
    insertOne(m_db, uid, "library_folder_items", QJsonObject{{"folder_id", inbox}, {"item_id", note}, {"sort_order", 5}});
    insertOne(m_db, uid, "library_item_user_tags", QJsonObject{{"item_id", itemIds.at(0)}, {"tag", "method"}});
    insertOne(m_db, uid, "library_item_user_tags", QJsonObject{{"item_id", itemIds.at(1)}, {"tag", "accessibility"}});

    QJsonArray blocks = paragraph(QStringLiteral("b1"), QStringLiteral("heading"), QStringLiteral("Welcome to Quorrel"));
    // first() takes the block out of its array; appending the array itself would nest it as one
    // element instead of adding a second block.
    blocks.append(paragraph(QStringLiteral("b2"), QStringLiteral("paragraph"),
                            QStringLiteral("This document lives in the local development backend.")).first());
    // body_text repeats the words of the two blocks, one line each. devSearchLibrary looks at
    // body_text and never at doc_blocks, so a changed block must be changed here as well or the
    // search will go on matching the old words.
    const QString doc = insertOne(m_db, uid, "library_items",
                                  QJsonObject{{"kind", "doc"}, {"title", "Welcome"}, {"processing_status", "ready"},
                                              {"body_text", "Welcome to Quorrel\nThis document lives in the local development backend."},
                                              {"doc_blocks", blocks}});
    insertOne(m_db, uid, "library_folder_items", QJsonObject{{"folder_id", inbox}, {"item_id", doc}, {"sort_order", 6}});

    // A few notes joined by connectors, so the demo's canvas opens on something to show. The snapshot is
    // the canvas document as the editor stores it, written once by the editor's own document model.
    const QString canvasId = insertOne(m_db, uid, "board_canvases",
                                       QJsonObject{{"title", "Untitled canvas"},
                                                   {"snapshot", QString::fromLatin1(kDemoCanvasSnapshot)},
                                                   {"snapshot_revision", 1},
                                                   {"content_text", QString::fromUtf8(kDemoCanvasText)}});
    // The library row takes the canvas's own id instead of a new one, so one id finds both rows.
    // The metadata holds it in upper case, so comparing it with the row id needs to ignore case.
    insertOne(m_db, uid, "library_items",
              QJsonObject{{"id", canvasId}, {"kind", "canvas"}, {"title", "Research map"}, {"processing_status", "ready"},
                          {"body_text", ""}, {"metadata", QJsonObject{{"canvas_id", canvasId.toUpper()}}}});
    insertOne(m_db, uid, "library_folder_items", QJsonObject{{"folder_id", reading}, {"item_id", canvasId}, {"sort_order", 7}});
    // Joins the first and third links, so it has to come after the loop that stored them.
    insertOne(m_db, uid, "canvas_connections",
              QJsonObject{{"source_item_id", itemIds.at(0)}, {"target_item_id", itemIds.at(2)}, {"kind", "semantic"},
                          {"weight", 0.62}, {"explanation", "Both are about keeping knowledge in simple files."}});

    // Cells are keyed by field id, not by the field's shown name: "Name" may be renamed freely,
    // but changing fld_name means changing it in every record too. Checkbox cells hold JSON
    // booleans, not text.
    const QJsonObject tableDoc{
        {"version", 1},
        {"fields", QJsonArray{QJsonObject{{"id", "fld_name"}, {"name", "Name"}, {"type", "text"}},
                              QJsonObject{{"id", "fld_done"}, {"name", "Done"}, {"type", "checkbox"}}}},
        {"records", QJsonArray{QJsonObject{{"id", "rec_1"}, {"cells", QJsonObject{{"fld_name", "Collect sources"}, {"fld_done", true}}}},
                               QJsonObject{{"id", "rec_2"}, {"cells", QJsonObject{{"fld_name", "Write summary"}, {"fld_done", false}}}}}},
        {"views", QJsonArray{QJsonObject{{"id", "view_grid"}, {"name", "Grid"}, {"type", "grid"}}}}};
    // body_text is the table flattened by hand: field names first, then one line per record, tabs
    // between cells, so rec_1 becomes "Collect sources", a tab and "true". This is what makes
    // cells searchable: the query "sources" misses the title, hits the body and scores 1 / 5 =
    // 0.2.
    const QString table = insertOne(m_db, uid, "library_items",
                                    QJsonObject{{"kind", "table"}, {"title", "Reading plan"}, {"processing_status", "ready"},
                                                {"body_text", "Name\tDone\nCollect sources\ttrue\nWrite summary\tfalse"},
                                                {"table_document", tableDoc}});
    insertOne(m_db, uid, "library_folder_items", QJsonObject{{"folder_id", inbox}, {"item_id", table}, {"sort_order", 8}});

    insertOne(m_db, uid, "deferred_items",
              QJsonObject{{"item_type", "read_later"}, {"url", "https://www.gnu.org/philosophy/free-sw.html"},
                          {"title", "What is Free Software?"}, {"source", "www.gnu.org"}, {"sort_order", 0}});
    // Taken once, so both grants share the same creation time and the first one's last use equals
    // it.
    const QString now = DevTime::nowText();
    // Plain SQL bypasses the engine, so the id, the owner and the creation time are all supplied
    // here. This grant covers the whole library, with all_library at 1 and an empty folder list.
    m_db.run(QStringLiteral("INSERT INTO mcp_grants (id, user_id, name, folder_ids, all_library, last_used_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), uid, QStringLiteral("Claude Code"), QStringLiteral("[]"), 1, now, now});
    // The contrasting case: all_library is 0 and the list names only the Reading folder.
    // last_used_at is left out, so the column keeps its default. The JSON list is joined from
    // strings, which holds only while a folder id contains no quote or backslash.
    m_db.run(QStringLiteral("INSERT INTO mcp_grants (id, user_id, name, folder_ids, all_library, created_at) VALUES (?, ?, ?, ?, ?, ?)"),
             {QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), uid, QStringLiteral("Cursor"),
              QString(QStringLiteral("[\"") + reading + QStringLiteral("\"]")), 0, now});

    // A task beside the read-later entry in the same table: it has a priority and no url, and
    // sort_order 1 places it after that entry's 0.
    insertOne(m_db, uid, "deferred_items",
              QJsonObject{{"item_type", "task"}, {"title", "Tidy the Reading folder"}, {"priority", "high"}, {"sort_order", 1}});
    return session;
}
