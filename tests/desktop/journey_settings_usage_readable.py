"""Settings: the menu's usage rows (AI credits, storage) are painted, and were nameless frames to a
screen reader, which so had no way to the figures they show. Each row is named by its title and
described by its figures and legend."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.click("Settings", "push button")
    for title, figures in (("AI Credits", ("500 / 500", "Resets ")), ("Storage", ("/ 1.0 GB", "Images", "Documents"))):
        row = d.eventually(f"a row of the menu named {title!r}", lambda: d.find_all(title), 15)[0]
        described = row.get_description()
        d.check(all(f in described for f in figures), f"the {title!r} row is described as {described!r}")


run(story)
