#pragma once

#include "Documents/DocDocEditorModel.h"

namespace DocDocModel {

// Cuts [location, location + length) out of the runs; positions count UTF-16
// units of the texts and one unit for each mention chip.
DocInlineRuns removing(qsizetype location, qsizetype length, const DocInlineRuns &runs);

} // namespace DocDocModel
