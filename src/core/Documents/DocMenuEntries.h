#pragma once

#include "DocDocEditorModel.h"
#include "Texts/AppIcon.h"
#include "Texts/NativeLocalization.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

// One row of the slash or the mention menu.
struct DocMenuEntry {
    enum class Tint { ink, secondary };

    QString id;       // slash id, upper-case item id, or "__create__"
    QString group;    // section header; empty for mentions
    QString title;
    QString subtext;
    AppIcon icon = AppIcon::FileText;
    Tint tint = Tint::ink;
    bool isCreate = false;
    QStringList aliases;
    std::function<void()> action;
};

// A saved item that a mention can link.
struct DocMentionRecord {
    QUuid id;
    QString title; // already defaulted to the untitled text
    QString kind;
    QString domain;
    QString body;
    std::optional<QDateTime> updatedAt;
    QStringList folderNames;
};

namespace DocSlashMenu {

using Insert = std::function<void(DocBlockModel::BlockType type, int level)>;

// Menu order; the ask-AI entry comes first only when `askAI` is given.
QList<DocMenuEntry> entries(NativeAppLanguage language, const Insert &insert, const std::function<void()> &askAI);
// Keeps entries whose title or an alias holds the trimmed, lower-cased query.
QList<DocMenuEntry> filter(const QList<DocMenuEntry> &entries, const QString &query);

} // namespace DocSlashMenu

namespace DocMentionMenu {

inline const QString createId = QStringLiteral("__create__");
inline constexpr int maxCandidates = 8;

// Ranked candidates (at most eight), after the create entry when one is due.
// `createLabel` holds "{q}", replaced by the trimmed query or `untitled`.
QList<DocMenuEntry> entries(NativeAppLanguage language, const QString &query, const QList<DocMentionRecord> &records,
                            const QString &createLabel, const QString &untitled,
                            const std::function<void(const QString &)> &onCreateDoc,
                            const std::function<void(const QUuid &)> &pick);

} // namespace DocMentionMenu
