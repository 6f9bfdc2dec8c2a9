#pragma once

#include <QObject>
#include <QString>

// Process-wide named notifications ("quorrelAppDidBecomeActive",
// "chatTuningConsentPromptDue"): posted by one part, observed by another that
// does not know it.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter &defaultCenter();
    void post(const QString &name) { emit posted(name); }

    static inline const QString appDidBecomeActive = QStringLiteral("quorrelAppDidBecomeActive");
    static inline const QString chatTuningConsentPromptDue = QStringLiteral("chatTuningConsentPromptDue");
    // The interface language setting changed: the main menu relabels at once.
    static inline const QString interfaceLanguageDidChange = QStringLiteral("quorrelInterfaceLanguageDidChange");

signals:
    void posted(const QString &name);
};
