"""Documents: opened from the library, a document has the keyboard: what is typed next goes
into its text and is stored, not to a button of the window."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.new_document("Harbour notes")
    d.eventually("the document to be stored", lambda: (d.stored_doc_texts() or [""])[0] == "Harbour notes", 15)
    d.click("Library")
    d.settle(1.0)
    rows = d.wait_for("the document's row in the library",
                      lambda: [n for n in d.find_all(contains="Harbour notes")
                               if not d.is_(n, "EDITABLE") and d.extents(n)[2] > 0], 15)
    d.click(rows[0])
    d.settle(1.0)
    d.wait_for("the document's block", lambda: [n for n in d.document_blocks() if d.text(n) == "Harbour notes"], 15)
    focused = d.focused()
    d.check(focused is not None and d.is_(focused, "EDITABLE"),
            f"the keyboard is on {d.role(focused) if focused else None} {d.name_of(focused) if focused else ''!r}")
    d.type("Zed ")
    d.eventually("the typing to be stored", lambda: any("Zed" in t for t in (d.stored_doc_texts() or [])), 15)
    d.check(d.stored_doc_texts()[0] in ("Zed Harbour notes", "Harbour notesZed "),
            f"the backend keeps {d.stored_doc_texts()}")


run(story)
