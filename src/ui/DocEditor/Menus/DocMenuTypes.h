#pragma once

#include "Texts/AppIcon.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

// One row of the slash or mention menu.
struct DocMenuEntry {
    QString id;
    QString group;
    QString title;
    QString subtext;
    AppIcon icon{};
    QColor iconColor;
    bool isCreate = false;
    QStringList aliases;
    std::function<void()> action;
};

// One mentionable saved item.
struct DocMentionRecord {
    QUuid id;
    QString title;
    QString kind;
    QString documentType;
    QString url;
    std::optional<QDateTime> updatedAt;
};

// What a mention chip and its hover card show.
struct MentionDisplay {
    QString title;
    QString meta;
    AppIcon icon{};
    QColor typeColor;
    QString imageURL;
    QString faviconHost;
    QString documentType;
    std::optional<double> noteHue;
    bool unavailable = false;
    QString snippet;
    QString updatedText;
};
