// Paging through a channel's feed: a page asked for, its reply applied only while
// it still belongs to the channel shown, a failed page offered again.
#include "DigestFeedView.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/LoadingDots.h"
#include "DesignSystem/Skeletons.h"
#include "DigestWidgets.h"
#include "Store/NativeAppState.h"
#include "Workspace/WorkspaceVM.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QCoro/QCoroTask>

using DigestWidgets::copy;
using DigestWidgets::plainLabel;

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
    // Comes last because it loads the first page at once, and refresh then sets the visibility of
    // the widgets built above.
    setChannel(channelKey, channelName);
}

void DigestFeedView::setChannel(const QString &channelKey, const QString &channelName)
{
    m_channelName = channelName;
    // The ticket returned here goes unused: loadPage takes its own and reads the channel back from
    // the pager, so this call has to come first.
    m_pager.begin(channelKey, true); // marks the channel before the first reply
    loadPage(true);
}

void DigestFeedView::setStacked(bool stacked)
{
    m_skeleton->setStacked(stacked);
    m_list->setStacked(stacked);
}

// Starts one load. The ticket fixes the channel and cursor, the loading state shows at once, and
// the request goes on after this method has returned. A second call while one is running makes the
// earlier ticket stale, so the later call wins.
void DigestFeedView::loadPage(bool reset)
{
    const DigestLogic::FeedPager::Ticket ticket = m_pager.begin(m_pager.channel(), reset);
    refresh();
    // The coroutine gets all it needs as parameters, which live in its own frame; captures would
    // belong to this lambda object, which is gone once loadPage returns.
    auto run = [](QPointer<DigestFeedView> self, NativeAppState *store, DigestLogic::FeedPager::Ticket ticket,
                  int limit) -> QCoro::Task<void> {
        DigestFeedResponse reply;
        bool failed = false;
        // An exception from the request becomes a flag, so success and failure pass the same
        // checks below.
        try {
            auto task = store->digestFeed(limit, ticket.cursor, ticket.channel, NativeLocalization::currentLanguage().apiCode());
            reply = co_await std::move(task);
        } catch (...) {
            failed = true;
        }
        // The view may have been deleted during the wait, so the pointer is tested before anything
        // of it is touched.
        if (!self)
            co_return;
        const bool applied = failed ? self->m_pager.fail(ticket) : self->m_pager.apply(ticket, reply);
        if (applied)
            self->refresh();
    };
    run(QPointer<DigestFeedView>(this), &m_vm.appState(), ticket, m_pageSize);
}

// Derives what shows from the pager alone, so it can run after any change of state. With no items
// and a load running the skeleton shows; with 20 items listed and a load running, the dots show
// below them instead.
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
    // When a later page fails, the cards stay and this title carries the error; the second line
    // belongs to the empty state alone.
    m_title->setVisible(empty || failed);
    m_title->setText(failed ? copy(L::digestLoadError) : copy(L::digestEmptyFeed));
    m_text->setVisible(empty);
    m_text->setText(m_channelName + QStringLiteral(" · ") + copy(L::digestEmptyFeedText));
    m_more->setVisible(m_pager.canLoadMore());
    m_retry->setVisible(failed);
}
