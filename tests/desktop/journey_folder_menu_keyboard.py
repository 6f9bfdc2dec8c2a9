"""Sidebar, keyboard only: the arrows reach a folder of the folder tree, the Menu key opens that
folder's menu, Rename folder chosen from the keyboard opens its sheet, and the name typed there is
stored."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.add_folder("Harbour")

    d.tab_until("the folder tree", lambda f: d.role(f) == "list item" and d.name_of(f.get_parent()) == "Folder")
    d.check(d.arrow_to("Harbour", pause=0.3), f"the arrows never reached Harbour (on {d.name_of(d.focused())!r})")

    d.choose_by_keys("Rename folder", "the folder Harbour")
    field = d.sheet_field("Rename folder")
    d.click(field)
    d.key("ctrl+a")
    d.type("Harbour charts")
    d.key("Return")
    d.eventually("the new name stored", lambda: d.rows("SELECT id FROM favorite_folders WHERE name = 'Harbour charts'"), 15)


run(story)
