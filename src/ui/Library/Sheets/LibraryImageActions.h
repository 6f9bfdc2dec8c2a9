#pragma once

#include "Workspace/WorkspaceRecord.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <optional>

class QWidget;
class WorkspaceVM;

// Saving and copying the picture of an image record. The bytes come through
// imageData, which heals a stale signed address by reloading the user data once.
namespace LibraryImageActions {

// A picture format told by its leading bytes, never by decoding: a HEIC photo
// that cannot be decoded here still downloads.
struct ImageFormat {
    QString extension;
    QString mimeType;
    friend bool operator==(const ImageFormat &, const ImageFormat &) = default;
};
std::optional<ImageFormat> recognizedFormat(const QByteArray &bytes);

// The name the save dialog offers: the stored file name when it has an extension
// (without any path in it), else the title made safe for a file name, with the
// address's extension or ".png".
QString suggestedFileName(const WorkspaceRecord &record);

// The picture's bytes: the record's own address first, then once more with the
// address of a fresh user-data load. Nothing when neither gives a picture.
QCoro::Task<std::optional<QByteArray>> imageData(WorkspaceRecord record, QPointer<WorkspaceVM> vm);

// Asks where to save (a window-modal dialog of `window`, answered through a
// signal) and then saves there.
void download(const WorkspaceRecord &record, WorkspaceVM &vm, QWidget *window);
// Fetches and writes the picture to `path` in one replace: a failure leaves what
// was there. Toasts a failure; true when the file was written.
QCoro::Task<bool> saveImage(WorkspaceRecord record, QPointer<WorkspaceVM> vm, QString path);
// Puts the picture on the clipboard as an image and as PNG bytes, and toasts the outcome.
QCoro::Task<bool> copy(WorkspaceRecord record, QPointer<WorkspaceVM> vm);

} // namespace LibraryImageActions
