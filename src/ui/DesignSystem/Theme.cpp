/*
 * Reduces three sources (test overrides, the stored setting and the desktop's Appearance) to two
 * cached flags, dark and reduce motion. Changes to any source pass through recompute(), which
 * compares the result with the cache, re-applies the palette if the scheme changed, and only then
 * emits changed().
 */
#include "Theme.h"

#include "DS.h"
#include "Platform/Appearance.h"
#include "Platform/UserSettings.h"

#include <QApplication>
#include <QPalette>

Theme &Theme::shared()
{
    // Call this first once the application object exists: the theme becomes its child and is
    // deleted with it.
    static Theme *theme = new Theme(qApp);
    return *theme;
}

Theme::Theme(QObject *parent) : QObject(parent)
{
    m_setting = UserSettings::shared().value(QStringLiteral("quorrel.theme"), QStringLiteral("system")).toString();
    connectAppearance();
    recompute();
    // Needed for a light start: recompute() returns early when the result equals the default
    // flags, and no palette would be set.
    applyPalette();
}

void Theme::connectAppearance()
{
    Appearance *appearance = &Appearance::shared();
    if (appearance == m_appearance)
        return;
    // Also removes the destroyed handler, so the end of a replaced Appearance cannot clear the
    // pointer to the new one.
    if (m_appearance)
        disconnect(m_appearance, nullptr, this, nullptr);
    m_appearance = appearance;
    connect(m_appearance, &Appearance::changed, this, &Theme::recompute);
    connect(m_appearance, &QObject::destroyed, this, [this] { m_appearance = nullptr; });
}

bool Theme::isDark() const { return m_dark; }
bool Theme::reduceMotion() const { return m_reduce; }

void Theme::reload()
{
    m_setting = UserSettings::shared().value(QStringLiteral("quorrel.theme"), QStringLiteral("system")).toString();
    // A test may have installed another Appearance since the last read.
    connectAppearance();
    recompute();
}

void Theme::setOverride(std::optional<bool> dark)
{
    m_override = dark;
    recompute();
}

void Theme::setReduceMotionOverride(std::optional<bool> reduce)
{
    m_reduceOverride = reduce;
    recompute();
}

// An override beats the setting, and the setting beats the desktop: "light" on a dark desktop
// gives light until an override of true. Without an Appearance the desktop counts as light with
// motion allowed.
void Theme::recompute()
{
    bool dark = false;
    if (m_override)
        dark = *m_override;
    else if (m_setting == u"dark")
        dark = true;
    else if (m_setting == u"light")
        dark = false;
    else
        dark = m_appearance && m_appearance->isDark();
    const bool reduce = m_reduceOverride ? *m_reduceOverride : (m_appearance && m_appearance->reduceMotion());
    if (dark == m_dark && reduce == m_reduce)
        return;
    const bool darkChanged = dark != m_dark;
    // Both flags are stored before the palette and the signal go out, since applyPalette() and
    // listeners read them.
    m_dark = dark;
    m_reduce = reduce;
    if (darkChanged)
        applyPalette();
    emit changed();
}

// Standard widgets (text fields, menus, scroll bars) read the palette; kit
// widgets read the tokens. Setting it also sends every widget a palette change
// and so a repaint in the new scheme.
void Theme::applyPalette()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const bool d = m_dark;
    QPalette p;
    p.setColor(QPalette::Window, DS::bg().resolve(d));
    p.setColor(QPalette::WindowText, DS::ink().resolve(d));
    p.setColor(QPalette::Base, DS::surface().resolve(d));
    p.setColor(QPalette::AlternateBase, DS::surfaceMuted().resolve(d));
    p.setColor(QPalette::Text, DS::ink().resolve(d));
    p.setColor(QPalette::PlaceholderText, DS::tertiary().resolve(d));
    p.setColor(QPalette::Button, DS::surface().resolve(d));
    p.setColor(QPalette::ButtonText, DS::ink().resolve(d));
    p.setColor(QPalette::ToolTipBase, DS::surfaceRaised().resolve(d));
    p.setColor(QPalette::ToolTipText, DS::ink().resolve(d));
    p.setColor(QPalette::Highlight, DS::link().resolve(d));
    p.setColor(QPalette::HighlightedText, QColor(Qt::white));
    p.setColor(QPalette::Link, DS::link().resolve(d));
    p.setColor(QPalette::Mid, DS::lineStrong().resolve(d));
    // Must follow the general colours: setColor without a group writes all groups and would
    // overwrite these.
    p.setColor(QPalette::Disabled, QPalette::Text, DS::tertiary().resolve(d));
    p.setColor(QPalette::Disabled, QPalette::WindowText, DS::tertiary().resolve(d));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, DS::tertiary().resolve(d));
    QApplication::setPalette(p);
}
