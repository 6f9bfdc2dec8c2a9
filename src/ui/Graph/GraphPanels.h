#pragma once

#include "DesignSystem/GeneratedColors.h"
#include "Graph/GraphBuild.h"

#include <QAbstractButton>
#include <QImage>
#include <QUrl>
#include <QLayout>
#include <QWidget>

class QLabel;
class QSlider;
#include "Texts/NativeLocalization.h"

// Chips left to right, wrapping onto a new line when the next one would not fit.
class ChipFlowLayout : public QLayout {
public:
    explicit ChipFlowLayout(qreal spacing, QWidget *parent = nullptr);
    ~ChipFlowLayout() override;

    struct Line {
        std::vector<int> indices;
        qreal width = 0;
        qreal height = 0;
    };
    // A chip wider than the width stands alone on its line and is never split.
    static std::vector<Line> breakLines(const std::vector<QSizeF> &sizes, qreal width, qreal spacing);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int i) const override;
    QLayoutItem *takeAt(int i) override;
    QSize sizeHint() const override;
    // The widest chip: a box layout bounds the width it asks the height for by this, so the one-line
    // width here would have the rows laid out for fewer lines than they wrap into.
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    std::vector<QSizeF> sizes() const;
    qreal m_spacing;
    QList<QLayoutItem *> m_items;
};

// A capsule toggle.
class GraphFilterChip : public QAbstractButton {
    Q_OBJECT
public:
    GraphFilterChip(const QString &title, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    bool m_hovering = false;
};

// Edits the screen's filters; it keeps no filter state of its own.
class GraphFiltersPanel : public QWidget {
    Q_OBJECT
public:
    GraphFiltersPanel(const GraphFilterState &filters, NativeAppLanguage language, QWidget *parent = nullptr);
    void setFilters(const GraphFilterState &filters);

    GraphFilterChip *edgeChip(GraphEdgeKind kind) const { return m_edgeChips[size_t(kind)]; }
    GraphFilterChip *nodeChip(GraphNodeKind kind) const { return m_nodeChips[size_t(kind)]; }
    GraphFilterChip *orphansChip() const { return m_orphans; }
    QSlider *strengthSlider() const { return m_slider; }
    QString strengthText() const;
    QAbstractButton *presetButton() const { return m_preset; }

signals:
    void filtersEdited(const GraphFilterState &filters);
    // Escape inside the panel: it floats over the graph, so the key puts it away.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *) override;
    void keyPressEvent(QKeyEvent *) override;

private:
    void edit(const GraphFilterState &next);
    GraphFilterState m_filters;
    std::array<GraphFilterChip *, 5> m_edgeChips{};
    std::array<GraphFilterChip *, 7> m_nodeChips{};
    GraphFilterChip *m_orphans = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_value = nullptr;
    QAbstractButton *m_preset = nullptr;
};

// The selected node or edge at the bottom of the screen.
class GraphInspectorCard : public QWidget {
    Q_OBJECT
public:
    GraphInspectorCard(NativeAppLanguage language, QWidget *parent = nullptr);
    // Nothing selected hides the card.
    void showNode(const GraphNode &node);
    void showEdge(const GraphEdge &edge);
    void clear();

    QString title() const;
    QString metadata() const;
    QAbstractButton *openButton() const { return m_open; }
    // A link's plate: the site icon once it has loaded, the globe until then and
    // after a failure. The address is the favicon service's for the link's host.
    std::optional<QUrl> siteIconAddress() const { return m_iconAddress; }
    bool showsSiteIcon() const { return !m_siteIcon.isNull(); }

signals:
    void openRequested(const NativeLibraryItem &item);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    NativeAppLanguage m_language;
    std::optional<NativeLibraryItem> m_item;
    QWidget *m_plate = nullptr;
    class AppIconView *m_plateIcon = nullptr;
    ThemedColor m_plateTint;
    bool m_plateMuted = false;
    std::optional<QUrl> m_iconAddress;
    QImage m_siteIcon;
    QLabel *m_title = nullptr;
    QLabel *m_metadata = nullptr;
    QAbstractButton *m_open = nullptr;
};

// Localized names of the kinds, shared by the panel, the card and the tooltip.
QString graphKindLabel(GraphEdgeKind kind, NativeAppLanguage language);
QString graphKindLabel(GraphNodeKind kind, NativeAppLanguage language);
