"""Link page: going back to a link's tab after another tab was shown, while a screen reader (here
the harness, reading the accessibility tree as one does) follows the window: the page is shown
again and read out, and the app keeps running."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import Fault, run  # noqa: E402


def read_window(d, what):
    """The whole showing tree, as a screen reader walks it; a Fault when the app is gone."""
    try:
        d.dump()
    except Exception as e:
        if d.app.poll() is not None:
            raise Fault(f"the app ended (status {d.app.returncode}) while its window was read {what}")
        raise
    d.check(d.app.poll() is None, f"the app ended (status {d.app.returncode}) while its window was read {what}")


def story(d):
    d.choose_add("Link")
    fields = d.editable_texts(root=d.find("New link", "dialog", timeout=10))
    d.click(fields[0])
    d.type("Harbour office")
    d.click(fields[1])
    d.key("ctrl+a")
    # Any address does: the page the web view shows, even one that fails to load, is what counts.
    d.type(d.backend_env["SUPABASE_URL"] + "/harbour")
    d.click("Create item", "push button")
    d.eventually("the link's card", lambda: d.shows("Harbour office"), 15)
    d.refocus()

    d.click("Harbour office")
    d.wait_for("the link's page", lambda: d.find_all(role="document web"), 30)
    d.settle(1.5)
    read_window(d, "with the link's page")
    # Another tab: a new sticker, with a word in it.
    d.choose_add("Sticker")
    d.wait_for("the sticker's page", lambda: len([n for n in d.editable_texts() if d.extents(n)[0] > 600]) == 2, 15)
    d.type("Moorings")
    d.settle(1)
    read_window(d, "with the sticker's tab")

    d.click(d.find("127.0.0.1", "push button"))
    d.settle(2)
    for _ in range(3):
        read_window(d, "after going back to the link's tab")
        d.settle(0.5)
    d.eventually("the link's page shown again", lambda: d.find_all(role="document web"), 10)


run(story)
