#pragma once

class QColor;
class QPainter;
class QPainterPath;

// A ring marks where the keyboard is for someone who uses it: once the application follows its
// input (followInputForFocusRings), rings show from a key press on and hide again on a mouse or
// touch press, so focus given at start or by a click shows none. Before that, always. The kit's
// rings (KitButton::paintFocusRing, paintKitFocusRing) ask this themselves.
bool focusRingsShown();
void followInputForFocusRings();

// The kit's ring in another colour: for a face filled with DS.action, where the usual ring would
// vanish into the fill (`shape` is then drawn a few pixels inside the face, in its title's colour).
// Nothing while focusRingsShown() is false.
void paintKitFocusRing(QPainter &painter, const QPainterPath &shape, const QColor &color);
