#pragma once

#include "Documents/DocAgentSession.h"

#include <QObject>

class DocDocEditor;

// The writing assistant of one editor: the session works on the editor's own
// assistant state, writes blocks through the editor and saves through it.
class DocEditorAgent : public QObject, public DocAgentHost {
    Q_OBJECT
public:
    // Made on first use, as a child of the editor.
    static DocEditorAgent &of(DocDocEditor &editor);
    DocAgentSession &session() { return *m_session; }

    const QList<DocBlockModel> &agentBlocks() const override;
    void agentSetBlocks(QList<DocBlockModel> blocks, bool rerender) override;
    void agentScheduleSave(bool recordHistory) override;
    QString agentMentionTitle(const QString &itemId) const override;
    QUuid agentDocumentId() const override;
    QString agentLocale() const override;
    bool agentOutsideAiAllowed() override;
    // Offers the outside-AI choice again, through the window's store.
    void askOutsideAiConsent();
    QCoro::Task<std::optional<QString>> agentAccessToken() override;

    // Tests run the session against a scripted stream.
    using StreamOverride = std::function<QCoro::Task<void>(DocAgentRequest, QString, DocAgentHandlers, std::shared_ptr<CancellationToken>)>;
    void setStreamOverride(StreamOverride stream) { m_streamOverride = std::move(stream); }
    QCoro::Task<void> agentStream(DocAgentRequest request, QString accessToken, DocAgentHandlers handlers,
                                  std::shared_ptr<CancellationToken> token) override;
    std::function<QCoro::Task<std::optional<QString>>()> accessTokenOverride;

private:
    explicit DocEditorAgent(DocDocEditor &editor);

    DocDocEditor &m_editor;
    DocAgentSession *m_session = nullptr;
    mutable QList<DocBlockModel> m_blocks; // the editor's blocks as values, read per call
    StreamOverride m_streamOverride;
};
