/*
 * Declares the display name function for code that shows it.
 */
#pragma once

#include <QString>

namespace Ui {
QString applicationDisplayName();
}
