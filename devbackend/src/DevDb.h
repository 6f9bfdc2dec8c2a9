#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <optional>

// One SQLite connection. Every value goes in as a bound parameter; the SQL text
// only ever holds names from the schema's allow-list.
class DevDb {
public:
    DevDb();
    ~DevDb();
    bool open(const QString &path, QString *error);
    QSqlQuery run(const QString &sql, const QVariantList &binds = {}) const; // throws DevError
    QList<QVariantList> rows(const QString &sql, const QVariantList &binds = {}) const;
    std::optional<QVariantList> row(const QString &sql, const QVariantList &binds = {}) const;
    QVariant scalar(const QString &sql, const QVariantList &binds = {}) const;
    void begin();    // throws DevError when no transaction can start
    void commit();   // throws DevError (507 on a full disk) once the transaction is rolled back: nothing of it is kept
    void rollback();
    bool inTransaction() const { return m_inTransaction; }
    // Ids as one bound value, read in SQL with json_each(?): no limit on how many, one statement for all.
    static QString idList(const QStringList &ids);

private:
    QString m_connection;
    bool m_inTransaction = false;
};
