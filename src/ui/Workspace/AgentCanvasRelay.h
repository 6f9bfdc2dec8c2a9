#pragma once

#include <QObject>
#include <QUuid>

class NativeChatRoom;

// The agent reports a canvas edit on the chat room it ran in; every open canvas screen must hear it,
// whichever window's room that was. Rooms are connected here once, screens listen here.
class AgentCanvasRelay : public QObject {
    Q_OBJECT
public:
    static AgentCanvasRelay &shared();

    void listenTo(NativeChatRoom &room);

signals:
    void canvasUpdated(const QUuid &canvasID);

private:
    explicit AgentCanvasRelay(QObject *parent = nullptr) : QObject(parent) {}
};
