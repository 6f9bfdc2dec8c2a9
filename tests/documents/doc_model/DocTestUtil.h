/*
 * Turns JSON, stored blocks and inline runs into short, stable strings and back, so that tests can
 * compare whole values as text. Expected JSON goes through normJson and actual blocks through
 * blocksJson; both end in compact(), so spacing and key order in hand-written text don't matter.
 */
#pragma once

#include "Documents/DocDocEditorModel.h"
#include "Documents/NativeDocBlocks.h"
#include "Support/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Compact, key-sorted JSON text of any value, for comparisons.
inline QString compact(const QJsonValue &v)
{
    if (v.isObject()) return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    // QJsonDocument holds only an object or an array, so strings, numbers, booleans and null take
    // this way.
    return QString::fromUtf8(Json::encodeScalar(v));
}

inline QJsonValue parseJson(const QString &text)
{
    return Json::parse(text.toUtf8());
}

// Normalises hand-written expected JSON to the compact form.
inline QString normJson(const QString &text)
{
    return compact(parseJson(text));
}

inline QList<NativeDocBlock> blocksFromJson(const QString &text)
{
    // Uses the same date style as blocksJson, so dates keep one form through a round trip.
    return JsonCodec<QList<NativeDocBlock>>::decode(JsonValueRef(parseJson(text), JsonDateStyle::Iso8601));
}

inline QString blocksJson(const QList<NativeDocBlock> &blocks)
{
    return compact(JsonCodec<QList<NativeDocBlock>>::encode(blocks, JsonDateStyle::Iso8601));
}

inline DocInline run(const QString &text, const QString &flags = {}, std::optional<QString> link = std::nullopt)
{
    DocInline r = DocInline::plain(text);
    // The order of the letters is free, and letters other than these five are ignored.
    r.bold = flags.contains(u'b');
    r.italic = flags.contains(u'i');
    r.strike = flags.contains(u's');
    r.code = flags.contains(u'c');
    r.underline = flags.contains(u'u');
    r.link = link;
    return r;
}

// A readable one-line form of runs: "text"^flags, [link](...), @id.
inline QString sketchRuns(const DocInlineRuns &runs)
{
    QStringList parts;
    for (const DocInline &r : runs) {
        if (r.isMention()) {
            parts.append(u'@' + r.itemId());
            continue;
        }
        // Flags come out in this fixed order however they were set: bold and struck "ab" gives
        // "ab"^bs.
        QString flags;
        if (r.bold) flags += u'b';
        if (r.italic) flags += u'i';
        if (r.strike) flags += u's';
        if (r.code) flags += u'c';
        if (r.underline) flags += u'u';
        QString p = u'"' + r.text + u'"';
        if (!flags.isEmpty()) p += u'^' + flags;
        if (r.textColor) p += QStringLiteral(" fg=") + *r.textColor;
        if (r.backgroundColor) p += QStringLiteral(" bg=") + *r.backgroundColor;
        // Done last so that the brackets enclose the flags and colours too.
        if (r.link) p = u'[' + p + QStringLiteral("](") + *r.link + u')';
        parts.append(p);
    }
    return parts.join(u' ');
}
