"""Canvas: a screen reader names the drawing surface with the interface's word for it, in
the interface language, not with a fixed English identifier."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.choose_add("Quor Canvas")
    surface = d.find(role="canvas", timeout=15)
    name = d.name_of(surface)
    d.check(name == "Canvas", f"the canvas surface is named {name!r}, not 'Canvas'")


run(story)
