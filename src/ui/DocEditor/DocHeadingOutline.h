#pragma once

#include "Documents/Helpers/DocHeadingSections.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class DocDocEditor;
class DocOutlineList;
class KitButton;
class QLabel;
class QScrollArea;
class QVariantAnimation;

// The heading outline beside the block list: the document's headings as a
// tree, a click scrolls to a heading and makes it the active block, a caret
// folds a section (in the outline and the document alike), and a button at the
// top corner narrows the panel to a strip. It is there only while the document
// has a heading and the editor is wide enough for both.
class DocHeadingOutline : public QWidget {
    Q_OBJECT
public:
    static constexpr int openWidth = 208;
    static constexpr int closedWidth = 40;
    // The editor must be wider than this for the panel to show.
    static constexpr int minEditorWidth = 624;
    static constexpr int rowHeight = 26;
    static constexpr int indentStep = 12;

    // One line of the list as shown: folded sections contribute their heading only.
    struct Row {
        QUuid id;
        int level = 1;
        int rowDepth = 0;
        QString text;
        bool hasChildren = false;
        bool collapsed = false;
        friend bool operator==(const Row &, const Row &) = default;
    };
    static QList<Row> visibleRows(const QList<DocOutlineNode> &nodes, const QSet<QUuid> &collapsed);
    static bool shows(qsizetype nodeCount, int editorWidth) { return nodeCount > 0 && editorWidth > minEditorWidth; }

    // `scrollTo` brings a block's row to the top of the editor.
    DocHeadingOutline(DocDocEditor &editor, std::function<void(const QUuid &)> scrollTo, QWidget *parent);

    const QList<DocOutlineNode> &nodes() const { return m_nodes; }
    DocOutlineList *list() const { return m_list; }
    KitButton *foldButton() const { return m_fold; }
    // The width the panel is heading for (the animation may still be on its way).
    int targetWidth() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void queueRebuild();
    void rebuild();
    void syncShown();
    void syncOpen(bool animate);
    void placeChildren();
    void activate(const QUuid &id);

    DocDocEditor &m_editor;
    std::function<void(const QUuid &)> m_scrollTo;
    QList<DocOutlineNode> m_nodes;
    QSet<QUuid> m_nodeIds;
    QWidget *m_column = nullptr;
    QLabel *m_header = nullptr;
    QScrollArea *m_scroll = nullptr;
    DocOutlineList *m_list = nullptr;
    KitButton *m_fold = nullptr;
    QVariantAnimation *m_widthAnimation = nullptr;
    bool m_rebuildQueued = false;
};

// The painted list of the outline's rows: only the rows in view are drawn,
// and hits are found from the row height.
class DocOutlineList : public QWidget {
    Q_OBJECT
public:
    enum class Part { None, Caret, Label };
    struct Hit {
        int row = -1;
        Part part = Part::None;
        friend bool operator==(const Hit &, const Hit &) = default;
    };

    explicit DocOutlineList(QWidget *parent = nullptr);
    void setRows(const QList<DocHeadingOutline::Row> &rows);
    const QList<DocHeadingOutline::Row> &rows() const { return m_rows; }
    Hit hitAt(const QPointF &point) const;
    QRectF caretRect(int row) const;
    QRectF labelRect(int row) const;
    // What the label shows: the heading's text, or "Untitled".
    static QString labelText(const DocHeadingOutline::Row &row);
    static QFont labelFont(int level);

signals:
    void toggleRequested(const QUuid &id);
    void activateRequested(const QUuid &id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHover(Hit hit);

    QList<DocHeadingOutline::Row> m_rows;
    Hit m_hover;
};

// Puts the outline beside every document editor made from now on.
void installDocHeadingOutline();
