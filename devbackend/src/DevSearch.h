#pragma once

#include "DevDb.h"

#include <QJsonArray>
#include <QString>

// Live library items of one user ranked by a plain word match over title, text
// and address; with confidence, each row carries "confidence" and "is_best_match".
QJsonArray devSearchLibrary(DevDb &db, const QString &uid, const QString &query, const QString &folderId,
                            const QString &kind, qint64 limit, qint64 offset, bool withConfidence);
