#pragma once

#include "Workspace/WorkspaceRecord.h"

#include <QWidget>

class WorkspaceVM;
class KitButton;

// The host of a doc's block editor in the detail panel, with two round buttons
// floating over its bottom-right corner: export as Markdown and print. One host
// per record: the record pane builds a new one (and with it a new editor and
// fresh history) when another doc is shown.
class DocDetailView : public QWidget {
    Q_OBJECT
public:
    static constexpr int autosaveDelayMs = 800;
    // Room around each round button for its shadow.
    static constexpr int fabShadowMargin = 16;

    DocDetailView(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent = nullptr);

    const WorkspaceRecord &record() const { return m_record; }
    QWidget *editor() const { return m_editor; }
    KitButton *exportButton() const { return m_export; }
    KitButton *printButton() const { return m_print; }

signals:
    // Export and print read the document as stored in the backend; whoever owns
    // the export runs them.
    void exportMarkdownRequested(const WorkspaceRecord &record);
    void printRequested(const WorkspaceRecord &record);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeButtons();

    WorkspaceVM &m_vm;
    WorkspaceRecord m_record;
    QWidget *m_editor;
    KitButton *m_export;
    KitButton *m_print;
    QWidget *m_fabBar;
};

// Stands where the block document editor goes until it lands: the doc's title.
class DocEditorPlaceholder : public QWidget {
    Q_OBJECT
public:
    DocEditorPlaceholder(const WorkspaceRecord &record, int autosaveDelayMs, QWidget *parent = nullptr);
    int autosaveDelayMs() const { return m_autosaveDelayMs; }

private:
    int m_autosaveDelayMs;
};
