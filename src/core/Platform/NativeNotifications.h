#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QPointer>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class CancellationToken;

enum class NativeReminderKind { readLater, task };

// What the reminders read of one read-later or to-do item; the store fills it
// from its item list.
struct NativeReminderItem {
    QUuid id;
    NativeReminderKind kind = NativeReminderKind::task;
    bool pending = true; // status is pending, not completed
    std::optional<QDateTime> deletedAt;
    std::optional<QDateTime> remindAt;
    std::optional<QDateTime> expiresAt;
    QString displayTitle;
};

// The profile's read-later reminder rule.
struct NativeReminderSettings {
    bool readLaterReminderEnabled = false;
    qint64 readLaterReminderDays = 0;
};

// One scheduled reminder, as it waits in the in-process scheduler.
struct NativePendingReminder {
    QString identifier;
    QString itemId;
    QDateTime fireDate; // whole seconds
    QString title;
    QString body;
    QVariantMap userInfo;
};

// Local reminders of to-do and read-later items. Linux has no scheduler of
// future notifications, so pending reminders live in this process (one wait
// armed for the next one due, re-checked at least every minute and after a
// resume) and are shown through org.freedesktop.Notifications when due; they
// fire only while the application runs.
class NativeNotificationManager : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView identifierPrefix = u"quorrel.notification.";

    static NativeNotificationManager &shared();
    // A manager on a given bus (tests use a private one).
    explicit NativeNotificationManager(const QDBusConnection &bus, QObject *parent = nullptr);
    ~NativeNotificationManager() override;

    // Replaces every pending reminder of ours by those the items want now.
    // Synchronous, so overlapping callers cannot interleave: the last list wins.
    void sync(const QList<NativeReminderItem> &items, const std::optional<NativeReminderSettings> &profile);
    // Sign-out: drops the pending reminders and closes the ones shown.
    void removeAllNotifications();

    // The interface language's raw value ("zh-CN" gets the Chinese body);
    // read at every reminder built.
    void setLanguageProvider(std::function<QString()> provider) { m_language = std::move(provider); }
    void setTimeZone(const QTimeZone &zone) { m_zone = zone; }

    std::optional<QDateTime> reminderDate(const NativeReminderItem &item,
                                          const std::optional<NativeReminderSettings> &profile) const;
    static QString notificationIdentifier(const NativeReminderItem &item);
    struct Copy {
        QString title;
        QString message;
    };
    Copy notificationCopy(const NativeReminderItem &item) const;

    QList<NativePendingReminder> pendingRequests() const { return m_pending; }
    QList<uint> deliveredIds() const { return m_delivered; }

signals:
    void delivered(const QString &identifier, uint notificationId);

private slots:
    void onNotificationClosed(uint id, uint reason);
    void onPrepareForSleep(bool sleeping);

private:
    bool requestAuthorizationIfNeeded() const;
    void arm();
    void deliverDue();
    void send(const QList<NativePendingReminder> &due);
    static QCoro::Task<void> waitThenDeliver(QPointer<NativeNotificationManager> self,
                                             std::shared_ptr<CancellationToken> token, qint64 ms);

    QDBusConnection m_bus;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    std::function<QString()> m_language;
    QList<NativePendingReminder> m_pending;
    QList<uint> m_delivered;
    std::shared_ptr<CancellationToken> m_wait;
    std::optional<bool> m_bodyMarkup; // the server's body-markup capability, once asked
};
