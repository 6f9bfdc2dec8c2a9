/*
 * Shows the Later or to-do records as a side panel whose height follows its content. Changes to
 * records, filter, sort or load state run DeferredPanelView::reload, which hands the filtered
 * records to the list and then fits the panel's height. The list measures its rows with the same
 * layout functions that the delegate paints from and the click code tests against, so a change to
 * a layout reaches all three at once. Row heights are kept in a table per kind that outlives a
 * single list. Images are asked for while painting and come in later, when they either repaint the
 * rows or remeasure them.
 */
#include "DeferredPanel.h"

#include "DesignSystem/ViewUtilities.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/Cards.h"
#include "DesignSystem/ContextMenu.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Glass.h"
#include "DesignSystem/WindowSystem.h"
#include "DesignSystem/HeaderIconSquare.h"
#include "DesignSystem/LinkGate.h"
#include "DesignSystem/ProductDropdown.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/ScrollHelpers.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/Skeletons.h"
#include "DesignSystem/Theme.h"
#include "Platform/NativeThumbnailImageLoader.h"
#include "SidebarPaint.h"
#include "SidebarRules.h"
#include "Store/NativeAppState.h"
#include "Support/Clock.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceRules.h"
#include "Workspace/WorkspaceVM.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

using SidebarPaint::tone;

// A choice taken in one of the panel's menus is work in the panel, wherever the menu reached: a
// menu wider than the panel has the pointer outside it, and the close that leaving the panel
// scheduled must not take the panel away under the choice just made. A click outside both still
// closes it (the shell's), as does leaving the panel again.
void keepPanel(WorkspaceVM *vm)
{
    // The menu actions hold the view model through a QPointer, so it may already be gone when a
    // choice runs.
    if (vm)
        vm->deferredPanelHoverModel().cancelClose();
}

QLabel *plainLabel(const QFont &font, const ThemedColor &colour, QWidget *parent = nullptr)
{
    auto *label = new QLabel(parent);
    // QLabel otherwise detects markup by itself, and a text that happens to contain tags would be
    // shown formatted.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    SidebarPaint::colour(label, colour);
    return label;
}

// Up to `maxLines` lines of `text` wrapped at `width`; the last one cut at its tail.
QStringList wrapLines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    QStringList lines;
    // No text or no width gives an empty list, not one empty line; laterLayout still keeps the
    // height of one line for the title then.
    if (text.isEmpty() || width <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With maxLines 3 the third line is the last. If it ends before the text does, everything
        // from its start is elided to the width, so the ellipsis stands for all that follows. If
        // it reaches the end of the text, it is added whole like the others.
        const bool last = lines.size() == maxLines - 1;
        if (last && line.textStart() + line.textLength() < text.size()) {
            lines << QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        // The space at which the line was broken belongs to the line's text and is dropped here.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

void fillRounded(QPainter &p, const QRectF &rect, qreal radius, const QColor &colour)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    p.fillPath(path, colour);
}

// A soft shadow under a card, in the card shadow's colour.
void paintCardShadow(QPainter &p, const QRectF &card, qreal radius)
{
    // The soft edge is made of four rounded rectangles, the largest first, each with a quarter of
    // the token's alpha: where all overlap they come close to the full colour, and towards the rim
    // fewer of them add up. For a token radius of 20, grow runs 10, 7.5, 5, 2.5, so the sides
    // reach out by 5 px at most. The top edge moves down by half of shadow.y and does not grow,
    // which keeps the shadow below the card.
    const ShadowToken shadow = DS::workspaceCardShadow(Theme::shared().isDark(), true);
    if (shadow.isNone())
        return;
    QColor colour = shadow.color;
    const int steps = 4;
    for (int i = steps; i >= 1; --i) {
        QColor c = colour;
        c.setAlphaF(colour.alphaF() / steps);
        const qreal grow = shadow.radius * i / (2.0 * steps);
        fillRounded(p, card.adjusted(-grow / 2, shadow.y / 2, grow / 2, shadow.y / 2 + grow / 2), radius + grow / 2, c);
    }
}

} // namespace

// ---------------------------------------------------------------- DeferredPanelObserver

DeferredPanelObserver::DeferredPanelObserver(WorkspaceVM &vm, QObject *parent)
    : QObject(parent), m_vm(vm), m_kind(vm.activeDeferredPanel())
{
    // Both signals may announce the same change. refresh compares with the kind told last, so
    // listeners hear of it once.
    connect(&vm, &WorkspaceVM::deferredPanelChanged, this, &DeferredPanelObserver::refresh);
    connect(&vm.deferredPanelHoverModel(), &DeferredPanelHoverModel::kindChanged, this,
            &DeferredPanelObserver::refresh);
}

void DeferredPanelObserver::refresh()
{
    const std::optional<WorkspaceSection> kind = m_vm.activeDeferredPanel();
    if (kind == m_kind)
        return;
    // Stored before the signal goes out: a listener that causes another refresh finds the new kind
    // in place and sets off no second signal for it.
    m_kind = kind;
    emit activeKindChanged(kind);
}

// ---------------------------------------------------------------- delegate

class DeferredRecordDelegate : public QStyledItemDelegate {
public:
    // The view is also the parent, so it outlives the delegate. The layouts, images and caches all
    // live in the view; the delegate keeps no state between calls.
    explicit DeferredRecordDelegate(DeferredRecordsView *view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const WorkspaceRecord &record = m_view->recordsModel()->record(index.row());
        // The width comes from the viewport and not from the style option, because contentHeight
        // calls this with an empty option.
        const qreal width = m_view->viewport()->width();
        // The gap between cards is part of the row above it, and the last row has none. The
        // layouts know nothing of the gap, so the card painted in a row is shorter than the row by
        // that much.
        const bool last = index.row() == m_view->recordsModel()->rowCount() - 1;
        return {int(width), m_view->rowHeight(record, width) + (last ? 0 : DeferredRecordsView::gap)};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const WorkspaceRecord &record = m_view->recordsModel()->record(index.row());
        // The selection belongs to the view model; the view copies its id into this property, a
        // null id when nothing is selected. Qt's own selection is switched off.
        const bool selected = m_view->property("vmSelected").value<QUuid>() == record.id();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        p->translate(option.rect.topLeft());
        if (m_view->kind() == WorkspaceSection::later)
            paintLater(*p, record, option.rect.width());
        else
            paintTodo(*p, record, option.rect.width());
        // The tint is laid over the finished card, text included. Its height comes from the layout
        // again, since option.rect may also hold the gap below the card.
        if (selected) {
            const qreal h = m_view->kind() == WorkspaceSection::later
                                ? m_view->laterLayout(record, option.rect.width()).height
                                : m_view->todoLayout(record, option.rect.width()).height;
            fillRounded(*p, QRectF(0, 0, option.rect.width(), h), 16, tone(DS::cardSelected()));
        }
        // Undoes the translation and also the opacity that paintTodo sets for a completed row,
        // which would otherwise carry over to the rows painted next.
        p->restore();
    }

private:
    void paintLater(QPainter &p, const WorkspaceRecord &record, qreal width) const
    {
        const LaterCardLayout l = m_view->laterLayout(record, width);
        fillRounded(p, l.card, 16, tone(DS::surface()));
        if (l.preview) {
            // The layout sets a preview only after showsPreview has found an address, so the
            // optional holds a value here.
            const QUrl url = *record.previewImageURL();
            const QImage image = m_view->preview(url);
            QPainterPath clip;
            clip.addRoundedRect(*l.preview, 12, 12);
            p.save();
            p.setClipPath(clip);
            p.fillRect(*l.preview, tone(DS::surfaceMuted()));
            if (!image.isNull()) {
                // The image fills the band and is cut evenly at the edges that stick out. A 1600
                // by 900 image in a band of 300 by 225 is scaled to 400 by 225, and 50 px are
                // clipped on the left and on the right.
                const QSizeF scaled = QSizeF(image.size()).scaled(l.preview->size(), Qt::KeepAspectRatioByExpanding);
                p.drawImage(QRectF(l.preview->center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled),
                            image);
            } else {
                // Painting is what starts a load, so a card that never comes into sight fetches
                // nothing. Further paints while the load runs are turned away in requestPreview.
                m_view->requestPreview(url);
            }
            p.restore();
        }
        // Source line: the site's icon and its name.
        const std::optional<QString> address = record.url();
        const std::optional<QUrl> icon =
            BookmarkSourceLine::iconAddress(address ? std::optional<QUrl>(QUrl(*address)) : std::nullopt, std::nullopt);
        const QRectF iconRect(l.source.left(), l.source.top(), 16, 16);
        if (icon) {
            const QImage image = m_view->siteIcon(*icon);
            if (!image.isNull())
                p.drawImage(iconRect, image);
            else {
                // The globe is drawn while the icon loads and goes on standing in if the load
                // fails, because only images that arrived get into the icon table.
                m_view->requestSiteIcon(*icon);
                IconRenderer::paint(p, iconRect, AppIcon::Globe, 14, tone(DS::tertiary()));
            }
        } else {
            IconRenderer::paint(p, iconRect, AppIcon::Globe, 14, tone(DS::tertiary()));
        }
        const QFont sourceFont = DS::cardMeta();
        p.setFont(sourceFont);
        p.setPen(tone(DS::secondary()));
        const QRectF sourceText = l.source.adjusted(16 + 6, 0, 0, 0);
        p.drawText(sourceText, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(sourceFont).elidedText(WorkspaceRules::sourceLabel(record.source(), record.domain()),
                                                        Qt::ElideRight, sourceText.width()));
        QFont titleFont = DS::cardTitleMain();
        // laterLayout wrapped the lines without the strike-out. That only draws a stroke through
        // the glyphs, so the line breaks still fit.
        titleFont.setStrikeOut(SidebarRules::isDone(record));
        p.setFont(titleFont);
        p.setPen(tone(DS::ink()));
        const qreal line = QFontMetricsF(titleFont).lineSpacing();
        // The lines are drawn one by one as laterLayout broke them, at the line spacing it used
        // for the title's height. Leaving the wrapping to the painter could break them elsewhere
        // and overrun the space reserved.
        for (int i = 0; i < l.titleLines.size(); ++i)
            p.drawText(QRectF(l.title.left(), l.title.top() + i * line, l.title.width(), line),
                       Qt::AlignVCenter | Qt::AlignLeft, l.titleLines.at(i));
        if (l.meta && l.metaText) {
            const QFont metaFont = DS::metaMedium();
            p.setFont(metaFont);
            p.setPen(tone(DS::secondary()));
            QRectF textRect = *l.meta;
            if (record.deferred && record.deferred->expiresAt) {
                IconRenderer::paint(p, QRectF(textRect.left(), textRect.top(), 12, textRect.height()),
                                    AppIcon::Hourglass, 12, tone(DS::secondary()));
                // The hourglass takes 12 px and a gap of 4, so the text begins 16 px further right
                // and is elided to what remains.
                textRect.setLeft(textRect.left() + 12 + 4);
            }
            p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetricsF(metaFont).elidedText(*l.metaText, Qt::ElideRight, textRect.width()));
        }
    }

    void paintTodo(QPainter &p, const WorkspaceRecord &record, qreal width) const
    {
        const TodoRowLayout l = m_view->todoLayout(record, width);
        const bool done = SidebarRules::isDone(record);
        // Holds for the rest of the row, selection tint included, until paint restores the
        // painter.
        p.setOpacity(done ? 0.58 : 1);
        if (!done)
            paintCardShadow(p, l.card, 16); // completed rows lose the shadow
        fillRounded(p, l.card, 16, tone(DS::surface()));
        IconRenderer::paint(p, l.checkbox, done ? AppIcon::CheckCircle : AppIcon::Circle, 24, tone(DS::ink()),
                            QFont::Normal, done);
        QFont titleFont = DS::cardTitleMain();
        titleFont.setStrikeOut(done);
        p.setFont(titleFont);
        p.setPen(tone(DS::ink()));
        p.drawText(l.title, Qt::AlignVCenter | Qt::AlignLeft, l.titleText);
        if (l.dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(tone(DS::danger()));
            p.drawEllipse(*l.dot);
        }
        const QFont meta = DS::metaMedium();
        const QFontMetricsF fm(meta);
        p.setFont(meta);
        p.setPen(tone(DS::secondary()));
        if (l.reminder)
            p.drawText(*l.reminder, Qt::AlignVCenter | Qt::AlignLeft,
                       fm.elidedText(WorkspaceRules::compactTaskReminder(record.deferred->remindAt), Qt::ElideRight,
                                     l.reminder->width()));
        if (l.remark) {
            const SidebarRules::Remark remark = SidebarRules::remarkText(SidebarRules::trimmedNotes(record), record.url());
            p.save();
            // A remark with a link is drawn in pieces without eliding, so this clip is what ends
            // it at the right edge.
            p.setClipRect(*l.remark);
            if (!remark.link) {
                p.drawText(*l.remark, Qt::AlignVCenter | Qt::AlignLeft,
                           fm.elidedText(remark.text, Qt::ElideRight, l.remark->width()));
            } else {
                const QString before = remark.text.left(remark.linkStart);
                const QString linked = remark.text.mid(remark.linkStart, remark.linkLength);
                const QString after = remark.text.mid(remark.linkStart + remark.linkLength);
                qreal x = l.remark->left();
                p.drawText(QRectF(x, l.remark->top(), l.remark->right() - x, l.remark->height()),
                           Qt::AlignVCenter | Qt::AlignLeft, before);
                x += fm.horizontalAdvance(before);
                QFont underlined = meta;
                underlined.setUnderline(true);
                p.setFont(underlined);
                p.drawText(QRectF(x, l.remark->top(), l.remark->right() - x, l.remark->height()),
                           Qt::AlignVCenter | Qt::AlignLeft, linked);
                x += fm.horizontalAdvance(linked);
                p.setFont(meta);
                p.drawText(QRectF(x, l.remark->top(), l.remark->right() - x, l.remark->height()),
                           Qt::AlignVCenter | Qt::AlignLeft, after);
            }
            p.restore();
        }
    }

    DeferredRecordsView *m_view;
};

// ---------------------------------------------------------------- DeferredRecordsView

DeferredRecordsView::DeferredRecordsView(WorkspaceVM &vm, WorkspaceSection kind, QWidget *parent)
    : QListView(parent), m_vm(vm), m_kind(kind), m_model(new DeferredRecordsModel(this)), m_thumb(new ScrollThumb(this)),
      m_menu(new QuorrelContextMenu(viewport())), m_heights(measuredRows(kind).rows)
{
    // The slim thumb stands in for the system scroll bar.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_thumb->watch(this);
    setModel(m_model);
    setItemDelegate(new DeferredRecordDelegate(this));
    setFrameShape(QFrame::NoFrame);
    // Qt's selection stays out of the way: the highlighted row follows the view model's selected
    // id. The current index still exists and serves the keyboard.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    // A long list is measured a batch of rows per turn of the event loop, so that
    // opening it never holds the window: the rows below the first batch are out of
    // sight, and their heights come in while the panel grows. A batch is about what
    // the tallest panel shows of the shortest rows (a title's layout is the cost).
    setLayoutMode(QListView::Batched);
    setBatchSize(16);
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Qt runs the filter installed last first. Installed after m_menu was made, this one can fill
    // the menu's items before a filter set up during the menu's construction sees the press.
    viewport()->installEventFilter(this);
    Kit::followLanguage(this, [this, kind] {
        setAccessibleName(SidebarPaint::copy(kind == WorkspaceSection::later ? L::later : L::todo));
        // The meta lines are in the language: the rows are measured anew.
        if (!m_heights.isEmpty()) {
            // The table is the one kept for this kind outside the view, so the heights are dropped
            // there too and not just for this list.
            m_heights.clear();
            relayoutRows();
        }
    });
    // Puts the selected id where the delegate reads it and repaints. It also runs once at the end
    // of the constructor, since a record may have been selected before the list existed.
    const auto selection = [this] {
        setProperty("vmSelected", QVariant::fromValue(m_vm.selectedId().value_or(QUuid())));
        viewport()->update();
    };
    connect(&vm, &WorkspaceVM::selectedIdChanged, this, selection);
    connect(&Theme::shared(), &Theme::changed, viewport(), qOverload<>(&QWidget::update));
    selection();
}

DeferredRecordsView::MeasuredRows &DeferredRecordsView::measuredRows(WorkspaceSection kind)
{
    // Function statics, so a panel that is opened again finds the heights measured earlier. The
    // kinds need separate tables because the same record is laid out differently as a Later card
    // and as a to-do row.
    static MeasuredRows later, todo;
    return kind == WorkspaceSection::later ? later : todo;
}

// Empties the table when the title font, the meta font or the language differs from those it was
// measured with. These hold for all rows, so one key guards the whole table; what varies by row is
// compared in rowHeight. The source line's font is not in the key because that line has a fixed
// height of 16.
void DeferredRecordsView::checkMeasuredFonts()
{
    MeasuredRows &measured = measuredRows(m_kind);
    // The meta lines are in the interface's language.
    const QString fonts = DS::cardTitleMain().key() + u'|' + DS::metaMedium().key() + u'|'
                          + QString::number(int(NativeLocalization::currentLanguage()));
    if (measured.fonts != fonts) {
        measured.rows.clear();
        measured.fonts = fonts;
    }
}

void DeferredRecordsView::setRecords(const QList<WorkspaceRecord> &records)
{
    // Must come before the rows are laid out, or heights measured in another font or language
    // would be used again.
    checkMeasuredFonts();
    m_model->apply(records);
    relayoutRows();
}

void DeferredRecordsView::relayoutRows()
{
    // Makes the view ask the delegate for each row's size again. The signal comes last and has the
    // panel fit its own height to the new total.
    doItemsLayout();
    viewport()->update();
    emit contentHeightChanged();
}

// Adds up row heights, gaps included, and stops at the first sum above atMost, so a long list is
// not measured to its end. Beyond the limit the result says only that the rows need more: with
// atMost 600 and rows of 108 it returns 648 after six rows, however many follow. targetHeight cuts
// that back to the panel's maximum.
int DeferredRecordsView::contentHeight(int atMost) const
{
    int h = 0;
    auto *delegate = itemDelegate();
    for (int r = 0; r < m_model->rowCount() && h <= atMost; ++r)
        h += delegate->sizeHint(QStyleOptionViewItem(), m_model->index(r, 0)).height();
    return h;
}

int DeferredRecordsView::rowHeight(const WorkspaceRecord &record, qreal width) const
{
    const auto measure = [&] {
        const qreal h = m_kind == WorkspaceSection::later ? laterLayout(record, width).height
                                                          : todoLayout(record, width).height;
        return int(std::ceil(h));
    };
    // The table compares against the deferred item, so a record without one is measured each time.
    if (!record.deferred)
        return measure();
    // Part of the comparison because a failed image takes the band off the card while the record
    // itself stays the same.
    const bool preview = m_kind == WorkspaceSection::later && showsPreview(record);
    const auto at = m_heights.constFind(record.id());
    // The whole item is compared by value: an edited title or note misses here and is measured
    // anew, with no separate step to invalidate the row.
    if (at != m_heights.cend() && at->width == width && at->preview == preview && at->item == *record.deferred)
        return at->height;
    const int h = measure();
    m_heights.insert(record.id(), MeasuredRow{*record.deferred, preview, width, h});
    return h;
}

bool DeferredRecordsView::showsPreview(const WorkspaceRecord &record) const
{
    // An address that failed to load counts as no preview, which is how the band leaves the card.
    const std::optional<QUrl> url = record.previewImageURL();
    return url && NativeThumbnailImageLoader::hasValidRemoteURL(url) && !m_failed.contains(*url);
}

LaterCardLayout DeferredRecordsView::laterLayout(const WorkspaceRecord &record, qreal width) const
{
    LaterCardLayout l;
    const qreal inner = std::max<qreal>(0, width - 32);
    qreal y = 16;
    if (showsPreview(record)) {
        l.preview = QRectF(16, y, inner, inner * 3 / 4);
        y += l.preview->height() + 12;
    }
    l.source = QRectF(16, y, inner, 16);
    y += 16 + 12;
    const QFont titleFont = DS::cardTitleMain();
    l.titleLines = wrapLines(record.title().value_or(QString()), titleFont, inner, 3);
    const qreal lineHeight = QFontMetricsF(titleFont).lineSpacing();
    // At least one line is reserved, so a record without a title does not pull the meta line up
    // against the source line.
    l.title = QRectF(16, y, inner, lineHeight * std::max<qsizetype>(1, l.titleLines.size()));
    y += l.title.height();
    l.metaText = SidebarRules::laterMetaLine(record, QLocale());
    if (l.metaText) {
        y += 12;
        l.meta = QRectF(16, y, inner, QFontMetricsF(DS::metaMedium()).height());
        y += l.meta->height();
    }
    y += 16;
    l.card = QRectF(0, 0, width, y);
    l.height = y;
    return l;
}

TodoRowLayout DeferredRecordsView::todoLayout(const WorkspaceRecord &record, qreal width) const
{
    TodoRowLayout l;
    // Left inset, checkbox and gap put the text at 40. The reminder and the remark use the same
    // edge.
    const qreal left = 12 + 24 + 4;
    const qreal right = width - 12;
    l.checkbox = QRectF(12, 12, 24, 24);
    const QFont titleFont = DS::cardTitleMain();
    const QFontMetricsF titleMetrics(titleFont);
    const qreal titleLine = std::max<qreal>(24, titleMetrics.height());
    const bool dot = SidebarRules::showsPriorityDot(record, Clock::shared().now());
    // A dot costs the title 31 px: 8 before it, its own 7, and 16 kept free after it. At width 300
    // the text has 248 px, or 217 beside a dot.
    const qreal titleRoom = std::max<qreal>(0, right - left - (dot ? 8 + 7 + 16 : 0));
    l.titleText = titleMetrics.elidedText(record.title().value_or(QString()), Qt::ElideRight, titleRoom);
    // The rectangle hugs the text so that the dot follows the title's end and not the row's edge.
    // The extra pixel makes up for fractions in the measured width. A title 100 px wide gets 101,
    // and its dot starts at 40 + 101 + 8 = 149.
    const qreal titleWidth = std::min(titleRoom, titleMetrics.horizontalAdvance(l.titleText) + 1);
    l.title = QRectF(left, 12, titleWidth, titleLine);
    if (dot)
        l.dot = QRectF(left + titleWidth + 8, 12 + (titleLine - 7) / 2, 7, 7);
    qreal y = 12 + titleLine;
    const bool hasReminder = record.deferred && record.deferred->remindAt;
    const std::optional<QString> notes = SidebarRules::trimmedNotes(record);
    const std::optional<QString> url = record.url();
    // The lower lines and their spacing exist only if there is something to show. With a title
    // line of 24, y is 36 and a bare row is 48 high. A reminder and a remark of 14 px each add 4 +
    // 14 + 4 + 14 + 8, which makes 80, and the row 92.
    if (hasReminder || notes || url) {
        const QFontMetricsF meta(DS::metaMedium());
        y += 4;
        if (hasReminder) {
            l.reminder = QRectF(left, y, right - left, meta.height());
            y += meta.height();
        }
        if (notes || url) {
            if (hasReminder)
                y += 4;
            l.remark = QRectF(left, y, right - left, meta.height());
            const SidebarRules::Remark remark = SidebarRules::remarkText(notes, url);
            if (remark.link) {
                // The link's place follows from the width of the text before it. Cutting it to the
                // remark's rectangle keeps the part that is clipped off in painting from taking
                // clicks.
                const qreal x = left + meta.horizontalAdvance(remark.text.left(remark.linkStart));
                l.link = QRectF(x, y, meta.horizontalAdvance(remark.text.mid(remark.linkStart, remark.linkLength)),
                                meta.height())
                             .intersected(*l.remark);
            }
            y += meta.height();
        }
        y += 8;
    }
    y = std::max(y, 12 + 24.0) + 12;
    l.card = QRectF(0, 0, width, y);
    l.height = y;
    return l;
}

// Starts at most one load per address. It is const because painting calls it; the bookkeeping it
// changes is no part of what the view shows until an image arrives.
void DeferredRecordsView::requestPreview(const QUrl &url) const
{
    RemoteImageSource *source = RemoteImageSource::thumbnails();
    if (!source || m_pending.contains(url) || m_images.contains(url) || m_failed.contains(url))
        return; // without a loader (before the app installs one) the muted band stays
    // Marked before the load starts, so a loader that answers at once finds the mark to remove.
    m_pending.insert(url);
    // The answer may come after the panel has closed, so the callback holds a guarded pointer and
    // checks it before touching the view.
    QPointer<DeferredRecordsView> self(const_cast<DeferredRecordsView *>(this));
    source->load(url, 960, self, [self, url](const QImage &image) {
        if (!self)
            return;
        self->m_pending.remove(url);
        if (image.isNull()) {
            // The band goes and the card shrinks to its text; no retry until the address changes.
            self->m_failed.insert(url);
            // Has to follow the entry in m_failed: showsPreview reads it, and measuring earlier
            // would keep the band.
            self->relayoutRows();
            return;
        }
        self->m_images.insert(url, image);
        // A repaint is enough, because the band had its place before the image came and no height
        // changes.
        self->viewport()->update();
    });
}

void DeferredRecordsView::requestSiteIcon(const QUrl &url) const
{
    RemoteImageSource *source = RemoteImageSource::siteIcons();
    if (!source || m_iconPending.contains(url) || m_icons.contains(url))
        return;
    // Unlike previews, icon addresses stay in this set once they are answered. An icon that failed
    // is therefore not asked for again by this view.
    m_iconPending.insert(url);
    QPointer<DeferredRecordsView> self(const_cast<DeferredRecordsView *>(this));
    source->load(url, 32, self, [self, url](const QImage &image) {
        if (!self || image.isNull())
            return; // the globe stays
        self->m_icons.insert(url, image);
        self->viewport()->update();
    });
}

QList<QuorrelMenuItem> DeferredRecordsView::menuItems(const WorkspaceRecord &record) const
{
    // The actions capture a guarded view model and a copy of the record, not the view or a row
    // number. They still act on the record the menu was opened for if the list has changed or gone
    // by then.
    QPointer<WorkspaceVM> vm(&m_vm);
    QList<QuorrelMenuItem> items;
    // To-dos get no such entry; their checkbox marks them as completed.
    if (m_kind == WorkspaceSection::later) {
        const bool done = SidebarRules::isDone(record);
        items << QuorrelMenuItem{SidebarPaint::copy(done ? L::markUnread : L::markRead), done ? AppIcon::Sync : AppIcon::Check, false,
                                 false, [vm, record] {
                                     keepPanel(vm);
                                     if (vm)
                                         vm->toggleRead(record);
                                 }};
    }
    items << QuorrelMenuItem{SidebarPaint::copy(L::edit), AppIcon::Edit, false, false, [vm, record] {
                                 keepPanel(vm);
                                 if (vm)
                                     vm->select(record);
                             }};
    items << QuorrelMenuItem{SidebarPaint::copy(L::delete_), AppIcon::Trash, true, false, [vm, record] {
                                 keepPanel(vm);
                                 if (vm)
                                     vm->trash(record);
                             }};
    return items;
}

bool DeferredRecordsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            // The items are set on the press, for the row under the pointer; over empty space the
            // list is emptied, so entries from an earlier row do not remain. The event is then
            // passed on as usual.
            const QModelIndex index = indexAt(mouse->position().toPoint());
            m_menu->setItems(index.isValid() ? menuItems(m_model->record(index.row())) : QList<QuorrelMenuItem>{});
        }
    }
    return QListView::eventFilter(watched, event);
}

// Does not call QListView, so a click neither moves the current index nor starts a drag. It only
// notes the row, and mouseReleaseEvent decides.
void DeferredRecordsView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressRow = index.isValid() ? index.row() : -1;
}

void DeferredRecordsView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // The click counts only if the button comes up over the row it went down on; sliding off to
    // another row cancels it. A press on empty space left -1, which matches no row.
    if (index.isValid() && index.row() == m_pressRow)
        clickAt(event->position().toPoint());
    m_pressRow = -1;
}

void DeferredRecordsView::clickAt(QPoint pos)
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return;
    // Held as a copy, because the calls below may bring new records into the model while this one
    // is still in use.
    const WorkspaceRecord record = m_model->record(index.row());
    const QRect rect = visualRect(index);
    // The layouts start at 0,0 for each row, so the position is moved into the row before testing.
    // The row may include the gap below the card, which is why the card's own rectangle is tested
    // too: a click in the gap does nothing.
    const QPointF local = pos - rect.topLeft();
    if (m_kind == WorkspaceSection::later) {
        if (laterLayout(record, rect.width()).card.contains(local))
            m_vm.open(record, false);
        return;
    }
    const TodoRowLayout l = todoLayout(record, rect.width());
    if (!l.card.contains(local))
        return;
    if (l.checkbox.contains(local)) {
        m_vm.toggleComplete(record); // the box takes the click: the row is not selected
        return;
    }
    if (l.link && l.link->contains(local)) {
        // The layout keeps only the link's rectangle, so the address is worked out again from the
        // same notes and URL.
        const SidebarRules::Remark remark = SidebarRules::remarkText(SidebarRules::trimmedNotes(record), record.url());
        if (remark.link) {
            LinkGate::openInBrowser(*remark.link);
            return;
        }
    }
    m_vm.select(record);
}

void DeferredRecordsView::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    m_hovered = index.isValid() ? index.row() : -1;
    // Only a to-do's checkbox and link get the hand; elsewhere on the row, and over Later cards,
    // the arrow stays.
    bool overLink = false;
    if (index.isValid() && m_kind == WorkspaceSection::todo) {
        const QRect rect = visualRect(index);
        const TodoRowLayout l = todoLayout(m_model->record(index.row()), rect.width());
        const QPointF local = event->position() - rect.topLeft();
        overLink = (l.link && l.link->contains(local)) || l.checkbox.contains(local);
    }
    viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// The keyboard reaches what the pointer does on the current row: Space presses a to-do's
// checkbox, Return the row itself (a Later card opens, a to-do is selected).
void DeferredRecordsView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex index = currentIndex();
    // Enter on the number pad arrives with the keypad modifier, so that one is let through. Other
    // combinations go to QListView, as do the arrow keys that move the current row. Repeats from a
    // held key are left out too, or holding Space would flip the checkbox back and forth.
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (index.isValid() && plain && !event->isAutoRepeat()) {
        const WorkspaceRecord record = m_model->record(index.row());
        if (event->key() == Qt::Key_Space && m_kind == WorkspaceSection::todo) {
            m_vm.toggleComplete(record);
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (m_kind == WorkspaceSection::later)
                m_vm.open(record, false);
            else
                m_vm.select(record);
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void DeferredRecordsView::contextMenuEvent(QContextMenuEvent *event)
{
    // A right press opens the menu on the viewport; this is the menu key's, over the current entry.
    const QModelIndex current = currentIndex();
    if (event->reason() != QContextMenuEvent::Keyboard || !current.isValid() || current.row() >= m_model->rowCount()) {
        // An ignored event travels on to the parent widget.
        event->ignore();
        return;
    }
    m_menu->setItems(menuItems(m_model->record(current.row())));
    m_menu->openOver(visualRect(current));
    event->accept();
}

void DeferredRecordsView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    m_hovered = -1;
}

void DeferredRecordsView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // The thumb is 7 px wide and ends 3 px from the right edge: in a list 300 wide it covers 290
    // to 297. It is raised because it lies over the viewport and would otherwise be hidden by it.
    m_thumb->setGeometry(width() - 3 - 7, 0, 7, height());
    m_thumb->raise();
    // Only the width changes the rows: the panel's growing changes its height on
    // every frame of the animation.
    if (event->size().width() != event->oldSize().width())
        relayoutRows();
}

// ---------------------------------------------------------------- DeferredPanelView

DeferredPanelView::DeferredPanelView(WorkspaceVM &vm, WorkspaceSection kind, qreal maxHeight, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_kind(kind), m_maxHeight(maxHeight), m_head(new QWidget(this)),
      m_sectionRow(new QWidget), m_sectionTitle(plainLabel(DS::sectionLabel(), DS::secondary())),
      m_sectionCount(plainLabel(DS::sectionLabel(), DS::secondary())), m_list(new DeferredRecordsView(vm, kind)),
      m_skeleton(kind == WorkspaceSection::todo ? static_cast<QWidget *>(new TodoListSkeleton(6))
                                                : new LibraryMasonrySkeleton(4, false)),
      m_empty(new QWidget), m_emptyTitle(plainLabel(DS::font(16, GeneratedFontWeights::semibold), DS::ink())),
      m_emptyText(plainLabel(DS::font(13), DS::secondary())), m_showAll(new QPushButton(SidebarPaint::copy(L::showAll))),
      m_heightAnimation(new QVariantAnimation(this))
{
    // The width never changes, so targetHeight can work out heights for a known inner width before
    // the layout has run.
    setFixedWidth(panelWidth);
    setAttribute(Qt::WA_Hover);

    // Head: title, then the filter menu and the add button.
    auto *head = new QHBoxLayout(m_head);
    head->setContentsMargins(12, 12, 12, 12);
    head->setSpacing(8);
    QFont titleFont = DS::font(20, GeneratedFontWeights::semibold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.28);
    QLabel *title = plainLabel(titleFont, DS::ink());
    title->setText(SidebarPaint::copy(kind == WorkspaceSection::later ? L::later : L::todo));
    head->addWidget(title);
    head->addStretch(1);
    m_filterMenu = new ProductDropdown(240, 8, false);
    m_filterMenu->setLabel(new HeaderIconFace(m_filterMenu, AppIcon::Filter, HeaderIconSquare::Style::Ghost));
    m_filterMenu->setFixedSize(36, 36);
    {
        // Up to thirteen choices and a divider are more than the kit's usual 256 px list: the menu
        // shows them all while the window has room, and scrolls only in a window too short for them.
        DropdownPanel::Options options = m_filterMenu->panel()->options();
        options.maxHeight.reset();
        m_filterMenu->panel()->setOptions(options);
    }
    Kit::followLanguage(m_filterMenu, [menu = m_filterMenu] {
        menu->setToolTip(SidebarPaint::copy(L::filter));
        menu->setAccessibleName(SidebarPaint::copy(L::filter));
    });
    head->addWidget(m_filterMenu);
    // A kind without item types to add gets no button. With several, the button opens the composer
    // for the first.
    const QList<AddItemType> addTypes = addItemOptions(kind);
    if (!addTypes.isEmpty()) {
        auto *add = new HeaderIconSquare(AppIcon::Plus, HeaderIconSquare::Style::Primary, 16);
        Kit::followLanguage(add, [add] {
            add->setToolTip(SidebarPaint::copy(L::add));
            add->setAccessibleName(SidebarPaint::copy(L::add));
        });
        QPointer<WorkspaceVM> guard(&vm);
        const AddItemType type = addTypes.first();
        connect(add, &QAbstractButton::clicked, this, [guard, type] {
            if (guard)
                guard->setComposer(type);
        });
        head->addWidget(add);
        m_add = add;
    }

    // Body: section label (to-dos), list, skeleton, empty state.
    auto *body = new QVBoxLayout;
    body->setContentsMargins(12, 12, 12, 12);
    body->setSpacing(12);
    auto *sectionRow = new QHBoxLayout(m_sectionRow);
    sectionRow->setContentsMargins(0, 2, 0, 0);
    sectionRow->addWidget(m_sectionTitle);
    sectionRow->addStretch(1);
    sectionRow->addWidget(m_sectionCount);
    body->addWidget(m_sectionRow);
    body->addWidget(m_list, 1);
    // The list's width is known from here (the panel's less its insets): rows measured
    // before the layout places it would be measured again at that width.
    m_list->resize(panelWidth - 24, m_list->height());
    body->addWidget(m_skeleton);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 64, 0, 64);
    empty->setSpacing(8);
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    m_emptyText->setAlignment(Qt::AlignHCenter);
    m_emptyText->setWordWrap(true);
    m_showAll->setFont(DS::font(12, GeneratedFontWeights::semibold));
    m_showAll->setMinimumHeight(28);
    m_showAll->setCursor(Qt::PointingHandCursor);
    SidebarPaint::styleSheet(m_showAll, [] {
        return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px; "
                              "padding: 0 12px; }")
            .arg(tone(DS::actionMuted()).name(QColor::HexArgb), tone(DS::ink()).name(QColor::HexArgb));
    });
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyText);
    empty->addWidget(m_showAll, 0, Qt::AlignHCenter);
    body->addWidget(m_empty);
    QPointer<WorkspaceVM> guard(&vm);
    // Only the filter is set here; the view model's change signal then runs reload and rebuilds
    // the menu with the new check mark.
    connect(m_showAll, &QAbstractButton::clicked, this, [guard, kind] {
        if (guard)
            guard->setFilter(kind, QStringLiteral("all"));
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_head);
    outer->addLayout(body, 1);

    m_heightAnimation->setDuration(200);
    m_heightAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The height is fixed anew on each step, so the parent's layout cannot stretch or squeeze the
    // panel while it moves.
    connect(m_heightAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setFixedHeight(value.toInt()); });

    // One change may raise several of these signals. reload reads everything from the view model
    // and keeps nothing from the call before, so repeated runs end in the same state, whatever
    // their order.
    connect(&vm, &WorkspaceVM::recordsChanged, this, &DeferredPanelView::reload);
    connect(&vm, &WorkspaceVM::filterBySectionChanged, this, &DeferredPanelView::reload);
    connect(&vm, &WorkspaceVM::sortBySectionChanged, this, &DeferredPanelView::reload);
    connect(&vm, &WorkspaceVM::deferredPanelChanged, this, &DeferredPanelView::reload);
    connect(&vm.deferredPanelHoverModel(), &DeferredPanelHoverModel::kindChanged, this, &DeferredPanelView::reload);
    connect(&vm.appState(), &NativeAppState::deferredItemsLoadStateChanged, this, &DeferredPanelView::reload);
    connect(&vm.appState(), &NativeAppState::itemsChanged, this, &DeferredPanelView::reload);
    // Goes to refreshHeight and not to reload: reload sets the records, which emits this signal
    // again, and the two would call each other without end.
    connect(m_list, &DeferredRecordsView::contentHeightChanged, this, &DeferredPanelView::refreshHeight);
    // The menu is built before it opens, whenever what it shows changes: rows added while
    // the drop-down opens would not be measured, and it would open as a crushed strip.
    connect(&vm, &WorkspaceVM::filterBySectionChanged, this, &DeferredPanelView::rebuildFilterMenu);
    connect(&vm, &WorkspaceVM::sortBySectionChanged, this, &DeferredPanelView::rebuildFilterMenu);
    Kit::followLanguage(m_filterMenu, [this] { rebuildFilterMenu(); });
    setFixedHeight(0); // a new panel grows from nothing to its content
    reload();
}

void DeferredPanelView::rebuildFilterMenu()
{
    DropdownMenuContent *menu = m_filterMenu->menu();
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    const QString filter = m_vm.filter(m_kind);
    const QString sort = m_vm.sort(m_kind);
    // Language, filter and sort decide all the menu shows, so an equal key means there is nothing
    // to rebuild. Filter and sort go into one arg call, which fills both places in a single pass;
    // a percent sign in the filter is not taken for a placeholder.
    const QString built = QStringLiteral("%1|%2|%3").arg(int(language)).arg(filter, sort);
    if (built == m_filterMenuBuilt)
        return;
    m_filterMenuBuilt = built;
    // The row whose choice brought us here is still being clicked: it goes later.
    for (QWidget *child : menu->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Hidden before losing its parent, since a widget without one is a window of its own.
        // Taking the parent away at once removes the old rows from the menu, so the search for
        // children further down finds only new ones; the deletion itself waits for the event loop.
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    QPointer<WorkspaceVM> vm(&m_vm);
    const WorkspaceSection kind = m_kind;
    // Each action copies its value out of the option, because the list of options lasts only as
    // long as the loop.
    for (const FilterOption &option : WorkspaceRules::filterOptions(kind, language))
        m_filterMenu->addChoice(option.label, option.value == filter, [vm, kind, value = option.value] {
            keepPanel(vm);
            if (vm)
                vm->setFilter(kind, value);
        });
    const QList<FilterOption> sorts = WorkspaceRules::sortOptions(kind, language);
    if (!sorts.isEmpty()) {
        menu->addDivider();
        for (const FilterOption &option : sorts)
            m_filterMenu->addChoice(option.label, option.value == sort, [vm, kind, value = option.value] {
                keepPanel(vm);
                if (vm)
                    vm->setSort(kind, value);
            });
    }
    // A menu that changes while it is open shows its new rows at their full height.
    if (m_filterMenu->isPresented()) {
        // Qt leaves a child that is added to a visible parent hidden until it is shown, so the
        // rows need this before the panel is laid out again.
        for (QWidget *child : menu->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->show();
        m_filterMenu->panel()->relayout();
    }
}

void DeferredPanelView::reload()
{
    const std::optional<WorkspaceSection> active = m_vm.activeDeferredPanel();
    const bool loaded = m_vm.appState().deferredItemsLoadState() == NativeDataLoadState::loaded;
    // The list reads the active kind; the shell builds the panel for it, so the two agree while it shows.
    const QList<WorkspaceRecord> records = active ? m_vm.filteredRecords(*active) : QList<WorkspaceRecord>{};
    const QString filter = m_vm.filter(m_kind);
    // Exactly one of skeleton, list and empty state is switched on: the skeleton until the items
    // are loaded, then the list if there are records, or else the empty state.
    m_skeleton->setVisible(!loaded);
    m_list->setVisible(loaded && !records.isEmpty());
    // Until loading has finished the list is given no records, so rows from before do not count
    // towards its height.
    m_list->setRecords(loaded ? records : QList<WorkspaceRecord>{});
    // Only the active and completed filters of the to-dos name a single group, so only they carry
    // the heading with its count.
    const bool sectioned = loaded && m_kind == WorkspaceSection::todo
                           && (filter == QLatin1String("active") || filter == QLatin1String("completed"));
    m_sectionRow->setVisible(sectioned);
    if (sectioned) {
        m_sectionTitle->setText(SidebarPaint::copy(filter == QLatin1String("active") ? L::active : L::completed));
        m_sectionCount->setText(QString::number(records.size()));
    }
    m_empty->setVisible(loaded && records.isEmpty());
    if (loaded && records.isEmpty()) {
        const WorkspaceRules::EmptyCopy copy = m_vm.emptyCopy(m_kind, filter);
        m_emptyTitle->setText(copy.title);
        m_emptyText->setVisible(copy.description.has_value());
        m_emptyText->setText(copy.description.value_or(QString()));
        m_showAll->setVisible(copy.offersShowAll);
    }
    // Item 1 of the outer layout is the body, added after the head in the constructor; putting
    // another item between them would break this. The bottom inset is 16 with content and 12 under
    // the skeleton, and targetHeight counts with the same numbers.
    if (auto *body = static_cast<QVBoxLayout *>(layout()->itemAt(1)->layout()))
        body->setContentsMargins(12, 12, 12, loaded ? 16 : 12);
    // Comes last, when the visibility and texts of all parts are settled. setRecords has already
    // caused one such call through contentHeightChanged, at a point where the section row and the
    // empty state could still be those of the previous state.
    refreshHeight();
}

void DeferredPanelView::setMaxHeight(qreal height)
{
    m_maxHeight = height;
    refreshHeight();
}

// Adds up the height by hand from the head, the body's insets and the parts in use, with 12 px
// between parts, as the body layout spaces them. With items loaded, a head of 60, a section row of
// 18 and a list of 400, the body is 28 + 18 + 12 + 400 = 458 and the panel 518, unless the maximum
// is lower.
int DeferredPanelView::targetHeight() const
{
    const int head = m_head->sizeHint().height();
    const bool loaded = m_vm.appState().deferredItemsLoadState() == NativeDataLoadState::loaded;
    int body = 12 + (loaded ? 16 : 12);
    int parts = 0;
    const int inner = panelWidth - 24;
    auto addPart = [&](QWidget *w, int h) {
        // isHidden tells whether the part itself was switched off. isVisible would be false for
        // all of them before the panel is first shown, and the sum would come out empty.
        if (w->isHidden())
            return;
        body += h + (parts++ > 0 ? 12 : 0);
    };
    addPart(m_sectionRow, m_sectionRow->sizeHint().height());
    addPart(m_list, m_list->contentHeight(int(std::ceil(m_maxHeight))));
    addPart(m_skeleton, m_skeleton->hasHeightForWidth() ? m_skeleton->heightForWidth(inner)
                                                        : m_skeleton->sizeHint().height());
    // The description wraps, so its height depends on the width it gets; the size hint alone would
    // be measured for another width.
    addPart(m_empty, m_empty->hasHeightForWidth() ? m_empty->heightForWidth(inner) : m_empty->sizeHint().height());
    return int(std::min<qreal>(m_maxHeight, head + body));
}

void DeferredPanelView::refreshHeight()
{
    const int target = targetHeight();
    // While an animation runs, the height it is heading for is what counts, not the one reached so
    // far. Repeated calls with the same target then let it finish, where they would otherwise
    // start it again each time.
    if (target == (m_heightAnimation->state() == QAbstractAnimation::Running ? m_heightAnimation->endValue().toInt()
                                                                              : height()))
        return;
    m_heightAnimation->stop();
    // A hidden panel takes its height at once, as nobody would see the movement.
    if (Theme::shared().reduceMotion() || !isVisible()) {
        setFixedHeight(target);
        return;
    }
    // Starts from the present height, so a target that changes halfway bends the movement and does
    // not make it jump.
    m_heightAnimation->setStartValue(height());
    m_heightAnimation->setEndValue(target);
    m_heightAnimation->start();
}

void DeferredPanelView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // Takes back the close that leaveEvent scheduled, so the pointer may leave for a moment and
    // return.
    m_vm.deferredPanelHoverModel().cancelClose();
}

void DeferredPanelView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // With no panel active there is nothing left to close, as when the pointer's leaving follows
    // from the panel going away.
    if (m_vm.activeDeferredPanel())
        m_vm.scheduleDeferredPanelClose();
}

void DeferredPanelView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Asked again each time the panel is shown, because paintEvent relies on it to choose an
    // opaque ground.
    m_opaque = !WindowSystem::composites();
    // The shadow lies in the host's layer, so it exists once the shell has placed the panel.
    if (!m_shadow && parentWidget()) {
        m_shadow = new ShadowUnderlay(this);
        m_shadow->setCornerRadius(22);
        // The alpha is 0.14 of 255, which is 35.7 and rounds to 36. The corner radius above must
        // stay the 22 used in paintEvent, or the shadow would not follow the panel's corners.
        m_shadow->setToken(ShadowToken{QColor(0, 0, 0, qRound(0.14 * 255)), 20, 12});
    }
}

void DeferredPanelView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel in on each side, so that the 1 px border, drawn centred on the path, falls on
    // whole pixels and inside the widget. At a width of 300 the path runs from 0.5 to 299.5, and
    // the border covers the first and the last pixel.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    path.addRoundedRect(r, 22, 22);
    const bool dark = Theme::shared().isDark();
    // Without compositing, whatever lets light through in the two fills above this one has no
    // desktop to blend with, so a solid page colour goes underneath first.
    if (m_opaque)
        p.fillPath(path, GeneratedColors::pageGray().resolve(dark));
    p.fillPath(path, GlassPanelBackground::fill(GlassPanelBackground::Material::Sidebar).resolve(dark));
    p.fillPath(path, Glass::deferredPanelColor().resolve(dark));
    p.setPen(QPen(tone(DS::inputBorder()), 1));
    p.drawPath(path);
}
