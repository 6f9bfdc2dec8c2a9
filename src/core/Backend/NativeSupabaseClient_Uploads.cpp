// Image and document items: the item row first, then the stored files and their
// asset rows; a failure once the row exists takes back what was stored and puts
// the row in the trash, so nothing half-made shows in the library.

#include "NativeSupabaseClient_Data.h"

#include "NativeUploadPreparation.h"
#include "Support/Clock.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"

#include <QCoroFuture>
#include <QtConcurrent>
#include <algorithm>
#include <exception>

using namespace SupabaseData;
namespace Prep = NativeUploadPreparation;

namespace {

// ---- Request records ----

struct LibraryImageCreate {
    // The fields become arguments of the same database function that LibraryDocumentCreate feeds;
    // both bodies go through createUploadItem.
    QString kind = QStringLiteral("image");
    std::optional<QString> title;
    std::optional<QString> bodyText;
    std::optional<QString> sourceURL;
    std::optional<QString> mimeType;
    std::optional<QString> imageURL;
    std::optional<QString> imageNote;
    QList<QUuid> folderIDs;

    QJsonObject toJson(JsonDateStyle style) const
    {
        // Empty values are left out of the metadata instead of being stored as empty text. The
        // note is trimmed first, so one made only of spaces is dropped too.
        QMap<QString, QString> metadata;
        if (mimeType && !mimeType->isEmpty())
            metadata.insert(QStringLiteral("upload_mime_type"), *mimeType);
        if (imageURL && !imageURL->isEmpty())
            metadata.insert(QStringLiteral("image_url"), *imageURL);
        const QString note = TextUtil::trimmed(imageNote.value_or(QString()));
        if (!note.isEmpty())
            metadata.insert(QStringLiteral("user_note"), note);
        return JsonWriter(style)
            .value(u"p_kind", kind)
            .optional(u"p_title", title)
            .optional(u"p_body_text", bodyText)
            .optional(u"p_source_url", sourceURL)
            .value(u"p_metadata", metadata)
            .value(u"p_folder_ids", folderIDs)
            .object();
    }
};

struct LibraryImageAssetCreate {
    QUuid itemID;
    QString storagePath;
    QString assetRole;
    QString mimeType;
    qint64 byteSize = 0;
    qint64 width = 1;
    qint64 height = 1;
    qint64 sortOrder = 0;

    QJsonObject toJson(JsonDateStyle style) const
    {
        return JsonWriter(style)
            .value(u"item_id", itemID)
            .value(u"storage_path", storagePath)
            .value(u"asset_role", assetRole)
            .value(u"mime_type", mimeType)
            .value(u"byte_size", byteSize)
            .value(u"width", width)
            .value(u"height", height)
            .value(u"sort_order", sortOrder)
            .object();
    }
};

struct LibraryDocumentMetadata {
    QString documentType;
    QString fileName;
    QString fileExtension;
    QString mimeType;
    qint64 byteSize = 0;
    QString fileHash;

    QJsonObject toJson(JsonDateStyle style) const
    {
        return JsonWriter(style)
            .value(u"document_type", documentType)
            .value(u"file_name", fileName)
            .value(u"file_extension", fileExtension)
            .value(u"mime_type", mimeType)
            .value(u"byte_size", byteSize)
            .value(u"file_hash", fileHash)
            .object();
    }
};

struct LibraryDocumentCreate {
    QString kind = QStringLiteral("document");
    std::optional<QString> title;
    std::optional<QString> bodyText;
    std::optional<QString> sourceURL;
    LibraryDocumentMetadata metadata;
    QList<QUuid> folderIDs;

    QJsonObject toJson(JsonDateStyle style) const
    {
        return JsonWriter(style)
            .value(u"p_kind", kind)
            .optional(u"p_title", title)
            .optional(u"p_body_text", bodyText)
            .optional(u"p_source_url", sourceURL)
            .value(u"p_metadata", metadata.toJson(style))
            .value(u"p_folder_ids", folderIDs)
            .object();
    }
};

// A document has one stored file, so the role defaults to original and the order stays 0. Unlike
// an image row it carries a checksum, the same digest that goes into the item's metadata as
// file_hash.
struct LibraryDocumentAssetCreate {
    QUuid itemID;
    QString storagePath;
    QString assetRole = QStringLiteral("original");
    QString mimeType;
    qint64 byteSize = 0;
    QString checksum;
    qint64 sortOrder = 0;

    QJsonObject toJson(JsonDateStyle style) const
    {
        return JsonWriter(style)
            .value(u"item_id", itemID)
            .value(u"storage_path", storagePath)
            .value(u"asset_role", assetRole)
            .value(u"mime_type", mimeType)
            .value(u"byte_size", byteSize)
            .value(u"checksum", checksum)
            .value(u"sort_order", sortOrder)
            .object();
    }
};

// ---- Helpers ----

// The result, or the exception, of work done on the thread pool.
template <class R>
struct PoolOutcome {
    // One of the two is set once the work has finished, never both.
    std::optional<R> value;
    std::exception_ptr error;
    // Rethrows on the awaiting side what the work threw on the pool. The value is moved out, so
    // take is meant to be called once per outcome.
    R take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

// Starts CPU-heavy work on the thread pool. Deliberately not a coroutine: the
// caller keeps the future in a variable and awaits that, because GCC 12 destroys
// a capturing lambda twice when it is a temporary inside a co_await expression.
template <class F>
QFuture<PoolOutcome<std::invoke_result_t<F>>> startOnPool(F work)
{
    // Catching here keeps the exception's own type: one that escaped into QtConcurrent would
    // surface as a QUnhandledException, and a NativeSupabaseError could no longer be told apart.
    // The lambda owns the work, so whatever that captured lives until the pool has run it.
    return QtConcurrent::run([work = std::move(work)]() mutable {
        PoolOutcome<std::invoke_result_t<F>> o;
        try {
            o.value.emplace(work());
        } catch (...) {
            o.error = std::current_exception();
        }
        return o;
    });
}

// A QSet has no fixed order; sorting by the uppercase text makes the same choice of folders give
// the same list each time.
QList<QUuid> sortedFolderIDs(const QSet<QUuid> &folderIDs)
{
    QList<QUuid> ids(folderIDs.cbegin(), folderIDs.cend());
    std::sort(ids.begin(), ids.end(), [](const QUuid &a, const QUuid &b) { return upper(a) < upper(b); });
    return ids;
}

// A missing title stays missing, while one made only of spaces becomes an empty string.
std::optional<QString> trimmedTitle(const std::optional<QString> &title)
{
    if (!title)
        return std::nullopt;
    return TextUtil::trimmed(*title);
}

// Builds user/item/role/uuid.extension, so a preview ends in preview/, a new UUID and .jpg. Each
// call gives a different path: call it once per file and keep the result for the upload, the asset
// row and the clean-up. Fresh names also suit uploadStorageObject, which does not replace an
// existing object.
QString storagePath(const QUuid &userID, const QUuid &itemID, const QString &role, const QString &extension)
{
    return lower(userID) + u'/' + lower(itemID) + u'/' + role + u'/' + lower(QUuid::createUuid()) + u'.' + extension;
}

// The callback is optional. Percentages are fixed milestones, not measured progress: 5, 25 and 100
// for images, 5, 70 and 100 for documents.
void report(const NativeSupabaseClient::UploadProgress &onProgress, int percent)
{
    if (onProgress)
        onProgress(percent);
}

NativeSupabaseError badRequest(int status, const QString &message)
{
    return NativeSupabaseError::server(status, message);
}

} // namespace

// ---- Shared steps ----

QCoro::Task<NativeLibraryItem> NativeSupabaseClient::createUploadItem(QJsonObject body, NativeAuthSession session)
{
    // The reply has to contain the created row, because its id is needed for the storage paths and
    // for cleaning up after a failure.
    const auto rows = co_await request<QList<NativeLibraryItem>>(
        QStringLiteral("/rest/v1/rpc/save_library_item_to_folders"), "POST", body, session.accessToken,
        kReturnRepresentation, kTimeout);
    co_return firstRow(rows);
}

// Stores the file first and its row second, so no row is written for a file that failed to upload.
// If the row fails or the reply is empty, the file is deleted again and the caller gets the error.
QCoro::Task<void> NativeSupabaseClient::uploadAndInsertLibraryImageAsset(NativeImageVariant variant, QUuid itemID,
                                                                         NativeAuthSession session)
{
    co_await uploadStorageObject(variant.data, variant.path, variant.mimeType, session);

    LibraryImageAssetCreate row;
    row.itemID = itemID;
    row.storagePath = variant.path;
    row.assetRole = variant.role;
    row.mimeType = variant.mimeType;
    row.byteSize = variant.data.size();
    row.width = variant.width;
    row.height = variant.height;
    row.sortOrder = variant.sortOrder;
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // deletion runs after the try block. The failure variables in addLibraryImage and
    // addLibraryDocument serve the same purpose.
    std::exception_ptr failure;
    bool empty = false;
    try {
        const auto rows = co_await request<QList<NativeLibraryAsset>>(
            QStringLiteral("/rest/v1/library_item_assets"), "POST", object(row), session.accessToken,
            kReturnRepresentation, kTimeout);
        empty = rows.isEmpty();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && !empty)
        co_return;
    // A file without its row would be invisible to every later clean-up.
    try {
        co_await deleteStorageObject(variant.path, session);
    } catch (...) {
    }
    // The caller learns why the row failed, not what went wrong while deleting the file.
    if (failure)
        std::rethrow_exception(failure);
    throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
}

// Each step swallows its own errors, so the caller can go on to rethrow the failure that brought
// it here. Known paths are added to those from the asset rows to cover a file that was uploaded
// but never got its row.
QCoro::Task<void> NativeSupabaseClient::cleanupLibraryImageUpload(QUuid itemID, QStringList knownPaths,
                                                                  NativeAuthSession session)
{
    QStringList paths;
    try {
        paths = co_await loadLibraryAssetPaths(itemID, session);
    } catch (...) {
    }
    paths += knownPaths;
    // With the preview recorded in a row, and preview and original passed as known, three entries
    // shrink to two. A known path that was never uploaded may answer 404, which
    // deleteStorageObject accepts.
    paths.removeDuplicates();
    for (const QString &path : std::as_const(paths)) {
        // An empty path would address the bucket itself instead of an object in it.
        if (path.isEmpty())
            continue;
        try {
            co_await deleteStorageObject(path, session);
        } catch (...) {
        }
    }
    // Comes after the files, because the rows are the record of where those files are.
    try {
        co_await request<EmptyResponse>(u"/rest/v1/library_item_assets?item_id=eq." + upper(itemID), "DELETE",
                                        std::nullopt, session.accessToken, kReturnMinimal, kTimeout);
    } catch (...) {
    }
}

// Marks the item as deleted with the same patch as deleteFavorite. Errors are ignored so that the
// upload's own failure is the one reported.
QCoro::Task<void> NativeSupabaseClient::softDeleteUploadedItem(QUuid itemID, NativeAuthSession session)
{
    try {
        // Built before the await: GCC 12 destroys a braced temporary inside a co_await expression twice.
        const NativeRequestBody body = object(FavoriteDeletedPatch{Clock::shared().now()});
        co_await request<EmptyResponse>(u"/rest/v1/library_items?id=eq." + upper(itemID), "PATCH", body,
                                        session.accessToken, kReturnMinimal, kTimeout);
    } catch (...) {
    }
}

// ---- Images ----

NativeSupabaseClient::NativeImageVariant NativeSupabaseClient::imageVariant(QString role, QByteArray data,
                                                                            QString mimeType, QString path, int width,
                                                                            int height, int sortOrder)
{
    NativeImageVariant v;
    v.role = std::move(role);
    v.data = std::move(data);
    v.mimeType = std::move(mimeType);
    v.path = std::move(path);
    v.width = width;
    v.height = height;
    v.sortOrder = sortOrder;
    return v;
}

// Prepares the picture, creates the item row, stores preview, original and thumbnail in that
// order, and signs the preview for the returned item. Before the row exists an error simply leaves
// the method; afterwards it passes through the clean-up at the end. The inner try is there because
// the thumbnail's path is known only inside it.
QCoro::Task<NativeLibraryItem> NativeSupabaseClient::addLibraryImage(QByteArray data, QString mimeType,
                                                                     std::optional<QString> title,
                                                                     QSet<QUuid> folderIDs,
                                                                     std::optional<QString> imageNote,
                                                                     std::optional<QUrl> sourceImageURL,
                                                                     UploadProgress onProgress)
{
    if (data.isEmpty() || data.size() > Prep::kMaxImageBytes)
        throw NativeSupabaseError::server(400, L::errImageSizeRange);
    // Runs before any row is created, so a picture that cannot be prepared leaves nothing on the
    // server. The lambda captures copies because it runs on another thread.
    auto originalJob = startOnPool([data, mimeType] { return Prep::prepareOriginal(data, mimeType); });
    const NativeImageOriginal original = (co_await originalJob).take();

    const auto session = requireSession();
    report(onProgress, 5);

    LibraryImageCreate body;
    body.title = trimmedTitle(title);
    body.mimeType = original.mimeType;
    if (sourceImageURL)
        body.imageURL = sourceImageURL->toString(QUrl::FullyEncoded);
    body.imageNote = imageNote;
    body.folderIDs = sortedFolderIDs(folderIDs);
    NativeLibraryItem item = co_await createUploadItem(object(body), session);

    // Both paths are fixed before the try block, because the clean-up after it has to name them
    // even if no asset row was written.
    const QString previewPath = storagePath(session.user.id, item.id, QStringLiteral("preview"), QStringLiteral("jpg"));
    const QString originalPath = storagePath(session.user.id, item.id, QStringLiteral("original"),
                                             Prep::originalExtension(original.mimeType));

    std::exception_ptr failure;
    try {
        const NativePlatformImage decoded = original.image;
        auto previewJob = startOnPool([decoded] { return Prep::makeDerivative(decoded, 1600, 0.84); });
        const NativeImageDerivative preview = (co_await previewJob).take();
        report(onProgress, 25);
        // The last argument is the stored sort order, which differs from the upload order: the
        // preview goes up first with 1, then the original with 0 and the thumbnail with 2.
        const NativeImageVariant previewVariant = imageVariant(
            QStringLiteral("preview"), preview.data, QStringLiteral("image/jpeg"), previewPath, preview.width,
            preview.height, 1);
        co_await uploadAndInsertLibraryImageAsset(previewVariant, item.id, session);

        QStringList innerPaths(originalPath);
        std::exception_ptr innerFailure;
        try {
            const NativeImageVariant originalVariant
                = imageVariant(QStringLiteral("original"), original.data, original.mimeType, originalPath,
                               original.width, original.height, 0);
            co_await uploadAndInsertLibraryImageAsset(originalVariant, item.id, session);
            // The thumbnail comes from the stored original. Bytes kept as uploaded
            // decode to the picture already in hand; only a re-encoded original is
            // decoded anew.
            const QByteArray storedBytes = original.data;
            const bool decodeAgain = original.reencoded;
            auto thumbnailJob = startOnPool([decoded, storedBytes, decodeAgain] {
                // Decoding the stored bytes can give no image; the exception thrown for that on
                // the pool comes back through take.
                std::optional<NativePlatformImage> stored = decoded;
                if (decodeAgain)
                    stored = NativePlatformImage::fromData(storedBytes);
                if (!stored)
                    throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
                return Prep::makeDerivative(*stored, 640, 0.78);
            });
            const NativeImageDerivative thumbnail = (co_await thumbnailJob).take();
            const QString thumbnailPath
                = storagePath(session.user.id, item.id, QStringLiteral("thumbnail"), QStringLiteral("jpg"));
            // Listed before the upload starts, so the clean-up knows the path even if the upload
            // or its row fails.
            innerPaths.append(thumbnailPath);
            const NativeImageVariant thumbnailVariant
                = imageVariant(QStringLiteral("thumbnail"), thumbnail.data, QStringLiteral("image/jpeg"),
                               thumbnailPath, thumbnail.width, thumbnail.height, 2);
            co_await uploadAndInsertLibraryImageAsset(thumbnailVariant, item.id, session);
        } catch (...) {
            innerFailure = std::current_exception();
        }
        if (innerFailure) {
            // Clears files and rows here; the rethrow then lands in the outer catch, whose
            // clean-up runs again before the item goes to the trash. Paths already gone by then
            // count as deleted.
            co_await cleanupLibraryImageUpload(item.id, innerPaths, session);
            std::rethrow_exception(innerFailure);
        }

        const auto signedURL = co_await createSignedAssetURL(previewPath, session);
        if (!signedURL)
            throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
        item.imageURL = *signedURL;
    } catch (...) {
        failure = std::current_exception();
    }
    // Stored files and asset rows go first, then the item moves to the trash, and the first error
    // is rethrown last. The two clean-up calls handle their own request errors, so they do not
    // replace it.
    if (failure) {
        const QStringList outerPaths = QStringList() << previewPath << originalPath;
        co_await cleanupLibraryImageUpload(item.id, outerPaths, session);
        co_await softDeleteUploadedItem(item.id, session);
        std::rethrow_exception(failure);
    }

    report(onProgress, 100);
    co_return item;
}

// ---- Documents ----

QCoro::Task<NativeLibraryItem> NativeSupabaseClient::addLibraryDocument(QByteArray data, QString mimeType,
                                                                        QString fileName,
                                                                        std::optional<QString> title,
                                                                        QSet<QUuid> folderIDs,
                                                                        UploadProgress onProgress)
{
    // Unlike an image, a document needs at least one folder. This check and the next need neither
    // the pool nor the server, so they come first.
    if (folderIDs.isEmpty())
        throw NativeSupabaseError(NativeSupabaseError::Kind::favoriteFolderRequired);
    if (data.isEmpty())
        throw NativeSupabaseError::server(400, L::errDocumentEmpty);

    struct Checked {
        // Filled step by step: without a type nothing else is set, and for a file that is too
        // large the digest stays empty, since hashing data about to be refused would be wasted
        // work.
        std::optional<NativeDocumentType> type;
        bool tooLarge = false;
        QString digest;
    };
    // The content check reads the whole of a CSV and the digest the whole file.
    auto checkJob = startOnPool([data, mimeType, fileName] {
        Checked c;
        c.type = Prep::documentType(fileName, mimeType, data);
        if (!c.type)
            return c;
        c.tooLarge = data.size() > Prep::documentByteLimit(*c.type);
        if (!c.tooLarge)
            c.digest = Prep::sha256Hex(data);
        return c;
    });
    const Checked checked = (co_await checkJob).take();
    // An unknown type ends in 400 and a file over the limit of its type in 413. Both are thrown
    // before the item row is created, so a refused file leaves nothing behind.
    if (!checked.type)
        throw badRequest(400, WorkspaceCopy::t(L::documentTypeRefused, NativeLocalization::currentLanguage()));
    const NativeDocumentType type = *checked.type;
    if (checked.tooLarge)
        throw badRequest(413, Prep::tooLargeText(Prep::documentByteLimit(type)));

    const auto session = requireSession();
    report(onProgress, 5);

    const NativeDocumentInfo info = Prep::documentInfo(type, fileName);
    LibraryDocumentCreate body;
    body.title = trimmedTitle(title);
    body.metadata.documentType = Prep::documentTypeName(type);
    body.metadata.fileName = info.fileName;
    body.metadata.fileExtension = info.fileExtension;
    // Derived from the detected type, not taken from the mimeType argument; the upload and the
    // asset row reuse this value.
    body.metadata.mimeType = Prep::documentMimeType(type);
    body.metadata.byteSize = data.size();
    body.metadata.fileHash = checked.digest;
    body.folderIDs = sortedFolderIDs(folderIDs);
    NativeLibraryItem item = co_await createUploadItem(object(body), session);

    // The name of the document type doubles as the extension of the stored file.
    const QString path
        = storagePath(session.user.id, item.id, QStringLiteral("original"), Prep::documentTypeName(type));
    std::exception_ptr failure;
    try {
        // If the upload succeeds but the asset row does not, the clean-up still finds the file,
        // because it is given the path directly.
        co_await uploadStorageObject(data, path, body.metadata.mimeType, session);
        report(onProgress, 70);
        LibraryDocumentAssetCreate row;
        row.itemID = item.id;
        row.storagePath = path;
        row.mimeType = body.metadata.mimeType;
        row.byteSize = data.size();
        row.checksum = checked.digest;
        co_await request<QList<NativeLibraryAsset>>(QStringLiteral("/rest/v1/library_item_assets"), "POST",
                                                    object(row), session.accessToken, kReturnRepresentation,
                                                    kTimeout);
        // Without a signed URL the whole upload counts as failed, and the file and its row are
        // taken back although both were stored.
        const auto signedURL = co_await createSignedAssetURL(path, session);
        if (!signedURL)
            throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
        item.assetURL = *signedURL;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Serves documents as well, despite its name, since it works from the item id and the
        // paths alone.
        co_await cleanupLibraryImageUpload(item.id, QStringList(path), session);
        co_await softDeleteUploadedItem(item.id, session);
        std::rethrow_exception(failure);
    }

    report(onProgress, 100);
    co_return item;
}
