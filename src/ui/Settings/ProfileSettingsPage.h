#pragma once

#include "Backend/NativeSupabaseRecords.h"
#include "Texts/AppCopy.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class AccountAvatarView;
class NativeAppState;
class UnsavedWork;
#include <QFileDialog>
#include <QUuid>
class QLabel;
class QLineEdit;
class QAbstractButton;
class WorkspaceVM;

// The profile subpage: the display name edited in place and a new picture, saved together.
class ProfileSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit ProfileSettingsPage(WorkspaceVM &vm, QWidget *parent = nullptr);
    // A name or picture still waiting goes to the backend as the page goes.
    ~ProfileSettingsPage() override;

    // Cuts to 80 UTF-16 units without splitting a character.
    static QString limitName(const QString &name);

    // Takes the chosen file as the chooser would hand it over.
    void takeAvatarFile(const QString &path);
    void save();
    void editName();
    // Escape in the name field: the name row shows the stored name again, nothing is saved.
    void leaveNameEditing();

    QFileDialog *chooser() const { return m_chooser; }
    std::optional<L> error() const { return m_error; }
    const ProfileAvatarChange &avatarChange() const { return m_avatar; }
    // Loading the profile or saving it: Save does nothing meanwhile.
    bool busy() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void load();
    void chooseAvatar();
    void refresh();
    // A typed name that differs from the stored one, or a picked picture.
    bool waits() const;
    // Tells the unsaved-work registry whether something waits.
    void reportWaiting();
    // Save's work; false when nothing could be sent (busy, signed out, an empty name).
    bool startSave();

    WorkspaceVM &m_vm;
    QPointer<NativeAppState> m_store;
    QString m_name;
    bool m_editingName = false;
    bool m_nameFocusToRestore = false;
    bool m_loading = false;
    std::optional<L> m_error;
    ProfileAvatarChange m_avatar;
    QImage m_preview;
    AccountAvatarView *m_avatarView;
    QLabel *m_nameLabel;
    QLineEdit *m_nameField;
    QAbstractButton *m_editButton;
    QAbstractButton *m_chooseButton;
    QLabel *m_email;
    QLabel *m_errorLine;
    QAbstractButton *m_saveButton;
    QPointer<QFileDialog> m_chooser;
    QPointer<UnsavedWork> m_unsaved;
    QUuid m_unsavedID; // whose profile waits in the registry
};
