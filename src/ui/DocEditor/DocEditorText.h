#pragma once

#include "Documents/DocDocEditorModel.h"

#include <QString>
#include <functional>
#include <utility>

// Block text by storage offsets (UTF-16 units of text runs, one per mention).
namespace DocEditorText {

std::pair<DocInlineRuns, DocInlineRuns> split(const DocInlineRuns &runs, qsizetype offset);
// The characters of [from, to); a mention is written by `mention` (one unit wide).
QString slice(const DocInlineRuns &runs, qsizetype from, qsizetype to,
              const std::function<QString(const QString &itemId)> &mention);

} // namespace DocEditorText
