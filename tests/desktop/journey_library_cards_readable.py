"""Library: the grid's painted cards reach assistive technology. Each card on screen is a
list item named by its title and described by its kind, its default action opens it, and
the card of the open item reads as selected."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

TITLES = ["Harbour notes", "Lighthouse log"]


def cards(d):
    """The showing list items named after the documents, by title."""
    return {d.name_of(n): n for n in d.find_all(role="list item") if d.name_of(n) in TITLES}


def story(d):
    for title in TITLES:
        d.new_document(title)
    # Wide enough for the library to show its grid beside the open document.
    d.xdo("windowsize", d.main_window(), 1600, 1000)
    d.click("Library")
    d.settle(1.0)
    shown = d.wait_for("a card per document in the accessibility tree", lambda: len(cards(d)) == 2 and cards(d), 15)
    harbour = shown["Harbour notes"]
    parent = harbour.get_parent()
    d.check(d.role(parent) == "list", f"the cards sit in a {d.role(parent)!r}, not a list")
    for title, card in shown.items():
        d.check(card.get_description() == "Quor Doc", f"{title!r} is described as {card.get_description()!r}")
        x, y, w, h = d.extents(card)
        d.check(w > 100 and h > 40, f"{title!r} has no place on screen: {(x, y, w, h)}")
    # The card under a point is the one hit there, as a pointer would find it.
    hx, hy = d.center(harbour)
    hit = parent.get_accessible_at_point(hx, hy, d.atspi.CoordType.SCREEN)
    d.check(hit is not None and d.name_of(hit) == "Harbour notes",
            f"the point in the middle of the card finds {d.name_of(hit) if hit else None!r}")

    action = harbour.get_action_iface()
    d.check(action is not None and action.get_n_actions() >= 1, "the card offers no action")
    d.check(not d.is_(harbour, "SELECTED"), "a card reads as selected before it was opened")
    action.do_action(0)
    d.wait_for("the opened document's block",
               lambda: [n for n in d.document_blocks() if d.text(n) == "Harbour notes"], 15)
    d.eventually("the opened card to read as selected", lambda: d.is_(harbour, "SELECTED"), 10)
    d.check(not d.is_(shown["Lighthouse log"], "SELECTED"), "the other card reads as selected too")


run(story)
