#pragma once

#include "DevBackend.h"
#include "DevSchema.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariantList>

// The REST layer's query grammar over one table, with every read and write
// limited to the caller's own rows.
class DevRestEngine {
public:
    DevRestEngine(DevDb &db, const DevTable &table, const QString &uid, const DevSchemaSwitches &switches);
    // and/or groups inside one another, the outermost counted: deeper trees are refused as malformed.
    static constexpr int kMaxLogicDepth = 64;
    // Values of one in.() list, and bound values of all filters of a request together.
    static constexpr qsizetype kMaxInValues = 10000;
    static constexpr qsizetype kMaxFilterValues = 10000;

    struct Selection {
        QList<const DevColumn *> columns;
        struct Embed {
            DevEmbed relation;
            const DevTable *table = nullptr;
            QList<const DevColumn *> columns;
        };
        QList<Embed> embeds;
    };

    Selection parseSelect(const QString &text) const;
    // Filters of the query items (reserved keys skipped) as SQL after "WHERE <owner> = ? AND".
    QString filterSql(const QList<QPair<QString, QString>> &items, QVariantList &binds, int *count) const;
    QString orderSql(const QString &text) const;

    QJsonArray fetch(const Selection &selection, const QString &where, const QVariantList &binds,
                     const QString &order = {}, qint64 limit = -1, qint64 offset = 0) const;
    QJsonArray fetchRowids(const Selection &selection, const QList<qint64> &rowids) const;
    qint64 count(const QString &where, const QVariantList &binds) const;

    // Writes; each returns the rowids touched, in order.
    enum class Resolution { None, Merge, Ignore };
    QList<qint64> insert(const QJsonArray &objects, Resolution resolution, const QStringList &onConflict);
    QList<qint64> update(const QJsonObject &patch, const QString &where, const QVariantList &binds);
    QList<qint64> remove(const QString &where, const QVariantList &binds);

    QString ownerSql() const; // "<owner>" = ?  (bind the uid)
    const DevTable &table() const { return m_table; }

    // Rows of other tables that name the given ids go with them, as foreign keys with cascade would.
    static void cascade(DevDb &db, const QString &tableName, const QStringList &ids);
    // The caller's own row of a table, by id: refuses with the database's errors otherwise.
    static void requireOwnedRef(DevDb &db, const QString &tableName, const QString &id, const QString &uid,
                                const QString &fromTable, const QString &fromColumn);

private:
    QVariantList rowValues(const QJsonObject &object, const QStringList &givenOrder, QStringList *columns) const;
    void checkValue(const DevColumn &column, const QVariant &value) const;

    DevDb &m_db;
    const DevTable &m_table;
    QString m_uid;
    DevSchemaSwitches m_switches;
};
