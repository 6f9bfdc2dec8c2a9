/*
 * Passes canvas updates from connected chat rooms through one shared object; repeating listenTo()
 * for a room adds no second connection.
 */
#include "AgentCanvasRelay.h"

#include "AgentChat/NativeChatRoom.h"

AgentCanvasRelay &AgentCanvasRelay::shared()
{
    static AgentCanvasRelay *relay = new AgentCanvasRelay;
    return *relay;
}

void AgentCanvasRelay::listenTo(NativeChatRoom &room)
{
    connect(&room, &NativeChatRoom::agentCanvasUpdated, this, &AgentCanvasRelay::canvasUpdated, Qt::UniqueConnection);
}
