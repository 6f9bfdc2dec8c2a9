/*
 * Gives assistive tools a tree for the painted grid: one group node for the widget and a button
 * node per day, created when first asked for. Nodes keep little more than a date and read the rest
 * from the calendar at each question, so they follow its state without being updated. changed()
 * turns a finished state change into events. It relies on install() having run, because it casts
 * the interface Qt returns for the view to the group node made by this factory.
 */
#include "CalendarAccessible.h"

#include "Calendar.h"
#include "DateText.h"
#include "PaintedPartAccessible.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace {

// A day is kept by its date, so the same day stays the same node while the month is on show
// and a day of another month is another node.
class DayInterface : public PressablePartInterface<CalendarGridView> {
public:
    DayInterface(CalendarGridView *view, ProductCalendar *calendar, QDate day)
        : PressablePartInterface(view), m_calendar(calendar), m_day(day)
    {
    }

    // A day node becomes invalid when its date leaves the days on show and valid again when
    // browsing brings it back.
    bool isValid() const override { return m_owner && m_calendar && index() >= 0; }
    QAccessible::Role role() const override { return QAccessible::Button; }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && isValid())
            return DateText::format(m_day, QStringLiteral("yMMMMEEEEd"), interfaceLocale());
        return {};
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // Rounds outward to whole pixels, so at widths not divisible by seven neighbouring days
        // may overlap by a pixel.
        const QRect local = m_owner->cellRect(index()).toAlignedRect();
        return QRect(m_owner->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        // Everything below reads the owner and the calendar, which may be gone for an invalid
        // node.
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        // The widget owns the real keyboard focus; the calendar tells which day stands for it.
        s.focused = m_owner->hasFocus() && m_calendar->focusedDay() == m_day;
        s.selected = m_calendar->cellState(m_day) == ProductCalendar::CellState::Selected;
        if (!m_owner->isVisible())
            s.invisible = true;
        return s;
    }


    // A day's one action is what a click does: choose it.
    void press() override { m_calendar->activate(m_day); }

    QDate day() const { return m_day; }
    int index() const { return m_calendar ? int(m_calendar->days().indexOf(m_day)) : -1; }

private:
    // Turns null when the calendar is destroyed, so a node that outlives it reports index −1 and
    // is invalid.
    QPointer<ProductCalendar> m_calendar;
    QDate m_day;
};

class GridInterface : public QAccessibleWidget {
public:
    explicit GridInterface(CalendarGridView *view) : QAccessibleWidget(view, QAccessible::Grouping) {}

    CalendarGridView *view() const { return static_cast<CalendarGridView *>(widget()); }
    // Null when the parent is not a calendar; callers test it before use.
    ProductCalendar *calendar() const { return qobject_cast<ProductCalendar *>(view()->parentWidget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && calendar())
            return calendar()->monthTitle();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return calendar() ? int(calendar()->days().size()) : 0; }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QDate> days = calendar() ? calendar()->days() : QList<QDate>();
        return index >= 0 && index < days.size() ? day(days.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Role and parent are tested first because the static_cast below verifies nothing.
        if (!child || child->role() != QAccessible::Button || child->parent() != this)
            return -1;
        return static_cast<const DayInterface *>(child)->index();
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = view()->mapFromGlobal(QPoint(x, y));
        const QList<QDate> days = calendar() ? calendar()->days() : QList<QDate>();
        // The same rectangles and order as a mouse press, so a point resolves to the day a click
        // there would choose. Gaps between rows give no child.
        for (int i = 0; i < days.size(); ++i)
            if (view()->cellRect(i).contains(local))
                return day(days.at(i));
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        const std::optional<QDate> focused = calendar() ? calendar()->focusedDay() : std::nullopt;
        // After browsing, the focused day may lie outside the month on show; then no child is
        // reported as focused.
        return view()->hasFocus() && focused && calendar()->days().contains(*focused) ? day(*focused) : nullptr;
    }

    // The calendar must exist: it is dereferenced when old days are dropped, and the callers check
    // it beforehand.
    QAccessibleInterface *day(const QDate &date) const
    {
        // Month after month of browsing leaves days behind: past a few months' worth, those
        // not on show are let go.
        if (m_days.size() >= kKeptDays && !m_days.contains(date)) {
            const QList<QDate> shown = calendar()->days();
            // Nodes of the days on show survive, so interfaces handed out for them stay the same
            // objects.
            m_days.forget([&](const QDate &d) { return !shown.contains(d); });
        }
        return m_days.part(date, [&] { return new DayInterface(view(), calendar(), date); });
    }

private:
    static constexpr qsizetype kKeptDays = 42 * 4;
    // Mutable because Qt's child queries are const, yet nodes are created while answering them.
    mutable PaintedParts<QDate> m_days;
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // Qt offers class names to each factory in turn, and null passes the object on. The parent is
    // checked too, since the group node takes its content from the calendar.
    if (className == QLatin1String("CalendarGridView") && object && object->isWidgetType()
        && qobject_cast<ProductCalendar *>(static_cast<QWidget *>(object)->parentWidget()))
        return new GridInterface(static_cast<CalendarGridView *>(object));
    return nullptr;
}

} // namespace

namespace CalendarAccessible {

void install()
{
    installAccessibleFactoryOnce(factory);
}

void changed(CalendarGridView *view, const QDate &selectedBefore)
{
    // With no assistive tool connected, this avoids building nodes nobody reads.
    if (!QAccessible::isActive() || !view)
        return;
    auto *grid = static_cast<GridInterface *>(QAccessible::queryAccessibleInterface(view));
    ProductCalendar *calendar = grid ? grid->calendar() : nullptr;
    if (!calendar)
        return;
    QAccessibleEvent named(view, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessible::State selection;
    // In a state change event the flag names which state changed, not its new value, so one mask
    // serves both the day losing the selection and the day gaining it.
    selection.selected = true;
    const QDate selectedNow = calendar->draft().toLocalTime().date();
    if (selectedBefore != selectedNow) {
        for (const QDate &date : {selectedBefore, selectedNow}) {
            // A day outside the month on show has no child in the tree and is passed over.
            if (!date.isValid() || !calendar->days().contains(date))
                continue;
            QAccessibleStateChangeEvent event(grid->day(date), selection);
            QAccessible::updateAccessibility(&event);
        }
        QAccessibleEvent within(view, QAccessible::SelectionWithin);
        QAccessible::updateAccessibility(&within);
    }
    // Sent last, after the name and selection events.
    if (QAccessibleInterface *focused = grid->focusChild()) {
        QAccessibleEvent focus(focused, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

} // namespace CalendarAccessible
