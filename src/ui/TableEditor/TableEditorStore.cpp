/*
 * Adapts the application state to the interface the table editor uses. Loading, saving and
 * importing return the state's own tasks directly, with arguments moved along, so no coroutine
 * runs at this level. The write chain and the title go through static TableStore functions that
 * take the state as an argument. The adapter holds the state by reference, so the state must
 * outlive it.
 */
#include "TableEditorStore.h"
#include "Store/UnsavedWork.h"

#include "Backend/NativeSupabaseClient.h"
#include "Store/NativeAppState.h"
#include "Store/TableStore.h"
#include "Tables/QuorTableWriteChain.h"

QCoro::Task<QuorLoadedTable> NativeTableEditorStore::loadTable(QUuid id)
{
    return m_store.loadTable(id);
}

QCoro::Task<QString> NativeTableEditorStore::saveTable(QUuid id, QString title, QJsonObject document, QString revision)
{
    return m_store.saveTable(id, std::move(title), std::move(document), std::move(revision));
}

QCoro::Task<QString> NativeTableEditorStore::importTable(std::optional<QString> url, std::optional<QByteArray> xlsx)
{
    return m_store.importTable(std::move(url), std::move(xlsx));
}

UnsavedWork *NativeTableEditorStore::unsavedWork()
{
    // The address of a reference, so this is never null, unlike the base class default.
    return &UnsavedWork::of(m_store);
}

std::optional<QUuid> NativeTableEditorStore::recoveryUser() const
{
    return m_store.profileUserID();
}

QuorTableWriteChain &NativeTableEditorStore::writeChain(QUuid id)
{
    return TableStore::writeChain(m_store, id);
}

void NativeTableEditorStore::setTableTitle(QUuid id, const QString &title)
{
    TableStore::setTitle(m_store, id, title);
}

QString NativeTableEditorStore::userFacingMessage(const std::exception_ptr &error) const
{
    return NativeSupabaseClient::userFacingMessage(error);
}
