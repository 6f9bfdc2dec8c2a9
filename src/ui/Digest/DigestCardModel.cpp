// Card rows from the daily issue's entries and the feed's items, and the model
// that publishes them row by row.
#include "DigestCardModel.h"

#include "Store/NativeAppState.h"

namespace {

// The site a card names: the one the record gives, else its link's.
QString cardDomain(const std::optional<QString> &sourceDomain, const QString &link)
{
    // An empty domain counts as a missing one, so both fall back to the link's.
    return sourceDomain && !sourceDomain->isEmpty() ? *sourceDomain : digestDomain(link);
}

} // namespace

QString digestSourceLine(const std::optional<QString> &sourceName, const std::optional<QString> &sourceDomain,
                         const QString &urlString)
{
    const QString domain = cardDomain(sourceDomain, urlString);
    const QString name = sourceName && !sourceName->isEmpty() ? *sourceName : domain;
    // A missing name has already become the domain by now, so this comparison also keeps
    // "example.com" from being written twice. With neither known, the result is empty.
    if (!domain.isEmpty() && name != domain)
        return name + QStringLiteral(" \u00B7 ") + domain;
    return name;
}

DigestCardRow digestCardRow(const DigestEntry &entry, NativeAppLanguage language)
{
    DigestCardRow row;
    row.id = entry.id;
    const bool english = language == NativeAppLanguage::english;
    // A missing English text falls back to the original one, for the title and the summary
    // separately, so a card can mix the two.
    row.title = english && entry.titleEn ? *entry.titleEn : entry.title;
    row.summary = english && entry.summaryEn ? *entry.summaryEn : entry.summary.value_or(QString());
    row.source = digestSourceLine(entry.sourceName, entry.sourceDomain, entry.sourceUrl);
    row.domain = cardDomain(entry.sourceDomain, entry.sourceUrl);
    row.imageUrl = entry.imageUrl.value_or(QString());
    row.link = entry.sourceUrl;
    return row;
}

DigestCardRow digestCardRow(const DigestFeedItem &item, NativeAppLanguage language)
{
    DigestCardRow row;
    row.id = item.id;
    const bool english = language == NativeAppLanguage::english;
    const bool zhItem = item.language && *item.language == QLatin1String("zh");
    // A translation is wanted when the item's language and the app's differ: a "zh" item under
    // English, or any other item under a language that is not English. An item without a language
    // counts as not "zh". Without a translated title the original stands.
    const bool translated = zhItem ? english : !english;
    row.title = translated && item.titleTranslated ? *item.titleTranslated : item.title;
    // Spaces and tabs only: a line break in a summary is the source's.
    QString summary = item.summary.value_or(QString());
    // "\t Hi \n" becomes "Hi \n": the trailing loop stops at the line break, so the space before
    // it stays too. For a summary of blanks alone, a reaches b, the second loop does not run, and
    // the description is used instead.
    qsizetype a = 0, b = summary.size();
    while (a < b && (summary[a] == QLatin1Char(' ') || summary[a] == QLatin1Char('\t')))
        ++a;
    while (b > a && (summary[b - 1] == QLatin1Char(' ') || summary[b - 1] == QLatin1Char('\t')))
        --b;
    summary = summary.mid(a, b - a);
    row.summary = !summary.isEmpty() ? summary : item.description.value_or(QString());
    row.source = digestSourceLine(item.sourceName, item.sourceDomain, item.url);
    row.domain = cardDomain(item.sourceDomain, item.url);
    row.imageUrl = item.imageUrl.value_or(QString());
    row.link = item.url;
    return row;
}

DigestCardModel::DigestCardModel(NativeAppState *store, QObject *parent) : RowListModel(parent), m_store(store)
{
    // The store may be null: the index is then empty and no row counts as a favorite.
    if (store)
        connect(store, &NativeAppState::libraryItemsChanged, this, &DigestCardModel::reindex);
    reindex();
}

void DigestCardModel::reindex()
{
    // Rebuilt from the whole library each time, so removed items drop out too. If the store has
    // been destroyed, m_store is null and the index becomes empty.
    m_index.rebuild(m_store ? m_store->libraryItems() : QList<NativeLibraryItem>{});
    // Without rows the last index would be -1, so nothing is sent. The cards' texts do not depend
    // on the library, hence the single role.
    if (!rows().isEmpty())
        emit dataChanged(index(0), index(int(rows().size()) - 1), {FavoriteRole});
}

std::optional<NativeLibraryItem> DigestCardModel::favoritedRecord(int row) const
{
    if (row < 0 || row >= rows().size())
        return std::nullopt;
    return m_index.find(rows().at(row).link);
}

void DigestCardModel::setLater(const QUuid &id, LaterState state)
{
    // Kept by id whether or not a row has it now, so a card that leaves and comes back still shows
    // its state.
    m_later.insert(id, state);
    // The loop does not stop at the first match, so every row with this id is refreshed.
    for (int i = 0; i < rows().size(); ++i)
        if (rows().at(i).id == id)
            emit dataChanged(index(i), index(i), {LaterRole});
}

QVariant DigestCardModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows().size())
        return {};
    const DigestCardRow &row = rows().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return row.title;
    case SummaryRole: return row.summary;
    case SourceRole: return row.source;
    case ImageRole: return row.imageUrl;
    case LinkRole: return row.link;
    case LaterRole: return int(m_later.value(row.id, laterNone));
    case FavoriteRole: return m_index.find(row.link).has_value();
    default: return {};
    }
}
