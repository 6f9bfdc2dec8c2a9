/*
 * Decides, without any widget, what the detail panel offers, shows and names. For a blank tab, the
 * typed text becomes a list of entries, each entry is turned into a title, subtitle and icon, and
 * two index functions keep the highlight inside the list. For the folded rail, a tab is first
 * resolved to its record, and the pair then yields a glyph or a favicon source. The functions work
 * on their arguments and keep no state between calls, apart from one constant list.
 */
#include "DetailRules.h"

#include "DesignSystem/KindVisuals.h"
#include "Workspace/WorkspaceTypes.h"

#include <algorithm>

namespace DetailRules {

QString chipTitle(const DetailTab &tab, NativeAppLanguage language)
{
    if (tab.isBlank)
        return WorkspaceCopy::t(L::newTab, language);
    if (!tab.title.isEmpty())
        return tab.title;
    return WorkspaceCopy::t(L::docUntitled, language);
}

std::optional<QUrl> blankTabURL(const QString &text)
{
    QString candidate = text.trimmed();
    if (candidate.isEmpty())
        return std::nullopt;
    if (std::any_of(candidate.cbegin(), candidate.cend(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    // Tests for "://" instead of asking QUrl for a scheme, because "example.com:8080" would parse
    // with "example.com" as its scheme.
    if (!candidate.contains(u"://"))
        candidate.prepend(u"https://");
    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    const QString host = url.host().toLower();
    if (host.isEmpty() || !host.contains(u'.') || host.startsWith(u'.') || host.endsWith(u'.'))
        return std::nullopt;
    return url;
}

// Equality of entries compares this string, so the prefix keeps the kinds apart, and two record
// entries are equal when their ids match, even if their contents differ.
QString BlankTabEntry::id() const
{
    switch (kind) {
    case Kind::create: return QStringLiteral("create-") + rawValue(type);
    case Kind::link: return QStringLiteral("link-") + url.toString(QUrl::FullyEncoded);
    case Kind::record: return QStringLiteral("record-") + (record ? record->id().toString(QUuid::WithoutBraces).toUpper() : QString());
    }
    return {};
}

const QList<AddItemType> &blankTabCreates()
{
    // Built on first use and returned by reference; its order is the order in which the entries
    // are listed.
    static const QList<AddItemType> creates{AddItemType::doc, AddItemType::canvas, AddItemType::table,
                                            AddItemType::sticker};
    return creates;
}

namespace {

// The parts are joined by spaces, so a query can match across them: "me example" finds the title
// "Read me" with the domain "example.com".
QString searchText(const WorkspaceRecord &record)
{
    QStringList parts;
    if (const auto title = record.title())
        parts << *title;
    parts << record.domain();
    if (const auto url = record.url())
        parts << *url;
    return parts.join(u' ');
}

BlankTabEntry createEntry(AddItemType type)
{
    BlankTabEntry e;
    e.kind = BlankTabEntry::Kind::create;
    e.type = type;
    return e;
}

} // namespace

QList<BlankTabEntry> blankTabEntries(const QString &query, const QList<WorkspaceRecord> &later,
                                     const QList<WorkspaceRecord> &todo, const QList<WorkspaceRecord> &library,
                                     NativeAppLanguage language)
{
    QList<BlankTabEntry> entries;
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        for (AddItemType type : blankTabCreates())
            entries << createEntry(type);
        return entries;
    }
    const QString needle = trimmed.toLower();
    // Parsed from the trimmed text, not the lowercased needle, because the path of an address can
    // be case-sensitive.
    if (const auto url = blankTabURL(trimmed)) {
        BlankTabEntry e;
        e.kind = BlankTabEntry::Kind::link;
        e.url = *url;
        entries << e;
    }
    int matches = 0;
    for (const auto *list : {&later, &todo, &library}) {
        for (const WorkspaceRecord &record : *list) {
            // Leaves only the inner loop, but the count carries over, so later lists stop at their
            // first record. Six matches in read-later leave room for two more from the other lists
            // together.
            if (matches >= blankTabRecordLimit)
                break;
            if (!searchText(record).toLower().contains(needle))
                continue;
            BlankTabEntry e;
            e.kind = BlankTabEntry::Kind::record;
            e.record = record;
            entries << e;
            ++matches;
        }
    }
    // These come after the records and don't count towards the limit.
    for (AddItemType type : blankTabCreates())
        if (WorkspaceCopy::t(addItemLabelKey(type), language).toLower().contains(needle))
            entries << createEntry(type);
    return entries;
}

EntryLook blankTabEntryLook(const BlankTabEntry &entry, NativeAppLanguage language)
{
    EntryLook look;
    switch (entry.kind) {
    case BlankTabEntry::Kind::create:
        look.title = WorkspaceCopy::t(addItemLabelKey(entry.type), language);
        look.icon = addItemIcon(entry.type);
        return look;
    case BlankTabEntry::Kind::link:
        look.title = WorkspaceCopy::t(L::blankTabOpenLink, language);
        look.subtitle = entry.url.host().isEmpty() ? entry.url.toString(QUrl::FullyEncoded) : entry.url.host();
        look.icon = AppIcon::Globe;
        return look;
    case BlankTabEntry::Kind::record:
        break;
    }
    // A record entry must carry its record, as blankTabEntries() ensures; dereferencing an empty
    // optional is undefined.
    const WorkspaceRecord &record = *entry.record;
    const QString title = record.title().value_or(QString());
    look.title = title;
    if (const QString domain = record.domain(); !domain.isEmpty())
        look.subtitle = domain;
    // Read-later and to-do records are finished here, before the untitled fallback and the lookup
    // by library kind.
    switch (record.kind) {
    case WorkspaceRecord::Kind::later: look.icon = AppIcon::BookmarkSimple; return look;
    case WorkspaceRecord::Kind::todo: look.icon = AppIcon::Check; return look;
    default: break;
    }
    if (look.title.isEmpty())
        look.title = WorkspaceCopy::t(L::docUntitled, language);
    const QString kind = record.libraryKind();
    if (kind == u"link") {
        look.icon = AppIcon::Globe;
        return look;
    }
    // A document's look depends on its document type as well; other kinds are looked up by the
    // kind word alone.
    const LibraryTypeVisual::Style style =
        kind == u"document" ? LibraryTypeVisual::document(record.documentType()) : LibraryTypeVisual::kind(kind);
    look.icon = style.icon;
    look.tint = style.tint;
    return look;
}

// With 5 entries, a step of 1 from 4 gives 5 % 5 = 0. A step of -1 from 0 gives -1, which C++
// keeps negative under %, so 5 is added to reach 4. A highlight left over from a longer list is
// clamped first, and an empty list returns early, which avoids dividing by zero.
int movedHighlight(int highlight, int step, int count)
{
    if (count <= 0)
        return highlight;
    return ((clampedHighlight(highlight, count) + step) % count + count) % count;
}

int clampedHighlight(int highlight, int count)
{
    // std::clamp needs its lower bound no greater than its upper one, and an empty list would give
    // 0 and -1.
    if (count <= 0)
        return 0;
    return std::clamp(highlight, 0, count - 1);
}

std::optional<WorkspaceRecord> railTabRecord(const DetailTab &tab, const QList<WorkspaceRecord> &later,
                                             const QList<WorkspaceRecord> &todo,
                                             const QList<WorkspaceRecord> &library,
                                             const QList<WorkspaceRecord> &trash)
{
    const QUuid id = tab.recordID.value_or(tab.id);
    // The first match wins, so a record in one of the live lists is preferred to one in the trash
    // with the same id.
    for (const auto *list : {&later, &todo, &library, &trash})
        for (const WorkspaceRecord &record : *list)
            if (record.id() == id)
                return record;
    return std::nullopt;
}

// The order of the tests matters: a blank tab is settled before its record is looked at, and the
// code after the record check may dereference it.
RailTabVisual railTabVisual(const DetailTab &tab, const std::optional<WorkspaceRecord> &record)
{
    RailTabVisual v;
    auto glyph = [&](AppIcon icon, std::optional<ThemedColor> tint = std::nullopt) {
        v.kind = RailTabVisual::Kind::glyph;
        v.icon = icon;
        v.tint = tint;
        return v;
    };
    auto favicon = [&](std::optional<QUrl> page) {
        v.kind = RailTabVisual::Kind::favicon;
        v.pageURL = std::move(page);
        // This lambda also serves tabs without a record, hence the check.
        if (record && record->deferred)
            v.preferred = record->deferred->faviconURL;
        return v;
    };
    if (tab.isBlank)
        return glyph(AppIcon::Plus);
    if (!record)
        return favicon(tab.browserURL);
    switch (record->kind) {
    case WorkspaceRecord::Kind::later: return glyph(AppIcon::BookmarkSimple);
    case WorkspaceRecord::Kind::todo: return glyph(AppIcon::Check);
    case WorkspaceRecord::Kind::library:
    case WorkspaceRecord::Kind::trash: break;
    }
    QString kind;
    // A trashed record keeps its former kind in its trash data. If none is stored, the word stays
    // empty and goes to the general lookup below.
    if (record->kind == WorkspaceRecord::Kind::library)
        kind = record->libraryKind();
    else if (record->trash && record->trash->libraryKind)
        kind = *record->trash->libraryKind;
    if (kind == u"link") {
        std::optional<QUrl> page;
        if (const auto url = record->url()) {
            // An address that fails strict parsing is dropped, but the visual stays a favicon,
            // just without a page.
            const QUrl parsed(*url, QUrl::StrictMode);
            if (parsed.isValid())
                page = parsed;
        }
        return favicon(page);
    }
    const LibraryTypeVisual::Style style =
        kind == u"document" ? LibraryTypeVisual::document(record->documentType()) : LibraryTypeVisual::kind(kind);
    return glyph(style.icon, style.tint);
}

QString previewType(const WorkspaceRecord &record)
{
    return record.documentType().value_or(QStringLiteral("document"));
}

// With type "pdf", "C:\docs\Report.PDF" gives "Report.PDF", "notes" gives "notes.pdf", and "docs/"
// has an empty last part and gives "document.pdf".
QString previewCopyName(const std::optional<QString> &storedName, const QString &type)
{
    const QString extension = u'.' + type;
    QString name;
    if (storedName) {
        // Either separator: names come from other systems too.
        QString last = *storedName;
        last.replace(u'\\', u'/');
        last = last.section(u'/', -1);
        // "." and ".." name directories, so they count as no name at all.
        if (!last.isEmpty() && last != u"." && last != u"..")
            name = last;
    }
    if (name.isEmpty())
        return QStringLiteral("document") + extension;
    if (!name.toLower().endsWith(extension.toLower()))
        name += extension;
    return name;
}

} // namespace DetailRules
