#pragma once

#include "TestHttpsServer.h"

#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QUuid>

// What the tests compare of one request: method, path and query, the `Prefer`
// header and the JSON body with its keys in a fixed order.
namespace EndpointWire {

inline QString canonicalBody(const QByteArray &body)
{
    if (body.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("<%1 raw bytes>").arg(body.size());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

inline QString line(const QString &method, const QString &target, const QString &prefer = {},
                    const QByteArray &body = {})
{
    QString out = method + u' ' + target;
    if (!prefer.isEmpty())
        out += QStringLiteral(" | Prefer: ") + prefer;
    if (!body.isEmpty())
        out += QStringLiteral(" | ") + canonicalBody(body);
    return out;
}

inline QString describe(const TestHttpsServer::Request &r)
{
    return line(QString::fromLatin1(r.method), QString::fromUtf8(r.target), QString::fromUtf8(r.header("Prefer")), r.body);
}

inline QStringList describeAll(const QList<TestHttpsServer::Request> &requests)
{
    QStringList out;
    for (const auto &r : requests)
        out << describe(r);
    return out;
}

} // namespace EndpointWire
