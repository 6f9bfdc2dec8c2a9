// Loading the list of daily issues and stepping between them; only the reply to
// the latest step decides what the cards show.
#include "DigestDailyView.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/Skeletons.h"
#include "DigestLogic.h"
#include "DigestWidgets.h"
#include "Store/NativeAppState.h"
#include "Workspace/WorkspaceVM.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QCoro/QCoroTask>

using DigestWidgets::copy;
using DigestWidgets::plainLabel;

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
    m_left->setAccessibleName(copy(L::digestIssuePrevious));
    m_left->setToolTip(copy(L::digestIssuePrevious));
    m_right->setAccessibleName(copy(L::digestIssueNext));
    m_right->setToolTip(copy(L::digestIssueNext));
    m_date = plainLabel(QString(), 13, true, DS::secondary(), m_strip);
    m_date->setWordWrap(false);
    strip->addStretch();
    strip->addWidget(m_left);
    strip->addWidget(m_date);
    strip->addWidget(m_right);
    strip->addStretch();
    // Left counts up because m_dates runs from the newest issue at 0 to older ones. jump refuses
    // an index outside the list.
    connect(m_left, &QAbstractButton::clicked, this, [this] { jump(m_index + 1); });
    connect(m_right, &QAbstractButton::clicked, this, [this] { jump(m_index - 1); });
    column->addWidget(m_strip);
    column->addStretch(0);
    // These come last because refresh touches the widgets made above, and load runs up to its
    // first wait while still inside the constructor.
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

// Works in two steps, first the dates and then the issue at the first date. A failure of either
// ends in the error phase, and an empty list of dates ends it before the second request.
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
            // The view may have been closed during the wait, so self is tested after each co_await
            // before it is used.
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
        // The digest and the index are set before show, because show calls refresh, which reads
        // both.
        self->m_digest = payload;
        self->m_index = 0;
        // An issue without items gives the empty phase when it is the only one; with two or more
        // dates the phase is ready, with no cards and the strip in view.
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
    // The index moves before the reply comes, so a second quick click steps on from the new place.
    // The old digest, with its cards, stays in m_digest until then.
    m_index = index;
    // Two quick jumps take the numbers 1 and 2. When the reply to 1 arrives, the counter stands at
    // 2 and the reply is dropped, in whichever order the two come back.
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
        // The phase stays ready after a failed jump, so the strip remains and the user can step
        // away from the issue that did not load.
        self->m_jumpFailed = failed;
        self->m_digest = failed ? std::nullopt : payload;
        self->refresh();
    };
    run(QPointer<DigestDailyView>(this), &m_vm.appState(), m_dates[index], generation);
}

// Sets the widgets from the phase, the dates, the index, the digest and the failed flag alone.
// Change those first, then call this; it is cheap to reason about because it keeps no state of its
// own.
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
    // Outside the ready phase the rows stay empty, so setRows below also clears the cards of an
    // earlier issue.
    if (m_phase == Phase::ready && m_digest)
        for (const DigestEntry &e : m_digest->items.value_or(QList<DigestEntry>{}))
            rows.append(digestCardRow(e, language));
    m_list->cards()->setRows(rows);
    m_list->setVisible(m_phase == Phase::ready);
    m_strip->setVisible(m_phase == Phase::ready && m_dates.size() >= 2);
    // With no dates the size is signed and gives -1, and 0 < -1 is false, so the button is
    // disabled.
    m_left->setEnabled(m_index < m_dates.size() - 1);
    m_right->setEnabled(m_index > 0);
    // The shown digest names its own date, so during a jump the date still matches the cards.
    // After a failed one the date comes from the chosen index.
    if (!m_dates.isEmpty())
        m_date->setText(DigestLogic::formatDate(m_digest && !m_jumpFailed ? m_digest->issueDate : m_dates.value(m_index), language));
}
