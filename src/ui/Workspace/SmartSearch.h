#pragma once

#include "WorkspaceTypes.h"

#include <QHash>
#include <array>
#include <functional>
#include <memory>
#include <vector>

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
    friend bool operator==(const Texts &, const Texts &) = default;
};
Texts textsOf(const WorkspaceRecord &record);
// The texts trimmed and lower-cased once, for lists scored on every keystroke.
Texts normalized(const Texts &texts);
// The normalized texts of `records` after a change, at the same indexes: a record
// whose item is unchanged since `before` (found by its id) keeps its texts from
// `beforeTexts` (normalized at the same indexes of `before`); the rest are made
// anew. The same as normalizing every record, for the cost of what changed.
QList<Texts> updatedTexts(const QList<WorkspaceRecord> &records, const QList<WorkspaceRecord> &before,
                          const QList<Texts> &beforeTexts);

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

// For queries of one character: each character's records grouped by the confidence
// that character alone reaches in them, best first, each group in record order.
// A one-letter query matches nearly every record, yet only the best eight are shown:
// reading the groups from the top reaches them without scoring every text.
class LetterIndex {
public:
    // The confidences a one-character query can reach, best first.
    static constexpr std::array<double, 10> levels{1.0, 0.95, 0.9, 0.82, 0.78, 0.72, 0.64, 0.58, 0.55, 0.48};

    LetterIndex() = default;
    // `normalizedTexts` as `normalized` gives them.
    explicit LetterIndex(const QList<Texts> &normalizedTexts);
    // The indexes of the texts whose confidence for the query `c` is `levels[level]`, ascending.
    const QList<int> &records(QChar c, int level) const;

private:
    QHash<char16_t, std::array<QList<int>, levels.size()>> m_records;
};

// For queries of two characters or more: each record's pairs of neighbouring
// characters (folded onto 16 bits), in every text but the note or body, and in the
// first `window` characters of that one. A record whose texts hold the query, or whose
// note or body starts with it, holds every pair of the query's first `window`
// characters, so the records holding them all are the only ones worth scoring.
class PairIndex {
public:
    static constexpr qsizetype window = 16;

    PairIndex() = default;
    // At most 65,536 texts, as `normalized` gives them.
    explicit PairIndex(const QList<Texts> &normalizedTexts);
    // The indexes, ascending, of the texts that may score for `query` (already trimmed
    // and lower-cased, two characters or more), into `out` (cleared first).
    void candidates(const QString &query, std::vector<quint16> &out) const;

private:
    std::vector<quint16> m_keys; // ascending
    std::vector<quint32> m_starts; // where each key's records begin in m_records, and the end
    std::vector<quint16> m_records;
};

// A list's normalized texts in chunks of a few hundred, each with its letter and pair
// indexes. Copies share the chunks, so one handed to a worker costs a pointer per
// chunk, and an edit makes only the chunks it touches anew.
class SearchTexts {
public:
    struct Chunk {
        QList<Texts> texts;
        LetterIndex letters;
        PairIndex pairs;
        // What a keystroke scores, laid end to end in one string so that scoring the
        // candidates reads memory in one sweep instead of five allocations a record:
        // per text six bounds in `packed` (title, address, source, the note's or body's
        // first PairIndex::window characters, kind, end) and that note's or body's size.
        QString packed;
        std::vector<quint32> bounds;
        std::vector<quint32> fourthSizes;
        explicit Chunk(QList<Texts> normalizedTexts);
    };

    SearchTexts() = default;
    explicit SearchTexts(const QList<Texts> &normalizedTexts);
    qsizetype size() const { return m_size; }
    const Texts &at(qsizetype i) const;
    // `removed` texts from `at` replaced by `added` (normalized).
    void replace(qsizetype at, qsizetype removed, const QList<Texts> &added);
    QList<Texts> toList() const;
    qsizetype chunkCount() const { return qsizetype(m_chunks.size()); }
    const Chunk &chunk(qsizetype c) const { return *m_chunks[size_t(c)]; }
    // The index of the chunk's first text.
    qsizetype chunkStart(qsizetype c) const { return m_starts[size_t(c)]; }

private:
    void restart();
    std::vector<std::shared_ptr<const Chunk>> m_chunks;
    std::vector<qsizetype> m_starts;
    qsizetype m_size = 0;
};

// `updatedTexts` above from texts kept in chunks.
QList<Texts> updatedTexts(const QList<WorkspaceRecord> &records, const QList<WorkspaceRecord> &before,
                          const SearchTexts &beforeTexts);

// One list of local records with its normalized texts (at the same indexes) and,
// when kept, its letter index; or with the texts and indexes in `indexed`.
struct LocalList {
    QString scope; // "later", "todo" or "library"
    const QList<WorkspaceRecord> *records = nullptr;
    const QList<Texts> *texts = nullptr;
    const LetterIndex *index = nullptr;
    const SearchTexts *indexed = nullptr;
};

// The ranked search: the local lists' hits in order, then the backend's, without
// the hidden records. A one-character query reads the letter indexes when every
// list has them, any other scores the candidates of the pair indexes of the lists
// that have them and every text of the others; only the local hits that can be among
// the shown ones are ranked, so the shown hits are those of ranking every hit (their
// `index` counts only the hits ranked).
QList<SmartSearchResult> search(const QList<LocalList> &lists, const QList<SmartSearchResult> &remote,
                                const QList<Texts> &remoteNormalizedTexts,
                                const std::function<bool(const WorkspaceRecord &)> &hidden, const QString &query);

} // namespace SmartSearch
