/*
 * Keeps the chat room's published state and makes its JSON calls. The setters store a value and
 * emit its signal even when nothing changed; setProgressIfDifferent is the variant that compares
 * first. A call runs through api(), which lets request() work out the address, access token and
 * headers, then sends, waits, parses the body and either returns the JSON or throws. Tasks made by
 * newTask() are remembered weakly, so the destructor can end the waits that are still running.
 */
#include "AgentChat/NativeChatRoom.h"

#include "Backend/NativeConfig.h"
#include "Backend/NativeSupabaseClient.h"
#include "Backend/NativeSupabaseError.h"
#include "Platform/NativeNetwork.h"
#include "Platform/UserSettings.h"
#include "Support/Cancellation.h"
#include "Support/NetworkAwait.h"
#include "Texts/AppCopy.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace {
const QString kModelSetting = QStringLiteral("agentChatModel");

bool isChatModel(const QString &id)
{
    static const QStringList ids{QStringLiteral("auto"), QStringLiteral("glm-5.3"), QStringLiteral("glm-5.3-flash"),
                                 QStringLiteral("glm-5.3-flashx")};
    return ids.contains(id);
}
} // namespace

NativeChatRoom::NativeChatRoom(QObject *parent)
    : QObject(parent), m_life(std::make_shared<char>(0)), m_generation(QUuid::createUuid())
{
    const QVariant stored = UserSettings::shared().value(kModelSetting);
    // The type is checked because QVariant would turn a stored number into text as well. Anything
    // but a listed id falls back to "auto", so a model that leaves the list is not picked up from
    // old settings.
    const QString model = stored.typeId() == QMetaType::QString ? stored.toString() : QString();
    m_chatModel = isChatModel(model) ? model : QStringLiteral("auto");
}

NativeChatRoom::~NativeChatRoom()
{
    // First retire every coroutine's guard, then end their waits: a reply aborted
    // here may resume its coroutine at once, and it must find the room gone.
    m_life.reset();
    for (const auto &weak : std::as_const(m_tasks))
        if (auto task = weak.lock())
            task->cancel();
}

// The caller holds the owning handle; the room keeps a weak one for its destructor. Expired
// entries are removed on each call, so the list does not grow with finished tasks.
ChatTaskHandle NativeChatRoom::newTask()
{
    auto task = std::make_shared<CancellationToken>();
    m_tasks.removeIf([](const std::weak_ptr<CancellationToken> &w) { return w.expired(); });
    m_tasks.append(task);
    return task;
}

// The handle stays set after cancelling. revealRunning() and idlePolling() test only whether their
// handle is set, so a caller that wants them to turn false must reset it too.
void NativeChatRoom::cancelTask(ChatTaskHandle &task)
{
    if (task)
        task->cancel();
}

// MARK: - Published fields

void NativeChatRoom::setMessages(QList<ChatMessage> messages)
{
    m_messages = std::move(messages);
    emit messagesChanged();
}

void NativeChatRoom::setHistory(QList<Row> rows)
{
    m_history = std::move(rows);
    emit historyChanged();
}

void NativeChatRoom::setThreadTitle(const QString &title)
{
    m_threadTitle = title;
    emit threadTitleChanged();
}

void NativeChatRoom::setDraft(const QString &text)
{
    m_draft = text;
    emit draftChanged();
}

void NativeChatRoom::setChatModel(const QString &model)
{
    m_chatModel = model;
    UserSettings::shared().setValue(kModelSetting, model);
    emit chatModelChanged();
}

void NativeChatRoom::setBusy(bool busy)
{
    m_busy = busy;
    emit busyChanged();
    // Each change to idle refreshes the credit usage, since a finished turn may have spent some.
    // This also happens when the room was idle already.
    if (!busy)
        loadUsage();
}

void NativeChatRoom::setLoading(bool loading)
{
    m_loading = loading;
    emit loadingChanged();
}

void NativeChatRoom::setError(const QString &error)
{
    m_error = error;
    emit errorChanged();
}

void NativeChatRoom::setProgress(const QString &progress)
{
    m_progress = progress;
    emit progressChanged();
}

void NativeChatRoom::setProgressIfDifferent(const QString &progress)
{
    if (m_progress != progress)
        setProgress(progress);
}

void NativeChatRoom::setLastSentLocalID(std::optional<QString> id)
{
    m_lastSentLocalID = std::move(id);
    emit lastSentLocalIDChanged();
}

void NativeChatRoom::setReferences(const QList<Row> &refs)
{
    m_references = refs;
    emit referencesChanged();
}

void NativeChatRoom::setArtifactPreview(std::optional<ChatArtifactPreview> preview)
{
    m_artifactPreview = std::move(preview);
    emit artifactPreviewChanged();
}

void NativeChatRoom::setMentionResults(QList<Row> rows)
{
    m_mentionResults = std::move(rows);
    emit mentionResultsChanged();
}

void NativeChatRoom::setUsage(AgentCreditUsage usage)
{
    m_usage = std::move(usage);
    emit usageChanged();
}

void NativeChatRoom::setPendingActions(QSet<QString> ids)
{
    m_pendingActions = std::move(ids);
    emit pendingActionsChanged();
}

// Searches from the end, where the streaming placeholder is normally found soonest. Returns -1
// when there is none; the index holds only until the message list changes.
int NativeChatRoom::placeholderIndex() const
{
    for (qsizetype i = m_messages.size() - 1; i >= 0; --i)
        if (m_messages.at(i).id == QLatin1String("stream"))
            return int(i);
    return -1;
}

// MARK: - Statics

const QRegularExpression *NativeChatRoom::folderQueryRegExp()
{
    // Matches wording that refers to the open folder. "tidy folder" matches with both optional
    // groups skipped, while "sort my folder" does not, because "my" fits no group. The closing
    // word boundary also keeps "folders" out. The pattern is compiled once, and callers get null
    // if it is invalid.
    static const QRegularExpression re(
        QStringLiteral(u"\\b(?:this|current|the)\\s+(?:library\\s+)?folder\\b|\\b(?:sort|organize|organise|split|tidy)\\s+(?:out\\s+)?"
                       u"(?:this\\s+|the\\s+)?folder\\b|这个文件夹|当前文件夹|本文件夹|整理(?:一下)?(?:这个|当前)?文件夹|拆分(?:一下)?(?:这个|当前)?文件夹"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re.isValid() ? &re : nullptr;
}

bool NativeChatRoom::isUuidText(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return re.match(text).hasMatch();
}

// The pointer must hold an exception, as rethrowing a null one is undefined. The error is returned
// as a copy, so it outlives the exception.
std::optional<ChatError> NativeChatRoom::chatError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ChatError &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// A ChatError already carries a sentence meant for the user; other failures get their wording from
// the backend client.
QString NativeChatRoom::describe(const std::exception_ptr &error)
{
    if (const auto chat = chatError(error))
        return chat->description();
    return NativeSupabaseClient::userFacingMessage(error);
}

// MARK: - Requests

QCoro::Task<QNetworkRequest> NativeChatRoom::request(QString path, std::optional<QJsonObject> body, QString method, ChatTaskHandle task)
{
    Q_UNUSED(body);
    Q_UNUSED(method);
    Q_UNUSED(task);
    const std::optional<QUrl> base = NativeConfig::supabaseURL();
    if (!base)
        throw NativeSupabaseError(NativeSupabaseError::Kind::notAuthenticated);
    const std::optional<QString> key = NativeConfig::supabaseAnonKey();
    if (!key)
        throw NativeSupabaseError(NativeSupabaseError::Kind::notAuthenticated);
    if (!token)
        throw NativeSupabaseError(NativeSupabaseError::Kind::notAuthenticated);
    const TokenSupplier supplier = token; // the room may be gone when the supplier returns
    // From this wait on, only locals and by-value parameters are used, never members, because the
    // room may have been destroyed meanwhile.
    const QString accessToken = co_await supplier();

    QString text = base->toString(QUrl::FullyEncoded);
    // Strips slashes from both ends of the base so that exactly one is added before the path: a
    // base ending in "//" joined with "a/b" ends in "/a/b".
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b) == QLatin1Char('/')) ++b;
    while (e > b && text.at(e - 1) == QLatin1Char('/')) --e;
    text = text.mid(b, e - b) + QLatin1Char('/') + path;
    // Strict parsing rejects malformed text instead of repairing it, so filter values must arrive
    // percent-encoded. The scheme is tested as well because a relative address counts as valid.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        throw NativeNetworkError(NativeNetworkError::Kind::Other, QNetworkReply::ProtocolUnknownError, QStringLiteral("bad URL"));
    // The history read at start would otherwise load the TLS library on the interface thread.
    if (url.scheme() == QLatin1String("https")) {
        if (QFuture<void> tls = NativeNetwork::tlsLoad(); !tls.isFinished())
            co_await tls;
    }

    QNetworkRequest request(url);
    // Limits the time without any transferred bytes to 60 seconds, not the total duration, so a
    // long stream goes on as long as data keeps coming.
    request.setTransferTimeout(streamIdleTimeoutMs);
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setRawHeader("apikey", key->toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    co_return request;
}

QCoro::Task<QJsonValue> NativeChatRoom::api(QString path, std::optional<QJsonObject> body, QString method,
                                            QList<QPair<QByteArray, QByteArray>> headers, ChatTaskHandle task)
{
    QNetworkRequest req = co_await request(path, body, method, task);
    // Runs after the standard headers are set, so a caller's header replaces one of the same name.
    for (const auto &h : headers)
        req.setRawHeader(h.first, h.second);
    // Without an explicit method, a body means POST and no body means GET; other verbs must be
    // named by the caller.
    const QByteArray verb = (method.isEmpty() ? (body ? QStringLiteral("POST") : QStringLiteral("GET")) : method).toUtf8();
    const QByteArray payload = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
    QNetworkReply *reply = body ? NativeNetwork::session()->sendCustomRequest(req, verb, payload)
                                : NativeNetwork::session()->sendCustomRequest(req, verb);
    // Deletion is deferred to the event loop because the coroutine may be resumed from inside the
    // reply's own signal, where deleting it at once would pull the object out from under its
    // caller.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    co_await awaitReply(reply, task.get());
    // The HTTP status, not the reply's error, decides what follows: a 4xx answer also counts as an
    // error in Qt, but its body holds the refusal read below. No status means that no answer came.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply cancelled after its headers came still has a status: it is no answer.
    if (!status.isValid() || wasCancelledByToken(reply))
        throw NativeNetworkError::fromReply(reply, wasCancelledByToken(reply));
    const QByteArray data = reply->readAll();

    // An empty or unreadable body leaves this empty object, so a success without content still
    // returns a usable value.
    QJsonValue json = QJsonObject();
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error == QJsonParseError::NoError) {
        json = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    } else if (!data.trimmed().isEmpty()) {
        // A bare value at the top level.
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + data + "]", &err);
        if (err.error == QJsonParseError::NoError && wrapped.array().size() == 1)
            json = wrapped.array().first();
    }
    const int code = status.toInt();
    if (code >= 200 && code <= 299)
        co_return json;
    const QJsonObject answer = json.toObject();
    const QJsonObject refusal = answer.value(u"error").toObject();
    // The message and the code are each looked up in the nested "error" object first, then at the
    // top level. If "error" is a plain string, toObject() gives an empty object and the top level
    // is used.
    const QString said = refusal.value(u"message").isString() ? refusal.value(u"message").toString() : answer.value(u"message").toString();
    const QString serverCode = refusal.value(u"code").isString() ? refusal.value(u"code").toString() : answer.value(u"code").toString();
    throw ChatError(1, chatRefusalSentence(1, serverCode, said));
}
