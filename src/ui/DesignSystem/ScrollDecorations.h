#pragma once

#include <functional>

#include "GeneratedColors.h"
#include "ScrollHelpers.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QGraphicsEffect>
#include <QGradientStops>
#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;

// Content hidden beyond each edge of a scrolling row or list.
struct EdgeOverflow {
    bool start = false;
    bool end = false;
    bool operator==(const EdgeOverflow &o) const { return start == o.start && end == o.end; }
};

namespace EdgeFade {
// Overflow for a row: only when content exceeds the viewport (by more than 2 for
// the arrows, by anything for the fades); an edge counts past 2 px of slack.
EdgeOverflow overflow(qreal offset, qreal content, qreal viewport, qreal minimumExcess);
// The four alpha stops of the fade mask along a length: an edge fades over
// `fade` px (at most half) only while it overflows.
QGradientStops stops(qreal length, qreal fade, EdgeOverflow state);
} // namespace EdgeFade

// Masks a widget (a scroll area's viewport) with an alpha gradient along one axis.
class EdgeFadeEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    EdgeFadeEffect(Qt::Orientation orientation, qreal fade, QObject *parent = nullptr);
    void setState(EdgeOverflow state);
    EdgeOverflow state() const { return m_state; }

protected:
    void draw(QPainter *painter) override;

private:
    Qt::Orientation m_orientation;
    qreal m_fade;
    EdgeOverflow m_state;
};

// Fades the start or end edge of a horizontally scrolling area (or the top and
// bottom of a vertical one) while content lies beyond it.
class ScrollEdgeFade : public QObject {
    Q_OBJECT
public:
    ScrollEdgeFade(QAbstractScrollArea *area, Qt::Orientation orientation, qreal fade = 24);
    EdgeOverflow state() const;

private:
    void track();

    ScrollAreaRef m_area;
    Qt::Orientation m_orientation;
    QPointer<EdgeFadeEffect> m_effect;
};

// Round arrow buttons at both ends of a horizontally scrolling row: shown while
// the row overflows on that side and the pointer is over it (or it scrolled in
// the last 0.9 s); a press scrolls by 80 % of the visible width.
class ScrollRowArrows : public QObject {
    Q_OBJECT
public:
    ScrollRowArrows(QAbstractScrollArea *area, const QString &startLabel, const QString &endLabel);
    // Labels read again on every language change, for rows that outlive a switch.
    ScrollRowArrows(QAbstractScrollArea *area, std::function<QString()> startLabel, std::function<QString()> endLabel);

    // Where a press of the start (-1) or end (+1) arrow scrolls to.
    static qreal nudgeTarget(qreal offset, qreal content, qreal viewport, int direction);

    EdgeOverflow overflow() const { return m_overflow; }
    bool rowHovering() const { return m_hovering; }
    bool scrolling() const { return m_scrolling; }
    bool arrowVisible(bool start) const;
    QWidget *arrow(bool start) const;
    void nudge(int direction);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void applySnapshot();
    void setHovering(bool hovering);
    void refresh();
    void position();

    ScrollAreaRef m_area;
    class RowArrowButton *m_start;
    class RowArrowButton *m_end;
    EdgeOverflow m_overflow;
    bool m_hovering = false;
    bool m_scrolling = false;
    qreal m_offset = 0, m_content = 0, m_viewport = 0;
    QBasicTimer m_hideTimer;
};

// Caret hints at the top and bottom of the sidebar's list, over a band of
// `material` that fades towards the content, while content lies beyond.
class SidebarNavScrollHints : public QObject {
    Q_OBJECT
public:
    SidebarNavScrollHints(QAbstractScrollArea *area, const ThemedColor &material, bool enabled = true);
    QWidget *hint(bool up) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    ScrollAreaRef m_area;
    class ScrollHintBand *m_top;
    class ScrollHintBand *m_bottom;
    bool m_enabled;
};
