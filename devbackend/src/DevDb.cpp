/*
 * Wraps one named SQLite connection and turns database failures into DevError answers with an HTTP
 * status. run() is the base: rows() reads its result, row() takes the first of those rows and
 * scalar() the first value of that row. begin(), commit() and rollback() work on the same
 * connection and keep the flag behind inTransaction(). open() has to succeed before the other
 * calls, since they look the connection up by name.
 */
#include "DevDb.h"

#include "DevError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlRecord>
#include <QUuid>

namespace {
// SQLITE_FULL, by its code, or by its text where the driver keeps no code (a failed COMMIT).
bool isFull(const QSqlError &error)
{
    // Extended SQLite codes keep the primary code in the low byte, so the mask reduces 266 to 10,
    // for example, and leaves a plain 13 as it is.
    return (error.nativeErrorCode().toInt() & 0xff) == 13 || error.databaseText().contains(QLatin1String("database or disk is full"));
}

// A statement past one of the database's own limits comes from a request too large of its kind: the
// client's fault, answered as the hosted database answers a statement too complex.
void throwIfPastLimit(const QString &text)
{
    for (const char *limit : {"too many SQL variables", "Expression tree is too large", "too many terms", "too many columns",
                              "parser stack overflow", "string or blob too big"})
        if (text.contains(QLatin1String(limit)))
            throw DevError::rest(400, QStringLiteral("54001"), QStringLiteral("statement is too complex"), text);
}

DevError diskFull(const QString &text)
{
    return DevError::rest(507, QStringLiteral("53100"), QStringLiteral("could not write to the database: the disk is full"), text);
}
} // namespace

// Qt keeps connections in one registry by name, so a fresh UUID lets several DevDb objects live in
// one process.
DevDb::DevDb() : m_connection(QStringLiteral("devbackend-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

DevDb::~DevDb()
{
    {
        // The handle lives in its own block because removeDatabase() must run after the last
        // handle to the connection is gone. Passing false avoids opening a closed connection just
        // to close it.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool DevDb::open(const QString &path, QString *error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    // SQLite's LIKE ignores ASCII case by default; this makes it compare exactly.
    q.exec(QStringLiteral("PRAGMA case_sensitive_like = ON"));
    q.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    return true;
}

QSqlQuery DevDb::run(const QString &sql, const QVariantList &binds) const
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.prepare(sql)) {
        // Returns without effect when no limit matches, and the general 500 below is thrown
        // instead. Some limits, such as too many variables, already show while the statement is
        // prepared.
        throwIfPastLimit(q.lastError().databaseText());
        throw DevError::rest(500, QStringLiteral("XX000"), q.lastError().text());
    }
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    if (!q.exec()) {
        const QString text = q.lastError().databaseText();
        if (isFull(q.lastError()))
            throw diskFull(text);
        throwIfPastLimit(text);
        if (text.contains(QLatin1String("UNIQUE constraint failed")))
            throw DevError::rest(409, QStringLiteral("23505"),
                                 QStringLiteral("duplicate key value violates unique constraint"), text);
        throw DevError::rest(500, QStringLiteral("XX000"), text);
    }
    // The query stands before its first row, so the caller needs next() before reading a value.
    return q;
}

QList<QVariantList> DevDb::rows(const QString &sql, const QVariantList &binds) const
{
    QSqlQuery q = run(sql, binds);
    QList<QVariantList> out;
    const int n = q.record().count();
    while (q.next()) {
        QVariantList r;
        r.reserve(n);
        for (int i = 0; i < n; ++i)
            r << q.value(i);
        out << r;
    }
    return out;
}

std::optional<QVariantList> DevDb::row(const QString &sql, const QVariantList &binds) const
{
    // Reads the whole result before taking its first row, so a query that can match many rows is
    // cheaper with a LIMIT.
    const auto all = rows(sql, binds);
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

QVariant DevDb::scalar(const QString &sql, const QVariantList &binds) const
{
    const auto r = row(sql, binds);
    // No row and a stored NULL both come back as a null QVariant; the consent check relies on this
    // for accounts without an answer.
    return r ? r->value(0) : QVariant();
}

void DevDb::begin()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        // A transaction left open by a failed end would swallow this request's writes into it.
        db.rollback();
        if (!db.transaction())
            throw DevError::rest(500, QStringLiteral("XX000"), db.lastError().databaseText());
    }
    m_inTransaction = true;
}

void DevDb::commit()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // Cleared before the attempt, so inTransaction() is false on the throwing paths as well.
    m_inTransaction = false;
    if (db.commit())
        return;
    // Nothing of the transaction is kept: SQLite may have rolled it back already, else this does.
    const QSqlError error = db.lastError();
    db.rollback();
    if (isFull(error))
        throw diskFull(error.databaseText());
    throw DevError::rest(500, QStringLiteral("XX000"), QStringLiteral("could not commit: %1").arg(error.databaseText()));
}

void DevDb::rollback()
{
    QSqlDatabase::database(m_connection, false).rollback();
    m_inTransaction = false;
}

// For example, ids a and b give ["a","b"]. An empty list gives [], from which json_each yields no
// rows.
QString DevDb::idList(const QStringList &ids)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
}
