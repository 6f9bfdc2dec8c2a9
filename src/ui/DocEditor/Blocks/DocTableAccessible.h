#pragma once

#include "DesignSystem/PaintedPartAccessible.h"

#include <QAccessibleWidget>

class DocTableGrid;

// The painted grid as assistive technology sees it: a table whose children
// are its cells (row by row), each a cell with the text it shows. The live
// cell editor keeps its own text interface.
class DocTableGridAccessible : public QAccessibleWidget {
public:
    explicit DocTableGridAccessible(DocTableGrid *grid);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    DocTableGrid *grid() const;
    static QAccessibleInterface *factory(const QString &className, QObject *object);

private:
    mutable PaintedParts<int> m_cells;
};
