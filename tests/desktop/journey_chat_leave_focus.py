"""Chat: leaving the chat for the library from the sidebar hands the keyboard to the library,
instead of letting it fall from the hidden composer onto the sidebar's account button (where
Space would open the account menu)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    composer = d.chat_composer()
    d.click("Library", "push button")
    d.eventually("the chat to go", lambda: not d.shows("Ask about anything you saved…", "text"), 10)
    d.settle(1)
    focused = d.focused()
    where = (d.name_of(focused), d.role(focused), d.extents(focused)) if focused else None
    sidebar_right = d.extents(d.find("Library", "push button"))[0] + d.extents(d.find("Library", "push button"))[2]
    d.check(focused is not None and d.extents(focused)[0] > sidebar_right,
            f"after leaving the chat the keyboard is at {where}, not in the library")


run(story)
