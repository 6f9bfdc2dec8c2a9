"""Documents: "/ai" typed slowly enough to be saved, then the writing assistant chosen from the
slash menu and closed again without writing: the command's text leaves the block on screen and
in what is stored, so reopening the document does not bring "/ai" back."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.new_document("Travel plans")
    d.key("Return")
    d.type_for_popup("/ai")
    # The user reads the menu a while: the typed command reaches the backend meanwhile.
    d.wait_for("the typed command to be stored", lambda: "/ai" in (d.stored_doc_texts() or []), 20)
    d.key("Return")
    d.find("Close", "push button", timeout=10)
    d.settle()
    d.key("Escape")
    d.eventually("the assistant to close", lambda: not d.shows("Write", "push button"), 10)
    shown = [d.text(n) for n in d.document_blocks()]
    d.check(not any("/ai" in t for t in shown), f"the command stayed in the block: {shown}")
    d.check(d.quit() == 0, "the app did not exit cleanly after Ctrl+Q")
    stored = d.stored_doc_texts() or []
    d.check(not any("/ai" in t for t in stored), f"the command's text is still stored: {stored}")


run(story)
