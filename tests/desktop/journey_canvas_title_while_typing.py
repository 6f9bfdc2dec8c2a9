"""Canvas: typing in a sticker, then clicking the canvas's title to name it. The click ends the
sticker's edit and the keyboard stays in the title: what is typed next renames the canvas
instead of reaching the canvas as tool keys."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

NOTE = "Buoys at dawn"
TITLE = "Harbour watch"


def story(d):
    d.choose_add("Quor Canvas")
    d.click(d.find("Sticker", "push button", timeout=15))
    x, y, w, h = d.extents(d.find(role="canvas", timeout=10))
    d.click_at(x + w // 3, y + h // 3)
    d.settle()
    d.type(NOTE)
    title = d.find("Untitled", "text", timeout=10)
    d.click(title)
    d.settle()
    d.key("ctrl+a")
    d.type(TITLE)
    d.eventually("the sticker's text to be stored", lambda: d.rows(
        "SELECT id FROM board_canvases WHERE content_text LIKE ?", (f"%{NOTE}%",)), 20)
    d.eventually(f"the canvas to be renamed {TITLE!r} (it reads {d.text(title)!r})", lambda: d.rows(
        "SELECT id FROM library_items WHERE kind = 'canvas' AND title = ?", (TITLE,)), 10)


run(story)
