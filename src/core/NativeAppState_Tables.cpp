// Creating a table from the workspace.

#include "NativeAppState.h"

#include "Library/QuorTableClient.h"

#include <functional>

QCoro::Task<std::optional<NativeLibraryItem>> NativeAppState::createTable(QUuid folderID, QString fieldName)
{
    QPointer<NativeAppState> self(this);
    std::optional<NativeLibraryItem> created;
    std::exception_ptr failure;
    try {
        // Named first: GCC 12 destroys a capturing temporary inside co_await twice.
        std::function<QCoro::Task<NativeLibraryItem>(NativeSupabaseClient &)> call =
            [folderID, fieldName](NativeSupabaseClient &client) { return client.createLibraryTable(folderID, fieldName); };
        created = co_await withSessionRetry<NativeLibraryItem>(std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    // A store that went away while the create ran has no lists to put the table in.
    if (!self)
        co_return created;
    if (failure) {
        setErrorMessage(NativeSupabaseClient::userFacingMessage(failure));
        co_return std::nullopt;
    }

    insertLibraryItem(*created, folderID);
    setErrorMessage(std::nullopt);
    co_return created;
}
