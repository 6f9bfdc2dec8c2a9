// Where a card's pieces lie and how a card is painted: one geometry, read by
// the painting delegate and by the list's hit tests alike.
#pragma once

#include "DigestCardModel.h"

#include <QHash>
#include <QImage>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

// Where a card's pieces lie, relative to its item's top-left corner. Painting and
// hit testing read the same rectangles.
struct DigestCardGeometry {
    QRect card;
    QRect image; // empty without a usable picture
    QRect title;
    QRect summary;
    QRect source; // favicon and text: the source line's hit area; empty when the link does not parse
    QRect favicon;
    QRect sourceText;
    QRect later;
    QRect favorite;
    int height = 0; // of the whole item, the gap to the next card included
};
DigestCardGeometry digestCardGeometry(const DigestCardRow &row, int width, bool stacked);

// Paints the cards: pictures through the shared thumbnail source, site icons
// through the site-icon source, trying the candidates of a domain in turn.
class DigestCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Part { none, card, title, source, later, favorite };
    DigestCardDelegate(QListView *view, bool stacked);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool stacked() const { return m_stacked; }
    void setStacked(bool stacked) { m_stacked = stacked; }
    // The pointer's place, for the hover looks.
    void setHover(int row, Part part, bool pressed);
    // The piece of a card the keyboard is on (a ring while rings show), or none.
    void setKeyPart(int row, Part part);
    Part keyPart(int row) const { return row == m_keyRow ? m_keyPart : Part::none; }
    // How far a domain's icon got: the candidate being tried, or the count when all failed.
    int faviconCandidate(const QString &domain) const { return m_favicons.value(domain).index; }

private:
    struct Favicon {
        int index = 0;
        bool pending = false;
        QImage image;
    };
    void request(const QString &url) const;
    void requestFavicon(const QString &domain) const;
    void paintFavicon(QPainter *p, const QRect &rect, const QString &domain) const;

    QListView *m_view;
    bool m_stacked;
    int m_hoverRow = -1;
    Part m_hoverPart = Part::none;
    bool m_pressed = false;
    int m_keyRow = -1;
    Part m_keyPart = Part::none;
    mutable QHash<QString, QImage> m_images;
    mutable QSet<QString> m_pending;
    mutable QHash<QString, Favicon> m_favicons;
};
