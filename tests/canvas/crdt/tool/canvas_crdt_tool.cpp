// Command-line peer of the interop tests: reads and writes canvas updates with the project's own
// CRDT so that a script can compare it with the reference implementation.
//
//   canvas_crdt_tool json [--roots=name:kind,...]      base64 update on stdin -> document JSON
//   canvas_crdt_tool reencode                          base64 update on stdin -> base64 update
//   canvas_crdt_tool apply <client> [--roots=...]      {"update": base64, "ops": [...]} on stdin
//                                                      -> {"update": base64, "json": {...}}
//   canvas_crdt_tool insert-each <client>              {"update": base64, "path": [...], "text": t}
//                                                      -> for every offset of that text, the anchors
//                                                      of t inserted there alone and the update:
//                                                      [{"origin": [client, clock] | null,
//                                                        "rightOrigin": ..., "update": base64}]
//
// Roots carry no kind on the wire; --roots names the kind of each root (map, array or text).
// Without a hint a root with keyed entries is a map, one with strings in its sequence a text,
// anything else an array. Roots with no live content are left out.
#include "Canvas/CanvasYDoc.h"
#include "Canvas/YUpdateCodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {
using Kind = YType::Kind;

// The document is written as JSON text directly: a QJsonObject takes each key with an insertion
// into a sorted array, which is quadratic for maps of hundreds of thousands of keys. Keys come out
// in the same sorted order.
void writeEscaped(QByteArray &out, const char *utf8, qsizetype size)
{
    // Runs without anything to escape go out whole; a byte at a time was most of printing a map
    // of many keys.
    qsizetype run = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const auto u = uchar(utf8[i]);
        if (u != '"' && u != '\\' && u >= 0x20) continue;
        out.append(utf8 + run, i - run);
        run = i + 1;
        if (u == '"' || u == '\\') {
            out += '\\';
            out += char(u);
            continue;
        }
        static const char hexDigits[] = "0123456789abcdef";
        switch (u) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out += hexDigits[u >> 4];
            out += hexDigits[u & 15];
        }
    }
    out.append(utf8 + run, size - run);
}

void writeString(QByteArray &out, QStringView text)
{
    out += '"';
    // Keys and values are mostly ASCII: narrowed in place, without a UTF-8 copy of their own.
    const char16_t *units = text.utf16();
    const qsizetype n = text.size();
    qsizetype ascii = 0;
    while (ascii < n && units[ascii] < 0x80) ++ascii;
    if (ascii == n && n <= 256) {
        char narrow[256];
        for (qsizetype i = 0; i < n; ++i) narrow[i] = char(units[i]);
        writeEscaped(out, narrow, n);
    } else {
        const QByteArray utf8 = text.toUtf8();
        writeEscaped(out, utf8.constData(), utf8.size());
    }
    out += '"';
}

void writeAny(QByteArray &out, const YAny &value)
{
    switch (value.kind()) {
    case YAny::Kind::Bool: out += value.toBool() ? "true" : "false"; return;
    case YAny::Kind::Int: {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, value.toInt());
        out.append(digits, written.ptr - digits);
        return;
    }
    case YAny::Kind::Double: {
        const double d = value.toDouble();
        out += std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest) : QByteArray("null");
        return;
    }
    case YAny::Kind::String: writeString(out, value.stringRef()); return;
    case YAny::Kind::Array: {
        out += '[';
        bool first = true;
        for (const YAny &element : value.array()) {
            if (!first) out += ',';
            first = false;
            writeAny(out, element);
        }
        out += ']';
        return;
    }
    case YAny::Kind::Object: {
        // Objects are kept in scalar order; sorted by code unit, as the platform's JSON did.
        std::vector<std::pair<QString, const YAny *>> entries;
        for (const auto &[key, element] : value.object()) entries.emplace_back(key, &element);
        std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        out += '{';
        bool first = true;
        for (const auto &[key, element] : entries) {
            if (!first) out += ',';
            first = false;
            writeString(out, key);
            out += ':';
            writeAny(out, *element);
        }
        out += '}';
        return;
    }
    case YAny::Kind::Data: {
        out += '[';
        const QByteArray bytes = value.data();
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (i > 0) out += ',';
            out += QByteArray::number(int(quint8(bytes[i])));
        }
        out += ']';
        return;
    }
    case YAny::Kind::Null:
    case YAny::Kind::Undefined: out += "null"; return;
    }
}

void writeType(QByteArray &out, const CanvasYDoc &doc, const YType *type, Kind kind);

void writeElement(QByteArray &out, const CanvasYDoc &doc, const YItem *item, qsizetype index)
{
    const YContent &c = item->content;
    switch (c.kind()) {
    case YContent::Kind::Any:
    case YContent::Kind::Json: writeAny(out, c.values()[size_t(index)]); return;
    case YContent::Kind::String: writeString(out, QString(c.text().at(index))); return;
    case YContent::Kind::Binary: writeAny(out, YAny::fromData(c.bytes())); return;
    case YContent::Kind::Embed: writeAny(out, c.value()); return;
    case YContent::Kind::Type: {
        const YType *child = doc.typeForItem(item->id);
        if (child) writeType(out, doc, child, child->kind);
        else out += "null";
        return;
    }
    default: out += "null"; return;
    }
}

void writeType(QByteArray &out, const CanvasYDoc &doc, const YType *type, Kind kind)
{
    switch (kind) {
    case Kind::Map: {
        // Sorted by reference: copying hundreds of thousands of keys was a cache miss apiece.
        std::vector<const YItem *> entries;
        entries.reserve(size_t(type->mapLast.size()));
        for (const YItem *entry : type->mapLast.items()) {
            if (doc.isItemDeleted(*entry) || !entry->content.isCountable() || entry->content.kind() == YContent::Kind::Doc) continue;
            entries.push_back(entry);
        }
        std::sort(entries.begin(), entries.end(), [](const YItem *a, const YItem *b) { return *a->parentSub() < *b->parentSub(); });
        out += '{';
        bool first = true;
        for (const YItem *entry : entries) {
            if (!first) out += ',';
            first = false;
            writeString(out, *entry->parentSub());
            out += ':';
            writeElement(out, doc, entry, qsizetype(entry->length()) - 1);
        }
        out += '}';
        return;
    }
    case Kind::Array: {
        out += '[';
        bool first = true;
        for (const YItem *item = type->start; item; item = item->right) {
            if (!item->content.isCountable() || doc.isItemDeleted(*item)) continue;
            for (quint64 i = 0; i < item->length(); ++i) {
                if (!first) out += ',';
                first = false;
                writeElement(out, doc, item, qsizetype(i));
            }
        }
        out += ']';
        return;
    }
    case Kind::Text: writeString(out, doc.textString(type)); return;
    }
}

QHash<QString, Kind> parseRoots(const QStringList &args)
{
    QHash<QString, Kind> hints;
    for (const QString &arg : args) {
        if (!arg.startsWith(u"--roots=")) continue;
        for (const QString &pair : arg.mid(8).split(u',', Qt::SkipEmptyParts)) {
            const QString name = pair.section(u':', 0, 0);
            const QString kind = pair.section(u':', 1);
            hints.insert(name, kind == u"array" ? Kind::Array : kind == u"text" ? Kind::Text : Kind::Map);
        }
    }
    return hints;
}

// Room is set aside for about as much text as the update had bytes; pages never written cost nothing.
QByteArray documentJson(const CanvasYDoc &doc, const QHash<QString, Kind> &hints, qsizetype expectedSize = 0)
{
    QByteArray out;
    out.reserve(std::max<qsizetype>(expectedSize, 64));
    out += '{';
    for (const auto &[name, type] : doc.rootTypes()) {
        Kind kind = Kind::Map;
        if (hints.contains(name)) {
            kind = hints.value(name);
        } else if (type->mapLast.isEmpty() && type->start) {
            kind = type->start->content.kind() == YContent::Kind::String ? Kind::Text : Kind::Array;
        }
        const qsizetype before = out.size();
        if (out.size() > 1) out += ',';
        writeString(out, name);
        out += ':';
        const qsizetype valueAt = out.size();
        writeType(out, doc, type.get(), kind);
        const QByteArrayView value(out.constData() + valueAt, out.size() - valueAt);
        if (value == "{}" || value == "[]" || value == "\"\"") out.truncate(before);
    }
    out += '}';
    return out;
}

// Base64 as read from stdin stays in bytes: a canvas of megabytes would otherwise be widened to
// UTF-16 and narrowed back before decoding.
void load(CanvasYDoc &doc, QByteArrayView base64)
{
    if (base64.isEmpty()) return;
    doc.integrate(YUpdateCodec::decode(YUpdateCodec::snapshotBytes(base64)));
    doc.advanceClock();
}

void load(CanvasYDoc &doc, const QString &base64)
{
    if (base64.isEmpty()) return;
    doc.integrate(YUpdateCodec::decode(YUpdateCodec::snapshotBytes(base64)));
    doc.advanceClock();
}

// Follows a path of map keys (texts) and array positions (numbers) from a root.
YType *resolvePath(CanvasYDoc &doc, const QJsonArray &path)
{
    if (path.isEmpty()) throw std::runtime_error("empty path");
    YType *type = doc.rootMap(path.at(0).toString());
    for (qsizetype i = 1; i < path.size() && type; ++i) {
        const QJsonValue step = path.at(i);
        if (step.isString()) {
            type = doc.childType(type, step.toString());
            continue;
        }
        qint64 index = step.toInteger();
        YType *found = nullptr;
        for (const YItem *item = type->start; item && !found; item = item->right) {
            if (!item->content.isCountable() || doc.isItemDeleted(*item)) continue;
            for (quint64 k = 0; k < item->length(); ++k) {
                if (doc.isDeleted({item->id.client, item->id.clock + k})) continue;
                if (index-- == 0) {
                    found = doc.typeForItem(item->id);
                    break;
                }
            }
        }
        type = found;
    }
    if (!type) throw std::runtime_error("path does not lead to a type");
    return type;
}

Kind kindNamed(const QString &name)
{
    return name == u"array" ? Kind::Array : name == u"text" ? Kind::Text : Kind::Map;
}

void applyOp(CanvasYDoc &doc, const QJsonObject &op)
{
    const QString name = op.value(u"op").toString();
    YType *type = resolvePath(doc, op.value(u"path").toArray());
    const QString key = op.value(u"key").toString();
    if (name == u"mapSet") {
        doc.mapSet(type, key, YUpdateCodec::yAny(op.value(u"value")));
    } else if (name == u"mapSetType") {
        doc.mapSetType(type, key, kindNamed(op.value(u"kind").toString()));
    } else if (name == u"mapDelete") {
        doc.mapDelete(type, key);
    } else if (name == u"textInsert") {
        doc.textInsert(type, op.value(u"offset").toInteger(), op.value(u"text").toString());
    } else if (name == u"textDelete") {
        doc.textDelete(type, op.value(u"from").toInteger(), op.value(u"to").toInteger());
    } else if (name == u"arrayAppend") {
        QStringList values;
        for (const QJsonValue &v : op.value(u"values").toArray()) values.append(v.toString());
        doc.arrayAppend(type, values);
    } else if (name == u"arrayDelete") {
        doc.arrayDelete(type, op.value(u"index").toInteger());
    } else {
        throw std::runtime_error("unknown op " + name.toStdString());
    }
}

QByteArray readStdin()
{
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    return in.readAll();
}

void print(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString command = args.value(1);
    try {
        if (command == u"json" || command == u"reencode") {
            CanvasYDoc doc(0);
            const QByteArray input = readStdin().trimmed();
            load(doc, QByteArrayView(input));
            if (command == u"json") {
                print(documentJson(doc, parseRoots(args), input.size()));
            } else {
                print(YUpdateCodec::snapshotText(YUpdateCodec::encode(doc.store(), doc.deleteSet())).toLatin1());
            }
            // A large document is hundreds of thousands of allocations; the system takes them back
            // at once when the process ends.
            std::fflush(stdout);
            std::_Exit(0);
        }
        if (command == u"apply") {
            bool ok = false;
            const quint64 client = args.value(2).toULongLong(&ok);
            if (!ok) throw std::runtime_error("apply needs a client id");
            const QJsonObject script = QJsonDocument::fromJson(readStdin()).object();
            CanvasYDoc doc(client);
            load(doc, script.value(u"update").toString());
            for (const QJsonValue &op : script.value(u"ops").toArray()) applyOp(doc, op.toObject());
            QByteArray out = "{\"json\":" + documentJson(doc, parseRoots(args)) + ",\"update\":";
            writeString(out, YUpdateCodec::snapshotText(YUpdateCodec::encode(doc.store(), doc.deleteSet())));
            print(out + '}');
            return 0;
        }
        if (command == u"insert-each") {
            bool ok = false;
            const quint64 client = args.value(2).toULongLong(&ok);
            if (!ok) throw std::runtime_error("insert-each needs a client id");
            const QJsonObject script = QJsonDocument::fromJson(readStdin()).object();
            const QString base = script.value(u"update").toString();
            const QJsonArray path = script.value(u"path").toArray();
            const QString text = script.value(u"text").toString();
            auto id = [](const std::optional<YID> &value) -> QJsonValue {
                if (!value) return QJsonValue::Null;
                return QJsonArray{qint64(value->client), qint64(value->clock)};
            };
            qint64 length = 0;
            {
                CanvasYDoc doc(client);
                load(doc, base);
                length = doc.textLength(resolvePath(doc, path));
            }
            QJsonArray out;
            for (qint64 offset = 0; offset <= length; ++offset) {
                CanvasYDoc doc(client);
                load(doc, base);
                const YID made{client, doc.nextClock()};
                doc.textInsert(resolvePath(doc, path), offset, text);
                const YItem *item = doc.structItem(made);
                if (!item) throw std::runtime_error("insert made no item");
                out.append(QJsonObject{{u"origin"_s, id(item->origin())},
                                       {u"rightOrigin"_s, id(item->rightOrigin())},
                                       {u"update"_s, YUpdateCodec::snapshotText(YUpdateCodec::encode(doc.store(), doc.deleteSet()))}});
            }
            print(QJsonDocument(out).toJson(QJsonDocument::Compact));
            return 0;
        }
        std::fprintf(stderr, "usage: canvas_crdt_tool json|reencode|apply|insert-each <client> [--roots=name:kind,...]\n");
        return 2;
    } catch (const CanvasYError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.errorDescription()));
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
