/*
 * Turns workspace records into the data a mention shows, lists the records that can be mentioned,
 * and opens one by its id. Lookups go through two hashes from id to list position, one for the
 * library and one for the trash, which are refreshed on demand and shared by display and open. A
 * display also carries image addresses, which prefetch passes to the media centre ahead of time.
 */
#include "DocMentionSupport.h"

#include "DesignSystem/KindVisuals.h"
#include "Documents/DocMentionMedia.h"
#include "Texts/AppCopy.h"
#include "Workspace/WorkspaceRules.h"
#include "Store/NativeAppState.h"
#include "Workspace/WorkspaceVM.h"

QList<QUrl> MentionDisplay::faviconCandidates() const
{
    return faviconHost.isEmpty() ? QList<QUrl>{} : MentionMediaCenter::faviconCandidates(faviconHost);
}

// The record's own image comes first and the favicons follow. An empty or invalid image address is
// left out, so the list may be empty.
QList<QUrl> MentionDisplay::mediaURLs() const
{
    QList<QUrl> urls;
    const QUrl image(imageURL);
    if (!imageURL.isEmpty() && image.isValid())
        urls.append(image);
    urls.append(faviconCandidates());
    return urls;
}

// Follows the same preference as mediaURLs: a valid image is requested with the favicons passed
// alongside, otherwise the favicon chain is requested alone.
void MentionDisplay::request(MentionMediaCenter &media) const
{
    const QList<QUrl> favicons = faviconCandidates();
    const QUrl image(imageURL);
    if (!imageURL.isEmpty() && image.isValid())
        media.request(image, favicons);
    else
        media.requestChain(favicons);
}

// Only the title, icon and unavailable flag are set; the other fields keep their defaults.
MentionDisplay DocMentionSupport::removed(const QString &title, AppIcon icon)
{
    MentionDisplay d;
    d.title = title;
    d.icon = icon;
    d.unavailable = true;
    return d;
}

MentionDisplay DocMentionSupport::display(const WorkspaceRecord &record, NativeAppLanguage language, const QString &untitled,
                                          const std::function<QString(const QDateTime &)> &relative)
{
    MentionDisplay d;
    const QString kind = record.libraryKind();
    const std::optional<QString> documentType = record.documentType();
    const std::optional<QString> title = record.title();
    d.title = title && !title->isEmpty() ? *title : untitled;
    // The document type affects the visual only for the kind "document"; other kinds are styled by
    // kind alone.
    const LibraryTypeVisual::Style visual = kind == u"document" ? LibraryTypeVisual::document(documentType) : LibraryTypeVisual::kind(kind);
    d.icon = visual.icon;
    if (visual.tint)
        d.typeColor = visual.tint->current();
    // The document type is tested before the kind, so a record with type "pdf" shows "PDF"
    // whatever its kind. A favicon host is set only for links without a document type.
    if (documentType) {
        d.meta = documentType->toUpper();
        d.documentType = *documentType;
    } else if (kind == u"link") {
        d.meta = record.domain();
        d.faviconHost = record.domain();
    } else if (kind == u"doc") {
        d.meta = QStringLiteral("Quor Doc");
    } else if (kind == u"canvas") {
        d.meta = QStringLiteral("Quor Canvas");
    } else if (kind == u"table") {
        d.meta = QStringLiteral("Quor Table");
    } else if (kind == u"sticker") {
        d.meta = WorkspaceCopy::t(L::addSticker, language);
    } else if (kind == u"image") {
        d.meta = WorkspaceCopy::t(L::addImage, language);
    } else {
        d.meta = WorkspaceCopy::t(L::mentionMetaFile, language);
    }
    if (kind == u"sticker")
        d.noteHue = WorkspaceRules::libraryNoteHue(record.id());
    QString text;
    // An empty body counts as missing, so the note is used instead; with neither, the snippet is
    // empty.
    if (record.library && record.library->bodyText && !record.library->bodyText->isEmpty())
        text = *record.library->bodyText;
    else if (const auto note = record.note())
        text = *note;
    d.snippet = text.left(140);
    // The callback may be empty, and calling an empty std::function throws, so it is tested along
    // with the date.
    if (record.library && record.library->updatedAt && relative)
        d.updatedText = relative(*record.library->updatedAt);
    // Stored fully encoded, because mediaURLs and request parse the string back into a QUrl.
    if (const auto preview = record.previewImageURL())
        d.imageURL = preview->toString(QUrl::FullyEncoded);
    return d;
}

DocMentionDirectory::DocMentionDirectory(WorkspaceVM &vm, const QUuid &documentId, QObject *parent)
    : QObject(parent), m_vm(vm), m_documentId(documentId)
{
    // The signal only sets a flag. Several changes in a row therefore cost one rebuild, at the
    // next lookup.
    connect(&vm, &WorkspaceVM::recordsChanged, this, [this] { m_stale = true; });
}

// An indexed position is only a hint: it must lie inside the list and still hold the same id, or
// the result is null rather than another record. The returned pointer leads into `list` and lasts
// only while that list is unchanged.
const WorkspaceRecord *DocMentionDirectory::find(const QHash<QUuid, qsizetype> &index, const QList<WorkspaceRecord> &list, const QUuid &id) const
{
    const auto it = index.constFind(id);
    if (it == index.constEnd() || *it >= list.size())
        return nullptr;
    return list.at(*it).id() == id ? &list.at(*it) : nullptr;
}

// Must run before find, which reads the hashes as they are. A changed size of either list forces a
// rebuild even when the flag is clear: 10 indexed records against 11 in the list is enough.
void DocMentionDirectory::rebuild() const
{
    // The index also goes stale when the list was rebuilt without a signal reaching us yet.
    if (!m_stale && m_librarySize == m_vm.libraryRecords().size() && m_trashSize == m_vm.trashRecords().size())
        return;
    m_library.clear();
    m_trash.clear();
    const QList<WorkspaceRecord> &library = m_vm.libraryRecords();
    for (qsizetype i = 0; i < library.size(); ++i)
        m_library.insert(library.at(i).id(), i);
    const QList<WorkspaceRecord> &trash = m_vm.trashRecords();
    for (qsizetype i = 0; i < trash.size(); ++i)
        m_trash.insert(trash.at(i).id(), i);
    m_librarySize = library.size();
    m_trashSize = trash.size();
    m_stale = false;
}

QList<DocMentionRecord> DocMentionDirectory::mentionRecords() const
{
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    const QString untitled = WorkspaceCopy::t(L::docUntitled, language);
    QHash<QUuid, QString> folderNames;
    for (const FavoriteFolder &f : m_vm.appState().folders())
        folderNames.insert(f.id, f.displayName());
    QList<DocMentionRecord> out;
    for (const WorkspaceRecord &r : m_vm.libraryRecords()) {
        // A document is not offered as a mention of itself.
        if (r.kind != WorkspaceRecord::Kind::library || r.id() == m_documentId)
            continue;
        DocMentionRecord m;
        m.id = r.id();
        const std::optional<QString> title = r.title();
        m.title = title && !title->isEmpty() ? *title : untitled;
        m.kind = r.libraryKind();
        m.domain = r.domain();
        if (r.library) {
            m.body = r.library->bodyText.value_or(QString());
            // A record that has never been updated falls back to its creation date.
            m.updatedAt = r.library->updatedAt ? *r.library->updatedAt : r.library->createdAt;
        }
        // Folder ids with no matching folder are dropped, and the names keep the order of the
        // record's ids.
        for (const QUuid &folder : r.folderIds)
            if (const auto it = folderNames.constFind(folder); it != folderNames.constEnd())
                m.folderNames.append(*it);
        out.append(m);
    }
    return out;
}

// Tries the library first, then the trash. An id that doesn't parse, or is in neither list, gives
// the generic unavailable text, so the caller gets a display in every case.
MentionDisplay DocMentionDirectory::display(const QString &itemId) const
{
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    const QString removedText = WorkspaceCopy::t(L::mentionUnavailable, language);
    const QUuid id = QUuid::fromString(itemId);
    if (id.isNull())
        return DocMentionSupport::removed(removedText, AppIcon::Sticker);
    rebuild();
    if (const WorkspaceRecord *r = find(m_library, m_vm.libraryRecords(), id))
        return DocMentionSupport::display(*r, language, WorkspaceCopy::t(L::docUntitled, language),
                                          [this](const QDateTime &d) { return m_vm.relativeTime(d); });
    // A trashed record keeps its own title, so the reader can still tell what was mentioned, but
    // it is marked unavailable.
    if (const WorkspaceRecord *r = find(m_trash, m_vm.trashRecords(), id)) {
        const std::optional<QString> title = r->title();
        return DocMentionSupport::removed(title && !title->isEmpty() ? *title : removedText, AppIcon::Trash);
    }
    return DocMentionSupport::removed(removedText, AppIcon::Sticker);
}

// Looks only in the library, so a trashed record returns false, as does an unknown or malformed
// id. True means the record was found and passed on to be opened.
bool DocMentionDirectory::open(const QString &itemId) const
{
    const QUuid id = QUuid::fromString(itemId);
    if (id.isNull())
        return false;
    rebuild();
    const WorkspaceRecord *r = find(m_library, m_vm.libraryRecords(), id);
    if (!r)
        return false;
    // Copied first because `r` points into the view model's list; if opening changes that list,
    // the pointer could dangle.
    const WorkspaceRecord record = *r;
    m_vm.open(record, false);
    return true;
}

// Each mention goes through display, so trashed and unknown items carry no image or favicon
// address. An item mentioned twice is requested twice.
void DocMentionDirectory::prefetch(const QList<DocBlockModel> &blocks, MentionMediaCenter &media) const
{
    for (const DocBlockModel &b : blocks)
        for (const DocInline &run : b.inline_)
            if (run.isMention())
                display(run.itemId()).request(media);
}
