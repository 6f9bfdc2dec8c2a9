#pragma once

#include "DocEditor/DocBlockRowFactory.h"
#include "DocEditor/DocEditorTypes.h"
#include "Documents/DocDocEditorModel.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class DocBlockHost;
class DocBlockTextView;
class DocCodeBlockView;
class DocDragHandle;
class DocImageBlockView;
class DocImageResizeHandle;
class DocTableView;
class DocRowButton;

// The row of one block: indent by depth, the marker of list items, the body by
// block type (text, quote, code panel, divider, callout), the drag handle and
// the disclosure caret, the assistant's tint and the drop line of a block drag.
// It holds almost no state: it reads the host and changes the document only
// through the host's operations.
class DocBlockRow : public DocBlockRowView {
    Q_OBJECT
public:
    enum class Body { None, Text, Quote, Code, Divider, Callout, Image, Table, Placeholder };

    DocBlockRow(DocBlockHost *host, const QUuid &blockId, QWidget *parent = nullptr);
    ~DocBlockRow() override;

    QUuid blockId() const override { return m_id; }
    void setBlock(const DocBlockModel &block, bool hiddenByHeading) override;
    // Brings the row in step with the host; called on every change of the host.
    void sync();
    void setHiddenByHeading(bool hidden);
    bool isHiddenRow() const;
    Body body() const { return m_body; }
    DocBlockTextView *textView() const;
    DocCodeBlockView *codeView() const;
    DocImageBlockView *imageView() const;
    DocImageResizeHandle *resizeHandle() const;
    DocTableView *tableView() const;
    bool isHovering() const { return m_hovering; }
    DocDragHandle *dragHandle() const { return m_handle; }
    DocRowButton *caretButton() const { return m_caret; }
    DocRowButton *checkButton() const { return m_check; }
    DocRowButton *emojiButton() const { return m_emoji; }
    // Places in row coordinates.
    QRectF handleRect() const;
    QRectF caretRect() const;
    QRectF checkRect() const;
    QRectF emojiRect() const;
    QRect bodyRect() const;
    QString markerText() const;

    int rowHeight() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void chooseImageFile();
    const DocBlockModel *block() const;
    int index() const;
    bool isFirst() const { return index() == 0; }
    Body bodyFor(const DocBlockModel &block) const;
    void rebuildBody(Body body);
    DocBlockTextView *makeTextView();
    DocTableView *makeTableView();
    void pushInputs();
    void layoutBody();
    int bodyHeight() const;
    qreal textHeight() const;
    void setHovering(bool hovering);
    QPointF dragLocation(const QPointF &handlePoint) const;
    void syncControls();
    void placeResizeHandle();
    void resizeImage(qreal translation, bool finished);

    QPointer<DocBlockHost> m_host;
    QUuid m_id;
    DocBlockModel m_block; // the last value read from the host
    bool m_hiddenByHeading = false;
    bool m_hovering = false;
    Body m_body = Body::None;
    QPointer<DocBlockTextView> m_text;
    QPointer<DocCodeBlockView> m_code;
    QPointer<DocImageBlockView> m_image;
    QPointer<DocImageResizeHandle> m_resize;
    qreal m_resizeStart = 0; // the picture's width when the current resize began
    QPointer<DocTableView> m_table;
    std::optional<DocDropEdge> dropEdgeHere() const; // the drop line drawn on this row, if any
    int m_lastHeight = -1;
    // What the row itself paints around a table body, as last updated for.
    struct TablePaint {
        bool highlight = false;
        std::optional<DocDropEdge> dropEdge;
        bool operator==(const TablePaint &) const = default;
    };
    std::optional<TablePaint> m_tablePaint;
    bool m_rebuildQueued = false;
    bool m_wasActive = false; // the block was the editor's active one at the last sync
    DocDragHandle *m_handle = nullptr;
    DocRowButton *m_caret = nullptr;
    DocRowButton *m_check = nullptr;
    DocRowButton *m_emoji = nullptr;
};
