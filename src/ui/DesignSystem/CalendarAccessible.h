#pragma once

#include <QDate>

class CalendarGridView;

// The painted month grid to screen readers and tests: a group named by the month on show whose
// children are its 42 days, each a button named by its full date in the interface language,
// selected when it is the chosen day, focused when it holds the keyboard, and chosen by its
// press action as a click chooses it. The weekday row stays silent (the day names say it).
namespace CalendarAccessible {

// Installs the factory once per process; the grid calls it when made.
void install();
// The grid changed what it shows: `selectedBefore` is the day that read as chosen before,
// so readers hear that day and the new one change; the keyboard's day is announced when the
// grid has the focus.
void changed(CalendarGridView *view, const QDate &selectedBefore);

} // namespace CalendarAccessible
