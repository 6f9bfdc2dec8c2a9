#pragma once

#include "Library/Sheets/SheetParts.h"
#include "Workspace/WorkspaceRecord.h"

#include <QDialog>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class WorkspaceVM;
class ImageStage;
class QPlainTextEdit;
class SheetUnsaved;

// A saved image at full size on black, window-modal over the workspace, with
// round buttons beside the picture to close it, download it and copy it.
// Escape closes it also while no picture (and so no close button) shows.
class LibraryImagePreviewSheet : public QDialog {
    Q_OBJECT
public:
    LibraryImagePreviewSheet(WorkspaceVM &vm, const WorkspaceRecord &record, const std::optional<QUrl> &url,
                             QWidget *parent = nullptr);
    ImageStage *stage() const { return m_stage; }
    const WorkspaceRecord &record() const { return m_record; }

private:
    QPointer<WorkspaceVM> m_vm;
    WorkspaceRecord m_record;
    ImageStage *m_stage;
};

// The small sheet in which the title and the note of a saved image are edited.
// It starts from the stored title (a placeholder stands for a missing one, and
// is never saved as the title) and hands both texts to the view model's save.
class LibraryImageInfoSheet : public LibrarySheet {
    Q_OBJECT
public:
    LibraryImageInfoSheet(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent = nullptr);

    const WorkspaceRecord &record() const { return m_record; }
    bool isSaving() const { return m_saving; }
    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QAbstractButton *saveButton() const { return m_save; }
    QAbstractButton *cancelButton() const { return m_cancel; }
    QAbstractButton *closeButton() const { return m_close; }
    QLabel *errorLine() const { return m_error; }

    void save();
    // Ignored while a save runs: no way out then.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setSaving(bool saving);
    static QCoro::Task<void> runSave(QPointer<LibraryImageInfoSheet> self, QPointer<WorkspaceVM> vm,
                                     WorkspaceRecord record, QString title, QString note);

    QPointer<WorkspaceVM> m_vm;
    WorkspaceRecord m_record;
    bool m_saving = false;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QAbstractButton *m_save = nullptr;
    QAbstractButton *m_cancel = nullptr;
    QAbstractButton *m_close = nullptr;
    QLabel *m_error = nullptr;
    SheetUnsaved *m_unsaved = nullptr;
};

// One library image large over the whole window on a dark veil, with its
// caption and close, download and copy beside it. A child of the window's
// overlay layer; it stays while `imageLightboxRecord` holds its record.
class ImageLightboxView : public QWidget {
    Q_OBJECT
public:
    ImageLightboxView(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent = nullptr);

    // The caption: the display title trimmed, none when empty or a bare web address.
    static std::optional<QString> caption(const WorkspaceRecord &record);

    ImageStage *stage() const { return m_stage; }
    const WorkspaceRecord &record() const { return m_record; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void close();

    QPointer<WorkspaceVM> m_vm;
    WorkspaceRecord m_record;
    ImageStage *m_stage;
    QLabel *m_caption = nullptr;
};

// Shows the image info sheet while `imageInfoEditorRecord` holds a record and
// the lightbox while `imageLightboxRecord` does, over `window`; clears the field
// when its sheet or lightbox goes away.
class ImageSurfacesPresenter : public QObject {
    Q_OBJECT
public:
    // `overlay` is the window's overlay layer the lightbox covers.
    ImageSurfacesPresenter(WorkspaceVM &vm, QWidget *window, QWidget *overlay);
    LibraryImageInfoSheet *infoSheet() const { return m_info; }
    ImageLightboxView *lightbox() const { return m_lightbox; }

signals:
    // A lightbox was put on the overlay layer: the layer's owner sets its stacking.
    void lightboxShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncInfo();
    void syncLightbox();

    QPointer<WorkspaceVM> m_vm;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_overlay;
    QPointer<LibraryImageInfoSheet> m_info;
    QPointer<ImageLightboxView> m_lightbox;
    // Where the keyboard was when the lightbox took it: it goes back there when the lightbox closes.
    QPointer<QWidget> m_focusBefore;
};
