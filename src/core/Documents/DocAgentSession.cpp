/*
 * Runs an AI edit inside a block document, one request at a time. submit picks a slot, a run of
 * blocks the answer will replace, and saves its original blocks; run fetches an access token and
 * starts the stream; onDelta collects the draft, and flush parses it and swaps it into the slot
 * while text is still arriving. onDone leaves the result in place as ready, while a failure or a
 * stop goes through reset, which puts the original blocks back. Callbacks carry their request's id
 * and are dropped once that request is no longer current, so ending a request means clearing
 * requestID.
 */
#include "DocAgentSession.h"

#include "DocDocMarkdown.h"
#include "DocDocToMarkdown.h"
#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "Texts/AppCopy.h"

#include <QPointer>

QCoro::Task<void> DocAgentHost::agentStream(DocAgentRequest request, QString accessToken, DocAgentHandlers handlers,
                                            std::shared_ptr<CancellationToken> token)
{
    co_await DocAgentClient::stream(std::move(request), std::move(accessToken), std::move(handlers), std::move(token));
}

// MARK: - Rules

const QRegularExpression &DocAgentRules::restructurePattern()
{
    // The word boundary keeps "preorder" from counting as "reorder". The Chinese branch for
    // adjusting the structure allows up to eight characters between verb and noun, none of them
    // sentence punctuation, so "调整一下文章的结构" matches but a phrase that spans two sentences does not.
    static const QRegularExpression re(
        QStringLiteral("\\b(re-?structur\\w*|re-?organi[sz]\\w*|rearrang\\w*|reorgani[sz]\\w*|rehierarch\\w*|regroup\\w*|reorder\\w*)\\b"
                       "|重组|重新组织|重新编排|重排|重构|调整(?:一?下)?[^.。;；!?！?]{0,8}结构|整理(?:一?下)?(?:这|整)?[篇个份]?(?:文档|全文)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool DocAgentRules::asksToRestructure(const QString &instruction)
{
    return restructurePattern().match(instruction).hasMatch();
}

QString DocAgentRules::numberingStyle(const QStringList &titles)
{
    static const QList<std::pair<QRegularExpression, QString>> rules{
        {QRegularExpression(QStringLiteral("^[一二三四五六七八九十]+[、.]")), QStringLiteral("Chinese numerals (one., two., ...)")},
        {QRegularExpression(QStringLiteral("\\d+\\.\\d+")), QStringLiteral("hierarchical numbers (1. / 1.1 / 1.1.1)")},
        {QRegularExpression(QStringLiteral("^\\d+[.、]")), QStringLiteral("simple numbers (1. 2. 3.)")},
    };
    // Rules are the outer loop, so an earlier rule wins whichever title it fits. With "1. Intro"
    // and "1.1 Scope" the hierarchical rule matches the second title before the simple rule is
    // tried on the first.
    for (const auto &[re, style] : rules)
        for (const QString &t : titles)
            if (re.match(t).hasMatch())
                return style;
    return QStringLiteral("no numbering — headings are unnumbered");
}

// Linear search that gives -1 when the id is absent; callers test for that before using the index.
static qsizetype indexOf(const QList<DocBlockModel> &blocks, const QUuid &id)
{
    for (qsizetype i = 0; i < blocks.size(); ++i)
        if (blocks.at(i).id == id)
            return i;
    return -1;
}

QString DocAgentRules::structure(const QList<DocBlockModel> &blocks, const QUuid &anchorId)
{
    const qsizetype anchor = indexOf(blocks, anchorId);
    if (anchor < 0)
        return {};
    QStringList lines;
    QStringList titles;
    for (const DocBlockModel &b : blocks) {
        if (b.type != DocBlockModel::BlockType::heading)
            continue;
        QString title;
        // Only text runs count towards a title; other inline content is left out. The 80-character
        // cut below also applies to the titles handed to numberingStyle.
        for (const DocInline &run : b.inline_)
            if (run.isText())
                title += run.text;
        title = title.left(80);
        titles.append(title);
        // The title is substituted last, so a "%1" typed inside a heading is not mistaken for a
        // placeholder.
        lines.append(QStringLiteral("  [H%1] %2").arg(b.level).arg(title));
    }
    // Positions in the prompt count from one: an anchor at index 4 is reported as position 5.
    const QString insertion = QStringLiteral("INSERTION POINT: new content is inserted right after the block at position %1 of the document.")
                                  .arg(anchor + 1);
    if (titles.isEmpty())
        return QStringLiteral("DOCUMENT OUTLINE: (the document has no headings yet)\n") + insertion;
    return QStringLiteral("DOCUMENT OUTLINE (headings in document order):\n") + lines.join(QLatin1Char('\n'))
        + QStringLiteral("\nNUMBERING STYLE: ") + numberingStyle(titles)
        + QStringLiteral(" — any new headings must continue this exact convention.\n") + insertion;
}

QString DocAgentRules::anchorMarkdown(const QList<DocBlockModel> &blocks, const QUuid &anchorId,
                                      const std::function<QString(const QString &)> &mentionTitle)
{
    const qsizetype anchor = indexOf(blocks, anchorId);
    if (anchor < 0)
        return {};
    // Takes the anchor and the block before it as context: anchor 5 gives blocks 4 and 5, anchor 0
    // gives itself alone.
    const qsizetype first = std::max<qsizetype>(anchor - 1, 0);
    return DocDocToMarkdown::convert(DocBlockModel::toStored(blocks.mid(first, anchor - first + 1)), mentionTitle);
}

std::optional<qsizetype> DocAgentRules::slotStart(const QList<DocBlockModel> &blocks, const AgentSlot &slot)
{
    const qsizetype start = indexOf(blocks, slot.firstId);
    // The slot must still fit behind its first block: with 10 blocks, a start of 8 and a count of
    // 3, only 2 remain and there is no slot. Callers then leave the document alone.
    if (start < 0 || blocks.size() - start < slot.count)
        return std::nullopt;
    return start;
}

DocBlockModel DocAgentRules::placeholder(int depth)
{
    DocBlockModel b;
    b.depth = depth;
    return b;
}

QList<DocBlockModel> DocAgentRules::draftBlocks(const QString &draft, int baseDepth)
{
    QList<DocBlockModel> out = DocBlockModel::fromStored(DocDocMarkdown::blocksFromMarkdown(draft));
    for (DocBlockModel &b : out) {
        // Parsed depths are relative to the draft, so an item at depth 1 placed in a slot at depth
        // 2 ends up at depth 3.
        b.depth += baseDepth;
        b.aiHighlight = true;
    }
    return out;
}

// MARK: - Session

DocAgentSession::DocAgentSession(DocAgentHost &host, DocAgentState &state, QObject *parent)
    : QObject(parent), m_host(host), m_s(state)
{
}

// Without a state from outside, the session works on its own member through the same reference.
DocAgentSession::DocAgentSession(DocAgentHost &host, QObject *parent) : QObject(parent), m_host(host), m_s(m_ownState) {}

// Writes through m_s, so a state passed in must outlive the session. The blocks are not restored
// here; the document keeps what the last flush put there.
DocAgentSession::~DocAgentSession()
{
    m_s.requestID.reset();
    if (m_token)
        m_token->cancel();
}

void DocAgentSession::open(const QUuid &anchorBlockId, const QList<DocBlockModel> &selection)
{
    // Has to come first, because closePanel clears the anchor and the selection that are set next.
    closePanel();
    m_s.anchorBlockId = anchorBlockId;
    m_s.selection = selection;
    emit changed();
}

void DocAgentSession::outsideAiConsentGranted()
{
    if (m_s.waitingForConsent)
        submit(m_s.heldInstruction);
}

void DocAgentSession::submit(const QString &instructionText)
{
    // Takes its own copy before anything else: outsideAiConsentGranted passes in heldInstruction
    // itself, which is cleared below.
    const QString instruction = instructionText.trimmed();
    if (m_s.phase == DocAgentPhase::streaming || instruction.isEmpty())
        return;
    if (!m_host.agentOutsideAiAllowed()) {
        // The instruction is parked instead of lost; outsideAiConsentGranted submits it again, and
        // the permission is then checked afresh.
        m_s.waitingForConsent = true;
        m_s.heldInstruction = instruction;
        emit changed();
        return;
    }
    if (m_s.waitingForConsent) {
        m_s.waitingForConsent = false;
        m_s.heldInstruction.clear();
        emit changed();
    }
    const QList<DocBlockModel> &blocks0 = m_host.agentBlocks();
    std::optional<QUuid> anchor = m_s.anchorBlockId;
    if (!anchor && !blocks0.isEmpty())
        anchor = blocks0.first().id;
    if (!anchor)
        return;
    // A new instruction on top of a finished result first brings back the original blocks, so it
    // works from the text before that result. This changes the document, which is why the blocks
    // are read again below.
    if (m_s.phase == DocAgentPhase::ready)
        reset();

    const auto mentionTitle = [this](const QString &id) { return m_host.agentMentionTitle(id); };
    // A selection takes precedence: with blocks selected, even an instruction to reorganise edits
    // just those blocks.
    const bool restructure = m_s.selection.isEmpty() && DocAgentRules::asksToRestructure(instruction);
    const QString selectionMarkdown = DocDocToMarkdown::convert(DocBlockModel::toStored(m_s.selection), mentionTitle);
    if (!m_s.selection.isEmpty() && (selectionMarkdown.isEmpty() || selectionMarkdown.size() > DocAgentRules::maxSelectionMarkdown)) {
        m_s.error = selectionTooLongText;
        emit changed();
        return;
    }
    QList<DocBlockModel> blocks = m_host.agentBlocks();
    const qsizetype anchorIndex = indexOf(blocks, *anchor);
    if (anchorIndex < 0)
        return;
    const QString anchorMd = DocAgentRules::anchorMarkdown(blocks, *anchor, mentionTitle);
    const QString structureText = DocAgentRules::structure(blocks, *anchor);

    // Chooses the slot. With the anchor at index 3, an empty paragraph there gives start 3 and
    // count 1, and a block with content gives start 4 and count 0, an insertion after it. A
    // restructure covers all blocks, a selection its own run.
    qsizetype start = 0, count = 0;
    if (restructure) {
        count = blocks.size();
    } else if (!m_s.selection.isEmpty()) {
        start = indexOf(blocks, m_s.selection.first().id);
        // The selection was copied when the panel opened. It must still be there as one unbroken,
        // unchanged run, or the answer would overwrite edits made since.
        if (start < 0 || blocks.size() - start < m_s.selection.size() || blocks.mid(start, m_s.selection.size()) != m_s.selection) {
            m_s.error = selectionChangedText;
            emit changed();
            return;
        }
        count = m_s.selection.size();
    } else if (blocks.at(anchorIndex).type == DocBlockModel::BlockType::paragraph && !blocks.at(anchorIndex).hasText()) {
        start = anchorIndex;
        count = 1;
    } else {
        start = anchorIndex + 1;
    }

    m_s.error.clear();
    m_s.draft.clear();
    m_s.fallback.clear();
    AgentSlot slot;
    // What reset puts back. For an insertion it is empty, so undoing simply removes the inserted
    // blocks.
    slot.original = blocks.mid(start, count);
    slot.wholeDoc = restructure;
    if (count == 0) {
        // A slot is found by the id of its first block, so an insertion needs a real block to
        // stand for it; it also carries the anchor's depth for the draft.
        const DocBlockModel placeholder = DocAgentRules::placeholder(blocks.at(anchorIndex).depth);
        blocks.insert(start, placeholder);
        slot.firstId = placeholder.id;
        slot.count = 1;
        m_host.agentSetBlocks(blocks, false);
    } else {
        slot.firstId = slot.original.first().id;
        slot.count = int(count);
    }
    m_s.slot = slot;
    const QUuid requestId = QUuid::createUuid();
    m_s.requestID = requestId;
    m_s.phase = DocAgentPhase::streaming;

    DocAgentRequest request;
    request.docId = m_host.agentDocumentId();
    request.instruction = instruction;
    request.selectionMarkdown = selectionMarkdown;
    request.anchorMarkdown = anchorMd;
    request.structure = structureText;
    request.mode = restructure ? QStringLiteral("restructure") : QString();
    for (const DocAgentReference &r : m_s.references)
        request.referenceIds.append(r.id);
    request.locale = m_host.agentLocale();
    // QCoro tasks start running when called, so the request id, phase, slot and token must all be
    // in place before run is entered.
    m_token = std::make_shared<CancellationToken>();
    emit changed();
    run(requestId, std::move(request), m_token);
}

QCoro::Task<void> DocAgentSession::run(QUuid requestId, DocAgentRequest request, std::shared_ptr<CancellationToken> token)
{
    // The session can be destroyed while the coroutine is suspended; the guarded pointer is tested
    // before any member is used again.
    QPointer<DocAgentSession> self(this);
    const std::optional<QString> accessToken = co_await m_host.agentAccessToken();
    // A stop, a close or a newer request while the session was renewed owns the state now.
    if (!self || !current(requestId) || token->isCancelled())
        co_return;
    if (!accessToken || accessToken->isEmpty()) {
        fail(WorkspaceCopy::t(L::docAgentSignIn, NativeLocalization::currentLanguage()));
        co_return;
    }
    DocAgentHandlers handlers;
    // The handlers hold the guarded pointer and the request id, so a late callback does nothing
    // after the session is gone or has moved on.
    handlers.onDelta = [self, requestId](const QString &t) { if (self) self->onDelta(requestId, t); };
    handlers.onFallback = [self, requestId](const QString &name) {
        if (self && self->current(requestId)) {
            self->m_s.fallback = name;
            emit self->changed();
        }
    };
    handlers.onDone = [self, requestId](const QString &c) { if (self) self->onDone(requestId, c); };
    handlers.onError = [self, requestId](const QString &m) { if (self) self->onError(requestId, m); };
    DocAgentHost &host = m_host;
    co_await host.agentStream(std::move(request), *accessToken, std::move(handlers), token);
}

void DocAgentSession::onDelta(const QUuid &requestId, const QString &text)
{
    if (!current(requestId))
        return;
    // The draft keeps its beginning when it reaches maxDraft; text beyond that is dropped.
    m_s.draft = QString(m_s.draft + text).left(DocAgentRules::maxDraft);
    m_dirty = true;
    scheduleFlush(requestId);
}

// Every flush re-parses the whole draft: deltas that arrive within one frame share one.
void DocAgentSession::scheduleFlush(const QUuid &requestId)
{
    if (m_flushPending)
        return;
    m_flushPending = true;
    // The lambda captures nothing and takes its arguments by value: they live in the coroutine's
    // own frame, while the lambda object is gone as soon as scheduleFlush returns.
    const auto later = [](QPointer<DocAgentSession> self, QUuid id, std::shared_ptr<CancellationToken> token) -> QCoro::Task<void> {
        const bool slept = co_await Clock::shared().sleep(std::chrono::milliseconds(16), token.get());
        if (!self)
            co_return;
        // Cleared before the checks, so that a cancelled sleep does not block later flushes.
        self->m_flushPending = false;
        if (!slept || !self->current(id) || !self->m_dirty)
            co_return;
        self->m_dirty = false;
        if (self->flush())
            emit self->changed();
    };
    later(QPointer<DocAgentSession>(this), requestId, m_token);
}

void DocAgentSession::onDone(const QUuid &requestId, const QString &content)
{
    if (!current(requestId))
        return;
    // Non-empty final content replaces the collected deltas; if it is empty, the draft gathered so
    // far stands.
    if (!content.isEmpty())
        m_s.draft = content.left(DocAgentRules::maxDraft);
    m_dirty = false;
    // Flushes directly instead of waiting for the pending frame. The slot is kept when ready, so
    // the result can still be discarded.
    if (flush()) {
        m_s.requestID.reset();
        m_s.phase = DocAgentPhase::ready;
        m_host.agentScheduleSave(true);
        emit changed();
    } else {
        fail(emptyResultText);
    }
}

void DocAgentSession::onError(const QUuid &requestId, const QString &message)
{
    if (!current(requestId))
        return;
    fail(message);
}

void DocAgentSession::fail(const QString &message)
{
    // The original blocks return before the save is scheduled; the message and phase are set
    // afterwards because reset sets neither.
    reset();
    m_s.error = message;
    m_s.phase = DocAgentPhase::error;
    m_host.agentScheduleSave(false);
    emit changed();
}

bool DocAgentSession::flush()
{
    if (m_s.phase != DocAgentPhase::streaming || !m_s.slot)
        return false;
    QList<DocBlockModel> blocks = m_host.agentBlocks();
    const std::optional<qsizetype> start = DocAgentRules::slotStart(blocks, *m_s.slot);
    if (!start || *start >= blocks.size())
        return false;
    const QList<DocBlockModel> fresh = DocAgentRules::draftBlocks(m_s.draft, blocks.at(*start).depth);
    if (fresh.isEmpty())
        return false;
    blocks.remove(*start, m_s.slot->count);
    for (qsizetype i = 0; i < fresh.size(); ++i)
        blocks.insert(*start + i, fresh.at(i));
    // The slot must follow the new blocks: if one placeholder became three blocks, count goes from
    // 1 to 3 and firstId to the first of them, or the next flush could not find its place.
    m_s.slot->firstId = fresh.first().id;
    m_s.slot->count = int(fresh.size());
    m_host.agentSetBlocks(std::move(blocks), false);
    return true;
}

void DocAgentSession::reset()
{
    // Cleared before the token is cancelled, so a callback set off by the cancellation is no
    // longer current.
    m_s.requestID.reset();
    if (m_token) {
        m_token->cancel();
        m_token.reset();
    }
    m_dirty = false;
    if (m_s.slot) {
        QList<DocBlockModel> blocks = m_host.agentBlocks();
        if (const auto start = DocAgentRules::slotStart(blocks, *m_s.slot)) {
            blocks.remove(*start, m_s.slot->count);
            for (qsizetype i = 0; i < m_s.slot->original.size(); ++i)
                blocks.insert(*start + i, m_s.slot->original.at(i));
            // The slot is dropped before the host is told, so code that the host runs in response
            // does not see it. The phase is left to the caller.
            m_s.slot.reset();
            m_host.agentSetBlocks(std::move(blocks), true);
        }
    }
    m_s.slot.reset();
    emit changed();
}

void DocAgentSession::closePanel()
{
    // Closing during a stream restores the original; closing when ready just forgets the slot,
    // which keeps the result in the document.
    if (m_s.phase == DocAgentPhase::streaming) {
        reset();
        m_s.phase = DocAgentPhase::idle;
        m_host.agentScheduleSave(false);
    }
    m_s.anchorBlockId.reset();
    m_s.selection.clear();
    m_s.slot.reset();
    m_s.phase = DocAgentPhase::idle;
    m_s.draft.clear();
    m_s.error.clear();
    m_s.fallback.clear();
    m_s.references.clear();
    emit changed();
}

void DocAgentSession::stopAndDiscard()
{
    // Read before reset and the phase change, since it decides what the save records.
    const bool wasReady = m_s.phase == DocAgentPhase::ready;
    reset();
    m_s.phase = DocAgentPhase::idle;
    // Only a discarded result becomes an undo step; a stopped run or a dismissed error records nothing.
    m_host.agentScheduleSave(wasReady);
    // With the phase already idle, this only clears the panel and schedules no second save.
    closePanel();
}

void DocAgentSession::addReference(const QUuid &id)
{
    // A reference beyond the limit, or one already listed, is ignored without a signal.
    if (m_s.references.size() >= DocAgentRules::maxReferences)
        return;
    for (const DocAgentReference &r : m_s.references)
        if (r.id == id)
            return;
    m_s.references.append({id, m_host.agentMentionTitle(id.toString(QUuid::WithoutBraces).toUpper())});
    emit changed();
}

void DocAgentSession::removeReference(const QUuid &id)
{
    const qsizetype before = m_s.references.size();
    m_s.references.removeIf([&](const DocAgentReference &r) { return r.id == id; });
    if (m_s.references.size() != before)
        emit changed();
}
