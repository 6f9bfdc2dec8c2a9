#pragma once

#include "DS.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

class QPainter;

// Drop shadows of rounded rectangles from pre-blurred nine-slice images: each
// (corner radius, token, pixel ratio) is blurred once and then only stretched,
// so resizing or animating a card never blurs again.
namespace ShadowPainter {

// How far beyond the shape (before the offset) a shadow of this blur radius reaches.
qreal extent(qreal blurRadius);

// Draws the shadow of `shape` (rounded by `cornerRadius`) as cast by `token`.
void paint(QPainter &painter, const QRectF &shape, qreal cornerRadius, const ShadowToken &token);

} // namespace ShadowPainter

// A widget cannot paint beyond its own rectangle, so a card's shadow is a
// sibling placed just under it that follows its geometry and visibility.
class ShadowUnderlay : public QWidget {
    Q_OBJECT
public:
    // Placed under `target` in target's parent; lives as long as the target.
    explicit ShadowUnderlay(QWidget *target);

    void setToken(const ShadowToken &token);
    ShadowToken token() const { return m_token; }
    void setCornerRadius(qreal radius);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QPointer<QWidget> m_target;
    ShadowToken m_token;
    qreal m_cornerRadius = 0;
};
