#pragma once

#include <QLayout>
#include <QLineF>
#include <QList>
#include <QPointer>
#include <QWidget>

class KitButton;
#include <functional>
#include <optional>

// Masonry: items of different heights flow into equal-width columns, each into
// the column that is shortest at that moment (the lowest index on a tie).
class GreedyWaterfallLayout : public QLayout {
    Q_OBJECT
public:
    struct Placement {
        int column = 0;
        qreal y = 0;
        qreal height = 0;
        bool operator==(const Placement &o) const { return column == o.column && y == o.y && height == o.height; }
    };
    struct Measure {
        QList<Placement> placements;
        qreal height = 0;
    };

    GreedyWaterfallLayout(qreal spacing, qreal minimumColumnWidth, int minimumColumns, int maximumColumns,
                          QWidget *parent = nullptr);
    ~GreedyWaterfallLayout() override;

    // The column count for a width; never 0.
    int columnCount(qreal width) const;
    qreal columnWidth(int columns, qreal width) const;
    // Places items of the given heights (asked at the column width) into columns.
    Measure measure(qreal width, const std::function<qreal(int index, qreal columnWidth)> &heightOf, int count) const;
    // The same, each item asked with the top it is placed at (its column is the shortest one before it,
    // whatever its own height): every item after the first placed at or below a line lies below it too.
    Measure measureAt(qreal width, const std::function<qreal(int index, qreal columnWidth, qreal top)> &heightAt,
                      int count) const;

    // The placements in effect after the last geometry pass (tests).
    QList<Placement> placements() const { return m_cache.placements; }
    int measureCount() const { return m_measureCount; }

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    struct Cache {
        qreal width = -1;
        int columnCount = 0;
        QList<Placement> placements;
        qreal height = 0;
    };
    QList<QLayoutItem *> visibleItems() const;
    const Cache &cached(qreal width) const;

    qreal m_spacing;
    qreal m_minimumColumnWidth;
    int m_minimumColumns;
    int m_maximumColumns;
    QList<QLayoutItem *> m_items;
    mutable Cache m_cache;
    mutable int m_measureCount = 0;
};

enum class FrozenPin { Leading, Trailing };

// Holds its one child at a fixed width, pinned to an edge, while the container
// itself is resized: a column that animates its width does not re-lay-out its
// content on every frame. Without a frozen width the child follows the container.
class FrozenWidthLayout : public QLayout {
    Q_OBJECT
public:
    explicit FrozenWidthLayout(QWidget *parent = nullptr);
    ~FrozenWidthLayout() override;

    void setFrozenWidth(std::optional<qreal> width);
    std::optional<qreal> frozenWidth() const { return m_width; }
    void setPin(FrozenPin pin);

    // The child's rectangle in a container rectangle.
    static QRectF childRect(const QRectF &bounds, std::optional<qreal> width, FrozenPin pin);

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QLayoutItem *> m_items;
    std::optional<qreal> m_width;
    FrozenPin m_pin = FrozenPin::Leading;
};

// A container using FrozenWidthLayout; its rectangle cuts a frozen child that is
// wider than the container on the side away from the pin.
class FrozenWidthContainer : public QWidget {
    Q_OBJECT
public:
    explicit FrozenWidthContainer(QWidget *child, QWidget *parent = nullptr);
    void freeze(std::optional<qreal> width, FrozenPin pin);
    FrozenWidthLayout *frozenLayout() const { return m_layout; }

private:
    FrozenWidthLayout *m_layout;
};

// The narrow card that stands in for the folded detail panel: a restore button
// over the panel's tab rail; 250 px wide when expanded, a 48 px rail otherwise.
class FoldedRailCard : public QWidget {
    Q_OBJECT
public:
    explicit FoldedRailCard(bool expanded = false, QWidget *parent = nullptr);

    void setExpanded(bool expanded);
    bool expanded() const { return m_expanded; }
    // The detail panel's tab rail (it fills what is left below the button).
    void setRailTabs(QWidget *tabs);
    // Help text and accessible name of the restore button ("Expand panel").
    void setExpandText(const QString &text);
    KitButton *restoreButton() const { return m_restore; }

    static int widthFor(bool expanded) { return expanded ? 250 : 48; }

signals:
    void restoreRequested();
    void hoverChanged(bool hovering);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void syncShadow();

    bool m_expanded;
    class QVBoxLayout *m_layout;
    KitButton *m_restore;
    QPointer<QWidget> m_tabs;
    class ShadowUnderlay *m_underlay = nullptr;
};

// The guide lines left of one row of the sidebar's folder tree. A first child's
// connector reaches half a row up into its parent's row, so a list paints them
// with a painter that is not clipped to the row (an item delegate's).
namespace FolderTreeLines {

struct Guide {
    int depth = 0;
    bool isFirst = false;
    bool isLast = false;
    QList<int> ancestorLines;
};

// The segments for a row of height h, relative to the row's top-left corner.
QList<QLineF> segments(const Guide &guide, qreal rowHeight);
// Strokes them 1 px in DS.lineStrong, offset to `rowRect`.
void paint(class QPainter &painter, const Guide &guide, const QRectF &rowRect);

} // namespace FolderTreeLines
