#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QPushButton;
class ShellStore;

// Asks for one of the two AI consents and records the answer through the store:
// sharing data with outside AI providers (`thirdPartyAi`) or letting chats tune
// the model. Closes when the answer is recorded; stays open with an error line
// when it is not.
class ChatConsentSheet : public QDialog {
    Q_OBJECT
public:
    ChatConsentSheet(ShellStore *appState, bool thirdPartyAi, bool managed, QWidget *parent = nullptr);

    bool thirdPartyAi() const { return m_thirdPartyAi; }
    bool managed() const { return m_managed; }
    bool agreed() const { return m_agreed; }
    bool isRecording() const { return m_isRecording; }
    const QString &errorText() const { return m_errorText; }

    QCheckBox *agreeBox() const { return m_box; }
    QPushButton *agreeButton() const { return m_agree; }
    QPushButton *declineButton() const { return m_decline; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void record(bool granted);
    void refresh();

    QPointer<ShellStore> m_appState;
    bool m_thirdPartyAi;
    bool m_managed;
    bool m_agreed = false;
    bool m_isRecording = false;
    QString m_errorText;
    QCheckBox *m_box;
    QLabel *m_error;
    QPushButton *m_agree;
    QPushButton *m_decline;
};
