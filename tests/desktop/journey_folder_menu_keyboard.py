"""Sidebar, keyboard only: the arrows reach a folder of the folder tree, the Menu key opens that
folder's menu, Rename folder chosen from the keyboard opens its sheet, and the name typed there is
stored."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.choose_add("Folder")
    d.click(d.sheet_field("New folder"))
    d.type("Harbour")
    d.click("Create item", "push button")
    d.eventually("the folder stored", lambda: d.rows("SELECT id FROM favorite_folders WHERE name = 'Harbour'"), 15)
    d.eventually("the folder in the sidebar", lambda: d.shows("Harbour", "list item"), 10)
    d.refocus()

    row = None
    for _ in range(40):
        d.key("Tab")
        d.settle(0.25)
        f = d.focused()
        if f is not None and d.role(f) == "list item" and d.name_of(f.get_parent()) == "Folder":
            row = f
            break
    d.check(row is not None, "Tab never reached the folder tree")
    for _ in range(4):
        f = d.focused()
        if f is not None and d.name_of(f) == "Harbour":
            break
        d.key("Down")
        d.settle(0.3)
    d.check(d.name_of(d.focused()) == "Harbour", f"the arrows never reached Harbour (on {d.name_of(d.focused())!r})")

    d.key("Menu")
    d.eventually("the folder's menu open", lambda: d.shows("Rename folder", "push button"), 5)
    for _ in range(4):
        f = d.focused()
        if f is not None and d.name_of(f) == "Rename folder":
            break
        d.key("Down")
        d.settle(0.2)
    d.key("Return")
    field = d.sheet_field("Rename folder")
    d.click(field)
    d.key("ctrl+a")
    d.type("Harbour charts")
    d.key("Return")
    d.eventually("the new name stored", lambda: d.rows("SELECT id FROM favorite_folders WHERE name = 'Harbour charts'"), 15)


run(story)
