/*
 * Finds and ranks workspace records for a typed query, merging local lists with hits that a
 * backend has already returned. Records are turned into trimmed, lower-cased texts; `search`
 * gathers local hits from the best confidence level down, through letter indexes for one character
 * and otherwise through scoring, helped by pair indexes where a list has them. `rank` then scores
 * what was gathered, merges duplicates and keeps the best few. `SearchTexts` holds a list's texts
 * in chunks with their own indexes, so an edit rebuilds only the chunks it touches. Texts handed
 * in beside records or hits must match them position by position.
 */
#include "SmartSearch.h"

#include "Support/TextUtil.h"

#include <QHash>
#include <QSet>
#include <QtConcurrent>
#include <algorithm>
#include <cstring>
#include <vector>

namespace SmartSearch {

namespace {

// How many texts one worker scores at a time when a query is not read from the letter indexes.
constexpr qsizetype scoringSlice = 4096;

// One field's confidence for a full match, a match at the start and a match elsewhere. `levelOf`
// looks these values up, so each must be one of `LetterIndex::levels`.
struct Weights {
    double exact, prefix, contains;
};

// `text` already normalized.
double score(const std::optional<QString> &text, const QString &query, Weights w)
{
    // The tests run from strongest to weakest and the first that holds decides. With the title
    // weights and the query "note", the text "note" gives 1.0, "notebook" 0.9 and "my notes" 0.72;
    // a missing, empty or shorter text gives 0.
    if (!text)
        return 0;
    const QString &t = *text;
    if (t.isEmpty() || t.size() < query.size())
        return 0;
    if (t == query)
        return w.exact;
    if (t.startsWith(query))
        return w.prefix;
    if (t.contains(query))
        return w.contains;
    return 0;
}

std::optional<QString> norm(const std::optional<QString> &text)
{
    // A missing text stays missing instead of becoming empty. The difference matters for the note:
    // one that is present but empty still takes the place of the body when scoring.
    return text ? std::optional<QString>(TextUtil::trimmed(*text).toLower()) : std::nullopt;
}

// `url` already trimmed and lower-cased.
QString foldedURL(const std::optional<QString> &url)
{
    // Cuts all trailing slashes, so "x/y" and "x/y//" fold to the same text. A missing URL, or one
    // made only of slashes, comes out empty, which `duplicateKeyOf` takes as having no URL.
    QString t = url.value_or(QString());
    qsizetype end = t.size();
    while (end > 0 && t[end - 1] == QLatin1Char('/'))
        --end;
    t.truncate(end);
    return t;
}

} // namespace

Texts textsOf(const WorkspaceRecord &r)
{
    Texts t;
    t.title = r.title();
    t.url = r.url();
    t.source = r.source();
    // The domain stands in only when the source is missing, not when it is present but empty.
    if (!t.source)
        t.source = r.domain();
    t.note = r.note();
    if (r.library)
        t.body = r.library->bodyText;
    switch (r.kind) {
    case WorkspaceRecord::Kind::later: t.kind = QStringLiteral("later"); break;
    case WorkspaceRecord::Kind::todo: t.kind = QStringLiteral("todo"); break;
    case WorkspaceRecord::Kind::trash: t.kind = QStringLiteral("trash"); break;
    case WorkspaceRecord::Kind::library: t.kind = r.libraryKind(); break;
    }
    return t;
}

// Scoring and both indexes compare characters as they are, so case and outer spaces have to be
// evened out here first.
Texts normalized(const Texts &t)
{
    return Texts{norm(t.title), norm(t.url), norm(t.source), norm(t.note), norm(t.body), TextUtil::trimmed(t.kind).toLower()};
}

namespace {

// `beforeText(j)` the normalized texts of `before[j]`.
template<typename BeforeText>
QList<Texts> updatedTextsFrom(const QList<WorkspaceRecord> &records, const QList<WorkspaceRecord> &before,
                              const BeforeText &beforeText)
{
    // The texts follow from the kind and the item alone (not the folders).
    const auto sameItem = [](const WorkspaceRecord &a, const WorkspaceRecord &b) {
        return a.kind == b.kind && a.library == b.library && a.deferred == b.deferred && a.trash == b.trash;
    };
    // Most changes leave the other records where they were; the index by id is made
    // only once one has moved.
    std::optional<QHash<QUuid, qsizetype>> at;
    QList<Texts> out;
    out.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const WorkspaceRecord &r = records[i];
        // A record without a payload is not looked up in the old list; its texts are made anew.
        const bool hasPayload = r.library || r.deferred || r.trash;
        qsizetype j = -1;
        if (hasPayload) {
            const QUuid id = r.id();
            // The same position is tried first, which costs no hashing. After an insertion at the
            // front, record 1 is the old record 0: the test fails, the index is built and gives j
            // = 0.
            if (i < before.size() && before[i].id() == id) {
                j = i;
            } else {
                if (!at) {
                    at.emplace();
                    at->reserve(before.size());
                    for (qsizetype k = before.size() - 1; k >= 0; --k) // the first of equal ids wins
                        at->insert(before[k].id(), k);
                }
                j = at->value(id, -1);
            }
        }
        // A matching id is not enough, as the item behind it may have changed; then the texts are
        // derived again. Either way one entry is appended, which keeps the result parallel to
        // `records`.
        if (j >= 0 && sameItem(r, before[j]))
            out.append(beforeText(j));
        else
            out.append(normalized(textsOf(r)));
    }
    return out;
}

} // namespace

QList<Texts> updatedTexts(const QList<WorkspaceRecord> &records, const QList<WorkspaceRecord> &before,
                          const QList<Texts> &beforeTexts)
{
    Q_ASSERT(before.size() == beforeTexts.size());
    return updatedTextsFrom(records, before, [&](qsizetype j) -> const Texts & { return beforeTexts[j]; });
}

// The same update for texts kept in chunks, where each reused text is found by the binary search
// in `SearchTexts::at`.
QList<Texts> updatedTexts(const QList<WorkspaceRecord> &records, const QList<WorkspaceRecord> &before,
                          const SearchTexts &beforeTexts)
{
    Q_ASSERT(before.size() == beforeTexts.size());
    return updatedTextsFrom(records, before, [&](qsizetype j) -> const Texts & { return beforeTexts.at(j); });
}

// Normalizes the texts but not the query, which has to arrive trimmed and lower-cased.
double itemConfidence(const Texts &texts, const QString &query)
{
    return normalizedConfidence(normalized(texts), query);
}

namespace {
// These tables and `LetterIndex::levels` must change together, because a weight is turned into its
// level by exact equality.
constexpr Weights titleWeights{1.0, 0.9, 0.72};
constexpr Weights urlWeights{0.95, 0.82, 0.58};
constexpr Weights sourceWeights{0.82, 0.72, 0.55};
constexpr Weights noteWeights{0.78, 0.64, 0.48}; // the note, or the body where there is no note
constexpr Weights kindWeights{1.0, 0.9, 0.72};
} // namespace

double normalizedConfidence(const Texts &texts, const QString &query)
{
    // A present note is scored even if it does not match, and the body is then ignored. For the
    // query "notes", a title "weekly notes" gives 0.72 and, without a note, a body "notes on
    // paper" gives 0.64; the record's confidence is the larger, 0.72.
    const double fourth = texts.note ? score(texts.note, query, noteWeights) : score(texts.body, query, noteWeights);
    return std::max({score(texts.title, query, titleWeights), score(texts.url, query, urlWeights),
                     score(texts.source, query, sourceWeights), fourth, score(texts.kind, query, kindWeights)});
}

namespace {

// The confidence short of the fourth text's `contains`: the lowest level of all, and
// the longest texts (whole bodies) to search. Any other match reaches higher, so a
// record scoring here has its confidence; one scoring nothing is at that lowest
// level when its fourth text holds the query, and otherwise no hit.
double confidenceAboveLowest(const Texts &texts, const QString &query)
{
    const std::optional<QString> &fourthText = texts.note ? texts.note : texts.body;
    double fourth = 0;
    // Only equality and the start are tested, so a long body is not scanned. A body "green tea"
    // with the query "tea" leaves `fourth` at 0, and `fourthHolds` finds the match later.
    if (fourthText && !fourthText->isEmpty() && fourthText->size() >= query.size()) {
        if (*fourthText == query)
            fourth = noteWeights.exact;
        else if (fourthText->startsWith(query))
            fourth = noteWeights.prefix;
    }
    return std::max({score(texts.title, query, titleWeights), score(texts.url, query, urlWeights),
                     score(texts.source, query, sourceWeights), fourth, score(texts.kind, query, kindWeights)});
}

bool fourthHolds(const Texts &texts, const QString &query)
{
    // For records that scored nothing in `confidenceAboveLowest`, a score above 0 here can only be
    // the `contains` level.
    return score(texts.note ? texts.note : texts.body, query, noteWeights) > 0;
}

// With the present weights this compares 0.48 with a least of 0.55. If it failed, leaving the
// fourth text's `contains` for last could put records in the wrong order.
static_assert(noteWeights.contains < std::min({titleWeights.contains, urlWeights.contains, sourceWeights.contains,
                                               kindWeights.contains, noteWeights.prefix}),
              "the fourth text's contains is the lowest confidence, so it alone is scored only when reached");

bool startsWith(QStringView text, QStringView query)
{
    // The size test comes first, so the comparison does not read past the end of `text`. Comparing
    // raw characters is enough because both sides are normalized.
    return text.size() >= query.size() && std::memcmp(text.data(), query.data(), size_t(query.size()) * sizeof(QChar)) == 0;
}

double scoreView(QStringView t, QStringView query, Weights w)
{
    if (t.isEmpty() || t.size() < query.size())
        return 0;
    // One comparison serves two levels: a text that starts with the query and has its length is
    // equal to it. The results are those of `score`.
    if (startsWith(t, query))
        return t.size() == query.size() ? w.exact : w.prefix;
    return t.contains(query) ? w.contains : 0;
}

// `confidenceAboveLowest` of a chunk's text, read from its packed copy.
double packedConfidenceAboveLowest(const SearchTexts::Chunk &chunk, qsizetype i, QStringView query)
{
    // Each record has six bounds for five fields: title, URL, source, start of the fourth text,
    // and kind. Field f runs from `b[f]` to `b[f + 1]`; a missing one is an empty view and scores
    // 0.
    const quint32 *b = chunk.bounds.data() + i * 6;
    const QChar *chars = chunk.packed.constData();
    const auto view = [&](int field) { return QStringView(chars + b[field], qsizetype(b[field + 1] - b[field])); };
    double fourth = 0;
    // `fourthSizes` holds the full length of the note or body, while the packed copy holds only
    // its first `PairIndex::window` characters. The full length decides between exact and prefix,
    // since a cut text could look equal to the query.
    if (const qsizetype size = chunk.fourthSizes[size_t(i)]; size != 0 && size >= query.size()) {
        const QStringView start = view(3);
        const Texts &t = chunk.texts[i];
        // A query longer than the packed start cannot be judged from it and is compared with the
        // whole text instead.
        if (query.size() <= start.size() ? startsWith(start, query) : startsWith(*(t.note ? t.note : t.body), query))
            fourth = size == query.size() ? noteWeights.exact : noteWeights.prefix;
    }
    return std::max({scoreView(view(0), query, titleWeights), scoreView(view(1), query, urlWeights),
                     scoreView(view(2), query, sourceWeights), fourth, scoreView(view(4), query, kindWeights)});
}

int levelOf(double weight)
{
    // Exact comparison of doubles works here because a confidence is one of the weights passed
    // through `std::max` unchanged, not a computed value. The argument must be nonzero and one of
    // the levels.
    const auto at = std::find(LetterIndex::levels.begin(), LetterIndex::levels.end(), weight);
    Q_ASSERT(at != LetterIndex::levels.end());
    return int(at - LetterIndex::levels.begin());
}

struct Levels {
    int exact, prefix, contains;
    explicit Levels(Weights w) : exact(levelOf(w.exact)), prefix(levelOf(w.prefix)), contains(levelOf(w.contains)) {}
};

} // namespace

LetterIndex::LetterIndex(const QList<Texts> &texts)
{
    // One pass over each text's characters: the best level each character reaches
    // in the record, as `score` would give it for that character alone.
    static const Levels title(titleWeights), url(urlWeights), source(sourceWeights), note(noteWeights), kind(kindWeights);
    // Larger than any level, so a character not yet met passes both the `> at.contains` test and
    // the `level < b` test below.
    constexpr quint8 none = 0xff;
    // Per thread, and left as found: every character back at `none`, every slot unset.
    thread_local std::vector<quint8> best(0x10000, none);
    // The place of each character in `perChar`, or -1 while it has none, which avoids a hash
    // lookup per character and record.
    thread_local std::vector<int> slotOf(0x10000, -1);
    std::vector<std::pair<char16_t, std::array<QList<int>, levels.size()>>> perChar; // each character's lists
    std::vector<char16_t> seen;
    const auto read = [&](const std::optional<QString> &text, const Levels &at) {
        if (!text || text->isEmpty())
            return;
        const QChar *c = text->constData();
        const qsizetype n = text->size();
        const auto reach = [&](char16_t u, int level) {
            quint8 &b = best[u];
            // A character is noted only when it leaves `none`, so `seen` holds it once per record
            // however often it occurs.
            if (b == none)
                seen.push_back(u);
            if (level < b)
                b = quint8(level);
        };
        // The first character is a prefix match, or an exact one if it is the whole text. In the
        // title "tea", "t" reaches the prefix level and "e" and "a" the contains level.
        reach(c[0].unicode(), n == 1 ? at.exact : at.prefix);
        // Characters already at this level or a better one are skipped; a lower level number is
        // the better one.
        for (qsizetype k = 1; k < n; ++k)
            if (best[c[k].unicode()] > at.contains)
                reach(c[k].unicode(), at.contains);
    };
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const Texts &t = texts[i];
        read(t.title, title);
        read(t.url, url);
        read(t.source, source);
        read(t.note ? t.note : t.body, note);
        read(t.kind, kind);
        // Each character files the record once, under its best level over all fields. Resetting
        // `best` through `seen` touches only what this record used instead of all 65536 entries.
        for (char16_t u : seen) {
            int &slot = slotOf[u];
            if (slot < 0) {
                slot = int(perChar.size());
                perChar.emplace_back(u, std::array<QList<int>, levels.size()>{});
            }
            // Records are visited in ascending order, so each list is ascending too. `search`
            // relies on this when it stops partway through a list.
            perChar[size_t(slot)].second[best[u]].append(int(i));
            best[u] = none;
        }
        seen.clear();
    }
    m_records.reserve(qsizetype(perChar.size()));
    for (auto &[u, lists] : perChar) {
        m_records.insert(u, std::move(lists));
        // Puts the thread's scratch back for the next index; a slot left set would point into a
        // `perChar` that no longer exists.
        slotOf[u] = -1;
    }
}

const QList<int> &LetterIndex::records(QChar c, int level) const
{
    // A character that no text holds gets this shared empty list, so callers can loop over the
    // result without a check.
    static const QList<int> empty;
    const auto at = m_records.constFind(c.unicode());
    return at == m_records.cend() ? empty : (*at)[size_t(level)];
}

namespace {

// Mixes two characters into a 16-bit key. Different pairs can share a key, so a lookup by key may
// give too many records but misses none; the callers score the candidates to sort that out.
quint16 pairKey(char16_t a, char16_t b)
{
    return quint16(((quint32(a) << 16) | b) * 0x9E3779B1u >> 16);
}

// Records per chunk as a list is made, and the most an edit lets one grow to.
constexpr qsizetype chunkRecords = 512;
// An edited chunk may hold up to 1024 records before `SearchTexts::replace` splits it, so small
// insertions do not leave a trail of tiny chunks.
constexpr qsizetype chunkMostRecords = 2 * chunkRecords;

} // namespace

PairIndex::PairIndex(const QList<Texts> &texts)
{
    // Record numbers are stored in 16 bits, which allows 65536 texts at most.
    Q_ASSERT(texts.size() <= 0x10000);
    // Scratch kept per thread: a stamp telling the pairs already met in the record at
    // hand, and each pair's count, then its place.
    thread_local std::vector<quint32> stamp(0x10000, 0);
    thread_local std::vector<quint32> counts(0x10000, 0);
    thread_local quint32 generation = 0;
    std::vector<quint32> pairs; // key << 16 | record, in record order
    std::vector<quint16> keys;
    // Files each pair of neighbouring characters within the first `limit` ones, once per record. A
    // text of one character has no pair and adds nothing.
    const auto add = [&](const QString &text, qsizetype limit, quint32 record) {
        const QChar *c = text.constData();
        const qsizetype n = std::min(text.size(), limit);
        for (qsizetype k = 1; k < n; ++k) {
            const quint16 key = pairKey(c[k - 1].unicode(), c[k].unicode());
            if (stamp[key] == generation)
                continue;
            // Marking with the current generation makes moving to the next record a single
            // increment, with no clearing of the stamps.
            stamp[key] = generation;
            if (counts[key]++ == 0)
                keys.push_back(key);
            // Key and record share one number: key 5 with record 3 is 5 × 65536 + 3 = 327683. The
            // key is read back from the upper half and the record from the lower.
            pairs.push_back(quint32(key) << 16 | record);
        }
    };
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // When the counter wraps to 0, old stamps could pass for current ones. They are cleared
        // and counting resumes at 1, since 0 marks a pair not met.
        if (++generation == 0) {
            std::fill(stamp.begin(), stamp.end(), 0);
            generation = 1;
        }
        const Texts &t = texts[i];
        for (const std::optional<QString> *text : {&t.title, &t.url, &t.source})
            if (*text)
                add(**text, (*text)->size(), quint32(i));
        add(t.kind, t.kind.size(), quint32(i));
        // Only the beginning of the note or body is indexed, enough to find a query that starts
        // it. A match deeper inside belongs to the lowest level, which `search` reads from the
        // texts themselves.
        if (const std::optional<QString> &fourth = t.note ? t.note : t.body)
            add(*fourth, window, quint32(i));
    }
    // `candidates` finds a key by binary search, so the keys must be in order.
    std::sort(keys.begin(), keys.end());
    m_keys = keys;
    m_starts.resize(keys.size() + 1);
    quint32 at = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
        m_starts[k] = at;
        // Swaps each key's count for the place where its records start. Counts of 2, 3 and 1
        // become starts 0, 2 and 5 with a total of 6, and `counts` then serves as the writing
        // position of each key.
        at += std::exchange(counts[keys[k]], at);
    }
    // The extra last entry closes the last key's range, so every range can be read as start k to
    // start k + 1.
    m_starts[keys.size()] = at;
    m_records.resize(pairs.size());
    // The pairs come in record order, so each key's run is ascending, as the intersection in
    // `candidates` needs.
    for (const quint32 pair : pairs)
        m_records[counts[pair >> 16]++] = quint16(pair & 0xffff);
    // Only the counts are put back to zero. The stamps can stay, because the next index begins
    // with a new generation.
    for (const quint16 key : keys)
        counts[key] = 0;
}

void PairIndex::candidates(const QString &query, std::vector<quint16> &out) const
{
    out.clear();
    struct Range {
        const quint16 *begin, *end;
    };
    std::array<Range, window> ranges;
    size_t count = 0;
    // A text holding the query also holds each pair of its beginning, so intersecting the records
    // of those pairs keeps every possible match. Pairs beyond the window are not used, as the
    // fourth text is not indexed there.
    const qsizetype n = std::min(query.size(), window);
    for (qsizetype k = 1; k < n; ++k) {
        const quint16 key = pairKey(query[k - 1].unicode(), query[k].unicode());
        const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), key);
        // A pair that no record holds rules them all out, and `out` is still empty from the
        // clearing above.
        if (at == m_keys.end() || *at != key)
            return;
        const size_t index = size_t(at - m_keys.begin());
        const Range range{m_records.data() + m_starts[index], m_records.data() + m_starts[index + 1]};
        // A repeated pair adds nothing: "aaaa" has the same pair three times and needs one range.
        // The start identifies a range, since each stored key has at least one record.
        if (std::none_of(ranges.begin(), ranges.begin() + count, [&](const Range &r) { return r.begin == range.begin; }))
            ranges[count++] = range;
    }
    if (count == 0)
        return;
    // Starting from the shortest run keeps the working list small, and later runs can only shrink
    // it.
    std::sort(ranges.begin(), ranges.begin() + count,
              [](const Range &a, const Range &b) { return a.end - a.begin < b.end - b.begin; });
    out.assign(ranges[0].begin, ranges[0].end);
    for (size_t r = 1; r < count && !out.empty(); ++r) {
        const quint16 *other = ranges[r].begin;
        size_t kept = 0;
        // Filters `out` in place; `kept` does not pass the reading position. Both sides ascend, so
        // `other` only moves forward: 2, 5, 9 against 1, 5, 9, 12 leaves 5, 9.
        for (const quint16 record : out) {
            other = std::lower_bound(other, ranges[r].end, record);
            if (other != ranges[r].end && *other == record)
                out[kept++] = record;
        }
        out.resize(kept);
    }
}

// Both indexes are built from the member `texts`, not from the parameter that was moved away, so
// `texts` has to be declared before them in the class.
SearchTexts::Chunk::Chunk(QList<Texts> normalizedTexts)
    : texts(std::move(normalizedTexts)), letters(texts), pairs(texts)
{
    // A first pass adds up the length so that the packed string is allocated once; it has to count
    // the same pieces as the pass that fills it.
    qsizetype length = 0;
    for (const Texts &t : std::as_const(texts)) {
        const std::optional<QString> &fourth = t.note ? t.note : t.body;
        length += (t.title ? t.title->size() : 0) + (t.url ? t.url->size() : 0) + (t.source ? t.source->size() : 0)
            + (fourth ? std::min(fourth->size(), PairIndex::window) : 0) + t.kind.size();
    }
    packed.reserve(length);
    bounds.reserve(size_t(texts.size()) * 6);
    fourthSizes.reserve(size_t(texts.size()));
    for (const Texts &t : std::as_const(texts)) {
        const std::optional<QString> &fourth = t.note ? t.note : t.body;
        for (const std::optional<QString> *text : {&t.title, &t.url, &t.source}) {
            bounds.push_back(quint32(packed.size()));
            if (*text)
                packed.append(**text);
        }
        bounds.push_back(quint32(packed.size()));
        if (fourth)
            packed.append(QStringView(*fourth).left(PairIndex::window));
        bounds.push_back(quint32(packed.size()));
        packed.append(t.kind);
        bounds.push_back(quint32(packed.size()));
        // The uncut length, from which `packedConfidenceAboveLowest` sees whether a match covers
        // the whole text.
        fourthSizes.push_back(fourth ? quint32(fourth->size()) : 0);
    }
}

SearchTexts::SearchTexts(const QList<Texts> &texts)
{
    // 1300 texts become chunks of 512, 512 and 276.
    for (qsizetype b = 0; b < texts.size(); b += chunkRecords)
        m_chunks.push_back(std::make_shared<const Chunk>(texts.mid(b, chunkRecords)));
    restart();
}

// Must run after each change to `m_chunks`: `at` and `replace` find their chunk through these
// starts, and `size` follows from them.
void SearchTexts::restart()
{
    m_starts.resize(m_chunks.size());
    m_size = 0;
    for (size_t c = 0; c < m_chunks.size(); ++c) {
        m_starts[c] = m_size;
        m_size += m_chunks[c]->texts.size();
    }
}

const Texts &SearchTexts::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < m_size);
    // Finds the first chunk that starts after `i` and steps back one. With starts 0, 512 and 1024,
    // text 600 lies in chunk 1 at place 88.
    const size_t c = size_t(std::upper_bound(m_starts.begin(), m_starts.end(), i) - m_starts.begin()) - 1;
    return m_chunks[c]->texts[i - m_starts[c]];
}

void SearchTexts::replace(qsizetype at, qsizetype removed, const QList<Texts> &added)
{
    Q_ASSERT(at >= 0 && removed >= 0 && at + removed <= m_size);
    if (removed == 0 && added.isEmpty())
        return;
    // The chunks from the one holding `at` (the last one for an append) to the one
    // holding the last text removed are made anew, split again if grown too large.
    const auto chunkOf = [&](qsizetype i) {
        return size_t(std::upper_bound(m_starts.begin(), m_starts.end(), i) - m_starts.begin()) - 1;
    };
    if (m_chunks.empty()) {
        *this = SearchTexts(added);
        return;
    }
    // An append has no chunk of its own at `at`, so it extends the last one.
    const size_t first = at == m_size ? m_chunks.size() - 1 : chunkOf(at);
    const size_t last = removed == 0 ? first : chunkOf(at + removed - 1);
    QList<Texts> texts;
    for (size_t c = first; c <= last; ++c)
        texts.append(m_chunks[c]->texts);
    // The place within the joined texts. `m_starts` still describes the old chunks here, as
    // `restart` runs only at the end.
    const qsizetype from = at - m_starts[first];
    texts.remove(from, removed);
    for (qsizetype k = 0; k < added.size(); ++k)
        texts.insert(from + k, added[k]);
    std::vector<std::shared_ptr<const Chunk>> made;
    // Rounded up, so 1024 texts stay one piece and 1100 become two of 550. If nothing is left
    // there are no pieces, and the old chunks simply go.
    const qsizetype pieces = (texts.size() + chunkMostRecords - 1) / chunkMostRecords;
    for (qsizetype p = 0; p < pieces; ++p) {
        const qsizetype b = texts.size() * p / pieces, e = texts.size() * (p + 1) / pieces;
        made.push_back(std::make_shared<const Chunk>(texts.mid(b, e - b)));
    }
    // Chunks outside the replaced range are kept as they are, with their indexes.
    m_chunks.erase(m_chunks.begin() + qsizetype(first), m_chunks.begin() + qsizetype(last) + 1);
    m_chunks.insert(m_chunks.begin() + qsizetype(first), made.begin(), made.end());
    restart();
}

QList<Texts> SearchTexts::toList() const
{
    QList<Texts> out;
    out.reserve(m_size);
    for (const auto &chunk : m_chunks)
        out.append(chunk->texts);
    return out;
}

namespace {
QString duplicateKeyOf(const SmartSearchResult &hit, const std::optional<QString> &normalizedURL)
{
    const QString url = foldedURL(normalizedURL);
    // The URL alone is the key where there is one, so the same page found in two scopes, or
    // locally and by the backend, counts as one hit. Without a URL the scope and id keep hits
    // apart.
    if (!url.isEmpty())
        return QStringLiteral("url:") + url;
    return hit.scope + QLatin1Char(':') + hit.record.id().toString(QUuid::WithoutBraces).toUpper();
}
} // namespace

QString duplicateKey(const SmartSearchResult &hit)
{
    // For callers without ready texts: the URL is normalized here, as the helper expects.
    return duplicateKeyOf(hit, norm(hit.record.url()));
}

QList<SmartSearchResult> search(const QList<LocalList> &lists, const QList<SmartSearchResult> &remote,
                                const QList<Texts> &remoteTexts,
                                const std::function<bool(const WorkspaceRecord &)> &hidden, const QString &query)
{
    const QString lq = TextUtil::trimmed(query).toLower();
    if (lq.isEmpty())
        return {};
    QList<SmartSearchResult> hits;
    QList<Texts> texts;
    const auto localHit = [&](const LocalList &list, qsizetype i) {
        SmartSearchResult hit;
        hit.scope = list.scope;
        hit.record = (*list.records)[i];
        return hit;
    };
    QList<SmartSearchResult> shownRemote;
    QList<Texts> shownRemoteTexts;
    // Hidden backend hits are dropped together with their texts, so the two lists stay parallel
    // for `rank`.
    for (qsizetype i = 0; i < remote.size(); ++i)
        if (!hidden(remote[i].record)) {
            shownRemote.append(remote[i]);
            shownRemoteTexts.append(remoteTexts[i]);
        }
    // Hides whether a list keeps its texts in chunks or in a plain list. It returns a reference
    // into the list's own storage, so nothing is copied while searching.
    const auto textsAt = [&lists](int l, qsizetype i) -> const Texts & {
        const LocalList &list = lists[l];
        return list.indexed ? list.indexed->at(i) : (*list.texts)[i];
    };
    // Letter lists answer one-character queries only, and only if each list has them; a single
    // list without them sends the whole search through scoring.
    const bool indexed = lq.size() == 1
        && std::all_of(lists.begin(), lists.end(), [](const LocalList &l) { return l.index || l.indexed; });
    // The local records by the confidence the query reaches in them, read best first,
    // each level in list and record order (the ranking's own order among equal
    // confidences): from the letter indexes for one character, else from scoring the
    // pair indexes' candidates (or every text of a list kept without them). Only the
    // hits down to the eighth distinct one are ranked: every hit after
    // them ranks below them. A hit that shares its key with a backend hit does not
    // count, since the backend's may take its place lower down.
    using Scored = std::array<std::vector<std::pair<int, int>>, LetterIndex::levels.size()>;
    Scored scored;
    // The records that scored nothing but may hold the query in their fourth text, in
    // list and record order: searched only once the ranking reaches that lowest level.
    std::vector<std::pair<int, int>> unscored;
    const size_t lowest = size_t(levelOf(noteWeights.contains));
    if (!indexed) {
        // A large list is scored in slices on the worker pool (the texts are only
        // read); the slices' hits are joined in list and record order, as one pass
        // would give them. A slice of a list with pair indexes is a run of its chunks,
        // larger since only their candidates are scored.
        struct Slice {
            int list;
            qsizetype begin, end; // texts, or chunks of a list with pair indexes
        };
        QList<Slice> slices;
        for (int l = 0; l < lists.size(); ++l) {
            if (const SearchTexts *st = lists[l].indexed) {
                for (qsizetype b = 0; b < st->chunkCount();) {
                    qsizetype e = b + 1;
                    // Takes at least one chunk and goes on until 4 × 4096 = 16384 texts are
                    // covered, which is 32 chunks of 512.
                    while (e < st->chunkCount() && st->chunkStart(e) - st->chunkStart(b) < 4 * scoringSlice)
                        ++e;
                    slices.append({l, b, e});
                    b = e;
                }
                continue;
            }
            const qsizetype n = lists[l].texts->size();
            // 10000 texts give the slices 0 to 4096, 4096 to 8192 and 8192 to 10000.
            for (qsizetype b = 0; b < n; b += scoringSlice)
                slices.append({l, b, std::min(n, b + scoringSlice)});
        }
        struct Part {
            Scored scored;
            std::vector<std::pair<int, int>> unscored;
        };
        const auto scoreSlice = [&lists, &lq](const Slice &slice) {
            Part out;
            const auto take = [&](const Texts &texts, qsizetype i) {
                if (const double c = confidenceAboveLowest(texts, lq); c > 0)
                    out.scored[size_t(levelOf(c))].emplace_back(slice.list, int(i));
                else
                    out.unscored.emplace_back(slice.list, int(i));
            };
            // Here the slice counts chunks, so `start` turns a chunk's own record number into the
            // number within the list.
            if (const SearchTexts *st = lists[slice.list].indexed) {
                std::vector<quint16> candidates;
                for (qsizetype c = slice.begin; c < slice.end; ++c) {
                    const SearchTexts::Chunk &chunk = st->chunk(c);
                    const qsizetype start = st->chunkStart(c);
                    chunk.pairs.candidates(lq, candidates);
                    auto next = candidates.cbegin();
                    for (qsizetype i = 0; i < chunk.texts.size(); ++i) {
                        // The candidates ascend like `i`, so one iterator is enough to match them
                        // up. The other records are not scored at all and wait among the unscored,
                        // since their fourth text may still hold the query further in.
                        if (next != candidates.cend() && *next == i) {
                            ++next;
                            if (const double c = packedConfidenceAboveLowest(chunk, i, lq); c > 0)
                                out.scored[size_t(levelOf(c))].emplace_back(slice.list, int(start + i));
                            else
                                out.unscored.emplace_back(slice.list, int(start + i));
                        } else {
                            out.unscored.emplace_back(slice.list, int(start + i));
                        }
                    }
                }
                return out;
            }
            const QList<Texts> &listTexts = *lists[slice.list].texts;
            for (qsizetype i = slice.begin; i < slice.end; ++i)
                take(listTexts[i], i);
            return out;
        };
        // A single slice is scored on the calling thread, sparing the pool. `blockingMapped`
        // returns results in the order of its input, which the joining below depends on, and waits
        // for them, so capturing by reference is fine.
        const QList<Part> parts = slices.size() > 1 ? QtConcurrent::blockingMapped<QList<Part>>(slices, scoreSlice)
                                                    : QList<Part>{slices.isEmpty() ? Part{} : scoreSlice(slices.first())};
        for (const Part &part : parts) {
            for (size_t level = 0; level < part.scored.size(); ++level)
                scored[level].insert(scored[level].end(), part.scored[level].begin(), part.scored[level].end());
            unscored.insert(unscored.end(), part.unscored.begin(), part.unscored.end());
        }
    }
    // The lowest level, made when the ranking reaches it: the unscored records whose
    // fourth text holds the query, searched in slices on the pool as above.
    const auto reachLowest = [&] {
        using Range = std::pair<size_t, size_t>;
        QList<Range> ranges;
        for (size_t b = 0; b < unscored.size(); b += size_t(scoringSlice))
            ranges.append({b, std::min(unscored.size(), b + size_t(scoringSlice))});
        // Reads whole notes and bodies, the costly part of a search; that is why it waits until
        // the better levels have not filled the results.
        const auto holdSlice = [&lq, &unscored, &textsAt](const Range &range) {
            std::vector<std::pair<int, int>> out;
            for (size_t k = range.first; k < range.second; ++k) {
                const auto [l, i] = unscored[k];
                if (fourthHolds(textsAt(l, i), lq))
                    out.emplace_back(l, i);
            }
            return out;
        };
        const QList<std::vector<std::pair<int, int>>> held =
            ranges.size() > 1 ? QtConcurrent::blockingMapped<QList<std::vector<std::pair<int, int>>>>(ranges, holdSlice)
                              : QList<std::vector<std::pair<int, int>>>{ranges.isEmpty() ? std::vector<std::pair<int, int>>{}
                                                                                          : holdSlice(ranges.first())};
        // The list for this level is empty until now, because `confidenceAboveLowest` gives either
        // 0 or something higher. The loop over the levels comes here at most once.
        for (const auto &part : held)
            scored[lowest].insert(scored[lowest].end(), part.begin(), part.end());
    };
    QSet<QString> remoteKeys;
    for (qsizetype i = 0; i < shownRemote.size(); ++i)
        remoteKeys.insert(duplicateKeyOf(shownRemote[i], shownRemoteTexts[i].url));
    QSet<QString> localKeys;
    std::vector<std::pair<int, int>> picked; // (list, record)
    // Whether the eight are in.
    const auto pick = [&](size_t level, int l, int i) {
        // Asked only for records the ranking reaches, not for each match in the lists.
        if (hidden((*lists[l].records)[i]))
            return false;
        picked.emplace_back(l, i);
        // Records on a level under the floor do not count towards the maximum, as `rank` applies
        // the same floor to the merged confidence.
        if (LetterIndex::levels[level] < confidenceFloor)
            return false;
        // Counts distinct keys, not records: three local hits on one URL are all picked but fill
        // one place, since `rank` will merge them.
        const QString key = duplicateKeyOf(localHit(lists[l], i), textsAt(l, i).url);
        if (!remoteKeys.contains(key))
            localKeys.insert(key);
        return localKeys.size() >= maxResults;
    };
    const QChar c = lq.front();
    // The levels run from best to worst, so stopping once enough distinct keys are in leaves out
    // only records that are no better than those picked.
    for (size_t level = 0; level < LetterIndex::levels.size() && localKeys.size() < maxResults; ++level) {
        if (indexed) {
            for (int l = 0; l < lists.size() && localKeys.size() < maxResults; ++l) {
                if (const SearchTexts *st = lists[l].indexed) {
                    // The `break` leaves only the innermost loop; the size test repeated in each
                    // outer loop ends the others.
                    for (qsizetype k = 0; k < st->chunkCount() && localKeys.size() < maxResults; ++k)
                        for (int i : st->chunk(k).letters.records(c, int(level)))
                            if (pick(level, l, int(st->chunkStart(k)) + i))
                                break;
                    continue;
                }
                for (int i : lists[l].index->records(c, int(level)))
                    if (pick(level, l, i))
                        break;
            }
        } else {
            // Has to run before this level's list is read below, since that list is filled only
            // here.
            if (level == lowest)
                reachLowest();
            for (const auto &[l, i] : scored[level])
                if (pick(level, l, i))
                    break;
        }
    }
    // Back from level order to list and record order, because `rank` settles equal confidences by
    // position.
    std::sort(picked.begin(), picked.end());
    for (const auto &[l, i] : picked) {
        hits.append(localHit(lists[l], i));
        texts.append(textsAt(l, i));
    }
    // Backend hits come after the local ones, so a local hit goes first where confidence and the
    // backend's best-match mark are equal.
    hits.append(shownRemote);
    texts.append(shownRemoteTexts);
    return rank(hits, texts, query);
}

// For hits without ready texts: derives and normalizes them, then ranks as usual.
QList<SmartSearchResult> rank(const QList<SmartSearchResult> &hits, const QString &query)
{
    QList<Texts> texts;
    texts.reserve(hits.size());
    for (const SmartSearchResult &hit : hits)
        texts.append(normalized(textsOf(hit.record)));
    return rank(hits, texts, query);
}

QList<SmartSearchResult> rank(const QList<SmartSearchResult> &hits, const QList<Texts> &normalizedTexts,
                              const QString &query)
{
    const QString q = TextUtil::trimmed(query).toLower();
    QList<SmartSearchResult> retained;
    QHash<QString, qsizetype> byKey;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const SmartSearchResult &hit = hits[i];
        const double lexical = normalizedConfidence(normalizedTexts[i], q);
        // The better of the two judgements counts: a server confidence of 0.5 with a title that
        // starts with the query gives 0.9.
        const double merged = std::max(hit.serverConfidence, lexical);
        if (merged < confidenceFloor)
            continue;
        SmartSearchResult copy = hit;
        copy.lexicalConfidence = lexical;
        copy.confidence = merged;
        // The position in the input, used as the last tie-break when sorting.
        copy.index = int(i);
        const QString key = duplicateKeyOf(copy, normalizedTexts[i].url);
        // `byKey` holds places in `retained`. They stay valid because entries are only appended or
        // replaced in place until all hits are read.
        const auto at = byKey.constFind(key);
        if (at == byKey.cend()) {
            byKey.insert(key, retained.size());
            retained.append(std::move(copy));
            continue;
        }
        SmartSearchResult &kept = retained[*at];
        // A hit marked best by the backend replaces an unmarked one even at lower confidence;
        // otherwise only a higher confidence does. At a tie the earlier hit stays.
        if ((copy.serverBestMatch && !kept.serverBestMatch) || copy.confidence > kept.confidence)
            kept = std::move(copy);
    }
    std::sort(retained.begin(), retained.end(), [](const SmartSearchResult &a, const SmartSearchResult &b) {
        if (a.confidence != b.confidence)
            return a.confidence > b.confidence;
        if (a.serverBestMatch != b.serverBestMatch)
            return a.serverBestMatch;
        // No two hits share an index, so the order is fully determined although `std::sort` is not
        // stable.
        return a.index < b.index;
    });
    // Cut only after sorting, so the weakest hits are the ones dropped.
    if (retained.size() > maxResults)
        retained.resize(maxResults);
    // Any mark the hits came in with is cleared, so at most the first result carries one.
    for (SmartSearchResult &r : retained)
        r.isBestMatch = false;
    if (!retained.isEmpty()) {
        SmartSearchResult &first = retained.first();
        // Being first is not enough: it takes the backend's mark or a text match of at least the
        // threshold. A high server confidence alone does not earn it.
        first.isBestMatch = first.serverBestMatch || first.lexicalConfidence.value_or(0) >= bestMatchThreshold;
    }
    return retained;
}

} // namespace SmartSearch
