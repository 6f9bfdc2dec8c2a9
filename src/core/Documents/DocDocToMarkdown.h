#pragma once

#include "DocDocEditorModel.h"
#include "NativeDocBlocks.h"

#include <functional>

// Stored block trees and inline runs to Markdown text.
namespace DocDocToMarkdown {

using MentionTitle = std::function<QString(const QString &itemId)>;

// A whole document; text styles are not written (plain escaped text).
QString convert(const QList<NativeDocBlock> &blocks, const MentionTitle &mentionTitle);
// One block's runs with bold, italic, strike-through, code marks and links.
QString inlineMarkdown(const DocInlineRuns &runs, const MentionTitle &mentionTitle);

// Exposed for tests.
QString escapeText(const QString &text);
QString wrapCodeSpan(const QString &text);

} // namespace DocDocToMarkdown
