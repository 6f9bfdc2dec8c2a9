"""Quit: a chat message typed but not sent holds Ctrl+Q up. The question names it at once (there is
nothing to save for it, and it is not sent for the user); Keep editing goes back to the composer,
where the next keys land; emptied, it no longer asks and the app ends."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

MESSAGE = "Which harbours are open in winter?"


def composer_text(d):
    fields = [n for n in d.editable_texts() if MESSAGE in d.text(n)]
    return d.text(fields[0]) if fields else ""


def story(d):
    composer = d.chat_composer()
    d.type(MESSAGE)
    d.settle()
    d.key("ctrl+q")
    d.find("Not everything is saved", "label", timeout=5)
    d.check(d.shows("• " + MESSAGE, "label"),
            "the question does not name the message: "
            + ", ".join(d.name_of(n) for n in d.find_all(contains="• ", role="label")))
    d.click(d.find("Keep editing", "push button"))
    d.eventually("the question to close", lambda: not d.shows("Not everything is saved", "label"), 10)
    d.check(d.app.poll() is None, "the app ended although Keep editing was chosen")
    d.type(" Or spring")
    d.eventually("the keys to land in the composer", lambda: composer_text(d) == MESSAGE + " Or spring", 10)
    d.key("ctrl+a")
    d.key("BackSpace")
    d.settle()
    d.check(d.quit() == 0, "the app did not end on Ctrl+Q once the message was emptied")


run(story)
