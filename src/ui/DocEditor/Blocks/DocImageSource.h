#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// Where an image block's picture may come from. Stored documents also arrive
// from Markdown import and the agent, so every address is checked when it is
// loaded, not only when it is typed: only web pictures and inline PNG or JPEG
// are ever fetched or decoded.
namespace DocImageSource {

enum class Kind {
    Empty,    // no picture yet: the placeholder
    Remote,   // http or https with a host
    Inline,   // data:image/png or data:image/jpeg, base64
    Refused,  // anything else: the failure icon, nothing is loaded
};

Kind classify(const QString &url);

// The picture of an inline address; null when it is not one or does not decode.
QImage decodeInline(const QString &url);

// The width a picture is drawn at: the live drag width, else a positive finite
// stored width, else nothing (the row's full width).
std::optional<qreal> displayWidth(std::optional<double> previewWidth, std::optional<qreal> dragWidth);

// Loads the picture (remote through the thumbnail loader, inline decoded on a
// worker) and calls `done` on the main thread with it, or a null image; not
// at all once `receiver` is gone. A refused or empty address fails at once.
void load(const QString &url, QObject *receiver, std::function<void(const QImage &)> done);

// A picture as an inline address: scaled so its longer side is at most
// `maxEdge`, PNG when the extension is "png" (any case), else JPEG on white
// (transparent pixels would otherwise come out in their hidden colour).
std::optional<QString> dataUrl(const QImage &image, const QString &fileExtension, int maxEdge = 1600);

// A picture file read and encoded as above, with its extension deciding the
// format; nothing when it is no picture Qt can read. Safe off the main thread.
std::optional<QString> dataUrlFromFile(const QString &path);

} // namespace DocImageSource
