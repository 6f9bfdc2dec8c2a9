/*
 * Makes and checks compact HS256 tokens: header, payload and MAC in base64url, joined by dots. The
 * MAC covers the encoded text, so verify() recomputes it over the parts as received and never has
 * to serialise JSON again. Checks run in the order shape, algorithm, signature, expiry, and claims
 * are filled in once the signature matches.
 */
#include "DevJwt.h"

#include <QJsonDocument>
#include <QList>
#include <QMessageAuthenticationCode>

namespace DevJwt {

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

namespace {
bool decodeSegment(const QByteArray &segment, QByteArray *out)
{
    auto result = QByteArray::fromBase64Encoding(segment, QByteArray::Base64UrlEncoding |
                                                              QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    *out = *result;
    return true;
}

// Goes through all bytes even after a difference, so that the time taken does not tell how much of
// a MAC was right.
bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}
} // namespace

QByteArray sign(const QJsonObject &claims, const QByteArray &secret)
{
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray signingInput = header + '.' + payload;
    const QByteArray mac = QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256);
    return signingInput + '.' + base64Url(mac);
}

Verified verify(const QByteArray &token, const QByteArray &secret, qint64 nowSecs)
{
    // Starts out as Malformed, which is what the early returns below report.
    Verified v;
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
        return v;
    QByteArray headerBytes, payloadBytes, signature;
    if (!decodeSegment(parts.at(0), &headerBytes) || !decodeSegment(parts.at(1), &payloadBytes) ||
        !decodeSegment(parts.at(2), &signature))
        return v;
    const QJsonDocument header = QJsonDocument::fromJson(headerBytes);
    const QJsonDocument payload = QJsonDocument::fromJson(payloadBytes);
    if (!header.isObject() || !payload.isObject())
        return v;
    if (header.object().value("alg").toString() != QLatin1String("HS256"))
        return v;
    const QByteArray expected =
        QMessageAuthenticationCode::hash(parts.at(0) + '.' + parts.at(1), secret, QCryptographicHash::Sha256);
    if (!constantTimeEqual(expected, signature)) {
        v.failure = Failure::BadSignature;
        return v;
    }
    // Set before the expiry check, so an Expired result carries claims too: callers must look at
    // failure first.
    v.claims = payload.object();
    const QJsonValue exp = v.claims.value("exp");
    // A missing or non-numeric exp counts as expired. With nowSecs 1000, an exp of 1000 is over
    // and 1001 still holds.
    if (!exp.isDouble() || static_cast<qint64>(exp.toDouble()) <= nowSecs) {
        v.failure = Failure::Expired;
        return v;
    }
    v.failure = Failure::None;
    return v;
}

} // namespace DevJwt
