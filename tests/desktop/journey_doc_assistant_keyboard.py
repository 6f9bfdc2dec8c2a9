"""Documents: once the writing assistant has been asked, its instruction field gives way to the
status row, and the keyboard stays with the card rather than wandering off to the sidebar
(where Space would open the account menu); Keep then hands it back to the document."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def inside(box, outer):
    x, y, w, h = box
    ox, oy, ow, oh = outer
    return ox <= x and oy <= y and x + w <= ox + ow and y + h <= oy + oh


def story(d):
    d.new_document("Travel plans")
    d.key("Return")
    d.type_for_popup("/ai")
    d.key("Return")
    d.find("Close", "push button", timeout=10)
    d.settle()
    d.type("list three harbours")
    d.key("Return")
    keep = d.find("Keep", "push button", timeout=30)
    # The card: the outermost box around Keep that is no wider than the card (320).
    card = keep
    while card.get_parent() is not None and d.extents(card.get_parent())[2] <= 320:
        card = card.get_parent()
    d.settle()
    focused = d.focused()
    where = (d.name_of(focused), d.role(focused), d.extents(focused)) if focused else None
    d.check(focused is not None and inside(d.extents(focused), d.extents(card)),
            f"with the result ready the keyboard is at {where}, outside the assistant's card")
    d.click(keep)
    d.eventually("the card to close", lambda: not d.shows("Keep", "push button"), 10)
    d.settle()
    focused = d.focused()
    d.check(focused is not None and d.is_(focused, "MULTI_LINE"),
            "after Keep the keyboard is not in a document block")


run(story)
