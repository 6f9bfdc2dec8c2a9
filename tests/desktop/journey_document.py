"""Documents: a new document typed with the keys, a heading from the slash menu, and what
was written stored before Ctrl+Q ends the app."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.new_document("Hello brave world")
    d.key("Return")
    d.type_for_popup("/heading")
    d.key("Return")
    d.type("Plans")
    d.key("Return")
    d.type("Book the ferry")
    d.key("ctrl+z")  # the history takes back the last typing
    d.settle()
    d.check(d.quit() == 0, "the app did not exit cleanly after Ctrl+Q")
    stored = d.stored_doc_texts() or []
    d.check(stored[:2] == ["Hello brave world", "Plans"], f"the backend keeps {stored}")
    d.check(not any("Book the ferry" in t for t in stored), f"the undone typing was stored: {stored}")
    blocks = d.stored_items("doc")[-1]["doc_blocks"]
    d.check('"heading"' in blocks, "the second block was not stored as a heading")


run(story)
