/*
 * Supplies one block of built-in text rows, each pairing a key with its English and Simplified
 * Chinese wording. WorkspaceCopy::table() in AppCopy_Lookup.cpp calls the function once and copies
 * the rows into its hash, so lookups never come here directly. The wording is a last resort: the
 * translation catalogs are asked first, and a row's own text is used when they have none.
 */
#include "AppCopy_Rows.h"

// Built-in English and Simplified Chinese texts of the editors' bars and sheets, the previews and
// the consent and session notes.

std::span<const CopyRow> editorsPreviewsCopyRows()
{
    // The English wording is also a lookup key: NativeLocalization::interfaceCopy searches the
    // text catalogs for it, so rewording a row loses a translation filed under the old sentence.
    // Marks such as {q}, {columns} and {total} are stored and returned unfilled, so both languages
    // must spell them alike.
    static constexpr CopyRow rows[] = {
        {L::editorReload, u"Reload",
         u"重新载入"},
        {L::canvasReloadTitle, u"Reload the canvas?",
         u"重新载入画布？"},
        {L::canvasReloadText, u"Changes that were not saved are lost.",
         u"未保存的修改将会丢失。"},
        {L::tableReadOnlyConflict, u"Editing is paused until the table is reloaded. Export still works.",
         u"重新载入表格之前无法继续编辑。仍可导出。"},
        {L::tableLoadFailedBar, u"The table could not be loaded.",
         u"无法载入表格。"},
        {L::tableReloadTitle, u"Reload the table?",
         u"重新载入表格？"},
        {L::tableReloadText, u"Edits that were not saved are lost. Export the table first to keep them.",
         u"未保存的修改将会丢失。如需保留，请先导出表格。"},
        {L::thirdPartyAiTitle, u"Third-party AI data sharing",
         u"第三方 AI 数据共享"},
        {L::thirdPartyAiBody, u"Chat Mode, search and the writing assistant send the text of your request and the saved items it refers to to outside AI model providers to produce answers. Nothing is sent for this until you agree; you can change this later in Settings.",
         u"对话模式、搜索和写作助手会把你的请求内容及其引用的收藏发送给外部 AI 模型服务商以生成回答。在你同意之前不会为此发送任何内容；之后可以在设置中更改。"},
        {L::createFolderFirst, u"Create a folder first.",
         u"请先创建一个文件夹。"},
        {L::docSaveGone, u"This doc no longer exists; changes are not saved",
         u"此文档已不存在，更改未保存"},
        {L::docUnsavedRetrying, u"“{q}” is not saved yet; retrying",
         u"“{q}”尚未保存，正在重试"},
        {L::docUnsavedGone, u"“{q}” no longer exists; its last changes were not saved",
         u"“{q}”已不存在，最后的更改未保存"},
        {L::docImageURLRefused, u"Use a web address (http or https) or an inline image",
         u"请使用网址（http 或 https）或内嵌图片"},
        {L::previewOpenDefault, u"Open with the default application",
         u"用默认应用打开"},
        {L::previewColumnLimit, u"Showing the first {columns} of {total} columns.",
         u"当前显示前 {columns} 列，共 {total} 列。"},
        {L::browserUnavailable, u"The web view could not be loaded",
         u"无法加载网页视图"},
        {L::sessionNotKept, u"No keyring answered, so you stay signed in only until Quorrel quits. Install one, such as GNOME Keyring or KeePassXC, to stay signed in.",
         u"没有可用的密钥环，登录状态只保留到 Quorrel 退出。安装 GNOME Keyring 或 KeePassXC 等密钥环即可保持登录。"},
    };
    // The span points into the static array, so it stays valid after the return.
    return rows;
}
