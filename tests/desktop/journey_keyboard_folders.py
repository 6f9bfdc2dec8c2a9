"""Keyboard only: Tab from the window's start reaches the sidebar's folder tree as one stop, real
arrow presses move along its rows (the accessibility tree follows them), and Return opens the
folder the keyboard is on, as a click does."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.refocus()
    d.settle(0.5)
    row = d.tab_until("the folder tree", lambda f: d.role(f) == "list item" and d.name_of(f.get_parent()) == "Folder",
                      pause=0.3)
    first = d.name_of(row)
    d.key("Down")
    d.settle(0.4)
    second = d.focused()
    d.check(second is not None and d.role(second) == "list item" and d.name_of(second) != first,
            f"Down left the keyboard on {d.name_of(second) if second else None!r}, not the next folder")
    name = d.name_of(second)
    d.key("Return")
    # The page's header, right of the sidebar, takes the folder's name.
    d.eventually(f"the library to show the folder {name!r}",
                 lambda: any(d.extents(n)[1] < 90 and d.extents(n)[0] > 232 for n in d.find_all(name=name)), 10)


run(story, email="demo@quorrel.local")
