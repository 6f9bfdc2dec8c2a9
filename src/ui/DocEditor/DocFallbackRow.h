/*
 * Pairs a row, which keeps a copy of its block and paints the marker, with a text edit that exists
 * just for block types with text. The row does the layout; the edit handles text, keys and
 * commits, and tells the row by signal when its height may have changed. Both hold the editor by
 * reference, so it must outlive them: the edit's destructor still calls it.
 */
#pragma once

#include "DocBlockRowFactory.h"
#include "DocBlockTextHandle.h"

#include <QPointer>
#include <QTextEdit>

class DocDocEditor;

// The plain text view of one block when no block views are installed: plain
// text only, the editor's keys (Return, Backspace at the start, Tab, undo,
// Select All, copy across blocks) and its pending edits.
class DocFallbackTextEdit : public QTextEdit, public DocBlockTextHandle {
    Q_OBJECT
public:
    DocFallbackTextEdit(DocDocEditor &editor, const DocBlockModel &block, QWidget *parent);
    ~DocFallbackTextEdit() override;

    void showBlock(const DocBlockModel &block);
    int contentHeight() const;

    QWidget *textWidget() const override { return const_cast<DocFallbackTextEdit *>(this); }
    QUuid blockId() const override { return m_blockId; }
    DocTextRange selectedRange() const override;
    void setSelectedRange(const DocTextRange &range) override;
    void focusAt(std::optional<qsizetype> offset) override;
    void applyPendingEdit(const DocPendingEdit &edit) override;
    qsizetype offsetAt(const QPoint &point) const override;

signals:
    void contentHeightChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void commit(bool typing);
    DocInlineRuns runsOf(const QString &text) const;
    void takePendingEdit();

    DocDocEditor &m_editor;
    // Set in the constructor and left alone by showBlock, which changes the content but not the
    // block the view commits to.
    QUuid m_blockId;
    bool m_isCode = false;
    // True while code fills the document, so that textChanged does not commit.
    bool m_loading = false;
    // Text offset where the mouse went down; -1 when no press is under way.
    int m_pressOffset = -1;
};

class DocFallbackRow : public DocBlockRowView {
    Q_OBJECT
public:
    DocFallbackRow(DocDocEditor &editor, const DocBlockModel &block, QWidget *parent);

    QUuid blockId() const override { return m_block.id; }
    void setBlock(const DocBlockModel &block, bool hiddenByHeading) override;
    int heightForWidth(int width) const override;

    static constexpr int leading = 48;
    static constexpr int trailing = 24;
    static constexpr int indentStep = 24;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int textLeft() const;
    void placeText();

    DocDocEditor &m_editor;
    DocBlockModel m_block;
    // Child of the row; null for images, dividers and tables.
    DocFallbackTextEdit *m_text = nullptr;
};
