#pragma once

#include <QJsonObject>
#include <QWidget>
#include <optional>

class ChatModeTrack;
class CompactButton;
class KitButton;
class NativeChatRoom;
class QHBoxLayout;
class QPlainTextEdit;
class QVBoxLayout;
class WorkspaceVM;

// The chat's composer: the draft (the room's `draft`), the reference chips
// picked with "@", the chat-mode switch that leaves the chat, and Send, which
// becomes Stop while a turn runs. Return sends; Shift+Return breaks the line;
// while the mention list is open, Return picks its highlighted row.
class AgentComposerView : public QWidget {
    Q_OBJECT
public:
    AgentComposerView(WorkspaceVM &vm, NativeChatRoom &room, QWidget *parent = nullptr);

    // Sends the draft as a new turn, unless a turn runs or nothing is written.
    void submit();

    QPlainTextEdit *editor() const { return m_edit; }
    ChatModeTrack *modeTrack() const { return m_track; }
    KitButton *sendButton() const { return m_send; }
    bool mentionListOpen() const { return m_mentionQuery.has_value(); }
    // The mention rows shown, as titles (tests).
    QStringList mentionTitles() const;
    int highlightedMention() const { return m_highlight; }
    QStringList referenceTitles() const;

signals:
    // Escape in the field with no mention list open: the chat closes what floats over it.
    void escapePressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void draftEdited();
    void refreshDraft();
    void refreshBusy();
    void refreshReferences();
    void refreshMentions();
    void updateMentionQuery();
    void pickMention(int row);
    void closeMentions();
    void fitEditor();

    WorkspaceVM &m_vm;
    NativeChatRoom &m_room;
    QVBoxLayout *m_mentionList;
    QWidget *m_mentionPanel;
    QWidget *m_chips;
    QHBoxLayout *m_chipsLayout;
    QPlainTextEdit *m_edit;
    ChatModeTrack *m_track;
    KitButton *m_send;
    // The text after "@" at the cursor while the mention list is open.
    std::optional<QString> m_mentionQuery;
    int m_highlight = 0;
    bool m_applyingDraft = false;
};
