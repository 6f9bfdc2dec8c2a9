#pragma once

#include <QString>
#include <QUuid>
#include <optional>

class QWebEngineProfile;

// The web profile of the signed-in user: cookies, storage and cache of the
// inner browser persist between runs under a name of their own per user, and
// are removed from disk when that user signs out. Without a user the profile
// keeps nothing on disk.
namespace InnerBrowserProfile {

// The profile of `userID` (made on first use; the one of another user retired).
QWebEngineProfile *forUser(const std::optional<QUuid> &userID);
// The profile's name on disk for a user.
QString storageName(const QUuid &userID);
// Deletes the current profile (its pages must be gone) and its folders on disk.
void signOut();
// Deletes the current profile and keeps its files (the application quits).
void release();
// Where the current profile keeps its files; empty when it keeps none.
QString storagePath();

} // namespace InnerBrowserProfile
