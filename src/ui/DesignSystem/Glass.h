#pragma once

#include "GeneratedColors.h"

#include <QGradientStops>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

// Qt Widgets cannot blur what lies behind a window or a widget, so the glass
// surfaces are the translucent fills and borders alone.

// Fills its host (placed behind the host's other children) with a painter of its own.
class BackgroundFill : public QWidget {
    Q_OBJECT
public:
    using Painter = std::function<void(class QPainter &, const QRectF &rect, bool dark)>;
    BackgroundFill(QWidget *host, Painter painter);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Painter m_painter;
};

// A rounded translucent panel: the glass surface tint, and a 0.5 px white
// border at 0.14 when bordered.
class GlassPanelBackground : public QWidget {
    Q_OBJECT
public:
    enum class Material { Popover, Sidebar, Content };

    GlassPanelBackground(qreal cornerRadius, Material material, bool bordered, QWidget *parent = nullptr);

    // Stays behind the parent's other children, covering the whole parent.
    void setFillsParent(bool fills);
    void setCornerRadius(qreal radius);
    void setBordered(bool bordered);
    static ThemedColor fill(Material material);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_fillsParent = false;
    qreal m_radius;
    Material m_material;
    bool m_bordered;
};

namespace Glass {

// Gives `host` a glass background of the given radius (the search dock, the chat
// composer): a bordered popover panel behind its content.
GlassPanelBackground *nativeGlass(QWidget *host, qreal cornerRadius);
// The read-later and to-do panel's fill: white at 0.72, or grey 25 at 0.66 in the dark scheme.
ThemedColor deferredPanelColor();
BackgroundFill *deferredPanelGlassSurface(QWidget *host);

} // namespace Glass

namespace SidebarGlassSurface {
// pageGray at 0.92.
ThemedColor tint();
} // namespace SidebarGlassSurface

// The workspace header's glass: a tint that fades out downwards, and fades at
// the leading and trailing edges when asked.
class HeaderGlassBackground : public QWidget {
    Q_OBJECT
public:
    explicit HeaderGlassBackground(bool leadingFade = true, bool trailingFade = false, QWidget *parent = nullptr);

    void setFades(bool leading, bool trailing);
    bool hasMask() const;

    // The horizontal mask for a width: none with neither fade or 1 px or less;
    // else alpha stops fading over min(0.25 × width, 32) px at each fading edge.
    static std::optional<QGradientStops> horizontalMask(qreal width, bool leading, bool trailing);
    // The vertical fade: alpha 0.8, 0.45, 0.12, 0 at 0, 0.55, 0.82, 1 from top to bottom.
    static QGradientStops verticalMask();
    static QColor tint(bool dark);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_leading;
    bool m_trailing;
};

// Runs `action` on a middle-button click (press and release) inside `target`;
// both events are then swallowed. A press outside passes on untouched.
class MiddleClickClose : public QObject {
    Q_OBJECT
public:
    MiddleClickClose(QWidget *target, std::function<void()> action);
    ~MiddleClickClose() override;

    void setAction(std::function<void()> action) { m_action = std::move(action); }
    void stop();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool inside(QObject *receiver, const QPointF &globalPos) const;

    QPointer<QWidget> m_target;
    std::function<void()> m_action;
    bool m_pressed = false;
};

enum class PanelResizeEdge { Leading, Trailing };

// The draggable divider of a side panel: reports widths while dragged (at most
// one per frame, never the same twice in a row), commits on release, cancels on
// Escape, resets on a double click. It sets no limits; the owner does.
class PanelResizeHandle : public QWidget {
    Q_OBJECT
public:
    explicit PanelResizeHandle(PanelResizeEdge edge, QWidget *parent = nullptr);

    void setEdge(PanelResizeEdge edge) { m_edge = edge; }
    void setCurrentWidth(qreal width) { m_currentWidth = width; }
    void setLabel(const QString &label);
    bool dragging() const { return m_startX.has_value(); }
    bool hovering() const { return m_hovering; }

    // The width for a pointer moved by dx from the drag start.
    static qreal widthFor(PanelResizeEdge edge, qreal startWidth, qreal dx);

    void finish(bool commit);
    // Delivers the pending width, if any (once per frame while dragging).
    void flushFrame();

signals:
    void widthChanged(qreal width);
    void finished(bool committed);
    void resetRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void emitWidth(qreal width);

    PanelResizeEdge m_edge;
    qreal m_currentWidth = 0;
    std::optional<qreal> m_startX;
    qreal m_startWidth = 0;
    bool m_moved = false;
    bool m_hovering = false;
    std::optional<qreal> m_pendingWidth;
    std::optional<qreal> m_lastEmitted;
    class QTimer *m_frameTimer = nullptr;
    QPointer<QWindow> m_watchedWindow;
};

// Text editors drawn flush with their surroundings: no document margin, no frame.
namespace ZeroTextContainerInsets {
// The first text editor in `root` depth-first: root itself, then each child in order.
QWidget *firstTextView(QWidget *root);
// Finds the first ancestor of `probe` whose subtree holds a text editor, and zeroes that editor's insets.
bool normalize(QWidget *probe);
void zeroInsets(QWidget *textView);

// An invisible widget placed next to a text editor (in its container): once it
// is in a window, one event-loop turn later, it zeroes the editor's insets.
class Probe : public QWidget {
public:
    explicit Probe(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
};
} // namespace ZeroTextContainerInsets

// The workspace's header row: the content at most `columnWidth` wide, centred,
// with the given insets.
class WorkspaceHeaderRow : public QWidget {
    Q_OBJECT
public:
    WorkspaceHeaderRow(QWidget *content, std::optional<qreal> columnWidth, qreal horizontalInset, qreal topInset,
                       qreal bottomInset, QWidget *parent = nullptr);

    void setColumnWidth(std::optional<qreal> width);
    // The content's rectangle inside a row of this size.
    static QRectF contentRect(const QSizeF &row, std::optional<qreal> columnWidth, qreal horizontalInset,
                              qreal topInset, qreal bottomInset);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_content;
    std::optional<qreal> m_columnWidth;
    qreal m_h, m_top, m_bottom;
};
