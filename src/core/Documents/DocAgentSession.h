#pragma once

#include "DocAgentStream.h"
#include "DocDocEditorModel.h"

#include <QObject>
#include <QRegularExpression>
#include <QUuid>
#include <memory>
#include <optional>

class CancellationToken;

enum class DocAgentPhase { idle, streaming, ready, error };

// The blocks the assistant writes into, and what they replaced.
struct AgentSlot {
    QUuid firstId;
    int count = 0;
    bool wholeDoc = false;
    QList<DocBlockModel> original;
    friend bool operator==(const AgentSlot &, const AgentSlot &) = default;
};

struct DocAgentReference {
    QUuid id;
    QString title;
    friend bool operator==(const DocAgentReference &, const DocAgentReference &) = default;
};

// The writing assistant's state inside an editor; the editor reads the phase
// (nothing is saved while streaming) and the panel shows the rest.
struct DocAgentState {
    std::optional<QUuid> anchorBlockId;
    DocAgentPhase phase = DocAgentPhase::idle;
    QString draft;
    QString error;
    QString fallback;
    QList<DocAgentReference> references;
    std::optional<AgentSlot> slot;
    QList<DocBlockModel> selection;
    std::optional<QUuid> requestID; // events of any other request are dropped
    // An instruction held back because sharing with outside AI providers is not allowed;
    // it runs as typed once the user agrees.
    bool waitingForConsent = false;
    QString heldInstruction;
};

// What the assistant needs of the document editor that hosts it.
class DocAgentHost {
public:
    virtual ~DocAgentHost() = default;
    virtual const QList<DocBlockModel> &agentBlocks() const = 0;
    // `rerender`: blocks that kept their ids changed text, so live views reload.
    virtual void agentSetBlocks(QList<DocBlockModel> blocks, bool rerender) = 0;
    virtual void agentScheduleSave(bool recordHistory) = 0;
    virtual QString agentMentionTitle(const QString &itemId) const = 0;
    virtual QUuid agentDocumentId() const = 0;
    virtual QString agentLocale() const = 0; // "en" or "zh-CN"
    // Whether a request may go to the server function, which hands it to outside AI providers.
    virtual bool agentOutsideAiAllowed() = 0;
    // Empty when nobody is signed in or the session could not be renewed.
    virtual QCoro::Task<std::optional<QString>> agentAccessToken() = 0;
    // Runs the request; the default is the server function's client.
    virtual QCoro::Task<void> agentStream(DocAgentRequest request, QString accessToken, DocAgentHandlers handlers,
                                          std::shared_ptr<CancellationToken> token);
};

namespace DocAgentRules {

// Instructions that ask for the whole document to be rewritten.
const QRegularExpression &restructurePattern();
bool asksToRestructure(const QString &instruction);
// The outline, numbering style and insertion point sent with a request.
QString structure(const QList<DocBlockModel> &blocks, const QUuid &anchorId);
QString numberingStyle(const QStringList &headingTitles);
// From the block before the anchor through the anchor.
QString anchorMarkdown(const QList<DocBlockModel> &blocks, const QUuid &anchorId, const std::function<QString(const QString &)> &mentionTitle);
// The slot's blocks as [start, start + count), or none when they are gone.
std::optional<qsizetype> slotStart(const QList<DocBlockModel> &blocks, const AgentSlot &slot);
DocBlockModel placeholder(int depth);
// The draft's blocks for the slot (depth shifted, marked as generated); empty when it parses to nothing.
QList<DocBlockModel> draftBlocks(const QString &draft, int baseDepth);

inline constexpr qsizetype maxDraft = 80000;
inline constexpr qsizetype maxSelectionMarkdown = 8000;
inline constexpr int maxReferences = 4;

} // namespace DocAgentRules

// The writing assistant inside one document: turns an instruction into one
// request, writes the streamed Markdown into the document while it arrives,
// and keeps, restores or reports the result. Main thread only.
class DocAgentSession : public QObject {
    Q_OBJECT
public:
    // Works on `state`, which the host owns and may read at any time.
    DocAgentSession(DocAgentHost &host, DocAgentState &state, QObject *parent = nullptr);
    explicit DocAgentSession(DocAgentHost &host, QObject *parent = nullptr);
    ~DocAgentSession() override;

    const DocAgentState &state() const { return m_s; }
    DocAgentPhase phase() const { return m_s.phase; }
    const std::optional<QUuid> &anchorBlockId() const { return m_s.anchorBlockId; }
    const QList<DocBlockModel> &selection() const { return m_s.selection; }
    const QString &draft() const { return m_s.draft; }
    const QString &error() const { return m_s.error; }
    const QString &fallback() const { return m_s.fallback; }
    const QList<DocAgentReference> &references() const { return m_s.references; }
    const std::optional<AgentSlot> &slot() const { return m_s.slot; }
    bool isOpen() const { return m_s.anchorBlockId.has_value() || m_s.phase != DocAgentPhase::idle; }

    // Opening: the panel anchors at a block, with the blocks to rewrite (maybe none).
    void open(const QUuid &anchorBlockId, const QList<DocBlockModel> &selection);

    void submit(const QString &instruction);
    void reset();
    bool flush();
    void closePanel();
    // Stop during a run, or discard a result or an error; a discarded result is saved as an undo step.
    void stopAndDiscard();
    // The user agreed to sharing: an instruction held back runs now.
    void outsideAiConsentGranted();
    void addReference(const QUuid &id);
    void removeReference(const QUuid &id);

    // Texts for the two checks that keep the phase; set by the editor in its language.
    QString selectionTooLongText = QStringLiteral("Choose a smaller selection to rewrite.");
    QString selectionChangedText = QStringLiteral("The selected blocks changed. Select them again to rewrite.");
    QString emptyResultText = QStringLiteral("Quorrel returned no editable content.");

signals:
    void changed();

private:
    QCoro::Task<void> run(QUuid requestId, DocAgentRequest request, std::shared_ptr<CancellationToken> token);
    bool current(const QUuid &requestId) const { return m_s.requestID == requestId; }
    void onDelta(const QUuid &requestId, const QString &text);
    void onDone(const QUuid &requestId, const QString &content);
    void onError(const QUuid &requestId, const QString &message);
    void scheduleFlush(const QUuid &requestId);
    void fail(const QString &message);

    DocAgentHost &m_host;
    DocAgentState m_ownState;
    DocAgentState &m_s;
    std::shared_ptr<CancellationToken> m_token;
    bool m_flushPending = false;
    bool m_dirty = false;
};
