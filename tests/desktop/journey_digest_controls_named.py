"""Digest: what a screen reader meets. A picked interest card reads as chosen (and as not chosen once
it is picked again), and in the daily issue every button, the date strip's arrows among them, is named."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

CARD = "AI · Models and tools"


def chosen(d, name):
    card = d.find(name, timeout=5)
    return d.is_(card, "CHECKED") or d.is_(card, "SELECTED")


def story(d):
    d.click("Daily Digest")
    d.find("Pick your interests", timeout=15)
    d.check(not chosen(d, CARD), "an interest card reads as chosen before it was picked")
    d.click(CARD)
    d.find("1/3", timeout=5)
    d.check(chosen(d, CARD), "the picked interest card does not read as chosen")
    d.click(CARD)
    d.find("0/3", timeout=5)
    d.check(not chosen(d, CARD), "the interest card still reads as chosen after it was unpicked")
    d.click(CARD)
    d.find("1/3", timeout=5)

    d.click("Start my digest", "push button")
    d.eventually("the subscription to be stored", lambda: d.rows("SELECT channel_keys FROM digest_subscriptions"), 15)
    d.eventually("the issue's date strip", lambda: len([b for b in d.find_all(role="push button")
                                                        if d.extents(b)[1] > 600]) >= 2, 15)
    d.settle(1)
    unnamed = [d.extents(b) for b in d.find_all(role="push button") if not d.name_of(b).strip()]
    d.check(not unnamed, f"buttons without a name in the daily issue at {unnamed}")


run(story)
