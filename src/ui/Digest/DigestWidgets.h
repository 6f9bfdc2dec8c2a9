// The small pieces every part of the digest builds with: plain-text labels,
// style sheets in token colours, the pill button and the square icon button.
#pragma once

#include "DesignSystem/KitButton.h"
#include "Texts/AppCopy.h"
#include "Texts/AppIcon.h"

#include <QPushButton>
#include <functional>

class QLabel;
struct ThemedColor;

namespace DigestWidgets {
// The interface's text for a key, in the language shown now.
using ::copy;
// Feed texts come from outside sources: never rich text.
QLabel *plainLabel(const QString &text, int px, bool bold, const ThemedColor &color, QWidget *parent);
// A style sheet built from token colours, built again when the appearance changes.
void themedStyle(QWidget *widget, std::function<QString()> sheet);
} // namespace DigestWidgets

class DigestPillButton : public QPushButton {
    Q_OBJECT
public:
    explicit DigestPillButton(const QString &label, QWidget *parent = nullptr);
};

// The small square icon button of the digest: the date strip's arrows (28, icon
// 14) and the tab strip's manage button (36, icon 16, on DS.hover while hovered).
class DigestNavButton : public KitButton {
    Q_OBJECT
public:
    DigestNavButton(AppIcon icon, QWidget *parent = nullptr, int frame = 28, qreal iconSize = 14, bool hoverFill = false);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    qreal m_iconSize;
    bool m_hoverFill;
};
