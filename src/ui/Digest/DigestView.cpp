#include "DigestView.h"

#include "Backend/NativeSupabaseError.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/SettingsControls.h"
#include "DesignSystem/SettingsSelect.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/ScrollDecorations.h"
#include "DesignSystem/Shadow.h"
#include "DigestFavoriteSheet.h"
#include "DesignSystem/LoadingDots.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/Skeletons.h"
#include "DesignSystem/Theme.h"
#include "Store/NativeAppState.h"
#include "Texts/AppCopy.h"
#include "Workspace/WorkspaceVM.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QCoro/QCoroTask>

namespace {

QString copy(L key) { return WorkspaceCopy::t(key, NativeLocalization::currentLanguage()); }

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NativeSupabaseError &e) {
        return e.errorDescription();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

// Feed texts come from outside sources: never rich text.
QLabel *plainLabel(const QString &text, int px, bool bold, const ThemedColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(px);
    f.setBold(bold);
    label->setFont(f);
    const auto paint = [label, color] {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color.current());
        label->setPalette(p);
    };
    paint();
    QObject::connect(&Theme::shared(), &Theme::changed, label, paint);
    return label;
}

// A style sheet built from token colours, built again when the appearance changes.
void themedStyle(QWidget *widget, std::function<QString()> sheet)
{
    widget->setStyleSheet(sheet());
    QObject::connect(&Theme::shared(), &Theme::changed, widget, [widget, sheet] { widget->setStyleSheet(sheet()); });
}

} // namespace

QString digestSourceLine(const std::optional<QString> &sourceName, const std::optional<QString> &sourceDomain,
                         const QString &urlString)
{
    const QString domain = sourceDomain && !sourceDomain->isEmpty() ? *sourceDomain : digestDomain(urlString);
    const QString name = sourceName && !sourceName->isEmpty() ? *sourceName : domain;
    if (!domain.isEmpty() && name != domain)
        return name + QStringLiteral(" \u00B7 ") + domain;
    return name;
}

DigestCardRow digestCardRow(const DigestEntry &entry, NativeAppLanguage language)
{
    DigestCardRow row;
    row.id = entry.id;
    const bool english = language == NativeAppLanguage::english;
    row.title = english && entry.titleEn ? *entry.titleEn : entry.title;
    row.summary = english && entry.summaryEn ? *entry.summaryEn : entry.summary.value_or(QString());
    row.source = digestSourceLine(entry.sourceName, entry.sourceDomain, entry.sourceUrl);
    row.domain = entry.sourceDomain && !entry.sourceDomain->isEmpty() ? *entry.sourceDomain : digestDomain(entry.sourceUrl);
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
    const bool translated = zhItem ? english : !english;
    row.title = translated && item.titleTranslated ? *item.titleTranslated : item.title;
    // Spaces and tabs only: a line break in a summary is the source's.
    QString summary = item.summary.value_or(QString());
    qsizetype a = 0, b = summary.size();
    while (a < b && (summary[a] == QLatin1Char(' ') || summary[a] == QLatin1Char('\t')))
        ++a;
    while (b > a && (summary[b - 1] == QLatin1Char(' ') || summary[b - 1] == QLatin1Char('\t')))
        --b;
    summary = summary.mid(a, b - a);
    row.summary = !summary.isEmpty() ? summary : item.description.value_or(QString());
    row.source = digestSourceLine(item.sourceName, item.sourceDomain, item.url);
    row.domain = item.sourceDomain && !item.sourceDomain->isEmpty() ? *item.sourceDomain : digestDomain(item.url);
    row.imageUrl = item.imageUrl.value_or(QString());
    row.link = item.url;
    return row;
}

// ---- Cards ----

DigestCardModel::DigestCardModel(NativeAppState *store, QObject *parent) : RowListModel(parent), m_store(store)
{
    if (store)
        connect(store, &NativeAppState::libraryItemsChanged, this, &DigestCardModel::reindex);
    reindex();
}

void DigestCardModel::reindex()
{
    m_index.rebuild(m_store ? m_store->libraryItems() : QList<NativeLibraryItem>{});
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
    m_later.insert(id, state);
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

namespace {
constexpr int kPad = 16;
constexpr int kSideInset = 12;  // room for the card's shadow inside its item
constexpr int kTopInset = 6;
constexpr int kGapBelow = 22;   // the shadow and the gap to the next card
constexpr int kThumbWidth = 112;
constexpr int kThumbHeight = 84;
constexpr int kButton = 28;
constexpr int kFavicon = 18;

QFont titleFont() { return DS::font(20, GeneratedFontWeights::semibold); }
QFont summaryFont() { return DS::font(14); }
QFont sourceFont() { return DS::font(11); }

bool usableImage(const QString &url) { return !url.isEmpty() && DigestLogic::webLink(url).has_value(); }

int titleHeight(const QString &text, int width)
{
    const QFontMetrics fm(titleFont());
    const int full = fm.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text).height();
    return std::min(full, fm.lineSpacing() * 3);
}

int summaryHeight(const QString &text, int width)
{
    if (text.isEmpty())
        return 0;
    const QFontMetrics fm(summaryFont());
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text);
    const int lines = std::max(1, (r.height() + fm.lineSpacing() / 2) / fm.lineSpacing());
    return r.height() + 2 * (lines - 1);
}

} // namespace

DigestCardGeometry digestCardGeometry(const DigestCardRow &row, int width, bool stacked)
{
    DigestCardGeometry g;
    g.card = QRect(kSideInset, kTopInset, std::max(120, width - 2 * kSideInset), 0);
    const QRect inner(g.card.left() + kPad, g.card.top() + kPad, g.card.width() - 2 * kPad, 0);
    const bool image = usableImage(row.imageUrl);
    int y = inner.top();
    int textWidth = inner.width();
    if (image && stacked) {
        const int h = std::clamp(inner.width() * 9 / 16, 80, 280);
        g.image = QRect(inner.left(), y, inner.width(), h);
        y += h + 12;
    } else if (image) {
        g.image = QRect(inner.right() - kThumbWidth + 1, y, kThumbWidth, kThumbHeight);
        textWidth = std::max(40, inner.width() - kThumbWidth - 32);
    }
    g.title = QRect(inner.left(), y, textWidth, titleHeight(row.title, textWidth));
    int textBottom = g.title.bottom() + 1;
    if (!row.summary.isEmpty()) {
        g.summary = QRect(inner.left(), textBottom + 8, textWidth, summaryHeight(row.summary, textWidth));
        textBottom = g.summary.bottom() + 1;
    }
    const int contentBottom = (image && !stacked) ? std::max(textBottom, g.image.bottom() + 1) : textBottom;
    const int footer = contentBottom + 12;
    g.favorite = QRect(inner.right() - kButton + 1, footer, kButton, kButton);
    g.later = g.favorite.translated(-(kButton + 4), 0);
    // A link that does not parse shows no source line at all.
    if (!row.link.isEmpty() && QUrl(row.link, QUrl::StrictMode).isValid()) {
        const QFontMetrics fm(sourceFont());
        const int room = std::max(0, g.later.left() - 8 - (inner.left() + kFavicon + 8));
        g.favicon = QRect(inner.left(), footer + (kButton - kFavicon) / 2, kFavicon, kFavicon);
        g.sourceText = QRect(g.favicon.right() + 1 + 8, footer, std::min(room, fm.horizontalAdvance(row.source) + 1), kButton);
        g.source = g.favicon.united(g.sourceText);
    }
    g.card.setBottom(footer + kButton + kPad - 1);
    g.height = g.card.bottom() + 1 + kGapBelow;
    return g;
}

DigestCardDelegate::DigestCardDelegate(QListView *view, bool stacked)
    : QStyledItemDelegate(view), m_view(view), m_stacked(stacked)
{
}

void DigestCardDelegate::setHover(int row, Part part, bool pressed)
{
    if (row == m_hoverRow && part == m_hoverPart && pressed == m_pressed)
        return;
    const int old = m_hoverRow;
    m_hoverRow = row;
    m_hoverPart = part;
    m_pressed = pressed;
    auto *model = m_view->model();
    for (int r : {old, row})
        if (model && r >= 0 && r < model->rowCount())
            m_view->viewport()->update(m_view->visualRect(model->index(r, 0)));
}

void DigestCardDelegate::request(const QString &url) const
{
    RemoteImageSource *source = RemoteImageSource::thumbnails();
    if (!source || m_pending.contains(url) || m_images.contains(url) || !usableImage(url))
        return;
    m_pending.insert(url);
    QPointer<QListView> view(m_view);
    QPointer<const DigestCardDelegate> self(this);
    source->load(QUrl(url), 600, m_view, [self, view, url](const QImage &image) {
        if (!self || !view)
            return;
        self->m_pending.remove(url);
        self->m_images.insert(url, image); // a failure stays clear and is not asked again
        view->viewport()->update();
    });
}

void DigestCardDelegate::requestFavicon(const QString &domain) const
{
    RemoteImageSource *source = RemoteImageSource::siteIcons();
    Favicon &state = m_favicons[domain];
    const QList<QUrl> candidates = DigestLogic::faviconCandidates(domain);
    if (!source || state.pending || !state.image.isNull() || state.index >= candidates.size())
        return;
    state.pending = true;
    QPointer<QListView> view(m_view);
    QPointer<const DigestCardDelegate> self(this);
    source->load(candidates[state.index], kFavicon * 3, m_view, [self, view, domain](const QImage &image) {
        if (!self || !view)
            return;
        Favicon &s = self->m_favicons[domain];
        s.pending = false;
        if (image.isNull())
            ++s.index; // the next candidate is asked on the next paint
        else
            s.image = image;
        view->viewport()->update();
    });
}

void DigestCardDelegate::paintFavicon(QPainter *p, const QRect &rect, const QString &domain) const
{
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), 4, 4);
    p->fillPath(clip, DS::surfaceMuted().current());
    const Favicon state = m_favicons.value(domain);
    if (!state.image.isNull()) {
        p->save();
        p->setClipPath(clip);
        p->drawImage(QRectF(rect), state.image);
        p->restore();
        return;
    }
    if (state.index >= DigestLogic::faviconCandidates(domain).size()) {
        IconRenderer::paint(*p, QRectF(rect), AppIcon::Globe, 14, DS::secondary().current());
        return;
    }
    requestFavicon(domain);
}

QSize DigestCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = std::max(200, option.rect.width() > 0 ? option.rect.width() : m_view->viewport()->width());
    const auto *model = qobject_cast<const DigestCardModel *>(index.model());
    if (!model || index.row() >= model->rows().size())
        return {width, 0};
    return {width, digestCardGeometry(model->rows().at(index.row()), width, m_stacked).height};
}

void DigestCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const DigestCardModel *>(index.model());
    if (!model || index.row() >= model->rows().size())
        return;
    const DigestCardRow &row = model->rows().at(index.row());
    DigestCardGeometry g = digestCardGeometry(row, option.rect.width(), m_stacked);
    const QPoint at = option.rect.topLeft();
    const auto place = [&at](QRect &r) { r.translate(at); };
    for (QRect *r : {&g.card, &g.image, &g.title, &g.summary, &g.source, &g.favicon, &g.sourceText, &g.later, &g.favorite})
        place(*r);
    const bool hovered = index.row() == m_hoverRow && m_hoverPart != Part::none;
    const auto partHovered = [&](Part part) { return hovered && m_hoverPart == part; };

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    ShadowPainter::paint(*p, QRectF(g.card), 16, hovered ? DS::shadowEmphasized() : DS::shadowCard());
    QPainterPath face;
    face.addRoundedRect(QRectF(g.card), 16, 16);
    p->fillPath(face, DS::surface().current());

    if (!g.image.isEmpty()) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(g.image), 12, 12);
        const QImage image = m_images.value(row.imageUrl);
        if (!image.isNull()) {
            p->save();
            p->setClipPath(clip);
            const QImage scaled = image.scaled(g.image.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            p->drawImage(g.image, scaled,
                         QRect((scaled.width() - g.image.width()) / 2, (scaled.height() - g.image.height()) / 2,
                               g.image.width(), g.image.height()));
            p->restore();
        } else {
            request(row.imageUrl);
        }
    }

    QFont title = titleFont();
    title.setUnderline(partHovered(Part::title));
    p->setFont(title);
    p->setPen(DS::ink().current());
    p->save();
    p->setClipRect(g.title);
    p->drawText(QRect(g.title.left(), g.title.top(), g.title.width(), 100000), Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft,
                row.title);
    p->restore();
    if (!g.summary.isEmpty()) {
        QTextLayout layout(row.summary, summaryFont());
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opt);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(g.summary.width());
            line.setPosition(QPointF(0, y));
            y += line.height() + 2;
        }
        layout.endLayout();
        p->setPen(DS::secondary().current());
        layout.draw(p, g.summary.topLeft());
    }

    if (!g.source.isEmpty()) {
        paintFavicon(p, g.favicon, row.domain);
        p->setFont(sourceFont());
        p->setPen((partHovered(Part::source) ? DS::secondary() : DS::tertiary()).current());
        p->drawText(g.sourceText, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(sourceFont()).elidedText(row.source, Qt::ElideRight, g.sourceText.width()));
    }

    const auto button = [&](const QRect &rect, AppIcon icon, bool done, const ThemedColor &doneColor, bool disabled, Part part) {
        const bool over = partHovered(part) && !disabled;
        if (over && !done) {
            QPainterPath bg;
            bg.addRoundedRect(QRectF(rect), 4, 4);
            p->fillPath(bg, DS::hover().current());
        }
        const QColor color = done ? doneColor.current() : (over ? DS::ink() : DS::secondary()).current();
        p->setOpacity(over && m_pressed ? 0.6 : 1.0);
        IconRenderer::paint(*p, QRectF(rect), icon, 16, color, QFont::Normal, done);
        p->setOpacity(1.0);
    };
    const auto later = model->later(row.id);
    button(g.later, AppIcon::BookmarkSimple, later == DigestCardModel::laterSaved, DS::ink(),
           later != DigestCardModel::laterNone, Part::later);
    button(g.favorite, AppIcon::Star, index.data(DigestCardModel::FavoriteRole).toBool(), DS::favorite(), false,
           Part::favorite);
    p->restore();
}

DigestCardList::DigestCardList(WorkspaceVM &vm, bool stacked, QWidget *parent)
    : QListView(parent), m_vm(vm), m_model(new DigestCardModel(&vm.appState(), this)),
      m_delegate(new DigestCardDelegate(this, stacked))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    viewport()->setAutoFillBackground(false);
}

void DigestCardList::setStacked(bool stacked)
{
    if (stacked == m_delegate->stacked())
        return;
    // The cards change height: hold the card at the top where it was, by the
    // share of it that was scrolled past.
    const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
    const QRect before = top.isValid() ? visualRect(top) : QRect();
    m_delegate->setStacked(stacked);
    doItemsLayout();
    if (!top.isValid() || before.height() <= 0)
        return;
    const QRect after = visualRect(top);
    const int past = int(qint64(-before.top()) * after.height() / before.height());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + after.top() + past);
}

DigestCardList::Part DigestCardList::partAt(const QPoint &pos, int *row) const
{
    const QModelIndex index = indexAt(pos);
    if (row)
        *row = index.isValid() ? index.row() : -1;
    if (!index.isValid())
        return Part::none;
    const QRect item = visualRect(index);
    const DigestCardGeometry g = digestCardGeometry(m_model->rows().at(index.row()), item.width(), m_delegate->stacked());
    const QPoint local = pos - item.topLeft();
    if (g.title.contains(local))
        return Part::title;
    if (g.source.contains(local))
        return Part::source;
    if (g.later.contains(local))
        return Part::later;
    if (g.favorite.contains(local))
        return Part::favorite;
    return g.card.contains(local) ? Part::card : Part::none;
}

QRect DigestCardList::partRect(int row, Part part) const
{
    if (row < 0 || row >= m_model->rowCount())
        return {};
    const QRect item = visualRect(m_model->index(row));
    const DigestCardGeometry g = digestCardGeometry(m_model->rows().at(row), item.width(), m_delegate->stacked());
    QRect r;
    switch (part) {
    case Part::none: return {};
    case Part::card: r = g.card; break;
    case Part::title: r = g.title; break;
    case Part::source: r = g.source; break;
    case Part::later: r = g.later; break;
    case Part::favorite: r = g.favorite; break;
    }
    return r.translated(item.topLeft());
}

void DigestCardList::hover(const QPoint &pos, bool pressed)
{
    int row = -1;
    const Part part = partAt(pos, &row);
    m_delegate->setHover(row, part, pressed);
    const bool active = part == Part::title || part == Part::source || part == Part::favorite
                        || (part == Part::later && m_model->later(m_model->rows().at(row).id) == DigestCardModel::laterNone);
    viewport()->setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (part == Part::later && row >= 0)
        viewport()->setToolTip(copy(m_model->later(m_model->rows().at(row).id) == DigestCardModel::laterSaved
                                        ? L::digestSavedLater : L::digestSaveLater));
    else if (part == Part::favorite && row >= 0)
        viewport()->setToolTip(copy(m_model->favoritedRecord(row) ? L::digestSavedLibrary : L::digestSaveLibrary));
    else
        viewport()->setToolTip(QString());
}

void DigestCardList::mousePressEvent(QMouseEvent *event)
{
    m_pressPart = event->button() == Qt::LeftButton ? partAt(event->position().toPoint(), &m_pressRow) : Part::none;
    hover(event->position().toPoint(), m_pressPart != Part::none);
    QListView::mousePressEvent(event);
}

void DigestCardList::mouseMoveEvent(QMouseEvent *event)
{
    hover(event->position().toPoint(), event->buttons() & Qt::LeftButton);
    QListView::mouseMoveEvent(event);
}

void DigestCardList::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    int row = -1;
    const Part part = event->button() == Qt::LeftButton ? partAt(event->position().toPoint(), &row) : Part::none;
    const Part pressed = m_pressPart;
    const int pressedRow = m_pressRow;
    m_pressPart = Part::none;
    m_pressRow = -1;
    hover(event->position().toPoint(), false);
    // A click acts where it began and ended on the same piece.
    if (part == pressed && row == pressedRow)
        activate(row, part);
}

void DigestCardList::leaveEvent(QEvent *event)
{
    m_delegate->setHover(-1, Part::none, false);
    QListView::leaveEvent(event);
}

void DigestCardList::activate(int row, Part part)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const DigestCardRow &card = m_model->rows().at(row);
    switch (part) {
    case Part::title:
    case Part::source:
        // Only web links reach the inner browser.
        if (const auto url = DigestLogic::webLink(card.link))
            m_vm.openBrowserTab(*url, card.title, std::nullopt);
        break;
    case Part::later: saveForLater(row); break;
    case Part::favorite: toggleFavorite(row); break;
    case Part::none:
    case Part::card: break;
    }
}

void DigestCardList::saveForLater(int row)
{
    if (row < 0 || row >= m_model->rows().size())
        return;
    const DigestCardRow card = m_model->rows().at(row);
    if (m_model->later(card.id) != DigestCardModel::laterNone)
        return;
    m_model->setLater(card.id, DigestCardModel::laterPending);
    auto run = [](QPointer<DigestCardList> self, QPointer<WorkspaceVM> vm, DigestCardRow card) -> QCoro::Task<void> {
        bool saved = false;
        try {
            auto task = vm->appState().createReadLaterAsync(card.title, card.link, std::nullopt, TaskPriority::normal, std::nullopt);
            saved = co_await std::move(task);
        } catch (...) {
            saved = false;
        }
        if (self)
            self->m_model->setLater(card.id, saved ? DigestCardModel::laterSaved : DigestCardModel::laterNone);
        // Saved only once the store says so; a failure says why.
        if (vm && saved)
            vm->showToast(copy(L::digestSavedLater));
        else if (vm)
            vm->showToast(vm->appState().errorMessage().value_or(copy(L::digestLoadError)));
    };
    run(QPointer<DigestCardList>(this), QPointer<WorkspaceVM>(&m_vm), card);
}

bool DigestCardList::removing(int row) const
{
    return row >= 0 && row < m_model->rows().size() && m_removing.contains(DigestLinkIndex::key(m_model->rows().at(row).link));
}

void DigestCardList::toggleFavorite(int row)
{
    if (row < 0 || row >= m_model->rows().size() || removing(row))
        return;
    const DigestCardRow card = m_model->rows().at(row);
    const std::optional<NativeLibraryItem> record = m_model->favoritedRecord(row);
    if (!record) {
        if (m_sheet)
            return;
        auto *sheet = new DigestFavoriteSheet(m_vm, card.title, card.link, window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_sheet = sheet;
        sheet->open();
        return;
    }
    const QString link = DigestLinkIndex::key(card.link);
    m_removing.insert(link);
    auto run = [](QPointer<DigestCardList> self, QPointer<WorkspaceVM> vm, NativeLibraryItem item, QString link) -> QCoro::Task<void> {
        auto task = vm->appState().deleteFavorite(item);
        const OperationOutcome outcome = co_await std::move(task);
        if (self) {
            self->m_removing.remove(link);
            self->viewport()->update();
        }
        if (!vm)
            co_return;
        // The toast tells what came of it: in the trash, or why not.
        if (outcome)
            vm->showToast(copy(L::movedToTrash));
        else if (const QString message = outcome.message(); !message.isEmpty())
            vm->showToast(message);
    };
    run(QPointer<DigestCardList>(this), QPointer<WorkspaceVM>(&m_vm), *record, link);
}

DigestPillButton::DigestPillButton(const QString &label, QWidget *parent) : QPushButton(label, parent)
{
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(28);
    themedStyle(this, [] {
        return QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 2px 16px; background: %2; color: %3; }"
                              "QPushButton:hover { background: %4; color: %5; }")
            .arg(DS::line().current().name(QColor::HexArgb), DS::surface().current().name(QColor::HexArgb),
                 DS::secondary().current().name(QColor::HexArgb), DS::hover().current().name(QColor::HexArgb),
                 DS::ink().current().name(QColor::HexArgb));
    });
}

// ---- Onboarding ----

DigestChannelCard::DigestChannelCard(const DigestChannel &channel, QWidget *parent)
    : KitButton(parent), m_key(channel.key), m_name(channel.localizedName()),
      m_description(channel.localizedDescription().value_or(QString())), m_icon(digestChannelIcon(channel.icon))
{
    setCheckable(false);
    setAccessibleName(m_name);
    setAccessibleDescription(m_description);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DigestChannelCard::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize DigestChannelCard::sizeHint() const
{
    // Icon, name and two lines of description, always: a card without one is as tall as the rest.
    const int h = 16 + 18 + 8 + QFontMetrics(DS::font(15, GeneratedFontWeights::semibold)).height() + 8
                  + 2 * QFontMetrics(DS::font(11)).lineSpacing() + 16;
    return {240, h};
}

void DigestChannelCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isDown()) // pressed: the card gives a little
        face = QRectF(face.center().x() - face.width() * 0.49, face.center().y() - face.height() * 0.49, face.width() * 0.98,
                      face.height() * 0.98);
    QPainterPath shape;
    shape.addRoundedRect(face, 22, 22);
    const bool hovered = isHovering() && isEnabled();
    p.fillPath(shape, (m_selected ? DS::actionMuted() : hovered ? DS::hover() : DS::surface()).current());
    p.setPen(QPen((m_selected ? DS::action() : DS::line()).current(), m_selected ? 1.5 : 1.0));
    p.drawPath(shape);
    const QRectF inner = face.adjusted(20, 16, -20, -16);
    IconRenderer::paint(p, QRectF(inner.left(), inner.top(), 18, 18), m_icon, 18,
                        (m_selected ? DS::action() : DS::secondary()).current());
    qreal y = inner.top() + 18 + 8;
    const QFont nameFont = DS::font(15, GeneratedFontWeights::semibold);
    p.setFont(nameFont);
    p.setPen(DS::ink().current());
    const QFontMetrics nm(nameFont);
    p.drawText(QRectF(inner.left(), y, inner.width(), nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nm.elidedText(m_name, Qt::ElideRight, int(inner.width())));
    y += nm.height() + 8;
    const QFont descFont = DS::font(11);
    p.setFont(descFont);
    p.setPen(DS::tertiary().current());
    const QFontMetrics dm(descFont);
    p.save();
    p.setClipRect(QRectF(inner.left(), y, inner.width(), 2 * dm.lineSpacing()));
    p.drawText(QRectF(inner.left(), y, inner.width(), 2 * dm.lineSpacing() + 200), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
               m_description);
    p.restore();
    if (m_selected)
        IconRenderer::paint(p, QRectF(face.right() - 10 - 18, face.top() + 10, 18, 18), AppIcon::CheckCircle, 18,
                            DS::action().current(), QFont::Normal, true);
    if (hasFocus())
        paintFocusRing(p, shape);
}

DigestOnboarding::DigestOnboarding(const QList<DigestChannel> &channels, const DigestLogic::OnboardingStart &start,
                                   bool cancellable, QWidget *parent)
    : QWidget(parent), m_channels(channels), m_selected(start.selected)
{
    setMaximumWidth(720);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 32, 0, 0);
    column->setSpacing(32);
    auto *title = plainLabel(copy(L::digestOnboardingTitle), 22, true, DS::ink(), this);
    title->setAlignment(Qt::AlignCenter);
    auto *intro = plainLabel(copy(L::digestOnboardingIntro), 13, false, DS::secondary(), this);
    intro->setAlignment(Qt::AlignCenter);
    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(title);
    header->addWidget(intro);
    column->addLayout(header);

    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(16);
    m_grid->setVerticalSpacing(16);
    for (const DigestChannel &channel : channels) {
        auto *card = new DigestChannelCard(channel, this);
        const QString key = channel.key;
        connect(card, &QAbstractButton::clicked, this, [this, key] { toggle(key); });
        m_cards.insert(key, card);
        m_order.append(card);
    }
    column->addLayout(m_grid);
    placeCards();

    auto *delivery = new QVBoxLayout;
    delivery->setSpacing(12);
    delivery->addWidget(plainLabel(copy(L::digestDeliveryTitle), 11, true, DS::ink(), this));
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    const auto box = [this]() {
        auto *frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("digestDeliveryBox"));
        frame->setMinimumHeight(56);
        themedStyle(frame, [] {
            return QStringLiteral("#digestDeliveryBox { background: %1; border: 1px solid %2; border-radius: 16px; }")
                .arg(DS::surface().current().name(QColor::HexArgb), DS::line().current().name(QColor::HexArgb));
        });
        auto *inner = new QHBoxLayout(frame);
        inner->setContentsMargins(16, 0, 16, 0);
        inner->setSpacing(8);
        return std::pair{frame, inner};
    };
    auto [emailBox, emailRow] = box();
    m_email = new SettingsSwitch(copy(L::digestEmailToggle), start.emailOn, false, emailBox);
    emailRow->addWidget(m_email);
    emailRow->addWidget(plainLabel(copy(L::digestEmailToggle), 13, false, DS::secondary(), emailBox), 1);
    row->addWidget(emailBox, 1);
    auto [hourBox, hourRow] = box();
    hourRow->addWidget(plainLabel(copy(L::digestDeliveryHour), 13, false, DS::secondary(), hourBox));
    hourRow->addStretch(1);
    QList<SettingsSelectOption> hours;
    for (int h = 0; h < 24; ++h)
        hours.append({QVariant(h), QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0'))});
    m_hour = new SettingsSelect(hours, QVariant(start.hour), false, std::nullopt, hourBox);
    m_hour->setSelectorWidth(96);
    hourRow->addWidget(m_hour);
    row->addWidget(hourBox, 1);
    delivery->addLayout(row);
    column->addLayout(delivery);

    m_failure = plainLabel(copy(L::digestLoadError), 13, false, DS::danger(), this);
    m_failure->hide();
    column->addWidget(m_failure);
    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    m_counter = plainLabel(QString(), 13, false, DS::tertiary(), this);
    footer->addWidget(m_counter);
    footer->addStretch();
    if (cancellable) {
        auto *cancel = new CompactButton(CompactButton::Kind::Secondary, copy(L::cancel), std::nullopt, this);
        cancel->setShortcut(QKeySequence::Cancel);
        connect(cancel, &QAbstractButton::clicked, this, &DigestOnboarding::cancelled);
        footer->addWidget(cancel);
    }
    m_start = new CompactButton(CompactButton::Kind::Primary, copy(L::digestOnboardingAction), std::nullopt, this);
    connect(m_start, &QAbstractButton::clicked, this, [this] {
        if (m_submitting || m_selected.isEmpty())
            return;
        QStringList names{QStringLiteral("in_app")};
        if (m_email->isOn())
            names << QStringLiteral("email");
        emit submitted(m_selected, names, hour());
    });
    footer->addWidget(m_start);
    column->addLayout(footer);
    column->addStretch();
    refresh();
}

void DigestOnboarding::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCards();
}

void DigestOnboarding::placeCards()
{
    // As many columns of at least 200 as the width holds.
    const int width = std::max(200, this->width());
    const int columns = std::max(1, std::min(3, (width + 16) / (200 + 16)));
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (DigestChannelCard *card : m_order)
        m_grid->removeWidget(card);
    for (int i = 0; i < m_order.size(); ++i)
        m_grid->addWidget(m_order[i], i / columns, i % columns);
}

bool DigestOnboarding::emailOn() const { return m_email->isOn(); }
int DigestOnboarding::hour() const { return m_hour->selection().toInt(); }

void DigestOnboarding::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    if (submitting)
        m_failure->hide();
    refresh();
}

void DigestOnboarding::setFailed(bool failed) { m_failure->setVisible(failed); }

void DigestOnboarding::toggle(const QString &key)
{
    if (m_selected.contains(key))
        m_selected.removeAll(key);
    else if (m_selected.size() < DigestLogic::maxChannels)
        m_selected.append(key);
    refresh();
}

void DigestOnboarding::refresh()
{
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        const bool on = m_selected.contains(it.key());
        it.value()->setSelected(on);
        it.value()->setEnabled(on || m_selected.size() < DigestLogic::maxChannels);
    }
    m_counter->setText(QStringLiteral("%1/%2").arg(m_selected.size()).arg(DigestLogic::maxChannels));
    m_start->setEnabled(!m_selected.isEmpty() && !m_submitting);
}

DigestNavButton::DigestNavButton(AppIcon icon, QWidget *parent, int frame, qreal iconSize, bool hoverFill)
    : KitButton(parent), m_icon(icon), m_iconSize(iconSize), m_hoverFill(hoverFill)
{
    setFixedSize(frame, frame);
}

void DigestNavButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    const bool lit = isEnabled() && isHovering();
    if (lit && m_hoverFill) {
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(bg, DS::hover().current());
    }
    IconRenderer::paint(p, QRectF(rect()), m_icon, m_iconSize, (lit ? DS::ink() : DS::secondary()).current());
}

// ---- Daily ----

DigestDailyView::DigestDailyView(WorkspaceVM &vm, bool stacked, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_skeleton = new DigestListSkeleton(5, stacked, this);
    column->addWidget(m_skeleton);
    m_title = plainLabel(copy(L::digestEmptyDaily), 20, true, DS::ink(), this);
    m_title->setAlignment(Qt::AlignCenter);
    m_text = plainLabel(copy(L::digestEmptyDailyText), 13, false, DS::tertiary(), this);
    m_text->setAlignment(Qt::AlignCenter);
    column->addSpacing(0);
    column->addWidget(m_title);
    column->addWidget(m_text);
    m_list = new DigestCardList(vm, stacked, this);
    column->addWidget(m_list, 1);
    m_strip = new QWidget(this);
    auto *strip = new QHBoxLayout(m_strip);
    strip->setSpacing(12);
    m_left = new DigestNavButton(AppIcon::CaretLeft, m_strip);
    m_right = new DigestNavButton(AppIcon::CaretRight, m_strip);
    m_date = plainLabel(QString(), 13, true, DS::secondary(), m_strip);
    m_date->setWordWrap(false);
    strip->addStretch();
    strip->addWidget(m_left);
    strip->addWidget(m_date);
    strip->addWidget(m_right);
    strip->addStretch();
    connect(m_left, &QAbstractButton::clicked, this, [this] { jump(m_index + 1); });
    connect(m_right, &QAbstractButton::clicked, this, [this] { jump(m_index - 1); });
    column->addWidget(m_strip);
    column->addStretch(0);
    refresh();
    load();
}

void DigestDailyView::setStacked(bool stacked)
{
    m_skeleton->setStacked(stacked);
    m_list->setStacked(stacked);
}

void DigestDailyView::show(Phase phase)
{
    m_phase = phase;
    refresh();
}

void DigestDailyView::load()
{
    m_phase = Phase::loading;
    refresh();
    auto run = [](QPointer<DigestDailyView> self, NativeAppState *store) -> QCoro::Task<void> {
        QList<DigestListEntry> list;
        try {
            auto task = store->digestList();
            list = co_await std::move(task);
        } catch (...) {
            if (self)
                self->show(Phase::error);
            co_return;
        }
        if (!self)
            co_return;
        self->m_dates.clear();
        for (const DigestListEntry &e : list)
            self->m_dates.append(e.issueDate);
        if (self->m_dates.isEmpty()) {
            self->show(Phase::empty);
            co_return;
        }
        std::optional<DigestPayload> payload;
        try {
            auto task = store->digestGet(self->m_dates.first(), NativeLocalization::currentLanguage().apiCode());
            payload = co_await std::move(task);
        } catch (...) {
            if (self)
                self->show(Phase::error);
            co_return;
        }
        if (!self)
            co_return;
        self->m_digest = payload;
        self->m_index = 0;
        const bool items = payload && payload->items && !payload->items->isEmpty();
        // With more issues to step to, the strip keeps them reachable even when the newest is empty.
        self->show(items || self->m_dates.size() >= 2 ? Phase::ready : Phase::empty);
    };
    run(QPointer<DigestDailyView>(this), &m_vm.appState());
}

void DigestDailyView::jump(int index)
{
    if (index < 0 || index >= m_dates.size())
        return;
    m_index = index;
    const quint64 generation = ++m_jumpGeneration;
    refresh();
    auto run = [](QPointer<DigestDailyView> self, NativeAppState *store, QString date, quint64 generation) -> QCoro::Task<void> {
        std::optional<DigestPayload> payload;
        bool failed = false;
        try {
            auto task = store->digestGet(date, NativeLocalization::currentLanguage().apiCode());
            payload = co_await std::move(task);
        } catch (...) {
            failed = true;
        }
        // Only the reply to the latest jump decides what shows.
        if (!self || self->m_jumpGeneration != generation)
            co_return;
        self->m_jumpFailed = failed;
        self->m_digest = failed ? std::nullopt : payload;
        self->refresh();
    };
    run(QPointer<DigestDailyView>(this), &m_vm.appState(), m_dates[index], generation);
}

void DigestDailyView::refresh()
{
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    m_skeleton->setVisible(m_phase == Phase::loading);
    const bool empty = m_phase == Phase::empty;
    const bool error = m_phase == Phase::error || (m_phase == Phase::ready && m_jumpFailed);
    m_title->setVisible(empty || error);
    m_text->setVisible(empty);
    m_title->setText(error ? copy(L::digestLoadError) : copy(L::digestEmptyDaily));
    QList<DigestCardRow> rows;
    if (m_phase == Phase::ready && m_digest)
        for (const DigestEntry &e : m_digest->items.value_or(QList<DigestEntry>{}))
            rows.append(digestCardRow(e, language));
    m_list->cards()->setRows(rows);
    m_list->setVisible(m_phase == Phase::ready);
    m_strip->setVisible(m_phase == Phase::ready && m_dates.size() >= 2);
    m_left->setEnabled(m_index < m_dates.size() - 1);
    m_right->setEnabled(m_index > 0);
    if (!m_dates.isEmpty())
        m_date->setText(DigestLogic::formatDate(m_digest && !m_jumpFailed ? m_digest->issueDate : m_dates.value(m_index), language));
}

// ---- Feed ----

DigestFeedView::DigestFeedView(WorkspaceVM &vm, const QString &channelKey, const QString &channelName, bool stacked,
                               int pageSize, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_channelName(channelName), m_pageSize(pageSize)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_skeleton = new DigestListSkeleton(4, stacked, this);
    column->addWidget(m_skeleton);
    m_list = new DigestCardList(vm, stacked, this);
    column->addWidget(m_list, 1);
    m_title = plainLabel(QString(), 20, true, DS::ink(), this);
    m_title->setAlignment(Qt::AlignCenter);
    m_text = plainLabel(QString(), 13, false, DS::tertiary(), this);
    m_text->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);
    column->addWidget(m_text);
    auto *row = new QHBoxLayout;
    m_dots = new LoadingDots(15, DS::action(), this);
    m_more = new DigestPillButton(copy(L::digestLoadMore), this);
    m_retry = new DigestPillButton(copy(L::retry), this);
    row->addStretch();
    row->addWidget(m_dots);
    row->addWidget(m_more);
    row->addWidget(m_retry);
    row->addStretch();
    column->addLayout(row);
    connect(m_more, &QPushButton::clicked, this, [this] { loadPage(false); });
    connect(m_retry, &QPushButton::clicked, this, [this] { loadPage(m_pager.items().isEmpty()); });
    setChannel(channelKey, channelName);
}

void DigestFeedView::setChannel(const QString &channelKey, const QString &channelName)
{
    m_channelName = channelName;
    m_pager.begin(channelKey, true); // marks the channel before the first reply
    loadPage(true);
}

void DigestFeedView::setStacked(bool stacked)
{
    m_skeleton->setStacked(stacked);
    m_list->setStacked(stacked);
}

void DigestFeedView::loadPage(bool reset)
{
    const DigestLogic::FeedPager::Ticket ticket = m_pager.begin(m_pager.channel(), reset);
    refresh();
    auto run = [](QPointer<DigestFeedView> self, NativeAppState *store, DigestLogic::FeedPager::Ticket ticket,
                  int limit) -> QCoro::Task<void> {
        DigestFeedResponse reply;
        bool failed = false;
        try {
            auto task = store->digestFeed(limit, ticket.cursor, ticket.channel, NativeLocalization::currentLanguage().apiCode());
            reply = co_await std::move(task);
        } catch (...) {
            failed = true;
        }
        if (!self)
            co_return;
        const bool applied = failed ? self->m_pager.fail(ticket) : self->m_pager.apply(ticket, reply);
        if (applied)
            self->refresh();
    };
    run(QPointer<DigestFeedView>(this), &m_vm.appState(), ticket, m_pageSize);
}

void DigestFeedView::refresh()
{
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    const bool none = m_pager.items().isEmpty();
    QList<DigestCardRow> rows;
    for (const DigestFeedItem &item : m_pager.items())
        rows.append(digestCardRow(item, language));
    m_list->cards()->setRows(rows);
    m_list->setVisible(!none);
    m_skeleton->setVisible(none && m_pager.loading());
    m_dots->setVisible(!none && m_pager.loading());
    const bool failed = m_pager.failed();
    const bool empty = none && !m_pager.loading() && !failed;
    m_title->setVisible(empty || failed);
    m_title->setText(failed ? copy(L::digestLoadError) : copy(L::digestEmptyFeed));
    m_text->setVisible(empty);
    m_text->setText(m_channelName + QStringLiteral(" · ") + copy(L::digestEmptyFeedText));
    m_more->setVisible(m_pager.canLoadMore());
    m_retry->setVisible(failed);
}

// ---- Header tabs ----

DigestHeaderTabs::DigestHeaderTabs(WorkspaceVM &vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setMinimumWidth(0);
    m_row = new QWidget(m_scroll);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, 8, 0, 0);
    m_rowLayout->setSpacing(20);
    m_scroll->setWidget(m_row);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row->setAutoFillBackground(false);
    row->addWidget(m_scroll, 1);
    new ScrollEdgeFade(m_scroll, Qt::Horizontal, 24);
    new ScrollRowArrows(m_scroll, [] { return copy(L::digestTabScrollLeft); }, [] { return copy(L::digestTabScrollRight); });
    m_manage = new DigestNavButton(AppIcon::Edit, this, 36, 16, true);
    m_manage->setAccessibleName(copy(L::digestOnboardingManage));
    m_manage->setToolTip(copy(L::digestOnboardingManage));
    connect(m_manage, &QAbstractButton::clicked, this, [this] { m_vm.setDigestManaging(true); });
    row->addWidget(m_manage);
    connect(&vm, &WorkspaceVM::digestChannelsChanged, this, &DigestHeaderTabs::rebuild);
    connect(&vm, &WorkspaceVM::digestTabChanged, this, &DigestHeaderTabs::refreshActive);
    rebuild();
}

void DigestHeaderTabs::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_manage->setAccessibleName(copy(L::digestOnboardingManage));
        m_manage->setToolTip(copy(L::digestOnboardingManage));
        rebuild();
    }
    QWidget::changeEvent(event);
}

void DigestHeaderTabs::rebuild()
{
    qDeleteAll(m_tabs);
    m_tabs.clear();
    while (QLayoutItem *item = m_rowLayout->takeAt(0))
        delete item;
    auto add = [this](const QString &key, const QString &label) {
        auto *tab = new QPushButton(label, m_row);
        tab->setFlat(true);
        tab->setCheckable(true);
        tab->setCursor(Qt::PointingHandCursor);
        tab->setProperty("digestKey", key);
        connect(tab, &QPushButton::clicked, this, [this, key] {
            m_vm.setDigestTab(key);
            refreshActive();
        });
        m_rowLayout->addWidget(tab);
        m_tabs.append(tab);
    };
    add(QStringLiteral("daily"), copy(L::digestTabDaily));
    for (const DigestChannel &c : m_vm.digestChannels())
        add(c.key, c.tabName());
    m_rowLayout->addStretch();
    refreshActive();
}

void DigestHeaderTabs::refreshActive()
{
    const QString active = DigestLogic::activeTab(m_vm.digestTab(), m_vm.digestChannels());
    for (QPushButton *tab : m_tabs) {
        const bool on = tab->property("digestKey").toString() == active;
        tab->setChecked(on);
        QFont f = tab->font();
        f.setPixelSize(14);
        f.setBold(true);
        tab->setFont(f);
        tab->setStyleSheet(QStringLiteral("QPushButton { border: none; border-bottom: 2px solid %1; color: %2; padding: 0 0 2px 0; }")
                               .arg(on ? DS::action().current().name() : QStringLiteral("transparent"),
                                    (on ? DS::ink() : DS::secondary()).current().name()));
    }
}

// ---- Screen ----

DigestView::DigestView(WorkspaceVM &vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column's overlay thumb shows the position. A system bar would take width
    // from the onboarding, whose grid then re-flows taller or shorter and brings
    // the bar back or away, without end.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_page = new QWidget(m_scroll);
    m_page->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(m_page);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_scroll->setWidget(m_page);
    outer->addWidget(m_scroll);
    connect(&vm, &WorkspaceVM::digestTabChanged, this, &DigestView::route);
    connect(&vm, &WorkspaceVM::digestManagingChanged, this, &DigestView::route);
    load();
}

DigestView::~DigestView()
{
    m_vm.setDigestManaging(false);
}

DigestHeaderTabs *DigestView::takeHeaderTabs(QWidget *parent) const
{
    return new DigestHeaderTabs(m_vm, parent);
}

void DigestView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
}

void DigestView::centre()
{
    // The content as wide as the column allows up to its cap, in the middle.
    const int cap = m_content ? std::min(840, m_content->maximumWidth()) : 840;
    const int side = std::max(0, (width() - cap) / 2);
    m_layout->setContentsMargins(side, 0, side, 0);
}

void DigestView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    centre();
    const int width = std::min(840, event->size().width());
    const bool stacked = width > 0 && width < 600;
    if (stacked != m_stacked) {
        m_stacked = stacked;
        // The child takes its new width first, so its cards are measured at it.
        m_layout->activate();
        applyStacked();
    }
}

void DigestView::applyStacked()
{
    // The children stay what they are: only their cards and skeletons lay out anew.
    if (auto *daily = qobject_cast<DigestDailyView *>(m_content))
        daily->setStacked(m_stacked);
    else if (auto *feed = qobject_cast<DigestFeedView *>(m_content))
        feed->setStacked(m_stacked);
    else if (auto *skeleton = qobject_cast<DigestListSkeleton *>(m_content))
        skeleton->setStacked(m_stacked);
}

void DigestView::setContent(QWidget *widget)
{
    if (m_content)
        m_content->deleteLater();
    m_content = widget;
    m_content->setMaximumWidth(std::min(840, m_content->maximumWidth()));
    // Centred, yet as wide as the column allows up to the cap.
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_layout->addWidget(m_content, 1);
    m_scroll->verticalScrollBar()->setValue(0);
    centre();
}

void DigestView::load()
{
    m_phase = Phase::loading;
    m_routing.reset();
    setContent(new DigestListSkeleton(4, m_stacked, m_page));
    auto run = [](QPointer<DigestView> self, NativeAppState *store) -> QCoro::Task<void> {
        QList<DigestChannel> channels;
        std::optional<DigestSubscription> subscription;
        try {
            auto channelsTask = store->digestChannels();
            channels = co_await std::move(channelsTask);
            auto subscriptionTask = store->digestGetSubscription();
            subscription = co_await std::move(subscriptionTask);
        } catch (...) {
            if (!self)
                co_return;
            self->m_errorDetail = describe(std::current_exception());
            self->m_phase = Phase::error;
            self->route();
            co_return;
        }
        if (!self)
            co_return;
        self->m_channels = channels;
        self->m_subscription = subscription;
        self->m_vm.setDigestChannels(channels);
        self->m_vm.setDigestSubscribed(!DigestLogic::subscribedKeys(subscription).isEmpty());
        self->m_phase = Phase::ready;
        self->route();
    };
    run(QPointer<DigestView>(this), &m_vm.appState());
}

void DigestView::saveSubscription(QStringList keys, std::optional<QStringList> channels, std::optional<qint64> hour)
{
    auto *onboarding = qobject_cast<DigestOnboarding *>(m_content);
    if (onboarding)
        onboarding->setSubmitting(true);
    auto run = [](QPointer<DigestView> self, NativeAppState *store, QStringList keys, std::optional<QStringList> channels,
                  std::optional<qint64> hour, QPointer<DigestOnboarding> onboarding) -> QCoro::Task<void> {
        std::optional<DigestSubscription> reply;
        bool failed = false;
        try {
            auto put = store->digestPutSubscription(keys, channels, hour);
            reply = co_await std::move(put);
        } catch (...) {
            failed = true;
        }
        if (onboarding) {
            onboarding->setSubmitting(false);
            onboarding->setFailed(failed);
        }
        if (!self || failed)
            co_return;
        // Saved: what was sent stands where the reply leaves the keys out.
        self->m_subscription = DigestLogic::savedSubscription(reply, keys, channels, hour);
        self->m_vm.setDigestSubscribed(!DigestLogic::subscribedKeys(self->m_subscription).isEmpty());
        self->m_vm.setDigestManaging(false);
        self->route();
    };
    run(QPointer<DigestView>(this), &m_vm.appState(), keys, channels, hour, QPointer<DigestOnboarding>(onboarding));
}

void DigestView::route()
{
    if (m_phase == Phase::loading)
        return;
    if (m_phase == Phase::error) {
        m_routing.reset();
        auto *box = new QWidget(m_page);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 64, 0, 0);
        column->setSpacing(12);
        auto *title = plainLabel(copy(L::digestLoadError), 20, true, DS::ink(), box);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        if (!m_errorDetail.isEmpty()) {
            auto *detail = plainLabel(m_errorDetail, 13, false, DS::tertiary(), box);
            detail->setAlignment(Qt::AlignCenter);
            column->addWidget(detail);
        }
        auto *retry = new DigestPillButton(copy(L::retry), box);
        connect(retry, &QPushButton::clicked, this, &DigestView::load);
        column->addWidget(retry, 0, Qt::AlignHCenter);
        column->addStretch();
        setContent(box);
        return;
    }
    const DigestLogic::Routing next = DigestLogic::route(m_subscription, m_vm.digestManaging(), m_vm.digestTab(), m_channels);
    if (m_routing == next)
        return;
    // One channel's feed hands over to another's in place.
    if (m_routing && m_routing->route == DigestLogic::Route::feed && next.route == DigestLogic::Route::feed) {
        if (auto *feed = qobject_cast<DigestFeedView *>(m_content)) {
            for (const DigestChannel &c : m_channels)
                if (c.key == next.feedKey) {
                    feed->setChannel(c.key, c.localizedName());
                    break;
                }
            m_routing = next;
            return;
        }
    }
    m_routing = next;
    switch (next.route) {
    case DigestLogic::Route::onboarding: {
        const DigestLogic::OnboardingStart start = DigestLogic::onboardingStart(
            DigestLogic::subscribedKeys(m_subscription),
            m_subscription && m_subscription->channels ? *m_subscription->channels : QStringList{QStringLiteral("in_app")},
            m_subscription && m_subscription->deliveryHour ? *m_subscription->deliveryHour : DigestLogic::defaultHour);
        auto *onboarding = new DigestOnboarding(m_channels, start, m_vm.digestManaging(), m_page);
        connect(onboarding, &DigestOnboarding::submitted, this, [this](QStringList keys, QStringList names, int hour) {
            saveSubscription(keys, names, hour);
        });
        connect(onboarding, &DigestOnboarding::cancelled, this, [this] { m_vm.setDigestManaging(false); });
        setContent(onboarding);
        break;
    }
    case DigestLogic::Route::daily:
        setContent(new DigestDailyView(m_vm, m_stacked, m_page));
        break;
    case DigestLogic::Route::feed:
        for (const DigestChannel &c : m_channels)
            if (c.key == next.feedKey) {
                setContent(new DigestFeedView(m_vm, c.key, c.localizedName(), m_stacked, 20, m_page));
                break;
            }
        break;
    }
}
