// Inline formatting, the menus' entries, mentions and the writing assistant's
// hooks of the editor. Placeholder bodies until those parts land.
#include "DocDocEditor.h"
#include "Menus/MentionMediaCenter.h"

bool DocDocEditor::formatShortcut(const QString &, const QUuid &, DocBlockTextHandle *)
{
    return false;
}

void DocDocEditor::queueFormatSelection(const QUuid &, DocBlockTextHandle *) {}

QList<DocMenuEntry> DocDocEditor::entriesFor(QChar, const QString &, const QUuid &)
{
    return {};
}

QList<DocMentionRecord> DocDocEditor::mentionRecords() const
{
    return {};
}

MentionDisplay DocDocEditor::mentionDisplay(const QString &) const
{
    MentionDisplay display;
    display.unavailable = true;
    return display;
}

void DocDocEditor::openMention(const QString &) {}

void DocDocEditor::prefetchMentionMedia(const QList<DocBlockModel> &) {}

void DocDocEditor::agentReset() {}

void DocDocEditor::agentClosePanel() {}

void DocDocEditor::openAgentPanel(const DocFormatSelection &) {}

MentionMediaCenter::MentionMediaCenter(QObject *parent) : QObject(parent) {}

MentionMediaCenter &MentionMediaCenter::shared()
{
    static MentionMediaCenter *center = new MentionMediaCenter;
    return *center;
}

void MentionMediaCenter::request(const QUrl &, const QList<QUrl> &) {}

void MentionMediaCenter::requestChain(const QList<QUrl> &) {}

std::optional<QImage> MentionMediaCenter::firstCached(const QList<QUrl> &urls) const
{
    for (const QUrl &url : urls)
        if (const auto it = m_cache.constFind(url); it != m_cache.constEnd()) return *it;
    return std::nullopt;
}

QList<QUrl> MentionMediaCenter::faviconCandidates(const QString &)
{
    return {};
}
