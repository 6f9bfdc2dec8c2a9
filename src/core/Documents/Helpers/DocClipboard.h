#pragma once

#include "Documents/DocDocEditorModel.h"

#include <optional>

// Tables found in pasted data (the first HTML table, a Markdown pipe table, or
// tab-separated lines) as rows of cells of runs. The caller builds the block.
namespace DocClipboard {

// What a copy inside a document writes beside its text and Markdown: the copied
// blocks as stored, so a paste inside a document gets back every mark, colour,
// link and mention that text and Markdown cannot carry.
QString blocksMime();
QByteArray blocksData(const QList<NativeDocBlock> &blocks);
// Nothing for bytes that are not such a list (or hold no block).
std::optional<QList<NativeDocBlock>> blocksFromData(const QByteArray &bytes);

std::optional<QList<DocTableRow>> tableRowsFromHTML(const std::optional<QString> &html);
std::optional<QList<DocTableRow>> tableRowsFromPlainText(const std::optional<QString> &text);

// Inner steps, exposed for tests.
DocTableCell inlineRunsFromHTML(const QString &cellHtml);
DocTableCell trimCell(const DocTableCell &runs);
std::optional<QList<DocTableRow>> markdownRows(const QString &text);
QStringList splitPipeRow(const QString &line);

} // namespace DocClipboard
