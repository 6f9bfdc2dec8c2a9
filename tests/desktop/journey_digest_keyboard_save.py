"""Digest: an issue's card saved from the keyboard alone. Tab reaches the cards, the arrows walk a
card's title and buttons, Return on the read-later button puts the link on the Later list, and Return
on the library button opens the folder sheet, whose save the backend keeps."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.click("Daily Digest")
    d.click(d.find("AI · Models and tools", timeout=15))
    d.click("Start my digest", "push button")
    d.eventually("the subscription to be stored", lambda: d.rows("SELECT channel_keys FROM digest_subscriptions"), 15)
    sidebar = d.extents(d.find("Daily Digest", "push button"))
    # The cards, not the sidebar's folders.
    first = d.eventually("the issue's cards", lambda: [n for n in d.find_all(role="list item")
                                                       if d.extents(n)[0] > sidebar[0] + sidebar[2]], 15)[0]
    title = d.name_of(first)
    d.tab_until("the issue's first card", lambda n: d.role(n) == "list item" and d.name_of(n) == title)

    d.key("Right")
    d.key("Return")
    d.eventually("the card's link on the Later list",
                 lambda: d.rows("SELECT id FROM deferred_items WHERE title = ?", (title,)), 15)

    d.key("Right")
    d.key("Return")
    d.find("Choose a Library folder", "dialog", timeout=10)
    d.tab_until("the sheet's Save button", lambda n: d.name_of(n) == "Save to Library")
    d.key("space")
    d.eventually("the folder sheet to close", lambda: not d.shows("Choose a Library folder", "dialog"), 10)
    d.check(bool(d.rows("SELECT li.id FROM library_items li JOIN library_folder_items lf ON lf.item_id = li.id "
                        "WHERE li.title = ? AND li.deleted_at IS NULL", (title,))),
            "the card saved from the keyboard is not in a library folder")


run(story)
