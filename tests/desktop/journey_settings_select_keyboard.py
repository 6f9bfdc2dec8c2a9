"""Settings, Appearance: the theme's list opened from the keyboard tells a screen reader where the
keyboard is. The list is named for its select and the highlighted choice is the focused item,
following Down; the keyboard sat on an unnamed frame around the list, so nothing was read out
while the choices were walked."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def focus(d):
    f = d.focused()
    if f is None:
        return None
    parent = f.get_parent()
    return d.name_of(f), d.role(f), d.name_of(parent) if parent is not None else None


def story(d):
    d.click("Settings", "push button")
    d.click(d.find(contains="Appearance & behavior", role="push button", timeout=15))
    d.find("Theme", "push button", timeout=15)
    d.tab_until("the theme select", lambda f: d.name_of(f) == "Theme" and d.role(f) == "push button")
    d.key("space")
    d.find("Dark", "list item", timeout=5)
    d.settle()
    d.check(focus(d) == ("System", "list item", "Theme"), f"the open list has the keyboard at {focus(d)}")
    d.key("Down")
    d.settle()
    d.check(focus(d) == ("Light", "list item", "Theme"), f"Down moved the keyboard to {focus(d)}")
    d.key("Return")
    d.eventually("the list closed on the select", lambda: focus(d) and focus(d)[:2] == ("Theme", "push button"), 5)
    settings = os.path.join(d.work, "home", "config", "Quorrel", "Quorrel.conf")
    d.eventually("the light theme stored", lambda: "quorrel.theme=light" in open(settings).read(), 5)


run(story)
