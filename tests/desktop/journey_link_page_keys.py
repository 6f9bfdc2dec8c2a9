"""Link page: the first web page the window shows leaves the window's keys working. Opening a
saved link from its card, the user presses Ctrl+F and lands in the search field, types a word
into it, then leaves with Ctrl+Q."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

SEARCH = "Search your workspace"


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
    d.key("ctrl+f")
    d.eventually("Ctrl+F to put the keyboard in the search field",
                 lambda: (lambda f: f is not None and d.name_of(f) == SEARCH)(d.focused()), 5)
    d.type("harbour")
    field = d.find(SEARCH, "text")
    d.eventually("the typed word in the search field", lambda: d.text(field) == "harbour", 5)

    status = d.quit()
    d.check(status == 0, f"the app ended with status {status}")


run(story)
