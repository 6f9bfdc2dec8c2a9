"""Todo: with the keyboard on the panel's list, the arrow keys move between to-dos and Space
completes the current one (and reopens it again), as the click on its circle does; Return
opens the current one in the detail panel."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

TITLES = ("Pack the flares", "Chart the reef")


def status(d, title):
    rows = d.rows("SELECT status FROM deferred_items WHERE title = ?", (title,))
    return rows[0]["status"] if rows else None


def tab_open(d, title):
    return any(d.extents(b)[1] < 50 for b in d.find_all(title, "push button"))


def story(d):
    d.click("Todo", "push button")
    d.eventually("the Todo panel", d.panel_add, 10)
    for title in TITLES:
        d.add_in_panel(None, title)
        d.check(status(d, title) == "pending", f"{title} stored as {status(d, title)!r}, not pending")
        d.panel_back("Todo")
    # The newest first: the reef on top, the flares below it.
    d.click(d.find(TITLES[1], "list item"))
    d.eventually("the keyboard on the list", lambda: d.focused() is not None
                 and d.role(d.focused()) in ("list", "list item"), 5)
    d.key("Home")
    d.eventually("the reef the current to-do", lambda: d.name_of(d.focused()) == TITLES[1], 5)
    d.key("Down")
    d.eventually("the flares the current to-do", lambda: d.name_of(d.focused()) == TITLES[0], 5)
    d.key("space")
    d.eventually("Space to complete the current to-do", lambda: status(d, TITLES[0]) == "completed", 10)
    d.check(status(d, TITLES[1]) == "pending", "Space completed another to-do than the current one")
    d.key("space")
    d.eventually("Space again to reopen it", lambda: status(d, TITLES[0]) == "pending", 10)
    d.check(not tab_open(d, TITLES[0]), "the flares were open in the detail panel before Return")
    d.key("Return")
    d.eventually("Return to open the current to-do", lambda: tab_open(d, TITLES[0]), 10)


run(story)
