"""Library: a folder made from the toolbar's Add menu shows in the sidebar and is stored."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.choose_add("Folder")
    d.click(d.sheet_field("New folder"))
    d.type("Projects")
    d.click("Create item", "push button")
    d.eventually("the folder to be stored", lambda: d.rows("SELECT id FROM favorite_folders WHERE name = 'Projects'"), 15)
    d.eventually("the folder in the sidebar", lambda: d.shows("Projects"), 10)
    d.check(not d.shows("New folder", "dialog"), "the add sheet stayed open after Create item")


run(story)
