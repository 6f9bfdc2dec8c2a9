/*
 * Creates new workspace items from a filled-in sheet, from one-click commands and from a blank tab
 * that gives way to an item. A target folder is worked out first, the matching store call is
 * awaited, and a row that comes back is selected and followed by a toast. The view model can be
 * destroyed during an await, so the coroutines hold a QPointer to it and test it before they touch
 * members again. Some store calls answer with an optional item and others with a bool; a filled
 * optional counts as success.
 */
#include "WorkspaceVM.h"

#include "Backend/NativeUploadPreparation.h"
#include "Store/NativeAppState.h"
#include "Texts/AppCopy.h"
#include "WorkspaceUploads.h"

#include <QFileInfo>

namespace {

QString firstTableFieldName()
{
    return WorkspaceCopy::t(L::tableFirstFieldName, NativeLocalization::currentLanguage());
}

// Turns an empty field into an absent value, so the store can tell "not given" from a text. Only
// length counts: a single space is passed on as it is.
std::optional<QString> unlessEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// The open folder wins, then the default one if preferDefault asks for it, then the first in the
// list. With folders A and B, B the default and neither open, true gives B and false gives A. The
// result is empty only when no folder is active and the list is empty, so callers must test it
// before dereferencing.
std::optional<QUuid> WorkspaceVM::targetFolderForCreation(bool preferDefault) const
{
    if (const auto folder = activeFolder())
        return folder->id;
    const auto &folders = storeFolders();
    if (preferDefault)
        for (const FavoriteFolder &f : folders)
            if (f.isDefault)
                return f.id;
    if (!folders.isEmpty())
        return folders.first().id;
    return std::nullopt;
}

WorkspaceRecord WorkspaceVM::newLibraryRecord(const NativeLibraryItem &item, const std::optional<QUuid> &folderId) const
{
    // No folder becomes an empty set, not a set holding a null id.
    return WorkspaceRecord::ofLibrary(item, folderId ? QSet<QUuid>{*folderId} : QSet<QUuid>());
}

void WorkspaceVM::openAddMenu()
{
    // The section's first option is the preselected type; a section without options leaves the
    // composer as it was.
    const QList<AddItemType> options = addItemOptions(m_section);
    if (!options.isEmpty())
        setComposer(options.first());
}

WorkspaceVM::SheetFields WorkspaceVM::sheetFields(AddItemType type)
{
    SheetFields f;
    // There is no default label: a type without a case here gets the untouched SheetFields.
    switch (type) {
    case AddItemType::later:
    case AddItemType::todo: f.title = f.url = f.notes = f.priority = f.reminder = true; break;
    case AddItemType::link: f.title = f.url = f.notes = true; break;
    case AddItemType::sticker: f.title = f.notes = true; break;
    case AddItemType::image: f.title = f.notes = f.file = true; break;
    // The upload call takes no note.
    case AddItemType::document: f.title = f.file = true; break;
    case AddItemType::folder: f.title = f.emojiAndHue = true; break;
    // Created empty, but the sheet looks like every other: title, address and notes.
    case AddItemType::doc:
    case AddItemType::canvas:
    case AddItemType::table: f.title = f.url = f.notes = true; break;
    }
    return f;
}

// Runs one sheet submission from the folder check to the toast. The request is taken by value, so
// its fields live in the coroutine frame and stay valid across the awaits. The answer is true only
// when the store reported success and the view model still exists.
QCoro::Task<bool> WorkspaceVM::create(AddItemType type, CreateRequest request)
{
    QPointer<WorkspaceVM> self(this);
    NativeAppState &store = m_appState;
    const std::optional<QUuid> folder = targetFolderForCreation(true);
    // These four can go on without a folder: createCanvas() takes the optional as it is, and the
    // other three calls are not given it. The remaining cases dereference folder, which the check
    // below makes legal.
    const bool needsFolder = type != AddItemType::later && type != AddItemType::todo && type != AddItemType::canvas
        && type != AddItemType::folder;
    // Said out loud: the sheet stays open on a refusal and shows this toast's text.
    if (needsFolder && !folder) {
        showNoFolderToast();
        co_return false;
    }
    // The upload branch dereferences filePath, so a missing one has to end here.
    if ((type == AddItemType::image || type == AddItemType::document) && !request.filePath)
        co_return false;

    // Items that come back as a row are selected; the rest report a flag.
    // Arguments as named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    const std::optional<QString> notes = unlessEmpty(request.notes);
    const std::optional<QString> title = unlessEmpty(request.title);
    const std::optional<QString> noSource;
    const QString fieldName = firstTableFieldName();
    const QStringList noTags;
    // Both start out as failure. A branch sets one of them, and a filled item is turned into ok
    // after the switch.
    std::optional<NativeLibraryItem> item;
    bool ok = false;
    switch (type) {
    case AddItemType::later:
        ok = co_await store.createReadLaterAsync(request.title, request.url, notes, request.priority,
                                                 request.remindAt);
        break;
    case AddItemType::todo:
        ok = co_await store.createTaskAsync(request.title, request.url, notes, request.priority, request.remindAt);
        break;
    case AddItemType::doc: item = co_await store.createDoc(*folder); break;
    case AddItemType::canvas: item = co_await store.createCanvas(folder); break;
    case AddItemType::table: item = co_await store.createTable(*folder, fieldName); break;
    case AddItemType::sticker: item = co_await store.createLibrarySticker(*folder, title, notes, noSource); break;
    case AddItemType::link: {
        const QSet<QUuid> folders{*folder};
        ok = co_await store.saveLibraryLink(request.title, request.url, request.notes, folders);
        break;
    }
    case AddItemType::folder:
        ok = co_await store.createFolderAsync(request.title, request.hue, request.emoji, std::nullopt);
        break;
    case AddItemType::image:
    case AddItemType::document: {
        const bool image = type == AddItemType::image;
        const QString path = *request.filePath;
        const WorkspaceUploads::ReadFile file = co_await WorkspaceUploads::read(path, image);
        // The read is a suspension of its own, so a window closed during it starts no upload.
        if (!self)
            co_return false;
        // Only tooLarge has a text of its own, built from the limit the read handed back; other
        // failures share the general error text.
        if (file.failure != WorkspaceUploads::ReadFile::Failure::none) {
            self->showToast(file.failure == WorkspaceUploads::ReadFile::Failure::tooLarge
                                ? NativeUploadPreparation::tooLargeText(file.limit)
                                : self->storeErrorText());
            co_return false;
        }
        const QString fileName = QFileInfo(path).fileName();
        // At most the first 4096 bytes go along with the name; a shorter file is passed whole.
        const QString mime = WorkspaceUploads::mimeType(fileName, file.data.left(4096));
        // An untitled upload is called after its file: /docs/plan.pdf becomes plan.pdf. A document
        // also passes fileName by itself, so a typed title does not displace it.
        const QString uploadTitle = request.title.isEmpty() ? fileName : request.title;
        const QSet<QUuid> folders{*folder};
        if (image)
            ok = co_await store.addLibraryImage(file.data, mime, uploadTitle, folders, notes, noTags);
        else
            ok = co_await store.addLibraryDocument(file.data, mime, fileName, uploadTitle, folders, noTags);
        break;
    }
    }
    if (!self)
        co_return false;
    if (item) {
        // The record is built from the returned row and the folder given to the store, so it can
        // be selected without being looked up in the lists.
        ok = true;
        self->select(self->newLibraryRecord(*item, folder));
    }
    // The sheet closes on success only, so what was typed is not lost to a refusal.
    if (ok)
        self->setComposer(std::nullopt);
    self->showToast(ok ? self->text(L::sync) : self->storeErrorText());
    co_return ok;
}

// Works through self alone. It is dereferenced before the first await, so it must be alive at the
// call, and folder must be set for every type but canvas.
QCoro::Task<void> WorkspaceVM::runCreateQuick(QPointer<WorkspaceVM> self, AddItemType type, std::optional<QUuid> folder,
                                              bool navigates)
{
    NativeAppState &store = self->m_appState;
    const QString fieldName = firstTableFieldName();
    const std::optional<QString> none;
    std::optional<NativeLibraryItem> item;
    switch (type) {
    case AddItemType::doc: item = co_await store.createDoc(*folder); break;
    case AddItemType::table: item = co_await store.createTable(*folder, fieldName); break;
    case AddItemType::sticker: item = co_await store.createLibrarySticker(*folder, none, none, none); break;
    case AddItemType::canvas: item = co_await store.createCanvas(folder); break;
    // Types without a quick command end here, with no store call and no toast.
    default: co_return;
    }
    if (!self)
        co_return;
    if (!item) {
        self->showToast(self->storeErrorText());
        co_return;
    }
    // The in-folder commands move to the folder that received the item; the canvas command stays
    // in the present section.
    if (navigates)
        self->navigate(WorkspaceSection::library, folder);
    self->select(self->newLibraryRecord(*item, folder));
    self->showToast(self->text(L::sync));
}

void WorkspaceVM::showNoFolderToast()
{
    showToast(WorkspaceCopy::t(L::createFolderFirst, NativeLocalization::currentLanguage()));
}

// With no folder open the first in the list is used, even if another is the default. The task is
// not awaited: a QCoro task starts at once and runs on after this returns, reporting by toast.
void WorkspaceVM::createInFolderQuick(AddItemType type)
{
    // Nothing is created without a folder, and the user is told why.
    if (const auto folder = targetFolderForCreation(false))
        runCreateQuick(QPointer<WorkspaceVM>(this), type, folder, true);
    else
        showNoFolderToast();
}

void WorkspaceVM::createDocQuick()
{
    createInFolderQuick(AddItemType::doc);
}

void WorkspaceVM::createTableQuick()
{
    createInFolderQuick(AddItemType::table);
}

void WorkspaceVM::createStickerQuick()
{
    createInFolderQuick(AddItemType::sticker);
}

void WorkspaceVM::createCanvasQuick()
{
    // A canvas can exist without a folder, so an empty target is passed on here instead of being
    // refused.
    runCreateQuick(QPointer<WorkspaceVM>(this), AddItemType::canvas, targetFolderForCreation(true), false);
}

// Replaces a blank tab with a new item. The blank tab is closed only after the new record has been
// selected, and a failure leaves it open.
QCoro::Task<bool> WorkspaceVM::createBlankTabItem(AddItemType type, QUuid blankID)
{
    // Turning away other types here is what lets the default label below stand for sticker alone.
    if (type != AddItemType::doc && type != AddItemType::canvas && type != AddItemType::table
        && type != AddItemType::sticker)
        co_return false;
    QPointer<WorkspaceVM> self(this);
    NativeAppState &store = m_appState;
    const std::optional<QUuid> folder = targetFolderForCreation(true);
    if (!folder && type != AddItemType::canvas) {
        showToast(text(L::dataError));
        co_return false;
    }
    const QString fieldName = firstTableFieldName();
    const std::optional<QString> none;
    std::optional<NativeLibraryItem> item;
    switch (type) {
    case AddItemType::doc: item = co_await store.createDoc(*folder); break;
    case AddItemType::canvas: item = co_await store.createCanvas(folder); break;
    case AddItemType::table: item = co_await store.createTable(*folder, fieldName); break;
    default: item = co_await store.createLibrarySticker(*folder, none, none, none); break;
    }
    // With the view model gone the answer still tells whether the store made the item, where
    // create() answers false.
    if (!self)
        co_return bool(item);
    if (!item) {
        self->showToast(self->storeErrorText());
        co_return false;
    }
    // Only a canvas can get here without a folder, and then there is none to move to.
    if (folder)
        self->navigate(WorkspaceSection::library, folder);
    self->select(self->newLibraryRecord(*item, folder));
    self->closeTab(blankID);
    self->showToast(self->text(L::sync));
    co_return true;
}
