#include "NativeAppState.h"

#include "Backend/NativeDeferredCache.h"
#include "Backend/NativeLibraryCache.h"
#include "Backend/NativeSessionStore.h"
#include "Platform/NativeNotifications.h"

void NativeAppState::persistLibraryCache()
{
    // Never over the snapshot still being read with the lists it has not filled yet.
    settleCachedSnapshots();
    const auto session = m_supabase->sessionStore().read();
    if (!session)
        return;
    // Over the size limit the earlier snapshot stays (the cache refuses the write).
    NativeLibraryCache::write(session->user.id, m_folders, m_libraryItems, m_folderItems);
}

void NativeAppState::persistDeferredCache()
{
    settleCachedSnapshots();
    const auto session = m_supabase->sessionStore().read();
    if (!session)
        return;
    NativeDeferredCache::write(session->user.id, m_items);
}

QCoro::Task<void> NativeAppState::syncLocalNotifications()
{
    QList<NativeReminderItem> reminders;
    reminders.reserve(m_items.size());
    for (const DeferredItem &i : std::as_const(m_items))
        reminders.append(NativeReminderItem{
            i.id, i.itemType == DeferredItemType::task ? NativeReminderKind::task : NativeReminderKind::readLater,
            i.status == DeferredStatus::pending, i.deletedAt, i.remindAt, i.expiresAt, i.displayTitle()});
    std::optional<NativeReminderSettings> settings;
    if (m_profile)
        settings = NativeReminderSettings{m_profile->readLaterReminderEnabled, m_profile->readLaterReminderDays};
    m_notifications->sync(reminders, settings);
    co_return;
}
