#pragma once

#include "CanvasRender.h"
#include "CanvasYDoc.h"

#include <QStringList>
#include <functional>
#include <optional>

// The board schema over one canvas document: blocks with "sys:" and "prop:" keys under the root
// map "blocks", a page, a surface that owns the drawn elements, and the system's own item-card
// flavour. A view over a document the caller owns, with no state of its own; make one wherever
// the document is read or edited. Writes never fail: what cannot be placed is skipped.
class CanvasDocModel {
public:
    explicit CanvasDocModel(CanvasYDoc &doc) : m_doc(doc) {}

    // Keys, flavours and values other clients of the schema read; keep them as they are.
    static constexpr auto kBlocks = u"blocks";
    static constexpr auto kPageID = u"page-root";
    static constexpr auto kSurfaceID = u"surface-root";
    static constexpr auto kPageFlavour = u"affine:page";
    static constexpr auto kSurfaceFlavour = u"affine:surface";
    static constexpr auto kNoteFlavour = u"affine:note";
    static constexpr auto kParagraphFlavour = u"affine:paragraph";
    static constexpr auto kFrameFlavour = u"affine:frame";
    static constexpr auto kTextFlavour = u"affine:edgeless-text";
    static constexpr auto kItemCardFlavour = u"quorrel:item-card";
    static constexpr auto kElementsHolderType = u"$blocksuite:internal:native$";
    static constexpr auto kDefaultNoteBackground = u"#FFF5AB"; // the editor's choice for new notes
    static constexpr double kInsertedCardWidth = 216;
    static constexpr double kInsertedCardHeight = 80;

    // Fills a fresh document with the page and the surface, the content of a new canvas.
    void seedEmptyDoc();

    // A new block or element id: ten upper-case hexadecimal characters, the ninth "0".
    static QString newID();
    // The stacking key for a new top-level block or element: after every key on the canvas.
    QString nextIndex() const;
    QStringList paragraphIDs(const QString &blockID) const;

    // Creation.
    QString createNote(const CanvasRect &rect, const QString &background, const QString &text, const QString &title);
    std::optional<QString> insertParagraph(const QString &blockID, const QString &text);
    QString createFrame(const CanvasRect &rect, const QString &title);
    QString createTextElement(const CanvasRect &rect, const QString &text);
    QString createBrushStroke(const QList<CanvasPoint> &points, double lineWidth);
    QString createConnector(const CanvasEndpoint &source, const CanvasEndpoint &target);
    // The document side of placing a library item on the canvas as a card: a 216 x 80 card
    // centred on the point, attached to the surface. The editor adds undo, selection and saving.
    QString insertItemCard(const QString &itemID, CanvasPoint worldCenter);
    void ensureElementsMap();
    static YAny endpointValue(const CanvasEndpoint &endpoint);
    // A connector end as stored; anything unreadable is a free end at (0, 0).
    static CanvasEndpoint endpointOf(const std::optional<YAny> &value);

    // Editing, deletion and duplication.
    void setRect(const QString &id, const CanvasRect &rect);
    void setTextItemStyle(const QString &id, bool italic, bool bold);
    void setConnectorEndpoint(const QString &id, const QString &which, const CanvasEndpoint &endpoint);
    // Writes the smallest change: one delete and one insert between the common prefix and suffix
    // of the stored and the new text, nothing when they are equal.
    void editText(const QString &blockOrElementID, const QString &textKey, const QString &text);
    // A note's paragraphs become these texts; paragraphs whose text stays keep their blocks, and
    // a changed one is edited in place.
    void setNoteParagraphs(const QString &noteID, const QStringList &texts);
    // A block's "prop:title" text becomes this, written as the smallest change.
    void setBlockTitle(const QString &blockID, const QString &title);
    void setElementText(const QString &elementID, const QString &key, const QString &text);
    void setTextItemText(const QString &id, const QString &text);
    void remove(const QString &id); // delete(id:) of the schema; "delete" is taken in C++
    std::optional<QString> duplicate(const QString &id, double dx, double dy);

    // Reading.
    using CardHeight = std::function<std::optional<double>(const QString &itemID)>;
    using ItemTitle = std::function<std::optional<QString>(const QString &itemID)>;
    // The whole document as drawable items sorted by index. itemIDTitle is not called; it is
    // part of the editor's call so that both functions travel together.
    CanvasRenderModel project(const ItemTitle &itemIDTitle, const CardHeight &cardHeight) const;
    // The same reading for a few blocks and elements only, each id with its item; nothing for an
    // id that is gone or not drawn. Lets an editor refresh what one command touched.
    QList<std::pair<QString, std::optional<CanvasItem>>> projectItems(const QStringList &ids,
                                                                      const CardHeight &cardHeight) const;
    std::optional<QString> surfaceID() const;
    YType *elementsType() const;
    YType *blocksType() const;
    YType *block(const QString &id) const;
    YType *element(const QString &id) const;

    // The live string entries of an array type, in order.
    static QStringList arrayStrings(const CanvasYDoc &doc, const YType *array);
    // The live entries of an array type, in order.
    static YAnyArray arrayValues(const CanvasYDoc &doc, const YType *array);

    static constexpr double kProjectedCardWidth = 280;
    static constexpr double kDefaultCardHeight = 246;

private:
    void attachToSurface(const QString &id);
    void fillNote(YType *map, const QString &id, const CanvasRect &rect, const QString &background, const QString &title);
    void fillFrame(YType *map, const QString &id, const CanvasRect &rect, const QString &title);
    void fillCard(YType *map, const QString &id, const CanvasRect &rect, const QString &itemID);
    void fillParagraph(YType *map, const QString &id, const QString &text);
    void writeCommon(YType *map, const QString &id, const QString &flavour);
    void putText(YType *map, const QString &key, const QString &text);
    std::optional<QString> stringValue(const YType *map, const QString &key) const;
    QString richText(const YType *map, const QString &key) const;

    CanvasYDoc &m_doc;
};
