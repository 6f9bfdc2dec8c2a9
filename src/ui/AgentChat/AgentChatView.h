#pragma once

#include "AgentChat/ChatMarkdown.h"
#include "AgentChat/ChatTranscriptView.h"
#include "Backend/NativeModels.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class AgentComposerView;
class ChatMessagesModel;
class CompactButton;
class KitIconButton;
class PartText;
class QLabel;
class UsageRow;

// The error sentence of the room, with Try again.
class ChatErrorBanner : public QWidget {
    Q_OBJECT
public:
    explicit ChatErrorBanner(QWidget *parent = nullptr);
    // With its own action in place of Try again.
    ChatErrorBanner(const QString &action, QWidget *parent);
    void setText(const QString &text);
    QString text() const;
    CompactButton *retryButton() const { return m_retry; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label;
    CompactButton *m_retry;
};

// The AI credits of the chat: the rolling window and the month, from the room's
// last loaded usage.
class ChatUsageCard : public QWidget {
    Q_OBJECT
public:
    explicit ChatUsageCard(NativeChatRoom &room, QWidget *parent = nullptr);
    // The rows shown (tests): none until figures arrive.
    QList<UsageRow *> rows() const;
    // The reset line of the window row ("Resets at 14:05"), empty without a date.
    static QString windowResetLabel(const AgentCreditUsage &usage);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    NativeChatRoom &m_room;
    class QVBoxLayout *m_layout;
};

// A piece the agent wrote, shown whole; closing it clears the room's preview.
class ChatArtifactSheet : public QDialog {
    Q_OBJECT
public:
    ChatArtifactSheet(const ChatArtifactPreview &preview, QWidget *parent = nullptr);
    ChatTextView *textView() const { return m_text; }
    // Square and opaque, with a plain border, where no compositing manager blends a rounded one.
    bool isPlain() const { return m_plain; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ChatTextView *m_text;
    bool m_plain = false;
};

// The agent chat panel of the workspace window, over the view model's room.
// Built once, the first time chat mode turns on, and kept: it installs the
// session as the room's token supplier and loads the thread list, polls for
// runs while chat mode is on, and sends the seeds the search dock hands over.
class AgentChatView : public QWidget {
    Q_OBJECT
public:
    AgentChatView(WorkspaceVM &vm, bool windowFullscreen, QWidget *parent = nullptr);
    ~AgentChatView() override;

    void setWindowFullscreen(bool fullscreen);
    bool windowFullscreen() const { return m_windowFullscreen; }

    // ---- What tests and the tour look at ----
    ChatTranscriptView *transcript() const { return m_transcript; }
    AgentComposerView *composer() const { return m_composer; }
    ChatErrorBanner *errorBanner() const { return m_error; }
    // Shown while a message waits for the outside-AI decision; its button offers the choice again.
    ChatErrorBanner *consentBanner() const { return m_consent; }
    PartText *progressLine() const { return m_progress; }
    KitIconButton *newChatButton() const { return m_newChat; }
    KitIconButton *usageButton() const { return m_usageButton; }
    ChatUsageCard *usageCard() const { return m_usage; }
    ChatArtifactSheet *artifactSheet() const { return m_sheet; }
    ChatDocumentCache &documents() { return m_documents; }
    ChatContext &context() { return *m_context; }
    // The seed kept while the room was busy, waiting to be sent.
    const QString &pendingSeed() const { return m_pendingSeed; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void seedArrived();
    void sendPendingSeed();
    void chatModeChanged();
    void refreshState();
    void refreshPreview();
    void toggleUsage();
    void placeUsage();

    WorkspaceVM &m_vm;
    QPointer<NativeChatRoom> m_room;
    bool m_windowFullscreen;
    ChatDocumentCache m_documents;
    std::unique_ptr<ChatContext> m_context;
    ChatMessagesModel *m_model;
    PartText *m_title;
    KitIconButton *m_usageButton;
    KitIconButton *m_newChat;
    ChatTranscriptView *m_transcript;
    QWidget *m_empty;
    PartText *m_progress;
    ChatErrorBanner *m_error;
    ChatErrorBanner *m_consent;
    AgentComposerView *m_composer;
    ChatUsageCard *m_usage = nullptr;
    QPointer<ChatArtifactSheet> m_sheet;
    QString m_pendingSeed;
};
