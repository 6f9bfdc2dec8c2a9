#pragma once

#include <QString>

// The editor's own sentences that the shared text tables do not hold yet.
enum class DocEditorCopyKey { saveGone, unsavedChanges, unsavedGone, imageURLRefused };

QString docEditorText(DocEditorCopyKey key);
