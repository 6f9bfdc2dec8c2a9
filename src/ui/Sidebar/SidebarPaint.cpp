#include "SidebarPaint.h"

#include "DesignSystem/Theme.h"
#include "Texts/NativeLocalization.h"

#include <QLabel>
#include <QWidget>

namespace SidebarPaint {

QString copy(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

QColor tone(const ThemedColor &color)
{
    return color.resolve(Theme::shared().isDark());
}

namespace {

void follow(QWidget *widget, const std::function<void()> &apply)
{
    apply();
    QObject::connect(&Theme::shared(), &Theme::changed, widget, apply);
}

} // namespace

void colour(QLabel *label, const ThemedColor &color)
{
    follow(label, [label, color] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, tone(color));
        label->setPalette(palette);
    });
}

void fill(QWidget *widget, const ThemedColor &color)
{
    widget->setAutoFillBackground(true);
    follow(widget, [widget, color] {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, tone(color));
        widget->setPalette(palette);
    });
}

void styleSheet(QWidget *widget, std::function<QString()> sheet)
{
    follow(widget, [widget, sheet = std::move(sheet)] { widget->setStyleSheet(sheet()); });
}

} // namespace SidebarPaint
