#pragma once

#include "Record/ImageSheets.h"
#include "Workspace/WorkspaceRecord.h"

#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

class WorkspaceVM;

class QVBoxLayout;

namespace DetailKeyboard {

// Whether the keyboard is in `page` (or on it): a page about to be replaced that had it
// passes it on to the page that takes its place.
bool isIn(const QWidget *page);

// Once `page` is on screen, it takes the keyboard (through its focus proxy, when it names
// one), unless something inside it already took it. Keys typed after the switch then
// reach what is shown, not the view that was hidden nor the tab strip the focus fell to.
void handTo(QWidget *page);

} // namespace DetailKeyboard

// The pane of a record tab. What fills it follows the record's kind and its
// item's kind: the doc editor, the table or canvas editor, the sticker page,
// the preview of an uploaded document, or the read-only viewer. One pane serves
// all record tabs: a new record replaces what it hosts only when the record's
// identity changes, so an editor keeps its state while its own record updates.
class DetailRecordPane : public QWidget {
    Q_OBJECT
public:
    DetailRecordPane(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent = nullptr);

    void setRecord(const WorkspaceRecord &record);
    const WorkspaceRecord &record() const { return m_record; }
    int contentVersion() const { return m_contentVersion; }
    QWidget *content() const { return m_content; }
    LibraryImagePreviewSheet *imagePreview() const { return m_preview; }
    bool imagePreviewOpen() const { return bool(m_preview); }
    void openImagePreview();

    // The identity of the hosted document preview: "<ID>-<version>".
    static QString previewIdentity(const WorkspaceRecord &record, int contentVersion);

signals:
    // From a doc's floating buttons.
    void exportMarkdownRequested(const WorkspaceRecord &record);
    void printRequested(const WorkspaceRecord &record);

private:
    void rebuild();
    void closeImagePreview();

    WorkspaceVM &m_vm;
    WorkspaceRecord m_record;
    int m_contentVersion = 0;
    QString m_identity;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QPointer<LibraryImagePreviewSheet> m_preview;
};
