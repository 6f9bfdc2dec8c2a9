#pragma once

#include <QString>

// The editor's own sentences that the shared text tables do not hold yet.
enum class DocEditorText { saveGone, unsavedChanges, unsavedGone, imageURLRefused };

QString docEditorText(DocEditorText key);
