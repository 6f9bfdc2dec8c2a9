"""Documents: the writing assistant's card is worked from the keyboard. Its instruction field is
named for screen readers; when the backend fails the request, Tab reaches Try again and Discard
in the card, Space on Try again asks again, and on the result Tab reaches Keep, whose Space
keeps the text in the document."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import Fault, run  # noqa: E402

PROMPT = "Ask Quorrel to write — it can reference your saved items (@)"


def tab_to(d, name, limit=6):
    """Tab until the button named `name` has the keyboard; what had it on the way."""
    passed = []
    for _ in range(limit):
        d.key("Tab")
        d.settle(0.2)
        focus = d.focused()
        passed.append((d.role(focus), d.name_of(focus)) if focus else None)
        if focus is not None and d.role(focus) == "push button" and d.name_of(focus) == name:
            return
    raise Fault(f"Tab never reached {name} in the assistant's card, it went {passed}")


def story(d):
    d.new_document("Harbour notes")
    d.key("Return")
    d.type_for_popup("/ai")
    d.key("Return")
    d.find("Close", "push button", timeout=10)
    d.settle()
    field = d.focused()
    d.check(field is not None and d.role(field) == "text" and d.name_of(field) == PROMPT,
            f"the instruction field is named {d.name_of(field) if field else None!r} for screen readers")

    d.stream_shape("doc-assist", "error_500")
    d.type("list three harbours")
    d.key("Return")
    d.find("Generation failed", timeout=20)
    d.settle()
    tab_to(d, "Try again")
    tab_to(d, "Discard")
    d.key("shift+Tab")
    d.settle(0.2)
    focus = d.focused()
    d.check(focus is not None and d.name_of(focus) == "Try again", "Shift+Tab from Discard did not go back to Try again")
    d.key("space")
    d.find("Keep", "push button", timeout=30)
    d.settle()
    tab_to(d, "Keep")
    d.key("space")
    d.eventually("the card to close", lambda: not d.shows("Keep", "push button"), 10)
    d.eventually("the result stored in the document",
                 lambda: len([t for t in (d.stored_doc_texts() or []) if t.strip()]) > 1, 20)


run(story)
