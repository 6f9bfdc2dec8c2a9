#pragma once

#include "KitButton.h"
#include "Texts/AppIcon.h"

#include <QFont>
#include <QPointer>
#include <optional>

// The 36 × 36 icon face of toolbars and headers, radius 12. Clickable like any
// button; it keeps the arrow cursor.
class HeaderIconSquare : public KitButton {
    Q_OBJECT
public:
    enum class Style { Surface, Primary, Ghost };

    HeaderIconSquare(AppIcon icon, Style style, qreal iconSize = 16, QWidget *parent = nullptr);

    void setIcon(AppIcon icon);
    void setStyle(Style style);
    Style style() const { return m_style; }

    struct Look {
        QFont::Weight glyphWeight;
        QColor glyph;
        QColor plate;                // transparent for none
        std::optional<QColor> outline; // none for ghost
    };
    static Look look(Style style, bool hovering, bool dark);

    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    AppIcon m_icon;
    Style m_style;
    qreal m_iconSize;
};

// The same face drawn for a menu button that lies under it: the button takes the pointer
// and the keyboard, so the face shows the button's hover and focus rather than its own,
// and is no second button for assistive technology to find.
class HeaderIconFace : public QWidget {
public:
    HeaderIconFace(KitButton *button, AppIcon icon, HeaderIconSquare::Style style);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<KitButton> m_button;
    AppIcon m_icon;
    HeaderIconSquare::Style m_style;
};
