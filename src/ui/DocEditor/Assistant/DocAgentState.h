#pragma once

#include "Documents/DocDocEditorModel.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

enum class DocAgentPhase { idle, streaming, ready, error };

struct DocAgentReference {
    QUuid id;
    QString title;
    friend bool operator==(const DocAgentReference &, const DocAgentReference &) = default;
};

// The block range the assistant writes into, with the blocks it held before.
struct AgentSlot {
    QUuid firstId;
    int count = 0;
    bool wholeDoc = false;
    QList<DocBlockModel> original;
};

// The writing assistant's state inside the editor.
struct DocAgentState {
    std::optional<QUuid> anchorBlockId;
    DocAgentPhase phase = DocAgentPhase::idle;
    QString draft;
    QString error;
    QString fallback;
    QList<DocAgentReference> references;
    std::optional<AgentSlot> slot;
    QList<DocBlockModel> selection;
    std::optional<QUuid> requestID;
};
