#pragma once

#include <optional>

// What the desktop's window system does for the app's own top-level windows.
namespace WindowSystem {

// Whether a compositing manager blends see-through windows over what lies under them. On X11 that is
// whoever owns the _NET_WM_CM_S<screen> selection; without one a see-through window shows black or
// stale pixels where it is clear, so a window that would be rounded or dimmed takes a plain form
// instead. Wayland always composites. Asked anew each time: a compositor may start or stop.
bool composites();
// Tests choose the answer; nullopt asks the window system again.
void setCompositesOverride(std::optional<bool> composites);

} // namespace WindowSystem
