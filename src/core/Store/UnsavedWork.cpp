/*
 * Keeps one store's unsaved edits in a map and lets code that must leave wait for them. Save
 * owners add, fail, retry and remove their items; adding or removing one, or flipping its failure
 * mark, emits changed(), and flushAndWait sleeps on that signal between looks at the map.
 * writeRecovery puts the remaining content into JSON files and remembers the user, so that a late
 * markClean also deletes the file it made stale. TypedUnsaved enters drafts in the same map,
 * without content and failing at every flush.
 */
#include "UnsavedWork.h"

#include "NativeAppState.h"
#include "Support/Cancellation.h"
#include "Support/Clock.h"

#include <QCoroSignal>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>

namespace {

// Wakes a wait for the registry's next change from the event loop, never inside
// the emission: the owner that emitted goes on after its emit, while the woken
// wait may end and free its frame. On the heap for the same reason.
class ChangeWaiter : public QObject {
    Q_OBJECT
public:
    explicit ChangeWaiter(UnsavedWork *unsaved)
    {
        connect(unsaved, &UnsavedWork::changed, this, &ChangeWaiter::wake, Qt::QueuedConnection);
        // The registry's end has to wake the wait too, or it would sleep on a signal that can no
        // longer come.
        connect(unsaved, &QObject::destroyed, this, &ChangeWaiter::wake, Qt::QueuedConnection);
    }
    void wake()
    {
        // Several changes can be queued before the wait resumes, such as three items turning clean
        // in a row; only the first emits woken().
        if (m_woken)
            return;
        m_woken = true;
        emit woken();
    }

signals:
    void woken();

private:
    bool m_woken = false;
};

} // namespace

UnsavedWork::UnsavedWork(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("UnsavedWork"));
}

UnsavedWork &UnsavedWork::of(NativeAppState &store)
{
    // The lookup matches the object name set in the constructor. If the two differed, each call
    // would make another empty registry.
    if (auto *found = store.findChild<UnsavedWork *>(QStringLiteral("UnsavedWork"), Qt::FindDirectChildrenOnly))
        return *found;
    auto *made = new UnsavedWork(&store);
    // Set only here: a registry constructed directly has no store, and its markDirty skips the
    // sign-in check.
    made->m_store = &store;
    return *made;
}

QString UnsavedWork::keyOf(const QString &kind, QUuid id)
{
    // The kind is part of the key because one id can wait under several kinds, as a document and
    // as a title. The map sorts by this text, so lists run canvas, document, title, and by id
    // within a kind.
    return kind + QLatin1Char('/') + id.toString(QUuid::WithoutBraces);
}

void UnsavedWork::markDirty(const QString &kind, QUuid id, const QString &title, std::function<QJsonObject()> content)
{
    // Editors closing after a sign-out belong to the account that left: what they
    // still hold went to its recovery files, and must not wait in the next one's list.
    if (m_store && !m_store->isAuthenticated())
        return;
    Item &item = m_items[keyOf(kind, id)];
    // operator[] has just made a missing item with an empty kind, which is how a new one is told
    // apart; callers must pass a kind that is not empty. Later keystrokes replace title and
    // content without a signal.
    const bool added = item.kind.isEmpty();
    item.kind = kind;
    item.id = id;
    item.title = title;
    item.content = std::move(content);
    if (added)
        emit changed();
}

void UnsavedWork::markFailed(const QString &kind, QUuid id)
{
    const auto found = m_items.find(keyOf(kind, id));
    // An item that is not listed, or already marked, stays as it is and wakes nobody.
    if (found == m_items.end() || found->failed)
        return;
    found->failed = true;
    emit changed();
}

void UnsavedWork::markSaving(const QString &kind, QUuid id)
{
    const auto found = m_items.find(keyOf(kind, id));
    if (found == m_items.end() || !found->failed)
        return;
    found->failed = false;
    emit changed();
}

void UnsavedWork::markClean(const QString &kind, QUuid id)
{
    // A copy written while the save was on its way (the session ending) is stale now.
    if (!m_recoveryUser.isNull())
        discardRecovery(m_recoveryUser, kind, id);
    if (m_items.remove(keyOf(kind, id)) > 0)
        emit changed();
}

void UnsavedWork::clear()
{
    // Forgotten even when nothing waits, so that a markClean arriving after the sign-in ended
    // leaves that account's recovery files in place.
    m_recoveryUser = QUuid();
    if (m_items.isEmpty())
        return;
    m_items.clear();
    emit changed();
}

bool UnsavedWork::isDirty(const QString &kind, QUuid id) const
{
    return m_items.contains(keyOf(kind, id));
}

QStringList UnsavedWork::titles() const
{
    QStringList lines;
    for (const Item &item : m_items)
        lines.append(item.title);
    return lines;
}

void UnsavedWork::flushAll()
{
    // An owner that sends its item again marks it saving as the send starts; one
    // that cannot (a conflict, a refusal) leaves it failed, and the wait ends on it.
    emit flushRequested();
}

QCoro::Task<bool> UnsavedWork::flushAndWait(std::chrono::milliseconds bound)
{
    QPointer<UnsavedWork> self(this);
    // A count, since waits can overlap: isFlushing() stays true until the last one ends.
    ++m_flushing;
    // However the wait ends (the registry may go with its store meanwhile).
    auto done = qScopeGuard([self] {
        if (self)
            --self->m_flushing;
    });
    flushAll();
    auto timeout = std::make_shared<CancellationToken>();
    auto bell = std::make_shared<bool>(false);
    // Captures nothing on purpose: a coroutine's parameters are copied into its own frame, while
    // captures would stay in this lambda, which can be gone before the sleep ends.
    auto ring = [](QPointer<UnsavedWork> self, std::shared_ptr<CancellationToken> token, std::shared_ptr<bool> bell,
                   std::chrono::milliseconds bound) -> QCoro::Task<void> {
        const bool slept = co_await Clock::shared().sleep(bound, token.get());
        if (!slept || !self)
            co_return;
        *bell = true;
        // Nothing in the map changed; the signal only wakes the loop below, which then finds the
        // bell set.
        emit self->changed();
    };
    ring(self, timeout, bell, bound);
    for (;;) {
        if (!self)
            co_return false;
        // Must come before the failure check: all_of is true for an empty map, so a completed
        // flush would be reported as failed.
        if (self->m_items.isEmpty()) {
            timeout->cancel();
            co_return true;
        }
        const bool allFailed = std::all_of(self->m_items.cbegin(), self->m_items.cend(),
                                           [](const Item &item) { return item.failed; });
        if (allFailed || *bell) {
            timeout->cancel();
            co_return false;
        }
        // There is no suspension between the checks above and this connection, so no change can
        // slip by unseen.
        auto *waiter = new ChangeWaiter(self.data());
        co_await qCoro(waiter, &ChangeWaiter::woken);
        waiter->deleteLater();
    }
}

void UnsavedWork::whenSaved(Leaving leaving, std::function<void()> proceed)
{
    if (m_gate)
        m_gate(leaving, std::move(proceed));
    else
        proceed();
}

// ---- Recovery files ----

QString UnsavedWork::recoveryFolder(const QUuid &userID)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quorrel/recovery/")
           + userID.toString(QUuid::WithoutBraces).toLower();
}

namespace {

// Writing, reading and discarding all build the name here, as kind-id.json in the user's folder,
// so they must keep agreeing on it.
QString recoveryPath(const QUuid &userID, const QString &kind, QUuid id)
{
    return UnsavedWork::recoveryFolder(userID) + QLatin1Char('/') + kind + QLatin1Char('-')
           + id.toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".json");
}

} // namespace

int UnsavedWork::writeRecovery(const QUuid &userID)
{
    if (userID.isNull() || m_items.isEmpty())
        return 0;
    m_recoveryUser = userID;
    const QString folder = recoveryFolder(userID);
    if (!QDir().mkpath(folder))
        return 0;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    int written = 0;
    for (const Item &item : m_items) {
        // Drafts carry no content function. They are skipped and not counted, so the result can be
        // lower than count().
        if (!item.content)
            continue;
        QJsonObject record{{QStringLiteral("kind"), item.kind},
                           {QStringLiteral("id"), item.id.toString(QUuid::WithoutBraces)},
                           {QStringLiteral("title"), item.title},
                           {QStringLiteral("content"), item.content()}};
        QSaveFile file(recoveryPath(userID, item.kind, item.id));
        if (!file.open(QIODevice::WriteOnly))
            continue;
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
        // QSaveFile replaces the old file only on commit; after a failed write the earlier copy
        // stays and this item is not counted.
        if (file.commit())
            ++written;
    }
    return written;
}

std::optional<QJsonObject> UnsavedWork::readRecovery(const QUuid &userID, const QString &kind, QUuid id)
{
    if (userID.isNull())
        return std::nullopt;
    QFile file(recoveryPath(userID, kind, id));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll());
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject record = json.object();
    // The record must name the same item as its file name does. A missing id parses as a null id
    // and is refused for any real item.
    if (record.value(QStringLiteral("kind")).toString() != kind
        || QUuid(record.value(QStringLiteral("id")).toString()) != id)
        return std::nullopt;
    // Content that is missing or not an object comes back as an empty object, not as nullopt.
    return record.value(QStringLiteral("content")).toObject();
}

void UnsavedWork::discardRecovery(const QUuid &userID, const QString &kind, QUuid id)
{
    if (!userID.isNull())
        QFile::remove(recoveryPath(userID, kind, id));
}

// ---- Typed text only its user sends ----

TypedUnsaved::TypedUnsaved(UnsavedWork &unsaved, QObject *parent) : QObject(parent), m_unsaved(&unsaved)
{
    connect(&unsaved, &UnsavedWork::flushRequested, this, [this] {
        if (m_unsaved)
            m_unsaved->markFailed(UnsavedWork::draft, m_id);
    });
}

TypedUnsaved::~TypedUnsaved()
{
    // Blank text takes the markClean path, so a draft leaves the list together with its field.
    setText(QString());
}

void TypedUnsaved::setText(const QString &text)
{
    if (!m_unsaved)
        return;
    // Called per keystroke: only the first line with text is copied, not every line.
    QString line;
    for (const QStringView candidate : QStringView(text).tokenize(u'\n')) {
        if (const QStringView trimmed = candidate.trimmed(); !trimmed.isEmpty()) {
            line = trimmed.toString();
            break;
        }
    }
    if (line.isEmpty()) {
        m_unsaved->markClean(UnsavedWork::draft, m_id);
        return;
    }
    constexpr int longest = 80;
    // A line of 100 characters becomes its first 79, trimmed, plus the ellipsis: never more than
    // 80.
    if (line.size() > longest)
        line = line.left(longest - 1).trimmed() + QChar(0x2026);
    m_unsaved->markDirty(UnsavedWork::draft, m_id, line, {});
}

#include "UnsavedWork.moc"
