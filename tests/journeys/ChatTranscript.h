#pragma once

// What a journey reads of the chat: its messages as the window draws them.

#include "Journey.h"

#include "AgentChat/ChatTranscriptView.h"

#include <QTextDocument>

#include <algorithm>

namespace journey {

// The chat's messages as drawn, top to bottom.
inline QStringList chatTranscript()
{
    QList<ChatMessageWidget *> shown;
    for (QWidget *w : widgetsOnScreen())
        if (auto *m = qobject_cast<ChatMessageWidget *>(w))
            shown.append(m);
    std::sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) {
        return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
    });
    QStringList texts;
    for (ChatMessageWidget *m : shown)
        if (m->textView() && m->textView()->document())
            texts.append(m->textView()->document()->toPlainText());
    return texts;
}

} // namespace journey
