#pragma once

// The trash section's list: one view with a model and a painted delegate, never
// a widget per row. The shell puts a TrashListView (made with the view model)
// into the content column's scroll area for the trash section; by default the
// list is as tall as its rows and leaves scrolling to that area. The empty
// state stays with the content column. A click opens the entry in the detail
// panel; the right-click menu restores it or asks to delete it for good (the
// view model's deleteTarget, which the shell's confirmation sheet follows).

#include "Support/RowListModel.h"
#include "Texts/AppIcon.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceRecord.h"

#include <QHash>
#include <QImage>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

class WorkspaceVM;
class RemoteImageSource;
class QuorrelContextMenu;
struct QuorrelMenuItem;


// What a trash row says, free of widgets.
namespace TrashRowText {
AppIcon thumbIcon(const WorkspaceRecord &record);
// "Later", "Todo" or "Library"; empty without a trash entry.
QString badge(const WorkspaceRecord &record, NativeAppLanguage language);
// "<deleted> · <expires>"; empty without a trash entry.
QString metaLine(const WorkspaceRecord &record, const QDateTime &now, NativeAppLanguage language);
} // namespace TrashRowText

struct TrashRows {
    static QUuid key(const WorkspaceRecord &record) { return record.id(); }
    static QString title(const WorkspaceRecord &record) { return record.title().value_or(QString()); }
};
using TrashListModel = RowListModel<WorkspaceRecord, TrashRows>;

// Preview images of the rows, loaded once per address while the list lives.
class TrashThumbnails : public QObject {
    Q_OBJECT
public:
    enum class State { Loading, Loaded, Failed };
    explicit TrashThumbnails(QObject *parent = nullptr) : QObject(parent) {}

    void setSource(RemoteImageSource *source) { m_source = source; }
    // The image of `url` if it has arrived; starts its load the first time it is asked for.
    State request(const QUrl &url, QImage *image);

signals:
    void arrived();

private:
    struct Entry {
        State state = State::Loading;
        QImage image;
    };
    QHash<QUrl, Entry> m_entries;
    RemoteImageSource *m_source = nullptr;
};

class TrashRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kCardHeight = 104;
    static constexpr int kRowGap = 12;
    // Room either side of the card for its shadow: the card is this much narrower than the list.
    static constexpr int kGutter = 8;

    TrashRowDelegate(WorkspaceVM &vm, const TrashListModel &model, TrashThumbnails &thumbnails,
                     QObject *parent = nullptr);

    // The card inside a row's rectangle (the rest is gap and shadow).
    static QRect cardRect(const QRect &itemRect);
    // The width of the card's text column.
    static qreal textWidth(const QRect &itemRect);
    // The row's title and time line on two lines when either is cut at its card's width;
    // empty when both show whole.
    static QString cutText(const WorkspaceRecord &record, const QRect &itemRect, const QDateTime &now,
                           NativeAppLanguage language);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    WorkspaceVM &m_vm;
    const TrashListModel &m_model;
    TrashThumbnails &m_thumbnails;
};

class TrashListView : public QListView {
    Q_OBJECT
public:
    explicit TrashListView(WorkspaceVM &vm, QWidget *parent = nullptr);

    TrashListModel &listModel() { return m_model; }
    TrashThumbnails &thumbnails() { return m_thumbnails; }
    // On (the default): as tall as the rows, no scroll bars of its own.
    void setFitsContent(bool fits);
    // The row under a point of the viewport whose card holds it; invalid in a gap.
    QModelIndex cardAt(const QPoint &viewportPoint) const;
    QuorrelContextMenu *contextMenu() const { return m_menu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Return opens the entry the keyboard is on; the menu key opens its menu.
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void reload();
    QList<QuorrelMenuItem> menuItems(const WorkspaceRecord &record);

    WorkspaceVM &m_vm;
    TrashListModel m_model;
    TrashThumbnails m_thumbnails;
    TrashRowDelegate *m_delegate = nullptr;
    QuorrelContextMenu *m_menu = nullptr;
    bool m_fitsContent = true;
    QPersistentModelIndex m_pressed;
};
