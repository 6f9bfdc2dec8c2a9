"""Link page: when a page cannot be reached, the web engine's own error page speaks the
interface's language, not English."""
import os
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def closed_address():
    """An address on this machine where nothing listens: the connection is refused."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return f"http://127.0.0.1:{port}/harbour"


def stickers(d):
    """The user's own stickers (the backend also holds the demo library)."""
    return [s for s in d.stored_items("sticker") if s["user_id"] == d.user_id()]


def story(d):
    d.save_link("Harbour office", closed_address())

    d.click("Settings", "push button")
    d.click(d.find(contains="Appearance & behavior", role="push button"))
    d.click(d.find("Language", "push button"))
    d.settle(0.5)
    d.key("Home", "Down", "Down", "Down", "Down", "Return")  # English, two Chinese, Japanese, then German
    d.eventually("the sidebar in German", lambda: d.shows("Bibliothek", "push button"), 10)

    d.click("Bibliothek", "push button")
    d.click(d.find("Harbour office"))
    page = d.wait_for("the link's page", lambda: d.find_all(role="document web"), 30)[0]
    d.settle(3.0)
    # The page's text is read the way a user would keep it: all of it selected, then kept
    # as a sticker. (The page's own node reports no size: the place comes from the bar above.)
    capture = d.find("Als Notizzettel sichern", "push button")
    left = d.extents(page)[0]
    bar_x, bar_y, bar_w, bar_h = d.extents(capture)
    d.click_at((left + bar_x + bar_w) // 2, bar_y + bar_h + 500)
    d.settle(0.5)
    d.key("ctrl+a")
    d.settle(0.5)
    d.click(capture)
    d.eventually("a sticker stored from the error page", lambda: stickers(d), 15)
    text = stickers(d)[-1]["body_text"] or ""
    d.check("127.0.0.1" in text and "abgelehnt" in text and "refused" not in text,
            f"the error page is not in German: {text!r}")


run(story)
