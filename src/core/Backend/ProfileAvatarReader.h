#pragma once

#include "Backend/NativeSupabaseRecords.h"

#include <QString>
#include <QStringList>
#include <variant>

// Reads a picture the user chose for the profile: at most the size limit, and
// recognised by its content as JPEG, PNG or WebP whatever the file is named.
namespace ProfileAvatarReader {

inline constexpr qint64 maxBytes = 5 * 1024 * 1024;

enum class ValidationError { size, type };

// The file could not be opened or read; carries the system's own wording.
struct FileError {
    QString message;
};

using Result = std::variant<ProfileAvatarFile, ValidationError, FileError>;

Result read(const QString &path);

// The MIME type of recognised content; empty for anything else.
QString mimeTypeOf(const QByteArray &data);

// Name filters for the chooser, in the order the formats are offered.
QStringList nameFilters();

} // namespace ProfileAvatarReader
