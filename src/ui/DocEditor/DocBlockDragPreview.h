#pragma once

#include "Documents/DocDocEditorModel.h"
#include "Texts/NativeLocalization.h"

#include <QFont>
#include <QWidget>

class DocDocEditor;

// The card that floats beside the pointer while a block is dragged by its
// handle: the block's text (or an image block's caption) on a small raised
// card. It follows the editor's drag state and takes no clicks.
class DocDragPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cardWidth = 264;
    static constexpr qreal trailingRoom = 24; // room for the shadow beside the card
    static constexpr qreal bottomRoom = 10;   // and below it

    DocDragPreview(DocDocEditor &editor, QWidget *overlayParent);

    // What the card says for a block: its plain text with the list item's mark,
    // or "Empty block" when it has none.
    static QString previewText(const DocBlockModel &block, NativeAppLanguage language);
    static QFont previewFont(const DocBlockModel &block);
    // An image block's line: its caption, else "Image".
    static QString imageLine(const DocBlockModel &block, NativeAppLanguage language);
    // The text lines the card shows (at most two; the second elided when more would follow).
    static QStringList cardLines(const QString &text, const QFont &font, qreal width);

    // The card's size for a block, including the room for its shadow.
    QSize sizeFor(const DocBlockModel &block) const;
    const std::optional<DocBlockModel> &shownBlock() const { return m_block; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    DocDocEditor &m_editor;
    std::optional<DocBlockModel> m_block;
};

// Puts the card over every document editor made from now on.
void installDocDragPreview();
