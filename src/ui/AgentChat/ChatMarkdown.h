#pragma once

#include "Documents/NativeDocBlocks.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QSet>
#include <QString>
#include <memory>

class QTextDocument;

// Assistant text as rich text, without the document editor's views: the
// documents' own Markdown dialect gives the blocks, and this writer lays them
// into a document that loads no resource. Model text is never handed to
// setHtml or setMarkdown, so neither an <img> in the text nor an image address
// (file:, a tracking pixel) makes the chat load anything; images show as links.
namespace ChatMarkdown {

struct Style {
    QFont body;
    QColor ink;
    QColor secondary;
    QColor link;
    QColor codeBackground;
    QColor quoteBar;
};

// The chat's look in the current theme, at the body size of the transcript.
Style currentStyle();

// Appends the blocks to an empty document.
void write(QTextDocument &document, const QList<NativeDocBlock> &blocks, const Style &style);
// A fresh resource-free document holding the Markdown.
std::unique_ptr<QTextDocument> render(const QString &markdown, const Style &style);

// The link under a point of a laid-out document, as written; empty when none.
QString anchorAt(const QTextDocument &document, const QPointF &point);

} // namespace ChatMarkdown

// Rendered messages by (id, content, theme): while a reply reveals, only the
// revealing message is parsed again; every other one is read from here.
class ChatDocumentCache {
public:
    std::shared_ptr<QTextDocument> document(const QString &id, const QString &content, bool markdown);
    // Forgets messages no longer in the transcript.
    void retain(const QSet<QString> &ids);
    // How many documents were built (tests tell a cache hit from a parse).
    int builds() const { return m_builds; }

private:
    struct Entry {
        QString content;
        bool markdown = true;
        bool dark = false;
        std::shared_ptr<QTextDocument> document;
    };
    QHash<QString, Entry> m_entries;
    int m_builds = 0;
};
