/*
 * Resolves theme colours for the sidebar's widgets and keeps labels, fills and style sheets in
 * step with the theme. A colour from tone is a snapshot for the current mode, so its caller must
 * ask again after a change.
 */
#include "SidebarPaint.h"

#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Texts/NativeLocalization.h"

#include <QLabel>
#include <QWidget>

namespace SidebarPaint {

QColor tone(const ThemedColor &color)
{
    return color.resolve(Theme::shared().isDark());
}

namespace {

// The widget is the connection's context, so the connection ends with it and the captured pointer
// is not used afterwards.
void follow(QWidget *widget, const std::function<void()> &apply)
{
    apply();
    QObject::connect(&Theme::shared(), &Theme::changed, widget, apply);
}

} // namespace

void colour(QLabel *label, const ThemedColor &color)
{
    Kit::followThemeColor(label, QPalette::WindowText, color);
}

void fill(QWidget *widget, const ThemedColor &color)
{
    widget->setAutoFillBackground(true);
    Kit::followThemeColor(widget, QPalette::Window, color);
}

void styleSheet(QWidget *widget, std::function<QString()> sheet)
{
    follow(widget, [widget, sheet = std::move(sheet)] { widget->setStyleSheet(sheet()); });
}

} // namespace SidebarPaint
