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
    for _ in range(40):
        d.key("Tab")
        d.settle(0.25)
        f = d.focused()
        if f is not None and d.role(f) == "list item" and d.name_of(f) == TITLE:
            return
    raise AssertionError(f"Tab never reached the trashed {TITLE!r}")


def story(d):
    d.choose_add("Link")
    sheet = d.find("New link", "dialog", timeout=10)
    fields = d.wait_for("the link's fields", lambda: len(d.editable_texts(root=sheet)) >= 2 and d.editable_texts(root=sheet), 5)
    d.click(fields[0])
    d.type(TITLE)
    d.click(fields[1])
    d.type("https://harbour.example.org/notes")
    d.click("Create item", "push button")
    d.eventually("the link stored", lambda: d.stored_items("link"), 15)
    d.refocus()

    trash_the_link(d)
    tab_to_entry(d)
    d.key("Menu")
    d.eventually("the entry's menu open", lambda: d.shows("Restore", "push button"), 5)
    for _ in range(4):
        f = d.focused()
        if f is not None and d.name_of(f) == "Restore":
            break
        d.key("Down")
        d.settle(0.2)
    d.key("Return")
    d.eventually("the link restored from the keyboard", lambda: not trashed(d), 15)

    d.click("Library", "push button")
    trash_the_link(d)
    tab_to_entry(d)
    d.key("Return")
    d.eventually(f"the trashed {TITLE!r} opened in the detail panel by Return",
                 lambda: any(d.extents(b)[1] < 50 and d.extents(b)[0] > 400 for b in d.find_all(TITLE, "push button")), 10)


run(story)
