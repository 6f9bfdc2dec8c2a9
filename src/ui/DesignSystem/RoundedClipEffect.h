#pragma once

#include <QGraphicsEffect>

// Cuts a widget and its children to a rounded rectangle with smooth edges,
// which a widget mask (one bit per pixel) cannot.
class RoundedClipEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit RoundedClipEffect(qreal cornerRadius, QObject *parent = nullptr);
    void setCornerRadius(qreal radius);

protected:
    void draw(QPainter *painter) override;

private:
    qreal m_radius;
};
