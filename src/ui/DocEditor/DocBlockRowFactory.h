#pragma once

#include "Documents/DocDocEditorModel.h"

#include <QWidget>
#include <functional>

class DocDocEditor;

// One block's row in the editor's block list. The list makes rows only for the
// blocks near the visible range and reuses none: a row is made for one block id
// and deleted when it scrolls far out of view.
class DocBlockRowView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual QUuid blockId() const = 0;
    // The block's value changed (or the row was just made); `hiddenByHeading`
    // when a folded heading hides it (the list then gives the row no height).
    virtual void setBlock(const DocBlockModel &block, bool hiddenByHeading) = 0;
    // The row's height at the given width; the list lays rows out with it.
    int heightForWidth(int width) const override = 0;
    bool hasHeightForWidth() const override { return true; }

signals:
    // The row's height may have changed (text wrapped, image loaded).
    void heightChanged();
};

// Makes the row of a block. Block views install theirs at start-up; until then
// the list uses its own plain row so the editor runs without them.
using DocBlockRowFactory = std::function<DocBlockRowView *(DocDocEditor &editor, const DocBlockModel &block,
                                                           QWidget *parent)>;

void setDocBlockRowFactory(DocBlockRowFactory factory);
const DocBlockRowFactory &docBlockRowFactory();
