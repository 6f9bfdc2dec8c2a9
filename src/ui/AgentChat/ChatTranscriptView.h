#pragma once

#include "AgentChat/ChatMessage.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <memory>

class ChatDocumentCache;
class ChatMessagesModel;
class CompactButton;
class KitButton;
class NativeChatRoom;
class PartText;
class QLabel;
class QTextDocument;
class QVBoxLayout;
class WorkspaceVM;

// What the transcript's widgets share: the view model, its room, the rendered
// messages and the ratings given here. The room stores a rating without
// changing its transcript, so the screen remembers what the user chose until
// the thread is read again.
struct ChatContext {
    WorkspaceVM &vm;
    NativeChatRoom &room;
    ChatDocumentCache &documents;
    QHash<QString, std::optional<int>> ratings = {};

    std::optional<int> rating(const ChatMessage &message) const
    {
        return ratings.contains(message.id) ? ratings.value(message.id) : message.feedback;
    }
};

// One rendered message text (Markdown for the assistant, plain for the user),
// wrapped to the width it is given. A click on a link opens it when the link
// gate allows it; anything else (file:, javascript:) is ignored.
class ChatTextView : public QWidget {
    Q_OBJECT
public:
    ChatTextView(std::shared_ptr<QTextDocument> document, bool bubble, QWidget *parent = nullptr);

    void setDocument(std::shared_ptr<QTextDocument> document);
    QTextDocument *document() const { return m_document.get(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // The link a click at this point would follow (tests).
    QString linkAt(const QPoint &point) const;

signals:
    void linkActivated(const QString &href);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The text's box inside the widget at a width: the whole width, or a bubble
    // at the trailing edge as wide as its text.
    QRectF textBox(int width) const;

    std::shared_ptr<QTextDocument> m_document;
    bool m_bubble;
    QString m_pressedLink;
};

// A proposal of the agent: its summary, and Confirm / Cancel / Adjust while it
// waits for an answer; its outcome afterwards, with Open for the item it made.
class ConfirmationBlock : public QWidget {
    Q_OBJECT
public:
    ConfirmationBlock(ChatContext &context, const QJsonObject &block, QWidget *parent = nullptr);

    void setBlock(const QJsonObject &block);
    QString proposalID() const;
    CompactButton *confirmButton() const { return m_confirm; }
    CompactButton *cancelButton() const { return m_cancel; }
    CompactButton *adjustButton() const { return m_adjust; }
    CompactButton *openButton() const { return m_open; }
    QString statusText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void answer(const QString &decision);
    // The library item an outcome names: the one saved, else the target.
    std::optional<QUuid> openableItem() const;

    ChatContext &m_context;
    QJsonObject m_block;
    QLabel *m_summary;
    PartText *m_status;
    CompactButton *m_confirm;
    CompactButton *m_cancel;
    CompactButton *m_adjust;
    CompactButton *m_open;
};

// One message: its text, its cards and, for a stored answer, the rating buttons.
class ChatMessageWidget : public QWidget {
    Q_OBJECT
public:
    ChatMessageWidget(ChatContext &context, QWidget *parent = nullptr);

    void setMessage(const ChatMessage &message);
    const ChatMessage &message() const { return m_message; }
    ChatTextView *textView() const { return m_text; }
    QList<ConfirmationBlock *> confirmations() const;
    KitButton *thumbsUp() const { return m_up; }
    KitButton *thumbsDown() const { return m_down; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void rebuildCards();
    void rate(int rating);
    void showRating();

    ChatContext &m_context;
    ChatMessage m_message;
    bool m_hasMessage = false;
    QVBoxLayout *m_layout;
    ChatTextView *m_text;
    QWidget *m_cards;
    QVBoxLayout *m_cardsLayout;
    QWidget *m_feedback;
    KitButton *m_up;
    KitButton *m_down;
};

// The open thread's messages over the room's row model. Only the rows in view
// have widgets; heights are measured once per (message, width) and kept. The
// view stays pinned to the bottom while a reply streams, unless the user has
// scrolled up; a new turn pins it again.
class ChatTranscriptView : public QAbstractScrollArea {
    Q_OBJECT
public:
    ChatTranscriptView(ChatContext &context, ChatMessagesModel &model, QWidget *parent = nullptr);

    bool pinnedToBottom() const { return m_pinned; }
    void pinToBottom();
    // The widgets alive now, top to bottom (tests).
    QList<ChatMessageWidget *> liveWidgets() const;
    int contentHeight() const { return m_total; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void invalidate(int first, int last);
    void relayout();
    int rowHeight(int row, int width);

    ChatContext &m_context;
    ChatMessagesModel &m_model;
    ChatMessageWidget *m_measure;
    QHash<QString, int> m_heights; // by message id, at m_width
    int m_width = -1;
    QList<int> m_offsets;
    int m_total = 0;
    QHash<QString, ChatMessageWidget *> m_live;
    bool m_pinned = true;
    bool m_layingOut = false;
};
