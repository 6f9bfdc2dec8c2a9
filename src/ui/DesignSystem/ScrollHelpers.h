#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <limits>
#include <optional>

class QAbstractScrollArea;
class QVariantAnimation;

// A weak reference to a scroll area that reads as none once the area has begun
// to be destroyed (its children still get events then).
class ScrollAreaRef {
public:
    ScrollAreaRef() = default;
    ScrollAreaRef(QAbstractScrollArea *area) : m_widget(area) {}
    ScrollAreaRef &operator=(QAbstractScrollArea *area)
    {
        m_widget = area;
        return *this;
    }
    QAbstractScrollArea *get() const { return qobject_cast<QAbstractScrollArea *>(m_widget.data()); }
    operator QAbstractScrollArea *() const { return get(); }
    QAbstractScrollArea *operator->() const { return get(); }

private:
    QPointer<QWidget> m_widget;
};

// The scroll area enclosing `widget` (the one whose viewport holds it), if any.
QAbstractScrollArea *enclosingScrollArea(const QWidget *widget);

// An invisible widget placed in scrolling content that reports how far the
// content is scrolled past its own top, its own height and the viewport's
// height. Bursts of changes within one event-loop turn give one report.
class ScrollMetricsProbe : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void(qreal offset, qreal contentHeight, qreal viewportHeight)>;
    explicit ScrollMetricsProbe(Callback onMetrics = {}, QWidget *parent = nullptr);

    void setOnMetrics(Callback onMetrics) { m_onMetrics = std::move(onMetrics); }
    QAbstractScrollArea *watched() const { return m_scroll; }
    void attach();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleReport();
    void report();

    Callback m_onMetrics;
    ScrollAreaRef m_scroll;
    bool m_scheduled = false;
};

// The slim thumb laid over a scroll area's trailing edge (7 px wide, 3 px in):
// it shows while the content moves and fades 0.78 s after it stops. Its own
// height is the track. Clicks pass through.
class ScrollThumb : public QWidget {
    Q_OBJECT
public:
    explicit ScrollThumb(QWidget *parent = nullptr);

    // The thumb's rectangle in a W × H track (top-down), or none when the content fits.
    static std::optional<QRectF> thumbRect(qreal offset, qreal content, qreal viewport, qreal trackWidth,
                                           qreal trackHeight);
    static QColor color(bool dark);

    QAbstractScrollArea *watched() const { return m_scroll; }
    // Follows this scroll area rather than the first one found around the thumb.
    void watch(QAbstractScrollArea *area);
    qreal opacity() const { return m_opacity; }
    std::optional<QRectF> currentThumb() const { return m_thumb; }
    int revealCount() const { return m_reveals; }
    void attach();
    // Lays the thumb out for the given values and reveals it when the offset moved by more than 0.5.
    void apply(qreal offset, qreal content, qreal viewport);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void reveal();
    void fadeTo(qreal opacity);
    void applyCurrent();

    void follow(QAbstractScrollArea *area);

    ScrollAreaRef m_scroll;
    bool m_bound = false;
    std::optional<QRectF> m_thumb;
    qreal m_opacity = 0;
    qreal m_lastOffset = -std::numeric_limits<qreal>::max();
    QBasicTimer m_hideTimer;
    QPointer<QVariantAnimation> m_fade;
    int m_reveals = 0;
};
