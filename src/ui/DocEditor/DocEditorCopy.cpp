#include "DocEditorCopy.h"

#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

QString docEditorText(DocEditorText key)
{
    const auto t = [](L k) { return WorkspaceCopy::t(k, NativeLocalization::currentLanguage()); };
    switch (key) {
    case DocEditorText::saveGone: return t(L::docSaveGone);
    case DocEditorText::unsavedChanges: return t(L::docUnsavedRetrying);
    case DocEditorText::unsavedGone: return t(L::docUnsavedGone);
    case DocEditorText::imageURLRefused: return t(L::docImageURLRefused);
    }
    return {};
}
