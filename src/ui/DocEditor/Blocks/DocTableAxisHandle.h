#pragma once

#include "DesignSystem/ProductDropdown.h"

#include <QPointF>

class DocTableView;

// The grip of one row or column: a click opens its menu with the delete entry,
// a drag carries the row or column to another place in the same table.
class DocTableAxisHandle : public ProductDropdown {
    Q_OBJECT
public:
    DocTableAxisHandle(DocTableView *table, bool row, QWidget *parent);

    bool isRow() const { return m_row; }
    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    // The delete entry is refused in a table with one row (or column).
    void setDeletable(bool deletable);
    DropdownRow *deleteEntry() const { return m_delete; }
    // The payload a drag of this handle carries.
    QByteArray payload() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void syncSoon();

    DocTableView *m_table;
    bool m_row;
    int m_index = 0;
    DropdownRow *m_delete = nullptr;
    QPointF m_pressAt;
    bool m_pressed = false;
};
