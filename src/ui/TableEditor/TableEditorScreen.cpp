#include "TableEditorScreen.h"

#include "TableEditorController.h"
#include "TableEditorStore.h"
#include "TableGridView.h"
#include "Tables/QuorTableSession.h"
#include "Workspace/WorkspaceVM.h"

#include <QPaintEvent>

TableEditorScreen::TableEditorScreen(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent)
    : TableEditorScreen(vm, record, std::make_unique<NativeTableEditorStore>(vm.appState()), parent)
{
}

TableEditorScreen::TableEditorScreen(WorkspaceVM &vm, const WorkspaceRecord &record,
                                     std::unique_ptr<TableEditorStore> store, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_record(record), m_store(std::move(store))
{
    m_session = new QuorTableSession(this);
    std::optional<QUuid> itemId;
    if (m_record.library)
        itemId = m_record.library->id;
    m_controller = new TableEditorController(*m_store, *m_session, itemId, this);
    m_grid = new TableGridView(&m_vm, *m_session, this);
}

TableEditorScreen::~TableEditorScreen() = default;

QuorTableSession &TableEditorScreen::session() const { return *m_session; }
TableEditorController &TableEditorScreen::controller() const { return *m_controller; }
TableEditorStore &TableEditorScreen::store() const { return *m_store; }
TableGridView &TableEditorScreen::grid() const { return *m_grid; }
bool TableEditorScreen::isReadOnly() const { return m_controller->isReadOnly(); }
void TableEditorScreen::notifyChanged() { scheduleSave(false); }
void TableEditorScreen::scheduleSave(bool immediate) { m_controller->scheduleSave(immediate); }
void TableEditorScreen::offerReload() {}
void TableEditorScreen::setCommandBar(QWidget *bar) { m_commandBar = bar; }
QRect TableEditorScreen::cellRect(const QString &, const QString &) const { return {}; }
QRect TableEditorScreen::headerRect(const QString &) const { return {}; }
DropdownPanel *TableEditorScreen::openCellPopup(const QString &, const QString &, QWidget *content,
                                                DropdownPanel::Options)
{
    delete content;
    return nullptr;
}
void TableEditorScreen::setChoiceCellEditor(ChoiceCellEditor) {}
void TableEditorScreen::setColumnSectionFactory(ColumnSectionFactory) {}
void TableEditorScreen::openColumnMenu(const QString &, TableColumnSection) {}
void TableEditorScreen::setFileImporter(FileImporter importer) { m_fileImporter = std::move(importer); }
void TableEditorScreen::setImageImporter(ImageImporter importer) { m_imageImporter = std::move(importer); }
void TableEditorScreen::hideEvent(QHideEvent *e) { QWidget::hideEvent(e); }
void TableEditorScreen::dragEnterEvent(QDragEnterEvent *) {}
void TableEditorScreen::dragLeaveEvent(QDragLeaveEvent *) {}
void TableEditorScreen::dropEvent(QDropEvent *) {}
void TableEditorScreen::paintEvent(QPaintEvent *e) { QWidget::paintEvent(e); }
void TableEditorScreen::changeEvent(QEvent *e) { QWidget::changeEvent(e); }
