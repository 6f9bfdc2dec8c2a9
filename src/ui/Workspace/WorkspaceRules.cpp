/*
 * Decides what the workspace lists show and in which order, and words the labels around them.
 * `sectionRecords()` filters with `passesFilter()`, then sorts on keys computed once per record,
 * and `librarySortedPlace()` finds a single record's place in that same order. The folder
 * functions work on flat lists linked by parent ids and are written to finish even when those ids
 * are repeated, unknown or form a loop. The functions keep no changing state between calls: the
 * current time, the language and the locale come in as arguments.
 */
#include "WorkspaceRules.h"

#include "DesignSystem/DateText.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"

#include <QCollator>
#include <QRegularExpression>
#include <QQueue>
#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace WorkspaceRules {

// ---- Section lists ----

FolderIdsByItem folderIdsByItem(const QList<NativeFolderItem> &links)
{
    // Most items sit in one folder: they share that folder's one-element set
    // (implicitly shared) instead of each allocating its own.
    // One lookup per link (an item not seen yet gets an empty set first), and the set of
    // the folder before is at hand: a folder's links mostly come together.
    QHash<QUuid, QSet<QUuid>> single;
    const QSet<QUuid> *last = nullptr;
    QUuid lastFolder;
    FolderIdsByItem out;
    out.reserve(links.size());
    for (const NativeFolderItem &link : links) {
        // The reference stays valid for the whole pass, since nothing else is added to `out`
        // before the next link.
        QSet<QUuid> &held = out[link.favoriteID];
        if (!held.isEmpty()) {
            // A further folder for the same item. Inserting detaches this set from the shared one,
            // so other items keep theirs: links A-F1, A-F2, B-F1 give A both folders and B only
            // F1.
            held.insert(link.folderID);
            continue;
        }
        if (!last || lastFolder != link.folderID) {
            auto one = single.find(link.folderID);
            if (one == single.end())
                one = single.insert(link.folderID, QSet<QUuid>{link.folderID});
            // An insert may move the hash's entries, which would leave an older pointer dangling.
            // `last` is therefore set again right after each lookup or insert, before it is read.
            last = &*one;
            lastFolder = link.folderID;
        }
        held = *last;
    }
    return out;
}

QSet<QUuid> folderSubtreeIds(const QList<FavoriteFolder> &folders, const QUuid &root)
{
    // Children are indexed by parent first, so the walk below needs one lookup per folder instead
    // of a scan of the whole list.
    QHash<QUuid, QList<QUuid>> children;
    for (const FavoriteFolder &f : folders)
        if (f.parentID)
            children[*f.parentID].append(f.id);
    QSet<QUuid> result;
    QQueue<QUuid> queue;
    queue.enqueue(root);
    while (!queue.isEmpty()) {
        const QUuid id = queue.dequeue();
        // The result doubles as the visited set: without this test, folders that are each other's
        // parents would keep the queue filled for ever. The root is included even when it is not
        // in `folders`.
        if (result.contains(id))
            continue;
        result.insert(id);
        for (const QUuid &child : children.value(id))
            queue.enqueue(child);
    }
    return result;
}

QString defaultFilter(WorkspaceSection section)
{
    // The value must be one that `passesFilter()` knows for the section, because an unknown filter
    // lets nothing through in the read-later and to-do lists.
    return section == WorkspaceSection::later ? QStringLiteral("unread") : QStringLiteral("all");
}

QString defaultSort(WorkspaceSection section)
{
    return section == WorkspaceSection::library ? QStringLiteral("newest") : QStringLiteral("manual");
}

namespace {

QList<FilterOption> options(std::initializer_list<std::pair<const char *, L>> rows, NativeAppLanguage language)
{
    QList<FilterOption> out;
    for (const auto &[value, key] : rows)
        out.append({QString::fromLatin1(value), WorkspaceCopy::t(key, language)});
    return out;
}

bool isCompleted(const WorkspaceRecord &r)
{
    return r.deferred && r.deferred->status == DeferredStatus::completed;
}

bool isUpcoming(const WorkspaceRecord &r, const QDateTime &now)
{
    // A reminder due exactly now still counts, an overdue one does not. Completion plays no part
    // here, so a completed item with a future reminder is upcoming too.
    return r.deferred && r.deferred->remindAt && *r.deferred->remindAt >= now;
}

// Absent creation times count as the distant past, absent reminders as the distant future.
qint64 createdKey(const WorkspaceRecord &r)
{
    const auto at = r.createdAt();
    // An invalid date is treated like a missing one. The lowest key puts such records last under
    // "newest" and first under "oldest".
    return at && at->isValid() ? at->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

qint64 reminderKey(const WorkspaceRecord &r)
{
    // The highest key puts records without a reminder after those that have one, since reminders
    // sort in ascending order.
    return r.deferred && r.deferred->remindAt ? r.deferred->remindAt->toMSecsSinceEpoch()
                                              : std::numeric_limits<qint64>::max();
}

bool isHighPriority(const WorkspaceRecord &r)
{
    return r.deferred && r.deferred->priority == TaskPriority::high;
}

} // namespace

QList<FilterOption> filterOptions(WorkspaceSection section, NativeAppLanguage language)
{
    // The first text of each pair is the value `passesFilter()` compares with, the second is the
    // translated label. A new value needs a branch there too, or choosing it empties the list.
    switch (section) {
    case WorkspaceSection::later:
        return options({{"unread", L::unread}, {"read", L::read}, {"upcoming", L::upcoming}, {"all", L::all}}, language);
    case WorkspaceSection::todo:
        return options({{"active", L::active},
                        {"completed", L::completed},
                        {"normal", L::normalPriority},
                        {"high", L::highPriority},
                        {"reminded", L::withReminder},
                        {"upcoming", L::upcoming},
                        {"all", L::all}},
                       language);
    default: return options({{"all", L::all}}, language);
    }
}

QList<FilterOption> sortOptions(WorkspaceSection section, NativeAppLanguage language)
{
    switch (section) {
    case WorkspaceSection::later:
        // "due" here and "reminder" in the to-do list are two names for one order; the sorting
        // code accepts both.
        return options({{"manual", L::manual}, {"newest", L::newest}, {"oldest", L::oldest}, {"due", L::dueSoon}},
                       language);
    case WorkspaceSection::todo:
        return options({{"manual", L::manual},
                        {"newest", L::newest},
                        {"oldest", L::oldest},
                        {"reminder", L::dueSoon},
                        {"priority", L::priority}},
                       language);
    case WorkspaceSection::library: return options({{"newest", L::newest}, {"oldest", L::oldest}}, language);
    default: return {};
    }
}

bool passesFilter(WorkspaceSection section, const QString &f, const WorkspaceRecord &r, const QDateTime &now)
{
    if (section == WorkspaceSection::later) {
        if (f == u"all") return true;
        if (f == u"unread") return !isCompleted(r);
        if (f == u"read") return isCompleted(r);
        if (f == u"upcoming") return isUpcoming(r, now);
        return false;
    }
    if (section == WorkspaceSection::todo) {
        if (f == u"all") return true;
        if (f == u"active") return !isCompleted(r);
        if (f == u"completed") return isCompleted(r);
        if (f == u"normal") return !isHighPriority(r);
        if (f == u"high") return isHighPriority(r);
        if (f == u"reminded") return r.deferred && r.deferred->remindAt.has_value();
        if (f == u"upcoming") return isUpcoming(r, now);
        return false;
    }
    // The remaining sections have no filter of their own, so their records pass whatever the
    // filter text is.
    return true;
}

bool sortsBefore(const QString &s, const WorkspaceRecord &a, const WorkspaceRecord &b)
{
    // This states for two records the order that `sectionRecords()` applies through its keys, so a
    // change to one must be made in the other. Equal keys give false both ways, as a sort
    // comparison requires.
    if (s == u"oldest")
        return createdKey(a) < createdKey(b);
    if (s == u"due" || s == u"reminder") {
        const qint64 ra = reminderKey(a), rb = reminderKey(b);
        if (ra != rb)
            return ra < rb;
        return createdKey(a) > createdKey(b);
    }
    if (s == u"priority") {
        const bool ha = isHighPriority(a), hb = isHighPriority(b);
        if (ha != hb)
            return ha;
        return createdKey(a) > createdKey(b);
    }
    // "newest" ends here, and so does any name not handled above, "manual" included. Callers that
    // want the manual order must not sort with this function.
    return createdKey(a) > createdKey(b);
}

QList<WorkspaceRecord> sectionRecords(WorkspaceSection section, const QString &filter, const QString &sort,
                                      const QList<WorkspaceRecord> &records,
                                      const std::optional<QSet<QUuid>> &folderScope, const QDateTime &now)
{
    // The kind of a record is not checked here, so the caller has to pass the records of the
    // section it asks for. `folderScope` matters to the library alone.
    QList<WorkspaceRecord> list;
    switch (section) {
    case WorkspaceSection::later:
    case WorkspaceSection::todo:
        for (const WorkspaceRecord &r : records)
            if (passesFilter(section, filter, r, now))
                list.append(r);
        break;
    case WorkspaceSection::library:
        if (!folderScope) {
            // Without a scope the whole library is shown, and the assignment shares the caller's
            // list instead of copying it. A scope that is present but empty is different: it
            // matches no record.
            list = records;
            break;
        }
        for (const WorkspaceRecord &r : records)
            if (r.folderIds.intersects(*folderScope))
                list.append(r);
        break;
    case WorkspaceSection::trash: list = records; break;
    default: return {};
    }
    // "manual" keeps the order in which the records came in.
    if (sort != u"manual" && list.size() >= 2) {
        // The keys once per record, not once per comparison: this runs on every keystroke.
        struct Keyed {
            qint64 created;
            qint64 reminder;
            bool high;
            qsizetype index;
        };
        // Read through a const view: `list` may still share the caller's records (the whole
        // library), and writing access would copy every one of them first.
        const QList<WorkspaceRecord> &unsorted = list;
        QList<Keyed> keys;
        keys.reserve(unsorted.size());
        // The index remembers where each record stood, so that only these small keys are moved
        // during sorting and the records are copied once at the end.
        for (qsizetype i = 0; i < unsorted.size(); ++i)
            keys.append({createdKey(unsorted[i]), reminderKey(unsorted[i]), isHighPriority(unsorted[i]), i});
        const bool oldest = sort == u"oldest";
        const bool byReminder = sort == u"due" || sort == u"reminder";
        const bool byPriority = sort == u"priority";
        const auto before = [&](const Keyed &a, const Keyed &b) {
            if (oldest)
                return a.created < b.created;
            if (byReminder && a.reminder != b.reminder)
                return a.reminder < b.reminder;
            if (byPriority && a.high != b.high)
                return a.high;
            // Ties on reminder or priority fall back to newest first. By priority, a high record
            // created at 10, a normal one at 20 and a high one at 30 come out as 30, 10, 20.
            return a.created > b.created;
        };
        // The store keeps the library newest first: then the list stays as it is (and shared).
        if (!std::is_sorted(keys.cbegin(), keys.cend(), before)) {
            // Stability matters for records with the same keys: they keep their incoming order, so
            // the list does not shuffle between two refreshes.
            std::stable_sort(keys.begin(), keys.end(), before);
            QList<WorkspaceRecord> sorted;
            sorted.reserve(unsorted.size());
            for (const Keyed &k : keys)
                sorted.append(unsorted[k.index]);
            list = std::move(sorted);
        }
    }
    if (section == WorkspaceSection::todo)
        std::stable_partition(list.begin(), list.end(), [](const WorkspaceRecord &r) { return !isCompleted(r); });
    return list;
}

std::optional<qsizetype> librarySortedPlace(const QString &sort, const QList<WorkspaceRecord> &sorted,
                                            const WorkspaceRecord &record)
{
    // Finds by binary search where a record belongs in a list already sorted this way; on a list
    // in another order the answer would mean nothing. Sorts other than "newest" and "oldest" get
    // no place.
    const bool oldest = sort == u"oldest";
    if (!oldest && sort != u"newest")
        return std::nullopt;
    const qint64 key = createdKey(record);
    const auto at = std::partition_point(sorted.cbegin(), sorted.cend(), [&](const WorkspaceRecord &r) {
        return oldest ? createdKey(r) < key : createdKey(r) > key;
    });
    // With an equal creation time the place would depend on the incoming order, which is not known
    // here, so the caller gets none. For "newest" with times 30, 20, 10, a record of 25 gets place
    // 1, while one of 20 gets no place.
    if (at != sorted.cend() && createdKey(*at) == key)
        return std::nullopt;
    return at - sorted.cbegin();
}

EmptyCopy emptyCopy(WorkspaceSection section, const QString &filter, bool hasRecords, NativeAppLanguage language)
{
    auto t = [language](L key) { return WorkspaceCopy::t(key, language); };
    switch (section) {
    case WorkspaceSection::later:
        // Having no records at all is told apart from a filter that hides them: the first case
        // gets an explaining text and false, the second a title alone and true.
        if (!hasRecords) return {t(L::emptyLater), t(L::emptyLaterText), false};
        if (filter == u"unread") return {t(L::emptyUnread), std::nullopt, true};
        if (filter == u"read") return {t(L::emptyRead), std::nullopt, true};
        if (filter == u"upcoming") return {t(L::emptyUpcoming), std::nullopt, true};
        return {t(L::emptyFiltered), std::nullopt, true};
    case WorkspaceSection::todo:
        if (!hasRecords) return {t(L::emptyTodo), t(L::emptyTodoText), false};
        if (filter == u"active") return {t(L::emptyActiveTodo), std::nullopt, true};
        if (filter == u"completed") return {t(L::emptyCompletedTodo), std::nullopt, true};
        return {t(L::emptyFiltered), std::nullopt, true};
    case WorkspaceSection::library: return {t(L::emptyLibrary), t(L::emptyLibraryText), false};
    case WorkspaceSection::trash: return {t(L::emptyTrash), t(L::emptyTrashText), false};
    default: return {t(L::emptyFiltered), std::nullopt, false};
    }
}

// ---- Folder tree ----

QList<FolderTreeRow> folderTreeRows(const QList<FavoriteFolder> &folders, const QLocale &locale)
{
    // Names are compared by the rules of the given locale rather than by character code.
    QCollator collator(locale);
    // Parent → indexes into `folders`; the null id stands for the top level.
    QHash<QUuid, QList<qsizetype>> groups;
    // A folder whose parent is not in the list is filed under that unknown id. The walk from the
    // top level does not get there, so the last loop picks it up.
    for (qsizetype i = 0; i < folders.size(); ++i)
        groups[folders[i].parentID.value_or(QUuid())].append(i);
    for (auto it = groups.begin(); it != groups.end(); ++it)
        std::stable_sort(it->begin(), it->end(), [&](qsizetype a, qsizetype b) {
            // The stored order decides first, the name only breaks ties, and folders equal in both
            // keep their place in the list.
            if (folders[a].sortOrder != folders[b].sortOrder)
                return folders[a].sortOrder < folders[b].sortOrder;
            return collator.compare(folders[a].name, folders[b].name) < 0;
        });

    QList<FolderTreeRow> rows;
    QSet<QUuid> visited;
    std::function<void(const QUuid &, int, const QList<int> &)> walk =
        [&](const QUuid &parent, int depth, const QList<int> &lines) {
            const QList<qsizetype> group = groups.value(parent);
            const qsizetype last = group.size() - 1;
            for (qsizetype i = 0; i < group.size(); ++i) {
                const FavoriteFolder &folder = folders[group[i]];
                // A repeated id gets one row in the walk, and the test also keeps the recursion
                // from running in circles.
                if (visited.contains(folder.id))
                    continue;
                visited.insert(folder.id);
                rows.append({folder, depth, i == 0, i == last, lines});
                QList<int> childLines = lines;
                // A folder with siblings still to come needs its guide line continued past its
                // descendants. At depth 1 such a folder adds 0, so its children carry [0]; the
                // last child adds nothing. Top-level folders draw no line.
                if (depth >= 1 && i != last)
                    childLines.append(depth - 1);
                // Depth stops at 4, so folders nested deeper share the indentation of that level
                // but still follow their parent.
                walk(folder.id, std::min(depth + 1, 4), childLines);
            }
        };
    walk(QUuid(), 0, {});
    // Folders the walk did not reach, because a parent is unknown or the parents form a loop,
    // still get a row. They stand at the top level in list order, so none vanishes from the tree.
    for (const FavoriteFolder &folder : folders)
        if (!visited.contains(folder.id))
            rows.append({folder, 0, true, true, {}});
    return rows;
}

FolderParents folderParents(const QList<FavoriteFolder> &folders)
{
    FolderParents parentOf;
    for (const FavoriteFolder &f : folders)
        if (!parentOf.contains(f.id))
            parentOf.insert(f.id, f.parentID);
    return parentOf;
}

void addCountedFolders(const QSet<QUuid> &holders, const FolderParents &parents, QSet<QUuid> &reached)
{
    for (const QUuid &start : holders) {
        std::optional<QUuid> at = start;
        // Stops at the first folder already reached, since its ancestors were added along with it;
        // this also ends a loop of parents. `reached` may be carried from call to call, but a
        // folder put there without its ancestors would cut the walk short.
        while (at && !reached.contains(*at)) {
            reached.insert(*at);
            const auto p = parents.constFind(*at);
            at = p == parents.cend() ? std::nullopt : *p;
        }
    }
}

QList<FavoriteFolder> foldersWithDescendantCounts(const QList<FavoriteFolder> &folders,
                                                  const QList<NativeLibraryItem> &libraryItems,
                                                  const QList<NativeFolderItem> &links)
{
    // An item counts for a folder when one of its folders lies in that folder's
    // subtree, that is when the folder is one of its folders' ancestors (or itself).
    // Walking up once per item is items × depth instead of folders × items. Folders
    // are numbered (the first of a repeated id stands for it) and a walk marks what it
    // reached with the item's number: no set is built per item of a large library. The
    // links are read as they are, never through a set per item: taking the one folder
    // out of a one-element set searches its whole table.
    const qsizetype n = folders.size();
    QHash<QUuid, qsizetype> indexOf;
    indexOf.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        if (!indexOf.contains(folders[i].id))
            indexOf.insert(folders[i].id, i);
    // -1 stands for no parent as well as for a parent that is not in the list; both end the walk
    // upwards.
    std::vector<qsizetype> parent(size_t(n), -1);
    for (qsizetype i = 0; i < n; ++i)
        if (folders[i].parentID)
            parent[size_t(i)] = indexOf.value(*folders[i].parentID, -1);

    // Each item of the library: its number and how often the library lists it (a damaged
    // list may repeat one, and each entry counts).
    struct InLibrary {
        qsizetype number = -1;
        qint64 times = 0;
    };
    QHash<QUuid, InLibrary> inLibrary;
    inLibrary.reserve(libraryItems.size());
    qsizetype items = 0;
    for (const NativeLibraryItem &item : libraryItems) {
        InLibrary &entry = inLibrary[item.id];
        // Numbers are handed out from 0 at an item's first appearance, so a repeated entry keeps
        // its number and only raises `times`.
        if (entry.number < 0)
            entry.number = items++;
        ++entry.times;
    }
    // The links of library items into known folders, an item's links side by side.
    struct Held {
        qsizetype item;
        qsizetype folder;
        qint64 times;
    };
    std::vector<Held> held;
    held.reserve(size_t(links.size()));
    for (const NativeFolderItem &link : links) {
        const auto entry = inLibrary.constFind(link.favoriteID);
        if (entry == inLibrary.cend())
            continue;
        const qsizetype folder = indexOf.value(link.folderID, -1);
        if (folder >= 0)
            held.push_back({entry->number, folder, entry->times});
    }
    const auto byItem = [](const Held &a, const Held &b) { return a.item < b.item; };
    if (!std::is_sorted(held.cbegin(), held.cend(), byItem)) // links kept in the library's order need no sort
        std::sort(held.begin(), held.end(), byItem);

    std::vector<qint64> counts(size_t(n), 0);
    std::vector<qsizetype> reachedBy(size_t(n), -1);
    for (const Held &h : held)
        for (qsizetype at = h.folder; at >= 0 && reachedBy[size_t(at)] != h.item; at = parent[size_t(at)]) {
            reachedBy[size_t(at)] = h.item;
            counts[size_t(at)] += h.times;
        }
    QList<FavoriteFolder> out = folders;
    for (FavoriteFolder &f : out)
        f.itemCount = counts[size_t(indexOf.value(f.id))];
    return out;
}

// ---- Labels ----

QString sourceLabel(const std::optional<QString> &source, const QString &host)
{
    static const QHash<QString, QString> sites{
        {QStringLiteral("bilibili"), QStringLiteral("Bilibili")}, {QStringLiteral("github"), QStringLiteral("GitHub")},
        {QStringLiteral("linear"), QStringLiteral("Linear")},     {QStringLiteral("medium"), QStringLiteral("Medium")},
        {QStringLiteral("shopify"), QStringLiteral("Shopify")},   {QStringLiteral("youtube"), QStringLiteral("YouTube")},
        {QStringLiteral("twitter"), QStringLiteral("Twitter / X")}, {QStringLiteral("wechat"), QStringLiteral("WeChat")},
        {QStringLiteral("zhihu"), QStringLiteral("知乎")},
    };
    // A source that is present wins even when it is blank; the host is used only when there is no
    // source at all. Blank text then gets the app's default label.
    const QString text = TextUtil::trimmed(source ? *source : host);
    if (text.isEmpty())
        return QStringLiteral("Quorrel");
    // The table's keys are lower case, so the text is lowered before the lookup.
    const auto known = sites.constFind(text.toLower());
    if (known != sites.cend())
        return *known;
    if (text.contains(QLatin1Char('.'))) {
        QStringList pieces = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        // The site's own name, not the host's first label: "www", a mobile "m" and a language
        // ("en", "zh-cn") in front of a name and its ending are no names.
        static const QRegularExpression prefix(QStringLiteral("^(www\\d*|m|mobile|[a-z]{2}(-[a-z]{2}|-han[st])?)$"),
                                               QRegularExpression::CaseInsensitiveOption);
        while (pieces.size() > 2 && prefix.match(pieces.first()).hasMatch())
            pieces.removeFirst();
        // Text made only of dots leaves no pieces, and `first()` on an empty list is not allowed.
        QString first = pieces.isEmpty() ? text : pieces.first();
        if (const auto site = sites.constFind(first.toLower()); site != sites.cend())
            return *site;
        first.replace(QLatin1Char('-'), QLatin1Char(' '));
        QStringList words = first.split(QLatin1Char(' '));
        for (QString &w : words)
            if (!w.isEmpty())
                w = w.left(1).toUpper() + w.mid(1).toLower();
        return words.join(QLatin1Char(' '));
    }
    // Text without a dot is taken as a name already written as intended: only its first letter is
    // raised and the rest keeps its case.
    return text.left(1).toUpper() + text.mid(1);
}

QString libraryTypeLabel(const QString &kind, NativeAppLanguage language)
{
    static const QHash<QString, L> keys{{QStringLiteral("doc"), L::addDoc},       {QStringLiteral("canvas"), L::addCanvas},
                                        {QStringLiteral("table"), L::addTable},   {QStringLiteral("link"), L::addLink},
                                        {QStringLiteral("sticker"), L::addSticker}, {QStringLiteral("image"), L::addImage}};
    // A kind missing from the table is labelled as a document.
    return WorkspaceCopy::t(keys.value(kind, L::addDocument), language);
}

QString compactTaskReminder(const std::optional<QDateTime> &date)
{
    return date ? date->toLocalTime().toString(QStringLiteral("MM-dd HH:mm")) : QString();
}

double libraryNoteHue(const QUuid &id)
{
    // The hue is computed from the id's own text rather than with `qHash`, whose seed can differ
    // between runs, so an item keeps its colour. Changing the text form of the id, even its case,
    // would change the hues.
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : id.toString(QUuid::WithoutBraces).toLower().toUtf8()) {
        hash ^= quint64(quint8(byte));
        // Overflow is expected: unsigned arithmetic wraps around. The remainder below brings the
        // result to a whole number from 0 to 359.
        hash *= 1099511628211ULL;
    }
    return double(hash % 360);
}

namespace {
// The interface language whose locale the dates are written in: the words come from its text tables.
NativeAppLanguage languageOf(const QLocale &locale)
{
    for (const NativeAppLanguage &language : NativeAppLanguage::allCases()) {
        const QLocale own = language.locale();
        // Chinese is matched by script as well, since the language alone does not tell simplified
        // from traditional. For other languages a different territory still matches, and a
        // language without a match falls back to English.
        if (own.language() == locale.language()
            && (locale.language() != QLocale::Chinese || own.script() == locale.script()))
            return language;
    }
    return NativeAppLanguage::english;
}
} // namespace

QString trashRelative(const QDateTime &date, const QDateTime &now, const QLocale &locale)
{
    const auto text = [&](L key) { return WorkspaceCopy::t(key, languageOf(locale)); };
    // Counts elapsed seconds, not calendar days. 59 seconds is still "just now", 60 is one minute,
    // and 7199 is one hour because the division drops the rest. A date in the future gives a
    // negative number and also reads as "just now".
    const qint64 n = date.secsTo(now);
    if (n <= 59)
        return text(L::relJustNow);
    if (n <= 3599)
        return text(L::relMinutesAgo).arg(n / 60);
    if (n <= 86399)
        return text(L::relHoursAgo).arg(n / 3600);
    // Covers 24 hours up to just under 48 hours, whatever the clock says. Older dates are written
    // as month and day.
    if (n <= 172799)
        return text(L::relYesterday);
    return DateText::format(date.toLocalTime().date(), QStringLiteral("MMMd"), locale);
}

QString trashDateTime(const QDateTime &date, const QDateTime &now, const QLocale &locale)
{
    const auto text = [&](L key) { return WorkspaceCopy::t(key, languageOf(locale)); };
    // Compares calendar days in local time, unlike `trashRelative()`. At 23:50, a date twenty
    // minutes ahead is already "tomorrow". Both sides must be converted before the day is taken,
    // or a date near midnight could fall on the wrong one.
    const QDate day = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today) {
        // The locale's own short time: "9:30 PM" where the clock has twelve hours.
        return text(L::relTodayAt).arg(locale.toString(date.toLocalTime().time(), QLocale::ShortFormat));
    }
    if (day == today.addDays(1))
        return text(L::relTomorrow);
    return DateText::format(day, QStringLiteral("MMMd"), locale);
}

} // namespace WorkspaceRules
