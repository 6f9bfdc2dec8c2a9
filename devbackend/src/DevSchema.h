#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

enum class DevColType { Uuid, Text, Int, Real, Bool, Json, Timestamp, Date };

struct DevColumn {
    QString name;
    DevColType type = DevColType::Text;
    bool notNull = false;
    bool defaultUuid = false;
    bool defaultNow = false;
    QJsonValue defaultValue = QJsonValue(QJsonValue::Undefined);
    QString references;     // table whose id this column names; must be the caller's own row
    QStringList allowed;    // check constraint: one of these texts
};

struct DevEmbed {
    QString table;        // child table, also the key in the reply
    QString childColumn;  // child's column naming the parent
    QString parentColumn; // parent's column it names
};

struct DevTable {
    QString name;
    QString ownerColumn = QStringLiteral("user_id");
    QStringList primaryKey;
    QList<QStringList> uniques;
    QList<DevColumn> columns;
    QList<DevEmbed> embeds;
    bool touchesUpdatedAt = false;
    bool clientWrites = true; // false: rows only the server writes (clients read their own)

    const DevColumn *column(const QString &name) const;
    QStringList columnNames() const;
};

// Switches that change what the schema looks like to clients.
struct DevSchemaSwitches {
    bool folderNesting = true; // favorite_folders.parent_id exists
};

// The allow-list of tables and columns: nothing else is ever named in SQL.
class DevSchema {
public:
    static const QList<DevTable> &tables(); // full form, as created in the database
    // The table as clients see it under the switches; nullptr for a name outside the list.
    static const DevTable *table(const QString &name, const DevSchemaSwitches &switches);
    static QStringList createStatements();
    static QStringList allTableNames(); // the REST tables and the service's own
    static constexpr int version = 2;   // bump when a table changes, with the step from the one before
    // Statements that bring a database of version `from` to `from + 1`; empty: none known, rebuild it.
    static QStringList migration(int from);
    static QString quoted(const QString &identifier); // only for names from the list
};
