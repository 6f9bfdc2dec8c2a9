/*
 * Shows a streamed answer at an even pace rather than in the bursts it arrives in. m_revealTarget
 * collects the received text and m_revealShown counts the graphemes already on screen; a timed
 * loop closes the gap until it is flushed or reset.
 */
#include "AgentChat/NativeChatRoom.h"

#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "Support/TextUtil.h"

namespace {
const QChar kCaret(0x258D);
}

void NativeChatRoom::startReveal()
{
    // A running loop picks up added text at its next tick.
    if (m_revealWork)
        return;
    m_revealWork = newTask();
    revealLoop(m_revealWork);
}

QCoro::Task<void> NativeChatRoom::revealLoop(ChatTaskHandle task)
{
    const Life alive = life();
    for (;;) {
        co_await Clock::shared().sleep(std::chrono::milliseconds(revealIntervalMs), task.get());
        if (alive.expired() || task->isCancelled())
            co_return;
        ++m_revealTicks;
        const qsizetype hidden = TextUtil::graphemeCount(m_revealTarget) - m_revealShown;
        if (hidden > 0) {
            // Shows a tenth of the backlog, rounded up and at most 40: 1 hidden gives 1, 95 gives
            // 10, 1000 gives 40.
            m_revealShown += qMin<qsizetype>((hidden + 9) / 10, 40);
            m_revealCaretOn = true;
            // With nothing hidden, the caret blinks on every eighth tick.
            applyReveal();
        } else if (m_revealTicks % 8 == 0) {
            m_revealCaretOn = !m_revealCaretOn;
            applyReveal();
        }
        if (task->isCancelled())
            co_return;
    }
}

void NativeChatRoom::applyReveal()
{
    const int index = placeholderIndex();
    if (index < 0)
        return;
    QString text = TextUtil::graphemeLeft(m_revealTarget, m_revealShown);
    if (m_revealCaretOn)
        text += kCaret;
    if (m_messages.at(index).content == text)
        return;
    QList<ChatMessage> next = m_messages;
    next[index].content = text;
    setMessages(std::move(next));
}

void NativeChatRoom::flushReveal()
{
    // Stopped first, so no later tick overwrites the full text.
    cancelTask(m_revealWork);
    m_revealWork.reset();
    if (m_revealShown >= TextUtil::graphemeCount(m_revealTarget))
        return;
    const int index = placeholderIndex();
    if (index < 0)
        return;
    QList<ChatMessage> next = m_messages;
    next[index].content = m_revealTarget;
    setMessages(std::move(next));
}

void NativeChatRoom::resetReveal()
{
    cancelTask(m_revealWork);
    m_revealWork.reset();
    m_revealTarget.clear();
    m_revealShown = 0;
    m_revealTicks = 0;
    m_revealCaretOn = true;
}
