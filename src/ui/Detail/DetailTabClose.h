#pragma once

// The × that closes a detail tab, in the side rail and in the tab strip alike:
// named "Close" in the current language, drawn stronger on the active tab.

#include "DesignSystem/KitButton.h"

class DetailTabClose : public KitButton {
public:
    DetailTabClose(QSize size, QWidget *parent);

    void setActive(bool active);
    // Hidden, it keeps its place but lets the click through to the tab.
    void setShown(bool shown);
    bool shown() const { return m_shown; }
    // How strongly it is drawn while it fades in or out.
    void setOpacity(qreal opacity);
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_shown = true;
    bool m_active = false;
    qreal m_opacity = 1;
};
