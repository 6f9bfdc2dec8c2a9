/*
 * Fixture helpers for the table tests: they turn JSON literals into Qt values, turn values back
 * into short text, and pull ids and cells out of documents. A malformed literal ends the program
 * through qFatal, so no test goes on with a half-read fixture.
 */
#pragma once

#include "Tables/QuorTableDoc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

// JSON literals for fixtures: obj(R"({"a": 1})"), val("[1, 2]"), val("") for an absent value.
inline QJsonObject obj(const char *json)
{
    QJsonParseError error;
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError || !d.isObject())
        qFatal("bad fixture: %s", json);
    return d.object();
}

// Wraps the literal in brackets so that bare values parse as a document as well: 5 is read as [5]
// and element 0 is returned.
inline QJsonValue val(const char *json)
{
    if (QByteArray(json).isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error;
    const QJsonDocument d = QJsonDocument::fromJson("[" + QByteArray(json) + "]", &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", json);
    return d.array().at(0);
}

// The way back from val: 5 is written as [5] and the brackets are cut off. An undefined value gets
// its own text, since JSON would write it as null.
inline QByteArray compact(const QJsonValue &v)
{
    if (v.isUndefined())
        return "<absent>";
    QJsonArray a{v};
    const QByteArray s = QJsonDocument(a).toJson(QJsonDocument::Compact);
    return s.mid(1, s.size() - 2);
}

inline QStringList idsOf(const QList<QJsonObject> &objects)
{
    QStringList out;
    for (const QJsonObject &o : objects)
        out.append(o.value(u"id").toString());
    return out;
}

// Takes a list of plain ids as well as a list of objects with an "id".
inline QStringList idsOf(const QJsonValue &array)
{
    QStringList out;
    for (const QJsonValue &v : array.toArray())
        out.append(v.isString() ? v.toString() : v.toObject().value(u"id").toString());
    return out;
}

inline QJsonObject cellsOf(const QJsonObject &doc, int recordIndex)
{
    // An index out of range gives an undefined value, so the chain ends in an empty object.
    return doc.value(u"records").toArray().at(recordIndex).toObject().value(u"cells").toObject();
}

// Three fields a (text), n (number), s (select with c1 "A", c2 "B"), records r1..r4.
inline QJsonObject sampleDoc()
{
    // The gaps are deliberate material: r2 has no "s", r3 has no "n", and r4 holds text in the
    // number field.
    return obj(R"({
      "v": 1,
      "fields": [
        {"id": "a", "name": "Title", "type": "text"},
        {"id": "n", "name": "Count", "type": "number"},
        {"id": "s", "name": "Kind", "type": "select",
         "options": {"choices": [{"id": "c1", "name": "A", "color": "gray"}, {"id": "c2", "name": "B", "color": "red"}]}}
      ],
      "records": [
        {"id": "r1", "cells": {"a": "xaby", "n": 11, "s": "c1"}},
        {"id": "r2", "cells": {"a": "item 10", "n": 10}},
        {"id": "r3", "cells": {"a": "item 2", "s": "c2"}},
        {"id": "r4", "cells": {"a": "apple", "n": "zz"}}
      ],
      "views": [{"id": "w", "name": "Grid", "type": "grid", "fieldOrder": ["a", "n", "s"],
                 "hiddenFieldIds": [], "sorts": [], "query": ""}]
    })");
}
