"""Detail: a web page in the inner browser has the keyboard (the user clicked into it) and the
Later panel is opened from the sidebar. Escape closes the panel; the panel's filter menu opens
whole, and with it open Escape closes the menu only and the next one the panel."""
import http.server
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import HarnessError, run  # noqa: E402

PAGE = b"""<!doctype html><html><head><title>Harbour tide tables</title></head>
<body style="margin:0;font:16px sans-serif"><div style="height:2000px;padding:24px">
<p>High water at the harbour mouth comes twice a day.</p>
<input style="width:300px;height:32px" placeholder="Search the tables"></div></body></html>"""


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


def serve():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def panel_filters(d):
    """The Filter buttons on screen: the toolbar's, and one more while a Later panel shows."""
    return sorted(d.find_all("Filter", "push button"), key=lambda n: d.extents(n)[1])


def story(d):
    server = serve()
    url = f"http://127.0.0.1:{server.server_address[1]}/harbour"
    d.save_link("Harbour notes", url)
    d.settle(1.0)
    # The grid's cards are painted, not nodes of their own: the first one sits under the page title.
    x, y, w, h = d.extents(d.find("Library", "filler"))
    d.click_at(x + 100, y + h + 60)
    d.eventually("the page in a detail tab", lambda: d.shows(contains="Harbour tide tables"), 40)
    d.settle(1.5)
    tab = d.find(contains="Harbour tide tables")
    x, y, w, h = d.extents(tab)
    # Into the page, well below the tab strip and its toolbar: the page takes the keyboard.
    d.click_at(x + max(w, 200) // 2, y + 260)
    d.settle(1.0)
    d.key("Tab")  # into the page's search field, and a few letters typed there
    d.type("tide")
    d.settle(0.5)

    toolbar = {d.extents(n) for n in panel_filters(d)}
    before = len(toolbar)
    sidebar_later = d.find("Read Later", "push button")
    # Opened by the pointer resting on the sidebar's entry: no click, the keyboard stays with the page.
    d.move(*d.center(sidebar_later))
    d.eventually("the Later panel to open", lambda: len(panel_filters(d)) > before, 10)
    # The pointer rests on the panel, as a reader's does: the keyboard stays with the page.
    panel_filter = [n for n in panel_filters(d) if d.extents(n) not in toolbar][0]
    fx, fy, fw, fh = d.extents(panel_filter)
    d.move(fx - 120, fy + fh + 80)
    d.settle(1.0)
    d.check(len(panel_filters(d)) > before, "the Later panel closed with the pointer on it")
    d.key("Escape")
    d.eventually("Escape, with the page holding the keyboard, to close the Later panel",
                 lambda: len(panel_filters(d)) == before, 5)

    # Again, now with the panel's own menu open: Escape closes the innermost thing only.
    d.click(sidebar_later)
    d.eventually("the Later panel to open again", lambda: len(panel_filters(d)) > before, 10)
    d.click([n for n in panel_filters(d) if d.extents(n) not in toolbar][0])
    d.eventually("the panel's menu to open", lambda: d.shows("Unread"), 5)
    # The window has room for the whole menu: its last choice is inside the visible list, not
    # scrolled away below its edge.
    last = d.find("Due soon", "push button", timeout=5)
    # The rows stand in the menu's list, and the list in the part of the menu that shows.
    pane = last.get_parent().get_parent() if last.get_parent() is not None else None
    if pane is None:
        raise HarnessError("the menu's rows stand in no list")
    lx, ly, lw, lh = d.extents(last)
    px, py, pw, ph = d.extents(pane)
    d.check(ly + lh <= py + ph + 1,
            f"the menu's last choice (rows {ly}..{ly + lh}) is scrolled away below the menu's edge ({py + ph})")
    d.key("Escape")
    d.eventually("Escape to close the menu", lambda: not d.shows("Unread"), 5)
    d.settle(0.5)
    d.check(len(panel_filters(d)) > before, "Escape in the panel's menu closed the Later panel too")
    d.key("Escape")
    d.eventually("the next Escape to close the Later panel", lambda: len(panel_filters(d)) == before, 5)
    server.shutdown()


run(story)
