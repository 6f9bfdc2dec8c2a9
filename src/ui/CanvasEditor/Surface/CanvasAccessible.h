#pragma once

#include "DesignSystem/PaintedPartAccessible.h"

#include <QAccessibleWidget>

class CanvasSurface;

// The painted canvas to screen readers and tests: one child per item, named by its text and placed
// where it is drawn.
class CanvasAccessible : public QAccessibleWidget {
public:
    explicit CanvasAccessible(CanvasSurface *surface);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

    // The model changed: cached children no longer stand for the same items.
    static void modelChanged(CanvasSurface *surface);
    static QAccessibleInterface *factory(const QString &className, QObject *object);

private:
    CanvasSurface *surface() const;

    mutable PaintedParts<int> m_children;
};
