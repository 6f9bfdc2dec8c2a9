"""Quit: Ctrl+Q pressed at once after typing into a sheet (the keyboard in the sheet, not in the
window under it) leaves the app, and what was typed is stored first: a folder's new name, a new
to-do's title."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def rename_folder(d):
    d.add_folder("Harbour")
    d.click(d.find("Harbour", "list item"), button=3)
    d.click(d.find("Rename folder", "push button", timeout=5))
    field = d.sheet_field("Rename folder")
    d.click(field)
    d.key("ctrl+a")
    d.type("Harbour charts")


def add_todo(d):
    d.panel_sheet("Todo")
    d.click(d.sheet_field("New item"))
    d.type("Pack the flares")


CASES = (
    ("a folder renamed", rename_folder, "SELECT id FROM favorite_folders WHERE name = 'Harbour charts'"),
    ("a to-do added", add_todo, "SELECT id FROM deferred_items WHERE title = 'Pack the flares'"),
)


def story(d):
    for i, (what, typing, stored) in enumerate(CASES):
        if i:
            d._app_acc = None
            d.start_app()
            d.sign_in(d.email)
            d.find("Library", timeout=30)
        typing(d)
        d.check(d.dialogs(), f"{what}: no sheet holds the keyboard")
        status = d.quit()
        d.check(status == 0, f"{what}: the app ended with status {status}")
        d.check(d.rows(stored), f"{what}: the app ended without storing what was typed in the sheet")


run(story)
