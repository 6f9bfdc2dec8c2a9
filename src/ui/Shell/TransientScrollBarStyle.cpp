/*
 * Answers Qt's transient scroll bar hint from a user setting; other hints go to the base style.
 */
#include "TransientScrollBarStyle.h"

#include "Platform/UserSettings.h"

bool TransientScrollBarStyle::transient()
{
    // An unset value counts as WhenScrolling, so only the exact text "Always" turns transience
    // off.
    return UserSettings::shared().value(QStringLiteral("AppleShowScrollBars"), QStringLiteral("WhenScrolling")).toString()
           != QLatin1String("Always");
}

int TransientScrollBarStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const
{
    if (hint == SH_ScrollBar_Transient)
        return transient() ? 1 : 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
