"""Todo: the panel's filter menu reaches past the panel's edge. A choice taken on the part of the
menu outside the panel is taken, and the panel stays open under the pointer that rests there;
a click outside both the panel and its menu is what closes it."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import HarnessError, run  # noqa: E402

TITLE = "Coil the mooring lines"


def story(d):
    toolbar = {d.extents(n) for n in d.find_all("Filter", "push button")}
    d.add_in_panel("Todo", TITLE)
    d.panel_back("Todo")
    add = d.eventually("the Todo panel with the to-do", lambda: d.shows(TITLE) and d.panel_add(), 10)[0]
    panel = add.get_parent().get_parent()
    px, py, pw, ph = d.extents(panel)
    panel_filter = [n for n in d.find_all("Filter", "push button") if d.extents(n) not in toolbar][0]
    d.click(panel_filter)
    completed = d.find("Completed", "push button", timeout=5)
    cx, cy, cw, ch = d.extents(completed)
    if cx + cw < px + pw + 20:
        raise HarnessError(f"the menu's rows ({cx}..{cx + cw}) do not reach past the panel ({px}..{px + pw})")
    # The choice, on the part of its row outside the panel.
    d.move(cx + cw - 12, cy + ch // 2)
    d.settle(0.6)
    d.check(bool(d.panel_add()), "the panel closed while the pointer was on its menu")
    d.click_at(cx + cw - 12, cy + ch // 2)
    d.eventually("the choice to be taken", lambda: d.shows("No completed To-dos"), 5)
    d.settle(1.2)
    d.check(bool(d.panel_add()), "the panel closed after a choice taken on its menu past its edge")
    d.check(not d.shows(TITLE), "the open to-do is still listed under Completed")
    d.check(not d.shows("Completed", "push button"), "the menu stayed open after its choice")

    # A click truly outside both, in the library below: the panel closes.
    d.click_at(px + pw + 300, py + ph + 200)
    d.eventually("a click outside the panel and its menu to close the panel", lambda: not d.panel_add(), 5)


run(story)
