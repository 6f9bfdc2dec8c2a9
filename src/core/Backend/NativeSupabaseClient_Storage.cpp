// Stored files of library items: upload, deletion, signing, and the signed
// URLs that complete loaded items.

#include "NativeSupabaseClient_Data.h"

#include "NativeConfig.h"
#include "Platform/NativeNetwork.h"
#include "Support/Cancellation.h"
#include "Support/NetworkAwait.h"
#include "Texts/AppCopy.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <memory>
#include <vector>

using namespace SupabaseData;

namespace {

// Both limits are in seconds; sendStorageRequest converts them to the milliseconds Qt expects, so
// 120 becomes 120000.
constexpr double kUploadTimeout = 120;
constexpr double kDeleteTimeout = 60;

// Callers append a path that starts with a slash, so the base must not end in one.
QString baseText(const QUrl &base)
{
    return withoutOuterSlashes(base.toString(QUrl::FullyEncoded));
}


// ---- Signing of a load's asset paths ----

struct SigningQueue {
    // Shared by the workers of one load: next is the index of the first path not yet taken, and
    // results are kept by path, so the order in which requests finish does not matter.
    QStringList paths;
    qsizetype next = 0;
    QHash<QString, QUrl> signedURLs;
};

// Takes paths off the shared queue until it is empty; a path that cannot be
// signed just stays without a URL.
QCoro::Task<void> signPaths(NativeSupabaseClient *client, SigningQueue *queue, NativeAuthSession session)
{
    while (queue->next < queue->paths.size()) {
        // The index moves on before the co_await, so a worker that runs while this one is
        // suspended takes the following path and no entry is signed twice.
        const QString path = queue->paths.at(queue->next++);
        try {
            if (const auto url = co_await client->createSignedAssetURL(path, session))
                queue->signedURLs.insert(path, *url);
        } catch (...) {
        }
    }
}

// The lowest rank becomes an item's primary asset. Given an original, a preview and a thumbnail,
// an image ranks them 2, 1, 0 and takes the thumbnail, a document ranks them 0, 1, 1 and takes the
// original, and a link ranks them 1, 0, 1 and takes the preview.
int assetRank(const QString &kind, const QString &role)
{
    if (kind == u"document")
        return role == u"original" ? 0 : 1;
    if (kind == u"link")
        return role == u"preview" ? 0 : 1;
    if (role == u"thumbnail")
        return 0;
    return role == u"preview" ? 1 : 2;
}

bool isAssetKind(const QString &kind)
{
    return kind == u"image" || kind == u"document" || kind == u"link";
}

} // namespace

// Encodes each segment on its own, so the slashes between them survive while a ? or # inside a
// name cannot end the URL's path. Empty segments drop out: a//b c/ becomes a/b%20c. The listed
// characters stay as they are because a URL path may hold them literally.
QString NativeSupabaseClient::encodedStoragePath(const QString &storagePath)
{
    QStringList segments;
    for (const QString &segment : storagePath.split(u'/', Qt::SkipEmptyParts))
        segments.append(QString::fromLatin1(QUrl::toPercentEncoding(segment, QByteArrayLiteral("!$&'()*+,;=:@"))));
    return segments.join(u'/');
}

// No URL results when the base is not configured, the joined text fails strict parsing or the host
// is missing.
std::optional<QUrl> NativeSupabaseClient::storageObjectURL(const QString &storagePath)
{
    const auto base = NativeConfig::supabaseURL();
    if (!base)
        return std::nullopt;
    const QUrl url(baseText(*base) + u"/storage/v1/object/library-assets/" + encodedStoragePath(storagePath),
                   QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// Accepts both forms of signed URL: one with a scheme is returned as it is, a relative one is
// joined to the base. The prefix is added only where it is absent, so /object/sign/x and
// /storage/v1/object/sign/x give the same URL.
std::optional<QUrl> NativeSupabaseClient::resolveSignedURL(const QString &signedURL, const std::optional<QUrl> &baseURL)
{
    if (signedURL.isEmpty())
        return std::nullopt;
    const QUrl absolute(signedURL, QUrl::StrictMode);
    if (absolute.isValid() && !absolute.scheme().isEmpty())
        return absolute;
    if (!baseURL)
        return std::nullopt;
    QString path = u'/' + withoutOuterSlashes(signedURL);
    if (!path.startsWith(u"/storage/v1/"))
        path = u"/storage/v1" + path;
    const QUrl url(baseText(*baseURL) + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// Arguments are taken by value because the coroutine still needs them after suspending, when a
// caller's temporaries may be gone. An HTTP error status is not thrown but returned with its body
// for the caller to judge; a closed client and a failed connection do throw.
QCoro::Task<std::pair<int, QByteArray>> NativeSupabaseClient::sendStorageRequest(
    QByteArray method, QUrl url, QList<QPair<QByteArray, QByteArray>> headers, std::optional<QByteArray> body,
    double timeout) const
{
    if (m_closed)
        throw CancelledError{};
    QNetworkRequest request(url);
    // Qt aborts when no bytes move for this long, so a large upload may run past the limit as long
    // as data keeps flowing.
    request.setTransferTimeout(int(timeout * 1000));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkAccessManager *session = urlSession();
    std::unique_ptr<QNetworkReply, DeleteReplyLater> reply(body ? session->sendCustomRequest(request, method, *body)
                                                           : session->sendCustomRequest(request, method));
    co_await awaitReply(reply.get());

    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt numbers failures of the connection below 200 and HTTP statuses from 200 up.
    if (error != QNetworkReply::NoError && int(error) < 200)
        throw NativeNetworkError::fromReply(reply.get(), false);
    // A reply without an HTTP status yields 0, which both the upload and the deletion treat as a
    // failure.
    co_return std::pair<int, QByteArray>(status.isValid() ? status.toInt() : 0, reply->readAll());
}

QCoro::Task<void> NativeSupabaseClient::uploadStorageObject(QByteArray data, QString storagePath, QString mimeType,
                                                            NativeAuthSession session)
{
    // The configuration is tested on its own because storageObjectURL also returns nothing without
    // a base, and the caller would then get invalidResponse instead of notConfigured.
    const auto anonKey = NativeConfig::supabaseAnonKey();
    if (!NativeConfig::supabaseURL() || !anonKey)
        throw NativeSupabaseError(NativeSupabaseError::Kind::notConfigured);
    const auto url = storageObjectURL(storagePath);
    if (!url)
        throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append({QByteArrayLiteral("apikey"), anonKey->toUtf8()});
    headers.append({QByteArrayLiteral("Authorization"), "Bearer " + session.accessToken.toUtf8()});
    headers.append({QByteArrayLiteral("Content-Type"), mimeType.toUtf8()});
    headers.append({QByteArrayLiteral("x-upsert"), QByteArrayLiteral("false")}); // written once, never replaced
    const auto reply = co_await sendStorageRequest(QByteArrayLiteral("POST"), *url, headers, data, kUploadTimeout);
    if (reply.first < 200 || reply.first > 299)
        throw NativeSupabaseError::server(reply.first, userFacingServerMessage(reply.second));
}

// Returns quietly, with nothing sent, if the key or the URL is missing. A 404 counts as success,
// so a second call for the same path does not fail, and clean-up code may pass paths that were
// never uploaded.
QCoro::Task<void> NativeSupabaseClient::deleteStorageObject(QString storagePath, NativeAuthSession session)
{
    const auto anonKey = NativeConfig::supabaseAnonKey();
    const auto url = storageObjectURL(storagePath);
    if (!anonKey || !url)
        co_return;
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append({QByteArrayLiteral("apikey"), anonKey->toUtf8()});
    headers.append({QByteArrayLiteral("Authorization"), "Bearer " + session.accessToken.toUtf8()});
    const auto reply = co_await sendStorageRequest(QByteArrayLiteral("DELETE"), *url, headers, std::nullopt,
                                                   kDeleteTimeout);
    const int status = reply.first;
    if (status == 0)
        throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
    // A missing object is what a deletion wants.
    if (status == 404 || (status >= 200 && status <= 299))
        co_return;
    throw NativeSupabaseError::server(status, L::errImageCleanupFailed);
}

QCoro::Task<std::optional<QUrl>> NativeSupabaseClient::createSignedAssetURL(QString storagePath,
                                                                            NativeAuthSession session)
{
    // Kept in a variable outside the co_await for the GCC 12 reason given in
    // softDeleteUploadedItem.
    const NativeRequestBody body = object(StorageSignedURLRequest{3600});
    const auto reply = co_await request<StorageSignedURLResponse>(
        u"/storage/v1/object/sign/library-assets/" + encodedStoragePath(storagePath), "POST",
        body, session.accessToken, kNoHeaders, kTimeout);
    co_return resolveSignedURL(reply.signedURL, NativeConfig::supabaseURL());
}

QCoro::Task<QStringList> NativeSupabaseClient::loadLibraryAssetPaths(QUuid itemID, NativeAuthSession session)
{
    const auto rows = co_await request<QList<NativeStoragePath>>(
        u"/rest/v1/library_item_assets?select=storage_path&item_id=eq." + upper(itemID), "GET", std::nullopt,
        session.accessToken, kNoHeaders, kTimeout);
    QStringList paths;
    for (const auto &row : rows)
        paths.append(row.storagePath);
    co_return paths;
}

// Removes the files and leaves their asset rows. Files go one after another, and the first failure
// ends the loop and reaches the caller with the remaining files still stored.
QCoro::Task<void> NativeSupabaseClient::deleteLibraryAssets(QUuid itemID, NativeAuthSession session)
{
    const QStringList paths = co_await loadLibraryAssetPaths(itemID, session);
    for (const QString &path : paths)
        co_await deleteStorageObject(path, session);
}

// Works in stages: fetch the asset rows, choose paths for each item, sign each distinct path once,
// then write the URLs back. Choices are keyed by list index and signed URLs by path, so two items
// may share a path. A primary path that could not be signed leaves the item's earlier value in
// place.
QCoro::Task<QList<NativeLibraryItem>> NativeSupabaseClient::attachSignedAssetURLs(QList<NativeLibraryItem> items,
                                                                                  NativeAuthSession session,
                                                                                  int maxSigningInFlight)
{
    QList<QUuid> ids;
    for (const auto &item : items)
        if (isAssetKind(item.kind))
            ids.append(item.id);
    if (ids.isEmpty())
        co_return items;

    QList<NativeLibraryAsset> rows;
    try {
        rows = co_await fetchByIDChunks<NativeLibraryAsset>(
            QStringLiteral("/rest/v1/library_item_assets?select=item_id,storage_path,asset_role,sort_order,mime_type,"
                           "byte_size,checksum&item_id=in.("),
            QStringLiteral(")&order=sort_order.asc"), ids, session.accessToken);
    } catch (...) {
        co_return items; // pictures are a decoration: a load never fails for them
    }
    QHash<QUuid, QList<NativeLibraryAsset>> assetsByItem;
    for (const auto &row : rows)
        assetsByItem[row.itemID].append(row);

    QHash<qsizetype, QString> primaryPath, fullSizePath;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const auto &item = items.at(i);
        if (!isAssetKind(item.kind) || !assetsByItem.contains(item.id))
            continue;
        QList<NativeLibraryAsset> ranked = assetsByItem.value(item.id);
        std::stable_sort(ranked.begin(), ranked.end(), [&item](const NativeLibraryAsset &a, const NativeLibraryAsset &b) {
            const int ra = assetRank(item.kind, a.assetRole), rb = assetRank(item.kind, b.assetRole);
            return ra != rb ? ra < rb : a.sortOrder < b.sortOrder;
        });
        primaryPath.insert(i, ranked.first().storagePath);
        if (item.kind != u"image")
            continue;
        // The original is preferred for the full size, and the preview stands in where no original
        // row exists.
        for (const QString role : {QStringLiteral("original"), QStringLiteral("preview")}) {
            const auto found = std::find_if(ranked.cbegin(), ranked.cend(),
                                            [&role](const NativeLibraryAsset &a) { return a.assetRole == role; });
            if (found != ranked.cend()) {
                fullSizePath.insert(i, found->storagePath);
                break;
            }
        }
    }

    SigningQueue queue;
    // Primary paths go in before the full-size ones, so they are signed first. The duplicate test
    // matters for an image that has only an original: both of its paths are the same and need one
    // request.
    for (qsizetype i = 0; i < items.size(); ++i)
        if (primaryPath.contains(i) && !queue.paths.contains(primaryPath.value(i)))
            queue.paths.append(primaryPath.value(i));
    for (qsizetype i = 0; i < items.size(); ++i)
        if (fullSizePath.contains(i) && !queue.paths.contains(fullSizePath.value(i)))
            queue.paths.append(fullSizePath.value(i));

    // A whole library signs in a bounded number of parallel requests.
    std::vector<QCoro::Task<void>> workers;
    // At least one worker, but never more than there are paths: a limit of 0 with 5 paths gives 1,
    // a limit of 8 with 3 paths gives 3, and an empty queue gives none.
    const qsizetype workerCount = std::min<qsizetype>(std::max(1, maxSigningInFlight), queue.paths.size());
    // A QCoro task starts running when it is created, so the workers are under way before the
    // first is awaited. Each must be awaited before this method returns, since they hold a pointer
    // to its local queue.
    for (qsizetype w = 0; w < workerCount; ++w)
        workers.push_back(signPaths(this, &queue, session));
    for (auto &worker : workers)
        co_await std::move(worker);

    for (qsizetype i = 0; i < items.size(); ++i) {
        auto &item = items[i];
        if (primaryPath.contains(i)) {
            const auto found = queue.signedURLs.constFind(primaryPath.value(i));
            if (found != queue.signedURLs.constEnd()) {
                if (item.kind == u"document")
                    item.assetURL = *found;
                else if (item.kind == u"image")
                    item.imageURL = *found;
                else if (!item.imageURL) // a link's own preview from its row wins
                    item.imageURL = *found;
            }
        }
        // Has to follow the primary step, because an unsigned full-size path falls back on the
        // imageURL that may have been set just above.
        if (fullSizePath.contains(i)) {
            const auto found = queue.signedURLs.constFind(fullSizePath.value(i));
            item.fullImageURL = found != queue.signedURLs.constEnd() ? std::optional<QUrl>(*found) : item.imageURL;
        }
    }
    co_return items;
}
