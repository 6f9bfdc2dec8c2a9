"""Library, keyboard only: Tab reaches the grid of cards, the arrows move from card to card (the
accessibility tree follows them), the Menu key opens the card's own menu, whose Move to Trash the
keyboard can choose, and Return opens the card the keyboard is on, as a click does. Then the same
in the list the library turns into beside an open page."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

LINKS = [("Harbour notes", "https://harbour.example.org/notes"),
         ("Lighthouse log", "https://lighthouse.example.net/log"),
         ("Tide tables", "https://tides.example.com/tables")]


def focused_card(d):
    f = d.focused()
    return d.name_of(f) if f is not None and d.role(f) == "list item" else None


def tab_to_cards(d):
    """Tab until the library's cards (a list without a name: the folder tree is named) have the keyboard."""
    d.tab_until("the library's cards", lambda f: (d.role(f) == "list" and not d.name_of(f))
                or (d.role(f) == "list item" and d.name_of(f) in [t for t, _ in LINKS]))


def story(d):
    for title, url in LINKS:
        d.save_link(title, url)
        d.eventually(f"the card {title!r} shown", lambda: d.shows(title, "list item"), 10)
    titles = [t for t, _ in LINKS]

    tab_to_cards(d)
    d.key("Right")
    d.settle(0.4)
    first = focused_card(d)
    d.check(first in titles, f"an arrow on the grid left the keyboard on {first!r}, not on a card")
    d.key("Right")
    d.settle(0.4)
    second = focused_card(d)
    d.check(second in titles and second != first,
            f"Right on the card {first!r} left the keyboard on {second!r}, not on the next card")
    d.key("Left")
    d.settle(0.4)
    d.check(focused_card(d) == first, f"Left did not go back to {first!r} (the keyboard is on {focused_card(d)!r})")

    # The card's menu from the keyboard; Escape closes it and leaves the keyboard on the card.
    d.key("Menu")
    d.eventually("the card's menu open", lambda: d.shows("Move to Trash", "push button"), 5)
    d.key("Escape")
    d.eventually("the card's menu closed", lambda: not d.shows("Move to Trash", "push button"), 5)
    d.check(focused_card(d) == first, f"after the menu the keyboard is on {focused_card(d)!r}, not on {first!r}")
    d.choose_by_keys("Move to Trash", f"the card {first!r}")
    d.eventually(f"{first!r} moved to the trash from the keyboard",
                 lambda: d.rows("SELECT deleted_at FROM library_items WHERE title = ? AND deleted_at IS NOT NULL", (first,)), 15)
    rest = [t for t in titles if t != first]
    d.eventually(f"{first!r} gone from the cards", lambda: not d.shows(first, "list item"), 10)

    # Return opens the card the keyboard is on: a saved link opens in a tab of its own.
    d.refocus()
    tab_to_cards(d)
    d.key("Right")
    d.settle(0.4)
    target = focused_card(d)
    d.check(target in rest, f"the arrow left the keyboard on {target!r}, not on one of {rest}")
    host = dict(LINKS)[target].split("/")[2]
    d.key("Return")
    d.eventually(f"a tab for {target!r} opened by Return",
                 lambda: any(host.split(".")[0] in d.name_of(b).lower() or target in d.name_of(b)
                             for b in d.find_all(role="push button") if d.extents(b)[1] < 50), 15)

    # Beside the open page the library is a list; its rows answer the same keys.
    other = [t for t in rest if t != target][0]
    d.eventually("the library shown as a list", lambda: d.shows(other, "list item")
                 and d.extents(d.find(other, "list item"))[2] < 400, 10)
    d.refocus()
    tab_to_cards(d)
    d.arrow_to(other, tries=3, pause=0.3)
    d.check(focused_card(d) == other, f"the arrows never reached the row {other!r} (on {focused_card(d)!r})")
    other_host = dict(LINKS)[other].split("/")[2].split(".")[0]
    d.key("Return")
    d.eventually(f"a tab for {other!r} opened by Return on its row",
                 lambda: any(other_host in d.name_of(b).lower() or other in d.name_of(b)
                             for b in d.find_all(role="push button") if d.extents(b)[1] < 50), 15)


run(story)
