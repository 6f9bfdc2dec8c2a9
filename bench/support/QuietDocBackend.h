#pragma once

// A document store for benches of the open editor: it hands out the blocks it
// was given and accepts every save at once, so that only the editor is measured.

#include "DocEditor/DocSaveCenter.h"

class QuietDocBackend final : public DocEditorBackend {
public:
    QList<NativeDocBlock> blocks;
    QCoro::Task<std::optional<QList<NativeDocBlock>>> loadBlocks(QUuid) override { co_return blocks; }
    QCoro::Task<DocSaveOutcome> saveBlocks(QUuid, NativeDocSavePayload) override { co_return DocSaveOutcome::saved; }
    QCoro::Task<std::optional<QUuid>> createDoc(QString) override { co_return std::nullopt; }
    void didSave(QUuid) override {}
    void reportUnsaved(QUuid, const QString &, bool) override {}
};
