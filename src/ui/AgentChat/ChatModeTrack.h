#pragma once

#include "DesignSystem/KitButton.h"

// The two-segment chat-mode switch: search on the leading segment, the agent on
// the trailing one, the current one raised on a knob. The search dock and the
// chat composer each hold one; a click is the owner's to answer (clicked()),
// since opening and closing the chat are view-model calls.
class ChatModeTrack : public KitButton {
    Q_OBJECT
public:
    // `label` is the accessible name and tooltip; `segment` the side of one segment.
    ChatModeTrack(const QString &label, qreal segment, qreal iconSize, QWidget *parent = nullptr);

    void setChatOn(bool on);
    bool chatOn() const { return m_on; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_segment;
    qreal m_iconSize;
    bool m_on = false;
};
