/*
 * Keeps the installed row factory and the editor hooks as function-local statics, each built on
 * first use; installing a factory overwrites the one held before it.
 */
#include "DocBlockRowFactory.h"

#include "Blocks/DocBlockEditorHost.h"

namespace {
DocBlockRowFactory &factorySlot()
{
    // The block views' rows unless someone installs others.
    static DocBlockRowFactory factory = docBlockViewsRowFactory();
    return factory;
}
} // namespace

void setDocBlockRowFactory(DocBlockRowFactory factory)
{
    factorySlot() = std::move(factory);
}

const DocBlockRowFactory &docBlockRowFactory()
{
    return factorySlot();
}

#include "DocEditorHooks.h"

DocEditorHooks &docEditorHooks()
{
    static DocEditorHooks hooks;
    return hooks;
}
