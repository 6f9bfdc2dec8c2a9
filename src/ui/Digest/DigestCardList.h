// The list of digest cards: hit tests over the cards' geometry, the hover looks,
// and what a click on a card's title, source line or buttons does.
#pragma once

#include "DigestCardDelegate.h"
#include "DigestCardModel.h"
#include "DigestFavoriteSheet.h"

#include <QListView>
#include <QPointer>
#include <QSet>

class WorkspaceVM;

// The list of cards: the title and the source line open the link in the inner
// browser; the two buttons put it on the read-later list and into (or out of) the library.
class DigestCardList : public QListView {
    Q_OBJECT
public:
    using Part = DigestCardDelegate::Part;
    DigestCardList(WorkspaceVM &vm, bool stacked = false, QWidget *parent = nullptr);
    DigestCardModel *cards() const { return m_model; }
    DigestCardDelegate *cardDelegate() const { return m_delegate; }
    // Lays the cards out anew, the card at the top staying at the top.
    void setStacked(bool stacked);
    // The piece of a card under a viewport point, and its row.
    Part partAt(const QPoint &pos, int *row = nullptr) const;
    // A piece's rectangle in viewport coordinates.
    QRect partRect(int row, Part part) const;
    void activate(int row, Part part);
    // Puts a card's link on the read-later list; the card shows it saved once the store agrees.
    void saveForLater(int row);
    // Opens the folder sheet for a link not in the library, else moves its library item to the trash.
    void toggleFavorite(int row);
    DigestFavoriteSheet *favoriteSheet() const { return m_sheet; }
    // A removal of this row's link is under way: the store has taken the item out
    // already, so the button waits for the outcome instead of opening the sheet.
    bool removing(int row) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void hover(const QPoint &pos, bool pressed);

    WorkspaceVM &m_vm;
    DigestCardModel *m_model;
    DigestCardDelegate *m_delegate;
    QPointer<DigestFavoriteSheet> m_sheet;
    QSet<QString> m_removing; // links (in the index's form) whose library item is being removed
    int m_pressRow = -1;
    Part m_pressPart = Part::none;
};
