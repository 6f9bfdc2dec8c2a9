#pragma once

#include "Digest/DigestModels.h"
#include "Documents/NativeDocBlocks.h"
#include "Graph/GraphModel.h"
#include "NativeModels.h"
#include "NativeSessionStore.h"
#include "NativeSupabaseError.h"
#include "NativeSupabaseRecords.h"
#include "Support/Json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

class CancellationToken;
class QNetworkAccessManager;
struct QuorLoadedTable;

// The empty JSON body "{}", for calls that must send a body but have nothing to say.
struct EmptyRequest {
    static EmptyRequest fromJson(const JsonReader &) { return {}; }
    QJsonObject toJson(JsonDateStyle) const { return {}; }
};

// The reply type of calls whose reply body does not matter: the body is not read.
struct EmptyResponse {};

// Further headers of one call (`Prefer`, the content type of a raw upload...).
using NativeHeaders = QMap<QString, QString>;

// A body value that JSON cannot express; thrown before anything is sent.
class JsonEncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A JSON request body, written when the call is made: dates as whole-second UTC
// text ending in Z, records in their own JSON form with no envelope.
class NativeRequestBody {
public:
    NativeRequestBody() = default;
    NativeRequestBody(std::nullopt_t) {}
    template <class B, class = std::enable_if_t<!std::is_same_v<std::decay_t<B>, NativeRequestBody>>>
    NativeRequestBody(const B &body) : m_bytes(write(body))
    {
    }
    // An empty optional sends no body at all (not "null").
    template <class B>
    NativeRequestBody(const std::optional<B> &body) : m_bytes(body ? std::optional<QByteArray>(write(*body)) : std::nullopt)
    {
    }
    bool isEmpty() const { return !m_bytes.has_value(); }
    const std::optional<QByteArray> &bytes() const { return m_bytes; }

private:
    template <class B>
    static QByteArray write(const B &body)
    {
        return encode(JsonCodec<B>::encode(body, JsonDateStyle::Iso8601));
    }
    // Throws JsonEncodeError for a value JSON cannot hold (a non-finite number).
    static QByteArray encode(const QJsonValue &value);
    std::optional<QByteArray> m_bytes;
};

// ---- Sign-in replies (snake-case keys as the sign-in service writes them) ----

struct AuthUserMetadata {
    std::optional<QString> fullName;
    std::optional<QString> name;
    std::optional<QString> avatarURL;
    std::optional<QString> customDisplayName;
    // The name shown for the user: a trimmed "display_name", else "full_name" or
    // "name" as received when they hold more than blanks.
    std::optional<QString> displayName() const;
    static AuthUserMetadata fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct AuthAppMetadata {
    std::optional<QString> provider;
    static AuthAppMetadata fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct AuthIdentityResponse {
    QString identityID;
    QString provider;
    static AuthIdentityResponse fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct AuthUserResponse {
    QUuid id;
    std::optional<QString> email;
    std::optional<AuthUserMetadata> userMetadata;
    std::optional<AuthAppMetadata> appMetadata;
    QList<AuthIdentityResponse> identities;
    NativeAuthUser authUser() const;
    static AuthUserResponse fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct AuthResponse {
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<qint64> expiresIn;
    std::optional<qint64> expiresAt; // seconds since 1970
    std::optional<AuthUserResponse> user;
    // Throws invalidResponse when a token or the user is missing.
    NativeAuthSession session(const QString &defaultProvider) const;
    static AuthResponse fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct SessionHandoffResponse {
    std::optional<QString> confirmUrl;
    static SessionHandoffResponse fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct DeleteAccountResponse {
    bool deleted = false;
    static DeleteAccountResponse fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

// One sign-in identity linked to the account.
struct NativeAuthIdentity {
    QString id;
    QString provider;
    friend bool operator==(const NativeAuthIdentity &, const NativeAuthIdentity &) = default;
};

// A password-recovery link made into a session. When someone else is signed in,
// nothing is stored until the user agrees to the switch.
struct NativePasswordRecovery {
    NativeAuthSession session;            // the link's user, from the sign-in service
    std::optional<NativeAuthUser> signedIn; // who was signed in when the link arrived
    bool stored = false;
    bool switchesUser() const { return signedIn && signedIn->id != session.user.id; }
};

// The one client of the backend service. Every request goes through `request`;
// the client keeps no state of its own beyond the session store it reads.
class NativeSupabaseClient {
public:
    // `urlSession` null: the process-wide NativeNetwork::session(), fetched per request.
    explicit NativeSupabaseClient(NativeSessionStore &sessionStore = NativeSessionStore::shared(),
                                  QNetworkAccessManager *urlSession = nullptr);

    NativeSessionStore &sessionStore() const { return *m_sessionStore; }

    // The owner is gone: a call chain still running (a load's tag and asset steps, a
    // retry) sends nothing more and ends in CancelledError; requests already on the
    // wire finish as they would.
    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }

    // ---- Request pipeline ----

    // One request, nothing more: no retry, no refresh, no reading of the stored session.
    // Throws NativeSupabaseError, NativeNetworkError (unchanged from the network layer),
    // JsonEncodeError (the body) or JsonDecodeError (the reply).
    template <class T>
    QCoro::Task<T> request(QString path, QByteArray method, NativeRequestBody body,
                           std::optional<QString> accessToken, NativeHeaders extraHeaders, double timeout,
                           std::optional<QByteArray> rawBody = std::nullopt,
                           CancellationToken *cancel = nullptr) const
    {
        const QByteArray reply = co_await send(std::move(path), std::move(method), std::move(body),
                                               std::move(accessToken), std::move(extraHeaders), timeout,
                                               std::move(rawBody), cancel);
        if constexpr (std::is_same_v<T, EmptyResponse>) {
            co_return EmptyResponse{};
        } else {
            co_return decodeReply<T>(reply);
        }
    }

    // Backend reply dates: ISO 8601 text with or without a fraction, with a zone.
    template <class T>
    static T decodeReply(const QByteArray &bytes)
    {
        return Json::decode<T>(bytes, JsonDateStyle::Iso8601);
    }

    // ---- Errors and their sentences ----

    static QString userFacingServerMessage(const QByteArray &body, NativeSupabaseError::ServerDetail *detail = nullptr);
    static bool isAuthenticationFailure(const std::exception_ptr &error);
    static QString userFacingMessage(const std::exception_ptr &error);
    static bool isMissingParentIDError(const std::exception_ptr &error);
    template <class E>
    static bool isAuthenticationFailure(const E &e) { return isAuthenticationFailure(std::make_exception_ptr(e)); }
    template <class E>
    static QString userFacingMessage(const E &e) { return userFacingMessage(std::make_exception_ptr(e)); }
    template <class E>
    static bool isMissingParentIDError(const E &e) { return isMissingParentIDError(std::make_exception_ptr(e)); }

    // ---- Sign-in session ----

    // True when the stored session expires within 300 s or has no known expiry.
    bool sessionNeedsRefresh() const;
    QCoro::Task<NativeAuthSession> refreshSession();
    // Checks the link and fetches its user; stores nothing.
    QCoro::Task<NativePasswordRecovery> preparePasswordRecovery(QUrl url);
    // Stores a prepared recovery (after the user agreed to a switch of user).
    NativeAuthSession commitPasswordRecovery(const NativePasswordRecovery &recovery);
    // Prepares and stores, unless another user is signed in: then nothing is stored
    // and the result asks for the user's consent (`switchesUser`).
    QCoro::Task<NativePasswordRecovery> completePasswordRecovery(QUrl url);
    QCoro::Task<QList<NativeAuthIdentity>> loadAuthIdentities();
    QCoro::Task<std::optional<QUrl>> createSessionHandoffURL();
    QCoro::Task<void> deleteAccount();
    // Rewrites the stored user after a profile load or update of the same user.
    void storeProfileAuthUser(const NativeAuthUser &user);

    // ---- Sign-in callback ----

    static bool isExpectedOAuthCallback(const QUrl &url);
    static QMap<QString, QString> oauthParameters(const QUrl &url);
    static std::optional<QString> googleOAuthCallbackError(const QMap<QString, QString> &parameters);

    // ==== Data calls (library, folders, read-later and to-do, trash, storage,
    // profile and consents, canvases, documents, digest) ====
    // Each reads the stored session first and throws notAuthenticated, sending
    // nothing, when there is none; none refreshes a token or retries.

    using DocBlock = NativeDocBlock;
    using DocBlockRow = NativeDocBlockRow;
    using DocSavePayload = NativeDocSavePayload;

    // Library loads
    QCoro::Task<QList<DeferredItem>> loadDeferredItems();
    QCoro::Task<QList<DeferredItem>> loadTrashedDeferredItems();
    QCoro::Task<QList<FavoriteFolder>> loadFavoriteFolders();
    QCoro::Task<QList<NativeLibraryItem>> loadFavorites(std::optional<QUuid> id = std::nullopt);
    QCoro::Task<QList<NativeFolderItem>> loadFolderItems();
    QCoro::Task<QList<NativeLibraryItem>> loadTrashedFavorites();

    // Search and processing
    // A cancelled `cancel` aborts the request in flight and asks no further route. Without `ranked`
    // the server function, which hands the query to outside AI providers, is not asked.
    QCoro::Task<QList<NativeLibraryItem>> searchLibraryItems(QString query, std::optional<QUuid> folderID = std::nullopt,
                                                             std::optional<QString> kind = std::nullopt,
                                                             CancellationToken *cancel = nullptr, bool ranked = true);
    QCoro::Task<void> processLibraryItem(QUuid itemID);
    QCoro::Task<void> processPendingLibraryItems(int limit);

    // Library items and tags
    QCoro::Task<NativeLibraryItem> updateLibraryItem(NativeLibraryItem item, QString title, std::optional<QString> bodyText,
                                                     std::optional<QUrl> sourceURL,
                                                     std::optional<QMap<QString, QString>> metadata);
    QCoro::Task<void> setLibraryItemUserTags(QUuid itemID, QStringList tags);
    QCoro::Task<NativeLibraryItem> addLibraryLink(std::optional<QString> title, QString sourceURLString,
                                                  std::optional<QString> note, QUuid folderID);
    // A note (kind "sticker") in one folder; its fields go as given.
    QCoro::Task<NativeLibraryItem> createLibrarySticker(LibraryStickerCreate body);
    // A web page into the folders (none: favoriteFolderRequired); the source and
    // preview address go into the metadata, empty when unknown.
    QCoro::Task<NativeLibraryItem> addFavorite(QUrl url, std::optional<QString> title, std::optional<QString> source,
                                               std::optional<QUrl> imageURL, QSet<QUuid> folderIDs);
    QCoro::Task<NativeLibraryItem> createLibraryDoc(QUuid folderID);
    QCoro::Task<NativeLibraryItem> renameLibraryDoc(NativeLibraryItem item, QString title);
    QCoro::Task<NativeLibraryItem> updateLibraryItemMetadata(NativeLibraryItem item, QMap<QString, QString> metadata);
    // Completion of loaded items; never throw, items come back in their order.
    QCoro::Task<QList<NativeLibraryItem>> attachLibraryUserTags(QList<NativeLibraryItem> items, NativeAuthSession session);
    QCoro::Task<QList<NativeLibraryItem>> attachSignedAssetURLs(QList<NativeLibraryItem> items, NativeAuthSession session,
                                                                int maxSigningInFlight = 8);
    // The user tags an item may keep: trimmed, non-empty, at most 80 characters,
    // first of equal texts, at most 30.
    static QStringList cleanedUserTags(const QStringList &tags);

    // Folders
    QCoro::Task<FavoriteFolder> createFolder(QString name, double hue, std::optional<QString> emoji,
                                             std::optional<QUuid> parentID);
    QCoro::Task<void> updateFavoriteFolder(QUuid folderID, QString name, double hue, std::optional<QUuid> parentID,
                                           std::optional<QString> emoji);
    // A cancelled token stops the loop before its next request (CancelledError)
    // and aborts the one in flight.
    QCoro::Task<void> reorderFavoriteFolders(QList<QUuid> folderIDs, CancellationToken *cancel = nullptr);
    QCoro::Task<void> reorderFavoritesInFolder(QUuid folderID, QList<QUuid> favoriteIDs);
    QCoro::Task<void> deleteFavoriteFolder(QUuid folderID);
    QCoro::Task<void> moveLibraryItemsToFolder(QList<QUuid> itemIDs, QUuid folderID);
    QCoro::Task<qint64> nextFolderSortOrder(std::optional<QUuid> parentID, NativeAuthSession session);
    // Hue in [0, 360): the remainder with the sign of the value, then + 360 when negative.
    static double normalizedHue(double hue);

    // Read-later and to-do
    QCoro::Task<DeferredItem> updateDeferred(DeferredItem item, QString title, std::optional<QUrl> url,
                                             std::optional<QString> notes, TaskPriority priority,
                                             std::optional<QDateTime> remindAt, std::optional<DeferredStatus> status);
    QCoro::Task<void> reorderDeferredItems(QList<QUuid> itemIDs);
    QCoro::Task<qint64> nextDeferredSortOrder(NativeAuthSession session);
    // A new read-later or to-do item at the end of the user's list: the title
    // trimmed (a to-do needs one; a read-later item without one is named after its
    // host), notes trimmed and left out when empty, status pending.
    QCoro::Task<DeferredItem> createDeferred(DeferredItemType type, QString title, std::optional<QUrl> url,
                                             std::optional<QString> notes, TaskPriority priority,
                                             std::optional<QDateTime> remindAt);

    // Trash (`deleteDeferred` is the read-later and to-do item's move to the trash)
    QCoro::Task<void> deleteFavorite(NativeLibraryItem item);
    QCoro::Task<void> deleteDeferred(DeferredItem item);
    QCoro::Task<void> restore(NativeTrashEntry entry);
    QCoro::Task<void> purge(NativeTrashEntry entry);

    // Storage objects of library items (bucket "library-assets")
    QCoro::Task<void> uploadStorageObject(QByteArray data, QString storagePath, QString mimeType, NativeAuthSession session);
    QCoro::Task<void> deleteStorageObject(QString storagePath, NativeAuthSession session);
    QCoro::Task<std::optional<QUrl>> createSignedAssetURL(QString storagePath, NativeAuthSession session);
    QCoro::Task<void> deleteLibraryAssets(QUuid itemID, NativeAuthSession session);
    QCoro::Task<QStringList> loadLibraryAssetPaths(QUuid itemID, NativeAuthSession session);
    // Every segment percent-encoded, empty segments dropped.
    static QString encodedStoragePath(const QString &storagePath);
    // A signing reply's URL made absolute against the backend; none when unusable.
    static std::optional<QUrl> resolveSignedURL(const QString &signedURL, const std::optional<QUrl> &baseURL);

    // Profile, settings, consents and usage
    QCoro::Task<std::optional<UserProfile>> loadProfile();
    QCoro::Task<UserProfile> ensureProfile();
    QCoro::Task<std::optional<AICreditUsage>> loadAICreditUsage();
    QCoro::Task<std::optional<AgentCreditUsage>> loadAgentCreditUsage();
    QCoro::Task<std::optional<StorageUsage>> loadStorageUsage();
    QCoro::Task<std::optional<bool>> loadConsentDecision(QString key, QString version);
    QCoro::Task<void> recordConsent(QString key, QString version, bool granted);
    QCoro::Task<std::optional<bool>> loadMarketingEmailConsentDecision();
    QCoro::Task<void> syncMarketingEmailConsent(bool granted);
    QCoro::Task<std::optional<UserProfile>> loadProfileSettings(QUuid userID);
    QCoro::Task<UserProfile> updateProfile(std::optional<QString> displayName, ProfileAvatarChange avatar, QUuid userID);
    QCoro::Task<UserProfile> updateReadLaterSettings(qint64 expirationDays, bool reminderEnabled, qint64 reminderDays);
    QCoro::Task<UserProfile> updateLibraryAISettings(bool enabled);
    // "yyyy-mm-01" of the month the moment falls in, in UTC.
    static QString monthStart(const QDateTime &moment);

    // ---- Table items (implemented in Tables/QuorTableClient.cpp) ----
    QCoro::Task<NativeLibraryItem> createLibraryTable(QUuid folderID, QString fieldName);
    QCoro::Task<QuorLoadedTable> loadLibraryTable(QUuid id);
    // Throws QuorTableSaveError when the row no longer has `revision`; gives the new one.
    QCoro::Task<QString> saveLibraryTable(QUuid id, QString title, QJsonObject document, QString revision);
    QCoro::Task<QString> importTableCSV(std::optional<QString> url, std::optional<QByteArray> xlsx);

    // Canvases and connections
    QCoro::Task<QList<CanvasConnection>> loadCanvasConnections();
    QCoro::Task<CanvasSnapshotRow> loadCanvasSnapshot(QUuid id);
    QCoro::Task<NativeLibraryItem> createCanvas(std::optional<QUuid> folderID);
    QCoro::Task<NativeLibraryItem> renameCanvas(QUuid id, QString title);
    QCoro::Task<QList<GraphSyncRow>> loadSyncableConnections(QUuid userID);
    // Sends the row's stored evidence with "canvas_id" set, so its other members stay.
    QCoro::Task<void> adoptGraphConnection(QUuid id, QUuid canvasID, QJsonObject storedEvidence = {});
    QCoro::Task<void> deleteGraphConnection(QUuid id);
    QCoro::Task<void> insertGraphConnection(GraphConnectionCreate row);
    // The stored revision after the save; a stale `revision` in `save` is refused with 409.
    QCoro::Task<qint64> saveCanvasSnapshot(CanvasSnapshotSave save);

    // Document blocks
    QCoro::Task<QList<DocBlock>> loadDocBlocks(QUuid id);
    QCoro::Task<void> saveDocBlocks(QUuid id, DocSavePayload payload);

    // Digest service
    QCoro::Task<QList<DigestChannel>> digestChannels();
    QCoro::Task<std::optional<DigestSubscription>> digestGetSubscription();
    QCoro::Task<std::optional<DigestSubscription>> digestPutSubscription(QStringList channelKeys, QStringList channels,
                                                                        std::optional<qint64> deliveryHour);
    QCoro::Task<std::optional<DigestPayload>> digestGet(std::optional<QString> date, std::optional<QString> lang);
    QCoro::Task<QList<DigestListEntry>> digestList();
    QCoro::Task<DigestFeedResponse> digestFeed(qint64 limit, std::optional<QString> cursor,
                                               std::optional<QString> channel, std::optional<QString> lang);

private:
    // The stored session, or notAuthenticated.
    NativeAuthSession requireSession() const;
    // Rows of `select` for the ids, fetched about a hundred ids per request and
    // merged in order; throws when any request fails.
    template <class Row>
    QCoro::Task<QList<Row>> fetchByIDChunks(QString pathBefore, QString pathAfter, QList<QUuid> ids, QString accessToken);
    // A storage request outside the pipeline: the status (0 when the reply is not
    // HTTP) and the body; throws only for failures of the network layer.
    QCoro::Task<std::pair<int, QByteArray>> sendStorageRequest(QByteArray method, QUrl url,
                                                               QList<QPair<QByteArray, QByteArray>> headers,
                                                               std::optional<QByteArray> body, double timeout) const;
    // The object's address in the library bucket; none when not configured.
    static std::optional<QUrl> storageObjectURL(const QString &storagePath);

    // ==== end of data calls ====

    QCoro::Task<QByteArray> send(QString path, QByteArray method, NativeRequestBody body,
                                 std::optional<QString> accessToken, NativeHeaders extraHeaders, double timeout,
                                 std::optional<QByteArray> rawBody, CancellationToken *cancel) const;
    QNetworkAccessManager *urlSession() const;

    NativeSessionStore *m_sessionStore;
    QNetworkAccessManager *m_injectedSession;
    bool m_closed = false;

    // ==== Image and document uploads (NativeSupabaseClient_Uploads.cpp) ====
    // Decoding, scaling, JPEG encoding and hashing run on the thread pool; the
    // requests go one after another. Progress is reported on the main thread.
public:
    using UploadProgress = std::function<void(int percent)>;

    // An image item: original, preview (1600 px) and thumbnail (640 px) stored,
    // the item's image URL a freshly signed URL of the preview.
    QCoro::Task<NativeLibraryItem> addLibraryImage(QByteArray data, QString mimeType, std::optional<QString> title,
                                                   QSet<QUuid> folderIDs, std::optional<QString> imageNote = std::nullopt,
                                                   std::optional<QUrl> sourceImageURL = std::nullopt,
                                                   UploadProgress onProgress = {});
    // A document item (PDF, DOCX, XLSX or CSV) stored unchanged, the item's asset
    // URL a freshly signed URL of the file.
    QCoro::Task<NativeLibraryItem> addLibraryDocument(QByteArray data, QString mimeType, QString fileName,
                                                      std::optional<QString> title, QSet<QUuid> folderIDs,
                                                      UploadProgress onProgress = {});

private:
    struct NativeImageVariant {
        QString role;
        QByteArray data;
        QString mimeType;
        QString path;
        int width = 1;
        int height = 1;
        int sortOrder = 0;
    };
    static NativeImageVariant imageVariant(QString role, QByteArray data, QString mimeType, QString path, int width,
                                           int height, int sortOrder);
    QCoro::Task<void> uploadAndInsertLibraryImageAsset(NativeImageVariant variant, QUuid itemID,
                                                       NativeAuthSession session);
    // Removes the stored files and asset rows of an item; never throws.
    QCoro::Task<void> cleanupLibraryImageUpload(QUuid itemID, QStringList knownPaths, NativeAuthSession session);
    // Puts a half-made upload's item row in the trash; never throws.
    QCoro::Task<void> softDeleteUploadedItem(QUuid itemID, NativeAuthSession session);
    QCoro::Task<NativeLibraryItem> createUploadItem(QJsonObject body, NativeAuthSession session);
};
