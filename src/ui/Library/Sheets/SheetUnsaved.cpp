/*
 * Keeps one registry entry, keyed by the sheet's id, in step with the sheet's fields. Refresh
 * marks it dirty or clean, and a save moves it to saving, then clean or failed. A flush request
 * runs the sheet's save hook only while the entry is dirty.
 */
#include "SheetUnsaved.h"

#include "Store/UnsavedWork.h"

SheetUnsaved::SheetUnsaved(UnsavedWork &unsaved, QUuid id, Hooks hooks, QObject *parent)
    : QObject(parent), m_unsaved(&unsaved), m_id(id), m_hooks(std::move(hooks))
{
    connect(&unsaved, &UnsavedWork::flushRequested, this, [this] {
        if (!m_unsaved || !m_unsaved->isDirty(UnsavedWork::sheet, m_id))
            return;
        // A save that cannot start ends the wait on this sheet at once.
        if (!m_hooks.save())
            m_unsaved->markFailed(UnsavedWork::sheet, m_id);
    });
}

// A sheet destroyed without calling finished leaves no entry waiting.
SheetUnsaved::~SheetUnsaved()
{
    finished();
}

void SheetUnsaved::refresh()
{
    if (!m_unsaved)
        return;
    if (m_hooks.edited())
        m_unsaved->markDirty(UnsavedWork::sheet, m_id, m_hooks.title(), {});
    else
        m_unsaved->markClean(UnsavedWork::sheet, m_id);
}

void SheetUnsaved::saveStarted()
{
    if (m_unsaved)
        m_unsaved->markSaving(UnsavedWork::sheet, m_id);
}

void SheetUnsaved::saveEnded(bool saved)
{
    if (!m_unsaved)
        return;
    if (saved)
        m_unsaved->markClean(UnsavedWork::sheet, m_id);
    else
        m_unsaved->markFailed(UnsavedWork::sheet, m_id);
}

void SheetUnsaved::finished()
{
    if (m_unsaved)
        m_unsaved->markClean(UnsavedWork::sheet, m_id);
}
