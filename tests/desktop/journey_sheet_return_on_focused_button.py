"""Sheets: Return presses the button that has the keyboard. A new folder's name typed, Tab to
Cancel and Return: the sheet closes and no folder is made. Tab from the deletion question's Cancel
to its Delete button and Return: the folder is deleted. Tab walks the footer left to right."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def tab_to(d, name, limit=8):
    """Tab until the button named `name` has the keyboard; the names passed on the way."""
    passed = []
    for _ in range(limit):
        d.key("Tab")
        d.settle(0.2)
        focus = d.focused()
        passed.append(d.name_of(focus) if focus else None)
        if focus is not None and d.name_of(focus) == name and d.role(focus) == "push button":
            return passed
    raise AssertionError(f"Tab never reached {name}: {passed}")


def folders(d, name):
    return d.rows("SELECT id FROM favorite_folders WHERE name = ?", (name,))


def story(d):
    d.choose_add("Folder")
    d.click(d.sheet_field("New folder"))
    d.type("Not wanted")
    passed = tab_to(d, "Cancel")
    d.check("Create item" not in passed, f"Tab reached Create item before Cancel, left of it: {passed}")
    d.key("Return")
    d.eventually("the sheet closed", lambda: not d.shows("New folder", "dialog"), 5)
    d.settle(1.0)
    d.check(not folders(d, "Not wanted"), "Return on the focused Cancel made the folder")
    d.refocus()

    d.choose_add("Folder")
    d.click(d.sheet_field("New folder"))
    d.type("Harbour")
    d.key("Return")
    d.eventually("the folder stored", lambda: folders(d, "Harbour"), 15)
    d.refocus()
    d.click(d.find("Harbour", "list item"), button=3)
    d.click(d.find("Delete folder", "push button", timeout=5))
    d.find("Delete folder", "dialog", timeout=10)
    tab_to(d, "Delete folder")
    d.key("Return")
    d.eventually("the folder deleted by Return on the focused Delete button", lambda: not folders(d, "Harbour"), 15)


run(story)
