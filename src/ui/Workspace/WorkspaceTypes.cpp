/*
 * Ties the section and add-item enums to their raw names, icons, label keys and add menus. The
 * switches in rawValue are the one place a name is spelled: parsing walks the matching list of all
 * values and compares each one's raw name, so a value left out of that list can be written but not
 * read back. Icons for most add types also depend on the raw name.
 */
#include "WorkspaceTypes.h"

#include "DesignSystem/KindVisuals.h"

QString rawValue(WorkspaceSection section)
{
    switch (section) {
    case WorkspaceSection::later: return QStringLiteral("later");
    case WorkspaceSection::todo: return QStringLiteral("todo");
    case WorkspaceSection::library: return QStringLiteral("library");
    case WorkspaceSection::graph: return QStringLiteral("graph");
    case WorkspaceSection::digest: return QStringLiteral("digest");
    case WorkspaceSection::trash: return QStringLiteral("trash");
    case WorkspaceSection::settings: return QStringLiteral("settings");
    }
    // The switch has no default, so a compiler that checks enum switches can point out a new
    // section without a name. Only a value outside the enum gets here, and it yields an empty
    // string.
    return {};
}

const QList<WorkspaceSection> &allWorkspaceSections()
{
    // Built once on first use and alive until the program ends, so callers may keep the reference.
    static const QList<WorkspaceSection> all{WorkspaceSection::later,  WorkspaceSection::todo,
                                             WorkspaceSection::library, WorkspaceSection::graph,
                                             WorkspaceSection::digest, WorkspaceSection::trash,
                                             WorkspaceSection::settings};
    return all;
}

std::optional<WorkspaceSection> workspaceSectionFromRawValue(QStringView raw)
{
    for (WorkspaceSection s : allWorkspaceSections())
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

QString rawValue(AddItemType type)
{
    switch (type) {
    case AddItemType::later: return QStringLiteral("later");
    case AddItemType::todo: return QStringLiteral("todo");
    case AddItemType::doc: return QStringLiteral("doc");
    case AddItemType::canvas: return QStringLiteral("canvas");
    case AddItemType::table: return QStringLiteral("table");
    case AddItemType::link: return QStringLiteral("link");
    case AddItemType::sticker: return QStringLiteral("sticker");
    case AddItemType::image: return QStringLiteral("image");
    case AddItemType::document: return QStringLiteral("document");
    case AddItemType::folder: return QStringLiteral("folder");
    }
    return {};
}

const QList<AddItemType> &allAddItemTypes()
{
    static const QList<AddItemType> all{AddItemType::later, AddItemType::todo,    AddItemType::doc,
                                        AddItemType::canvas, AddItemType::table,  AddItemType::link,
                                        AddItemType::sticker, AddItemType::image, AddItemType::document,
                                        AddItemType::folder};
    return all;
}

std::optional<AddItemType> addItemTypeFromRawValue(QStringView raw)
{
    for (AddItemType t : allAddItemTypes())
        if (rawValue(t) == raw)
            return t;
    return std::nullopt;
}

AppIcon addItemIcon(AddItemType type)
{
    switch (type) {
    case AddItemType::later: return AppIcon::BookmarkSimple;
    case AddItemType::todo: return AppIcon::Check;
    case AddItemType::folder: return AppIcon::Folder;
    // The remaining types use their raw name as the library kind to look up, so changing a name in
    // rawValue also changes which visual is found here.
    default: return LibraryTypeVisual::kind(rawValue(type)).icon;
    }
}

L addItemLabelKey(AddItemType type)
{
    switch (type) {
    case AddItemType::later: return L::addLater;
    case AddItemType::todo: return L::addTodo;
    case AddItemType::doc: return L::addDoc;
    case AddItemType::canvas: return L::addCanvas;
    case AddItemType::table: return L::addTable;
    case AddItemType::link: return L::addLink;
    case AddItemType::sticker: return L::addSticker;
    case AddItemType::image: return L::addImage;
    case AddItemType::document: return L::addDocument;
    case AddItemType::folder: return L::addFolder;
    }
    return L::add;
}

QList<AddItemType> addItemOptions(WorkspaceSection section)
{
    switch (section) {
    case WorkspaceSection::later: return {AddItemType::later};
    case WorkspaceSection::todo: return {AddItemType::todo};
    case WorkspaceSection::library:
        return {AddItemType::doc,     AddItemType::canvas, AddItemType::table,    AddItemType::link,
                AddItemType::sticker, AddItemType::image,  AddItemType::document, AddItemType::folder};
    default: return {};
    }
}

QString SmartSearchResult::id() const
{
    return scope + QLatin1Char('-') + record.id().toString(QUuid::WithoutBraces).toUpper();
}
