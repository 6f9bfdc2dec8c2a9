#pragma once

#include "Tables/QuorTableClient.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <exception>
#include <optional>

class NativeAppState;
class UnsavedWork;
class QuorTableWriteChain;

// What the table editor asks of the store. Every call goes through the store's
// session retry, so a table held open past its access token's life still saves.
class TableEditorStore {
public:
    virtual ~TableEditorStore() = default;
    virtual QCoro::Task<QuorLoadedTable> loadTable(QUuid id) = 0;
    // Throws QuorTableSaveError when the stored revision moved.
    virtual QCoro::Task<QString> saveTable(QUuid id, QString title, QJsonObject document, QString revision) = 0;
    virtual QCoro::Task<QString> importTable(std::optional<QString> url, std::optional<QByteArray> xlsx) = 0;
    // The table's writes, shared by every screen opened on it.
    virtual QuorTableWriteChain &writeChain(QUuid id) = 0;
    // A written title shown in the library lists, without reloading them.
    virtual void setTableTitle(QUuid id, const QString &title) = 0;
    virtual QString userFacingMessage(const std::exception_ptr &error) const = 0;
    // Where the table's unsaved edits are reported; none in tests that do not look.
    virtual UnsavedWork *unsavedWork() { return nullptr; }
    // Whose recovery files the table may offer back: the signed-in account.
    virtual std::optional<QUuid> recoveryUser() const { return std::nullopt; }
};

class NativeTableEditorStore final : public TableEditorStore {
public:
    explicit NativeTableEditorStore(NativeAppState &store) : m_store(store) {}
    QCoro::Task<QuorLoadedTable> loadTable(QUuid id) override;
    QCoro::Task<QString> saveTable(QUuid id, QString title, QJsonObject document, QString revision) override;
    QCoro::Task<QString> importTable(std::optional<QString> url, std::optional<QByteArray> xlsx) override;
    QuorTableWriteChain &writeChain(QUuid id) override;
    void setTableTitle(QUuid id, const QString &title) override;
    QString userFacingMessage(const std::exception_ptr &error) const override;
    UnsavedWork *unsavedWork() override;
    std::optional<QUuid> recoveryUser() const override;

private:
    NativeAppState &m_store;
};
