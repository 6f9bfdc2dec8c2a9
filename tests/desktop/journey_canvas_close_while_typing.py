"""Canvas: a sticker still being typed in when its tab is closed. The text is stored, and
quitting afterwards asks nothing: the canvas no longer counts as unsaved work."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import Fault, run  # noqa: E402

NOTE = "Ferry at six"


def story(d):
    d.choose_add("Quor Canvas")
    d.click(d.find("Sticker", "push button", timeout=15))
    surface = d.find(role="canvas", timeout=10)
    x, y, w, h = d.extents(surface)
    d.click_at(x + w // 2, y + h // 2)
    d.settle()
    d.type(NOTE)
    # The tab's own close button, while the caret is still in the sticker.
    tab = d.find("Untitled canvas", "push button", timeout=5)
    tx, ty, tw, th = d.extents(tab)
    close = min((n for n in d.find_all("Close", "push button") if abs(d.extents(n)[1] - ty) < th),
                key=lambda n: abs(d.extents(n)[0] - (tx + tw)))
    d.click(close)
    d.eventually("the typed text to be stored", lambda: d.rows(
        "SELECT id FROM board_canvases WHERE content_text LIKE ?", (f"%{NOTE}%",)), 20)
    d.settle(2)
    d.key("ctrl+q")
    try:
        d.app.wait(20)
    except Exception:
        warned = d.shows("Not everything is saved")
        raise Fault("quitting after the canvas was stored " +
                    ("still warns that it is not saved" if warned else "did not end the app"))


run(story)
