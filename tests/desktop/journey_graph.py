"""Graph: with two documents joined by a mention, the graph opens, and its filters panel shows each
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
    # A second document mentions the first: the graph's first edge.
    d.choose_add("Quor Doc")
    d.click(d.wait_for("the new document's block", lambda: [n for n in d.document_blocks()
                                                             if d.text(n) == ""], 15)[0])
    d.type("See ")
    d.type_for_popup("@Harb")
    d.key("Return")
    d.eventually("the mention to be stored", lambda: any("mention" in (r["doc_blocks"] or "")
                                                         for r in d.stored_items("doc")), 20)
    d.click("Collapse panel", "push button")
    d.click("Graph")
    d.click(d.find("Filters", "push button", timeout=15))
    d.find("Unconnected items", timeout=10)
    panel_names = ["Unconnected items", "AI typed", "Item types", "Quor Canvas", "Quor Table"]
    shown = {n: d.extents(d.find(n)) for n in panel_names if d.shows(n)}
    clashes = [(a, b) for i, a in enumerate(shown) for b in list(shown)[i + 1:] if overlap(shown[a], shown[b])]
    d.check(not clashes, f"filters lie on top of each other: {clashes}")


run(story)
