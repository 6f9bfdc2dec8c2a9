/*
 * Returns the application's display name as a fixed, untranslated string.
 */
#include "UiVersion.h"

namespace Ui {
QString applicationDisplayName()
{
    return QStringLiteral("Quorrel");
}
} // namespace Ui
