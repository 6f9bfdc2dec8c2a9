#pragma once

#include <QDialog>
#include <QPointer>

class CompactButton;
class KitButton;
class QAbstractButton;
class QLabel;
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

    QAbstractButton *agreeBox() const;
    QAbstractButton *agreeButton() const;
    QAbstractButton *declineButton() const;
    // The agreement's sentence; its notice is a link to the privacy page.
    QLabel *agreeText() const { return m_boxText; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // Return agrees once the box is ticked; Escape declines nothing and closes.
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void record(bool granted);
    void refresh();
    void fitHeight();

    QPointer<ShellStore> m_appState;
    bool m_thirdPartyAi;
    bool m_managed;
    bool m_agreed = false;
    bool m_isRecording = false;
    QString m_errorText;
    KitButton *m_box;
    QLabel *m_boxText;
    QLabel *m_error;
    CompactButton *m_agree;
    CompactButton *m_decline;
};
