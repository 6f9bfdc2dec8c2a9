"""Canvas: a sticker placed with the toolbar's tool and a click, typed into, shown on the
canvas and stored."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

NOTE = "Dock at noon"


def story(d):
    d.choose_add("Quor Canvas")
    tool = d.find("Sticker", "push button", timeout=15)
    d.click(tool)
    surface = d.find(role="canvas", timeout=10)
    x, y, w, h = d.extents(surface)
    d.click_at(x + w // 2, y + h // 2)
    d.settle()
    d.type(NOTE)
    d.key("Escape")
    d.eventually("the sticker on the canvas", lambda: d.shows(contains=NOTE), 10)
    d.eventually("the sticker to be stored", lambda: d.rows(
        "SELECT id FROM board_canvases WHERE snapshot LIKE ? OR content_text LIKE ?", (f"%{NOTE}%", f"%{NOTE}%")), 20)


run(story)
