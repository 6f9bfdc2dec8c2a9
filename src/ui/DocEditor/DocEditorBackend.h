#pragma once

#include "Documents/NativeDocBlocks.h"

#include <QCoro/QCoroTask>
#include <QUuid>
#include <optional>

// How a save ended, decided once where the backend's error is caught.
enum class DocSaveOutcome { saved, failed, gone };

// What the document editor needs of the backend; the workspace's implementation
// goes through the store's session retry, tests use a fake.
class DocEditorBackend {
public:
    virtual ~DocEditorBackend() = default;

    // The stored tree (empty for a row without blocks); none on failure.
    virtual QCoro::Task<std::optional<QList<NativeDocBlock>>> loadBlocks(QUuid docId) = 0;
    virtual QCoro::Task<DocSaveOutcome> saveBlocks(QUuid docId, NativeDocSavePayload payload) = 0;
    // Creates a document with the title (the default title when empty) in the
    // active folder; its id, or none when it failed (the store showed why).
    virtual QCoro::Task<std::optional<QUuid>> createDoc(QString title) = 0;
    // After a save: reload the user's data in the background.
    virtual void didSave(QUuid docId) = 0;
    // A document's changes could not be saved and no editor shows it any more.
    virtual void reportUnsaved(QUuid docId, const QString &title, bool gone) = 0;
};
