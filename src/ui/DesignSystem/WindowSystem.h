#pragma once

#include <optional>
#include <thread>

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

// Reads the system's font configuration (fontconfig: some sixty files parsed and its caches mapped, a
// tenth of the main thread's work before the first frame, which the first text drawn waits for) on a
// thread of its own. Made before the application object: connecting to the display keeps the main
// thread mostly waiting on the display server, and this is done meanwhile. `wait` (or the destructor)
// joins it, before the main thread draws any text, so that the two never read the configuration twice.
class FontConfigurationReadAhead {
public:
    FontConfigurationReadAhead();
    ~FontConfigurationReadAhead();
    FontConfigurationReadAhead(const FontConfigurationReadAhead &) = delete;
    FontConfigurationReadAhead &operator=(const FontConfigurationReadAhead &) = delete;
    void wait();

private:
    std::thread m_thread;
};
