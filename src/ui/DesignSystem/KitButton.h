#pragma once

#include <QAbstractButton>

class QKeyEvent;
class QPainter;
class QPainterPath;

// The kit's keyboard focus ring: a 2 px DS.action border just inside `shape`. For painted
// controls that are not kit buttons (a list's current row); kit buttons use paintFocusRing.
void paintKitFocusRing(QPainter &painter, const QPainterPath &shape);

// Return, Enter (either one) or Space with no modifier: the keys that act on a painted
// control that is not a button (a link line, a result row) as a click does.
bool pressesLikeAClick(const QKeyEvent *event);

// The base of the kit's clickable controls: a plain button that knows whether
// the pointer is over it and shows the pointing hand while enabled. Subclasses
// draw their own face, hover tint and focus ring (paintFocusRing).
class KitButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool hovering READ isHovering NOTIFY hoveringChanged)
public:
    explicit KitButton(QWidget *parent = nullptr);

    bool isHovering() const { return m_hovering; }
    // The label as Qt shows it (see ButtonLabel.h): what a face draws and measures.
    QString shownText() const;
    // Off for faces whose owner keeps the arrow cursor.
    void setPointingHand(bool on);

signals:
    void hoveringChanged(bool hovering);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    // A 2 px DS.action border just inside `shape`, when the button has keyboard focus.
    void paintFocusRing(class QPainter &painter, const class QPainterPath &shape) const;

private:
    void setHovering(bool hovering);
    void updateCursor();

    bool m_hovering = false;
    bool m_pointingHand = true;
};
