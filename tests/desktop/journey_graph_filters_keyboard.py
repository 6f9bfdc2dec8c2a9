"""Graph: the filters panel from the keyboard. The toolbar's Filters button opens it, Tab walks its
chips with a ring on the one that has the keyboard, the strength slider is named for a screen reader,
and Escape puts the panel away without losing the keyboard."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.click("Graph")
    d.find("Your graph is waiting for its first connection", timeout=15)
    d.tab_until("the Filters button", lambda n: d.name_of(n) == "Filters")
    d.key("space")
    chip = d.find("Mention", "check box", timeout=10)
    d.settle(0.5)  # the panel slides in; its resting place is what is compared
    area = d.extents(chip)
    unfocused = d.pixels(area)
    d.tab_until("the Mention chip", lambda n: d.name_of(n) == "Mention")
    d.settle(0.3)
    focused = d.pixels(area)
    changed = sum(a != b for ra, rb in zip(unfocused, focused) for a, b in zip(ra, rb))
    d.check(changed > 20, f"the Mention chip looks the same with the keyboard on it ({changed} pixels differ)")

    slider = d.find(role="slider", timeout=5)
    d.check(d.name_of(slider) == "Strength threshold",
            f"the strength slider is named {d.name_of(slider)!r} for a screen reader")

    d.key("Escape")
    d.eventually("the filters panel to close on Escape", lambda: not d.shows("Mention", "check box"), 5)
    d.settle(0.5)
    now = d.focused()
    d.check(now is not None and d.name_of(now) == "Filters",
            f"after Escape the keyboard is on {now and (d.role(now), d.name_of(now))}, not the Filters button")


run(story)
