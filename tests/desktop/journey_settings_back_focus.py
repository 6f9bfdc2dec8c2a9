"""Settings: the Profile page opened from the account button: its back button's focus ring (drawn inside the
button's circle) stands clear of the page's title, which keeps the header row's 8 points from the button."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.click("ringer", "push button")
    d.click("Profile", "push button")
    title = d.find("Profile", "label", timeout=15)
    back = d.find("Back", "push button", timeout=15)
    d.settle(0.5)
    bx, _, bw, _ = d.extents(back)
    tx = d.extents(title)[0]
    d.check(tx >= bx + bw + 8, f"the title starts {tx - (bx + bw)} px after the back button and its focus ring, not 8")


run(story, email="ringer@desk.quorrel.local")
