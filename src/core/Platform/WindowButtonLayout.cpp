/*
 * Turns a button-layout text into two ordered lists of buttons, cutting it at the first colon and
 * then at commas, and dropping names that buttonNamed() does not know.
 */
#include "WindowButtonLayout.h"

#include <optional>

namespace {
std::optional<WindowButtonLayout::Button> buttonNamed(QStringView name)
{
    if (name == u"close")
        return WindowButtonLayout::Button::close;
    if (name == u"minimize")
        return WindowButtonLayout::Button::minimize;
    if (name == u"maximize")
        return WindowButtonLayout::Button::maximize;
    return std::nullopt;
}
} // namespace

WindowButtonLayout WindowButtonLayout::parse(QStringView setting)
{
    const QStringView trimmed = setting.trimmed();
    if (trimmed.isEmpty())
        return fallback();
    WindowButtonLayout layout;
    const qsizetype colon = trimmed.indexOf(u':');
    // Without a colon the whole text is the left side. "appmenu:minimize,close" leaves left empty
    // and puts minimize, then close, at the right.
    const QStringView sides[2] = {colon < 0 ? trimmed : trimmed.left(colon), colon < 0 ? QStringView() : trimmed.mid(colon + 1)};
    QList<Button> *lists[2] = {&layout.left, &layout.right};
    for (int side = 0; side < 2; ++side) {
        for (QStringView entry : sides[side].split(u',')) {
            const auto button = buttonNamed(entry.trimmed());
            // Both lists are checked, so "close:close,maximize" gives close at the left and
            // maximize alone at the right.
            if (button && !layout.left.contains(*button) && !layout.right.contains(*button))
                lists[side]->append(*button);
        }
    }
    return layout;
}

WindowButtonLayout WindowButtonLayout::fallback()
{
    WindowButtonLayout layout;
    layout.right = {Button::close};
    return layout;
}
