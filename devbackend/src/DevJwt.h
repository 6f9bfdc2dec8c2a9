#pragma once

#include <QByteArray>
#include <QJsonObject>

// HS256 tokens with the per-data-folder secret. Only HS256 is accepted on the
// way in, whatever the header claims.
namespace DevJwt {
enum class Failure { None, Malformed, BadSignature, Expired };
struct Verified {
    Failure failure = Failure::Malformed;
    QJsonObject claims;
};
QByteArray sign(const QJsonObject &claims, const QByteArray &secret);
Verified verify(const QByteArray &token, const QByteArray &secret, qint64 nowSecs);
QByteArray base64Url(const QByteArray &bytes);
} // namespace DevJwt
