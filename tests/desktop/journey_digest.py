"""Digest: a new user picks interests, starts the digest, and sees its tabs whole."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.click("Daily Digest")
    d.find("Pick your interests", timeout=15)
    d.click("AI · Models and tools")
    d.find("1/3", timeout=5)
    d.click("Design · Interfaces")
    d.find("2/3", timeout=5)
    d.click("Start my digest", "push button")
    d.eventually("the subscription to be stored", lambda: d.rows("SELECT channel_keys FROM digest_subscriptions"), 15)
    tab = d.find("Daily", timeout=15)
    d.settle(1)
    x, y, w, h = d.extents(tab)
    d.check(h >= 16 and w >= 20, f"the digest's tab is clipped to {w}×{h} px")
    d.check(not d.shows("Pick your interests"), "the interest picker stayed after Start my digest")


run(story)
