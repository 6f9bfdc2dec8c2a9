/*
 * Flattens a canvas render model into search lines and into pairs of item ids. Each function walks
 * the model's items in order and keeps the first of any repeats, so the output order follows the
 * model and the same model gives the same result. Nothing is kept between calls, and titles of
 * cards come from the caller's lookup.
 */
#include "CanvasSearchText.h"

#include <QHash>
#include <QSet>

namespace {
// White space and line breaks at both ends, as the search text has always been cut.
QString trimmedText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto isBlank = [](QChar c) {
        return c.isSpace() || c == QChar(0x0085) || c == QChar(0x2028) || c == QChar(0x2029);
    };
    while (begin < end && isBlank(text.at(begin))) ++begin;
    while (end > begin && isBlank(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}
}

namespace CanvasSearchText {

QString plainText(const CanvasRenderModel &model, const ItemTitle &itemTitle)
{
    QStringList lines;
    QSet<QString> seen;
    // Repeats are judged after trimming and with case kept: " Plan" and "Plan" give one line,
    // "plan" a second.
    auto add = [&](const QString &candidate) {
        const QString text = trimmedText(candidate);
        if (text.isEmpty() || seen.contains(text)) return;
        seen.insert(text);
        lines.append(text);
    };
    for (const CanvasItem &item : model.items) {
        if (const CanvasNote *note = item.as<CanvasNote>()) {
            add(note->title);
            for (const QString &paragraph : note->paragraphs) add(paragraph);
        } else if (const CanvasItemCardBlock *card = item.as<CanvasItemCardBlock>()) {
            // Calling an empty std::function throws, so without a lookup cards simply add no line.
            if (itemTitle) {
                if (const std::optional<QString> title = itemTitle(card->itemID)) add(*title);
            }
        } else if (const CanvasTextElement *text = item.as<CanvasTextElement>()) {
            add(text->text);
        }
    }
    return lines.join(u'\n');
}

QList<CanvasConnectionPair> manualConnections(const CanvasRenderModel &model)
{
    // Filled in a pass of its own because a connector may come before its cards in the model.
    // Cards without an item id stay out, so connectors that touch them yield no pair.
    QHash<QString, QString> itemOfCard;
    for (const CanvasItem &item : model.items) {
        const CanvasItemCardBlock *card = item.as<CanvasItemCardBlock>();
        if (card && !card->itemID.isEmpty() && !itemOfCard.contains(card->id)) itemOfCard.insert(card->id, card->itemID);
    }
    QList<CanvasConnectionPair> pairs;
    // The unordered pair itself, not the two ids joined by a separator, which ids holding that
    // separator could make collide.
    QSet<QPair<QString, QString>> seen;
    for (const CanvasItem &item : model.items) {
        const CanvasConnector *connector = item.as<CanvasConnector>();
        if (!connector || connector->source.kind != CanvasEndpoint::Kind::Id
            || connector->target.kind != CanvasEndpoint::Kind::Id)
            continue;
        const auto source = itemOfCard.constFind(connector->source.id);
        const auto target = itemOfCard.constFind(connector->target.id);
        // Drops connectors with an end that is no known card, and those whose two cards show the
        // same item.
        if (source == itemOfCard.constEnd() || target == itemOfCard.constEnd() || *source == *target) continue;
        // The smaller id goes first in the key only: after B to A, a connector A to B finds the
        // key (A, B) taken, and the pair stays B to A.
        const QPair<QString, QString> key = *source < *target ? qMakePair(*source, *target) : qMakePair(*target, *source);
        if (seen.contains(key)) continue;
        seen.insert(key);
        pairs.append({*source, *target});
    }
    return pairs;
}

QList<CanvasConnectionPair> featuredConnections(const CanvasRenderModel &model, const QUuid &canvasID)
{
    const QString canvasText = canvasID.toString(QUuid::WithoutBraces).toUpper();
    QList<CanvasConnectionPair> pairs;
    QSet<QString> seen;
    for (const CanvasItem &item : model.items) {
        const CanvasItemCardBlock *card = item.as<CanvasItemCardBlock>();
        if (!card || card->itemID.isEmpty()) continue;
        if (card->itemID.compare(canvasText, Qt::CaseInsensitive) == 0) continue;
        // Ids differing only in case count as one item here; the pair keeps the first spelling
        // met.
        const QString key = card->itemID.toLower();
        if (seen.contains(key)) continue;
        seen.insert(key);
        pairs.append({canvasText, card->itemID});
    }
    return pairs;
}

} // namespace CanvasSearchText
