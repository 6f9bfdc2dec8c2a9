#include "AgentChat/ChatConsent.h"

#include "Platform/UserSettings.h"
#include "Texts/AppCopy.h"

bool ChatTuningConsent::noteCompletedRun()
{
    bool ok = false;
    qint64 count = UserSettings::shared().value(completedRunsKey).toLongLong(&ok);
    if (!ok)
        count = 0;
    ++count;
    UserSettings::shared().setValue(completedRunsKey, count);
    return count >= 3;
}

QUrl ThirdPartyAiConsent::privacyURL()
{
    static const QUrl url(QStringLiteral("https://quorrel.app/privacy/#privacy"));
    return url;
}

ThirdPartyAiDisclosure ThirdPartyAiConsent::body(NativeAppLanguage language)
{
    ThirdPartyAiDisclosure d;
    d.text = NativeLocalization::interfaceCopy(
        QStringLiteral("Quorrel sends chat messages, web searches, relevant saved content, links, images, or documents to Z.AI when "
                       "needed for answers, writing assistance, web reading, or text recognition. Saved items may be processed in the "
                       "background. Saving, syncing, and basic search are available without sharing. You can change your choice in "
                       "Account & Privacy. For details, see our {privacy}."),
        QStringLiteral(u"为提供回答、写作辅助、网页阅读或文字识别，Quorrel 会按需将聊天消息、联网搜索词、相关收藏内容、链接、图片或文档发送给 Z.AI。"
                       u"收藏内容可能在后台处理。关闭共享后仍可保存、同步和使用基础搜索。你可以在「账号与隐私」中更改选择。详情请参阅{privacy}。"),
        language);
    const qsizetype at = d.text.indexOf(QLatin1String("{privacy}"));
    if (at < 0)
        return d;
    const QString linkText = WorkspaceCopy::t(L::privacy, language);
    d.text.replace(at, 9, linkText);
    d.linkStart = at;
    d.linkLength = linkText.size();
    d.link = privacyURL();
    return d;
}
