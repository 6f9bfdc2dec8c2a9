// Reading the whole document into drawable items. Tolerant throughout: a value of the wrong kind
// takes its default, unknown flavours and element types are skipped, and nothing fails.
#include "CanvasDocModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// A key of the stored maps, hashed the first time a reading asks for it: u"prop:xywh"_key.
template <size_t N>
struct KeyText {
    char16_t chars[N];
    constexpr KeyText(const char16_t (&text)[N]) { std::copy_n(text, N, chars); }
};

template <KeyText Text>
const YKeyIndex::Key &operator""_key()
{
    static const YKeyIndex::Key key(QString::fromUtf16(Text.chars, qsizetype(std::size(Text.chars)) - 1));
    return key;
}

struct Reader {
    const CanvasYDoc &doc;
    const YType *map;

    std::optional<YAny> value(const YKeyIndex::Key &key) const { return doc.mapValue(map, key); }
    // Hands the key's value, as mapValue reads it, to the reading in place: a copy of each value
    // read would touch its string's or array's shared block once more, a miss apiece on a canvas
    // whose values lie all over the heap. Nothing for a missing or deleted entry.
    template <class F>
    auto read(const YKeyIndex::Key &key, F &&reading) const
    {
        const YItem *entry = map->mapLast.value(key, nullptr);
        if (!entry || doc.isItemDeleted(*entry)) return reading(static_cast<const YAny *>(nullptr));
        switch (entry->content.kind()) {
        case YContent::Kind::Any:
        case YContent::Kind::Json:
            if (entry->content.values().empty()) break;
            return reading(&entry->content.values().back());
        case YContent::Kind::Embed:
            return reading(&entry->content.value());
        case YContent::Kind::String: {
            const YAny held = YAny::fromString(entry->content.text());
            return reading(&held);
        }
        default:
            break;
        }
        return reading(static_cast<const YAny *>(nullptr));
    }
    // The key's string value as read above, seen in place: for a value that is only compared.
    std::optional<QStringView> textView(const YKeyIndex::Key &key) const
    {
        const YItem *entry = map->mapLast.value(key, nullptr);
        if (!entry || doc.isItemDeleted(*entry)) return std::nullopt;
        const YAny *value = nullptr;
        switch (entry->content.kind()) {
        case YContent::Kind::Any:
        case YContent::Kind::Json:
            if (entry->content.values().empty()) return std::nullopt;
            value = &entry->content.values().back();
            break;
        case YContent::Kind::Embed:
            value = &entry->content.value();
            break;
        case YContent::Kind::String:
            return QStringView(entry->content.text());
        default:
            return std::nullopt;
        }
        return value->kind() == YAny::Kind::String ? std::optional<QStringView>(value->stringRef()) : std::nullopt;
    }
    std::optional<QString> text(const YKeyIndex::Key &key) const
    {
        return read(key, [](const YAny *v) {
            return v && v->kind() == YAny::Kind::String ? std::optional<QString>(v->stringRef()) : std::nullopt;
        });
    }
    QString text(const YKeyIndex::Key &key, const char16_t *fallback) const
    {
        if (std::optional<QString> found = text(key)) return std::move(*found);
        return QString::fromUtf16(fallback);
    }
    std::optional<double> number(const YKeyIndex::Key &key) const
    {
        return read(key, [](const YAny *v) { return v ? v->doubleValue() : std::nullopt; });
    }
    std::optional<bool> flag(const YKeyIndex::Key &key) const
    {
        return read(key, [](const YAny *v) {
            return v && v->kind() == YAny::Kind::Bool ? std::optional<bool>(v->toBool()) : std::nullopt;
        });
    }
    QString richText(const YKeyIndex::Key &key) const
    {
        const YType *t = doc.childType(map, key);
        return t && t->kind == YType::Kind::Text ? doc.textString(t) : QString();
    }
};

std::optional<double> numberOf(const YAny &value)
{
    return value.doubleValue();
}

const YKeyIndex::Key &kSysChildrenKey = u"sys:children"_key;
const YKeyIndex::Key &kPropTextKey = u"prop:text"_key;
const YKeyIndex::Key &kSysFlavourKey = u"sys:flavour"_key;

// A live entry's map, as childType reads it, without looking its key up again.
const YType *liveMap(const YItem *entry)
{
    if (entry->content.kind() != YContent::Kind::Type || entry->deleted) return nullptr;
    const YType *type = entry->createdType();
    return type && type->kind == YType::Kind::Map ? type : nullptr;
}
}

namespace {
// Asks for what reading the maps of a list of entries will touch, a few entries ahead of the
// reading: each entry's item, the map it made, that map's entry list, those entries' items and
// their values or nested types. Each of these is found through the one before it, and the document lies all over
// the heap: read in turn, every step is a miss that waits for the last; asked for ahead, the
// misses of several entries overlap. Only addresses already loaded are followed.
class MapPrefetcher {
public:
    explicit MapPrefetcher(const YKeyIndex::Entries &entries) : m_entries(entries) {}

    // Called before reading entry `at`.
    void ahead(size_t at) const
    {
        const size_t n = m_entries.size();
        if (at + 8 < n) item(m_entries[at + 8]);
        if (at + 5 < n) {
            if (const YType *map = liveMap(m_entries[at + 5])) line(map, 2);
        }
        if (at + 3 < n) {
            if (const YType *map = liveMap(m_entries[at + 3])) line(map->mapLast.items().data(), 2);
        }
        if (at + 2 < n) {
            if (const YType *map = liveMap(m_entries[at + 2]))
                for (const YItem *entry : map->mapLast.items()) item(entry);
        }
        if (at + 1 < n) {
            if (const YType *map = liveMap(m_entries[at + 1])) {
                for (const YItem *entry : map->mapLast.items()) {
                    if (const YType *nested = entry->content.kind() == YContent::Kind::Type ? entry->createdType() : nullptr) {
                        line(nested, 2);
                        continue;
                    }
                    const YAnyArray &values = entry->content.values();
                    if (!values.empty()) line(values.data(), 1);
                }
            }
        }
    }

private:
    static void line(const void *address, int lines)
    {
        for (int i = 0; i < lines; ++i) __builtin_prefetch(static_cast<const char *>(address) + 64 * i);
    }
    static void item(const YItem *entry) { line(entry, (sizeof(YItem) + 63) / 64); }

    const YKeyIndex::Entries &m_entries;
};

// Reads one block or element of the board into its drawable item; nothing for what is not drawn.
struct Projector {
    const CanvasYDoc &m_doc;
    const YType *blocks;
    const CanvasDocModel::CardHeight &cardHeight;

    // The rich text of each child block named in the map's children, as arrayStrings lists them:
    // the ids are read in place rather than copied out of the array first.
    QList<QString> paragraphTexts(const YType *map) const
    {
        QList<QString> texts;
        const YType *children = m_doc.childType(map, kSysChildrenKey);
        if (!children || children->kind != YType::Kind::Array) return texts;
        const auto addChild = [&](const YAny &value) {
            if (value.kind() != YAny::Kind::String) return;
            const YType *child = m_doc.childType(blocks, value.stringRef());
            if (!child || child->kind != YType::Kind::Map) return;
            texts.append(Reader{m_doc, child}.richText(kPropTextKey));
        };
        for (const YItem *item = children->start; item; item = item->right) {
            if (item->content.kind() != YContent::Kind::Any) continue;
            const quint64 length = item->length();
            const quint64 deleted = m_doc.deleteSet().countDeleted(item->id.client, item->id.clock, length);
            if (deleted == length) continue;
            const YAnyArray &values = item->content.values();
            for (quint64 i = 0; i < length && i < values.size(); ++i) {
                if (deleted != 0 && m_doc.isDeleted({item->id.client, item->id.clock + i})) continue;
                addChild(values[i]);
            }
        }
        return texts;
    }

    std::optional<CanvasItem> block(const QString &key, const YType *map) const
    {
        const std::optional<QStringView> flavour = Reader{m_doc, map}.textView(kSysFlavourKey);
        if (!flavour) return std::nullopt;
        return block(key, map, *flavour);
    }

    std::optional<CanvasItem> block(const QString &key, const YType *map, QStringView flavour) const
    {
        const Reader r{m_doc, map};
        const CanvasRect rect = CanvasRect::parse(r.text(u"prop:xywh"_key));
        const QString index = r.text(u"prop:index"_key, u"a0");

        if (flavour == QStringView(CanvasDocModel::kNoteFlavour)) {
            CanvasNote note;
            note.id = key;
            note.rect = rect;
            note.background = r.text(u"prop:background"_key, u"--affine-palette-transparent");
            note.index = index;
            note.title = r.richText(u"prop:title"_key);
            note.fontSize = r.number(u"prop:fontSize"_key)
                                .value_or(14 * r.number(u"prop:scale"_key).value_or(1));
            note.bold = r.flag(u"prop:bold"_key).value_or(false);
            note.italic = r.flag(u"prop:italic"_key).value_or(false);
            note.underline = r.flag(u"prop:underline"_key).value_or(false);
            note.paragraphs = paragraphTexts(map);
            return CanvasItem{std::move(note)};
        } else if (flavour == QStringView(CanvasDocModel::kFrameFlavour)) {
            CanvasFrame frame{key, rect, r.richText(u"prop:title"_key), index,
                              r.text(u"prop:background"_key, u"--affine-palette-transparent")};
            return CanvasItem{std::move(frame)};
        } else if (flavour == QStringView(CanvasDocModel::kItemCardFlavour)) {
            const QString itemID = r.text(u"prop:itemId"_key, u"");
            const std::optional<double> height = cardHeight ? cardHeight(itemID) : std::nullopt;
            CanvasItemCardBlock card{key, {rect.x, rect.y, CanvasDocModel::kProjectedCardWidth, height.value_or(CanvasDocModel::kDefaultCardHeight)},
                                     index, itemID};
            return CanvasItem{std::move(card)};
        } else if (flavour == QStringView(CanvasDocModel::kTextFlavour)) {
            const QList<QString> paragraphs = paragraphTexts(map);
            QString text = paragraphs.isEmpty() ? QString() : paragraphs.first();
            if (text.isEmpty()) text = r.richText(kPropTextKey);
            if (text.isEmpty()) return std::nullopt;
            CanvasTextElement element;
            element.id = key;
            element.rect = rect;
            element.index = index;
            element.text = text;
            element.fontSize = 20 * r.number(u"prop:scale"_key).value_or(1);
            element.color = r.text(u"prop:color"_key, u"--affine-palette-line-black");
            element.rotate = r.number(u"prop:rotate"_key).value_or(0);
            element.bold = r.number(u"prop:fontWeight"_key).value_or(0) >= 600;
            element.italic = r.text(u"prop:fontStyle"_key).value_or(QString()) == QStringLiteral("italic");
            element.underline = r.flag(u"prop:underline"_key).value_or(false);
            element.flavour = QString::fromUtf16(CanvasDocModel::kTextFlavour);
            return CanvasItem{std::move(element)};
        }
        return std::nullopt;
    }

    std::optional<CanvasItem> element(const QString &key, const YType *map) const
    {
        const Reader r{m_doc, map};
        const std::optional<QString> type = r.text(u"type"_key);
        if (!type) return std::nullopt;
        const QString index = r.text(u"index"_key, u"a0");
        if (*type == u"shape") {
            CanvasShape shape{key,
                              CanvasRect::parse(r.text(u"xywh"_key)),
                              index,
                              r.text(u"shapeType"_key, u"rect"),
                              r.text(u"fillColor"_key, u"--affine-palette-shape-white"),
                              r.text(u"strokeColor"_key, u"--affine-palette-line-black"),
                              r.number(u"strokeWidth"_key).value_or(2),
                              r.number(u"radius"_key).value_or(0),
                              r.number(u"rotate"_key).value_or(0),
                              r.flag(u"filled"_key).value_or(true)};
            return CanvasItem{std::move(shape)};
        } else if (*type == u"text") {
            CanvasTextElement element;
            element.id = key;
            element.rect = CanvasRect::parse(r.text(u"xywh"_key));
            element.index = index;
            element.text = r.richText(u"text"_key);
            element.fontSize = r.number(u"fontSize"_key).value_or(16);
            element.color = r.text(u"color"_key, u"--affine-palette-line-black");
            element.rotate = r.number(u"rotate"_key).value_or(0);
            element.flavour = QString::fromUtf16(CanvasDocModel::kTextFlavour);
            return CanvasItem{std::move(element)};
        } else if (*type == u"brush") {
            CanvasBrush brush;
            brush.id = key;
            brush.index = index;
            const CanvasRect origin = CanvasRect::parse(r.text(u"xywh"_key));
            if (const std::optional<YAny> points = r.value(u"points"_key);
                points && points->kind() == YAny::Kind::Array) {
                for (const YAny &entry : points->array()) {
                    if (entry.kind() != YAny::Kind::Array || entry.array().size() < 2) continue;
                    const std::optional<double> x = numberOf(entry.array()[0]);
                    const std::optional<double> y = numberOf(entry.array()[1]);
                    if (x && y) brush.points.append({*x + origin.x, *y + origin.y});
                }
            }
            brush.color = QStringLiteral("--affine-palette-line-black");
            if (const std::optional<YAny> color = r.value(u"color"_key);
                color && color->kind() == YAny::Kind::Object) {
                const auto light = color->object().find(QStringLiteral("light"));
                if (light != color->object().end() && light->second.kind() == YAny::Kind::String)
                    brush.color = light->second.toString();
            }
            brush.lineWidth = r.number(u"lineWidth"_key).value_or(4);
            return CanvasItem{std::move(brush)};
        } else if (*type == u"connector") {
            CanvasConnector connector;
            connector.id = key;
            connector.index = index;
            connector.source = CanvasDocModel::endpointOf(r.value(u"source"_key));
            connector.target = CanvasDocModel::endpointOf(r.value(u"target"_key));
            // A mode that is not finite or does not fit an int reads like a missing one.
            const double mode = r.number(u"mode"_key).value_or(0);
            connector.mode = std::isfinite(mode) && std::abs(mode) < double(std::numeric_limits<int>::max())
                                 ? int(std::trunc(mode))
                                 : 0;
            const std::optional<QString> stroke = r.text(u"stroke"_key);
            connector.stroke = !stroke || *stroke == u"#F9B950" ? QStringLiteral("--affine-palette-line-grey")
                                                                 : *stroke;
            connector.strokeWidth = r.number(u"strokeWidth"_key).value_or(2);
            connector.text = r.richText(u"text"_key);
            return CanvasItem{std::move(connector)};
        }
        return std::nullopt;
    }
};
} // namespace

// The entries are read in the maps' own order and sorted once, by drawing index, then blocks before
// elements, then by key: the order of reading the sorted keys of each map and sorting stably by index.
// The surface (the smallest key of its flavour) is found among the blocks as they are read.
CanvasRenderModel CanvasDocModel::project(const ItemTitle &, const CardHeight &cardHeight) const
{
    struct Collected {
        CanvasItem item;
        QString index;
        const QString *key;
        bool element;
    };
    std::vector<Collected> collected;
    const YType *blocks = blocksType();
    collected.reserve(size_t(blocks->mapLast.size()));
    const Projector projector{m_doc, blocks, cardHeight};
    const QString *surfaceKey = nullptr;
    const YType *surface = nullptr;

    // Each live map of a map's entries with its key, the data of the entries ahead asked for first.
    const auto eachLiveMap = [](const YKeyIndex::Entries &entries, auto &&visit) {
        const MapPrefetcher ahead(entries);
        for (size_t at = 0; at < entries.size(); ++at) {
            ahead.ahead(at);
            const YItem *entry = entries[at];
            if (const YType *map = liveMap(entry))
                visit(*entry->parentSub(), map);
        }
    };
    eachLiveMap(blocks->mapLast.items(), [&](const QString &key, const YType *map) {
        const std::optional<QStringView> flavour = Reader{m_doc, map}.textView(kSysFlavourKey);
        if (!flavour) return;
        if (*flavour == QStringView(kSurfaceFlavour) && (!surfaceKey || key < *surfaceKey)) {
            surfaceKey = &key;
            surface = map;
        }
        if (std::optional<CanvasItem> item = projector.block(key, map, *flavour)) {
            QString index = item->index();
            collected.push_back({std::move(*item), std::move(index), &key, false});
        }
    });

    const auto mapChild = [&](const YType *parent, const YKeyIndex::Key &key) -> const YType * {
        const YType *child = parent ? m_doc.childType(parent, key) : nullptr;
        return child && child->kind == YType::Kind::Map ? child : nullptr;
    };
    const YType *holder = mapChild(surface, u"prop:elements"_key);
    if (const YType *elements = mapChild(holder, u"value"_key)) {
        eachLiveMap(elements->mapLast.items(), [&](const QString &key, const YType *map) {
            if (std::optional<CanvasItem> item = projector.element(key, map)) {
                QString index = item->index();
                collected.push_back({std::move(*item), std::move(index), &key, true});
            }
        });
    }

    // Positions are sorted rather than the items, which are large to move. Indices are short: their
    // first four code units, as one number, decide nearly every comparison; only a tie on those
    // compares the texts.
    struct Position {
        quint64 prefix;
        quint32 at;
    };
    std::vector<Position> order(collected.size());
    for (quint32 i = 0; i < order.size(); ++i) {
        const QString &index = collected[i].index;
        quint64 prefix = 0;
        for (qsizetype k = 0; k < 4; ++k) prefix = prefix << 16 | (k < index.size() ? index[k].unicode() : 0u);
        order[i] = {prefix, i};
    }
    std::sort(order.begin(), order.end(), [&](const Position &a, const Position &b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const Collected &x = collected[a.at], &y = collected[b.at];
        if (const int c = QStringView(x.index).compare(QStringView(y.index))) return c < 0;
        if (x.element != y.element) return !x.element;
        return *x.key < *y.key;
    });
    CanvasRenderModel model;
    model.items.reserve(qsizetype(collected.size()));
    for (const Position &p : order) model.items.append(std::move(collected[p.at].item));
    return model;
}

QList<std::pair<QString, std::optional<CanvasItem>>> CanvasDocModel::projectItems(const QStringList &ids,
                                                                                 const CardHeight &cardHeight) const
{
    QList<std::pair<QString, std::optional<CanvasItem>>> out;
    out.reserve(ids.size());
    const YType *blocks = blocksType();
    // Finding the elements walks every block for the surface: done only for an id that is no block,
    // so a command on blocks alone never pays it.
    std::optional<const YType *> elements;
    const auto elementsOnce = [&] {
        if (!elements) elements = elementsType();
        return *elements;
    };
    const Projector projector{m_doc, blocks, cardHeight};
    for (const QString &id : ids) {
        std::optional<CanvasItem> item;
        // A block id wins over an element id, as the editing operations look blocks up first.
        const YType *map = blocks ? m_doc.childType(blocks, id) : nullptr;
        if (map && map->kind == YType::Kind::Map && !m_doc.mapKeys(map).isEmpty()) {
            item = projector.block(id, map);
        } else if (const YType *e = elementsOnce() ? m_doc.childType(*elements, id) : nullptr;
                   e && e->kind == YType::Kind::Map) {
            item = projector.element(id, e);
        }
        out.append({id, std::move(item)});
    }
    return out;
}

CanvasEndpoint CanvasDocModel::endpointOf(const std::optional<YAny> &value)
{
    if (!value || value->kind() != YAny::Kind::Object) return CanvasEndpoint::free({0, 0});
    const YAnyObject &object = value->object();
    if (const auto id = object.find(QStringLiteral("id")); id != object.end() && id->second.kind() == YAny::Kind::String) {
        const auto side = object.find(QStringLiteral("side"));
        return CanvasEndpoint::attached(id->second.toString(),
                                        side != object.end() && side->second.kind() == YAny::Kind::String
                                            ? std::optional<QString>(side->second.toString())
                                            : std::nullopt);
    }
    if (const auto position = object.find(QStringLiteral("position"));
        position != object.end() && position->second.kind() == YAny::Kind::Array && position->second.array().size() >= 2) {
        const std::optional<double> x = position->second.array()[0].doubleValue();
        const std::optional<double> y = position->second.array()[1].doubleValue();
        if (x && y) return CanvasEndpoint::free({*x, *y});
    }
    return CanvasEndpoint::free({0, 0});
}
