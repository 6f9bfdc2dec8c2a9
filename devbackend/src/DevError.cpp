/*
 * Builds the refusals of four services and of an unserved route: each factory pairs an HTTP status
 * with a JSON body that uses the keys its clients read.
 */
#include "DevError.h"

#include <QJsonValue>

namespace {
// A null QString, such as the default argument of rest(), becomes JSON null, while an empty but
// non-null one stays an empty string.
QJsonValue textOrNull(const QString &s) { return s.isNull() ? QJsonValue() : QJsonValue(s); }
} // namespace

DevError DevError::rest(int status, const QString &code, const QString &message, const QString &details,
                        const QString &hint)
{
    return {status, QJsonObject{{"code", code}, {"details", textOrNull(details)}, {"hint", textOrNull(hint)},
                                {"message", message}}};
}

DevError DevError::auth(int status, const QString &errorCode, const QString &msg)
{
    return {status, QJsonObject{{"code", status}, {"error_code", errorCode}, {"msg", msg}}};
}

DevError DevError::storage(int status, const QString &error, const QString &message)
{
    return {status, QJsonObject{{"statusCode", QString::number(status)}, {"error", error}, {"message", message}}};
}

DevError DevError::function(int status, const QString &code, const QString &message)
{
    return {status, QJsonObject{{"error", QJsonObject{{"code", code}, {"message", message}}}}};
}

DevError DevError::unserved()
{
    return {404, QJsonObject{{"message", "no Route matched with those values"}}};
}
