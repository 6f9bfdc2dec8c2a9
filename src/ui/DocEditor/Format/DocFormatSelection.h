#pragma once

#include "DocEditor/DocEditorTypes.h"

#include <QHash>
#include <QUuid>

// The ranges an inline format change applies to, by block.
struct DocFormatSelection {
    QUuid blockID;
    QHash<QUuid, DocTextRange> ranges;
    QUuid anchorBlockID;
    DocTextRange anchorRange;

    friend bool operator==(const DocFormatSelection &, const DocFormatSelection &) = default;
};
