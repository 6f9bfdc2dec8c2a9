#include "TableEditorController.h"

#include "TableEditorStore.h"
#include "Support/Cancellation.h"
#include "Tables/QuorTableSession.h"

TableEditorController::TableEditorController(TableEditorStore &store, QuorTableSession &session,
                                             std::optional<QUuid> itemId, QObject *parent)
    : QObject(parent), m_store(store), m_session(session), m_itemId(itemId), m_state(std::make_shared<SaveState>())
{
}

TableEditorController::~TableEditorController() = default;

QCoro::Task<void> TableEditorController::load(std::optional<TableFingerprint>) { co_return; }
void TableEditorController::scheduleSave(bool) {}
QCoro::Task<void> TableEditorController::reloadFromRemote() { co_return; }
QCoro::Task<void> TableEditorController::reloadDiscardingEdits() { co_return; }
TableFingerprint TableEditorController::currentFingerprint() const { return {m_session.title(), m_session.document()}; }
bool TableEditorController::hasUnsavedEdits() const { return false; }
