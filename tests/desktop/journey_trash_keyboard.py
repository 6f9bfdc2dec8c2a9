"""Trash, keyboard only: Tab reaches the trashed entries, the Menu key opens an entry's menu, whose
Restore the keyboard can choose (the entry is back in the library), and Return opens the entry the
keyboard is on in the detail panel, as a click does."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

TITLE = "Harbour notes"


def trashed(d):
    return d.rows("SELECT deleted_at FROM library_items WHERE title = ? AND deleted_at IS NOT NULL", (TITLE,))


def trash_the_link(d):
    d.click(d.find(TITLE, "list item", timeout=10), button=3)
    d.click(d.find("Move to Trash", "push button", timeout=5))
    d.eventually("the link in the trash", lambda: trashed(d), 15)
    d.click("Trash", "push button")
    d.eventually("the trashed link listed", lambda: d.shows(TITLE, "list item"), 10)
    d.refocus()


def tab_to_entry(d):
    d.tab_until(f"the trashed {TITLE!r}", lambda f: d.role(f) == "list item" and d.name_of(f) == TITLE)


def story(d):
    d.save_link(TITLE, "https://harbour.example.org/notes")

    trash_the_link(d)
    tab_to_entry(d)
    d.choose_by_keys("Restore", f"the trashed {TITLE!r}")
    d.eventually("the link restored from the keyboard", lambda: not trashed(d), 15)

    d.click("Library", "push button")
    trash_the_link(d)
    tab_to_entry(d)
    d.key("Return")
    d.eventually(f"the trashed {TITLE!r} opened in the detail panel by Return",
                 lambda: any(d.extents(b)[1] < 50 and d.extents(b)[0] > 400 for b in d.find_all(TITLE, "push button")), 10)


run(story)
