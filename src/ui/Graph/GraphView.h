#pragma once

#include "Graph/GraphArcRaster.h"
#include "Graph/GraphGeometry.h"

#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class WorkspaceVM;
class QNativeGestureEvent;
class QLabel;
class QFontMetricsF;
class QTextLayout;
class QAbstractButton;
class QGraphicsOpacityEffect;
class QVariantAnimation;
class LoadingDots;
class GraphFiltersPanel;
class GraphInspectorCard;
struct ThemedColor;

// What one frame draws, built before painting so tests can inspect it.
struct GraphFrame {
    struct Arc {
        std::vector<QPointF> points; // view points
        QColor color;
        qreal width = 1;
        bool highlighted = false;
        QPolygonF head; // a mention's arrow head when it is lit, empty otherwise
    };
    struct Dot {
        QPointF center;
        qreal radius = 3;
        QColor color;
        int node = -1;
    };
    struct Label {
        QRectF rect; // the text is drawn from its top-left corner
        QString text;
        int node = -1;
        // The text shaped once and kept between frames; none where the painter would lay it out
        // otherwise (right-to-left runs, a line separator), so it is drawn afresh.
        std::shared_ptr<const QTextLayout> layout;
    };
    std::vector<Arc> arcs;
    std::vector<Dot> dots;
    std::vector<Label> labels;
};

// The library as dots on a slowly turning sphere with its stored connections as arcs.
class GraphView : public QWidget {
    Q_OBJECT
public:
    GraphView(WorkspaceVM &vm, int topInset, QWidget *parent = nullptr);
    ~GraphView() override;

    void setTopInset(int inset);
    int topInset() const { return m_topInset; }

    // Installs a model directly: a new layout, the view fitted, selection cleared.
    void install(GraphModel model);
    // Raised by one on every install.
    int revision() const { return m_revision; }
    const GraphModel &model() const { return m_model; }
    const GraphForceLayout *layout() const { return m_layout.get(); }
    const GraphViewport::Transform &transform() const { return m_view; }
    std::optional<int> selectedNode() const { return m_selectedNode; }
    std::optional<int> hoverNode() const { return m_hoverNode; }
    std::optional<int> selectedEdge() const { return m_selectedEdge; }
    // Selects a node as a click on its dot does (assistive technology's press).
    void selectNode(int node);
    bool ticking() const { return m_timer.isActive(); }

    // The primitives the next paint draws.
    GraphFrame buildFrame() const;
    // One whole frame of the canvas, ground and edge fades included, onto any device
    // of the view's size.
    void paintCanvas(QPainter &painter) const;
    // The frame's labels as the canvas draws them, in the label font and the appearance's ink.
    void paintLabels(QPainter &painter, const GraphFrame &frame) const;
    // Fills a band of the canvas edge fades with a brush, as one fillRect would.
    static void fillBand(QPainter &painter, const QRectF &band, const QBrush &brush);
    static constexpr int maxLabels = 90;
    // Long titles are cut so one label cannot cover its neighbours.
    static QString labelText(const QString &title);
    static QFont labelFont();

    // Search text: matching nodes are enlarged and labelled.
    void setQuery(const QString &query);
    const QString &query() const { return m_query; }
    void setDark(bool dark);
    bool dark() const { return m_dark; }

    // Advances the layout and spin once; the timer calls it every 16 ms.
    void tick();
    void reload();
    quint64 loadGeneration() const { return m_generation; }

    enum class LoadState { Loading, Ready, Error };
    LoadState loadState() const { return m_loadState; }
    const QString &loadErrorDetail() const { return m_loadError; }

    const GraphFilterState &filters() const { return m_filters; }
    // A change of the strength threshold alone waits for the slider to rest (or be
    // released) so that a drag rebuilds the graph once, not on every step.
    void setFilters(const GraphFilterState &filters);
    static constexpr int strengthRebuildDelayMs = 120;
    bool rebuildPending() const { return m_rebuildMerge.isActive(); }

    // The filters panel slides in from the top while it fades in, and back out.
    static constexpr int panelAnimationMs = 150;
    bool filtersPanelOpen() const { return m_panelOpen; }

    // Centres and selects the best search match on the next tick.
    void jump();

    // The text shown next to the pointer, 12 points right of and below it.
    struct Tooltip {
        double x = 0, y = 0;
        QString text;
        friend bool operator==(const Tooltip &, const Tooltip &) = default;
    };
    const std::optional<Tooltip> &tooltip() const { return m_tooltip; }
    static QString strengthPercent(const GraphEdge &edge);
    static constexpr int tooltipMaxLines = 3;
    // The text as the tooltip shows it: wrapped to `width`, cut after the last line
    // allowed with an ellipsis.
    static QString tooltipShownText(const QString &text, const QFont &font, qreal width);

    // The pieces around the canvas, for tests.
    QWidget *loadingView() const;
    QWidget *emptyView() const { return m_emptyView; }
    bool emptyShown() const { return m_loadState == LoadState::Ready && m_model.nodes.empty(); }
    QWidget *errorView() const { return m_errorView; }
    QAbstractButton *retryButton() const { return m_retry; }
    GraphFiltersPanel *filtersPanel() const { return m_filtersPanel; }
    GraphInspectorCard *inspectorCard() const { return m_card; }
    QLabel *tooltipView() const { return m_tooltipView; }

signals:
    void openNodeRequested(QUuid itemId);
    // The newest connection load arrived and the graph was rebuilt from it.
    void connectionsLoaded();
    // The empty state (a loaded graph without a node) came or went.
    void emptyShownChanged(bool shown);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void wheelEvent(QWheelEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    bool event(QEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Hit {
        std::optional<int> node;
        std::optional<int> edge;
    };
    Hit hitTest(QPointF viewPoint) const;
    void interacted();
    void wake();
    bool mayTick() const;
    void refit();
    void zoomAt(QPointF p, double factor);
    void applyConnections(quint64 generation, QList<CanvasConnection> connections);
    void loadFailed(quint64 generation, const QString &detail);
    void rebuild();
    bool canvasShown() const;
    void syncChrome();
    void layoutChrome();
    void syncSelection();
    void setTooltip(std::optional<Tooltip> tooltip);
    void syncFiltersPanel();
    void applyPanelProgress(qreal progress);
    QRect panelRestGeometry() const;

    WorkspaceVM &m_vm;
    int m_topInset = 0;
    GraphModel m_model;
    std::unique_ptr<GraphForceLayout> m_layout;
    GraphViewport::Transform m_view;
    QList<CanvasConnection> m_connections;
    GraphFilterState m_filters;
    QString m_query;
    bool m_dark = false;
    LoadState m_loadState = LoadState::Loading;
    QString m_loadError;
    bool m_pendingJump = false;
    std::optional<Tooltip> m_tooltip;

    LoadingDots *m_loading = nullptr;
    QWidget *m_emptyView = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
    QWidget *m_errorView = nullptr;
    QLabel *m_errorDetail = nullptr;
    QAbstractButton *m_retry = nullptr;
    QLabel *m_zoomHint = nullptr;
    GraphFiltersPanel *m_filtersPanel = nullptr;
    GraphInspectorCard *m_card = nullptr;
    QLabel *m_tooltipView = nullptr;

    QTimer m_timer;
    QTimer m_reloadMerge;
    QTimer m_rebuildMerge;
    int m_revision = 0;
    bool m_panelOpen = false;
    qreal m_panelProgress = 0;
    QGraphicsOpacityEffect *m_panelOpacity = nullptr;
    QPointer<QVariantAnimation> m_panelAnimation;
    quint64 m_generation = 0;
    qint64 m_lastInteractionMs = 0;
    std::optional<qint64> m_lastTickMs;
    double m_spin = 1.0;

    std::optional<int> m_hoverNode, m_hoverEdge, m_selectedNode, m_selectedEdge, m_dragNode;
    bool m_panning = false;
    bool m_moved = false;
    bool m_doubleClick = false;
    bool m_pointerInside = false;
    QPointF m_lastScreen;
    double m_wheelAngle = 0;
    QPointer<QWidget> m_watchedWindow;

    // Builds into a frame whose buffers it reuses; beforeLabels runs once its arcs and dots are
    // built, before its labels are placed.
    void buildFrame(GraphFrame &frame, const std::function<void()> &beforeLabels = {}) const;
    // The arcs and dots go into a layer that the painter draws once they are all blended; start
    // hands them to the batch (false when there is nothing to draw), finish draws the layer.
    bool startArcsAndDots(QPainter &painter, const GraphFrame &frame) const;
    void finishArcsAndDots(QPainter &painter) const;
    struct LabelShape {
        double width = 0;
        std::shared_ptr<const QTextLayout> layout;
    };
    LabelShape labelShape(const QString &text, const QFontMetricsF &metrics) const;
    double labelWidthAtLeast(const QString &text, const QFontMetricsF &metrics) const;
    // Labels shaped by text in the label font and the view's direction, until the next install, a
    // change of either, or more texts than several searches' worth.
    mutable QHash<QString, LabelShape> m_labelShapes;
    mutable QFont m_labelShapesFont;
    mutable Qt::LayoutDirection m_labelShapesDirection = Qt::LayoutDirectionAuto;
    static constexpr qsizetype maxLabelShapes = 4 * maxLabels;
    // The label font's advance of each character met alone, or -1 for one a label's width cannot
    // be bounded from; kept with the shapes' font.
    mutable QHash<char16_t, double> m_labelAdvances;
    // The titles lowered for the search, until the next install.
    mutable std::vector<QString> m_lowerTitles;
    // The arcs and dots of the last frame in device pixels, and the part of it they reached.
    mutable QImage m_arcLayer;
    mutable QRect m_arcLayerDirty;
    mutable GraphArcRaster::Batch m_arcBatch;
    // The frame painted last, whose buffers the next paint fills again.
    mutable GraphFrame m_paintFrame;
    // Each node's own dot colour, until the next install.
    mutable std::vector<const ThemedColor *> m_dotColors;
    // Arc polylines of the frame last built, in layout units; hit tests reuse them.
    mutable std::vector<std::vector<QPointF>> m_arcCache;
    mutable double m_arcCacheScale = -1;
};
