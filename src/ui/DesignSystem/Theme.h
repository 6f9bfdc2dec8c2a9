#pragma once

#include <QObject>
#include <optional>

// Light or dark for the whole interface: the "quorrel.theme" setting ("light",
// "dark", anything else follows the desktop's colour scheme through Appearance)
// and the desktop's reduce-motion wish. Kit widgets paint from the tokens with
// isDark(); a change re-applies the application palette, so every widget
// repaints without a connection of its own.
class Theme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
public:
    static Theme &shared();

    bool isDark() const;
    bool reduceMotion() const;

    // Re-reads "quorrel.theme"; the settings page calls it after writing the setting.
    void reload();
    // Forces light or dark regardless of setting and desktop (the rendering test); nullopt lifts it.
    void setOverride(std::optional<bool> dark);
    // Forces reduce motion on or off (tests); nullopt follows the desktop again.
    void setReduceMotionOverride(std::optional<bool> reduce);

signals:
    void changed();

private:
    explicit Theme(QObject *parent = nullptr);
    void connectAppearance();
    void recompute();
    void applyPalette();

    QString m_setting;
    std::optional<bool> m_override;
    std::optional<bool> m_reduceOverride;
    bool m_dark = false;
    bool m_reduce = false;
    class Appearance *m_appearance = nullptr;
};
