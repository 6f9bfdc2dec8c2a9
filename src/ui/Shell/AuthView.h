#pragma once

#include "Texts/NativeLocalization.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class CompactButton;
class QAbstractButton;
class QPushButton;
class ShellStore;
class WebLoginController;

// The sign-in page: one way in, through the service's web site in the browser.
class AuthView : public QWidget {
    Q_OBJECT
public:
    explicit AuthView(ShellStore *appState, QWidget *parent = nullptr);
    ~AuthView() override;

    WebLoginController *login() const { return m_login; }

    // A text of the page: the entry catalog's "auth.handoff.<key>", else the
    // built-in Chinese for both Chinese languages, else the English.
    static QString localized(const QString &key, const QString &english, const QString &chinese, NativeAppLanguage language);
    static NativeAppLanguage pageLanguage();

    QPushButton *actionButton() const { return m_action; }
    QAbstractButton *cancelButton() const;
    QLabel *guidanceLabel() const { return m_guidance; }
    QLabel *failureLabel() const { return m_failure; }
    // The store's notice, as after the account was deleted; hidden while there is none.
    QLabel *noticeLabel() const { return m_notice; }
    // Shown when no browser could be opened: the sign-in address and its Copy button.
    QWidget *manualPanel() const { return m_manual; }
    QLineEdit *manualAddressField() const { return m_manualAddress; }
    QAbstractButton *copyButton() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();

    QPointer<ShellStore> m_appState;
    WebLoginController *m_login;
    QLabel *m_title;
    QLabel *m_guidance;
    QLabel *m_failure;
    QLabel *m_notice;
    QWidget *m_manual;
    QLabel *m_manualHint;
    QLineEdit *m_manualAddress;
    CompactButton *m_copy;
    QPushButton *m_action;
    CompactButton *m_cancel;
};
