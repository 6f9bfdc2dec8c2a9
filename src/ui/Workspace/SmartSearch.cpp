#include "SmartSearch.h"

#include "Support/TextUtil.h"

#include <QHash>
#include <algorithm>

namespace SmartSearch {

namespace {

struct Weights {
    double exact, prefix, contains;
};

double score(const std::optional<QString> &text, const QString &query, Weights w)
{
    if (!text)
        return 0;
    const QString t = TextUtil::trimmed(*text).toLower();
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

QString foldedURL(const std::optional<QString> &url)
{
    QString t = TextUtil::trimmed(url.value_or(QString())).toLower();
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

double itemConfidence(const Texts &texts, const QString &query)
{
    const double fourth = texts.note ? score(texts.note, query, {0.78, 0.64, 0.48})
                                     : score(texts.body, query, {0.78, 0.64, 0.48});
    return std::max({score(texts.title, query, {1.0, 0.9, 0.72}), score(texts.url, query, {0.95, 0.82, 0.58}),
                     score(texts.source, query, {0.82, 0.72, 0.55}), fourth,
                     score(texts.kind, query, {1.0, 0.9, 0.72})});
}

QString duplicateKey(const SmartSearchResult &hit)
{
    const QString url = foldedURL(hit.record.url());
    if (!url.isEmpty())
        return QStringLiteral("url:") + url;
    return hit.scope + QLatin1Char(':') + hit.record.id().toString(QUuid::WithoutBraces).toUpper();
}

QList<SmartSearchResult> rank(const QList<SmartSearchResult> &hits, const QString &query)
{
    const QString q = TextUtil::trimmed(query).toLower();
    QList<SmartSearchResult> retained;
    QHash<QString, qsizetype> byKey;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const SmartSearchResult &hit = hits[i];
        const double lexical = itemConfidence(textsOf(hit.record), q);
        const double merged = std::max(hit.serverConfidence, lexical);
        if (merged < confidenceFloor)
            continue;
        SmartSearchResult copy = hit;
        copy.lexicalConfidence = lexical;
        copy.confidence = merged;
        copy.index = int(i);
        const QString key = duplicateKey(copy);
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
