#pragma once

#include "Documents/DocMenuEntries.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

class QVariantAnimation;
class ShadowUnderlay;

// The floating list of the slash and mention menus (and the assistant's "@"
// list): one painted widget with its own scroll offset. It keeps no selection
// of its own: the owner sets the highlighted row and hears hover and click.
class DocMenuList : public QWidget {
    Q_OBJECT
public:
    explicit DocMenuList(QWidget *parent = nullptr);

    // Rebuilds the rows; the height follows the rows up to `maxHeight`.
    void setEntries(const QList<DocMenuEntry> &entries, int selectedIndex);
    void setSelectedIndex(int index);
    void setEmptyText(const QString &text);
    void setListWidth(qreal width);
    void setMaxHeight(qreal height);

    const QList<DocMenuEntry> &entries() const { return m_entries; }
    int selectedIndex() const { return m_selected; }
    const QString &emptyText() const { return m_emptyText; }
    qreal contentHeight() const { return m_contentHeight; }
    qreal scrollOffset() const { return m_scroll; }
    // The row rectangles in content coordinates (before scrolling), for tests.
    QRectF rowRect(int index) const;

    // Where the menu of a block goes in an editor area W × H: below the row when
    // the list fits there, else above it; kept 8 points from every edge.
    static QRectF placement(const QSizeF &area, const QRectF &rowFrame);

signals:
    void hovered(int index);
    void picked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void enterEvent(QEnterEvent *event) override;

private:
    struct Row {
        int entry = -1;      // -1: a section header
        QRectF rect;
        QString group;
    };
    void relayout();
    void scrollToSelected();
    void setScroll(qreal offset);
    int rowAt(const QPointF &point) const;
    qreal maxScroll() const;

    QList<DocMenuEntry> m_entries;
    QList<Row> m_rows;
    int m_selected = 0;
    QString m_emptyText;
    qreal m_width = 320;
    qreal m_maxHeight = 288;
    qreal m_contentHeight = 0;
    qreal m_scroll = 0;
    QPointer<QVariantAnimation> m_animation;
    ShadowUnderlay *m_shadow = nullptr;
};
