"""Documents: a table's row handle opens its menu, and the pointer on its way to "Delete row" leaves the
table for the menu above it; the menu stays, and the click deletes the row, as stored."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def stored_rows(d):
    """The first column of each row of the document's table, as stored."""
    docs = d.stored_items("doc")
    if not docs or not docs[-1]["doc_blocks"]:
        return None

    def find(blocks):
        for b in blocks:
            if b.get("type") == "table":
                return b
            inner = find(b.get("children", []))
            if inner:
                return inner
        return None
    table = find(json.loads(docs[-1]["doc_blocks"]))
    if not table:
        return None
    return ["".join(run.get("text", "") for run in row["cells"][0].get("content", []))
            for row in table["content"]["rows"]]


def story(d):
    d.new_document("Packing")
    d.key("Return")
    d.type_for_popup("/table")
    d.key("Return")
    d.settle()
    d.type("Item")
    d.key("Return")  # down to the row below
    d.type("Tent")
    d.eventually("the table stored with two rows", lambda: stored_rows(d) == ["Item", "Tent"], 15)

    x, y, w, h = d.extents(d.find("Tent", "table cell"))
    # The handles show while the pointer is over the table; the row's sits left of its first cell.
    d.move(x + w // 2, y + h // 2)
    d.settle()
    d.move(x + 4, y + h // 2)
    d.settle(0.2)
    d.click_at(x - 14, y + h // 2)
    entry = d.find("Delete row", "push button", timeout=5)
    d.click(entry)
    d.eventually("the row deleted and stored", lambda: stored_rows(d) == ["Item"], 10)
    d.eventually("the row gone from the screen", lambda: not d.shows("Tent", "table cell"), 5)


run(story)
