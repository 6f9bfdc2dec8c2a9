#pragma once

#include "DocFormatSelection.h"
#include "Documents/DocInlineFormat.h"

#include <optional>

class DocDocEditor;
class DocBlockTextHandle;

// The editor's inline-format operations that the toolbar and the keys share.
namespace DocFormatCommands {

// None while a menu is open, while input-method text is open, or when nothing
// formattable is selected (a caret, a code block, only mention chips).
std::optional<DocFormatSelection> makeSelection(const DocDocEditor &editor, const QUuid &blockID, DocBlockTextHandle *view);
std::optional<DocRunFormat> selectionFormat(const DocDocEditor &editor, const DocFormatSelection &selection);
// Stores, redraws and saves as one undo step only when a run changed.
bool apply(DocDocEditor &editor, const DocFormatSelection &selection, const DocInlineFormat::Transform &transform);

} // namespace DocFormatCommands
