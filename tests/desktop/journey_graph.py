"""Graph: with an item in the library, the graph opens, and its filters panel shows each
filter whole, none on top of another."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def story(d):
    d.new_document("Harbour notes")
    d.eventually("the document to be stored", lambda: d.stored_items("doc"), 15)
    d.click("Graph")
    d.click(d.find("Filters", "push button", timeout=15))
    d.find("Unconnected items", timeout=10)
    panel_names = ["Unconnected items", "AI typed", "Item types", "Quor Canvas", "Quor Table"]
    shown = {n: d.extents(d.find(n)) for n in panel_names if d.shows(n)}
    clashes = [(a, b) for i, a in enumerate(shown) for b in list(shown)[i + 1:] if overlap(shown[a], shown[b])]
    d.check(not clashes, f"filters lie on top of each other: {clashes}")


run(story)
