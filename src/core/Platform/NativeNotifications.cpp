/*
 * Turns reminder items into desktop notifications over D-Bus once they fall due. sync works out a
 * date and a wording for the items that want one and fills m_pending, and arm starts a wait for
 * the earliest entry. When the wait ends, deliverDue takes what is due out of m_pending and send
 * passes it to the notification server, whose ids stay in m_delivered until closed. Code that
 * changes m_pending has to call arm afterwards, since a running wait was measured against the old
 * list.
 */
#include "NativeNotifications.h"

#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <algorithm>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr qint64 kLeadSeconds = 5;
constexpr qsizetype kMaxNameLength = 80;
// Re-reading the wall clock this often catches clock changes and a suspend
// that the monotonic wait did not count.
constexpr qint64 kMaxWaitMs = 60 * 1000;

// Part of the identifier, so a task and a read-later item with the same id remain two separate
// reminders.
QString kindText(NativeReminderKind kind)
{
    return kind == NativeReminderKind::task ? QStringLiteral("task") : QStringLiteral("read-later");
}

// QUuid prints lower case; the identifier and the user info both go through here, so their ids
// match letter for letter.
QString itemIdText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// The instance is made on the first call and held by pointer, so no destructor runs for it at
// exit. Only this manager listens for resume; one constructed directly relies on its timed waits.
// The slot is named by string, so renaming it would still compile but no longer connect.
NativeNotificationManager &NativeNotificationManager::shared()
{
    static NativeNotificationManager *manager = [] {
        auto *m = new NativeNotificationManager(QDBusConnection::sessionBus());
        // A resume from suspend: the monotonic wait did not run meanwhile.
        QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                             QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                             QStringLiteral("PrepareForSleep"), m, SLOT(onPrepareForSleep(bool)));
        return m;
    }();
    return *manager;
}

NativeNotificationManager::NativeNotificationManager(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

// The waiting coroutine can outlive the manager, so its token is cancelled here to end the wait
// early.
NativeNotificationManager::~NativeNotificationManager()
{
    if (m_wait)
        m_wait->cancel();
}

QString NativeNotificationManager::notificationIdentifier(const NativeReminderItem &item)
{
    return identifierPrefix.toString() + kindText(item.kind) + u'.' + itemIdText(item.id);
}

// An explicit remindAt wins for both kinds, whatever the profile says. Otherwise only a read-later
// item with an expiry gets a date, and only while the profile enables it.
std::optional<QDateTime> NativeNotificationManager::reminderDate(
    const NativeReminderItem &item, const std::optional<NativeReminderSettings> &profile) const
{
    if (item.remindAt)
        return item.remindAt;
    if (item.kind != NativeReminderKind::readLater || !profile || !profile->readLaterReminderEnabled
        || !item.expiresAt)
        return std::nullopt;
    // The expiry is turned into a local day before the days are taken off. At UTC+8, an expiry at
    // 20:00 UTC on the 9th is 04:00 on the 10th, so 3 days ahead gives 09:00 local time on the
    // 7th.
    const QDate day = item.expiresAt->toTimeZone(m_zone).date().addDays(-profile->readLaterReminderDays);
    if (!day.isValid())
        return std::nullopt;
    const QDateTime at(day, QTime(9, 0), m_zone);
    if (!at.isValid())
        return std::nullopt;
    return at;
}

NativeNotificationManager::Copy NativeNotificationManager::notificationCopy(const NativeReminderItem &item) const
{
    const bool task = item.kind == NativeReminderKind::task;
    QString name = TextUtil::trimmed(item.displayTitle);
    if (name.isEmpty())
        name = task ? QStringLiteral("Todo") : QStringLiteral("Later");
    // Counted in graphemes, so an emoji or accented letter is not cut in half. A name of 80 stays
    // whole; one of 81 becomes its first 80 plus the ellipsis.
    if (TextUtil::graphemeCount(name) > kMaxNameLength)
        name = TextUtil::graphemeLeft(name, kMaxNameLength) + u'\u2026';

    // The body in the interface language; an unknown language reads English.
    NativeAppLanguage language = NativeAppLanguage::english;
    if (m_language)
        if (const auto chosen = NativeAppLanguage::fromRawValue(m_language()))
            language = *chosen;
    Copy copy;
    copy.title = task ? QStringLiteral("Quorrel · Todo") : QStringLiteral("Quorrel · Later");
    // The name goes in through a single arg call, so a "%1" inside a title is not replaced again.
    copy.message = WorkspaceCopy::t(task ? L::reminderTodoBody : L::reminderLaterBody, language).arg(name);
    return copy;
}

bool NativeNotificationManager::requestAuthorizationIfNeeded() const
{
    // Linux asks no permission: the notification server decides what it shows.
    return m_bus.isConnected();
}

void NativeNotificationManager::sync(const QList<NativeReminderItem> &items,
                                     const std::optional<NativeReminderSettings> &profile)
{
    // Cleared before anything else, so an empty list or a disconnected bus leaves nothing pending,
    // and arm below then just cancels the old wait.
    m_pending.clear();
    const QDateTime earliest = Clock::shared().now().addSecs(kLeadSeconds);
    QList<NativePendingReminder> wanted;
    for (const NativeReminderItem &item : items) {
        if (item.deletedAt || !item.pending)
            continue;
        const auto date = reminderDate(item, profile);
        // The date must lie more than the lead time ahead: at 12:00:00, a reminder for 12:00:05 is
        // skipped and one for 12:00:06 is kept.
        if (!date || *date <= earliest)
            continue;
        const Copy copy = notificationCopy(item);
        NativePendingReminder reminder;
        reminder.identifier = notificationIdentifier(item);
        reminder.itemId = itemIdText(item.id);
        // The trigger is a calendar time to the second.
        reminder.fireDate = QDateTime::fromSecsSinceEpoch(date->toSecsSinceEpoch(), Qt::UTC);
        reminder.title = copy.title;
        reminder.body = copy.message;
        reminder.userInfo = {{QStringLiteral("deferred_item_id"), reminder.itemId},
                             {QStringLiteral("source"), QStringLiteral("quorrel")}};
        wanted.append(reminder);
    }
    if (!wanted.isEmpty() && requestAuthorizationIfNeeded()) {
        for (const auto &reminder : wanted) {
            // A second request under the same identifier replaces the first.
            m_pending.removeIf([&](const auto &p) { return p.identifier == reminder.identifier; });
            m_pending.append(reminder);
        }
    }
    arm();
}

void NativeNotificationManager::removeAllNotifications()
{
    m_pending.clear();
    arm();
    // The list is emptied before the calls go out, so the closed signals that follow find nothing
    // left to remove.
    for (uint id : std::exchange(m_delivered, {})) {
        auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        call << id;
        m_bus.asyncCall(call);
    }
}

void NativeNotificationManager::arm()
{
    // At most one wait counts at a time; without the cancel, the earlier one would also wake and
    // deliver.
    if (m_wait) {
        m_wait->cancel();
        m_wait.reset();
    }
    if (m_pending.isEmpty())
        return;
    const auto next = std::min_element(m_pending.cbegin(), m_pending.cend(), [](const auto &a, const auto &b) {
        return a.fireDate < b.fireDate;
    });
    const qint64 untilDue = Clock::shared().now().msecsTo(next->fireDate);
    m_wait = std::make_shared<CancellationToken>();
    // Something due in 150 seconds is reached in waits of 60, 60 and 30, each measured anew from
    // the clock; an overdue one waits 0.
    waitThenDeliver(this, m_wait, std::clamp<qint64>(untilDue, 0, kMaxWaitMs));
}

// Static, with its arguments held by value: the coroutine keeps the token alive itself and notices
// through the QPointer when the manager is gone.
QCoro::Task<void> NativeNotificationManager::waitThenDeliver(QPointer<NativeNotificationManager> self,
                                                            std::shared_ptr<CancellationToken> token, qint64 ms)
{
    const bool elapsed = co_await Clock::shared().sleep(std::chrono::milliseconds(ms), token.get());
    // A wait replaced by a newer sync (or a gone manager) does nothing.
    if (!elapsed || token->isCancelled() || !self)
        co_return;
    // This wait is over, so its token is dropped before arm looks for one to cancel.
    self->m_wait.reset();
    self->deliverDue();
    self->arm();
}

void NativeNotificationManager::deliverDue()
{
    // Read once, so the loop and the removal below agree on what is due.
    const QDateTime now = Clock::shared().now();
    QList<NativePendingReminder> due;
    for (const auto &reminder : std::as_const(m_pending))
        if (reminder.fireDate <= now)
            due.append(reminder);
    if (due.isEmpty())
        return;
    // Taken out before sending, so a resume or the next wait cannot deliver the same reminder
    // twice while the server has yet to answer.
    m_pending.removeIf([&](const auto &r) { return r.fireDate <= now; });
    std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.fireDate < b.fireDate; });

    // Tests whether the server has answered, not what it said: a stored false also sends straight
    // away.
    if (m_bodyMarkup) {
        send(due);
        return;
    }
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // The list is captured by copy because the answer arrives after this function has returned. On
    // an error the capability stays unknown: this batch goes out unescaped and the next one asks
    // again.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, due](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<QStringList> reply = *w;
        if (!reply.isError())
            m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        send(due);
    });
}

void NativeNotificationManager::send(const QList<NativePendingReminder> &due)
{
    for (const auto &reminder : due) {
        // Servers with body markup would read a title's "<" or "&" as markup.
        const QString body = m_bodyMarkup.value_or(false) ? reminder.body.toHtmlEscaped() : reminder.body;
        QVariantMap hints = {{QStringLiteral("sound-name"), QStringLiteral("message-new-instant")}};
        // The desktop entry ties the reminder to Quorrel: the server shows its icon, applies the
        // user's settings for it and brings it forward on a click. The entry's icon has its name.
        const QString entry = QGuiApplication::desktopFileName();
        if (!entry.isEmpty())
            hints.insert(QStringLiteral("desktop-entry"), entry);
        auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        // The C++ types set the D-Bus signature, hence the explicit uint and int. The 0 replaces
        // no earlier notification, and -1 leaves the display time to the server.
        call << QStringLiteral("Quorrel") << uint(0) << entry << reminder.title << body << QStringList()
             << hints << int(-1);
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        const QString identifier = reminder.identifier;
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            QDBusPendingReply<uint> reply = *w;
            if (reply.isError())
                return; // a failed delivery is passed over, like a failed addition
            // The id exists only once the server replies; it is kept so that
            // removeAllNotifications can close the notification.
            m_delivered.append(reply.value());
            emit delivered(identifier, reply.value());
        });
    }
}

// An id that is not in the list changes nothing, and the reason for closing is not used.
void NativeNotificationManager::onNotificationClosed(uint id, uint)
{
    m_delivered.removeAll(id);
}

void NativeNotificationManager::onPrepareForSleep(bool sleeping)
{
    // The signal comes with true before the suspend and false after it. On resume, overdue
    // reminders go out first, then arm measures a new wait for the rest.
    if (!sleeping) {
        deliverDue();
        arm();
    }
}
