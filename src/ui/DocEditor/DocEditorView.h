#pragma once

#include "DocDocEditor.h"
#include "DesignSystem/EditCommands.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class DocBlockListView;
class DocSaveCenter;
class QDialog;
class QLabel;
class DocTitleField;
class QScrollArea;
class QStackedLayout;
class WorkspaceVM;
struct WorkspaceRecord;

// The document editor's screen: loading, failed (with Retry) or the editing
// surface (title, save and word-count chips, block rows), with the layers other
// parts put over it and the image address sheet.
class DocEditorView : public QWidget, public EditCommandTarget {
    Q_OBJECT
public:
    // Undo and redo of the document wherever the focus is inside it, outside its text fields.
    bool canPerformEditCommand(EditCommand command) const override;
    bool performEditCommand(EditCommand command) override;

    // The workspace's: the record's document, saved through the workspace's save centre.
    DocEditorView(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent = nullptr);
    DocEditorView(DocSaveCenter &saves, const DocEditorDocument &document, WorkspaceVM *vm = nullptr,
                  QWidget *parent = nullptr);
    ~DocEditorView() override;

    DocDocEditor &editor() { return *m_editor; }
    DocBlockListView *blockList() const { return m_list; }
    QScrollArea *scrollArea() const { return m_scroll; }
    DocTitleField *titleField() const { return m_title; }
    QDialog *imagePromptSheet() const { return m_imageSheet; }
    QString saveChipText() const;
    // The offer of what an earlier run could not save; hidden when there is none.
    QWidget *recoveryBar() const { return m_recoveryBar; }
    // The word count and, once there are words, the reading time ("12 words · 1 min read").
    QString statsText() const;
    // Asked for again (the document opened once more while on screen): the keyboard comes into it.
    void takeKeyboardSoon();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void showLoadState();
    void refreshSaveChip();
    void refreshStats();
    void publishRowFrames();
    void syncImageSheet();
    void placeOverlays();
    // Brings a block's row to the top of the view (the outline's headings).
    void scrollBlockToTop(const QUuid &id);
    // Coming on screen (opened, or its tab shown again) the document takes the
    // keyboard: back where the user was in it, else the first block.
    void takeKeyboard();

    DocDocEditor *m_editor = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_failed = nullptr;
    QWidget *m_ready = nullptr;
    QWidget *m_outline = nullptr;
    QScrollArea *m_scroll = nullptr;
    DocBlockListView *m_list = nullptr;
    DocTitleField *m_title = nullptr;
    QLabel *m_saveLabel = nullptr;
    QWidget *m_retry = nullptr;
    QLabel *m_statsLabel = nullptr;
    QWidget *m_readDivider = nullptr;
    QLabel *m_readLabel = nullptr;
    QWidget *m_recoveryBar = nullptr;
    QList<QPointer<QWidget>> m_overlays;
    QPointer<QDialog> m_imageSheet;
    bool m_statsQueued = false;
    QPointer<QWidget> m_lastFocus;   // the widget inside that last had the keyboard
    QPointer<QWidget> m_resumeFocus; // m_lastFocus as it was when the view came on screen
    bool m_wantsKeyboard = false;
};
