/*
 * Narrows library rows in SQL, then scores and pages them in memory. Kind and folder extend the
 * WHERE text, the engine fetches what passes newest first, and a row's score depends on which
 * query words occur in its title, body or address. The page is cut only after sorting, so each
 * call reads all rows that pass the filters, however small the limit.
 */
#include "DevSearch.h"

#include "DevRest.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

QJsonArray devSearchLibrary(DevDb &db, const QString &uid, const QString &query, const QString &folderId,
                            const QString &kind, qint64 limit, qint64 offset, bool withConfidence)
{
    QString where = QStringLiteral("deleted_at IS NULL");
    QVariantList binds;
    if (!kind.isEmpty()) {
        where += QStringLiteral(" AND kind = ?");
        binds << kind;
    }
    if (!folderId.isEmpty()) {
        where += QStringLiteral(" AND id IN (SELECT item_id FROM library_folder_items WHERE folder_id = ? AND user_id = ?)");
        binds << folderId << uid;
    }
    const QStringList words = query.trimmed().toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    DevRestEngine engine(db, *DevSchema::table(QStringLiteral("library_items"), DevSchemaSwitches{}), uid, DevSchemaSwitches{});
    QList<QPair<double, QJsonObject>> ranked;
    for (const QJsonValue &v : engine.fetch(engine.parseSelect(QStringLiteral("*")), where, binds,
                                            QStringLiteral("\"created_at\" DESC"))) {
        const QJsonObject item = v.toObject();
        if (words.isEmpty()) {
            ranked.append({0.0, item});
            continue;
        }
        const QString title = item.value("title").toString().toLower();
        const QString body = item.value("body_text").toString().toLower();
        const QString url = (item.value("source_url").toString() + QLatin1Char(' ') + item.value("source_domain").toString()).toLower();
        double score = 0;
        for (const QString &w : words) {
            if (title.contains(w))
                score += 3;
            if (body.contains(w))
                score += 1;
            if (url.contains(w))
                score += 1;
        }
        // A word earns at most 3 + 1 + 1 = 5, so the quotient stays within 0 to 1. Two words, one
        // found only in the title and one only in the body, give 4 / 10 = 0.4. Rows matching no
        // word are dropped.
        if (score > 0)
            ranked.append({qMin(1.0, score / (5.0 * words.size())), item});
    }
    // Stable, so equal scores keep the newest-first order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QJsonArray out;
    for (qsizetype i = offset; i < ranked.size() && out.size() < limit; ++i) {
        QJsonObject item = ranked.at(i).second;
        if (withConfidence) {
            item.insert("confidence", ranked.at(i).first);
            // Tests the overall rank, so pages after the first flag nothing.
            item.insert("is_best_match", i == 0 && ranked.at(i).first >= 0.5);
        }
        out.append(item);
    }
    return out;
}
