#pragma once

#include "AgentChat/ChatMessage.h"
#include "Support/RowListModel.h"

#include <QPointer>

class NativeChatRoom;

// A message keeps its id while it streams and reveals, so each reveal tick
// changes one row in place.
struct ChatMessageRows {
    static QString key(const ChatMessage &message) { return message.id; }
    static QString title(const ChatMessage &message) { return message.content.section(QLatin1Char('\n'), 0, 0); }
};

// The open thread's transcript as rows, following the room's `messages`.
class ChatMessagesModel : public RowListModel<ChatMessage, ChatMessageRows> {
public:
    explicit ChatMessagesModel(NativeChatRoom *room, QObject *parent = nullptr);

private:
    QPointer<NativeChatRoom> m_room;
};
