#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

// One decoded bitmap, as the image uploads decode an upload and re-encode it
// as JPEG variants of a given pixel size.
struct NativePlatformImage {
    QImage image;

    // Gives nothing when the bytes do not decode. The image's orientation tag is
    // applied, so width and height are the ones a viewer shows: the JPEG variants
    // carry no tag of their own and would otherwise come out turned.
    static std::optional<NativePlatformImage> fromData(const QByteArray &data);

    // JPEG bytes of the image scaled into exactly pixelWidth × pixelHeight on an
    // opaque white ground (transparent parts come out white), in sRGB; nothing
    // for a size of 0 or less or when encoding fails. quality is 0...1.
    std::optional<QByteArray> opaqueJPEGData(int pixelWidth, int pixelHeight, double quality) const;
};
