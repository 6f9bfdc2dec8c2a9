#include "DocEditorCopy.h"

#include "Texts/NativeLocalization.h"

QString docEditorText(DocEditorText key)
{
    const bool english = NativeLocalization::currentLanguage().apiCode() != u"zh"_qs;
    switch (key) {
    case DocEditorText::saveGone:
        return english ? u"This doc no longer exists; changes are not saved"_qs : u"此文档已不存在，更改未保存"_qs;
    case DocEditorText::unsavedChanges:
        return english ? u"“{q}” is not saved yet; retrying"_qs : u"“{q}”尚未保存，正在重试"_qs;
    case DocEditorText::unsavedGone:
        return english ? u"“{q}” no longer exists; its last changes were not saved"_qs
                       : u"“{q}”已不存在，最后的更改未保存"_qs;
    case DocEditorText::imageURLRefused:
        return english ? u"Use a web address (http or https) or an inline image"_qs
                       : u"请使用网址（http 或 https）或内嵌图片"_qs;
    }
    return {};
}
