#pragma once

#include "DesignSystem/GeneratedColors.h"
#include "DesignSystem/KitButton.h"
#include "Texts/AppCopy.h"
#include "Texts/AppIcon.h"

#include <QFont>
#include <QLabel>
#include <QString>
#include <optional>

class QuorTableSession;

// Small pieces the table editor's parts share: text lookup in the current
// language, plain-text labels that follow the theme, and one bordered text button.
namespace TableParts {

using ::copy;

// A label that never interprets its text as markup: names come from imports and other users.
QLabel *label(const QString &text, const QFont &font, const ThemedColor &color, QWidget *parent = nullptr);

// A rounded, filled and outlined background painted behind a widget's children.
class Surface : public QWidget {
public:
    Surface(const ThemedColor &fill, std::optional<ThemedColor> border, qreal radius, QWidget *parent = nullptr);
    void setFill(const ThemedColor &fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemedColor m_fill;
    std::optional<ThemedColor> m_border;
    qreal m_radius;
};

// The bordered 36 px button of the table's bars: a text or an icon, pressed tint DS.hover.
class ToolbarButton : public KitButton {
public:
    ToolbarButton(const QString &text, std::optional<AppIcon> icon = std::nullopt, QWidget *parent = nullptr);
    // The text, which an icon button carries as its name and tooltip.
    void setLabel(const QString &text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<AppIcon> m_icon;
};

// A borderless row button whose face is drawn by its children: a tint while hovered.
class RowButton : public KitButton {
public:
    explicit RowButton(QWidget *parent = nullptr);
    void setHoverTint(bool on) { m_tint = on; update(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_tint = true;
};

} // namespace TableParts
