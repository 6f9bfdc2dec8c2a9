"""Canvas: the backend goes away mid-edit. The sticker added meanwhile cannot be stored: the
title bar says so with a Retry button, and the title above keeps its whole height (its letters
are not cut by the taller row below). With the backend back, Retry stores the sticker. The
title field is found by its accessible name, as a screen reader names it."""
import os
import signal
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

TITLE = "Harbour plan"


def title_field(d):
    d.find(role="canvas", timeout=15)
    named = d.find_all("Untitled", "text")
    d.check(named, "the canvas title field has no accessible name")
    return named[0]


def story(d):
    d.choose_add("Quor Canvas")
    d.click(title_field(d))
    d.key("ctrl+a")
    d.type(TITLE)
    d.add_sticker(0.3, 0.4, "Pier first")
    d.eventually("the first sticker to be stored", lambda: "Pier first" in d.stored_canvas_text(), 20)
    d.settle(1)
    height = d.extents(title_field(d))[3]

    backend = next(p for p, label in d.procs if label == "backend")
    os.killpg(backend.pid, signal.SIGTERM)
    backend.wait(10)
    d.add_sticker(0.7, 0.4, "Pier offline")
    retry = d.eventually("the canvas to offer a retry", lambda: d.find_all("Retry", "push button"), 30)[0]
    d.check(d.shows("Save failed", "label"), "the failed save is not told")
    d.settle(1)
    squeezed = d.extents(title_field(d))[3]
    d.check(squeezed >= height,
            f"the title is squeezed to {squeezed} px (from {height}) while the Retry button shows")

    # The backend comes back where it was, with its data.
    port = urllib.parse.urlparse(d.backend_env["SUPABASE_URL"]).port
    d._spawn("backend", [d.devbackend_path, "--data", os.path.join(d.work, "backend"),
                         "--env-file", os.path.join(d.work, "backend-again.env"), "--port", str(port),
                         "--admin-secret", d.backend_env["QUORREL_DEV_ADMIN_SECRET"]], d._base_env())
    d.wait_for("the backend again", lambda: os.path.exists(os.path.join(d.work, "backend-again.env")), 30)
    d.click(retry)
    d.eventually("the offline sticker to be stored", lambda: "Pier offline" in d.stored_canvas_text(), 20)
    d.eventually("the canvas to read Saved", lambda: d.shows("Saved", "label"), 10)


run(story)
