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


def save_link(d, title, url):
    d.choose_add("Link")
    sheet = d.find("New link", "dialog", timeout=10)
    fields = d.wait_for("the link's fields", lambda: len(d.editable_texts(root=sheet)) >= 2 and d.editable_texts(root=sheet), 5)
    d.click(fields[0])
    d.type(title)
    d.click(fields[1])
    d.type(url)
    d.click("Create item", "push button")
    d.eventually(f"the link {title!r} stored", lambda: d.rows("SELECT id FROM library_items WHERE title = ?", (title,)), 15)
    d.eventually(f"the card {title!r} shown", lambda: d.shows(title, "list item"), 10)
    d.refocus()


def focused_card(d):
    f = d.focused()
    return d.name_of(f) if f is not None and d.role(f) == "list item" else None


def tab_to_cards(d):
    """Tab until the library's cards (a list without a name: the folder tree is named) have the keyboard."""
    for _ in range(40):
        d.key("Tab")
        d.settle(0.25)
        f = d.focused()
        if f is None:
            continue
        if d.role(f) == "list" and not d.name_of(f):
            return
        if d.role(f) == "list item" and d.name_of(f) in [t for t, _ in LINKS]:
            return
    raise AssertionError("Tab never reached the library's cards")


def story(d):
    for title, url in LINKS:
        save_link(d, title, url)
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
    d.key("Menu")
    d.eventually("the card's menu open again", lambda: d.shows("Move to Trash", "push button"), 5)
    for _ in range(6):
        f = d.focused()
        if f is not None and d.name_of(f) == "Move to Trash":
            break
        d.key("Down")
        d.settle(0.2)
    d.key("Return")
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
    for _ in range(3):
        if focused_card(d) == other:
            break
        d.key("Down")
        d.settle(0.3)
    d.check(focused_card(d) == other, f"the arrows never reached the row {other!r} (on {focused_card(d)!r})")
    other_host = dict(LINKS)[other].split("/")[2].split(".")[0]
    d.key("Return")
    d.eventually(f"a tab for {other!r} opened by Return on its row",
                 lambda: any(other_host in d.name_of(b).lower() or other in d.name_of(b)
                             for b in d.find_all(role="push button") if d.extents(b)[1] < 50), 15)


run(story)
