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
        d.add_in_panel(entry, title, "https://example.org/tides")
        d.panel_back(entry)
        d.eventually(f"{title} listed in the panel", lambda: d.shows(title, "list item"), 10)

        d.tab_until(f"{title!r} in the {entry} panel",
                    lambda f: d.name_of(f) == title and d.name_of(f.get_parent()) == list_name)
        d.choose_by_keys(choice, repr(title))
        d.eventually(f"{choice!r} done on {title!r}", lambda: d.rows(done, (title,)), 15)
        d.key("Escape")
        d.move(900, 600)
        d.eventually("the panel gone", lambda: not d.panel_add(), 10)


run(story)
