#pragma once

#include <QGraphicsEffect>
#include <QImage>
#include <QList>

// Cuts a widget and its children to a rounded rectangle with smooth edges,
// which a widget mask (one bit per pixel) cannot. The widget clipped is the
// effect's parent.
//
// A repaint renders only the part of the widget being painted, into a buffer
// the size of the widget kept from paint to paint (4 bytes a device pixel),
// and cuts only the four corners; the buffer goes when the widget is hidden.
class RoundedClipEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit RoundedClipEffect(qreal cornerRadius, QObject *parent = nullptr);
    void setCornerRadius(qreal radius);

protected:
    void draw(QPainter *painter) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Corner {
        QRectF rect; // in the widget's coordinates, on whole device pixels
        QImage coverage; // the rounded rectangle's coverage there, as alpha
    };
    void prepareCorners(const QSize &size, qreal dpr);
    void cut(QImage &image, const QRect &exposed) const;
    void release();

    qreal m_radius;
    QImage m_buffer;
    QList<Corner> m_corners;
    QSize m_preparedSize;
    qreal m_preparedDpr = 0;
};
