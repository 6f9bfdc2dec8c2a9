#pragma once

// Links saved through a store signed in to the local backend, and the records the
// workspace lists for them: for the workspace tests that act on real rows.

#include "Store/NativeAppState.h"
#include "TestRun.h"
#include "Workspace/WorkspaceVM.h"

#include <QDebug>

// A link titled `title` ("https://<title in lower case, spaces as dashes>.example/")
// saved into the first folder, made when there is none, as the store then lists
// it; empty when the save failed (the store's error goes to the log).
inline NativeLibraryItem savedLink(NativeAppState &store, const QString &title)
{
    if (store.folders().isEmpty())
        run(store.createFolderAsync(QStringLiteral("Links"), 30, std::nullopt, std::nullopt));
    const QString url = QStringLiteral("https://%1.example/").arg(title.toLower().replace(QLatin1Char(' '), QLatin1Char('-')));
    const QSet<QUuid> folders{store.folders().first().id};
    const bool saved = run(store.saveLibraryLink(title, url, QString(), folders)).value.value_or(false);
    if (!saved)
        qWarning() << "saving" << title << "failed:" << store.errorMessage().value_or(QString());
    for (const NativeLibraryItem &item : store.libraryItems())
        if (item.title == title)
            return item;
    return {};
}

// The record `vm` lists for `item`, or one made from the item while the list has
// not caught up with it.
inline WorkspaceRecord listedRecord(const WorkspaceVM &vm, const NativeLibraryItem &item)
{
    for (const WorkspaceRecord &r : vm.libraryRecords())
        if (r.id() == item.id)
            return r;
    return WorkspaceRecord::ofLibrary(item);
}
