"""Settings: opening a page from the menu puts the keyboard on that page (its Back button), and
Back returns it to the row that opened the page, instead of leaving it on the sidebar's
account button, where Space opens the account menu."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

ROW = "Search, Search engine and AI processing"


def focus_name(d):
    f = d.focused()
    return (d.name_of(f), d.role(f)) if f is not None else None


def story(d):
    d.click("Settings", "push button")
    d.click(ROW)
    d.find("AI content processing", "check box", timeout=15)
    d.settle()
    d.check(focus_name(d) == ("Back", "push button"), f"the opened page left the keyboard at {focus_name(d)}")
    d.key("space")  # Back, by key
    d.find(ROW, timeout=15)
    d.settle()
    d.check(focus_name(d) == (ROW, "push button"), f"back on the menu the keyboard is at {focus_name(d)}")


run(story)
