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
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }

private:
    QString m_connection;
    bool m_inTransaction = false;
};
