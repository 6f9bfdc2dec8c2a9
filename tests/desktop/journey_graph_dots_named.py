"""Graph: its dots as a screen reader meets them. With unconnected items let in, each saved link is a
dot named by its title where it is drawn; a click there with the pointer selects it, which the dot and
the inspector card both show."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

TITLES = ("Harbour tides", "Lighthouse history")


def story(d):
    d.save_link(TITLES[0], "https://tides.example.org/harbour")
    d.save_link(TITLES[1], "https://history.example.com/lighthouses")
    d.click("Graph")
    d.find("Your graph is waiting for its first connection", timeout=15)
    d.click(d.find("Filters", "push button", timeout=10))
    d.click(d.find("Unconnected items", "check box", timeout=10))
    dots = d.eventually("the links' dots", lambda: [n for n in d.find_all(role="list item") if d.name_of(n) in TITLES]
                        if len({d.name_of(n) for n in d.find_all(role="list item")} & set(TITLES)) == 2 else None, 15)
    # The pointer over the graph stops its turning, so the dot stays where it was found.
    d.move(*d.center(dots[0]))
    d.settle(1.5)
    dot = next(n for n in d.find_all(role="list item") if d.name_of(n) == d.name_of(dots[0]))
    d.click_at(*d.center(dot))
    d.find("Open", "push button", timeout=5)
    d.check(d.shows(d.name_of(dot), "label"), f"the inspector card does not show {d.name_of(dot)!r}")
    d.check(d.is_(dot, "SELECTED"), "the clicked dot does not read as selected")


run(story)
