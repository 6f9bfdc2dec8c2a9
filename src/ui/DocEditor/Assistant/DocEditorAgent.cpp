/*
 * Connects the assistant's session to one editor. The session calls the host methods here to read
 * and replace blocks, schedule saves, get a token and stream a request, and they pass the work on
 * to the editor or to its window's store. Session changes travel back through notifyAgentChanged,
 * and a consent change in the store reaches the session once outside AI is allowed. An editor
 * without a workspace has no store, so it depends on the two overrides for its token and stream.
 */
#include "DocEditorAgent.h"

#include "DocEditor/DocDocEditor.h"
#include "Store/NativeAppState.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceVM.h"

DocEditorAgent &DocEditorAgent::of(DocDocEditor &editor)
{
    // The constructor parents the agent to the editor, so later calls find that same object here
    // and the editor deletes it with its other children.
    if (auto *existing = editor.findChild<DocEditorAgent *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new DocEditorAgent(editor);
}

DocEditorAgent::DocEditorAgent(DocDocEditor &editor) : QObject(&editor), m_editor(editor)
{
    m_session = new DocAgentSession(*this, editor.agent(), this);
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    m_session->selectionTooLongText = WorkspaceCopy::t(L::docAgentSelectionTooLong, language);
    m_session->selectionChangedText = WorkspaceCopy::t(L::docAgentSelectionChanged, language);
    m_session->emptyResultText = WorkspaceCopy::t(L::docAgentEmptyResult, language);
    connect(m_session, &DocAgentSession::changed, &editor, &DocDocEditor::notifyAgentChanged);
    if (WorkspaceVM *vm = editor.vm())
        connect(&vm->appState(), &NativeAppState::thirdPartyAiConsentChanged, this, [this, vm] {
            // The signal reports a change of consent, not its outcome, so only a state that allows
            // outside AI is passed on.
            if (vm->appState().outsideAiAllowed())
                m_session->outsideAiConsentGranted();
        });
}

void DocEditorAgent::askOutsideAiConsent()
{
    if (WorkspaceVM *vm = m_editor.vm())
        vm->appState().requestThirdPartyAiConsent();
}

bool DocEditorAgent::agentOutsideAiAllowed()
{
    WorkspaceVM *vm = m_editor.vm();
    if (!vm) // an editor outside a window sends only through a stream its test scripts
        return bool(m_streamOverride);
    // The refresh has to come before the read, so that the answer takes it into account.
    vm->appState().refreshThirdPartyAiConsent();
    return vm->appState().outsideAiAllowed();
}

const QList<DocBlockModel> &DocEditorAgent::agentBlocks() const
{
    // The returned reference is to this member, which the next call overwrites; a caller that
    // needs both the old and the new blocks must copy them.
    m_blocks = m_editor.blocks();
    return m_blocks;
}

void DocEditorAgent::agentSetBlocks(QList<DocBlockModel> blocks, bool rerender)
{
    m_editor.setBlocks(blocks);
    if (rerender)
        m_editor.bumpRenderRevision();
}

void DocEditorAgent::agentScheduleSave(bool recordHistory)
{
    // The second argument marks typing, so a write by the assistant is not saved as a keystroke.
    m_editor.scheduleSave(false, false, recordHistory);
}

QString DocEditorAgent::agentMentionTitle(const QString &itemId) const
{
    return m_editor.mentionDisplay(itemId).title;
}

QUuid DocEditorAgent::agentDocumentId() const
{
    return m_editor.docId();
}

QString DocEditorAgent::agentLocale() const
{
    // Any language other than English is sent as zh-CN.
    return NativeLocalization::currentLanguage().apiCode() == u"en" ? QStringLiteral("en") : QStringLiteral("zh-CN");
}

QCoro::Task<std::optional<QString>> DocEditorAgent::agentAccessToken()
{
    if (accessTokenOverride) {
        // The local copy keeps the callable alive while the coroutine is suspended, even if the
        // override is replaced meanwhile.
        const auto supplier = accessTokenOverride;
        co_return co_await supplier();
    }
    WorkspaceVM *vm = m_editor.vm();
    if (!vm)
        co_return std::nullopt;
    NativeAppState &store = vm->appState(); // the store outlives every editor of its window
    try {
        const NativeAuthSession session = co_await store.chatSession();
        co_return session.accessToken;
    } catch (...) {
        // A failed session lookup ends like a missing workspace: the caller gets no token and no
        // exception.
        co_return std::nullopt;
    }
}

QCoro::Task<void> DocEditorAgent::agentStream(DocAgentRequest request, QString accessToken, DocAgentHandlers handlers,
                                              std::shared_ptr<CancellationToken> token)
{
    if (m_streamOverride) {
        const StreamOverride stream = m_streamOverride;
        co_await stream(std::move(request), std::move(accessToken), std::move(handlers), std::move(token));
        // The arguments have been moved from by now, so the normal stream below must not run as
        // well.
        co_return;
    }
    co_await DocAgentHost::agentStream(std::move(request), std::move(accessToken), std::move(handlers), std::move(token));
}
