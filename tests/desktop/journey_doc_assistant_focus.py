"""Documents: "Quorrel AI" from the slash menu opens the writing assistant with the keyboard
in its field: what the user types next is the instruction, not document text. Quitting with
the instruction not run asks first and names it; quitting anyway neither runs nor stores it."""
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
    d.key("ctrl+q")
    d.find("Not everything is saved", "label", timeout=5)
    d.check(d.shows("• " + INSTRUCTION, "label"),
            "the question does not name the instruction: "
            + ", ".join(d.name_of(n) for n in d.find_all(contains="• ", role="label")))
    d.click(d.find("Quit anyway", "push button"))
    d.eventually("the app to end", lambda: d.app.poll() is not None, 20)
    d.check(d.app.poll() == 0, f"the app ended with status {d.app.poll()}")
    stored = d.stored_doc_texts() or []
    d.check(not any(INSTRUCTION in t for t in stored), f"the instruction was stored in the document: {stored}")


run(story)
