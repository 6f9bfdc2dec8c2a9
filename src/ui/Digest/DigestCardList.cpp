// The card list's behaviour: the top card kept in place through a re-layout, the
// pointer's hover and clicks, saving a card for later or into the library.
#include "DigestCardList.h"

#include "DigestLogic.h"
#include "DigestWidgets.h"
#include "DesignSystem/KitButton.h"
#include "Store/NativeAppState.h"
#include "Workspace/WorkspaceVM.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <QScrollBar>
#include <QCoro/QCoroTask>

using DigestWidgets::copy;

// The model and the delegate are children of the list and are freed with it. The workspace is held
// by reference, so it has to outlive the list; the coroutines below take a QPointer to it instead.
DigestCardList::DigestCardList(WorkspaceVM &vm, bool stacked, QWidget *parent)
    : QListView(parent), m_vm(vm), m_model(new DigestCardModel(&vm.appState(), this)),
      m_delegate(new DigestCardDelegate(this, stacked))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is down, and the hover looks,
    // cursor and tooltips would not follow the pointer.
    setMouseTracking(true);
    // setStacked adds a pixel offset to the scroll bar's value, which is right only while that
    // value counts pixels and not items.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    // A card's geometry is worked out from its item's width, so a resized view has to lay its
    // items out again.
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
    // Taken before the delegate changes, since the old height is needed to tell what share of the
    // card was scrolled past.
    const QRect before = top.isValid() ? visualRect(top) : QRect();
    m_delegate->setStacked(stacked);
    // The layout runs now and not later, so that visualRect below reads the card's new place. The
    // rows themselves do not change, so the index stays good.
    doItemsLayout();
    if (!top.isValid() || before.height() <= 0)
        return;
    const QRect after = visualRect(top);
    // The share scrolled past is carried over to the new height. With before.top() at -30, an old
    // height of 120 and a new one of 200, past is 30 * 200 / 120 = 50. Adding after.top() to the
    // scroll value brings the card's top to the viewport's edge, and 50 more leaves it at -50. The
    // product is taken in 64 bits so that it cannot overflow an int.
    const int past = int(qint64(-before.top()) * after.height() / before.height());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + after.top() + past);
}

// The row and the part are separate answers: a point inside an item but outside its card gives a
// valid row with Part::none. Any other part means that the row is valid, which hover relies on.
DigestCardList::Part DigestCardList::partAt(const QPoint &pos, int *row) const
{
    const QModelIndex index = indexAt(pos);
    if (row)
        *row = index.isValid() ? index.row() : -1;
    if (!index.isValid())
        return Part::none;
    const QRect item = visualRect(index);
    const DigestCardGeometry g = digestCardGeometry(m_model->rows().at(index.row()), item.width(), m_delegate->stacked());
    // The geometry is in the item's own coordinates, so the point is moved there; partRect makes
    // the opposite move.
    const QPoint local = pos - item.topLeft();
    if (g.title.contains(local))
        return Part::title;
    if (g.source.contains(local))
        return Part::source;
    if (g.later.contains(local))
        return Part::later;
    if (g.favorite.contains(local))
        return Part::favorite;
    // The card is tested last, so a point that lies in both the card and one of its pieces is
    // reported as the piece.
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
    // The later button shows the hand only in laterNone, the one state in which saveForLater acts.
    // Reading the row here needs no check, as a part other than none comes with a valid row.
    const bool active = part == Part::title || part == Part::source || part == Part::favorite
                        || (part == Part::later && m_model->later(m_model->rows().at(row).id) == DigestCardModel::laterNone);
    viewport()->setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A pending save still reads as an offer to save; the tooltip changes once the state is
    // laterSaved.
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
    // Only a left press writes m_pressRow. Another button leaves Part::none, for which activate
    // does nothing.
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
    // The press is copied and cleared before activate runs, so it is already spent when a tab or a
    // sheet opens.
    m_pressPart = Part::none;
    m_pressRow = -1;
    hover(event->position().toPoint(), false);
    // A click acts where it began and ended on the same piece.
    if (part == pressed && row == pressedRow)
        activate(row, part);
}

void DigestCardList::leaveEvent(QEvent *event)
{
    // No move event follows once the pointer is gone, so the hover look has to be dropped here.
    m_delegate->setHover(-1, Part::none, false);
    QListView::leaveEvent(event);
}

// The keyboard walks the cards with Up and Down and a card's title and two buttons with Left and
// Right; Return or Space acts on the piece as a click does.
void DigestCardList::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    // setCurrentIndex leads to currentChanged, which already puts the key focus on the title. The
    // check after it serves a row that was current before but has no key part.
    if (!currentIndex().isValid() && m_model->rowCount() > 0)
        setCurrentIndex(m_model->index(0));
    if (currentIndex().isValid() && m_delegate->keyPart(currentIndex().row()) == Part::none)
        m_delegate->setKeyPart(currentIndex().row(), Part::title);
    viewport()->update();
}

void DigestCardList::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void DigestCardList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    // Each newly current card starts at its title: Down from one card's later button lands on the
    // next card's title, not on its later button.
    m_delegate->setKeyPart(current.isValid() ? current.row() : -1, current.isValid() ? Part::title : Part::none);
}

void DigestCardList::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    // Keys with Shift, Ctrl or another modifier go to the base class; the keypad flag alone does
    // not count as one.
    if (!current.isValid() || event->modifiers() & ~Qt::KeypadModifier) {
        QListView::keyPressEvent(event);
        return;
    }
    const int row = current.row();
    static constexpr Part order[] = {Part::title, Part::later, Part::favorite};
    const Part part = m_delegate->keyPart(row);
    const auto at = std::find(std::begin(order), std::end(order), part);
    // A part outside the order, such as none or source, counts as the title, so Right moves from
    // it to the later button.
    const qsizetype i = at == std::end(order) ? 0 : at - std::begin(order);
    if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) {
        // The ends do not wrap. Right from the title gives 0 + 1 = 1, the later button; Left from
        // the title gives -1, held at 0; Right from the favorite button gives 3, held at 2.
        const qsizetype next = std::clamp<qsizetype>(i + (event->key() == Qt::Key_Right ? 1 : -1), 0, 2);
        m_delegate->setKeyPart(row, order[next]);
        return;
    }
    if (pressesLikeAClick(event)) {
        activate(row, order[i]);
        return;
    }
    // Up and Down end here: the base class moves the current index, and currentChanged then sets
    // the key part.
    QListView::keyPressEvent(event);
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
    // A copy, because the coroutine outlives this call and the model's rows may be replaced while
    // it waits.
    const DigestCardRow card = m_model->rows().at(row);
    if (m_model->later(card.id) != DigestCardModel::laterNone)
        return;
    // Set before the request starts, so a second click on the same card returns at the check
    // above.
    m_model->setLater(card.id, DigestCardModel::laterPending);
    // The lambda captures nothing and takes all it needs as parameters: those are copied into the
    // coroutine's frame, while captures would be gone with the lambda when this method returns.
    auto run = [](QPointer<DigestCardList> self, QPointer<WorkspaceVM> vm, DigestCardRow card) -> QCoro::Task<void> {
        bool saved = false;
        try {
            // This runs before the first wait, with the caller still on the stack, so vm needs no
            // check yet. After co_await both pointers do.
            auto task = vm->appState().createReadLaterAsync(card.title, card.link, std::nullopt, TaskPriority::normal, std::nullopt);
            saved = co_await std::move(task);
        } catch (...) {
            saved = false;
        }
        // The state is set by id, not by row, so it reaches the right card even if the rows moved
        // meanwhile. A failure goes back to laterNone, which lets the user try again.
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
    // Links are compared in the index's form, so two rows whose links share a key are both held
    // while one removal runs.
    return row >= 0 && row < m_model->rows().size() && m_removing.contains(DigestLinkIndex::key(m_model->rows().at(row).link));
}

void DigestCardList::toggleFavorite(int row)
{
    if (row < 0 || row >= m_model->rows().size() || removing(row))
        return;
    const DigestCardRow card = m_model->rows().at(row);
    const std::optional<NativeLibraryItem> record = m_model->favoritedRecord(row);
    if (!record) {
        // One sheet at a time. It deletes itself on close, which clears the QPointer and lets the
        // next click open a new one.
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
            // The link is released whether or not the removal succeeded, so the button works again
            // after a failure.
            self->m_removing.remove(link);
            // m_removing is not part of the model, so no dataChanged follows from changing it; the
            // repaint has to be asked for.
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
