"""Sticker: a sticker saved from a page's selected text shows the page it came from above its
title, and that line is a link for everyone: a screen reader reads it by the page's host, Shift+Tab
from the title reaches it and Return opens the page in the desktop browser, as a click does."""
import http.server
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


PAGE = b"<!doctype html><title>Harbour office</title><h1>Harbour office</h1><p>Tide tables and charts.</p>"


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


def serve_page():
    """A page of its own on this machine, served for the journey's length."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/harbour"


def story(d):
    d.choose_add("Link")
    fields = d.editable_texts(root=d.find("New link", "dialog", timeout=10))
    d.click(fields[0])
    d.type("Harbour office")
    d.click(fields[1])
    d.key("ctrl+a")
    address = serve_page()
    d.type(address)
    d.click("Create item", "push button")
    d.eventually("the link's card", lambda: d.shows("Harbour office"), 15)
    d.refocus()

    d.click("Harbour office")
    page = d.wait_for("the link's page", lambda: d.find_all(role="document web"), 30)[0]
    d.settle(1.5)
    # The page's text as the sticker's.
    d.keep_page_text(page, d.find("Save as Sticker", "push button"))
    d.click(d.find("View sticker", "push button", timeout=15))
    d.wait_for("the sticker's page", lambda: len([n for n in d.editable_texts() if d.extents(n)[0] > 600]) == 2, 15)
    d.settle(1)

    host = "127.0.0.1"
    opened = len(d.browser_urls())
    # From the title (the text takes Tab as a character), back to the line above it.
    title = [n for n in d.editable_texts() if d.extents(n)[0] > 600][0]
    d.click(title)
    d.key("shift+Tab")
    d.settle(0.3)
    f = d.focused()
    line = f if f is not None and d.name_of(f) == host else None
    d.check(line is not None, f"Shift+Tab from the title never reached the line of the page the sticker came from, named {host!r}; "
            f"the keyboard is on {(d.role(f), d.name_of(f)) if f else None}")
    d.key("Return")
    d.eventually("the page opened in the desktop browser",
                 lambda: any(u.startswith(address) for u in d.browser_urls()[opened:]), 10)


run(story)
