/*
 * Hands the room's message list to the row model once at construction and again after each
 * messagesChanged signal.
 */
#include "AgentChat/ChatMessagesModel.h"

#include "AgentChat/NativeChatRoom.h"

ChatMessagesModel::ChatMessagesModel(NativeChatRoom *room, QObject *parent)
    : RowListModel(parent), m_room(room)
{
    const auto update = [this] {
        if (m_room)
            apply(m_room->messages());
    };
    connect(room, &NativeChatRoom::messagesChanged, this, update);
    update();
}
