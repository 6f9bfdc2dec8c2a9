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


def story(d):
    d.save_link("Harbour office", closed_address())

    d.choose_language(4, "Bibliothek")  # German

    d.click("Bibliothek", "push button")
    d.click(d.find("Harbour office"))
    page = d.wait_for("the link's page", lambda: d.find_all(role="document web"), 30)[0]
    d.settle(3.0)
    # The page's text, read the way a user would keep it: as a sticker.
    d.keep_page_text(page, d.find("Als Notizzettel sichern", "push button"))
    d.eventually("a sticker stored from the error page", lambda: d.own_items("sticker"), 15)
    text = d.own_items("sticker")[-1]["body_text"] or ""
    d.check("127.0.0.1" in text and "abgelehnt" in text and "refused" not in text,
            f"the error page is not in German: {text!r}")


run(story)
