#pragma once

#include "Texts/NativeLocalization.h"

#include <QString>
#include <QUrl>

// Counts completed chat turns on this machine; the tuning consent question is due from the third on.
struct ChatTuningConsent {
    static inline const QString completedRunsKey = QStringLiteral("chat.tuning.completedRuns");
    static inline const QString promptDueNotification = QStringLiteral("chatTuningConsentPromptDue");
    static bool noteCompletedRun();
};

// The data-sharing disclosure: plain text with one linked span.
struct ThirdPartyAiDisclosure {
    QString text;
    qsizetype linkStart = -1; // UTF-16 offset of the link text; -1 when there is none
    qsizetype linkLength = 0;
    QUrl link;
};

struct ThirdPartyAiConsent {
    static QUrl privacyURL();
    static ThirdPartyAiDisclosure body(NativeAppLanguage language);
};
