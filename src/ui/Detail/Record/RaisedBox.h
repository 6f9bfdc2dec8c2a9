#pragma once

#include "DesignSystem/DS.h"

#include <QPainter>
#include <QWidget>

// A ground on DS.surfaceRaised with rounded corners of 12: the record viewer's
// boxes and the image info sheet's notes field.
class RaisedBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DS::surfaceRaised().current());
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};
