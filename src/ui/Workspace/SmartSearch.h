#pragma once

#include "WorkspaceTypes.h"

// Ranking of the workspace search: a lexical score per record merged with the
// backend's confidence, weak hits dropped, duplicates of one item folded, the
// best eight kept and at most one marked best match.
namespace SmartSearch {

inline constexpr double confidenceFloor = 0.45;
inline constexpr double bestMatchThreshold = 0.68;
inline constexpr int maxResults = 8;

// The texts a record is scored on, as the ranking takes them.
struct Texts {
    std::optional<QString> title;
    std::optional<QString> url;
    std::optional<QString> source;
    std::optional<QString> note;
    std::optional<QString> body;
    QString kind;
};
Texts textsOf(const WorkspaceRecord &record);
// The texts trimmed and lower-cased once, for lists scored on every keystroke.
Texts normalized(const Texts &texts);

// `query` already trimmed and lower-cased. A present note, even empty, is scored
// in place of the body.
double itemConfidence(const Texts &texts, const QString &query);
// The same for texts already normalized.
double normalizedConfidence(const Texts &normalizedTexts, const QString &query);
// `query` as typed.
QList<SmartSearchResult> rank(const QList<SmartSearchResult> &hits, const QString &query);
// The same with each hit's normalized texts at its index.
QList<SmartSearchResult> rank(const QList<SmartSearchResult> &hits, const QList<Texts> &normalizedTexts,
                              const QString &query);
// "url:" and the folded address, else scope and id.
QString duplicateKey(const SmartSearchResult &hit);

} // namespace SmartSearch
