#pragma once

#include "DesignSystem/KitButton.h"

#include <QPointF>
#include <QWidget>
#include <functional>
#include <optional>

// A small control beside a block (check box, disclosure caret, callout emoji):
// a kit button whose face the row draws.
class DocRowButton : public KitButton {
    Q_OBJECT
public:
    using Face = std::function<void(QPainter &, const QRectF &)>;
    explicit DocRowButton(Face face, QWidget *parent = nullptr);
    void setFace(Face face);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Face m_face;
};

// The drag handle of a row: six dots that start a block drag once the pointer
// has moved 4 px with the button down.
class DocDragHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kThreshold = 4;
    explicit DocDragHandle(QWidget *parent = nullptr);

signals:
    // Positions in the handle's coordinates.
    void dragMoved(QPointF position);
    void dragFinished(QPointF position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<QPointF> m_press;
    bool m_dragging = false;
};
