"""Library: a saved picture opened from its card shows enlarged; Escape closes it and the keyboard
is back on the library's cards, where it was, not on some button of the sidebar."""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    pictures = os.path.join(d.work, "home", "Pictures")
    os.makedirs(pictures, exist_ok=True)
    shutil.copy(d.shot("a-picture-to-save"), os.path.join(pictures, "harbour.png"))

    d.choose_add("Image")
    d.find("New image", "dialog")
    d.click("Choose a file", "push button")
    d.find("Open", "dialog", timeout=10)
    d.type(os.path.join(pictures, "harbour.png"))
    d.key("Return")
    d.eventually("the file chosen", lambda: d.shows("harbour.png", "push button") or d.text_node("harbour.png"), 10)
    d.click("Create item", "push button")
    d.eventually("the picture stored", lambda: d.stored_items("image"), 20)
    d.refocus()

    card = d.find("harbour.png", "list item", timeout=15)
    d.click(card)
    d.eventually("the picture enlarged", lambda: d.find_all("Close", "push button") and d.shows("harbour.png", "label"), 10)
    d.key("Escape")
    d.eventually("the enlarged picture gone", lambda: not d.shows("harbour.png", "label"), 5)
    d.settle(0.5)
    focus = d.focused()
    where = (d.role(focus), d.name_of(focus)) if focus else None
    d.check(focus is not None and d.role(focus) in ("list", "list item"),
            f"the keyboard went to {where} once the picture closed, not back to the library's cards")


run(story)
