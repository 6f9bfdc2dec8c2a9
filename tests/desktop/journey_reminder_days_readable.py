"""Todo: the reminder's calendar reaches assistive technology. Each day of the month grid is a
button named by its full date, the chosen day reads as selected, and pressing a day through
its action chooses it, as a click does: the reminder stored is on that day."""
import datetime
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

TITLE = "Signal the ferry"


def full_date(day):
    return f"{day:%A}, {day:%B} {day.day}, {day.year}"


def story(d):
    d.panel_sheet("Todo")
    d.click(d.sheet_field("New item"))
    d.type(TITLE)
    d.click("Reminder", "push button")
    d.find("Hour: Increase", "push button", timeout=10)

    today = datetime.date.today()
    first = d.eventually("a day of the calendar named by its full date",
                         lambda: d.find_all(full_date(today)), 10)[0]
    grid = first.get_parent()
    days = [grid.get_child_at_index(i) for i in range(grid.get_child_count())]
    d.check(len(days) == 42, f"the grid holds {len(days)} days, not six weeks of seven")
    named = {d.name_of(n): n for n in days}
    # The grid runs from the first weekday on or before the first of the month.
    month_start = today.replace(day=1)
    lead = (month_start.weekday() + 1) % 7  # weeks start on Sunday in English
    expected = [full_date(month_start + datetime.timedelta(days=i - lead)) for i in range(42)]
    d.check([d.name_of(n) for n in days] == expected,
            f"the days are named {[d.name_of(n) for n in days][:9]}…, not {expected[:9]}…")
    d.check(all(d.role(n) == "push button" for n in days), f"the days read as {sorted({d.role(n) for n in days})}")
    d.check(d.is_(named[full_date(today)], "SELECTED"), "today, the reminder's first day, does not read as selected")
    d.check(sum(d.is_(n, "SELECTED") for n in days) == 1, "more than one day reads as selected")
    x, y, w, h = d.extents(named[full_date(today)])
    d.check(w > 10 and h > 10, f"today's cell has no place on screen: {(x, y, w, h)}")

    # Press another day of the grid through its action.
    chosen = today + datetime.timedelta(days=2)
    if full_date(chosen) not in named:
        chosen = today - datetime.timedelta(days=2)
    target = named[full_date(chosen)]
    action = target.get_action_iface()
    d.check(action is not None and action.get_n_actions() >= 1, "a day offers no action")
    action.do_action(0)
    d.eventually("the pressed day to read as selected", lambda: d.is_(target, "SELECTED"), 5)
    d.check(not d.is_(named[full_date(today)], "SELECTED"), "today still reads as selected")

    d.click("Apply", "push button")
    d.click("Create item", "push button")
    rows = d.eventually("the to-do stored with its reminder",
                        lambda: d.rows("SELECT remind_at FROM deferred_items WHERE title = ? AND remind_at IS NOT NULL",
                                       (TITLE,)), 15)
    stored = datetime.datetime.fromisoformat(rows[0]["remind_at"].replace("Z", "+00:00")).astimezone().date()
    d.check(stored == chosen, f"the reminder was stored for {stored}, not the pressed {chosen}")


run(story)
