#pragma once

#include <QList>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

// Placeholders shown while a list or grid loads: muted bars in the shape of the
// real content, with a soft highlight sweeping across them every 1.4 s (none
// when reduce motion is on). Every bar reads one clock, so all sweep in step.

namespace SkeletonShimmer {
// The highlight band over a bar `width` wide at `seconds`: its left edge and its width.
struct Band {
    qreal x = 0;
    qreal width = 0;
};
Band band(qreal seconds, qreal width);
// Seconds on the shared clock.
qreal now();
} // namespace SkeletonShimmer

struct SkeletonBarRect {
    QRectF rect;
    qreal radius = 8;
};

// The bars of each shape for a width, and the shape's height.
struct SkeletonShapeLayout {
    QList<SkeletonBarRect> bars;
    qreal height = 0;
    qreal backgroundRadius = 0;
};

namespace SkeletonLayouts {
// kind: "link" (4:3 picture, source row), "image" (240 high picture), "doc"
// and "sticker" (kind badge and extra lines); any other kind has the title alone.
SkeletonShapeLayout libraryCard(const QString &kind, qreal width);
SkeletonShapeLayout todoRow(qreal width);
SkeletonShapeLayout digestRow(bool stacked, qreal width);
// The kind of card i in the loading grid: link, doc, link, image, sticker, link, doc, link, image, link, repeated.
QString masonryKind(int index);
} // namespace SkeletonLayouts

// Draws one bar with its highlight.
namespace SkeletonPainter {
void paintBar(class QPainter &painter, const SkeletonBarRect &bar, qreal seconds, bool shimmer, bool dark);
}

// One bar: fixed width or the full width, fixed height or `aspect` (width ÷ height).
class SkeletonBar : public QWidget {
    Q_OBJECT
public:
    SkeletonBar(std::optional<qreal> width, qreal height, std::optional<qreal> aspect = std::nullopt,
                qreal radius = 8, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return m_aspect.has_value(); }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::optional<qreal> m_width;
    qreal m_height;
    std::optional<qreal> m_aspect;
    qreal m_radius;
};

// A shape painted from a SkeletonShapeLayout on a DS.surface background.
class SkeletonShape : public QWidget {
    Q_OBJECT
public:
    explicit SkeletonShape(std::function<SkeletonShapeLayout(qreal width)> layout, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::function<SkeletonShapeLayout(qreal)> m_layout;
};

class SkeletonLibraryCard : public SkeletonShape {
    Q_OBJECT
public:
    explicit SkeletonLibraryCard(const QString &kind, QWidget *parent = nullptr);
    QString kind() const { return m_kind; }

private:
    QString m_kind;
};

class SkeletonTodoRow : public SkeletonShape {
    Q_OBJECT
public:
    explicit SkeletonTodoRow(QWidget *parent = nullptr);
};

class SkeletonDigestRow : public SkeletonShape {
    Q_OBJECT
public:
    explicit SkeletonDigestRow(bool stacked, QWidget *parent = nullptr);
    void setStacked(bool stacked);

private:
    bool m_stacked;
};

// The loading library grid: `count` cards in a waterfall (spacing 12, columns
// at least 280 wide, 1 to 5 of them).
class LibraryMasonrySkeleton : public QWidget {
    Q_OBJECT
public:
    explicit LibraryMasonrySkeleton(int count, bool appStandard = false, QWidget *parent = nullptr);
    class GreedyWaterfallLayout *waterfall() const { return m_layout; }
    QList<SkeletonLibraryCard *> cards() const;

private:
    class GreedyWaterfallLayout *m_layout;
};

// `count` to-do rows, 12 apart.
class TodoListSkeleton : public QWidget {
    Q_OBJECT
public:
    explicit TodoListSkeleton(int count, QWidget *parent = nullptr);
};

// `count` digest items, 16 apart.
class DigestListSkeleton : public QWidget {
    Q_OBJECT
public:
    DigestListSkeleton(int count, bool stacked, QWidget *parent = nullptr);
    // The picture above the text (narrow) or beside it; the rows stay.
    void setStacked(bool stacked);
};
