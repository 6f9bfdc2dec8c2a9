#pragma once

#include "DatePanel.h"
#include "KitButton.h"

#include <QPointer>
#include <optional>

#include "DropdownPanel.h"

// A button drawn like a text field that shows a date, a time or both, and
// edits it in a date panel below (or above) itself. Only Apply and Clear
// change the value; any other close drops the panel's edits.
class ProductDateField : public KitButton {
    Q_OBJECT
public:
    ProductDateField(const QString &title, ProductDatePickerMode mode, CopyLookup copy, QWidget *parent = nullptr);

    std::optional<QDateTime> value() const { return m_value; }
    void setValue(const std::optional<QDateTime> &value);
    // The value as shown; empty while there is none.
    QString displayText() const;
    bool isOpen() const;
    DropdownPanel *panel() const { return m_panel; }
    ProductDatePanel *datePanel() const;

    QSize sizeHint() const override;

signals:
    void valueChanged(const std::optional<QDateTime> &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void toggle();
    void closeAndFocus();

    QString m_title;
    ProductDatePickerMode m_mode;
    CopyLookup m_copy;
    std::optional<QDateTime> m_value;
    QPointer<DropdownPanel> m_panel;
};
