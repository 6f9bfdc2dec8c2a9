"""Read Later and Todo panels, keyboard only once the entry is stored: Tab reaches the panel's
list, the Menu key opens the current entry's menu, and an entry chosen there from the keyboard is
done: a Later entry marked as read, a to-do moved to the trash."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

CASES = (
    # sidebar entry, the list's name, the entry's title, the menu's entry, what it leaves stored
    ("Read Later", "Later", "Tide tables", "Mark as read",
     "SELECT id FROM deferred_items WHERE title = ? AND status = 'completed'"),
    ("Todo", "Todo", "Pack the flares", "Move to Trash",
     "SELECT id FROM deferred_items WHERE title = ? AND deleted_at IS NOT NULL"),
)


def story(d):
    for entry, list_name, title, choice, done in CASES:
        d.click(entry, "push button")
        d.click(d.eventually(f"the {entry} panel", d.panel_add, 10)[0])
        fields = d.editable_texts(root=d.find("New item", "dialog"))
        d.click(fields[0])
        d.type(title)
        d.click(fields[1])
        d.type("https://example.org/tides")
        d.click("Create item", "push button")
        d.eventually(f"{title} stored", lambda: d.rows("SELECT id FROM deferred_items WHERE title = ?", (title,)), 15)
        d.refocus()
        d.panel_back(entry)
        d.eventually(f"{title} listed in the panel", lambda: d.shows(title, "list item"), 10)

        reached = False
        for _ in range(40):
            d.key("Tab")
            d.settle(0.25)
            f = d.focused()
            if f is not None and d.name_of(f) == title and d.name_of(f.get_parent()) == list_name:
                reached = True
                break
        d.check(reached, f"Tab never reached {title!r} in the {entry} panel")

        d.key("Menu")
        d.eventually(f"the menu of {title!r} open", lambda: d.shows(choice, "push button"), 5)
        for _ in range(4):
            f = d.focused()
            if f is not None and d.name_of(f) == choice:
                break
            d.key("Down")
            d.settle(0.2)
        d.check(d.name_of(d.focused()) == choice, f"the arrows never reached {choice!r} in the menu")
        d.key("Return")
        d.eventually(f"{choice!r} done on {title!r}", lambda: d.rows(done, (title,)), 15)
        d.key("Escape")
        d.move(900, 600)
        d.eventually("the panel gone", lambda: not d.panel_add(), 10)


run(story)
