"""Settings opened from outside the section: Ctrl+, and the account menu put the keyboard on the
page they open (the menu's first row, a page's Back button). Ctrl+, left it at the window's first
control (the sidebar toggle) once the search field that had it went away with the library, and
the account menu handed it back to the account button, so Tab started far from the page."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

FIRST_ROW = "Later, Retention and expiry reminders"


def focus_name(d):
    f = d.focused()
    return (d.name_of(f), d.role(f)) if f is not None else None


def in_library_search(d):
    d.click("Library", "push button")
    d.find("Search your workspace", timeout=15)
    d.key("ctrl+f")
    d.eventually("the search field to take the keyboard", lambda: focus_name(d) == ("Search your workspace", "text"), 10)


def story(d):
    in_library_search(d)
    d.key("ctrl+comma")
    d.find(FIRST_ROW, "push button", timeout=15)
    d.settle()
    d.check(focus_name(d) == (FIRST_ROW, "push button"), f"Ctrl+, left the keyboard at {focus_name(d)}")

    for page, shows in (("Profile", "Edit name"), ("Account & privacy", "Sign out")):
        in_library_search(d)
        d.tab_until("the account button", lambda f: d.name_of(f) == "opener")  # named by the account
        d.key("space")
        d.find(page, "push button", timeout=5)
        d.check(d.arrow_to(page), f"the arrows never reached {page!r} in the account menu")
        d.key("Return")
        d.find(shows, "push button", timeout=15)
        d.settle()
        d.check(focus_name(d) == ("Back", "push button"),
                f"the account menu's {page!r} left the keyboard at {focus_name(d)}")


run(story, email="opener@desk.quorrel.local")
