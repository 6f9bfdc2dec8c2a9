#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>

// Copies of previewed files handed to another application ("Open with the
// default application"). They live in one folder of the user's own (mode 0700)
// under the cache, one subfolder per record, written atomically; a link found at
// a copy's name is replaced, never written through. The folder is emptied when a user signs out and when the
// application starts, never when a tab closes: the other application may still
// be reading its copy.
namespace OfficeCopies {

// <cache>/Quorrel/Previews
QString rootFolder();
// The copy's path once written; none when the folder cannot be made private or
// the name is not a plain file name.
std::optional<QString> write(const QUuid &recordId, const QString &fileName, const QByteArray &bytes);
// Removes every copy.
void clear();

} // namespace OfficeCopies
