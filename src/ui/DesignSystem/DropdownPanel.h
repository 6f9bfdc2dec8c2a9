#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

class QKeyEvent;
class QPainter;
class QScrollArea;

// The face of what a dropdown shows (a menu, a select's list, the date panel): the
// surface colour in a rectangle of 12 px corners, inside a hairline of the input
// border unless `bordered` is off.
void paintDropdownSurface(QPainter &painter, const QRectF &rect, bool bordered = true);

// A dropdown's content that draws no face of its own stands on this one: the panel leaves its
// content's background to the content.
class DropdownSurface : public QWidget {
public:
    explicit DropdownSurface(bool bordered = true, QWidget *parent = nullptr) : QWidget(parent), m_bordered(bordered) {}

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_bordered;
};

// Where a dropdown goes. Window coordinates, y downwards: "above" means a
// smaller y. The window rectangle stands in for the screen's visible frame.
namespace DropdownPlacement {

struct Input {
    QRectF anchor;  // the anchor's rectangle, or anchorRect(point) for a menu at the pointer
    QRectF visible; // the area the panel must stay inside
    qreal width = 0;           // requested width
    qreal contentHeight = 0;   // the content's fitting height at the panel width
    std::optional<qreal> maxHeight;
    qreal gap = 0;
    bool centeredAbove = false;
    bool drawsSurfaceShadow = false;
};

struct Result {
    QRectF surface; // the visible surface
    QRectF frame;   // the overlay's rectangle: the surface, grown by the shadow gutter when there is one
    bool above = false;
};

constexpr qreal kMinWidth = 160;
constexpr qreal kMargin = 12;
constexpr qreal kMinContentHeight = 32;
constexpr qreal kShadowGutter = 24;

// W = min(max(width, 160), max(visible width − 24, 0)).
qreal panelWidth(qreal requested, const QRectF &visible);
// The 1 × 1 rectangle whose bottom edge is the point, so a panel below it starts `gap` under the point.
QRectF anchorRect(QPointF point);
Result place(const Input &input);

} // namespace DropdownPlacement

// The one floating surface of the kit: a raised child of the anchor's window
// that shows `content` next to the anchor and closes itself on an outside
// click, Escape, a move, resize, close or deactivation of the window, and when
// its anchor goes away. Closing goes through `presentedChanged(false)`, so an
// owner that keeps its own open flag hears of it.
class DropdownPanel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool presented READ isPresented WRITE setPresented NOTIFY presentedChanged)
public:
    struct Options {
        qreal width = 160;
        std::optional<QPointF> anchorPoint; // in the anchor window's coordinates
        bool hasWindowShadow = false;
        // Asked first on Escape; true keeps the panel open.
        std::function<bool()> onEscape;
        std::optional<qreal> maxHeight;
        qreal gap = 8;
        bool centeredAbove = false;
        bool drawsSurfaceShadow = false;
        bool takesKey = true;
    };

    // The panel owns `content` from now on; `anchor` is the control that opens it.
    DropdownPanel(QWidget *anchor, QWidget *content, const Options &options, QObject *parent = nullptr);
    ~DropdownPanel() override;

    bool isPresented() const { return m_presented; }
    void setPresented(bool presented);
    void dismiss() { setPresented(false); }

    void setOptions(const Options &options);
    const Options &options() const { return m_options; }
    QWidget *content() const { return m_content; }
    // The overlay while open, else null (tests and nesting).
    QWidget *overlay() const;
    // The visible surface in the overlay's coordinates.
    QRect surfaceRect() const;
    // Re-measures and re-places an open panel (after its content changed size).
    void relayout();

    // The panel that contains `widget` (a row inside a dropdown closes it through this).
    static DropdownPanel *containing(const QWidget *widget);

signals:
    void presentedChanged(bool presented);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void open();
    void close();
    // Follows the content's own size change (a line shown, a text that wraps) while open.
    void refit();
    bool insideChain(QWidget *w) const;
    // Tab and Shift+Tab from a control of the content: the next or previous one of the content.
    bool cycleFocus(QWidget *from, const QKeyEvent *key);

    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_content;
    Options m_options;
    bool m_presented = false;
    QPointer<class DropdownOverlay> m_overlay;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_previousFocus;
};
