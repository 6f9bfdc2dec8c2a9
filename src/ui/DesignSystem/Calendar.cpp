/*
 * Lets the user pick one date from a painted month. The outer widget holds the state: the draft,
 * an optional month browsed to, and the day with keyboard focus. The inner grid stores no dates
 * and sends presses and keys to activate() and moveFocus(). Painting and hit testing both ask
 * days() afresh, so a cell index has meaning only for the month on show. State is stored before
 * CalendarAccessible::changed() is called, because that call reads it back.
 */
#include "Calendar.h"

#include "CalendarAccessible.h"
#include "DateText.h"
#include "DS.h"
#include "KitIconButton.h"
#include "Support/Clock.h"
#include "Texts/NativeLocalization.h"
#include "Theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kHeaderHeight = 32;
constexpr int kStackSpacing = 4;
constexpr int kWeekdayHeight = 24;
constexpr int kDayHeight = 32;
constexpr int kRowSpacing = 4;
} // namespace

namespace CalendarGrid {

QDate monthStart(const QDate &date)
{
    return date.isValid() ? QDate(date.year(), date.month(), 1) : date;
}

QList<QDate> days(const QDate &month, int firstWeekday)
{
    QList<QDate> out;
    if (!month.isValid())
        return out;
    // Counts the cells before the 1st. If the 1st has weekday number 4 and weeks start at 2, two
    // days of the previous month come first; for number 1 the added 7 turns −1 into 6.
    const int offset = (DateText::weekdayNumber(month) - firstWeekday + 7) % 7;
    out.reserve(kCells);
    for (int i = 0; i < kCells; ++i) {
        const QDate d = month.addDays(i - offset);
        // Dates beyond QDate's range are dropped, so the list can be shorter than 42; loops go by
        // its size, not by kCells.
        if (d.isValid())
            out.append(d);
    }
    return out;
}

QStringList weekdays(const QStringList &sundayFirst, int firstWeekday)
{
    const int n = int(sundayFirst.size());
    QStringList out;
    // With firstWeekday 2, i = 0 picks index 1 and i = 6 wraps to index 0. The second modulo keeps
    // the index from going negative, and an empty list never reaches the division by n.
    for (int i = 0; i < n; ++i)
        out.append(sundayFirst[((firstWeekday + i - 1) % n + n) % n]);
    return out;
}

} // namespace CalendarGrid

QLocale interfaceLocale()
{
    return NativeLocalization::currentLanguage().locale();
}

ProductCalendar::ProductCalendar(const QDateTime &draft, CopyLookup copy, QWidget *parent)
    : QWidget(parent), m_draft(draft), m_copy(std::move(copy))
{
    auto *prev = new KitIconButton(AppIcon::CaretLeft, 16, QSize(32, 32), DS::secondary(), this);
    auto *next = new KitIconButton(AppIcon::CaretRight, 16, QSize(32, 32), DS::secondary(), this);
    // The parameter has been moved from, so the member is tested. Calling an empty std::function
    // would throw.
    if (m_copy) {
        prev->setAccessibleName(m_copy(L::pickerPreviousMonth));
        next->setAccessibleName(m_copy(L::pickerNextMonth));
    }
    connect(prev, &QAbstractButton::clicked, this, [this] { navigate(-1); });
    connect(next, &QAbstractButton::clicked, this, [this] { navigate(1); });
    m_prev = prev;
    m_next = next;
    m_grid = new CalendarGridView(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(kHeaderHeight + kStackSpacing + m_grid->sizeHint().height());
}

QDate ProductCalendar::today() const
{
    return Clock::shared().now().toLocalTime().date();
}

void ProductCalendar::setDraft(const QDateTime &draft)
{
    // An equal draft changes nothing, not even a browsed month. This also ends the loop when a
    // listener of draftChanged writes the same value back.
    if (draft == m_draft)
        return;
    // Taken before the draft is overwritten, since changed() compares the old day with the new
    // one.
    const QDate before = m_draft.toLocalTime().date();
    m_draft = draft;
    m_month = CalendarGrid::monthStart(draft.toLocalTime().date());
    update();
    m_grid->update();
    CalendarAccessible::changed(m_grid, before);
    emit draftChanged(m_draft);
}

QDate ProductCalendar::displayedMonth() const
{
    // Without a browsed month the view follows the draft.
    return m_month.value_or(CalendarGrid::monthStart(m_draft.toLocalTime().date()));
}

QList<QDate> ProductCalendar::days() const
{
    return CalendarGrid::days(displayedMonth(), DateText::firstWeekday(interfaceLocale()));
}

QStringList ProductCalendar::weekdaySymbols() const
{
    const QLocale locale = interfaceLocale();
    return CalendarGrid::weekdays(DateText::narrowWeekdaySymbols(locale), DateText::firstWeekday(locale));
}

QString ProductCalendar::monthTitle() const
{
    return DateText::format(displayedMonth(), QStringLiteral("yMMMM"), interfaceLocale());
}

void ProductCalendar::navigate(int deltaMonths)
{
    const QDate moved = displayedMonth().addMonths(deltaMonths);
    // Stepping starts from the 1st, so a month's length never shortens the result. A step beyond
    // the valid range clears the browsed month and the view returns to the draft's.
    m_month = moved.isValid() ? std::optional(CalendarGrid::monthStart(moved)) : std::nullopt;
    update();
    m_grid->update();
    // The draft did not move, so its own day is passed as the one chosen before and no selection
    // change is announced.
    CalendarAccessible::changed(m_grid, m_draft.toLocalTime().date());
}

void ProductCalendar::activate(const QDate &day)
{
    // Set before setDraft(), which announces the focused day to screen readers.
    m_focusedDay = day;
    // The time of day is lost here: a draft of 14:30 becomes the first moment of the chosen day.
    setDraft(day.startOfDay());
    // Still needed after setDraft(), which returns early for an unchanged draft. Pressing the
    // chosen day where it shows as a neighbour in a browsed month must bring its own month into
    // view.
    m_month = CalendarGrid::monthStart(day);
    update();
    m_grid->update();
}

void ProductCalendar::moveFocus(int deltaDays)
{
    const QDate from = m_focusedDay.value_or(m_draft.toLocalTime().date());
    const QDate n = from.addDays(deltaDays);
    if (!n.isValid())
        return;
    // The view follows the focus: one day on from 31 March shows April. After browsing with the
    // arrows, a key press likewise returns to the focused day's month.
    m_month = CalendarGrid::monthStart(n);
    m_focusedDay = n;
    update();
    m_grid->update();
    CalendarAccessible::changed(m_grid, m_draft.toLocalTime().date());
}

ProductCalendar::CellState ProductCalendar::cellState(const QDate &day) const
{
    // The order of the tests is the precedence. The chosen day reads as Selected even in a
    // neighbouring month, and today shown in another month reads as Outside.
    if (day == m_draft.toLocalTime().date())
        return CellState::Selected;
    if (CalendarGrid::monthStart(day) != displayedMonth())
        return CellState::Outside;
    if (day == today())
        return CellState::Today;
    return CellState::Plain;
}

ProductCalendar::CellLook ProductCalendar::cellLook(const QDate &day, bool dark) const
{
    // The focus tint shows only while the grid has the keyboard, and the chosen day's solid
    // background takes its place.
    const bool focused = m_grid->hasFocus() && m_focusedDay == day;
    const QColor idle = focused ? DS::hover().resolve(dark) : QColor(Qt::transparent);
    switch (cellState(day)) {
    case CellState::Selected:
        return {DS::onAction().resolve(dark), DS::ink().resolve(dark)};
    case CellState::Outside:
        return {DS::tertiary().resolve(dark), idle};
    case CellState::Today:
        return {DS::action().resolve(dark), idle};
    case CellState::Plain:
        break;
    }
    return {DS::ink().resolve(dark), idle};
}

void ProductCalendar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Filled only once, so a calendar hidden and shown again keeps its focused day.
    if (!m_focusedDay)
        m_focusedDay = m_draft.toLocalTime().date();
    // The selected day takes the keyboard when the calendar comes on screen.
    m_grid->setFocus(Qt::OtherFocusReason);
}

void ProductCalendar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    // At a width of 252 the right arrow starts at 220 and the left one at 180, with 8 pixels
    // between them. The title in paintEvent() stops 8 pixels before the left arrow, at 172.
    m_next->move(w - 32, 0);
    m_prev->move(w - 64 - 8, 0);
    m_grid->setGeometry(0, kHeaderHeight + kStackSpacing, w, m_grid->sizeHint().height());
}

void ProductCalendar::paintEvent(QPaintEvent *)
{
    const int w = width();
    QPainter p(this);
    p.setPen(DS::ink().current());
    p.setFont(DS::font(13, GeneratedFontWeights::semibold));
    p.drawText(QRectF(0, 0, w - 80, kHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft, monthTitle());
}

CalendarGridView::CalendarGridView(ProductCalendar *calendar)
    : QWidget((CalendarAccessible::install(), calendar)), m_calendar(calendar)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize CalendarGridView::sizeHint() const
{
    // 252 by 240: the weekday row's 24 plus six rows of 32 with a gap of 4 each, which is where
    // the last row of cellRect() ends.
    return {7 * 36, kWeekdayHeight + 6 * (kDayHeight + kRowSpacing)};
}

QRectF CalendarGridView::cellRect(int index) const
{
    const qreal colW = width() / 7.0;
    const int row = index / 7;
    // Index 9 is column 2 of row 1, with its top at 24 + 4 + 36 = 64. Columns touch each other,
    // while rows leave 4 pixels that belong to no day.
    return QRectF((index % 7) * colW, kWeekdayHeight + kRowSpacing + row * (kDayHeight + kRowSpacing), colW, kDayHeight);
}

void CalendarGridView::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    const QLocale locale = interfaceLocale();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(DS::caption());
    const qreal colW = width() / 7.0;
    const QStringList symbols = m_calendar->weekdaySymbols();
    p.setPen(DS::tertiary().resolve(dark));
    for (int i = 0; i < symbols.size(); ++i)
        p.drawText(QRectF(i * colW, 0, colW, kWeekdayHeight), Qt::AlignCenter, symbols[i]);
    const QList<QDate> days = m_calendar->days();
    for (int i = 0; i < days.size(); ++i) {
        const ProductCalendar::CellLook look = m_calendar->cellLook(days[i], dark);
        const QRectF cell = cellRect(i);
        if (look.background.alpha() > 0) {
            QPainterPath shape;
            shape.addRoundedRect(cell, 8, 8);
            p.fillPath(shape, look.background);
        }
        p.setPen(look.text);
        p.drawText(cell, Qt::AlignCenter, DateText::format(days[i], QStringLiteral("d"), locale));
    }
}

void CalendarGridView::mousePressEvent(QMouseEvent *event)
{
    const QList<QDate> days = m_calendar->days();
    for (int i = 0; i < days.size(); ++i) {
        // Neighbouring columns share an edge, and the first match takes it.
        if (cellRect(i).contains(event->position())) {
            m_calendar->activate(days[i]);
            return;
        }
    }
    // Presses on the weekday row or in a row gap go to the base class, which leaves them for the
    // parent.
    QWidget::mousePressEvent(event);
}

void CalendarGridView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        // Seven days keep the column and change the row.
        m_calendar->moveFocus(-7);
        break;
    case Qt::Key_Down:
        m_calendar->moveFocus(7);
        break;
    case Qt::Key_Left:
        m_calendar->moveFocus(-1);
        break;
    case Qt::Key_Right:
        m_calendar->moveFocus(1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        m_calendar->activate(m_calendar->focusedDay().value_or(m_calendar->draft().toLocalTime().date()));
        break;
    default:
        QWidget::keyPressEvent(event);
        // Leaves without accept(), so keys not used here can travel on to the parent.
        return;
    }
    event->accept();
}

void CalendarGridView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The focus tint depends on hasFocus(), so gaining and losing focus both need a repaint.
    update();
    CalendarAccessible::changed(this, m_calendar->draft().toLocalTime().date());
}

void CalendarGridView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}
