"""Canvas: the same account in two apps. The second one's sticker meets a canvas the first one
has changed meanwhile, so it cannot be stored; quitting anyway keeps it in a recovery file.
Restoring it in the next session must not write over what the first app stored: the canvas
keeps the first app's sticker and the second one is told the canvas changed elsewhere."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

CONFLICT = "Canvas changed elsewhere. Local edits are still here and could not be saved."


# Steps of the second app (run in a process of their own, see Desk.in_other).
def open_canvas(d):
    d.sign_in(d.email)
    d.click(d.find("Untitled canvas", "list item", timeout=30))
    d.eventually("the canvas in the second app", lambda: d.shows("Harbour base", "label"), 15)


def conflicting_sticker_then_quit(d):
    d.add_sticker(0.3, 0.8, "Ferry from second")
    d.eventually("the second app to report the conflict", lambda: d.shows(CONFLICT, "label"), 20)
    d.key("ctrl+q")
    d.click(d.find("Quit anyway", "push button", timeout=15))
    d.eventually("the second app to end", lambda: d.app.poll() is not None, 20)


def restore(d):
    d.sign_in(d.email)
    d.click(d.find("Untitled canvas", "list item", timeout=30))
    d.click(d.find("Restore unsaved changes", "push button", timeout=15))
    d.settle(3)
    text = d.stored_canvas_text()
    d.check("Tide from first" in text,
            f"restoring the second app's kept sticker wrote over the first app's canvas (stored: {text!r})")
    d.check(d.shows("Ferry from second", "label"), "the restored sticker is not on the canvas")
    d.check(d.shows(CONFLICT, "label"), "the restored canvas does not say it changed elsewhere")


def story(first):
    first.choose_add("Quor Canvas")
    first.add_sticker(0.3, 0.4, "Harbour base")
    first.eventually("the first sticker to be stored", lambda: "Harbour base" in first.stored_canvas_text(), 20)

    second = first.another_app("second")
    first.in_other(second, open_canvas)

    first.add_sticker(0.7, 0.4, "Tide from first")
    first.eventually("the first app's sticker to be stored", lambda: "Tide from first" in first.stored_canvas_text(), 20)

    first.in_other(second, conflicting_sticker_then_quit)
    second.app.wait(20)

    second.restart_app()
    first.in_other(second, restore)


run(story)
