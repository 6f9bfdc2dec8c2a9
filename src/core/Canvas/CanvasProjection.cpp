// Reading the whole document into drawable items. Tolerant throughout: a value of the wrong kind
// takes its default, unknown flavours and element types are skipped, and nothing fails.
#include "CanvasDocModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
struct Reader {
    const CanvasYDoc &doc;
    const YType *map;

    std::optional<YAny> value(const QString &key) const { return doc.mapValue(map, key); }
    std::optional<QString> text(const QString &key) const
    {
        const std::optional<YAny> v = value(key);
        return v && v->kind() == YAny::Kind::String ? std::optional<QString>(v->toString()) : std::nullopt;
    }
    QString text(const QString &key, const char16_t *fallback) const
    {
        if (std::optional<QString> found = text(key)) return std::move(*found);
        return QString::fromUtf16(fallback);
    }
    std::optional<double> number(const QString &key) const
    {
        const std::optional<YAny> v = value(key);
        return v ? v->doubleValue() : std::nullopt;
    }
    std::optional<bool> flag(const QString &key) const
    {
        const std::optional<YAny> v = value(key);
        return v && v->kind() == YAny::Kind::Bool ? std::optional<bool>(v->toBool()) : std::nullopt;
    }
    QString richText(const QString &key) const
    {
        const YType *t = doc.childType(map, key);
        return t && t->kind == YType::Kind::Text ? doc.textString(t) : QString();
    }
};

std::optional<double> numberOf(const YAny &value)
{
    return value.doubleValue();
}

struct Collected {
    CanvasItem item;
    QString index;
};

const QString kSysChildren = QStringLiteral("sys:children");
const QString kPropText = QStringLiteral("prop:text");
}

namespace {
// Reads one block or element of the board into its drawable item; nothing for what is not drawn.
struct Projector {
    const CanvasYDoc &m_doc;
    const YType *blocks;
    const CanvasDocModel::CardHeight &cardHeight;

    QList<QString> paragraphTexts(const YType *map) const
    {
        QList<QString> texts;
        const YType *children = m_doc.childType(map, kSysChildren);
        if (!children || children->kind != YType::Kind::Array) return texts;
        for (const QString &childID : CanvasDocModel::arrayStrings(m_doc, children)) {
            const YType *child = m_doc.childType(blocks, childID);
            if (!child || child->kind != YType::Kind::Map) continue;
            texts.append(Reader{m_doc, child}.richText(kPropText));
        }
        return texts;
    }

    std::optional<CanvasItem> block(const QString &key, const YType *map) const
    {
        const Reader r{m_doc, map};
        const std::optional<QString> flavour = r.text(QStringLiteral("sys:flavour"));
        if (!flavour) return std::nullopt;
        const CanvasRect rect = CanvasRect::parse(r.text(QStringLiteral("prop:xywh")));
        const QString index = r.text(QStringLiteral("prop:index"), u"a0");

        if (*flavour == QStringView(CanvasDocModel::kNoteFlavour)) {
            CanvasNote note;
            note.id = key;
            note.rect = rect;
            note.background = r.text(QStringLiteral("prop:background"), u"--affine-palette-transparent");
            note.index = index;
            note.title = r.richText(QStringLiteral("prop:title"));
            note.fontSize = r.number(QStringLiteral("prop:fontSize"))
                                .value_or(14 * r.number(QStringLiteral("prop:scale")).value_or(1));
            note.bold = r.flag(QStringLiteral("prop:bold")).value_or(false);
            note.italic = r.flag(QStringLiteral("prop:italic")).value_or(false);
            note.underline = r.flag(QStringLiteral("prop:underline")).value_or(false);
            note.paragraphs = paragraphTexts(map);
            return CanvasItem{std::move(note)};
        } else if (*flavour == QStringView(CanvasDocModel::kFrameFlavour)) {
            CanvasFrame frame{key, rect, r.richText(QStringLiteral("prop:title")), index,
                              r.text(QStringLiteral("prop:background"), u"--affine-palette-transparent")};
            return CanvasItem{std::move(frame)};
        } else if (*flavour == QStringView(CanvasDocModel::kItemCardFlavour)) {
            const QString itemID = r.text(QStringLiteral("prop:itemId"), u"");
            const std::optional<double> height = cardHeight ? cardHeight(itemID) : std::nullopt;
            CanvasItemCardBlock card{key, {rect.x, rect.y, CanvasDocModel::kProjectedCardWidth, height.value_or(CanvasDocModel::kDefaultCardHeight)},
                                     index, itemID};
            return CanvasItem{std::move(card)};
        } else if (*flavour == QStringView(CanvasDocModel::kTextFlavour)) {
            const QList<QString> paragraphs = paragraphTexts(map);
            QString text = paragraphs.isEmpty() ? QString() : paragraphs.first();
            if (text.isEmpty()) text = r.richText(kPropText);
            if (text.isEmpty()) return std::nullopt;
            CanvasTextElement element;
            element.id = key;
            element.rect = rect;
            element.index = index;
            element.text = text;
            element.fontSize = 20 * r.number(QStringLiteral("prop:scale")).value_or(1);
            element.color = r.text(QStringLiteral("prop:color"), u"--affine-palette-line-black");
            element.rotate = r.number(QStringLiteral("prop:rotate")).value_or(0);
            element.bold = r.number(QStringLiteral("prop:fontWeight")).value_or(0) >= 600;
            element.italic = r.text(QStringLiteral("prop:fontStyle")).value_or(QString()) == QStringLiteral("italic");
            element.underline = r.flag(QStringLiteral("prop:underline")).value_or(false);
            element.flavour = QString::fromUtf16(CanvasDocModel::kTextFlavour);
            return CanvasItem{std::move(element)};
        }
        return std::nullopt;
    }

    std::optional<CanvasItem> element(const QString &key, const YType *map) const
    {
        const Reader r{m_doc, map};
        const std::optional<QString> type = r.text(QStringLiteral("type"));
        if (!type) return std::nullopt;
        const QString index = r.text(QStringLiteral("index"), u"a0");
        if (*type == u"shape") {
            CanvasShape shape{key,
                              CanvasRect::parse(r.text(QStringLiteral("xywh"))),
                              index,
                              r.text(QStringLiteral("shapeType"), u"rect"),
                              r.text(QStringLiteral("fillColor"), u"--affine-palette-shape-white"),
                              r.text(QStringLiteral("strokeColor"), u"--affine-palette-line-black"),
                              r.number(QStringLiteral("strokeWidth")).value_or(2),
                              r.number(QStringLiteral("radius")).value_or(0),
                              r.number(QStringLiteral("rotate")).value_or(0),
                              r.flag(QStringLiteral("filled")).value_or(true)};
            return CanvasItem{std::move(shape)};
        } else if (*type == u"text") {
            CanvasTextElement element;
            element.id = key;
            element.rect = CanvasRect::parse(r.text(QStringLiteral("xywh")));
            element.index = index;
            element.text = r.richText(QStringLiteral("text"));
            element.fontSize = r.number(QStringLiteral("fontSize")).value_or(16);
            element.color = r.text(QStringLiteral("color"), u"--affine-palette-line-black");
            element.rotate = r.number(QStringLiteral("rotate")).value_or(0);
            element.flavour = QString::fromUtf16(CanvasDocModel::kTextFlavour);
            return CanvasItem{std::move(element)};
        } else if (*type == u"brush") {
            CanvasBrush brush;
            brush.id = key;
            brush.index = index;
            const CanvasRect origin = CanvasRect::parse(r.text(QStringLiteral("xywh")));
            if (const std::optional<YAny> points = r.value(QStringLiteral("points"));
                points && points->kind() == YAny::Kind::Array) {
                for (const YAny &entry : points->array()) {
                    if (entry.kind() != YAny::Kind::Array || entry.array().size() < 2) continue;
                    const std::optional<double> x = numberOf(entry.array()[0]);
                    const std::optional<double> y = numberOf(entry.array()[1]);
                    if (x && y) brush.points.append({*x + origin.x, *y + origin.y});
                }
            }
            brush.color = QStringLiteral("--affine-palette-line-black");
            if (const std::optional<YAny> color = r.value(QStringLiteral("color"));
                color && color->kind() == YAny::Kind::Object) {
                const auto light = color->object().find(QStringLiteral("light"));
                if (light != color->object().end() && light->second.kind() == YAny::Kind::String)
                    brush.color = light->second.toString();
            }
            brush.lineWidth = r.number(QStringLiteral("lineWidth")).value_or(4);
            return CanvasItem{std::move(brush)};
        } else if (*type == u"connector") {
            CanvasConnector connector;
            connector.id = key;
            connector.index = index;
            connector.source = CanvasDocModel::endpointOf(r.value(QStringLiteral("source")));
            connector.target = CanvasDocModel::endpointOf(r.value(QStringLiteral("target")));
            // A mode that is not finite or does not fit an int reads like a missing one.
            const double mode = r.number(QStringLiteral("mode")).value_or(0);
            connector.mode = std::isfinite(mode) && std::abs(mode) < double(std::numeric_limits<int>::max())
                                 ? int(std::trunc(mode))
                                 : 0;
            const std::optional<QString> stroke = r.text(QStringLiteral("stroke"));
            connector.stroke = !stroke || *stroke == u"#F9B950" ? QStringLiteral("--affine-palette-line-grey")
                                                                 : *stroke;
            connector.strokeWidth = r.number(QStringLiteral("strokeWidth")).value_or(2);
            connector.text = r.richText(QStringLiteral("text"));
            return CanvasItem{std::move(connector)};
        }
        return std::nullopt;
    }
};
} // namespace

CanvasRenderModel CanvasDocModel::project(const ItemTitle &, const CardHeight &cardHeight) const
{
    std::vector<Collected> collected;
    const YType *blocks = blocksType();
    const QStringList blockKeys = m_doc.mapKeys(blocks);
    collected.reserve(size_t(blockKeys.size()));
    const Projector projector{m_doc, blocks, cardHeight};

    for (const QString &key : blockKeys) {
        const YType *map = m_doc.childType(blocks, key);
        if (!map || map->kind != YType::Kind::Map) continue;
        if (std::optional<CanvasItem> item = projector.block(key, map)) {
            QString index = item->index();
            collected.push_back({std::move(*item), std::move(index)});
        }
    }

    if (const YType *elements = elementsType()) {
        for (const QString &key : m_doc.mapKeys(elements)) {
            const YType *map = m_doc.childType(elements, key);
            if (!map || map->kind != YType::Kind::Map) continue;
            if (std::optional<CanvasItem> item = projector.element(key, map)) {
                QString index = item->index();
                collected.push_back({std::move(*item), std::move(index)});
            }
        }
    }

    // Positions are sorted rather than the items, which are large to move.
    std::vector<quint32> order(collected.size());
    for (quint32 i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](quint32 a, quint32 b) { return collected[a].index < collected[b].index; });
    CanvasRenderModel model;
    model.items.reserve(qsizetype(collected.size()));
    for (const quint32 i : order) model.items.append(std::move(collected[i].item));
    return model;
}

QList<std::pair<QString, std::optional<CanvasItem>>> CanvasDocModel::projectItems(const QStringList &ids,
                                                                                 const CardHeight &cardHeight) const
{
    QList<std::pair<QString, std::optional<CanvasItem>>> out;
    out.reserve(ids.size());
    const YType *blocks = blocksType();
    const YType *elements = elementsType();
    const Projector projector{m_doc, blocks, cardHeight};
    for (const QString &id : ids) {
        std::optional<CanvasItem> item;
        // A block id wins over an element id, as the editing operations look blocks up first.
        const YType *map = blocks ? m_doc.childType(blocks, id) : nullptr;
        if (map && map->kind == YType::Kind::Map && !m_doc.mapKeys(map).isEmpty()) {
            item = projector.block(id, map);
        } else if (const YType *e = elements ? m_doc.childType(elements, id) : nullptr;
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
