/*
 * Looks up and reads the maps that make up a canvas document, seeds a new one and hands out ids
 * and stacking keys. blocksType(), surfaceID() and elementsType() walk from the root map down to
 * the drawn elements, and other readers start from the maps and arrays found there. Nothing is
 * cached: a lookup goes through the document afresh, so it reflects earlier writes. A missing link
 * gives a null pointer, an empty value or nothing rather than an error. The writing methods rely
 * on the containers that seedEmptyDoc() lays down.
 */
#include "CanvasDocModel.h"

#include "CanvasFractionalIndex.h"

#include <QUuid>
#include <algorithm>

namespace {
// The live nested map a key's current entry made, straight from the entry.
const YType *liveMap(const CanvasYDoc &doc, const YItem *entry)
{
    if (!entry || entry->content.kind() != YContent::Kind::Type || doc.isItemDeleted(*entry)) return nullptr;
    const YType *type = entry->createdType();
    return type && type->kind == YType::Kind::Map ? type : nullptr;
}

YType *mapChild(const CanvasYDoc &doc, const YType *parent, const QString &key)
{
    // Passing null through lets callers chain lookups and test just the last result.
    if (!parent) return nullptr;
    YType *child = doc.childType(parent, key);
    return child && child->kind == YType::Kind::Map ? child : nullptr;
}
}

QString CanvasDocModel::newID()
{
    // The first ten characters of a UUID are eight hexadecimal digits, a hyphen and one more
    // digit, so 3f2a9c1e-7... becomes 3F2A9C1E07. The id is not compared with those already in the
    // document.
    QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(10);
    id.replace(u'-', u'0');
    return id;
}

YType *CanvasDocModel::blocksType() const
{
    return m_doc.rootMap(QString::fromUtf16(kBlocks));
}

YType *CanvasDocModel::block(const QString &id) const
{
    return mapChild(m_doc, blocksType(), id);
}

// Every write looks the surface up, so the keys are scanned unsorted for the smallest match.
std::optional<QString> CanvasDocModel::surfaceID() const
{
    const YType *blocks = blocksType();
    const QString surfaceFlavour = QString::fromUtf16(kSurfaceFlavour);
    std::optional<QString> found;
    for (const auto &[key, entry] : blocks->mapLast.entries()) {
        // The cheap key comparison comes first: an entry that could not beat the current match is
        // not opened. When several surfaces exist, the smallest id wins whatever the order of the
        // walk.
        if (found && !(key < *found)) continue;
        const YType *map = liveMap(m_doc, entry);
        if (map && stringValue(map, QStringLiteral("sys:flavour")) == surfaceFlavour) found = key;
    }
    return found;
}

// Goes from the surface block to "prop:elements" to "value", and gives null as soon as one of them
// is missing or not a map.
YType *CanvasDocModel::elementsType() const
{
    const std::optional<QString> surface = surfaceID();
    if (!surface) return nullptr;
    YType *holder = mapChild(m_doc, block(*surface), QStringLiteral("prop:elements"));
    return mapChild(m_doc, holder, QStringLiteral("value"));
}

YType *CanvasDocModel::element(const QString &id) const
{
    return mapChild(m_doc, elementsType(), id);
}

YAnyArray CanvasDocModel::arrayValues(const CanvasYDoc &doc, const YType *array)
{
    YAnyArray values;
    if (!array) return values;
    // One item can carry a run of values, each with its own clock, and a deletion may cover part
    // of the run. With clock 10, length 3 and clock 11 deleted, the first and third values are
    // kept.
    for (const YItem *item = array->start; item; item = item->right) {
        if (item->content.kind() != YContent::Kind::Any) continue;
        const quint64 length = item->length();
        const quint64 deleted = doc.deleteSet().countDeleted(item->id.client, item->id.clock, length);
        if (deleted == length) continue;
        for (quint64 i = 0; i < length && i < item->content.values().size(); ++i) {
            if (deleted != 0 && doc.isDeleted({item->id.client, item->id.clock + i})) continue;
            values.push_back(item->content.values()[i]);
        }
    }
    return values;
}

// Dropping non-strings shifts the numbering, so an index in this list is not a position in the
// array; code that inserts or deletes by position uses arrayValues().
QStringList CanvasDocModel::arrayStrings(const CanvasYDoc &doc, const YType *array)
{
    QStringList strings;
    for (const YAny &value : arrayValues(doc, array)) {
        if (value.kind() == YAny::Kind::String) strings.append(value.toString());
    }
    return strings;
}

// The ids are returned as stored, without checking that a block exists for them.
QStringList CanvasDocModel::paragraphIDs(const QString &blockID) const
{
    const YType *map = block(blockID);
    if (!map) return {};
    const YType *children = m_doc.childType(map, QStringLiteral("sys:children"));
    if (!children || children->kind != YType::Kind::Array) return {};
    return arrayStrings(m_doc, children);
}

std::optional<QString> CanvasDocModel::stringValue(const YType *map, const QString &key) const
{
    const std::optional<YAny> value = m_doc.mapValue(map, key);
    if (!value || value->kind() != YAny::Kind::String) return std::nullopt;
    return value->toString();
}

QString CanvasDocModel::richText(const YType *map, const QString &key) const
{
    const YType *text = m_doc.childType(map, key);
    return text && text->kind == YType::Kind::Text ? m_doc.textString(text) : QString();
}

// Stored canvases hold keys of every form: the legacy "a" + decimal ones ("a10" sorts before
// "a9"), keys of other clients and junk. Ordering is by plain text, so the new key only has to
// follow the largest text that any valid key can follow.
QString CanvasDocModel::nextIndex() const
{
    // Runs at every creation, so the maps are walked unsorted; only the largest key matters.
    QStringList keys;
    // remove() deletes a block's keys but not its map, so a removed block is still walked here and
    // adds no key. Paragraph blocks are written without "prop:index" and add none either.
    auto collect = [&](const YType *parent, const QString &indexKey) {
        if (!parent) return;
        for (const auto &[key, entry] : parent->mapLast.entries()) {
            if (const YType *map = liveMap(m_doc, entry)) {
                if (std::optional<QString> index = stringValue(map, indexKey)) keys.append(*index);
            }
        }
    };
    collect(blocksType(), QStringLiteral("prop:index"));
    collect(elementsType(), QStringLiteral("index"));
    if (keys.isEmpty()) return QStringLiteral("a0");
    const QString &largest = *std::max_element(keys.begin(), keys.end());
    if (std::optional<QString> next = CanvasFractionalIndex::keyAfter(largest)) return *next;
    // Only a key no valid key can follow (it starts above "z"): step down past such keys.
    std::sort(keys.begin(), keys.end(), std::greater<QString>());
    for (const QString &key : keys) {
        if (std::optional<QString> next = CanvasFractionalIndex::keyAfter(key)) return *next;
    }
    return QStringLiteral("a0");
}

// Meant for a fresh document: the page and surface ids are fixed, so an existing entry under
// either would be written over.
void CanvasDocModel::seedEmptyDoc()
{
    YType *blocks = blocksType();
    m_doc.mapSetType(blocks, QString::fromUtf16(kPageID), YType::Kind::Map, [&](YType *page) {
        m_doc.mapSet(page, QStringLiteral("sys:id"), YAny::fromString(QString::fromUtf16(kPageID)));
        m_doc.mapSet(page, QStringLiteral("sys:flavour"), YAny::fromString(QString::fromUtf16(kPageFlavour)));
        m_doc.mapSet(page, QStringLiteral("sys:version"), YAny::fromInt(2));
        m_doc.mapSetType(page, QStringLiteral("sys:children"), YType::Kind::Array);
        m_doc.mapSetType(page, QStringLiteral("prop:title"), YType::Kind::Text);
    });
    YType *page = block(QString::fromUtf16(kPageID));
    // The page's children array is needed for the last step, and its absence stops the seeding
    // before a surface is made.
    YType *pageChildren = page ? m_doc.childType(page, QStringLiteral("sys:children")) : nullptr;
    if (!pageChildren) return;
    m_doc.mapSetType(blocks, QString::fromUtf16(kSurfaceID), YType::Kind::Map, [&](YType *surface) {
        m_doc.mapSet(surface, QStringLiteral("sys:id"), YAny::fromString(QString::fromUtf16(kSurfaceID)));
        m_doc.mapSet(surface, QStringLiteral("sys:flavour"), YAny::fromString(QString::fromUtf16(kSurfaceFlavour)));
        m_doc.mapSet(surface, QStringLiteral("sys:version"), YAny::fromInt(5));
        // attachToSurface() appends to this array and does nothing without it.
        m_doc.mapSetType(surface, QStringLiteral("sys:children"), YType::Kind::Array);
        m_doc.mapSetType(surface, QStringLiteral("prop:elements"), YType::Kind::Map, [&](YType *holder) {
            m_doc.mapSet(holder, QStringLiteral("type"), YAny::fromString(QString::fromUtf16(kElementsHolderType)));
            m_doc.mapSetType(holder, QStringLiteral("value"), YType::Kind::Map);
        });
    });
    // Linked last, once the surface block is complete.
    m_doc.arrayAppend(pageChildren, {QString::fromUtf16(kSurfaceID)});
}
