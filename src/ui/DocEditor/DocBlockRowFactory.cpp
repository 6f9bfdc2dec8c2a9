#include "DocBlockRowFactory.h"

namespace {
DocBlockRowFactory &factorySlot()
{
    static DocBlockRowFactory factory;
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
