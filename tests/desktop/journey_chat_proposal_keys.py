"""Chat: a proposal is answered from the keyboard and the keyboard stays with it. Tab to the
proposal's Rename button and Space: the link is renamed, and the keyboard is still in the
proposal's card, not passed down the window to the sidebar's account button."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def inside(box, outer):
    x, y, w, h = box
    ox, oy, ow, oh = outer
    return ox <= x and oy <= y and x + w <= ox + ow and y + h <= oy + oh


def story(d):
    d.save_link("Harbour guide", "https://example.com/harbour-guide")
    d.click("Chat")
    composer = d.find("Ask about anything you saved…", "text", timeout=15)
    d.click(composer)
    d.type('Rename harbour guide to "Harbour map"')
    d.key("Return")
    card = d.find("Adjust", "push button", timeout=40).get_parent()
    d.eventually("the turn to end", lambda: d.shows("Send", "push button"), 30)
    d.click(composer)
    d.tab_until("the proposal's Rename button", lambda n: d.role(n) == "push button" and d.name_of(n) == "Rename")
    d.key("space")
    d.eventually("the link renamed", lambda: d.rows("SELECT id FROM library_items WHERE title = 'Harbour map'"), 20)
    d.find("Open", "push button", timeout=10)
    d.settle()
    focused = d.focused()
    where = (d.role(focused), d.name_of(focused), d.extents(focused)) if focused else None
    d.check(focused is not None and inside(d.extents(focused), d.extents(card)),
            f"after the proposal was confirmed the keyboard is at {where}, outside its card")


run(story)
