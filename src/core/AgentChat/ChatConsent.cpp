/*
 * Keeps the count of completed chat runs in the user settings, and builds the disclosure text with
 * its link position.
 */
#include "AgentChat/ChatConsent.h"

#include "Platform/UserSettings.h"
#include "Texts/AppCopy.h"

bool ChatTuningConsent::noteCompletedRun()
{
    bool ok = false;
    qint64 count = UserSettings::shared().value(completedRunsKey).toLongLong(&ok);
    // A missing or unreadable count starts again at 0, so this run is stored as 1.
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
    d.text = WorkspaceCopy::t(L::thirdPartyAiDisclosure, language);
    const qsizetype at = d.text.indexOf(QLatin1String("{privacy}"));
    // Without the placeholder the text is returned unlinked, with linkStart still -1.
    if (at < 0)
        return d;
    const QString linkText = WorkspaceCopy::t(L::privacy, language);
    // 9 is the length of "{privacy}"; the link text takes its place, so it starts at the same
    // offset.
    d.text.replace(at, 9, linkText);
    d.linkStart = at;
    d.linkLength = linkText.size();
    d.link = privacyURL();
    return d;
}
