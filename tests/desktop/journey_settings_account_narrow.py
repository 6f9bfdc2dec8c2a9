"""Settings: the account page stays inside its column when a document open beside it leaves the
column narrow. A long sign-in address is cut (with the whole address in its tooltip) instead of
widening the page, which put the rows' right ends, their switches and chevrons under the panel."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

EMAIL = "someone.with-a-rather-long-address@desk.quorrel.local"
ROWS = ("Third-party AI data sharing", "Privacy policy", "Switch account", "Sign out")


def story(d):
    d.choose_add("Quor Doc")
    d.eventually("the document open beside the library", lambda: d.shows("Export as Markdown", "push button"), 15)
    d.click(d.find(EMAIL.split("@")[0], "push button"))
    d.click(d.find("Account & privacy", "push button", timeout=5))
    d.find("Sign out", "push button", timeout=15)
    d.settle()

    border = d.extents(d.find("Resize right window"))
    right = border[0] + border[2] // 2  # the line between the column and the panel
    for name in ROWS:
        x, _, w, _ = d.extents(d.find(contains=name, role="push button"))
        d.check(x + w <= right, f"the row {name!r} runs to x={x + w}, past the column's edge at {right}")
    x, _, w, _ = d.extents(d.find(EMAIL, timeout=5))
    d.check(x + w <= right, f"the sign-in address runs to x={x + w}, past the column's edge at {right}")


run(story, email=EMAIL)
