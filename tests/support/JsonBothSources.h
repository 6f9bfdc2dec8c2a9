#pragma once

// Every record decodes from two sources, Qt's tree and the fast parser's tape;
// record tests decode through both and insist they agree on the record or on
// the error text, so neither source can drift from the other.

#include "Support/Json.h"

#include <QTest>

template <class T>
T decodeBothSources(const QByteArray &json, JsonDateStyle style)
{
    std::optional<T> viaQt, viaFast;
    QString qtError, fastError;
    try {
        viaQt = Json::decodeWithQt<T>(json, style);
    } catch (const JsonDecodeError &e) {
        qtError = e.message();
    }
    try {
        viaFast = Json::decode<T>(json, style);
    } catch (const JsonDecodeError &e) {
        fastError = e.message();
    }
    if (qtError != fastError) {
        QTest::qFail(qPrintable(QStringLiteral("the sources disagree on %1: \"%2\" against \"%3\"")
                                    .arg(QString::fromUtf8(json.left(200)), qtError, fastError)),
                     __FILE__, __LINE__);
    } else if (viaQt && viaFast) {
        bool same;
        if constexpr (requires { *viaQt == *viaFast; })
            same = *viaQt == *viaFast;
        else
            same = Json::encode(*viaQt, style) == Json::encode(*viaFast, style);
        if (!same)
            QTest::qFail(qPrintable(QStringLiteral("the sources decode %1 differently").arg(QString::fromUtf8(json.left(200)))),
                         __FILE__, __LINE__);
    }
    if (!viaFast)
        throw JsonDecodeError(fastError);
    return *viaFast;
}
