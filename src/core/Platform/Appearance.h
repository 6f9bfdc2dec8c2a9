#pragma once

#include <optional>

#include <QObject>
#include <QString>

// The desktop's light/dark preference, its reduce-motion wish and where it puts window buttons.
class Appearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
    Q_PROPERTY(QString windowButtonLayout READ windowButtonLayout NOTIFY changed)
public:
    using QObject::QObject;
    virtual bool isDark() const = 0;
    virtual bool reduceMotion() const = 0;
    // The desktop's "button-layout" as it wrote it; empty when it said nothing (WindowButtonLayout reads it).
    virtual QString windowButtonLayout() const = 0;

    static Appearance &shared();
    static void setShared(Appearance *appearance);

signals:
    void changed();
};

// Asks the XDG desktop portal (org.freedesktop.appearance color-scheme, the desktop's
// enable-animations and its window manager's button-layout) and follows its change signal;
// without a portal, the application palette decides dark or light.
class PortalAppearance final : public Appearance {
    Q_OBJECT
public:
    explicit PortalAppearance(QObject *parent = nullptr);
    bool isDark() const override;
    bool reduceMotion() const override { return m_reduceMotion; }
    QString windowButtonLayout() const override { return m_buttonLayout; }

    // Starts asking the portal on a worker thread: connecting to the session bus
    // and the portal's answers are round trips the start-up would otherwise wait
    // out on the main thread. The first PortalAppearance takes that answer,
    // waiting for it if it is still on its way; later ones ask anew. Once an
    // appearance has asked, this does nothing. That appearance asks once more
    // without waiting, so a change made in between is not missed.
    static void readAhead();

private slots:
    void onSettingChanged(const QString &ns, const QString &key, const class QDBusVariant &value);

private:
    bool readInitial(); // true when the answer was read ahead
    void confirmLater();
    // Takes a portal value of one of the two settings followed; nothing when the
    // setting is another, else whether the value changed.
    std::optional<bool> apply(const QString &ns, const QString &key, const QVariant &value);
    int m_colorScheme = 0; // portal values: 0 no preference, 1 dark, 2 light
    bool m_reduceMotion = false;
    QString m_buttonLayout;
};

class FixedAppearance final : public Appearance {
    Q_OBJECT
public:
    explicit FixedAppearance(bool dark = false, bool reduceMotion = false, QObject *parent = nullptr)
        : Appearance(parent), m_dark(dark), m_reduceMotion(reduceMotion) {}
    bool isDark() const override { return m_dark; }
    bool reduceMotion() const override { return m_reduceMotion; }
    QString windowButtonLayout() const override { return m_buttonLayout; }
    void set(bool dark, bool reduceMotion)
    {
        m_dark = dark;
        m_reduceMotion = reduceMotion;
        emit changed();
    }
    void setWindowButtonLayout(const QString &layout)
    {
        m_buttonLayout = layout;
        emit changed();
    }

private:
    bool m_dark;
    bool m_reduceMotion;
    QString m_buttonLayout;
};
