#pragma once

#include "DesignSystem/GeneratedColors.h"
#include "Texts/AppCopy.h"

#include <QColor>
#include <functional>

class QLabel;
class QWidget;

// Small helpers the sidebar's widgets share: texts in the current language and
// token colours that follow the theme after construction too.
namespace SidebarPaint {

using ::copy;
QColor tone(const ThemedColor &color);
// The label's text colour, now and after every theme change.
void colour(QLabel *label, const ThemedColor &color);
// A fill for a plain widget (a divider), now and after every theme change.
void fill(QWidget *widget, const ThemedColor &color);
// A style sheet built from the tokens, rebuilt after every theme change.
void styleSheet(QWidget *widget, std::function<QString()> sheet);

} // namespace SidebarPaint
