#include "SmartSearch.h"

#include "Support/TextUtil.h"

#include <QHash>
#include <algorithm>

namespace SmartSearch {

namespace {

struct Weights {
    double exact, prefix, contains;
};

// `text` already normalized.
double score(const std::optional<QString> &text, const QString &query, Weights w)
{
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
    return text ? std::optional<QString>(TextUtil::trimmed(*text).toLower()) : std::nullopt;
}

// `url` already trimmed and lower-cased.
QString foldedURL(const std::optional<QString> &url)
{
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

Texts normalized(const Texts &t)
{
    return Texts{norm(t.title), norm(t.url), norm(t.source), norm(t.note), norm(t.body), TextUtil::trimmed(t.kind).toLower()};
}

double itemConfidence(const Texts &texts, const QString &query)
{
    return normalizedConfidence(normalized(texts), query);
}

double normalizedConfidence(const Texts &texts, const QString &query)
{
    const double fourth = texts.note ? score(texts.note, query, {0.78, 0.64, 0.48})
                                     : score(texts.body, query, {0.78, 0.64, 0.48});
    return std::max({score(texts.title, query, {1.0, 0.9, 0.72}), score(texts.url, query, {0.95, 0.82, 0.58}),
                     score(texts.source, query, {0.82, 0.72, 0.55}), fourth,
                     score(texts.kind, query, {1.0, 0.9, 0.72})});
}

namespace {
QString duplicateKeyOf(const SmartSearchResult &hit, const std::optional<QString> &normalizedURL)
{
    const QString url = foldedURL(normalizedURL);
    if (!url.isEmpty())
        return QStringLiteral("url:") + url;
    return hit.scope + QLatin1Char(':') + hit.record.id().toString(QUuid::WithoutBraces).toUpper();
}
} // namespace

QString duplicateKey(const SmartSearchResult &hit)
{
    return duplicateKeyOf(hit, norm(hit.record.url()));
}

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
        const double merged = std::max(hit.serverConfidence, lexical);
        if (merged < confidenceFloor)
            continue;
        SmartSearchResult copy = hit;
        copy.lexicalConfidence = lexical;
        copy.confidence = merged;
        copy.index = int(i);
        const QString key = duplicateKeyOf(copy, normalizedTexts[i].url);
        const auto at = byKey.constFind(key);
        if (at == byKey.cend()) {
            byKey.insert(key, retained.size());
            retained.append(std::move(copy));
            continue;
        }
        SmartSearchResult &kept = retained[*at];
        if ((copy.serverBestMatch && !kept.serverBestMatch) || copy.confidence > kept.confidence)
            kept = std::move(copy);
    }
    std::sort(retained.begin(), retained.end(), [](const SmartSearchResult &a, const SmartSearchResult &b) {
        if (a.confidence != b.confidence)
            return a.confidence > b.confidence;
        if (a.serverBestMatch != b.serverBestMatch)
            return a.serverBestMatch;
        return a.index < b.index;
    });
    if (retained.size() > maxResults)
        retained.resize(maxResults);
    for (SmartSearchResult &r : retained)
        r.isBestMatch = false;
    if (!retained.isEmpty()) {
        SmartSearchResult &first = retained.first();
        first.isBestMatch = first.serverBestMatch || first.lexicalConfidence.value_or(0) >= bestMatchThreshold;
    }
    return retained;
}

} // namespace SmartSearch
