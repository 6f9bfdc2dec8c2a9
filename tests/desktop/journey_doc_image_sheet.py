"""Documents: the image address sheet from the slash menu closes on Save, on Cancel and on
Escape, and the address saved is stored with the document."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

ADDRESS = "https://example.com/harbour.png"


def open_sheet(d):
    d.key("Return")
    d.type_for_popup("/image")
    d.key("Return")
    return d.eventually("the image address sheet", lambda: d.dialogs(), 10)[0]


def story(d):
    d.new_document("Pictures")
    for how in ("Cancel", "Escape", "Save"):
        open_sheet(d)
        sheet = d.dialogs()[0]
        if how == "Save":
            d.click(d.editable_texts(root=sheet)[0])
            d.type(ADDRESS)
            d.click(d.find("Save changes", "push button", root=sheet))
        elif how == "Cancel":
            d.click(d.find("Cancel", "push button", root=sheet))
        else:
            d.key("Escape")
        d.eventually(f"the image address sheet to close on {how}", lambda: not d.dialogs(), 10)
        d.refocus()
    d.check(d.quit() == 0, "the app did not exit cleanly after Ctrl+Q")
    stored = d.stored_items("doc")[-1]["doc_blocks"] or ""
    d.check(ADDRESS in stored, "the saved address is not in the stored document")


run(story)
