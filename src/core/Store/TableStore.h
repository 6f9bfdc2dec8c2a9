#pragma once

#include <QString>
#include <QUuid>

class NativeAppState;
class QuorTableWriteChain;

// What the store keeps for open tables beyond their editor screens.
namespace TableStore {

// The write chain of one table, kept for the life of the store so that writes
// outlive the editor screen that scheduled them.
QuorTableWriteChain &writeChain(NativeAppState &store, QUuid id);

// A written table's new title, set on its item in the library list in place:
// the write already answered with all the lists need, so nothing is reloaded.
// An item the list does not hold is left out.
void setTitle(NativeAppState &store, QUuid id, const QString &title);

} // namespace TableStore
