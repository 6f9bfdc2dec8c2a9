#pragma once

#include "AgentChat/ChatMessage.h"
#include "Backend/NativeModels.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

struct ChatStreamPayload;

class CancellationToken;
class NativeAppState;

// A task the room started; cancelling it ends its network waits and sleeps.
using ChatTaskHandle = std::shared_ptr<CancellationToken>;

struct ChatFolderContext {
    QString id;
    QString title;
};

// The one client object of the agent chat: the open thread's transcript, the
// thread list, the composer's state and the running turn. Main thread only.
//
// Every coroutine it starts checks `alive` after each wait: the room may be
// destroyed (sign-out) while a turn streams, and a late result must then touch
// nothing.
class NativeChatRoom : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString threadTitle READ threadTitle NOTIFY threadTitleChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(QString chatModel READ chatModel WRITE setChatModel NOTIFY chatModelChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool waitingForConsent READ waitingForConsent NOTIFY waitingForConsentChanged)

public:
    using Row = QJsonObject;
    // Supplies the signed-in user's access token, refreshing the session first
    // when needed. The store's session call binds here (`NativeAppState::chatSession`).
    using TokenSupplier = std::function<QCoro::Task<QString>()>;

    explicit NativeChatRoom(QObject *parent = nullptr);
    ~NativeChatRoom() override;

    // Published state.
    const QList<ChatMessage> &messages() const { return m_messages; }
    const QList<Row> &history() const { return m_history; }
    QString threadTitle() const { return m_threadTitle; }
    QString draft() const { return m_draft; }
    void setDraft(const QString &text);
    QString chatModel() const { return m_chatModel; }
    void setChatModel(const QString &model);
    std::optional<QString> lastSentLocalID() const { return m_lastSentLocalID; }
    bool busy() const { return m_busy; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    QString progress() const { return m_progress; }
    // A message was held back because sharing with outside AI providers is not allowed; it stays
    // in the composer and goes out as typed once the user agrees.
    bool waitingForConsent() const { return m_waitingForConsent; }
    const QList<Row> &references() const { return m_references; }
    void setReferences(const QList<Row> &refs);
    const QSet<QString> &pendingActions() const { return m_pendingActions; }
    std::optional<ChatArtifactPreview> artifactPreview() const { return m_artifactPreview; }
    void setArtifactPreview(std::optional<ChatArtifactPreview> preview);
    std::optional<AgentCreditUsage> usage() const { return m_usage; }
    const QList<Row> &mentionResults() const { return m_mentionResults; }

    // Unpublished state the screen and tests read.
    std::optional<QString> threadID() const { return m_threadID; }
    std::optional<QString> runID() const { return m_runID; }
    std::optional<QJsonObject> pending() const { return m_pending; }
    bool stopRequested() const { return m_stopRequested; }
    QUuid generation() const { return m_generation; }
    QString revealTarget() const { return m_revealTarget; }
    qsizetype revealShown() const { return m_revealShown; }
    int revealTicks() const { return m_revealTicks; }
    bool revealCaretOn() const { return m_revealCaretOn; }
    bool revealRunning() const { return bool(m_revealWork); }
    bool idlePolling() const { return bool(m_idlePoll); }

    // Context supplied by the workspace and the chat screen.
    TokenSupplier token;
    // Installs the store's session as the token supplier (what the chat screen's
    // view task does); the supplier fails as "not signed in" once the store is gone.
    // Sends then also follow the store's outside-AI decision.
    void useSessionOf(NativeAppState *store);
    // Whether a turn may go to the server function, which hands it to outside AI providers.
    // Unset (a room without a store): always.
    std::function<bool()> outsideAiAllowed;
    // The user agreed: a message held back goes out now.
    void outsideAiConsentGranted();
    std::function<std::optional<ChatFolderContext>()> folderContext;
    std::function<std::optional<QString>()> panelContext;
    std::function<void()> onLibraryChange;
    std::function<void(const QString &)> onTableUpdated;

    // Sending, stream and run control.
    std::optional<QString> send(bool retry = false);
    void stop();
    void retry();
    void startIdlePolling();
    // The chat screen ends polling when chat mode turns off or the view disappears.
    void stopIdlePolling();

    // Threads.
    void open(const QString &id);
    void newChat();
    QCoro::Task<void> loadHistory();
    QCoro::Task<void> changeThread(Row row, bool deleteThread);
    QCoro::Task<void> togglePin(Row row);
    QCoro::Task<void> renameThread(Row row, QString title);
    QCoro::Task<void> reorderThread(QString movingID, QString targetID, bool before);
    QCoro::Task<void> setFeedback(QString messageID, std::optional<int> rating);

    // Proposals.
    QCoro::Task<void> action(QJsonObject block, QString decision);
    static bool streamedCompletedAction(const QList<ChatMessage> &messages);
    static QStringList updatedTableIDs(const QList<ChatMessage> &messages);

    // Mentions and usage.
    void searchMentions(const std::optional<QString> &query);
    void loadUsage();

    // Text reveal.
    void startReveal();
    void applyReveal();
    void flushReveal();
    void resetReveal();

    // The one JSON call of the chat; the path has no leading slash.
    QCoro::Task<QJsonValue> api(QString path, std::optional<QJsonObject> body = std::nullopt, QString method = {},
                                QList<QPair<QByteArray, QByteArray>> headers = {}, ChatTaskHandle task = {});

    static const QRegularExpression *folderQueryRegExp();
    static QString transcriptSignature(const QList<ChatMessage> &messages);
    static QString historySignature(const QList<Row> &rows);
    static QList<Row> sortedHistory(QList<Row> rows);
    // Whether a text is a canonical UUID; ids go into filters only when it is.
    static bool isUuidText(const QString &text);
    // A value percent-encoded for a query string's filter ("id=eq.<value>").
    static QString queryValue(const QString &value);

    static constexpr int maxQueryCharacters = 8000;
    static constexpr int streamIdleTimeoutMs = 60000;
    static constexpr int revealIntervalMs = 33;
    static constexpr int followIntervalMs = 1500;
    static constexpr int idlePollIntervalMs = 10000;
    static constexpr int mentionDebounceMs = 80;
    // A run whose status has not changed for this long is taken as lost.
    static constexpr qint64 stuckRunMs = 10 * 60 * 1000;

signals:
    void messagesChanged();
    void historyChanged();
    void threadTitleChanged();
    void draftChanged();
    void chatModelChanged();
    void lastSentLocalIDChanged();
    void busyChanged();
    void loadingChanged();
    void errorChanged();
    void progressChanged();
    void waitingForConsentChanged();
    void referencesChanged();
    void pendingActionsChanged();
    void artifactPreviewChanged();
    void usageChanged();
    void mentionResultsChanged();
    // The canvas with this id was edited by the agent ("agentCanvasUpdated").
    void agentCanvasUpdated(const QUuid &canvasID);
    // Enough turns completed for the model-tuning consent question ("chatTuningConsentPromptDue").
    void chatTuningConsentPromptDue();

private:
    friend class NativeChatRoomTestAccess;
    using Life = std::weak_ptr<char>;
    Life life() const { return m_life; }
    ChatTaskHandle newTask();
    static void cancelTask(ChatTaskHandle &task);

    // Field writers that publish on every assignment.
    void setMessages(QList<ChatMessage> messages);
    void setHistory(QList<Row> rows);
    void setThreadTitle(const QString &title);
    void setBusy(bool busy);
    void setLoading(bool loading);
    void setError(const QString &error);
    void setProgress(const QString &progress);
    void setProgressIfDifferent(const QString &progress);
    void setLastSentLocalID(std::optional<QString> id);
    void setMentionResults(QList<Row> rows);
    void setUsage(AgentCreditUsage usage);
    void setPendingActions(QSet<QString> ids);
    int placeholderIndex() const;

    QCoro::Task<QNetworkRequest> request(QString path, std::optional<QJsonObject> body, QString method, ChatTaskHandle task);
    QCoro::Task<void> runTurn(QJsonObject body, QUuid generation, ChatTaskHandle task);
    void handle(const QString &event, const ChatStreamPayload &payload);
    QCoro::Task<void> snapshot(QString threadID, ChatTaskHandle task);
    QCoro::Task<void> loadThread(QString id, ChatTaskHandle task);
    QCoro::Task<void> stopTask(QString runID, std::optional<QString> threadID, QUuid generation);
    QCoro::Task<void> cancelRunQuietly(QString runID);
    QCoro::Task<void> retryTask(QUuid generation);
    QCoro::Task<void> idlePollLoop(ChatTaskHandle task);
    QCoro::Task<void> revealLoop(ChatTaskHandle task);
    QCoro::Task<void> mentionSearch(QString query, ChatTaskHandle task);
    QCoro::Task<void> usageTask();
    QCoro::Task<void> patchSortOrder(QString id, int position);
    void noteRunStatus(const std::optional<QString> &runID, const QString &status);
    bool runLooksStuck() const;
    void failStuckRun();
    static QString describe(const std::exception_ptr &error);
    // The chat service's own error, when that is what failed: the one place the room
    // looks inside a failure (the backend's and the network's go through OperationError).
    static std::optional<ChatError> chatError(const std::exception_ptr &error);

    std::shared_ptr<char> m_life;
    QList<std::weak_ptr<CancellationToken>> m_tasks;

    QList<ChatMessage> m_messages;
    QList<Row> m_history;
    QString m_threadTitle;
    QString m_draft;
    QString m_chatModel;
    std::optional<QString> m_lastSentLocalID;
    bool m_busy = false;
    bool m_loading = false;
    QString m_error;
    bool m_waitingForConsent = false;
    bool m_heldRetry = false;
    QMetaObject::Connection m_consentWatch;
    QString m_progress;
    QList<Row> m_references;
    QSet<QString> m_pendingActions;
    std::optional<ChatArtifactPreview> m_artifactPreview;
    std::optional<QString> m_threadID;
    std::optional<AgentCreditUsage> m_usage;
    std::optional<QString> m_runID;
    ChatTaskHandle m_work;
    std::optional<QJsonObject> m_pending;
    bool m_stopRequested = false;
    QUuid m_generation;
    QString m_revealTarget;
    qsizetype m_revealShown = 0;
    int m_revealTicks = 0;
    bool m_revealCaretOn = true;
    ChatTaskHandle m_revealWork;
    QString m_failedDraft;
    QList<Row> m_failedReferences;
    ChatTaskHandle m_idlePoll;
    QList<Row> m_mentionResults;
    ChatTaskHandle m_mentionTask;

    // Counts turns sent, so a snapshot begun before a turn drops its result.
    quint64 m_turnSerial = 0;
    // Watch over a followed run: the last status seen and when it last changed.
    std::optional<QString> m_watchedRun;
    QString m_watchedStatus;
    qint64 m_watchedSinceMs = 0;
};
