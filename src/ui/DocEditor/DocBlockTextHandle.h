#pragma once

#include "DocEditorTypes.h"

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

// What the editor asks of a live block text view. The block views implement it;
// the editor never reads a block's content from a view (the block runs are the
// truth), only carets, selections and geometry.
class DocBlockTextHandle {
public:
    virtual ~DocBlockTextHandle() = default;

    virtual QWidget *textWidget() const = 0;
    virtual QUuid blockId() const = 0;

    // Current selection (an empty range is the caret).
    virtual DocTextRange selectedRange() const = 0;
    virtual void setSelectedRange(const DocTextRange &range) = 0;
    void collapseSelection(qsizetype at) { setSelectedRange({at, 0}); }
    // Takes the keyboard focus with the caret at the offset (clamped), or at the start.
    virtual void focusAt(std::optional<qsizetype> offset) = 0;
    // Applies the edit as described on DocPendingEdit, then reports the new runs
    // to the editor (not as typing).
    virtual void applyPendingEdit(const DocPendingEdit &edit) = 0;
    // The insertion offset for a point in textWidget() coordinates, clamped to the text.
    virtual qsizetype offsetAt(const QPoint &point) const = 0;
    // Whether input-method (marked) text is open, which suspends editor commands.
    virtual bool hasMarkedText() const { return false; }
};

// The live text views by block id. A row puts its view in when it makes it and
// takes it out when it goes; an entry whose widget died answers none.
class DocTextViewRegistry {
public:
    void put(const QUuid &blockId, QWidget *widget, DocBlockTextHandle *handle)
    {
        m_boxes.insert(blockId, Box{QPointer<QWidget>(widget), handle});
    }
    // Removes only when the entry is still this handle, so a recycled row that
    // already registered under the id is not dropped by the old one's cleanup.
    void remove(const QUuid &blockId, const DocBlockTextHandle *handle = nullptr)
    {
        auto it = m_boxes.find(blockId);
        if (it != m_boxes.end() && (!handle || it->handle == handle)) m_boxes.erase(it);
    }
    DocBlockTextHandle *view(const QUuid &blockId) const
    {
        const auto it = m_boxes.constFind(blockId);
        if (it == m_boxes.constEnd() || it->widget.isNull()) return nullptr;
        return it->handle;
    }
    QList<QUuid> ids() const { return m_boxes.keys(); }

private:
    struct Box {
        QPointer<QWidget> widget;
        DocBlockTextHandle *handle = nullptr;
    };
    QHash<QUuid, Box> m_boxes;
};
