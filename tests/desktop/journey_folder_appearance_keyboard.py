"""Rename folder sheet, keyboard only once it is open: Tab reaches the emoji swatch, Space opens
its grid, the arrows walk the glyphs and Return picks one; Tab reaches the colour track, whose
keys set the hue; Return saves, and the backend stores the emoji and the hue chosen."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def tab_to(d, name, role, limit=8):
    passed = []
    for _ in range(limit):
        d.key("Tab")
        d.settle(0.25)
        focus = d.focused()
        passed.append(d.name_of(focus) if focus else None)
        if focus is not None and d.name_of(focus) == name and d.role(focus) == role:
            return focus
    d.check(False, f"Tab never reached the {role} {name!r} in the sheet: {passed}")


def story(d):
    d.add_folder("Harbour")
    d.click(d.find("Harbour", "list item"), button=3)
    d.click(d.eventually("the folder's menu", lambda: d.find_all("Rename folder", "push button"), 5)[0])
    d.sheet_field("Rename folder")
    d.settle(0.5)

    tab_to(d, "Folder emoji", "push button")
    d.key("space")
    d.eventually("the emoji grid open", lambda: d.shows("No emoji"), 5)
    d.settle(0.4)
    # The grid starts on its first glyph; two steps right is the third, 😄.
    d.key("Right", "Right")
    d.key("Return")
    d.eventually("the emoji grid closed by the pick", lambda: not d.shows("No emoji"), 5)

    tab_to(d, "Folder color", "filler")
    d.key("End")
    d.key("Page_Down")
    d.key("Left")
    d.key("Return")
    d.eventually("the sheet closed by Return", lambda: not d.dialogs(), 5)
    d.eventually("the emoji and the hue stored",
                 lambda: d.rows("SELECT id FROM favorite_folders WHERE name = 'Harbour' AND emoji = ? AND hue = 349",
                                ("\U0001F604",)), 15)


run(story)
