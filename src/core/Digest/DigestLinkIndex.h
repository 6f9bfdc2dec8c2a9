#pragma once

#include "Backend/NativeModels.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// The library by link, for the digest cards' saved state. A card's link text
// and a library item's address are compared in one form: trimmed, parsed
// strictly and written fully encoded (a text that is no address stays the
// trimmed text), so a link the store saved trimmed is found from the card's
// untrimmed text.
class DigestLinkIndex {
public:
    static QString key(const QString &link);

    // Rebuilt from the store's list; the first item of a link wins, as in the list's order.
    void rebuild(const QList<NativeLibraryItem> &items);
    std::optional<NativeLibraryItem> find(const QString &link) const;
    qsizetype size() const { return m_items.size(); }

private:
    QHash<QString, NativeLibraryItem> m_items;
};
