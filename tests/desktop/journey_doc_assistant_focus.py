"""Documents: "Quorrel AI" from the slash menu opens the writing assistant with the keyboard
in its field: what the user types next is the instruction, not document text."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

INSTRUCTION = "list three harbours"


def story(d):
    d.new_document("Travel plans")
    d.key("Return")
    d.type_for_popup("/ai")
    d.key("Return")
    d.find("Close", "push button", timeout=10)
    d.settle()
    d.type(INSTRUCTION)
    d.settle()
    fields = [n for n in d.editable_texts() if INSTRUCTION in d.text(n)]
    d.check(fields, "the instruction is in no field on screen")
    d.check(not d.is_(fields[0], "MULTI_LINE"), "the instruction went into a document block, not the assistant's field")
    d.check(d.quit() == 0, "the app did not exit cleanly after Ctrl+Q")
    stored = d.stored_doc_texts() or []
    d.check(not any(INSTRUCTION in t for t in stored), f"the instruction was stored in the document: {stored}")


run(story)
