#pragma once

#include "Documents/DocDocEditorModel.h"

#include <optional>

// Tables found in pasted data (the first HTML table, a Markdown pipe table, or
// tab-separated lines) as rows of cells of runs. The caller builds the block.
namespace DocClipboard {

std::optional<QList<DocTableRow>> tableRowsFromHTML(const std::optional<QString> &html);
std::optional<QList<DocTableRow>> tableRowsFromPlainText(const std::optional<QString> &text);

// Inner steps, exposed for tests.
DocTableCell inlineRunsFromHTML(const QString &cellHtml);
DocTableCell trimCell(const DocTableCell &runs);
std::optional<QList<DocTableRow>> markdownRows(const QString &text);
QStringList splitPipeRow(const QString &line);

} // namespace DocClipboard
