#pragma once

#include "Workspace/WorkspaceRecord.h"

#include <QWidget>
#include <functional>

class WorkspaceVM;

// Where the record pane gets the table and canvas editors. The editors live in
// their own folders and register a factory at start-up; until one is set the
// pane shows a placeholder that says which editor belongs there.
//
// The pane builds a fresh editor whenever the shown record changes to another
// record, so a factory builds for one record and never needs to be told of a
// different one. A canvas reads `vm.detailFullscreen()` itself (and follows its
// change signal) when it lays out differently in fullscreen.
namespace DetailEditorHosts {

using Factory = std::function<QWidget *(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent)>;

void setTableEditorFactory(Factory factory);
void setCanvasEditorFactory(Factory factory);

// The editor for a record of item kind "table" or "canvas": the registered
// factory's widget, else the placeholder.
QWidget *makeTableEditor(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent);
QWidget *makeCanvasEditor(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent);

} // namespace DetailEditorHosts

// Stands where the table or canvas editor goes until its factory is set: the
// record's title and the name of the editor that will show it.
class DetailEditorPlaceholder : public QWidget {
    Q_OBJECT
public:
    DetailEditorPlaceholder(const QString &editorName, const WorkspaceRecord &record, QWidget *parent = nullptr);
    const QString &editorName() const { return m_editorName; }

private:
    QString m_editorName;
};
