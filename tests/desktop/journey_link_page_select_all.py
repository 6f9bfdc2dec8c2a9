"""Link page: the Edit keys work in a page as in any browser. Ctrl+A selects the page's text,
and "Save as Sticker" keeps that text as a sticker that remembers the page."""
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
    # A click on the page's empty part under its text, then Ctrl+A: the page's text, all of it.
    d.keep_page_text(page, d.find("Save as Sticker", "push button"))
    d.eventually("a sticker stored from the page's text", lambda: d.own_items("sticker"), 15)
    made = d.own_items("sticker")[-1]
    d.check("Tide tables and charts." in (made["body_text"] or ""),
            f"the sticker does not hold the page's text: {made['body_text']!r}")
    d.check((made["source_url"] or "").startswith(address),
            f"the sticker does not remember the page: {made['source_url']!r}")


run(story)
