#include "DigestView.h"

#include "Backend/NativeSupabaseError.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/LoadingDots.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/Skeletons.h"
#include "Store/NativeAppState.h"
#include "Texts/AppCopy.h"
#include "Workspace/WorkspaceVM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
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
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color.current());
    label->setPalette(p);
    return label;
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
    row.imageUrl = item.imageUrl.value_or(QString());
    row.link = item.url;
    return row;
}

// ---- Cards ----

void DigestCardModel::setLater(const QUuid &id, LaterState state)
{
    m_later.insert(id, state);
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            emit dataChanged(index(i), index(i), {LaterRole});
}

void DigestCardModel::setRows(QList<DigestCardRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QVariant DigestCardModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const DigestCardRow &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return row.title;
    case SummaryRole: return row.summary;
    case SourceRole: return row.source;
    case ImageRole: return row.imageUrl;
    case LinkRole: return row.link;
    case LaterRole: return int(m_later.value(row.id, laterNone));
    default: return {};
    }
}

DigestCardDelegate::DigestCardDelegate(QListView *view) : QStyledItemDelegate(view), m_view(view) {}

namespace {
constexpr int kPad = 16;
constexpr int kThumb = 96;
constexpr int kGap = 12;
constexpr int kActions = 28;

// The read-later button along the card's bottom edge.
QRect readLaterRect(const QRect &item)
{
    const QRect card = item.adjusted(0, 0, 0, -16);
    return {card.left() + kPad, card.bottom() - kPad - kActions + 4, 140, kActions - 4};
}
}

void DigestCardDelegate::request(const QString &url) const
{
    RemoteImageSource *source = RemoteImageSource::thumbnails();
    const QUrl u(url);
    if (!source || url.isEmpty() || m_pending.contains(url) || m_images.contains(url) || !DigestLogic::webLink(url))
        return;
    m_pending.insert(url);
    QPointer<QListView> view(m_view);
    QPointer<const DigestCardDelegate> self(this);
    source->load(u, kThumb * 2, m_view, [self, view, url](const QImage &image) {
        if (!self || !view)
            return;
        self->m_pending.remove(url);
        self->m_images.insert(url, image);
        view->viewport()->update();
    });
}

QSize DigestCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = std::max(200, option.rect.width() > 0 ? option.rect.width() : m_view->viewport()->width());
    const bool image = !index.data(DigestCardModel::ImageRole).toString().isEmpty();
    const int textWidth = width - 2 * kPad - (image ? kThumb + kGap : 0);
    QFont title = option.font;
    title.setPixelSize(15);
    title.setBold(true);
    QFont body = option.font;
    body.setPixelSize(13);
    const QFontMetrics tm(title), bm(body);
    const int th = tm.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, index.data(DigestCardModel::TitleRole).toString()).height();
    const QString summary = index.data(DigestCardModel::SummaryRole).toString();
    const int sh = summary.isEmpty() ? 0 : std::min(bm.lineSpacing() * 3, bm.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, summary).height()) + 6;
    const int h = std::max(image ? kThumb : 0, th + sh + bm.lineSpacing() + 6);
    return {width, h + 2 * kPad + 16 + kActions};
}

void DigestCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(0, 0, 0, -16);
    QPainterPath path;
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    const bool hover = option.state & QStyle::State_MouseOver;
    p->fillPath(path, (hover ? DS::hover() : DS::surface()).current());
    p->setPen(QPen(DS::line().current(), 1));
    p->drawPath(path);

    QRect inner = card.adjusted(kPad, kPad, -kPad, -kPad);
    const QString imageUrl = index.data(DigestCardModel::ImageRole).toString();
    if (!imageUrl.isEmpty()) {
        const QRect thumb(inner.right() - kThumb + 1, inner.top(), kThumb, kThumb);
        QPainterPath clip;
        clip.addRoundedRect(thumb, 10, 10);
        p->fillPath(clip, DS::hover().current());
        const QImage image = m_images.value(imageUrl);
        if (!image.isNull()) {
            p->save();
            p->setClipPath(clip);
            const QImage scaled = image.scaled(thumb.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            p->drawImage(thumb, scaled, QRect((scaled.width() - kThumb) / 2, (scaled.height() - kThumb) / 2, kThumb, kThumb));
            p->restore();
        } else {
            request(imageUrl);
        }
        inner.setRight(thumb.left() - kGap);
    }
    QFont title = option.font;
    title.setPixelSize(15);
    title.setBold(true);
    QFont body = option.font;
    body.setPixelSize(13);
    p->setFont(title);
    p->setPen(DS::ink().current());
    QRect used;
    p->drawText(inner, Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft, index.data(DigestCardModel::TitleRole).toString(), &used);
    int y = used.bottom() + 6;
    p->setFont(body);
    const QString summary = index.data(DigestCardModel::SummaryRole).toString();
    if (!summary.isEmpty()) {
        const QFontMetrics bm(body);
        const QRect box(inner.left(), y, inner.width(), bm.lineSpacing() * 3);
        p->setPen(DS::secondary().current());
        p->drawText(box, Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft, summary, &used);
        y = std::min(used.bottom(), box.bottom()) + 6;
    }
    const QRect later = readLaterRect(option.rect);
    const auto state = index.data(DigestCardModel::LaterRole).toInt();
    p->setPen(state == DigestCardModel::laterSaved ? DS::ink().current() : DS::secondary().current());
    p->drawText(later, Qt::AlignLeft | Qt::AlignVCenter,
                state == DigestCardModel::laterSaved ? copy(L::digestSavedLater) : copy(L::digestSaveLater));
    p->setFont(body);
    p->setPen(DS::tertiary().current());
    p->drawText(QRect(inner.left(), y, inner.width(), QFontMetrics(body).lineSpacing()), Qt::AlignLeft | Qt::AlignTop,
                QFontMetrics(body).elidedText(index.data(DigestCardModel::SourceRole).toString(), Qt::ElideRight, inner.width()));
    p->restore();
}

DigestCardList::DigestCardList(WorkspaceVM &vm, QWidget *parent) : QListView(parent), m_vm(vm), m_model(new DigestCardModel(this))
{
    setModel(m_model);
    setItemDelegate(new DigestCardDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    viewport()->setAutoFillBackground(false);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (readLaterRect(visualRect(index)).contains(m_pressPos)) {
            saveForLater(index.row());
            return;
        }
        const auto url = DigestLogic::webLink(index.data(DigestCardModel::LinkRole).toString());
        if (url)
            m_vm.openBrowserTab(*url, index.data(DigestCardModel::TitleRole).toString(), std::nullopt);
    });
}

void DigestCardList::mousePressEvent(QMouseEvent *event)
{
    m_pressPos = event->position().toPoint();
    QListView::mousePressEvent(event);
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

DigestPillButton::DigestPillButton(const QString &label, QWidget *parent) : QPushButton(label, parent)
{
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(28);
    setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 2px 16px; background: %2; color: %3; }"
                                 "QPushButton:hover { background: %4; color: %5; }")
                      .arg(DS::line().current().name(QColor::HexArgb), DS::surface().current().name(QColor::HexArgb),
                           DS::secondary().current().name(QColor::HexArgb), DS::hover().current().name(QColor::HexArgb),
                           DS::ink().current().name(QColor::HexArgb)));
}

// ---- Onboarding ----

DigestOnboarding::DigestOnboarding(const QList<DigestChannel> &channels, const DigestLogic::OnboardingStart &start,
                                   bool cancellable, QWidget *parent)
    : QWidget(parent), m_channels(channels), m_selected(start.selected)
{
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

    auto *grid = new QGridLayout;
    grid->setSpacing(16);
    int i = 0;
    for (const DigestChannel &channel : channels) {
        QString text = channel.localizedName();
        if (auto d = channel.localizedDescription(); d && !d->isEmpty())
            text += QLatin1Char('\n') + *d;
        auto *card = new QPushButton(text, this);
        card->setCheckable(true);
        card->setMinimumHeight(72);
        card->setCursor(Qt::PointingHandCursor);
        const QString key = channel.key;
        connect(card, &QPushButton::clicked, this, [this, key] { toggle(key); });
        m_cards.insert(key, card);
        grid->addWidget(card, i / 3, i % 3);
        ++i;
    }
    column->addLayout(grid);

    auto *delivery = new QVBoxLayout;
    delivery->setSpacing(12);
    delivery->addWidget(plainLabel(copy(L::digestDeliveryTitle), 11, true, DS::ink(), this));
    auto *row = new QHBoxLayout;
    m_email = new QCheckBox(copy(L::digestEmailToggle), this);
    m_email->setChecked(start.emailOn);
    row->addWidget(m_email);
    row->addStretch();
    row->addWidget(plainLabel(copy(L::digestDeliveryHour), 13, false, DS::secondary(), this));
    m_hour = new QComboBox(this);
    for (int h = 0; h < 24; ++h)
        m_hour->addItem(QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0')), h);
    m_hour->setCurrentIndex(start.hour);
    m_hour->setFixedWidth(96);
    row->addWidget(m_hour);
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
        auto *cancel = new QPushButton(copy(L::cancel), this);
        cancel->setShortcut(QKeySequence::Cancel);
        connect(cancel, &QPushButton::clicked, this, &DigestOnboarding::cancelled);
        footer->addWidget(cancel);
    }
    m_start = new QPushButton(copy(L::digestOnboardingAction), this);
    m_start->setDefault(true);
    connect(m_start, &QPushButton::clicked, this, [this] {
        if (m_submitting || m_selected.isEmpty())
            return;
        QStringList names{QStringLiteral("in_app")};
        if (m_email->isChecked())
            names << QStringLiteral("email");
        emit submitted(m_selected, names, m_hour->currentData().toInt());
    });
    footer->addWidget(m_start);
    column->addLayout(footer);
    column->addStretch();
    refresh();
}

bool DigestOnboarding::emailOn() const { return m_email->isChecked(); }
int DigestOnboarding::hour() const { return m_hour->currentData().toInt(); }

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
        it.value()->setChecked(on);
        it.value()->setEnabled(on || m_selected.size() < DigestLogic::maxChannels);
    }
    m_counter->setText(QStringLiteral("%1/%2").arg(m_selected.size()).arg(DigestLogic::maxChannels));
    m_start->setEnabled(!m_selected.isEmpty() && !m_submitting);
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
    m_list = new DigestCardList(vm, this);
    column->addWidget(m_list, 1);
    m_strip = new QWidget(this);
    auto *strip = new QHBoxLayout(m_strip);
    strip->setSpacing(12);
    m_left = new QToolButton(m_strip);
    m_left->setArrowType(Qt::LeftArrow);
    m_right = new QToolButton(m_strip);
    m_right->setArrowType(Qt::RightArrow);
    m_date = plainLabel(QString(), 13, true, DS::secondary(), m_strip);
    m_date->setWordWrap(false);
    strip->addStretch();
    strip->addWidget(m_left);
    strip->addWidget(m_date);
    strip->addWidget(m_right);
    strip->addStretch();
    connect(m_left, &QToolButton::clicked, this, [this] { jump(m_index + 1); });
    connect(m_right, &QToolButton::clicked, this, [this] { jump(m_index - 1); });
    column->addWidget(m_strip);
    column->addStretch(0);
    refresh();
    load();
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
    m_list = new DigestCardList(vm, this);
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
    if (rows.size() != m_list->cards()->rowCount() || !std::equal(rows.cbegin(), rows.cend(), m_list->cards()->rows().cbegin(),
                                                                   [](const DigestCardRow &a, const DigestCardRow &b) { return a.id == b.id; }))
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
    m_manage = new QToolButton(this);
    m_manage->setText(QStringLiteral("✎"));
    m_manage->setAutoRaise(true);
    m_manage->setFixedSize(36, 36);
    m_manage->setCursor(Qt::PointingHandCursor);
    m_manage->setAccessibleName(copy(L::digestOnboardingManage));
    m_manage->setToolTip(copy(L::digestOnboardingManage));
    connect(m_manage, &QToolButton::clicked, this, [this] { m_vm.setDigestManaging(true); });
    row->addWidget(m_manage);
    connect(&vm, &WorkspaceVM::digestChannelsChanged, this, &DigestHeaderTabs::rebuild);
    connect(&vm, &WorkspaceVM::digestTabChanged, this, &DigestHeaderTabs::refreshActive);
    rebuild();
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
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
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

void DigestView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int width = std::min(840, event->size().width());
    const bool stacked = width > 0 && width < 600;
    if (stacked != m_stacked) {
        m_stacked = stacked;
        m_routing.reset();
        route();
    }
}

void DigestView::setContent(QWidget *widget)
{
    if (m_content)
        m_content->deleteLater();
    m_content = widget;
    m_content->setMaximumWidth(840);
    // Centred, yet as wide as the column allows up to the cap.
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_layout->addWidget(m_content, 1, Qt::AlignHCenter);
}

void DigestView::load()
{
    m_phase = Phase::loading;
    m_routing.reset();
    setContent(new DigestListSkeleton(4, m_stacked, this));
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
        std::optional<DigestSubscription> saved;
        bool failed = false;
        try {
            auto put = store->digestPutSubscription(keys, channels, hour);
            saved = co_await std::move(put);
            // A reply without the keys tells nothing of what was stored: ask again.
            if (DigestLogic::subscribedKeys(saved).isEmpty()) {
                auto get = store->digestGetSubscription();
                saved = co_await std::move(get);
            }
        } catch (...) {
            failed = true;
        }
        if (onboarding) {
            onboarding->setSubmitting(false);
            onboarding->setFailed(failed || DigestLogic::subscribedKeys(saved).isEmpty());
        }
        if (!self || failed)
            co_return;
        self->m_subscription = saved;
        const bool subscribed = !DigestLogic::subscribedKeys(saved).isEmpty();
        self->m_vm.setDigestSubscribed(subscribed);
        if (subscribed)
            self->m_vm.setDigestManaging(false);
        self->m_routing.reset();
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
        auto *box = new QWidget(this);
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
        auto *onboarding = new DigestOnboarding(m_channels, start, m_vm.digestManaging(), this);
        connect(onboarding, &DigestOnboarding::submitted, this, [this](QStringList keys, QStringList names, int hour) {
            saveSubscription(keys, names, hour);
        });
        connect(onboarding, &DigestOnboarding::cancelled, this, [this] { m_vm.setDigestManaging(false); });
        setContent(onboarding);
        break;
    }
    case DigestLogic::Route::daily:
        setContent(new DigestDailyView(m_vm, m_stacked, this));
        break;
    case DigestLogic::Route::feed:
        for (const DigestChannel &c : m_channels)
            if (c.key == next.feedKey) {
                setContent(new DigestFeedView(m_vm, c.key, c.localizedName(), m_stacked, 20, this));
                break;
            }
        break;
    }
}
