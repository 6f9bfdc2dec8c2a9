/*
 * Shows the deleted records as a list of painted cards and turns clicks, keys and menu choices on
 * them into calls on the view model. Signals from the view model make the view fetch the trash
 * records again and put them into the list model, which the delegate reads while painting.
 * Painting also asks the thumbnail store for images; a picture that comes in later is stored there
 * and announced, and the viewport repaints and finds it. Painting, hit testing and tooltips share
 * one card rectangle, and painting and tooltips share one text width, so these have to change
 * together.
 */
#include "TrashList.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/ContextMenu.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/Theme.h"
#include "Support/Clock.h"
#include "Texts/AppCopy.h"
#include "Workspace/WorkspaceRules.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceVM.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

// ---- Texts ----

namespace TrashRowText {

// The fixed kinds are settled in the switch; a favorite breaks out of it, because its icon depends
// on the kind it had in the library. Without trash data or a library kind the bookmark stands in.
AppIcon thumbIcon(const WorkspaceRecord &record)
{
    if (!record.trash)
        return AppIcon::BookmarkSimple;
    switch (record.trash->kind) {
    case NativeTrashKind::readLater: return AppIcon::BookmarkSimple;
    case NativeTrashKind::task: return AppIcon::CheckSquare;
    case NativeTrashKind::favorite: break;
    }
    const QString kind = record.trash->libraryKind.value_or(QString());
    if (kind.isEmpty())
        return AppIcon::BookmarkSimple;
    // A document is looked up by its document type, since the kind alone would give every document
    // the same icon.
    if (kind == QLatin1String("document"))
        return LibraryTypeVisual::document(record.trash->documentType).icon;
    return LibraryTypeVisual::kind(kind).icon;
}

// An empty result, as for a record without trash data, makes the delegate leave out the pill but
// keep its space.
QString badge(const WorkspaceRecord &record, NativeAppLanguage language)
{
    if (!record.trash)
        return {};
    switch (record.trash->kind) {
    case NativeTrashKind::readLater: return WorkspaceCopy::t(L::later, language);
    case NativeTrashKind::task: return WorkspaceCopy::t(L::todo, language);
    case NativeTrashKind::favorite: return WorkspaceCopy::t(L::library, language);
    }
    // Reached only if the kind holds a value outside the cases above.
    return {};
}

// Joins when the record was deleted and how long it stays, with a middle dot between. The time is
// passed in rather than read here, so a caller decides which moment the relative text counts from.
QString metaLine(const WorkspaceRecord &record, const QDateTime &now, NativeAppLanguage language)
{
    if (!record.trash)
        return {};
    const NativeTrashEntry &entry = *record.trash;
    const QLocale locale = language.locale();
    const QString left = WorkspaceRules::trashRelative(entry.deletedAt, now, locale);
    QString right;
    // Tested before the expiry date, so a favorite shows the general retention text even when its
    // entry carries a date.
    if (entry.kind == NativeTrashKind::favorite)
        right = WorkspaceCopy::t(L::trashRetention, language);
    else if (!entry.expiresAt)
        right = WorkspaceCopy::t(L::noExpiry, language);
    else
        right = WorkspaceRules::trashDateTime(*entry.expiresAt, now, locale);
    return left + QStringLiteral(" \u00B7 ") + right;
}

} // namespace TrashRowText

// ---- Thumbnails ----

TrashThumbnails::State TrashThumbnails::request(const QUrl &url, QImage *image)
{
    // One entry per address, failures included: a picture that could not be loaded is answered
    // from here and not asked for again at every repaint.
    auto it = m_entries.find(url);
    if (it != m_entries.end()) {
        if (image)
            *image = it->image;
        return it->state;
    }
    RemoteImageSource *source = m_source ? m_source : RemoteImageSource::thumbnails();
    if (!source) {
        m_entries.insert(url, Entry{State::Failed, {}});
        return State::Failed;
    }
    // The entry has to be in place before load() starts. It keeps repaints during the wait from
    // starting a second load, and a callback that runs at once replaces it; inserted afterwards,
    // it would overwrite that answer.
    m_entries.insert(url, Entry{});
    QPointer<TrashThumbnails> self(this);
    // 72 px wide at up to three device pixels per point.
    source->load(url, 72 * 3, this, [self, url](const QImage &loaded) {
        if (!self)
            return;
        // A null image is how a failed load shows itself, and it is stored as such so the row
        // falls back to its icon.
        self->m_entries.insert(url, Entry{loaded.isNull() ? State::Failed : State::Loaded, loaded});
        emit self->arrived();
    });
    // A cache hit has answered already.
    it = m_entries.find(url);
    // Looked up again above, so an answer given during load() is returned right away; otherwise
    // the image handed back is still null.
    if (image)
        *image = it->image;
    return it->state;
}

// ---- Delegate ----

namespace {

constexpr int kPadding = 16;
constexpr int kThumb = 72;
constexpr qreal kCardRadius = 22;

// Painting and the tooltip's width check both take their fonts from these functions, so what is
// measured as cut is what gets cut.
QFont badgeFont() { return DS::font(11, GeneratedFontWeights::semibold); }
QFont titleFont() { return DS::font(16, GeneratedFontWeights::semibold); }
QFont metaFont() { return DS::font(12); }

void drawLine(QPainter &p, const QRectF &r, const QString &text, const QFont &font, const QColor &color)
{
    p.setFont(font);
    p.setPen(color);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, r.width());
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace

TrashRowDelegate::TrashRowDelegate(WorkspaceVM &vm, const TrashListModel &model, TrashThumbnails &thumbnails,
                                   QObject *parent)
    : QStyledItemDelegate(parent), m_vm(vm), m_model(model), m_thumbnails(thumbnails)
{
}

// The item's rectangle also holds the gutters at both sides and the gap below; the card is what
// remains. Hit tests use it too, so a click in the gap belongs to no card.
QRect TrashRowDelegate::cardRect(const QRect &itemRect)
{
    return itemRect.adjusted(kGutter, 0, -kGutter, -kRowGap);
}

qreal TrashRowDelegate::textWidth(const QRect &itemRect)
{
    const QRectF card = cardRect(itemRect);
    // Two paddings of 16, the 72 thumbnail and the 12 beside it take 116, so a card 400 wide
    // leaves 284 for text. A very narrow card gives 0, not a negative width.
    return qMax<qreal>(0, card.width() - 2 * kPadding - kThumb - 12);
}

// Gives title and meta line together as soon as either is wider than the text column, and nothing
// when both fit. A text exactly as wide as the column counts as fitting.
QString TrashRowDelegate::cutText(const WorkspaceRecord &record, const QRect &itemRect, const QDateTime &now,
                                  NativeAppLanguage language)
{
    const qreal width = textWidth(itemRect);
    const QString title = record.title().value_or(QString());
    const QString meta = TrashRowText::metaLine(record, now, language);
    const bool cut = QFontMetricsF(titleFont()).horizontalAdvance(title) > width
        || QFontMetricsF(metaFont()).horizontalAdvance(meta) > width;
    return cut ? title + u'\n' + meta : QString();
}

QSize TrashRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height is the same whatever the record holds; the view's uniform item sizes and its own
    // height sum both rely on that.
    return {option.rect.width(), kCardHeight + kRowGap};
}

void TrashRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The row is used directly to fetch a record, so an index from another model or past the end
    // must stop here.
    if (index.model() != &m_model || index.row() >= m_model.rowCount())
        return;
    const WorkspaceRecord &record = m_model.record(index.row());
    const bool dark = Theme::shared().isDark();
    // Selection comes from the view model, not from the list view, whose own selection mode is
    // switched off.
    const bool selected = m_vm.selectedId() == record.id();
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF card = cardRect(option.rect);
    ShadowPainter::paint(p, card, kCardRadius, DS::shadowCard());
    QPainterPath shape;
    shape.addRoundedRect(card, kCardRadius, kCardRadius);
    p.fillPath(shape, DS::surface().resolve(dark));
    // Every row keeps the 1 px stroke so a selected row is laid out like the others.
    QPainterPath outline;
    outline.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    p.strokePath(outline, QPen(selected ? DS::lineStrong().resolve(dark) : QColor(Qt::transparent), 1));
    if (option.state & QStyle::State_HasFocus)
        paintKitFocusRing(p, shape);

    // Thumbnail.
    const QRectF thumb(card.left() + kPadding, card.top() + kPadding, kThumb, kThumb);
    QPainterPath thumbShape;
    thumbShape.addRoundedRect(thumb, 12, 12);
    p.fillPath(thumbShape, DS::surfaceMuted().resolve(dark));
    const AppIcon icon = TrashRowText::thumbIcon(record);
    QImage image;
    const std::optional<QUrl> imageURL = record.trash ? record.trash->imageURL : std::nullopt;
    // A record without an image address is treated like a failed load and gets the icon. While a
    // load is still running neither branch below applies, and the muted tile stays empty.
    const auto state = imageURL ? m_thumbnails.request(*imageURL, &image) : TrashThumbnails::State::Failed;
    if (state == TrashThumbnails::State::Loaded) {
        p.save();
        p.setClipPath(thumbShape);
        // Scales the picture until it covers the square: 216 by 108 becomes 144 by 72, centred, so
        // 36 hang over at each side and the clip cuts them off. The inner save and restore keep
        // that clip away from the text.
        const QSizeF fill = QSizeF(image.size()).scaled(thumb.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(thumb.center().x() - fill.width() / 2, thumb.center().y() - fill.height() / 2,
                            fill.width(), fill.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image);
        p.restore();
    } else if (state == TrashThumbnails::State::Failed) {
        IconRenderer::paint(p, thumb, icon, 26, DS::tertiary().resolve(dark));
    }

    // Text column: badge, title, meta line, 8 apart.
    const qreal x = thumb.right() + 12;
    const qreal width = textWidth(option.rect);
    qreal y = thumb.top();
    const QString badgeText = TrashRowText::badge(record, language);
    const QFontMetricsF badgeMetrics(badgeFont());
    const qreal badgeHeight = badgeMetrics.height() + 6;
    if (!badgeText.isEmpty()) {
        // The 16 added here are the 8 at each end that the text rectangle gives up below. In a
        // narrow card the pill stops at the column's width and its text is elided.
        const qreal badgeWidth = qMin(width, badgeMetrics.horizontalAdvance(badgeText) + 16);
        const QRectF capsule(x, y, badgeWidth, badgeHeight);
        QPainterPath pill;
        pill.addRoundedRect(capsule, badgeHeight / 2, badgeHeight / 2);
        p.fillPath(pill, DS::actionMuted().resolve(dark));
        drawLine(p, capsule.adjusted(8, 0, -8, 0), badgeText, badgeFont(), DS::secondary().resolve(dark));
    }
    // Moves down even when no badge was drawn, so titles sit at the same height in every card.
    y += badgeHeight + 8;
    const qreal titleHeight = QFontMetricsF(titleFont()).height();
    drawLine(p, QRectF(x, y, width, titleHeight), record.title().value_or(QString()), titleFont(),
             DS::ink().resolve(dark));
    y += titleHeight + 8;
    drawLine(p, QRectF(x, y, width, QFontMetricsF(metaFont()).height()),
             TrashRowText::metaLine(record, Clock::shared().now(), language), metaFont(),
             DS::secondary().resolve(dark));
    p.restore();
}

// ---- View ----

TrashListView::TrashListView(WorkspaceVM &vm, QWidget *parent) : QListView(parent), m_vm(vm)
{
    setObjectName(QStringLiteral("TrashList"));
    setModel(&m_model);
    m_delegate = new TrashRowDelegate(vm, m_model, m_thumbnails, this);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setFitsContent(true);

    // The menu's items are those of the row under the pointer, set just before it opens.
    m_menu = new QuorrelContextMenu(viewport());
    // Qt runs the filter installed last first. Installed before the menu's, this one would fill in
    // the items too late and the menu would open with those of an earlier row.
    viewport()->installEventFilter(this);

    connect(&m_thumbnails, &TrashThumbnails::arrived, viewport(), qOverload<>(&QWidget::update));
    connect(&m_vm, &WorkspaceVM::recordsChanged, this, &TrashListView::reload);
    connect(&m_vm, &WorkspaceVM::filterBySectionChanged, this, &TrashListView::reload);
    connect(&m_vm, &WorkspaceVM::sortBySectionChanged, this, &TrashListView::reload);
    // A repaint is enough here, because the delegate reads the selected id each time it paints.
    connect(&m_vm, &WorkspaceVM::selectedIdChanged, viewport(), qOverload<>(&QWidget::update));
    // In fitted mode the height follows the row count, so the layout must ask for the size hint
    // again when rows come or go.
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &QWidget::updateGeometry);
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, &QWidget::updateGeometry);
    reload();
}

void TrashListView::reload()
{
    m_model.apply(m_vm.filteredRecords(WorkspaceSection::trash));
}

// When fitted, the view is as tall as all its rows and shows no scroll bar, so scrolling is left
// to whatever contains it. Otherwise it takes the space it is given and scrolls by itself.
void TrashListView::setFitsContent(bool fits)
{
    m_fitsContent = fits;
    setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, fits ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    updateGeometry();
}

QSize TrashListView::sizeHint() const
{
    if (!m_fitsContent)
        return QListView::sizeHint();
    // Each row counts with its gap, the last one too, just as the delegate sizes it; an empty list
    // has height 0.
    return {QListView::sizeHint().width(),
            m_model.rowCount() * (TrashRowDelegate::kCardHeight + TrashRowDelegate::kRowGap)};
}

QSize TrashListView::minimumSizeHint() const
{
    // The width may shrink to nothing, but the full height is held so a tight layout cannot
    // squeeze rows out of reach.
    return m_fitsContent ? QSize(0, sizeHint().height()) : QListView::minimumSizeHint();
}

// Returns an invalid index for points in a gutter or gap, which indexAt() alone would still assign
// to a row.
QModelIndex TrashListView::cardAt(const QPoint &viewportPoint) const
{
    const QModelIndex index = indexAt(viewportPoint);
    if (!index.isValid() || !TrashRowDelegate::cardRect(visualRect(index)).contains(viewportPoint))
        return {};
    return index;
}

bool TrashListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            const QModelIndex index = cardAt(mouse->position().toPoint());
            // A press beside the cards sets an empty list, so the items of the row pressed before
            // do not linger.
            m_menu->setItems(index.isValid() ? menuItems(m_model.record(index.row())) : QList<QuorrelMenuItem>{});
            // The menu's own filter, installed earlier, runs next and opens it.
        }
    }
    return QListView::eventFilter(watched, event);
}

QList<QuorrelMenuItem> TrashListView::menuItems(const WorkspaceRecord &record)
{
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    // The actions run later, when the list may have been reloaded or the view model destroyed.
    // They therefore hold a copy of the record and a guarded pointer, not a row number or a plain
    // reference.
    QPointer<WorkspaceVM> vm(&m_vm);
    QList<QuorrelMenuItem> items;
    items.append(QuorrelMenuItem{WorkspaceCopy::t(L::restore, language), AppIcon::Undo, false, false, [vm, record] {
                                     if (vm)
                                         vm->restore(record);
                                 }});
    // For a trash entry this asks for confirmation; nothing is deleted yet.
    items.append(QuorrelMenuItem{WorkspaceCopy::t(L::permanentlyDelete, language), AppIcon::Trash, true, false,
                                 [vm, record] {
                                     if (vm)
                                         vm->trash(record);
                                 }});
    return items;
}

// The keypad's Enter arrives with the keypad modifier, which is masked out of the test; with
// Shift, Ctrl or another modifier the key goes to the base class. A plain Return is consumed even
// when there is no current row.
void TrashListView::keyPressEvent(QKeyEvent *event)
{
    // Return opens the entry the keyboard is on, as a click on its card does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & ~Qt::KeypadModifier)) {
        const QModelIndex current = currentIndex();
        if (current.isValid() && current.row() < m_model.rowCount())
            m_vm.select(m_model.record(current.row()));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void TrashListView::contextMenuEvent(QContextMenuEvent *event)
{
    // A right press opens the menu on the viewport; this is the menu key's, over the current card.
    const QModelIndex current = currentIndex();
    // Mouse requests are turned away here, since the viewport's filters have already dealt with
    // the right press.
    if (event->reason() != QContextMenuEvent::Keyboard || !current.isValid() || current.row() >= m_model.rowCount()) {
        event->ignore();
        return;
    }
    m_menu->setItems(menuItems(m_model.record(current.row())));
    m_menu->openOver(TrashRowDelegate::cardRect(visualRect(current)));
    event->accept();
}

bool TrashListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // A title or time line cut at the card's width is offered whole.
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = cardAt(help->pos());
        const QString text = index.isValid()
            ? TrashRowDelegate::cutText(m_model.record(index.row()), visualRect(index), Clock::shared().now(),
                                        NativeLocalization::currentLanguage())
            : QString();
        // Hiding matters when the pointer goes from a cut card to one that fits. The card
        // rectangle passed when showing makes Qt drop the tip once the pointer leaves that card.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(), TrashRowDelegate::cardRect(visualRect(index)));
        return true;
    }
    return QListView::viewportEvent(event);
}

void TrashListView::mousePressEvent(QMouseEvent *event)
{
    // Remembers the card under a left press. The index is persistent, so it follows its row if the
    // model moves it before the release and turns invalid if the row is removed.
    m_pressed = event->button() == Qt::LeftButton ? QPersistentModelIndex(cardAt(event->position().toPoint()))
                                                  : QPersistentModelIndex();
    QListView::mousePressEvent(event);
}

void TrashListView::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_pressed.isValid())
        return;
    const QModelIndex index = cardAt(event->position().toPoint());
    // Opens only when press and release hit the same card: pressing on one and letting go on
    // another, or in the gap, does nothing.
    const bool same = index.isValid() && index == QModelIndex(m_pressed);
    // Read before the reset below, after which the index is invalid and its row would be -1.
    const int row = m_pressed.row();
    m_pressed = QPersistentModelIndex();
    if (same)
        m_vm.select(m_model.record(row));
}
