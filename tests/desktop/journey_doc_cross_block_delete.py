"""Documents: a selection dragged from the middle of a first block to the middle of a third,
Backspace, and quitting at once. What the user did not select stays: one block,
"alpha b" + "rd line", stored before the app ends."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.new_document("alpha beta gamma", "second line", "third line")
    d.eventually("the three blocks to be stored",
                 lambda: d.stored_doc_texts() == ["alpha beta gamma", "second line", "third line"], 20)
    first, third = d.text_node("alpha beta gamma"), d.text_node("third line")
    # From between "alpha b" and "eta" to between "thi" and "rd line".
    d.drag(d.caret_point(first, 7), d.caret_point(third, 3))
    d.key("BackSpace")
    d.check(d.quit() == 0, "the app did not exit cleanly after Ctrl+Q")
    stored = d.stored_doc_texts()
    d.check(stored == ["alpha brd line"], f"the backend keeps {stored}, not one joined block 'alpha brd line'")


run(story)
