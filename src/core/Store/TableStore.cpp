#include "TableStore.h"

#include "NativeAppState.h"
#include "Tables/QuorTableWriteChain.h"

namespace TableStore {

namespace {

// The chains live as children of the store: they end with it, and a chain per
// table is found again by every screen opened on that table.
class WriteChains : public QObject {
public:
    using QObject::QObject;
    QHash<QUuid, QuorTableWriteChain *> chains;
};

} // namespace

QuorTableWriteChain &writeChain(NativeAppState &store, QUuid id)
{
    static const QString name = QStringLiteral("quorrel-table-write-chains");
    auto *registry = static_cast<WriteChains *>(store.findChild<QObject *>(name, Qt::FindDirectChildrenOnly));
    if (!registry) {
        registry = new WriteChains(&store);
        registry->setObjectName(name);
    }
    QuorTableWriteChain *&chain = registry->chains[id];
    if (!chain)
        chain = new QuorTableWriteChain(registry);
    return *chain;
}

void setTitle(NativeAppState &store, QUuid id, const QString &title)
{
    for (const NativeLibraryItem &item : store.libraryItems()) {
        if (item.id != id)
            continue;
        if (item.title == title)
            return;
        NativeLibraryItem renamed = item;
        renamed.title = title;
        store.insertLibraryItem(renamed, std::nullopt); // replaces by id, in place
        return;
    }
}

} // namespace TableStore
