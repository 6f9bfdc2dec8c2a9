#include "DevBackend.h"
#include "DevRest.h"
#include "DevTime.h"

#include <QUuid>

namespace {
QString insertOne(DevDb &db, const QString &uid, const char *table, const QJsonObject &row)
{
    DevRestEngine engine(db, *DevSchema::table(QLatin1String(table), DevSchemaSwitches{}), uid, DevSchemaSwitches{});
    const auto rowids = engine.insert(QJsonArray{row}, DevRestEngine::Resolution::None, {});
    return engine.fetchRowids(engine.parseSelect(QStringLiteral("*")), rowids).first().toObject().value("id").toString();
}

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
    const DevSession session = createUser(QStringLiteral("demo@quorrel.local"), QStringLiteral("Demo"));
    const QString uid = session.userId;
    insertOne(m_db, uid, "profiles", QJsonObject{{"id", uid}, {"display_name", "Demo"}, {"provider", "email"}});

    const QString inbox = ensureDefaultFolder(uid);
    const QString reading = insertOne(m_db, uid, "favorite_folders",
                                      QJsonObject{{"name", "Reading"}, {"hue", 210.0}, {"sort_order", 1}, {"emoji", "📚"}});
    const QString design = insertOne(m_db, uid, "favorite_folders",
                                     QJsonObject{{"name", "Design"}, {"hue", 320.0}, {"sort_order", 0}, {"parent_id", reading}});

    struct Link {
        const char *url;
        const char *title;
        const char *domain;
        const char *body;
        QString folder;
    };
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
        insertOne(m_db, uid, "library_folder_items", QJsonObject{{"folder_id", l.folder}, {"item_id", id}, {"sort_order", itemIds.size()}});
        itemIds << id;
    }
    const QString note = insertOne(m_db, uid, "library_items",
                                   QJsonObject{{"kind", "sticker"}, {"title", "Ideas"}, {"processing_status", "ready"},
                                               {"body_text", "Read the accessibility guidelines before the redesign."}});
    insertOne(m_db, uid, "library_folder_items", QJsonObject{{"folder_id", inbox}, {"item_id", note}, {"sort_order", 5}});
    insertOne(m_db, uid, "library_item_user_tags", QJsonObject{{"item_id", itemIds.at(0)}, {"tag", "method"}});
    insertOne(m_db, uid, "library_item_user_tags", QJsonObject{{"item_id", itemIds.at(1)}, {"tag", "accessibility"}});

    QJsonArray blocks = paragraph(QStringLiteral("b1"), QStringLiteral("heading"), QStringLiteral("Welcome to Quorrel"));
    blocks.append(paragraph(QStringLiteral("b2"), QStringLiteral("paragraph"),
                            QStringLiteral("This document lives in the local development backend.")).first());
    const QString doc = insertOne(m_db, uid, "library_items",
                                  QJsonObject{{"kind", "doc"}, {"title", "Welcome"}, {"processing_status", "ready"},
                                              {"body_text", "Welcome to Quorrel\nThis document lives in the local development backend."},
                                              {"doc_blocks", blocks}});
    insertOne(m_db, uid, "library_folder_items", QJsonObject{{"folder_id", inbox}, {"item_id", doc}, {"sort_order", 6}});

    const QString canvasId = insertOne(m_db, uid, "board_canvases", QJsonObject{{"title", "Untitled canvas"}});
    insertOne(m_db, uid, "library_items",
              QJsonObject{{"id", canvasId}, {"kind", "canvas"}, {"title", "Research map"}, {"processing_status", "ready"},
                          {"body_text", ""}, {"metadata", QJsonObject{{"canvas_id", canvasId.toUpper()}}}});
    insertOne(m_db, uid, "library_folder_items", QJsonObject{{"folder_id", reading}, {"item_id", canvasId}, {"sort_order", 7}});
    insertOne(m_db, uid, "canvas_connections",
              QJsonObject{{"source_item_id", itemIds.at(0)}, {"target_item_id", itemIds.at(2)}, {"kind", "semantic"},
                          {"weight", 0.62}, {"explanation", "Both are about keeping knowledge in simple files."}});

    const QJsonObject tableDoc{
        {"version", 1},
        {"fields", QJsonArray{QJsonObject{{"id", "fld_name"}, {"name", "Name"}, {"type", "text"}},
                              QJsonObject{{"id", "fld_done"}, {"name", "Done"}, {"type", "checkbox"}}}},
        {"records", QJsonArray{QJsonObject{{"id", "rec_1"}, {"cells", QJsonObject{{"fld_name", "Collect sources"}, {"fld_done", true}}}},
                               QJsonObject{{"id", "rec_2"}, {"cells", QJsonObject{{"fld_name", "Write summary"}, {"fld_done", false}}}}}},
        {"views", QJsonArray{QJsonObject{{"id", "view_grid"}, {"name", "Grid"}, {"type", "grid"}}}}};
    const QString table = insertOne(m_db, uid, "library_items",
                                    QJsonObject{{"kind", "table"}, {"title", "Reading plan"}, {"processing_status", "ready"},
                                                {"body_text", "Name\tDone\nCollect sources\ttrue\nWrite summary\tfalse"},
                                                {"table_document", tableDoc}});
    insertOne(m_db, uid, "library_folder_items", QJsonObject{{"folder_id", inbox}, {"item_id", table}, {"sort_order", 8}});

    insertOne(m_db, uid, "deferred_items",
              QJsonObject{{"item_type", "read_later"}, {"url", "https://www.gnu.org/philosophy/free-sw.html"},
                          {"title", "What is Free Software?"}, {"source", "www.gnu.org"}, {"sort_order", 0}});
    const QString now = DevTime::nowText();
    m_db.run(QStringLiteral("INSERT INTO mcp_grants (id, user_id, name, folder_ids, all_library, last_used_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), uid, QStringLiteral("Claude Code"), QStringLiteral("[]"), 1, now, now});
    m_db.run(QStringLiteral("INSERT INTO mcp_grants (id, user_id, name, folder_ids, all_library, created_at) VALUES (?, ?, ?, ?, ?, ?)"),
             {QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), uid, QStringLiteral("Cursor"),
              QString(QStringLiteral("[\"") + reading + QStringLiteral("\"]")), 0, now});

    insertOne(m_db, uid, "deferred_items",
              QJsonObject{{"item_type", "task"}, {"title", "Tidy the Reading folder"}, {"priority", "high"}, {"sort_order", 1}});
    return session;
}
