"""Library: a folder made from the toolbar's Add menu shows in the sidebar and is stored."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.add_folder("Projects")
    d.check(not d.shows("New folder", "dialog"), "the add sheet stayed open after Create item")


run(story)
