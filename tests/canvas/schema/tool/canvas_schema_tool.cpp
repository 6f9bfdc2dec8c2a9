// Command-line side of the schema interop test: one JSON request per input line, one JSON reply
// per output line.
//   {"op":"build"}                          a canvas made with every creating and editing operation
//   {"op":"project","update":b64}           the render model of an update, as JSON
//   {"op":"roundtrip","update":b64}         decode and encode again
//   {"op":"next","blocks":[..],"elements":[..]}  the next stacking key on such a canvas
//   {"op":"between","a":k|null,"b":k|null}  a key between two keys, or null
//   {"op":"order","keys":[..]}              item positions in drawing order for blocks with these keys
#include "Canvas/CanvasDocModel.h"
#include "Canvas/CanvasFractionalIndex.h"
#include "Canvas/YUpdateCodec.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <cstdio>
#include <iostream>
#include <string>

namespace {
// Client id of the documents made here; load takes the next number, so a loaded update is never
// extended under its author's id.
constexpr quint64 kClient = 4242;

QJsonValue number(double v)
{
    return QJsonValue(v);
}

QJsonObject rectJson(const CanvasRect &r)
{
    return {{"x", number(r.x)}, {"y", number(r.y)}, {"width", number(r.width)}, {"height", number(r.height)}};
}

QJsonObject endpointJson(const CanvasEndpoint &e)
{
    // `side` is left out of the reply when the end has none, so a reader can tell "no side" from
    // an empty one. A free end carries only its position.
    if (e.kind == CanvasEndpoint::Kind::Id) {
        QJsonObject o{{"id", e.id}};
        if (e.side) o.insert("side", *e.side);
        return o;
    }
    return {{"position", QJsonArray{e.position.x, e.position.y}}};
}

QJsonObject itemJson(const CanvasItem &item)
{
    // std::visit picks the branch by payload type at compile time. The id and index are read
    // before the branches, so every payload type must have both.
    return std::visit(
        [](const auto &p) -> QJsonObject {
            using T = std::decay_t<decltype(p)>;
            QJsonObject o{{"id", p.id}, {"index", p.index}};
            if constexpr (std::is_same_v<T, CanvasNote>) {
                o.insert("kind", "note");
                o.insert("rect", rectJson(p.rect));
                o.insert("background", p.background);
                o.insert("title", p.title);
                o.insert("fontSize", p.fontSize);
                o.insert("bold", p.bold);
                o.insert("italic", p.italic);
                o.insert("underline", p.underline);
                o.insert("paragraphs", QJsonArray::fromStringList(p.paragraphs));
            } else if constexpr (std::is_same_v<T, CanvasFrame>) {
                o.insert("kind", "frame");
                o.insert("rect", rectJson(p.rect));
                o.insert("title", p.title);
                o.insert("background", p.background);
            } else if constexpr (std::is_same_v<T, CanvasItemCardBlock>) {
                o.insert("kind", "card");
                o.insert("rect", rectJson(p.rect));
                o.insert("itemID", p.itemID);
            } else if constexpr (std::is_same_v<T, CanvasShape>) {
                o.insert("kind", "shape");
                o.insert("rect", rectJson(p.rect));
                o.insert("shapeType", p.shapeType);
                o.insert("fillColor", p.fillColor);
                o.insert("strokeColor", p.strokeColor);
                o.insert("strokeWidth", p.strokeWidth);
                o.insert("radius", p.radius);
                o.insert("rotate", p.rotate);
                o.insert("filled", p.filled);
            } else if constexpr (std::is_same_v<T, CanvasTextElement>) {
                o.insert("kind", "text");
                o.insert("rect", rectJson(p.rect));
                o.insert("text", p.text);
                o.insert("fontSize", p.fontSize);
                o.insert("color", p.color);
                o.insert("rotate", p.rotate);
                o.insert("bold", p.bold);
                o.insert("italic", p.italic);
                o.insert("underline", p.underline);
                o.insert("flavour", p.flavour);
            } else if constexpr (std::is_same_v<T, CanvasBrush>) {
                o.insert("kind", "brush");
                QJsonArray points;
                for (const CanvasPoint &pt : p.points) points.append(QJsonArray{pt.x, pt.y});
                o.insert("points", points);
                o.insert("color", p.color);
                o.insert("lineWidth", p.lineWidth);
            } else {
                // Reached by whatever type the branches above do not name, at present the
                // connector. A new payload type needs its own branch, or it is read here as a
                // connector.
                o.insert("kind", "connector");
                o.insert("source", endpointJson(p.source));
                o.insert("target", endpointJson(p.target));
                o.insert("mode", p.mode);
                o.insert("stroke", p.stroke);
                o.insert("strokeWidth", p.strokeWidth);
                o.insert("text", p.text);
            }
            return o;
        },
        item.payload);
}

std::unique_ptr<CanvasYDoc> load(const QString &b64)
{
    auto doc = std::make_unique<CanvasYDoc>(kClient + 1);
    // snapshotBytes undoes the text form that save produces with snapshotText. A CanvasYError
    // thrown on the way ends up as an error reply in main.
    doc->integrate(YUpdateCodec::decode(YUpdateCodec::snapshotBytes(b64)));
    doc->advanceClock();
    return doc;
}

QString save(CanvasYDoc &doc)
{
    // The delete set is normalised in place first, since encode reads it as it then stands.
    doc.deleteSet().normalize();
    return YUpdateCodec::snapshotText(YUpdateCodec::encode(doc.store(), doc.deleteSet()));
}

QJsonObject build()
{
    CanvasYDoc doc(kClient);
    CanvasDocModel model(doc);
    model.seedEmptyDoc();
    QJsonObject ids;
    // The line break does not split the text: it stays in one paragraph, and insertParagraph below
    // adds the second.
    const QString note = model.createNote({120, -40, 220, 140}, "#FFF5AB", "line one\nline two", "Title");
    model.insertParagraph(note, "second paragraph");
    const QString frame = model.createFrame({0.1, 0.2, 400, 300}, "Frame");
    const QString text = model.createTextElement({10, 10, 100, 30}, {});
    model.setTextItemText(text, "hello big 🌎");
    // The shared start is "hello ", so "big 🌎" goes and "🌍" is written. The two globes share their
    // first UTF-16 unit and must not be cut between units.
    model.setTextItemText(text, "hello 🌍"); // only the changed middle is written
    model.setTextItemStyle(text, true, true);
    // The point is the card's centre: a 216 by 80 card around (500, 500) starts at (392, 460).
    const QString card = model.insertItemCard("6F1C2D3E-0000-4000-8000-00000000000A", {500, 500});
    const QString stroke = model.createBrushStroke({{0, 0}, {10.5, 3}, {20, -4}}, 3);
    // One end without a side and one with it, so both stored forms of an attached end occur in the
    // update.
    const QString connector = model.createConnector(CanvasEndpoint::attached(note), CanvasEndpoint::attached(card, "left"));
    model.setTextItemText(connector, "label");
    const QString freeConnector = model.createConnector(CanvasEndpoint::free({1, 2}), CanvasEndpoint::free({3.5, 4}));
    // Replaces a free end by an attached one, so this connector ends up with one end of each kind.
    model.setConnectorEndpoint(freeConnector, "target", CanvasEndpoint::attached(frame));
    model.setRect(frame, {1, 2, 300, 200});
    // Created only to be removed, as is the stroke below: the update then holds deletions of both
    // a block and an element.
    const QString doomed = model.createNote({}, "#FFF5AB", "gone", {});
    model.remove(doomed);
    const QString doomedStroke = model.createBrushStroke({{1, 1}}, 1);
    model.remove(doomedStroke);
    const QString edited = model.createNote({600, 0, 220, 140}, "#FFF5AB", {}, "Before");
    model.setNoteParagraphs(edited, {"a", "b", "c"});
    model.setNoteParagraphs(edited, {"x", "a", "y", "b!", "c"}); // blocks kept, new ones placed between
    model.setBlockTitle(edited, "After");
    // duplicate gives an empty optional for an id it cannot copy. The six sources are live items
    // made above, so the results are dereferenced directly.
    const QString noteCopy = *model.duplicate(note, 20, 20);
    const QString frameCopy = *model.duplicate(frame, 20, 20);
    const QString textCopy = *model.duplicate(text, 20, 20);
    const QString cardCopy = *model.duplicate(card, 20, 20);
    const QString strokeCopy = *model.duplicate(stroke, 20, 20);
    const QString connectorCopy = *model.duplicate(connector, 20, 20);
    // The ids are chosen by the create calls, so the caller learns them only from this map.
    // `doomed` is listed although its note is gone.
    ids = {{"note", note},     {"frame", frame},         {"text", text},           {"card", card},
           {"stroke", stroke}, {"connector", connector}, {"freeConnector", freeConnector},
           {"noteParagraph", model.paragraphIDs(note).first()}, {"textParagraph", model.paragraphIDs(text).first()},
           {"doomed", doomed}, {"noteCopy", noteCopy},   {"frameCopy", frameCopy}, {"textCopy", textCopy},
           {"cardCopy", cardCopy}, {"strokeCopy", strokeCopy}, {"connectorCopy", connectorCopy},
           {"edited", edited}};
    return {{"update", save(doc)}, {"ids", ids}};
}

QJsonObject project(const QString &b64)
{
    auto doc = load(b64);
    // Without a height function the cards are projected at their default height.
    const CanvasRenderModel model = CanvasDocModel(*doc).project({}, {});
    QJsonArray items;
    for (const CanvasItem &item : model.items) items.append(itemJson(item));
    return {{"items", items}};
}

QJsonObject next(const QJsonArray &blocks, const QJsonArray &elements)
{
    CanvasYDoc doc(kClient);
    CanvasDocModel model(doc);
    model.seedEmptyDoc();
    for (const QJsonValue &key : blocks) {
        // createFrame writes an index of its own, which the next line replaces with the requested
        // key. Frames stand for blocks here, connectors for elements.
        const QString id = model.createFrame({}, {});
        doc.mapSet(model.block(id), "prop:index", YAny::fromString(key.toString()));
    }
    for (const QJsonValue &key : elements) {
        const QString id = model.createConnector({}, {});
        doc.mapSet(model.element(id), "index", YAny::fromString(key.toString()));
    }
    return {{"key", model.nextIndex()}};
}

QJsonObject order(const QJsonArray &keys)
{
    CanvasYDoc doc(kClient);
    CanvasDocModel model(doc);
    model.seedEmptyDoc();
    QHash<QString, int> position;
    for (int i = 0; i < keys.size(); ++i) {
        const QString id = model.createFrame({}, {});
        doc.mapSet(model.block(id), "prop:index", YAny::fromString(keys.at(i).toString()));
        // Remembers which input key each frame got, so the reply can speak of positions instead of
        // generated ids.
        position.insert(id, i);
    }
    QJsonArray out;
    // Keys ["a2","a1"] give [1,0]: the second key is drawn first.
    for (const CanvasItem &item : model.project({}, {}).items) out.append(position.value(item.id()));
    return {{"order", out}};
}

std::optional<QString> optionalKey(const QJsonValue &v)
{
    // Null, a missing field and any other non-text value all mean an open bound.
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::string line;
    while (std::getline(std::cin, line)) {
        // A blank line gets no reply, so a caller that counts replies must not send one.
        if (line.empty()) continue;
        // Text that is not a JSON object yields an empty object, hence an empty `op`, and falls
        // through to the "unknown op" reply.
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const QString op = request.value("op").toString();
        QJsonObject reply;
        // A CanvasYError becomes the reply for its line, so the loop goes on and requests and
        // replies stay paired.
        try {
            if (op == u"build") reply = build();
            else if (op == u"project") reply = project(request.value("update").toString());
            else if (op == u"roundtrip") reply = {{"update", save(*load(request.value("update").toString()))}};
            else if (op == u"next") reply = next(request.value("blocks").toArray(), request.value("elements").toArray());
            else if (op == u"order") reply = order(request.value("keys").toArray());
            else if (op == u"between") {
                const std::optional<QString> key =
                    CanvasFractionalIndex::keyBetween(optionalKey(request.value("a")), optionalKey(request.value("b")));
                // JSON null says that no key fits between the bounds, for instance when they are
                // reversed; it is not an error.
                reply = {{"key", key ? QJsonValue(*key) : QJsonValue(QJsonValue::Null)}};
            } else reply = {{"error", QString("unknown op " + op)}};
        } catch (const CanvasYError &error) {
            reply = {{"error", error.errorDescription()}};
        }
        // The compact form has no line breaks, and breaks inside texts are escaped, so one reply
        // is exactly one line.
        const QByteArray out = QJsonDocument(reply).toJson(QJsonDocument::Compact);
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fputc('\n', stdout);
        // Output to a pipe is buffered in blocks: without the flush a caller waiting for its reply
        // before sending the next request would wait forever.
        std::fflush(stdout);
    }
    return 0;
}
