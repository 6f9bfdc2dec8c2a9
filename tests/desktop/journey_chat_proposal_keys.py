"""Chat: a proposal is answered from the keyboard and the keyboard stays with it. Tab to the
proposal's Rename button once the chat is listed and Space: the link is renamed, and the keyboard
is still in the proposal's card, though the card's buttons were disabled while the answer
travelled, then hidden, and a reading of the thread begun before the answer may show them again
for a moment. It is never passed down the window to the sidebar's account button."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

QUESTION = 'Rename harbour guide to "Harbour map"'


def inside(box, outer):
    x, y, w, h = box
    ox, oy, ow, oh = outer
    return ox <= x and oy <= y and x + w <= ox + ow and y + h <= oy + oh


def where(d, node):
    return (d.role(node), d.name_of(node), d.extents(node)) if node else None


def story(d):
    d.save_link("Harbour guide", "https://example.com/harbour-guide")
    composer = d.chat_composer()
    d.type(QUESTION)
    d.key("Return")
    d.find("Adjust", "push button", timeout=40)
    d.eventually("the turn to end", lambda: d.shows("Send", "push button"), 30)
    d.find(QUESTION, "list item", timeout=20)
    d.settle()
    d.click(composer)
    d.tab_until("the proposal's Rename button", lambda n: d.role(n) == "push button" and d.name_of(n) == "Rename")
    card = d.find("Adjust", "push button").get_parent()
    d.key("space")
    d.eventually("the link renamed", lambda: d.rows("SELECT id FROM library_items WHERE title = 'Harbour map'"), 20)
    d.find("Open", "push button", timeout=10)
    d.settle(2)
    focused = d.focused()
    d.check(focused is not None and inside(d.extents(focused), d.extents(card)),
            f"after the proposal was confirmed the keyboard is at {where(d, focused)}, outside its card")


run(story)
