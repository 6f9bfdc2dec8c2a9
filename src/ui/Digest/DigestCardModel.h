// The digest's cards as rows: one card's texts from either kind of record, and
// the model that keeps them with their read-later and library states.
#pragma once

#include "Digest/DigestLinkIndex.h"
#include "Digest/DigestModels.h"
#include "Support/RowListModel.h"
#include "Texts/NativeLocalization.h"

#include <QHash>
#include <QPointer>
#include <optional>

class NativeAppState;

// One card's texts, whichever record it came from.
struct DigestCardRow {
    QUuid id;
    QString title;
    QString summary;
    QString source;
    QString domain; // the site whose icon the source line shows
    QString imageUrl;
    QString link;
    friend bool operator==(const DigestCardRow &, const DigestCardRow &) = default;
};
struct DigestCardRows {
    static QUuid key(const DigestCardRow &row) { return row.id; }
    static QString title(const DigestCardRow &row) { return row.title; }
};
// "Name · domain", the name alone when it is the domain, empty when nothing is known.
QString digestSourceLine(const std::optional<QString> &sourceName, const std::optional<QString> &sourceDomain,
                         const QString &urlString);
DigestCardRow digestCardRow(const DigestEntry &entry, NativeAppLanguage language);
DigestCardRow digestCardRow(const DigestFeedItem &item, NativeAppLanguage language);

// Cards change by row: a new page, an issue stepped to or a refresh inserts,
// removes and updates rows, so the list keeps its scroll position.
class DigestCardModel : public RowListModel<DigestCardRow, DigestCardRows> {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, SummaryRole, SourceRole, ImageRole, LinkRole, LaterRole, FavoriteRole };
    enum LaterState { laterNone, laterPending, laterSaved };
    explicit DigestCardModel(NativeAppState *store = nullptr, QObject *parent = nullptr);
    LaterState later(const QUuid &id) const { return m_later.value(id, laterNone); }
    void setLater(const QUuid &id, LaterState state);
    void setRows(const QList<DigestCardRow> &rows) { apply(rows); }
    // The library item that stands for a row's link, looked up in the index the
    // model keeps of the store's library (rebuilt when the library changes).
    std::optional<NativeLibraryItem> favoritedRecord(int row) const;
    const DigestLinkIndex &linkIndex() const { return m_index; }
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void reindex();

    QPointer<NativeAppState> m_store;
    QHash<QUuid, LaterState> m_later; // kept across page reloads
    DigestLinkIndex m_index;
};
