/*
 * Supplies the chat's texts in English and Chinese, letting catalog translations take precedence.
 * A lookup reads the current language, asks the workspace catalog for a name starting with
 * "chat.", and otherwise hands the built-in pair to interfaceCopy. Fixed texts come from a switch
 * over the key; the models and the empty titles come from static tables, and their catalog names
 * are built from a model id or a position. No resolved text is cached here, so a change of
 * language shows in the next call.
 */
#include "AppCopy.h"

namespace {

// Both pointers refer to string literals, which live as long as the program, so pairs are returned
// by value and nothing has to be freed.
struct RawPair {
    const char16_t *en;
    const char16_t *zh;
};

// The pairs sit in the switch itself: no table to build, nothing allocated until asked.
RawPair builtInTexts(AC::Key key)
{
    using Key = AC::Key;
    // There is no default label, so compilers can warn when a Key is added without its texts.
    switch (key) {
    case Key::title:
        return {u"Ask Quorrel", u"问问 Quorrel"};
    case Key::intro:
        return {u"Search your saved knowledge and the web.", u"搜索你保存的知识和互联网。"};
    case Key::placeholder:
        return {u"Ask about anything you saved…", u"问问你保存过的任何内容…"};
    case Key::send:
        return {u"Send", u"发送"};
    case Key::stop:
        return {u"Stop", u"停止"};
    case Key::newChat:
        return {u"New chat", u"新对话"};
    case Key::loading:
        return {u"Loading conversation…", u"正在加载对话…"};
    case Key::thinking:
        return {u"Quorrel is working…", u"Quorrel 正在整理答案…"};
    case Key::stillWorking:
        return {u"Still working", u"仍在处理"};
    case Key::unavailable:
        return {u"This conversation could not be loaded.", u"无法加载此对话。"};
    case Key::retry:
        return {u"Try again", u"重试"};
    case Key::sources:
        return {u"Sources", u"来源"};
    case Key::close:
        return {u"Close context", u"关闭上下文"};
    case Key::scrollLatest:
        return {u"Scroll to latest message", u"滚动到最新消息"};
    case Key::bestMatch:
        return {u"Best Match", u"最佳匹配"};
    case Key::history:
        return {u"Recent chats", u"最近对话"};
    case Key::rename:
        return {u"Rename chat", u"重命名对话"};
    case Key::pin:
        return {u"Pin chat", u"置顶对话"};
    case Key::unpin:
        return {u"Unpin chat", u"取消置顶"};
    case Key::noHistory:
        return {u"No recent chats", u"没有最近的对话"};
    case Key::deleteChat:
        return {u"Delete chat", u"删除对话"};
    case Key::deleteTitle:
        return {u"Delete this chat?", u"删除此对话？"};
    case Key::deleteConfirm:
        return {u"This permanently deletes the session and its messages. This cannot be undone.", u"此操作会永久删除该会话及其消息，且无法撤销。"};
    case Key::cancel:
        return {u"Cancel", u"取消"};
    // The trailing underscore is needed because delete is a C++ keyword.
    case Key::delete_:
        return {u"Delete", u"删除"};
    case Key::mentionHint:
        return {u"Search folders and library", u"搜索文件夹和收藏库"};
    case Key::noMentions:
        return {u"No matching folders or items", u"没有匹配的文件夹或内容"};
    case Key::removeReference:
        return {u"Remove reference", u"移除引用"};
    case Key::referencePrompt:
        return {u"Tell me about these references.", u"介绍一下这些引用的内容。"};
    case Key::references:
        return {u"References", u"引用"};
    case Key::confirm:
        return {u"Confirm", u"确认"};
    case Key::startMigration:
        return {u"Start migration", u"开始迁移"};
    case Key::adjust:
        return {u"Adjust", u"调整"};
    case Key::actionDone:
        return {u"Done", u"已完成"};
    case Key::actionCancelled:
        return {u"Cancelled", u"已取消"};
    case Key::actionFailed:
        return {u"Could not apply this change.", u"无法应用此更改。"};
    case Key::openCreated:
        return {u"Open", u"打开"};
    // This and the count labels after it read right only behind a number: the Chinese ones open
    // with a measure word, as in "3 个文件夹" beside "3 folders".
    case Key::foldersCreated:
        return {u"folders", u"个文件夹"};
    case Key::itemsMoved:
        return {u"items to move", u"项待迁移"};
    case Key::itemsUnchanged:
        return {u"unchanged", u"项保留原位"};
    case Key::itemsAffected:
        return {u"items", u"项内容"};
    case Key::reportsCreated:
        return {u"report", u"份报告"};
    case Key::docsCreated:
        return {u"docs", u"篇文档"};
    case Key::stickersCreated:
        return {u"stickers", u"张便利贴"};
    case Key::stickersUpdated:
        return {u"stickers updated", u"张便利贴"};
    case Key::linksCreated:
        return {u"links", u"条链接"};
    case Key::docsUpdated:
        return {u"doc updated", u"篇文档"};
    case Key::confirmCanvasCreate:
        return {u"Save Canvas", u"保存画布"};
    case Key::confirmCanvasEdit:
        return {u"Update Canvas", u"更新画布"};
    case Key::canvasReviewChanges:
        return {u"Review changes", u"查看更改"};
    case Key::confirmDocCreate:
        return {u"Save doc", u"保存文档"};
    case Key::confirmTableCreate:
        return {u"Save table", u"保存表格"};
    case Key::confirmTableEdit:
        return {u"Update table", u"更新表格"};
    case Key::confirmStickerCreate:
        return {u"Save sticker", u"保存便利贴"};
    case Key::confirmStickerEdit:
        return {u"Update sticker", u"更新便利贴"};
    case Key::confirmStickerSplit:
        return {u"Save stickers", u"保存便利贴"};
    case Key::confirmLinkCreate:
        return {u"Save link", u"保存链接"};
    case Key::editDocConfirm:
        return {u"Update doc", u"更新文档"};
    case Key::confirmRename:
        return {u"Rename", u"重命名"};
    case Key::confirmMove:
        return {u"Move", u"移动"};
    case Key::confirmReadLater:
        return {u"Read later", u"稍后读"};
    case Key::markdownDraft:
        return {u"Markdown draft", u"Markdown 草稿"};
    case Key::sourceChanged:
        return {u"Some saved sources changed or were deleted after this answer was created.", u"生成此回答后，部分已保存的来源已被更改或删除。"};
    case Key::modelLabel:
        return {u"Model", u"模型"};
    case Key::usageTitle:
        return {u"AI credits", u"AI 额度"};
    case Key::usageWindow:
        return {u"5 hours", u"5 小时"};
    case Key::usageMonthly:
        return {u"This month", u"本月"};
    // Nothing here fills in {n}: the text is handed on with the placeholder, which the caller
    // replaces. A catalog translation has to carry the same marker. Its place differs by language,
    // as the two reset texts below show, so the sentence cannot be glued together from parts.
    case Key::usageQuestions:
        return {u"≈ {n} questions", u"约 {n} 个问答"};
    case Key::usageResetsAt:
        return {u"Resets at {n}", u"{n} 恢复"};
    case Key::usageResetsOn:
        return {u"Resets {n}", u"{n} 重置"};
    case Key::usageWindowFull:
        return {u"5-hour limit reached", u"已达 5 小时上限"};
    case Key::usageMonthlyFull:
        return {u"Monthly credits used up", u"本月额度已用完"};
    case Key::stopping:
        return {u"Stopping…", u"正在停止…"};
    case Key::connectFailed:
        return {u"Could not connect. Try again.", u"连接失败，请重试。"};
    case Key::tooLong:
        // The figure is written out in both strings, not filled in, so a different limit means
        // editing each of them as well as any catalog translation.
        return {u"Please keep messages under 8,000 characters.", u"请将消息控制在 8,000 字以内。"};
    case Key::feedbackError:
        return {u"Unable to send. Please retry.", u"发送失败，请重试。"};
    case Key::replyFailed:
        return {u"Reply failed", u"回复失败"};
    // The English ends in a space and the Chinese in a full-width colon, so more text can follow
    // directly; trimming the English would run the two together.
    case Key::adjustPlan:
        return {u"Adjust this plan: ", u"调整这个方案："};
    }
    // Reaching this point is undefined behaviour, so each Key must have a case above that returns.
    // The return after it only gives compilers a value on every path.
    Q_UNREACHABLE();
    return {u"", u""};
}

} // namespace

// fromUtf16 gets no length, so it reads up to the literal's terminating null, and it copies the
// text into new strings on each call.
CopyPair AC::builtIn(Key key)
{
    const RawPair pair = builtInTexts(key);
    return {QString::fromUtf16(pair.en), QString::fromUtf16(pair.zh)};
}

// The catalog name is "chat." plus the key's raw value, so that spelling is part of the lookup. If
// a raw value changes without a mapping here, the catalog entry is no longer found and t falls
// back to the built-in pair.
QString AC::catalogKey(Key key)
{
    // Catalogs were written when the key had its old name; they still carry it.
    if (key == Key::docsUpdated)
        return QStringLiteral("chat.editDocDocs");
    return QStringLiteral("chat.") + rawValue(key);
}

// The language is read once, so the catalog lookup and the fallback work with the same one. The
// catalog is asked first; the built-in pair serves only when it has no entry.
QString AC::t(Key key)
{
    const CopyPair pair = builtIn(key);
    const QString catalog = catalogKey(key);
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    if (auto text = NativeLocalization::workspaceTranslation(catalog, language))
        return *text;
    return NativeLocalization::interfaceCopy(pair.en, pair.zh, language);
}

namespace {

// The model descriptions are functions, not strings, so the model table can hold a pointer to each
// and chatModelOptions can ask for either language when a description is needed.
QString autoDesc(bool chinese)
{
    return chinese ? QStringLiteral("由 Quorrel 为每轮回答选择合适的模型") : QStringLiteral("Quorrel picks the best model per turn");
}

QString flagshipDesc(bool chinese)
{
    return chinese ? QStringLiteral("旗舰模型，回答质量最好") : QStringLiteral("Flagship quality");
}

QString flashDesc(bool chinese)
{
    return chinese ? QStringLiteral("最快、最省") : QStringLiteral("Fastest and most economical");
}

QString flashXDesc(bool chinese)
{
    return chinese ? QStringLiteral("速度与深度均衡") : QStringLiteral("Balanced speed and depth");
}

struct EmptyTitle {
    const char16_t *en;
    const char16_t *zh;
};

// The position of a title is part of its catalog name: the first is looked up as
// "chat.emptyTitles.0". Inserting or reordering entries pairs existing translations with other
// titles, so add new ones at the end or update the catalogs too.
constexpr EmptyTitle kEmptyTitles[] = {
    {u"What do you want to find?", u"你想找什么？"},
    {u"Ask about something you saved", u"问问你保存过的内容"},
    {u"Summarize a folder", u"总结一个文件夹"},
    {u"Review a design", u"分析一个设计"},
    {u"Search the web", u"搜索互联网"},
};

} // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Names here are untranslated; chatModelOptions resolves them.
const QList<AC::ChatModel> &AC::chatModels()
{
    // The ids are what the chat client sends with a turn.
    static const QList<ChatModel> models = {
        {QStringLiteral("auto"), QStringLiteral("Auto"), &autoDesc},
        {QStringLiteral("glm-5.3"), QStringLiteral("GLM-5.3"), &flagshipDesc},
        {QStringLiteral("glm-5.3-flash"), QStringLiteral("GLM-5.3-Flash"), &flashDesc},
        {QStringLiteral("glm-5.3-flashx"), QStringLiteral("GLM-5.3-FlashX"), &flashXDesc},
    };
    return models;
}

// Names are resolved now, descriptions only when their function is called. After a change of
// language a list kept from before still has the old names, while its descriptions follow the new
// language; ask for a fresh list to update both.
QList<AC::ChatModelOption> AC::chatModelOptions()
{
    QList<ChatModelOption> options;
    options.reserve(chatModels().size());
    for (const ChatModel &model : chatModels()) {
        const NativeAppLanguage language = NativeLocalization::currentLanguage();
        // The id is part of the catalog name: "auto" is looked up as "chat.modelOptions.auto.name"
        // and "chat.modelOptions.auto.desc". Changing an id therefore detaches its translations.
        const QString prefix = QStringLiteral("chat.modelOptions.") + model.id;
        QString name;
        if (auto text = NativeLocalization::workspaceTranslation(prefix + QStringLiteral(".name"), language)) {
            name = *text;
        } else {
            // Only the automatic choice has a Chinese name of its own; the others pass the same
            // product name for both languages.
            const QString chinese = model.id == u"auto" ? QStringLiteral("自动") : model.name;
            name = NativeLocalization::interfaceCopy(model.name, chinese, language);
        }
        // Captures copies of the prefix and the describing function, not the loop's model, so it
        // can be called after this method returns. It goes by the language current at that moment
        // and not by its bool argument.
        auto desc = [prefix, describe = model.desc](bool) {
            const NativeAppLanguage current = NativeLocalization::currentLanguage();
            const QString english = describe(false);
            const QString chinese = describe(true);
            if (auto text = NativeLocalization::workspaceTranslation(prefix + QStringLiteral(".desc"), current))
                return *text;
            return NativeLocalization::interfaceCopy(english, chinese, current);
        };
        options.append({model.id, name, std::move(desc)});
    }
    return options;
}

QStringList AC::emptyTitles()
{
    QStringList titles;
    titles.reserve(qsizetype(std::size(kEmptyTitles)));
    // Each title falls back on its own, so a catalog that translates only some of them still gives
    // a full list, in table order.
    for (size_t n = 0; n < std::size(kEmptyTitles); ++n) {
        const NativeAppLanguage language = NativeLocalization::currentLanguage();
        const QString key = QStringLiteral("chat.emptyTitles.") + QString::number(n);
        if (auto text = NativeLocalization::workspaceTranslation(key, language))
            titles.append(*text);
        else
            titles.append(NativeLocalization::interfaceCopy(QString::fromUtf16(kEmptyTitles[n].en),
                                                            QString::fromUtf16(kEmptyTitles[n].zh), language));
    }
    return titles;
}
