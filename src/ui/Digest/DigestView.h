#pragma once

#include "Digest/DigestLinkIndex.h"
#include "Digest/DigestModels.h"
#include "DesignSystem/KitButton.h"
#include "DigestFavoriteSheet.h"
#include "DigestLogic.h"
#include "Support/RowListModel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>

class WorkspaceVM;
class NativeAppState;
class QLabel;
class SettingsSelect;
class SettingsSwitch;
class QVBoxLayout;
class QHBoxLayout;
class QScrollArea;
class QToolButton;
class DigestListSkeleton;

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
    mutable QHash<QString, QImage> m_images;
    mutable QSet<QString> m_pending;
    mutable QHash<QString, Favicon> m_favicons;
};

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

class DigestPillButton : public QPushButton {
    Q_OBJECT
public:
    explicit DigestPillButton(const QString &label, QWidget *parent = nullptr);
};

// One channel of the onboarding grid: icon, name and two lines of description
// on a rounded card; a check mark while chosen, dimmed while it cannot be.
class DigestChannelCard : public KitButton {
    Q_OBJECT
public:
    DigestChannelCard(const DigestChannel &channel, QWidget *parent = nullptr);
    const QString &key() const { return m_key; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {200, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_key;
    QString m_name;
    QString m_description;
    AppIcon m_icon;
    bool m_selected = false;
};

class DigestOnboarding : public QWidget {
    Q_OBJECT
public:
    DigestOnboarding(const QList<DigestChannel> &channels, const DigestLogic::OnboardingStart &start, bool cancellable,
                     QWidget *parent = nullptr);
    QStringList selected() const { return m_selected; }
    bool emailOn() const;
    int hour() const;
    void setSubmitting(bool submitting);
    void setFailed(bool failed);
    DigestChannelCard *card(const QString &key) const { return m_cards.value(key); }
    QAbstractButton *startButton() const { return m_start; }

signals:
    void submitted(QStringList keys, QStringList channels, int hour);
    void cancelled();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void toggle(const QString &key);
    void refresh();
    void placeCards();

    QList<DigestChannel> m_channels;
    QStringList m_selected;
    bool m_submitting = false;
    int m_columns = 0;
    QHash<QString, DigestChannelCard *> m_cards;
    QList<DigestChannelCard *> m_order;
    class QGridLayout *m_grid;
    SettingsSwitch *m_email;
    SettingsSelect *m_hour;
    QLabel *m_counter;
    QLabel *m_failure;
    QAbstractButton *m_start;
};

// The small square icon button of the digest: the date strip's arrows (28, icon
// 14) and the tab strip's manage button (36, icon 16, on DS.hover while hovered).
class DigestNavButton : public KitButton {
    Q_OBJECT
public:
    DigestNavButton(AppIcon icon, QWidget *parent = nullptr, int frame = 28, qreal iconSize = 14, bool hoverFill = false);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    qreal m_iconSize;
    bool m_hoverFill;
};

class DigestDailyView : public QWidget {
    Q_OBJECT
public:
    enum class Phase { loading, ready, error, empty };
    DigestDailyView(WorkspaceVM &vm, bool stacked, QWidget *parent = nullptr);
    void setStacked(bool stacked);
    Phase phase() const { return m_phase; }
    const QStringList &dates() const { return m_dates; }
    int index() const { return m_index; }
    const std::optional<DigestPayload> &digest() const { return m_digest; }
    bool jumpFailed() const { return m_jumpFailed; }
    void jump(int index);
    DigestCardList *list() const { return m_list; }

private:
    void load();
    void show(Phase phase);
    void refresh();

    WorkspaceVM &m_vm;
    Phase m_phase = Phase::loading;
    QStringList m_dates;
    int m_index = 0;
    quint64 m_jumpGeneration = 0;
    bool m_jumpFailed = false;
    std::optional<DigestPayload> m_digest;
    DigestListSkeleton *m_skeleton;
    QLabel *m_title;
    QLabel *m_text;
    DigestCardList *m_list;
    QWidget *m_strip;
    DigestNavButton *m_left;
    DigestNavButton *m_right;
    QLabel *m_date;
};

class DigestFeedView : public QWidget {
    Q_OBJECT
public:
    DigestFeedView(WorkspaceVM &vm, const QString &channelKey, const QString &channelName, bool stacked,
                   int pageSize = 20, QWidget *parent = nullptr);
    void setChannel(const QString &channelKey, const QString &channelName);
    void setStacked(bool stacked);
    const DigestLogic::FeedPager &pager() const { return m_pager; }
    void loadPage(bool reset);
    DigestCardList *list() const { return m_list; }

private:
    void refresh();

    WorkspaceVM &m_vm;
    QString m_channelName;
    int m_pageSize;
    DigestLogic::FeedPager m_pager;
    DigestListSkeleton *m_skeleton;
    DigestCardList *m_list;
    QLabel *m_title;
    QLabel *m_text;
    QWidget *m_dots;
    DigestPillButton *m_more;
    DigestPillButton *m_retry;
};

// The digest's tab strip for the workspace toolbar: the daily tab, one tab per
// channel the service offers, and the button that reopens the interests.
class DigestHeaderTabs : public QWidget {
    Q_OBJECT
public:
    explicit DigestHeaderTabs(WorkspaceVM &vm, QWidget *parent = nullptr);
    QList<QPushButton *> tabs() const { return m_tabs; }
    QAbstractButton *manageButton() const { return m_manage; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void refreshActive();

    WorkspaceVM &m_vm;
    QScrollArea *m_scroll;
    QWidget *m_row;
    QHBoxLayout *m_rowLayout;
    QList<QPushButton *> m_tabs;
    DigestNavButton *m_manage;
};

class DigestView : public QWidget {
    Q_OBJECT
public:
    enum class Phase { loading, ready, error };
    explicit DigestView(WorkspaceVM &vm, QWidget *parent = nullptr);
    ~DigestView() override;

    Phase phase() const { return m_phase; }
    const QList<DigestChannel> &channels() const { return m_channels; }
    const std::optional<DigestSubscription> &subscription() const { return m_subscription; }
    QString errorDetail() const { return m_errorDetail; }
    // The child the phase and the routing show: the skeleton, the error, the
    // onboarding, the daily view or a feed.
    QWidget *content() const { return m_content; }
    // Narrow column: pictures above the text.
    bool stacked() const { return m_stacked; }
    // The page's scroll area, for the column's scroll thumb.
    QScrollArea *scrollArea() const { return m_scroll; }
    // A new tab strip over the same view model, for the toolbar to own.
    DigestHeaderTabs *takeHeaderTabs(QWidget *parent = nullptr) const;

    void load();
    void saveSubscription(QStringList keys, std::optional<QStringList> channels, std::optional<qint64> hour);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void route();
    void setContent(QWidget *widget);
    void centre();
    void applyStacked();

    WorkspaceVM &m_vm;
    Phase m_phase = Phase::loading;
    QString m_errorDetail;
    QList<DigestChannel> m_channels;
    std::optional<DigestSubscription> m_subscription;
    bool m_stacked = false;
    bool m_loadStarted = false;
    std::optional<DigestLogic::Routing> m_routing;
    QScrollArea *m_scroll; // the onboarding outgrows a short column; the lists scroll themselves
    QWidget *m_page;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
};
