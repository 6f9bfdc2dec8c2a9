#pragma once

#include "DocDocEditorModel.h"
#include "Documents/Helpers/DocInlineRange.h"
#include "Support/NativeJSONValue.h"

#include <optional>

// Runs <-> the stored inline content (an array of text, link and mention nodes),
// and the plain text derived from content, runs and whole documents.
namespace DocDocModel {

NativeJSONValue content(const DocInlineRuns &runs);
DocInlineRuns inlineRuns(const std::optional<NativeJSONValue> &content);
QString plainInlineText(const std::optional<NativeJSONValue> &content);
QString runsPlainText(const DocInlineRuns &runs);
// The body text saved beside a document: one line per block with text.
QString plainText(const QList<DocBlockModel> &blocks);

// QJsonValue forms of the same, for the codecs that build whole trees.
QJsonArray contentArray(const DocInlineRuns &runs);
void appendRunsOfNode(const QJsonValue &node, DocInlineRuns &out);

} // namespace DocDocModel

// The link targets that may be opened or newly accepted into a document:
// http, https and mailto, trimmed. Stored targets are kept as they are, so
// every place that opens a link goes through this.
std::optional<QString> docSafeLinkHref(const QString &href);
