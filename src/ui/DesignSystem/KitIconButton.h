#pragma once

#include "GeneratedColors.h"
#include "KitButton.h"
#include "Texts/AppIcon.h"

// A plain button that is only an icon centred in a fixed frame (month arrows,
// stepper arrows); the whole frame takes clicks.
class KitIconButton : public KitButton {
    Q_OBJECT
public:
    KitIconButton(AppIcon icon, qreal iconSize, QSize frame, const ThemedColor &color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    qreal m_iconSize;
    ThemedColor m_color;
};
