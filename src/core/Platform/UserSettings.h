#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

// The user-defaults store: small settings keyed by name ("quorrel.theme",
// "agentChatModel", the saved column widths...). Never holds a secret. Read from
// workers too (an untitled item's name is in the interface language, which is a
// setting, and the search prepares its texts on a worker), so every kind is safe
// to read on one thread while another writes.
class UserSettings {
public:
    virtual ~UserSettings() = default;
    virtual QVariant value(const QString &key, const QVariant &fallback = {}) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual bool contains(const QString &key) const = 0;
    // Sets the value only when the key has none yet, like registered defaults.
    void registerDefault(const QString &key, const QVariant &value)
    {
        if (!contains(key)) setValue(key, value);
    }

    static UserSettings &shared();
    static void setShared(UserSettings *settings); // nullptr restores the on-disk settings
};

// QSettings in the application's XDG config folder (~/.config/Quorrel/Quorrel.conf).
class FileUserSettings final : public UserSettings {
public:
    explicit FileUserSettings(const QString &path = {});
    ~FileUserSettings() override;
    QVariant value(const QString &key, const QVariant &fallback = {}) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    bool contains(const QString &key) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class MemoryUserSettings final : public UserSettings {
public:
    MemoryUserSettings() = default;
    // Emptied by assigning a new one (the mutex stays).
    MemoryUserSettings &operator=(MemoryUserSettings &&other)
    {
        QMutexLocker lock(&m_mutex);
        m_values = std::move(other.m_values);
        return *this;
    }
    QVariant value(const QString &key, const QVariant &fallback = {}) const override
    {
        QMutexLocker lock(&m_mutex);
        return m_values.value(key, fallback);
    }
    void setValue(const QString &key, const QVariant &value) override
    {
        QMutexLocker lock(&m_mutex);
        m_values.insert(key, value);
    }
    void remove(const QString &key) override
    {
        QMutexLocker lock(&m_mutex);
        m_values.remove(key);
    }
    bool contains(const QString &key) const override
    {
        QMutexLocker lock(&m_mutex);
        return m_values.contains(key);
    }

private:
    mutable QMutex m_mutex;
    QVariantMap m_values;
};
