/*
 * Turns each key of the editor's own sentences into its text, asking for the current language on
 * every call, so a string kept by the caller stays in the old language after a switch.
 */
#include "DocEditorCopy.h"

#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

QString docEditorText(DocEditorCopyKey key)
{
    const auto t = [](L k) { return WorkspaceCopy::t(k, NativeLocalization::currentLanguage()); };
    switch (key) {
    case DocEditorCopyKey::saveGone: return t(L::docSaveGone);
    case DocEditorCopyKey::unsavedChanges: return t(L::docUnsavedRetrying);
    case DocEditorCopyKey::unsavedGone: return t(L::docUnsavedGone);
    case DocEditorCopyKey::imageURLRefused: return t(L::docImageURLRefused);
    }
    return {};
}
