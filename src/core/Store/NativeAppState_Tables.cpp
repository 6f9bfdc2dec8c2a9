// Creating a table from the workspace; loading and saving one for the editor.

#include "NativeAppState.h"

#include "Tables/QuorTableClient.h"

#include <functional>

QCoro::Task<std::optional<NativeLibraryItem>> NativeAppState::createTable(QUuid folderID, QString fieldName)
{
    // Named first: GCC 12 destroys a capturing temporary inside co_await twice.
    LibraryRowCall call = [folderID, fieldName](NativeSupabaseClient &client) {
        return client.createLibraryTable(folderID, fieldName);
    };
    co_return co_await createLibraryRow(std::move(call), folderID);
}

// The editor holds a table open for as long as it likes: its loads and saves go
// through the store so that an access token that expired meanwhile is refreshed.
QCoro::Task<QuorLoadedTable> NativeAppState::loadTable(QUuid id)
{
    std::function<QCoro::Task<QuorLoadedTable>(NativeSupabaseClient &)> call = [id](NativeSupabaseClient &client) {
        return client.loadLibraryTable(id);
    };
    co_return co_await withSessionRetry<QuorLoadedTable>(std::move(call));
}

QCoro::Task<QString> NativeAppState::saveTable(QUuid id, QString title, QJsonObject document, QString revision)
{
    std::function<QCoro::Task<QString>(NativeSupabaseClient &)> call =
        [id, title, document, revision](NativeSupabaseClient &client) {
            return client.saveLibraryTable(id, title, document, revision);
        };
    co_return co_await withSessionRetry<QString>(std::move(call));
}

QCoro::Task<QString> NativeAppState::importTable(std::optional<QString> url, std::optional<QByteArray> xlsx)
{
    std::function<QCoro::Task<QString>(NativeSupabaseClient &)> call = [url, xlsx](NativeSupabaseClient &client) {
        return client.importTableCSV(url, xlsx);
    };
    co_return co_await withSessionRetry<QString>(std::move(call));
}
