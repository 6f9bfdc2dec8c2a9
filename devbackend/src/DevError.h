#pragma once

#include <QJsonObject>
#include <QString>

// A refused request, carrying the status and the error body in the shape of the
// service that refuses it (REST, auth, storage or functions).
struct DevError {
    int status = 500;
    QJsonObject body;

    // REST and procedures: {code, details, hint, message}.
    static DevError rest(int status, const QString &code, const QString &message,
                         const QString &details = {}, const QString &hint = {});
    // Sign-in service: {code, error_code, msg}.
    static DevError auth(int status, const QString &errorCode, const QString &msg);
    // Storage: {statusCode, error, message}, the status as text.
    static DevError storage(int status, const QString &error, const QString &message);
    // Server functions: {error: {code, message}}.
    static DevError function(int status, const QString &code, const QString &message);
    // A route the local backend does not serve, answered as the hosted gateway answers a path it has no route for.
    static DevError unserved();
};
