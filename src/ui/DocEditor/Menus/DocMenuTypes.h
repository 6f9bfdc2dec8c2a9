#pragma once

#include "Documents/DocMenuEntries.h"
#include "Texts/AppIcon.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class MentionMediaCenter;

// What a mention chip and its hover card show.
struct MentionDisplay {
    QString title;
    QString meta;        // document type in capitals, link domain, or kind name
    AppIcon icon{};
    QColor typeColor;    // the kind's tint in the current scheme; invalid for none
    QString imageURL;    // the record's preview image; empty for none
    QString faviconHost; // links only
    QString documentType;
    std::optional<double> noteHue; // stickers only
    bool unavailable = false;
    QString snippet;
    QString updatedText;

    QList<QUrl> faviconCandidates() const;
    // The preview image, else the favicons in order: what a chip draws first.
    QList<QUrl> mediaURLs() const;
    // Starts the fetch a chip needs while nothing is cached: the image with the
    // favicons as fallback, or the favicons as a chain.
    void request(MentionMediaCenter &media) const;
};
