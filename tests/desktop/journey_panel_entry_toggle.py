"""Sidebar: a click on Read Later or Todo opens its panel, and a second click with the pointer
still resting on the entry closes it; the panel stays closed until the pointer arrives again."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def panel_shows(d):
    """The panel's own Add sits in its header, above the library toolbar's."""
    return bool(d.panel_add())


def story(d):
    # Something in each list.
    for entry, title in (("Read Later", "Tide tables"), ("Todo", "Pack the flares")):
        d.add_in_panel(entry, title, "https://example.org/tides")
        d.move(900, 600)
        d.eventually("the panel gone", lambda: not panel_shows(d), 10)
    for entry in ("Read Later", "Todo"):
        x, y = d.center(d.find(entry, "push button"))
        d.move(x, y)
        d.eventually(f"the {entry} panel on the pointer's arrival", lambda: panel_shows(d), 10)
        d.click_at(x, y)
        d.settle(1.0)
        d.check(panel_shows(d), f"the first click on {entry} closed the panel it pins")
        d.click_at(x, y)
        d.eventually(f"the {entry} panel to close on the second click", lambda: not panel_shows(d), 5)
        time.sleep(1.0)
        d.check(not panel_shows(d), f"the {entry} panel came back with the pointer resting on the entry")
        # Away from the sidebar's entries: a later one starts with its own arrival.
        d.move(x + 600, y + 400)
        d.eventually(f"the {entry} panel gone once the pointer left", lambda: not panel_shows(d), 5)


run(story)
