// Creation, editing, deletion and duplication of canvas items. Keys are written in the order
// other clients of the schema write them.
#include "CanvasDocModel.h"

#include <QRandomGenerator>
#include <algorithm>

namespace {
const QString kSysID = QStringLiteral("sys:id");
const QString kSysFlavour = QStringLiteral("sys:flavour");
const QString kSysVersion = QStringLiteral("sys:version");
const QString kSysChildren = QStringLiteral("sys:children");

YAny str(const char16_t *text)
{
    return YAny::fromString(QString::fromUtf16(text));
}

// The range 0 to 1,999,999,999 stays within a signed 32-bit integer.
YAny randomSeed()
{
    return YAny::fromInt(qint64(QRandomGenerator::global()->bounded(2000000000)));
}
}

// Gives a new block its id, flavour, version 1 and an empty children array. The array has to exist
// from the start because the functions that append or insert a child skip that step when it is
// missing.
void CanvasDocModel::writeCommon(YType *map, const QString &id, const QString &flavour)
{
    m_doc.mapSet(map, kSysID, YAny::fromString(id));
    m_doc.mapSet(map, kSysFlavour, YAny::fromString(flavour));
    m_doc.mapSet(map, kSysVersion, YAny::fromInt(1));
    m_doc.mapSetType(map, kSysChildren, YType::Kind::Array);
}

// Puts a new Text under the key in place of whatever was there, so it serves new maps and keys
// without a Text; an existing Text goes through editText() instead, which keeps the unchanged
// part. An empty text still creates the Text, which gives a later editText() something to edit.
void CanvasDocModel::putText(YType *map, const QString &key, const QString &text)
{
    m_doc.mapSetType(map, key, YType::Kind::Text, [&](YType *created) {
        if (!text.isEmpty()) m_doc.textInsert(created, 0, text);
    });
}

void CanvasDocModel::fillNote(YType *map, const QString &id, const CanvasRect &rect, const QString &background,
                              const QString &title)
{
    writeCommon(map, id, QString::fromUtf16(kNoteFlavour));
    m_doc.mapSet(map, QStringLiteral("prop:xywh"), YAny::fromString(rect.text()));
    m_doc.mapSet(map, QStringLiteral("prop:background"), YAny::fromString(background));
    putText(map, QStringLiteral("prop:title"), title);
    m_doc.mapSet(map, QStringLiteral("prop:fontSize"), YAny::fromDouble(14));
    m_doc.mapSet(map, QStringLiteral("prop:bold"), YAny::fromBool(false));
    m_doc.mapSet(map, QStringLiteral("prop:italic"), YAny::fromBool(false));
    m_doc.mapSet(map, QStringLiteral("prop:underline"), YAny::fromBool(false));
    // nextIndex() is worked out before this key is set, so the new note does not count itself and
    // lands after what is already there.
    m_doc.mapSet(map, QStringLiteral("prop:index"), YAny::fromString(nextIndex()));
    m_doc.mapSet(map, QStringLiteral("prop:rotate"), YAny::fromInt(0));
}

void CanvasDocModel::fillFrame(YType *map, const QString &id, const CanvasRect &rect, const QString &title)
{
    writeCommon(map, id, QString::fromUtf16(kFrameFlavour));
    m_doc.mapSet(map, QStringLiteral("prop:xywh"), YAny::fromString(rect.text()));
    m_doc.mapSet(map, QStringLiteral("prop:index"), YAny::fromString(nextIndex()));
    m_doc.mapSet(map, QStringLiteral("prop:background"), str(u"--affine-palette-shape-white"));
    putText(map, QStringLiteral("prop:title"), title);
}

void CanvasDocModel::fillCard(YType *map, const QString &id, const CanvasRect &rect, const QString &itemID)
{
    writeCommon(map, id, QString::fromUtf16(kItemCardFlavour));
    m_doc.mapSet(map, QStringLiteral("prop:xywh"), YAny::fromString(rect.text()));
    m_doc.mapSet(map, QStringLiteral("prop:index"), YAny::fromString(nextIndex()));
    m_doc.mapSet(map, QStringLiteral("prop:rotate"), YAny::fromInt(0));
    // The card stores the item's id but no title or note, so its text has to be looked up in the
    // library.
    m_doc.mapSet(map, QStringLiteral("prop:itemId"), YAny::fromString(itemID));
}

// Writes no position and no stacking key: a paragraph belongs to the block whose children list
// holds its id, and nextIndex() does not count it.
void CanvasDocModel::fillParagraph(YType *map, const QString &id, const QString &text)
{
    writeCommon(map, id, QString::fromUtf16(kParagraphFlavour));
    m_doc.mapSet(map, QStringLiteral("prop:type"), str(u"text"));
    m_doc.mapSet(map, QStringLiteral("prop:collapsed"), YAny::fromBool(false));
    putText(map, QStringLiteral("prop:text"), text);
}

// Without a surface or its children array the block stays in the document unattached, and the
// caller is not told. The id is appended without looking for an earlier entry, so this must run
// once per new block.
void CanvasDocModel::attachToSurface(const QString &id)
{
    const std::optional<QString> surface = surfaceID();
    if (!surface) return;
    YType *children = m_doc.childType(block(*surface), kSysChildren);
    if (children && children->kind == YType::Kind::Array) m_doc.arrayAppend(children, {id});
}

// Creates the holder of drawn elements when the surface has none, in the same shape as
// seedEmptyDoc(). elementsType() can still be null afterwards, for example without a surface, so
// callers test it again.
void CanvasDocModel::ensureElementsMap()
{
    const std::optional<QString> surface = surfaceID();
    if (!surface) return;
    YType *map = block(*surface);
    const YType *holder = m_doc.childType(map, QStringLiteral("prop:elements"));
    if (holder && holder->kind == YType::Kind::Map) return;
    m_doc.mapSetType(map, QStringLiteral("prop:elements"), YType::Kind::Map, [&](YType *created) {
        m_doc.mapSet(created, QStringLiteral("type"), str(kElementsHolderType));
        m_doc.mapSetType(created, QStringLiteral("value"), YType::Kind::Map);
    });
}

// An end holds either an "id", with a "side" when one is set, or a "position" of two numbers,
// never both. An end tied to an item thus stores no coordinates.
YAny CanvasDocModel::endpointValue(const CanvasEndpoint &endpoint)
{
    YAnyObject object;
    if (endpoint.kind == CanvasEndpoint::Kind::Id) {
        object.emplace(QStringLiteral("id"), YAny::fromString(endpoint.id));
        if (endpoint.side) object.emplace(QStringLiteral("side"), YAny::fromString(*endpoint.side));
    } else {
        object.emplace(QStringLiteral("position"), YAny::fromArray({YAny::fromDouble(endpoint.position.x),
                                                                    YAny::fromDouble(endpoint.position.y)}));
    }
    return YAny::fromObject(std::move(object));
}

// The order matters: insertParagraph() looks the note up by id, so its block must exist first.
// Empty text adds no paragraph and leaves the children list empty.
QString CanvasDocModel::createNote(const CanvasRect &rect, const QString &background, const QString &text,
                                   const QString &title)
{
    const QString id = newID();
    m_doc.mapSetType(blocksType(), id, YType::Kind::Map, [&](YType *map) { fillNote(map, id, rect, background, title); });
    if (!text.isEmpty()) insertParagraph(id, text);
    attachToSurface(id);
    return id;
}

// The paragraph is a block of its own in the root map; the parent's children list holds just its
// id. An unknown parent gives nothing and writes nothing.
std::optional<QString> CanvasDocModel::insertParagraph(const QString &blockID, const QString &text)
{
    YType *parent = block(blockID);
    if (!parent) return std::nullopt;
    const QString id = newID();
    m_doc.mapSetType(blocksType(), id, YType::Kind::Map, [&](YType *map) { fillParagraph(map, id, text); });
    YType *children = m_doc.childType(parent, kSysChildren);
    if (children && children->kind == YType::Kind::Array) m_doc.arrayAppend(children, {id});
    return id;
}

QString CanvasDocModel::createFrame(const CanvasRect &rect, const QString &title)
{
    const QString id = newID();
    m_doc.mapSetType(blocksType(), id, YType::Kind::Map, [&](YType *map) { fillFrame(map, id, rect, title); });
    attachToSurface(id);
    return id;
}

// Two blocks are written, the text item and one paragraph carrying its text. The paragraph is made
// even for empty text, unlike in createNote(), so setTextItemText() later finds one to edit.
QString CanvasDocModel::createTextElement(const CanvasRect &rect, const QString &text)
{
    const QString id = newID();
    const QString paragraphID = newID();
    m_doc.mapSetType(blocksType(), id, YType::Kind::Map, [&](YType *map) {
        writeCommon(map, id, QString::fromUtf16(kTextFlavour));
        m_doc.mapSet(map, QStringLiteral("prop:xywh"), YAny::fromString(rect.text()));
        m_doc.mapSet(map, QStringLiteral("prop:index"), YAny::fromString(nextIndex()));
        m_doc.mapSet(map, QStringLiteral("prop:lockedBySelf"), YAny::fromBool(false));
        m_doc.mapSet(map, QStringLiteral("prop:color"), str(u"--affine-palette-line-black"));
        m_doc.mapSet(map, QStringLiteral("prop:fontFamily"), str(u"blocksuite:surface:Inter"));
        m_doc.mapSet(map, QStringLiteral("prop:fontStyle"), str(u"normal"));
        m_doc.mapSet(map, QStringLiteral("prop:fontWeight"), YAny::fromInt(400));
        m_doc.mapSet(map, QStringLiteral("prop:textAlign"), str(u"left"));
        m_doc.mapSet(map, QStringLiteral("prop:scale"), YAny::fromInt(1));
        m_doc.mapSet(map, QStringLiteral("prop:rotate"), YAny::fromInt(0));
        m_doc.mapSet(map, QStringLiteral("prop:hasMaxWidth"), YAny::fromBool(false));
    });
    m_doc.mapSetType(blocksType(), paragraphID, YType::Kind::Map,
                     [&](YType *map) { fillParagraph(map, paragraphID, text); });
    if (YType *parent = block(id)) {
        YType *children = m_doc.childType(parent, kSysChildren);
        if (children && children->kind == YType::Kind::Array) m_doc.arrayAppend(children, {paragraphID});
    }
    attachToSurface(id);
    return id;
}

// Returns an id in every case; with no points, or without an elements map, nothing is stored under
// it.
QString CanvasDocModel::createBrushStroke(const QList<CanvasPoint> &points, double lineWidth)
{
    ensureElementsMap();
    const QString id = newID();
    if (points.isEmpty()) return id;
    double minX = points.first().x, maxX = minX, minY = points.first().y, maxY = minY;
    for (const CanvasPoint &p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // A side of 1 or less is set to 1, so a flat stroke still has an area. Points (10, 20) and
    // (50, 20) give x 10, y 20, width 40 and height 1.
    const CanvasRect rect{minX, minY, maxX - minX <= 1 ? 1 : maxX - minX, maxY - minY <= 1 ? 1 : maxY - minY};
    YType *elements = elementsType();
    if (!elements) return id;
    m_doc.mapSetType(elements, id, YType::Kind::Map, [&](YType *map) {
        m_doc.mapSet(map, QStringLiteral("type"), str(u"brush"));
        m_doc.mapSet(map, QStringLiteral("id"), YAny::fromString(id));
        m_doc.mapSet(map, QStringLiteral("index"), YAny::fromString(nextIndex()));
        m_doc.mapSet(map, QStringLiteral("seed"), randomSeed());
        // Points are stored relative to the top left corner of the box, so moving a stroke needs
        // just a new "xywh". The point (50, 20) in a box at (10, 20) is stored as (40, 0).
        YAnyArray relative;
        relative.reserve(size_t(points.size()));
        for (const CanvasPoint &p : points)
            relative.push_back(YAny::fromArray({YAny::fromDouble(p.x - rect.x), YAny::fromDouble(p.y - rect.y)}));
        m_doc.mapSet(map, QStringLiteral("points"), YAny::fromArray(std::move(relative)));
        m_doc.mapSet(map, QStringLiteral("xywh"), YAny::fromString(rect.text()));
        m_doc.mapSet(map, QStringLiteral("color"),
                     YAny::fromObject({{QStringLiteral("light"), str(u"--affine-palette-line-black")},
                                       {QStringLiteral("dark"), str(u"--affine-palette-line-white")}}));
        m_doc.mapSet(map, QStringLiteral("lineWidth"), YAny::fromDouble(lineWidth));
        m_doc.mapSet(map, QStringLiteral("rotate"), YAny::fromInt(0));
    });
    return id;
}

// Stores the two ends and the drawing style but no box or route. Ends tied to ids are written
// without checking that the item exists. As with a brush stroke, an id comes back even when there
// is no elements map to write to.
QString CanvasDocModel::createConnector(const CanvasEndpoint &source, const CanvasEndpoint &target)
{
    ensureElementsMap();
    const QString id = newID();
    YType *elements = elementsType();
    if (!elements) return id;
    m_doc.mapSetType(elements, id, YType::Kind::Map, [&](YType *map) {
        m_doc.mapSet(map, QStringLiteral("type"), str(u"connector"));
        m_doc.mapSet(map, QStringLiteral("id"), YAny::fromString(id));
        m_doc.mapSet(map, QStringLiteral("index"), YAny::fromString(nextIndex()));
        m_doc.mapSet(map, QStringLiteral("seed"), randomSeed());
        m_doc.mapSet(map, QStringLiteral("mode"), YAny::fromInt(2));
        m_doc.mapSet(map, QStringLiteral("source"), endpointValue(source));
        m_doc.mapSet(map, QStringLiteral("target"), endpointValue(target));
        m_doc.mapSet(map, QStringLiteral("stroke"), str(u"--affine-palette-line-grey"));
        m_doc.mapSet(map, QStringLiteral("strokeWidth"), YAny::fromInt(2));
        m_doc.mapSet(map, QStringLiteral("strokeStyle"), str(u"solid"));
        m_doc.mapSet(map, QStringLiteral("frontEndpointStyle"), str(u"None"));
        m_doc.mapSet(map, QStringLiteral("rearEndpointStyle"), str(u"Arrow"));
        m_doc.mapSet(map, QStringLiteral("rough"), YAny::fromBool(false));
        m_doc.mapSet(map, QStringLiteral("roughness"), YAny::fromDouble(1.4));
        m_doc.mapSet(map, QStringLiteral("text"), YAny::undefined());
    });
    return id;
}

QString CanvasDocModel::insertItemCard(const QString &itemID, CanvasPoint worldCenter)
{
    const QString id = newID();
    // A centre of (500, 300) gives a corner at (392, 260), half of 216 and half of 80 away.
    const CanvasRect rect{worldCenter.x - kInsertedCardWidth / 2, worldCenter.y - kInsertedCardHeight / 2,
                          kInsertedCardWidth, kInsertedCardHeight};
    m_doc.mapSetType(blocksType(), id, YType::Kind::Map, [&](YType *map) { fillCard(map, id, rect, itemID); });
    attachToSurface(id);
    return id;
}

// Blocks keep their box under "prop:xywh", drawn elements under "xywh". Blocks are tried first,
// and an id found in neither place changes nothing.
void CanvasDocModel::setRect(const QString &id, const CanvasRect &rect)
{
    if (YType *map = block(id)) {
        m_doc.mapSet(map, QStringLiteral("prop:xywh"), YAny::fromString(rect.text()));
    } else if (YType *map = element(id)) {
        m_doc.mapSet(map, QStringLiteral("xywh"), YAny::fromString(rect.text()));
    }
}

// Works on blocks alone and does not check the flavour, so the caller must pass the id of a text
// item.
void CanvasDocModel::setTextItemStyle(const QString &id, bool italic, bool bold)
{
    YType *map = block(id);
    if (!map) return;
    m_doc.mapSet(map, QStringLiteral("prop:fontStyle"), italic ? str(u"italic") : str(u"normal"));
    m_doc.mapSet(map, QStringLiteral("prop:fontWeight"), YAny::fromInt(bold ? 700 : 400));
}

// The key is taken from which as it stands, so it has to be "source" or "target", the two that
// createConnector() writes. The old end is replaced whole: going from an item to a free point
// leaves no id or side behind.
void CanvasDocModel::setConnectorEndpoint(const QString &id, const QString &which, const CanvasEndpoint &endpoint)
{
    if (YType *map = element(id)) m_doc.mapSet(map, which, endpointValue(endpoint));
}

// An unknown id, or a key without a Text, changes nothing; callers that need a missing Text make
// it with putText(). From "hello world" to "hello brave world" the common prefix is 6 characters
// and the suffix 5, so nothing is deleted and "brave " is inserted at 6.
void CanvasDocModel::editText(const QString &blockOrElementID, const QString &textKey, const QString &text)
{
    YType *owner = block(blockOrElementID);
    if (!owner) owner = element(blockOrElementID);
    if (!owner) return;
    YType *target = m_doc.childType(owner, textKey);
    if (!target || target->kind != YType::Kind::Text) return;
    const QString current = m_doc.textString(target);
    const qint64 length = m_doc.textLength(target);
    if (length != current.size()) {
        // Embeds count in offsets but not in the string: offsets from the string would miss.
        if (length > 0) m_doc.textDelete(target, 0, length);
        if (!text.isEmpty()) m_doc.textInsert(target, 0, text);
        return;
    }
    // Only the changed middle is written: the document keeps what a change deletes, and each
    // insert walks its text from the start, so a whole replacement per commit grows both.
    const qsizetype shorter = qMin(current.size(), text.size());
    qsizetype prefix = 0;
    while (prefix < shorter && current.at(prefix) == text.at(prefix)) ++prefix;
    // For two emoji that share their high surrogate and differ in the low one, the scan stops
    // between the halves; stepping back makes the change cover the whole pair.
    if (prefix > 0 && current.at(prefix - 1).isHighSurrogate()) --prefix; // never cut a pair
    qsizetype suffix = 0;
    // Bounding the suffix by what the prefix left keeps the two from overlapping: "aa" to "aaa"
    // has prefix 2 and suffix 0, and one "a" is inserted at the end.
    while (suffix < shorter - prefix && current.at(current.size() - 1 - suffix) == text.at(text.size() - 1 - suffix))
        ++suffix;
    // If the suffix would begin with a low surrogate, that half moves into the changed middle to
    // join its partner.
    if (suffix > 0 && current.at(current.size() - suffix).isLowSurrogate()) --suffix;
    if (prefix == current.size() && prefix == text.size()) return;
    const qint64 removedEnd = current.size() - suffix;
    if (removedEnd > prefix) m_doc.textDelete(target, prefix, removedEnd);
    const QString inserted = text.mid(prefix, text.size() - suffix - prefix);
    if (!inserted.isEmpty()) m_doc.textInsert(target, prefix, inserted);
}

// Compares paragraphs as whole texts and leaves the equal head and tail alone. In the middle, old
// and new are paired by position and edited in place; then surplus old ones are removed or extra
// new ones added. From A, B, C to A, X, Y, C, block B is edited to X and a new block Y goes before
// C.
void CanvasDocModel::setNoteParagraphs(const QString &noteID, const QStringList &texts)
{
    YType *note = block(noteID);
    if (!note) return;
    QStringList ids = paragraphIDs(noteID);
    QStringList current;
    current.reserve(ids.size());
    for (const QString &id : ids) {
        const YType *paragraph = block(id);
        // A listed id without a block reads as empty text, which keeps current in step with ids,
        // since both are indexed together below.
        current.append(paragraph ? richText(paragraph, QStringLiteral("prop:text")) : QString());
    }
    qsizetype prefix = 0;
    while (prefix < current.size() && prefix < texts.size() && current.at(prefix) == texts.at(prefix)) ++prefix;
    qsizetype suffix = 0;
    while (suffix < current.size() - prefix && suffix < texts.size() - prefix
           && current.at(current.size() - 1 - suffix) == texts.at(texts.size() - 1 - suffix))
        ++suffix;
    const qsizetype oldMiddle = current.size() - prefix - suffix;
    const qsizetype newMiddle = texts.size() - prefix - suffix;
    // At most one side has paragraphs left over, so a call either removes or adds, never both.
    const qsizetype paired = qMin(oldMiddle, newMiddle);
    for (qsizetype i = 0; i < paired; ++i) {
        const QString &id = ids.at(prefix + i);
        if (const YType *paragraph = block(id); paragraph && m_doc.childType(paragraph, QStringLiteral("prop:text")))
            editText(id, QStringLiteral("prop:text"), texts.at(prefix + i));
        else if (YType *map = block(id))
            putText(map, QStringLiteral("prop:text"), texts.at(prefix + i));
    }
    // Surplus old paragraphs go, from the back so that the positions ahead stay valid.
    for (qsizetype i = oldMiddle - 1; i >= paired; --i) remove(ids.at(prefix + i));
    if (newMiddle <= paired) return;
    YType *children = m_doc.childType(note, kSysChildren);
    if (!children || children->kind != YType::Kind::Array) return;
    // New paragraphs go where the middle ended: before the unchanged tail.
    QStringList added;
    for (qsizetype i = paired; i < newMiddle; ++i) {
        const QString id = newID();
        m_doc.mapSetType(blocksType(), id, YType::Kind::Map, [&](YType *map) { fillParagraph(map, id, texts.at(prefix + i)); });
        added.append(id);
    }
    // paragraphIDs() leaves out entries that are not strings, so ids cannot supply the position
    // and the full list is read.
    const YAnyArray entries = arrayValues(m_doc, children);
    // The position among every live entry (strings or not) of the id that follows the middle.
    qint64 position = qint64(entries.size());
    // With no unchanged tail the position stays at the end of the list. Going from A, B, C to A,
    // X, Y, C, the tail starts at C, entry 2, so Y is inserted at 2.
    if (suffix > 0) {
        const QString &following = ids.at(ids.size() - suffix);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].kind() == YAny::Kind::String && entries[i].toString() == following) {
                position = qint64(i);
                break;
            }
        }
    }
    m_doc.arrayInsert(children, position, added);
}

// Edits the existing Text where there is one, so its unchanged part stays, and creates it
// otherwise. This looks in blocks alone; an element's text goes through setElementText().
void CanvasDocModel::setBlockTitle(const QString &blockID, const QString &title)
{
    YType *map = block(blockID);
    if (!map) return;
    const YType *existing = m_doc.childType(map, QStringLiteral("prop:title"));
    if (existing && existing->kind == YType::Kind::Text) editText(blockID, QStringLiteral("prop:title"), title);
    else putText(map, QStringLiteral("prop:title"), title);
}

// A plain value under the key, such as the undefined "text" of a new connector, is replaced by a
// Text on the first write; later writes edit that Text.
void CanvasDocModel::setElementText(const QString &elementID, const QString &key, const QString &text)
{
    YType *map = element(elementID);
    if (!map) return;
    const YType *existing = m_doc.childType(map, key);
    if (existing && existing->kind == YType::Kind::Text) {
        editText(elementID, key, text);
        return;
    }
    putText(map, key, text);
}

// A text item keeps its words in paragraph blocks, a drawn element in its own "text" key. Just the
// first paragraph is rewritten; further ones stay as they are. An id that is not a text item falls
// through to the element lookup.
void CanvasDocModel::setTextItemText(const QString &id, const QString &text)
{
    if (const YType *map = block(id); map && stringValue(map, kSysFlavour) == QString::fromUtf16(kTextFlavour)) {
        const QStringList paragraphs = paragraphIDs(id);
        if (!paragraphs.isEmpty()) editText(paragraphs.first(), QStringLiteral("prop:text"), text);
        else insertParagraph(id, text);
        return;
    }
    setElementText(id, QStringLiteral("text"), text);
}

// A block does not store its parent, so the children lists of all blocks are searched and the id
// is taken out of each at its first match. The block's keys are then deleted while its emptied map
// stays in the root map, so block(id) may still return it; without "sys:flavour", duplicate()
// gives nothing for it. Blocks named in its own children list are not removed. A drawn element is
// deleted outright.
void CanvasDocModel::remove(const QString &id)
{
    if (YType *map = block(id)) {
        YType *blocks = blocksType();
        for (const QString &key : m_doc.mapKeys(blocks)) {
            const YType *parent = block(key);
            YType *children = parent ? m_doc.childType(parent, kSysChildren) : nullptr;
            if (!children || children->kind != YType::Kind::Array) continue;
            // Positions count every live entry, strings or not, as the array's delete counts them.
            const YAnyArray entries = arrayValues(m_doc, children);
            for (size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].kind() == YAny::Kind::String && entries[i].toString() == id) {
                    m_doc.arrayDelete(children, qint64(i));
                    break;
                }
            }
        }
        for (const QString &key : m_doc.mapKeys(map)) m_doc.mapDelete(map, key);
        return;
    }
    if (YType *elements = elementsType()) m_doc.mapDelete(elements, id);
}

// Notes, text items, item cards and frames are rebuilt through the creation helpers, so properties
// not carried over explicitly take the values of a new item. Drawn elements are copied key by key
// instead. Other blocks, such as the page, the surface or a paragraph, give nothing.
std::optional<QString> CanvasDocModel::duplicate(const QString &id, double dx, double dy)
{
    if (const YType *source = block(id)) {
        const std::optional<QString> flavour = stringValue(source, kSysFlavour);
        if (!flavour) return std::nullopt;
        CanvasRect moved = CanvasRect::parse(stringValue(source, QStringLiteral("prop:xywh")));
        moved.x += dx;
        moved.y += dy;
        if (*flavour == QString::fromUtf16(kNoteFlavour)) {
            // The fallback serves notes without a stored background, and is not the same colour as
            // kDefaultNoteBackground.
            const QString background =
                stringValue(source, QStringLiteral("prop:background")).value_or(QStringLiteral("#fff7ad"));
            const QString title = richText(source, QStringLiteral("prop:title"));
            const QString copy = newID();
            m_doc.mapSetType(blocksType(), copy, YType::Kind::Map,
                             [&](YType *map) { fillNote(map, copy, moved, background, title); });
            attachToSurface(copy);
            // The copy must already exist, as insertParagraph() looks it up. Paragraphs get new
            // blocks in the source's order, so editing the copy leaves the original alone.
            for (const QString &paragraphID : paragraphIDs(id)) {
                if (const YType *paragraph = block(paragraphID))
                    insertParagraph(copy, richText(paragraph, QStringLiteral("prop:text")));
            }
            return copy;
        }
        if (*flavour == QString::fromUtf16(kTextFlavour)) {
            // Created empty, then filled from the source's first paragraph; createTextElement()
            // has already made the paragraph that setTextItemText() edits.
            const QString copy = createTextElement(moved, QString());
            const QStringList paragraphs = paragraphIDs(id);
            const YType *first = paragraphs.isEmpty() ? nullptr : block(paragraphs.first());
            const QString text = first ? richText(first, QStringLiteral("prop:text")) : QString();
            if (!text.isEmpty()) setTextItemText(copy, text);
            return copy;
        }
        if (*flavour == QString::fromUtf16(kItemCardFlavour)) {
            const QString itemID = stringValue(source, QStringLiteral("prop:itemId")).value_or(QString());
            const QString copy = newID();
            // The copy takes the size of a freshly inserted card around the shifted centre,
            // whatever the stored size. A source at (100, 100) of 280 x 246 shifted by 20 has its
            // centre at (260, 243), so the copy starts at (152, 203).
            const CanvasRect card{moved.x + moved.width / 2 - kInsertedCardWidth / 2,
                                  moved.y + moved.height / 2 - kInsertedCardHeight / 2, kInsertedCardWidth,
                                  kInsertedCardHeight};
            m_doc.mapSetType(blocksType(), copy, YType::Kind::Map, [&](YType *map) { fillCard(map, copy, card, itemID); });
            attachToSurface(copy);
            return copy;
        }
        if (*flavour == QString::fromUtf16(kFrameFlavour)) {
            const QString title = richText(source, QStringLiteral("prop:title"));
            const QString background = stringValue(source, QStringLiteral("prop:background"))
                                           .value_or(QStringLiteral("--affine-palette-transparent"));
            const QString copy = newID();
            m_doc.mapSetType(blocksType(), copy, YType::Kind::Map, [&](YType *map) { fillFrame(map, copy, moved, title); });
            attachToSurface(copy);
            // Written after the block is made because fillFrame() sets its own fixed background.
            if (YType *map = block(copy)) m_doc.mapSet(map, QStringLiteral("prop:background"), YAny::fromString(background));
            return copy;
        }
        return std::nullopt;
    }

    const YType *source = element(id);
    if (!source) return std::nullopt;
    const QString copy = newID();
    // The shift goes into "xywh" alone. A brush stroke's points are relative to that box and can
    // be copied unchanged.
    CanvasRect moved = CanvasRect::parse(stringValue(source, QStringLiteral("xywh")));
    moved.x += dx;
    moved.y += dy;
    ensureElementsMap();
    YType *elements = elementsType();
    if (!elements) return std::nullopt;
    m_doc.mapSetType(elements, copy, YType::Kind::Map, [&](YType *map) {
        // "id" and "index" are replaced so that the copy is an item of its own and sits on top. A
        // Text is copied as a new Text with the same characters, a nested array as a plain array
        // of its live values.
        for (const QString &key : m_doc.mapKeys(source)) {
            if (key == u"id") {
                m_doc.mapSet(map, key, YAny::fromString(copy));
            } else if (key == u"index") {
                m_doc.mapSet(map, key, YAny::fromString(nextIndex()));
            } else if (const YType *nested = m_doc.childType(source, key)) {
                if (nested->kind == YType::Kind::Text) putText(map, key, m_doc.textString(nested));
                else if (nested->kind == YType::Kind::Array)
                    m_doc.mapSet(map, key, YAny::fromArray(arrayValues(m_doc, nested)));
                // nested maps are not copied
            } else {
                m_doc.mapSet(map, key, m_doc.mapValue(source, key).value_or(YAny::undefined()));
            }
        }
        if (!stringValue(map, QStringLiteral("type"))) {
            m_doc.mapSet(map, QStringLiteral("type"),
                         YAny::fromString(stringValue(source, QStringLiteral("type")).value_or(QString())));
        }
        // Comes after the loop, which has copied the source's old box.
        m_doc.mapSet(map, QStringLiteral("xywh"), YAny::fromString(moved.text()));
    });
    return copy;
}
