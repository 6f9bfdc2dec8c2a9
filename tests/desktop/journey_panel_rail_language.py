"""The folded detail panel after a change of language: its restore button is named in the language
just chosen, not in the one the window was opened in."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.new_document("Rail notes")
    d.eventually("the document to be stored", lambda: d.stored_items("doc"), 15)
    d.click("Collapse panel", "push button")
    d.find("Expand panel", "push button", timeout=10)
    d.click("Settings", "push button")
    d.click(d.find("Appearance & behavior, Language and theme settings", "push button", timeout=10))
    d.click(d.find("Language", "push button", timeout=10))
    d.click(d.find("Deutsch", "list item", timeout=5))
    d.find("Einstellungen", timeout=10)
    d.settle(1)
    d.check(not d.shows("Expand panel", "push button"),
            "the folded panel's restore button is still named in English after choosing German")
    d.check(d.shows("Bereich erweitern", "push button"), "the folded panel's restore button has no German name")


run(story)
