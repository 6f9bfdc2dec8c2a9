#pragma once

#include "DesignSystem/EditCommands.h"
#include "DesignSystem/DropdownPanel.h"
#include "Workspace/WorkspaceRecord.h"

#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class QuorTableSession;
class TableEditorController;
class TableEditorStore;
class TableGridView;
class WorkspaceVM;

// The sections of a column's menu, in the order the menu lists them.
enum class TableColumnSection { name, type, numberFormat, choices, filter, formula };

// The screen of one open table: title, status and error lines, the command bar
// and the grid, over one editing session that lives as long as the screen.
// The record pane makes a new screen for every table it opens.
//
// Pieces built elsewhere plug in through the setters below; each is optional
// and the screen works without it.
class TableEditorScreen : public QWidget, public EditCommandTarget {
    Q_OBJECT
public:
    // Anywhere in the table outside the grid and the text fields (a toolbar button
    // that took the focus), the window's Undo and Redo step the table's history.
    bool canPerformEditCommand(EditCommand command) const override;
    bool performEditCommand(EditCommand command) override;

    TableEditorScreen(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent = nullptr);
    // With another store (tests, the screens tour).
    TableEditorScreen(WorkspaceVM &vm, const WorkspaceRecord &record, std::unique_ptr<TableEditorStore> store,
                      QWidget *parent = nullptr);
    // Writes pending edits at once; the writes finish after the screen is gone.
    ~TableEditorScreen() override;

    WorkspaceVM &vm() const { return m_vm; }
    const WorkspaceRecord &record() const { return m_record; }
    QuorTableSession &session() const;
    TableEditorController &controller() const;
    TableEditorStore &store() const;
    TableGridView &grid() const;

    // ---- State ----
    // True while the table is loading, after a failed first load and in a save
    // conflict: edits are refused (they could not be written), export still works.
    bool isReadOnly() const;
    // Every edit made outside the grid (command bar, editors, imports) calls this
    // after its session edit, so that it is saved.
    void notifyChanged();
    void scheduleSave(bool immediate);
    // Loads the stored table over this editor's content; asks first when that
    // would discard edits that were not written.
    void offerReload();
    // "Restore unsaved changes" / "Discard", while a forced end's copy of this table waits.
    QWidget *recoveryBar() const { return m_recoveryBar; }

    // ---- Plug points ----
    // The command bar, shown between the error line and the grid; the screen takes ownership.
    void setCommandBar(QWidget *bar);
    QWidget *commandBar() const { return m_commandBar; }

    // A cell's rectangle in this screen's coordinates; empty when the record or
    // field is not shown or the cell is scrolled out of view.
    QRect cellRect(const QString &recordId, const QString &fieldId) const;
    // A header cell's rectangle in this screen's coordinates.
    QRect headerRect(const QString &fieldId) const;
    // Opens `content` in the kit's dropdown panel anchored to a cell (or, with an
    // empty record id, to the field's header cell). The panel owns `content` and
    // deletes itself when closed; it closes when the grid scrolls.
    DropdownPanel *openCellPopup(const QString &recordId, const QString &fieldId, QWidget *content,
                                 DropdownPanel::Options options);

    // Select and multi-select cells: the grid calls this on a click, Return or a
    // typed character on such a cell (`initial` holds the character, else empty).
    // Without an editor those cells are shown but not edited.
    using ChoiceCellEditor = std::function<void(const QString &recordId, const QString &fieldId, const QString &initial)>;
    void setChoiceCellEditor(ChoiceCellEditor editor);

    // The content of a column menu section the screen does not build itself
    // (choices, filter, formula, number format). Returning null leaves the section out.
    using ColumnSectionFactory = std::function<QWidget *(const QString &fieldId, TableColumnSection section)>;
    void setColumnSectionFactory(ColumnSectionFactory factory);
    // Opens the column menu of a field, at a section (the filter and formula editors' entry).
    void openColumnMenu(const QString &fieldId, TableColumnSection section = TableColumnSection::name);

    // A file that reached the table (a paste of a file, a drop on the screen).
    using FileImporter = std::function<void(const QUrl &file)>;
    void setFileImporter(FileImporter importer);
    // An image cell's "add image".
    using ImageImporter = std::function<void(const QString &recordId, const QString &fieldId)>;
    void setImageImporter(ImageImporter importer);

signals:
    void readOnlyChanged(bool readOnly);
    // A file was dropped or pasted while no importer is set (and always, for observers).
    void fileImportRequested(const QUrl &file);
    void imageImportRequested(const QString &recordId, const QString &fieldId);

protected:
    void hideEvent(QHideEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void applyTheme();
    void refreshStatus();
    void refreshReadOnly();
    void importFile(const QUrl &file);

    WorkspaceVM &m_vm;
    WorkspaceRecord m_record;
    std::shared_ptr<TableEditorStore> m_store;
    QuorTableSession *m_session = nullptr;
    TableEditorController *m_controller = nullptr;
    TableGridView *m_grid = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QVBoxLayout *m_top = nullptr;
    QLineEdit *m_title = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_readOnlyBar = nullptr;
    QLabel *m_readOnlyText = nullptr;
    QWidget *m_recoveryBar = nullptr;
    QLabel *m_recoveryText = nullptr;
    QPointer<QWidget> m_commandBar;
    QWidget *m_commandBarSlot = nullptr;
    FileImporter m_fileImporter;
    ImageImporter m_imageImporter;
    bool m_droppingFile = false;
    int m_lastReloadToken = 0;
};
