/*
 * Answers whether see-through windows can be used, and loads the font configuration in the
 * background. The answer comes from the override if one is set, then from the platform's name, and
 * on X11 from two blocking questions to the display server.
 */
#include "WindowSystem.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QByteArray>

#include <fontconfig/fontconfig.h>
#include <xcb/xcb.h>
#include <cstdlib>

namespace WindowSystem {

namespace {
std::optional<bool> &overridden()
{
    static std::optional<bool> value;
    return value;
}
} // namespace

bool composites()
{
    // Checked first, so an override needs no application object or display.
    if (overridden())
        return *overridden();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    // The app's windows live on the display's default screen.
    int screen = 0;
    if (const char *display = std::getenv("DISPLAY")) {
        const QByteArray text(display);
        const int dot = text.lastIndexOf('.');
        // A dot counts only after the last colon: ":0.1" gives screen 1, ":0" stays at 0, and in
        // "my.host:0" the dot belongs to the host name.
        if (dot > text.lastIndexOf(':'))
            screen = text.mid(dot + 1).toInt();
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // The 1 asks for an existing atom only, so the question does not create the name. A failed
    // request counts as composited.
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, name.size(), name.constData()), nullptr);
    if (!atom)
        return true;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false; // nobody ever named it: no compositor has run
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return true;
    const bool owned = owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

void setCompositesOverride(std::optional<bool> composites)
{
    overridden() = composites;
}

} // namespace WindowSystem

FontConfigurationReadAhead::FontConfigurationReadAhead()
    : m_thread([] { FcInit(); })
{
}

FontConfigurationReadAhead::~FontConfigurationReadAhead()
{
    wait();
}

void FontConfigurationReadAhead::wait()
{
    // A joined thread is no longer joinable, so the destructor may follow an earlier wait().
    // Destroying a thread that is still joinable would end the program.
    if (m_thread.joinable())
        m_thread.join();
}
