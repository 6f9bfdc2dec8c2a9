#pragma once

#include "Workspace/WorkspaceRecord.h"

#include <QWidget>

class DocEditorView;
class KitButton;
class WorkspaceVM;

// The host of a doc's block editor in the detail panel, with two round buttons
// floating over its bottom-right corner: export as Markdown and print. Nothing the
// user edits sits under them: they step aside while it would. One host
// per record: the record pane builds a new one (and with it a new editor and
// fresh history) when another doc is shown.
class DocDetailView : public QWidget {
    Q_OBJECT
public:
    // Room around each round button for its shadow.
    static constexpr int fabShadowMargin = 16;

    DocDetailView(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent = nullptr);

    const WorkspaceRecord &record() const { return m_record; }
    DocEditorView *editor() const { return m_editor; }
    KitButton *exportButton() const { return m_export; }
    KitButton *printButton() const { return m_print; }

signals:
    // The buttons export and print what the editor holds (unsaved edits
    // included); these tell listeners that they were pressed.
    void exportMarkdownRequested(const WorkspaceRecord &record);
    void printRequested(const WorkspaceRecord &record);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeButtons();
    // The buttons step aside (hide) while a table's cells or a block's text lie under them
    // and come back once the place is clear; the room at the end of the document always
    // clears it.
    void stepAsideIfCovering();
    bool contentUnder(const QRect &area) const;

    WorkspaceVM &m_vm;
    WorkspaceRecord m_record;
    DocEditorView *m_editor;
    KitButton *m_export;
    KitButton *m_print;
    QWidget *m_fabBar;
};
