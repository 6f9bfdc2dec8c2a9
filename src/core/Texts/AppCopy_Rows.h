/*
 * Shares the row type and the functions returning such rows between the files that hold the texts
 * and AppCopy_Lookup.cpp, which copies them into hashes.
 */
#pragma once

#include "AppCopy.h"

#include <span>

// One built-in row as it sits in static storage.
struct CopyRow {
    L key;
    const char16_t *en;
    const char16_t *zh;
};

std::span<const CopyRow> connectionCopyRows();
std::span<const CopyRow> shellCopyRows();
std::span<const CopyRow> libraryGraphCanvasCopyRows();
std::span<const CopyRow> trashSettingsCopyRows();
std::span<const CopyRow> documentsAddCopyRows();
std::span<const CopyRow> digestFoldersCopyRows();
std::span<const CopyRow> tablesCopyRows();
std::span<const CopyRow> assistantSignInCopyRows();
std::span<const CopyRow> editorsPreviewsCopyRows();
