/*
 * Translates between the Yjs binary update format and the struct lists and delete set held in
 * memory, with helpers that turn values into JSON and updates into base64 text and back. Both
 * directions follow one layout: a client count, each client's structs, then the delete set, so a
 * change to the reading side needs the same change on the writing side. Each item's payload goes
 * through readContent or writeContent, which use parseJson and jsonString for the kinds stored as
 * JSON text. Input that breaks the layout ends in a thrown CanvasYError, and no state but constant
 * tables outlives a call.
 */
#include "YUpdateCodec.h"

#include "CanvasYError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <cmath>

namespace {
// The info byte opens each struct: its low five bits hold the content kind and these top three are
// flags. A string item (kind 4) with only a left origin is written as 0x84.
constexpr quint8 kBitOrigin = 0x80;
constexpr quint8 kBitRightOrigin = 0x40;
constexpr quint8 kBitParentSub = 0x20;
constexpr quint8 kRefGC = 0;
constexpr quint8 kRefSkip = 10;
// The limit leaves the top bit of a length free, which YStruct needs: it shifts a gc length left
// by one to mark the entry as gc.
constexpr quint64 kLastClock = (quint64(1) << 63) - 1;
const QString kUndefinedText = QStringLiteral("undefined");

// The platform reader takes only arrays and objects at the top; a bare value is read inside a
// one-element array.
YAny parseJson(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QStringView(u"[").toUtf8() + text.toUtf8() + "]", &error);
    // The size check matters because of the added brackets: the text "1,2" becomes the well-formed
    // array [1,2], and an empty text becomes [], yet neither is one value.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        const QString reason = error.error != QJsonParseError::NoError ? error.errorString()
                                                                        : QStringLiteral("not one JSON value");
        throw CanvasYError::malformed(QStringLiteral("invalid JSON content: ") + reason);
    }
    return YUpdateCodec::yAny(document.array().at(0));
}

void writeId(YBinaryWriter &writer, YID id)
{
    writer.writeVarUint(id.client);
    writer.writeVarUint(id.clock);
}

// Takes the two numbers in the order writeId puts them, client first.
YID readId(YBinaryReader &reader)
{
    const quint64 client = reader.readVarUint();
    const quint64 clock = reader.readVarUint();
    return {client, clock};
}

// Parent and key go out only for an item with neither origin, since otherwise a reader takes them
// from the neighbour. The key flag is set whenever there is a key, even if the key itself is then
// left out; decode looks at that flag only in its branch without origins, so the two stay in step.
void writeItem(YBinaryWriter &writer, const YItem &item)
{
    const QString *key = item.parentSub();
    quint8 info = quint8(item.content.kind());
    if (item.hasOrigin()) info |= kBitOrigin;
    if (item.hasRightOrigin()) info |= kBitRightOrigin;
    if (key) info |= kBitParentSub;
    writer.writeUint8(info);
    if (item.hasOrigin()) writeId(writer, item.originId());
    if (item.hasRightOrigin()) writeId(writer, item.rightOriginId());
    if (!item.hasOrigin() && !item.hasRightOrigin()) {
        // The parent named on the wire, or else the one the item was placed in.
        const YParentRef *parent = item.parent();
        const YType *type = item.parentType;
        // The whole test after the question mark is chosen by whether a wire parent exists: its
        // kind decides if so, else whether the placed type was made by an item. A leading 0
        // announces an item id, a 1 a root name.
        if (parent ? parent->kind == YParentRef::Kind::Id : type && type->item) {
            writer.writeVarUint(0);
            writeId(writer, parent ? parent->id : type->item->id);
        } else {
            writer.writeVarUint(1);
            // The name falls back in steps: the wire parent's, then the placed root's registered
            // name, then "blocks" when neither is known.
            writer.writeVarString(parent ? parent->name : type && !type->rootName.isNull() ? type->rootName : QStringLiteral("blocks"));
        }
        if (key) writer.writeVarString(*key);
    }
    YUpdateCodec::writeContent(writer, item.content);
}
}

namespace YUpdateCodec {

QByteArray encode(const std::map<quint64, YClientStructs> &store, const YDeleteSet &deleteSet)
{
    YBinaryWriter writer;
    size_t structs = 0;
    for (const auto &[client, list] : store) structs += list.structs.size();
    // Only an estimate, to spare regrowing the buffer: 10 structs set aside 304 bytes.
    writer.reserve(qsizetype(structs * 24 + 64));
    writer.writeVarUint(store.size());
    // Clients go out from the highest id to the lowest, the reverse of the map's order;
    // writeDeleteSet does the same.
    for (auto it = store.rbegin(); it != store.rend(); ++it) {
        const YClientStructs &list = it->second;
        writer.writeVarUint(list.structs.size());
        writer.writeVarUint(it->first);
        // Only the first clock is written. A reader adds up lengths for the rest, so the list must
        // have no gaps: after a first struct at clock 5 with length 3, the next is taken to start
        // at 8.
        writer.writeVarUint(list.structs.empty() ? 0 : list.structs.front().clock);
        for (const YStruct &entry : list.structs) {
            if (entry.isGC()) {
                writer.writeUint8(kRefGC);
                writer.writeVarUint(entry.gcLength());
            } else {
                writeItem(writer, *entry.item());
            }
        }
    }
    // The caller's set is const, so a copy is normalized.
    YDeleteSet normalized = deleteSet;
    normalized.normalize();
    writeDeleteSet(writer, normalized);
    return writer.take();
}

YDecodedUpdate decode(const QByteArray &bytes)
{
    YBinaryReader reader(bytes);
    YDecodedUpdate update;
    // Root names and keys repeat for every block; one shared string each. A map of many distinct
    // keys would only fill the table, so it stops growing at a size no schema's names reach.
    constexpr qsizetype kSharedNames = 2048;
    // The table's keys are views, not copies, so the bytes they point at must outlive it. Once it
    // is full, further names are still read correctly but each gets its own string.
    QHash<QByteArrayView, QString> names;
    auto readName = [&] {
        const QByteArrayView raw = reader.readVarStringBytes();
        auto found = names.constFind(raw);
        if (found != names.constEnd()) return *found;
        const QString name = QString::fromUtf8(raw);
        if (names.size() < kSharedNames) names.insert(raw, name);
        return name;
    };
    // Parents repeat the same way: a root for every first entry of its keys, a block's map for
    // each of its own.
    QHash<QByteArrayView, YParentHandle> roots;
    // Kept apart from the names because it shares a whole handle: every copy handed out counts a
    // reference to the same YParentRef.
    auto readRoot = [&] {
        const QByteArrayView raw = reader.readVarStringBytes();
        auto found = roots.constFind(raw);
        if (found != roots.constEnd()) return *found;
        YParentHandle root(YParentRef::root(QString::fromUtf8(raw)));
        if (roots.size() < kSharedNames) roots.insert(raw, root);
        return root;
    };
    YParentHandle lastItemParent;
    // Remembers just the latest parent id. A run of items naming the same id shares one handle; a
    // different id replaces it, and items that took the earlier handle keep it alive through their
    // own reference.
    auto readItemParent = [&] {
        const YID id = readId(reader);
        if (!lastItemParent.get() || lastItemParent.get()->id != id) lastItemParent = YParentHandle(YParentRef::item(id));
        return lastItemParent;
    };
    const quint64 clientCount = reader.readVarUint();
    for (quint64 c = 0; c < clientCount; ++c) {
        const quint64 structCount = reader.readVarUint();
        const quint64 client = reader.readVarUint();
        quint64 clock = reader.readVarUint();
        YClientStructs list;
        list.client = client;
        // Each struct takes at least one byte, so the input bounds what to set aside.
        list.structs.reserve(size_t(std::min<quint64>(structCount, quint64(reader.remaining()))));
        YItem *previous = nullptr; // the item just before, if the entry before is one
        for (quint64 s = 0; s < structCount; ++s) {
            const quint8 info = reader.readUint8();
            const quint8 ref = info & 0x1F;
            quint64 length = 0;
            if (ref == kRefGC || ref == kRefSkip) {
                length = reader.readVarUint();
                // Checked before the gc entry is built, as its shift would lose the top bit of an
                // oversized length. The min keeps the subtraction from wrapping when the clock is
                // already past the limit. At two below the limit, a length of 2 passes and 3 is
                // refused.
                if (length > kLastClock - std::min(clock, kLastClock)) throw CanvasYError::malformed(QStringLiteral("clock overflow"));
                // An empty run covers no clock and would start where the next entry does, so it
                // gets no entry.
                if (length > 0) list.structs.push_back(YStruct::gc(clock, length));
                previous = nullptr;
            } else if (ref >= 1 && ref <= 9) {
                // Owned from the start, so that a throw while reading the rest of the item frees
                // it.
                auto item = std::make_unique<YItem>();
                item->id = {client, clock};
                if (info & kBitOrigin) {
                    const YID origin = readId(reader);
                    item->setOrigin(origin);
                    // Typing runs anchor on the struct just before; loading then needs no lookup
                    // for it (links of unplaced items hold such guesses, see CanvasYDoc::integrate).
                    if (previous && origin.client == client && origin.clock + 1 == clock) item->left = previous;
                }
                if (info & kBitRightOrigin) item->setRightOrigin(readId(reader));
                // Without either origin nothing else places the item, so the wire must name its
                // parent here, with the key after it. With an origin these fields are absent, and
                // reading them would eat into the content.
                if (!(info & (kBitOrigin | kBitRightOrigin))) {
                    if (reader.readVarUint() == 1) item->setParent(readRoot());
                    else item->setParent(readItemParent());
                    if (info & kBitParentSub) item->setParentSub(readName());
                }
                // The content comes last on the wire. The flags may stay in the info byte, as
                // readContent masks them off.
                item->content = readContent(reader, info);
                length = item->length();
                // An item must occupy a clock: the store finds structs by clock, and the next
                // entry of a key takes the last clock of the current one as its origin.
                if (length == 0) throw CanvasYError::malformed(QStringLiteral("empty content"));
                // Taken before ownership moves into the list. The list holds pointers to items, so
                // this one stays valid when the list regrows.
                previous = item.get();
                list.structs.push_back(YStruct::fromItem(std::move(item)));
            } else {
                throw CanvasYError::malformed(QStringLiteral("unsupported content ref ") + QString::number(ref));
            }
            // Past 2^63 - 1 no replica counts (yjs stops at 2^53).
            if (length > kLastClock - std::min(clock, kLastClock)) {
                throw CanvasYError::malformed(QStringLiteral("clock overflow"));
            }
            // The running clock becomes the id of the next struct.
            clock += length;
        }
        // If an update lists a client twice, the later list replaces the earlier one.
        update.structs.insert_or_assign(client, std::move(list));
    }
    update.deleteSet = readDeleteSet(reader);
    return update;
}

// The case numbers are the values of YContent::Kind. Zero and anything above nine are refused here
// as well, whatever the caller checked.
YContent readContent(YBinaryReader &reader, quint8 info)
{
    switch (info & 0x1F) {
    case 1:
        return YContent::deleted(reader.readVarUint());
    case 2: {
        const quint64 count = reader.readVarUint();
        YAnyArray values;
        // The count comes from the input, so the space set aside is capped by the bytes left: a
        // count of a million with 40 bytes remaining reserves room for 40 values.
        values.reserve(size_t(std::min<quint64>(count, quint64(reader.remaining()))));
        for (quint64 i = 0; i < count; ++i) {
            const QString text = reader.readVarString();
            // Other writers put undefined elements in as this bare word.
            values.push_back(text == kUndefinedText ? YAny::undefined() : parseJson(text));
        }
        return YContent::json(std::move(values));
    }
    case 3:
        return YContent::binary(reader.readVarBytes());
    case 4:
        return YContent::string(reader.readVarString());
    case 5:
        return YContent::embed(parseJson(reader.readVarString()));
    case 6: {
        // Read into a local first: C++ leaves the order of function arguments open, and the key
        // must be taken from the reader before the value. The doc case does the same with its
        // guid.
        const QString key = reader.readVarString();
        return YContent::format(key, parseJson(reader.readVarString()));
    }
    case 7: {
        const quint64 ref = reader.readVarUint();
        // YTypeRef has the values 0 to 2, so the range is checked before the cast.
        if (ref > 2) throw CanvasYError::malformed(QStringLiteral("unsupported type ref ") + QString::number(ref));
        return YContent::type(YTypeRef(ref));
    }
    case 8: {
        const quint64 count = reader.readVarUint();
        YAnyArray values;
        values.reserve(size_t(std::min<quint64>(count, quint64(reader.remaining()))));
        for (quint64 i = 0; i < count; ++i) values.push_back(reader.readAny());
        return YContent::any(std::move(values));
    }
    case 9: {
        const QString guid = reader.readVarString();
        return YContent::doc(guid, reader.readAny());
    }
    default:
        throw CanvasYError::malformed(QStringLiteral("unsupported content ref ") + QString::number(info & 0x1F));
    }
}

// Writes the payload alone; the kind has to be in the info byte already, as writeItem arranges.
void writeContent(YBinaryWriter &writer, const YContent &content)
{
    switch (content.kind()) {
    case YContent::Kind::Deleted:
        writer.writeVarUint(content.deletedLength());
        return;
    case YContent::Kind::Json:
        writer.writeVarUint(content.values().size());
        for (const YAny &value : content.values()) {
            // JSON has no undefined and jsonString would turn it into null, so the bare word keeps
            // the two apart for readContent.
            writer.writeVarString(value.isUndefined() ? kUndefinedText : jsonString(value));
        }
        return;
    case YContent::Kind::Binary:
        writer.writeVarBytes(content.bytes());
        return;
    case YContent::Kind::String:
        writer.writeVarString(content.text());
        return;
    case YContent::Kind::Embed:
        writer.writeVarString(jsonString(content.value()));
        return;
    case YContent::Kind::Format:
        writer.writeVarString(content.text());
        writer.writeVarString(jsonString(content.value()));
        return;
    case YContent::Kind::Type:
        writer.writeVarUint(quint64(content.typeRef()));
        return;
    case YContent::Kind::Any:
        writer.writeVarUint(content.values().size());
        for (const YAny &value : content.values()) writer.writeAny(value);
        return;
    case YContent::Kind::Doc:
        writer.writeVarString(content.text());
        writer.writeAny(content.value());
        return;
    }
}

void writeDeleteSet(YBinaryWriter &writer, const YDeleteSet &deleteSet)
{
    writer.writeVarUint(deleteSet.ranges.size());
    for (auto it = deleteSet.ranges.rbegin(); it != deleteSet.ranges.rend(); ++it) {
        writer.writeVarUint(it->first);
        writer.writeVarUint(it->second.size());
        for (const YRange &range : it->second) {
            writer.writeVarUint(range.first);
            // The range includes its last clock, hence the added one: 5 to 7 is written as clock
            // 5, length 3.
            writer.writeVarUint(range.last - range.first + 1);
        }
    }
}

YDeleteSet readDeleteSet(YBinaryReader &reader)
{
    YDeleteSet deleteSet;
    const quint64 clientCount = reader.readVarUint();
    for (quint64 c = 0; c < clientCount; ++c) {
        const quint64 client = reader.readVarUint();
        const quint64 rangeCount = reader.readVarUint();
        // A client that appears twice adds to the same list, unlike the struct lists in decode.
        std::vector<YRange> &list = deleteSet.ranges[client];
        // Each range takes at least two bytes, so the input bounds what to set aside.
        list.reserve(list.size() + size_t(std::min<quint64>(rangeCount, quint64(reader.remaining()) / 2)));
        for (quint64 r = 0; r < rangeCount; ++r) {
            const quint64 clock = reader.readVarUint();
            const quint64 length = reader.readVarUint();
            // A range of no clocks has no last clock, and the subtraction below would wrap.
            if (length == 0) continue;
            // The last clock must fit in 64 bits. Comparing against the room left avoids an
            // addition that could itself overflow: at the highest clock a length of 1 passes and 2
            // does not.
            if (length - 1 > std::numeric_limits<quint64>::max() - clock) {
                throw CanvasYError::malformed(QStringLiteral("delete range overflow"));
            }
            // Collected as they come and sorted once: ranges in falling order must not cost a
            // vector insertion each.
            list.push_back({clock, clock + length - 1});
        }
    }
    // The ranges were appended directly rather than through YDeleteSet::add, so the sorted order
    // that lookups rely on is established here.
    deleteSet.normalize();
    return deleteSet;
}

// Lossy for two kinds: undefined becomes null, and binary data becomes an array of numbers, which
// yAny reads back as a plain array.
QJsonValue jsonObject(const YAny &value)
{
    switch (value.kind()) {
    case YAny::Kind::Bool: return value.toBool();
    case YAny::Kind::Int: return value.toInt();
    case YAny::Kind::Double: return value.toDouble();
    case YAny::Kind::String: return value.toString();
    case YAny::Kind::Array: {
        QJsonArray array;
        for (const YAny &element : value.array()) array.append(jsonObject(element));
        return array;
    }
    case YAny::Kind::Object: {
        QJsonObject object;
        for (const auto &[key, element] : value.object()) object.insert(key, jsonObject(element));
        return object;
    }
    case YAny::Kind::Data: {
        QJsonArray array;
        // The cast to quint8 gives 0 to 255 even where char is signed; the byte 0xFF becomes 255,
        // not -1.
        for (const char byte : value.data()) array.append(int(quint8(byte)));
        return array;
    }
    case YAny::Kind::Null:
    case YAny::Kind::Undefined: return QJsonValue::Null;
    }
    return QJsonValue::Null;
}

QString jsonString(const YAny &value)
{
    // QJsonDocument writes only arrays and objects at the top, so the value is wrapped in an array
    // and the brackets are cut off again: 5 becomes [5] and then 5.
    const QByteArray text = QJsonDocument(QJsonArray{jsonObject(value)}).toJson(QJsonDocument::Compact);
    if (text.size() < 2) return QStringLiteral("null");
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

YAny yAny(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Null: return YAny::null();
    case QJsonValue::Bool: return YAny::fromBool(json.toBool());
    case QJsonValue::Double: {
        // The variant tells whether Qt holds the number as a 64-bit integer. Taking it from there
        // keeps integers beyond 2^53 exact, which a double could not.
        const QVariant exact = json.toVariant();
        if (exact.typeId() == QMetaType::LongLong) return YAny::fromInt(exact.toLongLong());
        const double d = json.toDouble();
        // Whole doubles become integers too, so 3.0 turns into 3 while 2.5 stays a double. The
        // bound lies just under 2^63, so the cast cannot overflow.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= 9.22e18) return YAny::fromInt(qint64(d));
        return YAny::fromDouble(d);
    }
    case QJsonValue::String: return YAny::fromString(json.toString());
    case QJsonValue::Array: {
        YAnyArray values;
        const QJsonArray array = json.toArray();
        values.reserve(size_t(array.size()));
        for (const QJsonValue &element : array) values.push_back(yAny(element));
        return YAny::fromArray(std::move(values));
    }
    case QJsonValue::Object: {
        YAnyObject entries;
        const QJsonObject object = json.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) entries.insert_or_assign(it.key(), yAny(it.value()));
        return YAny::fromObject(std::move(entries));
    }
    default: return YAny::null();
    }
}

QString snapshotText(const QByteArray &update)
{
    return QString::fromLatin1(update.toBase64());
}

QByteArray snapshotBytes(QByteArrayView text)
{
    const qsizetype n = text.size();
    if (n % 4 != 0) throw CanvasYError::invalidBase64();
    // A canvas is megabytes of base64: one pass checks and decodes, four characters at a time,
    // each a table look-up that marks anything outside the alphabet.
    static const auto values = [] {
        // Valid characters map to 0 to 63, which leaves bit 7 clear, and all others to 0xFF. ORing
        // the values of a group therefore shows a bad character in one test. The padding sign is
        // not in the alphabet, so one in the middle of the text is refused too.
        std::array<quint8, 256> table{};
        table.fill(0xFF);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (quint8 v = 0; v < 64; ++v) table[uchar(alphabet[v])] = v;
        return table;
    }();
    // Padding only closes the text, at most two of it.
    qsizetype padding = 0;
    if (n > 0 && text[n - 1] == '=') padding = n > 1 && text[n - 2] == '=' ? 2 : 1;
    // Each group of four gives three bytes, less one per padding sign: "TQ==" gives 1 byte and
    // "TWE=" gives 2. Leaving the bytes uninitialized works because the code below fills each one
    // or throws.
    QByteArray result(n / 4 * 3 - padding, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const uchar *>(text.data());
    auto *out = reinterpret_cast<uchar *>(result.data());
    // A padded last group is left out of the loop, which would reject its padding and write three
    // bytes where fewer are reserved.
    const qsizetype whole = padding > 0 ? n - 4 : n;
    for (qsizetype i = 0; i < whole; i += 4, out += 3) {
        const quint32 a = values[in[i]], b = values[in[i + 1]], c = values[in[i + 2]], d = values[in[i + 3]];
        if ((a | b | c | d) & 0x80) throw CanvasYError::invalidBase64();
        // Four 6-bit values make 24 bits, cut into three bytes: "TWFu" has the values 19, 22, 5
        // and 46 and gives 77, 97 and 110, the text "Man".
        const quint32 bits = a << 18 | b << 12 | c << 6 | d;
        out[0] = uchar(bits >> 16);
        out[1] = uchar(bits >> 8);
        out[2] = uchar(bits);
    }
    if (padding > 0) {
        const uchar *last = in + n - 4;
        const quint32 a = values[last[0]], b = values[last[1]];
        // With two padding signs the third character is one of them, so it counts as zero instead
        // of being looked up and refused.
        const quint32 c = padding == 1 ? values[last[2]] : 0;
        if ((a | b | c) & 0x80) throw CanvasYError::invalidBase64();
        const quint32 bits = a << 18 | b << 12 | c << 6;
        out[0] = uchar(bits >> 16);
        if (padding == 1) out[1] = uchar(bits >> 8);
    }
    return result;
}

QByteArray snapshotBytes(const QString &text)
{
    // Anything outside the alphabet is refused below; only Latin-1 survives the narrowing intact.
    for (const QChar c : text) {
        if (c.unicode() > 0x7f) throw CanvasYError::invalidBase64();
    }
    // The temporary Latin-1 copy lives until the call returns, and the result owns its bytes, so
    // the view never outlasts what it points at.
    return snapshotBytes(QByteArrayView(text.toLatin1()));
}

} // namespace YUpdateCodec
