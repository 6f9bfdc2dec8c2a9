"""Chat: an "@" typed at the start of a line (after Shift+Return) opens the mention picker as it
does at the start of the message, and picking the item attaches it to the turn."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

TITLE = "Harbour notes"


def story(d):
    d.choose_add("Link")
    d.click(d.sheet_field("New link"))
    d.type(TITLE)
    fields = d.editable_texts(root=d.find("New link", "dialog"))
    d.click(fields[1])
    d.key("ctrl+a")
    d.type("https://example.com/harbours")
    d.click("Create item", "push button")
    d.eventually("the link to be stored", lambda: d.rows("SELECT id FROM library_items WHERE title = ?", (TITLE,)), 15)

    d.click("Chat")
    composer = d.find("Ask about anything you saved…", "text", timeout=15)
    for start in ([], ["Compare these", "shift+Return"]):
        d.click(composer)
        d.key("ctrl+a")
        d.key("BackSpace")
        for step in start:
            d.key(step) if step == "shift+Return" else d.type(step)
        d.type("@Harb")
        where = "on a new line" if start else "at the start"
        row = d.eventually(f"the mention picker {where}", lambda: [
            n for n in d.find_all(TITLE, "push button") if d.extents(n)[1] > 600], 10)[0]
        if start:
            d.click(row)
            d.eventually("the picked item as a chip", lambda: not d.text(composer).endswith("@Harb"), 5)


run(story)
