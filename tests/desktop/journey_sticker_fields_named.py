"""Sticker: a new sticker's two fields, its title and its text, have names a screen reader can
say (their prompts), so the user knows which one the keyboard is in."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

# The prompts of the title and of the text.
NAMES = ("Give it a clear title", "Write something worth coming back to…")


def field_names(d):
    """The names of the editable fields in the detail panel, top to bottom."""
    return [d.name_of(n) for n in d.editable_texts() if d.extents(n)[0] > 600]


def story(d):
    d.choose_add("Sticker")
    d.eventually("the sticker's fields", lambda: len(field_names(d)) == 2, 15)
    names = field_names(d)
    d.check(all(names), f"the sticker's fields have no names to be read out: {names}")
    d.check(tuple(names) == NAMES, f"the sticker's fields are named {names}, not by their prompts {NAMES}")


run(story)
