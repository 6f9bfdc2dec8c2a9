"""Library: a folder dragged up the sidebar's folder list with the pointer (press, move,
release) lands where it is dropped, and the new order is stored."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

NAMES = ["Alpha", "Beta", "Gamma"]


def order(d):
    return [r["name"] for r in d.rows(
        "SELECT name FROM favorite_folders WHERE name IN ('Alpha','Beta','Gamma') ORDER BY sort_order, created_at")]


def story(d):
    for name in NAMES:
        d.add_folder(name)
    before = order(d)
    rows = {n: d.find(n) for n in NAMES}
    top = sorted(NAMES, key=lambda n: d.extents(rows[n])[1])
    last = top[-1]
    # From the middle of the lowest row to the top edge of the highest: "put it above".
    x, y, w, h = d.extents(rows[top[0]])
    d.drag(d.center(rows[last]), (x + w // 2, y + 2), steps=16)
    want = [last] + [n for n in top if n != last]
    d.eventually(f"the sidebar to list {want}", lambda: sorted(NAMES, key=lambda n: d.extents(d.find(n))[1]) == want, 10)
    d.eventually(f"the stored order to become {want} (was {before})", lambda: order(d) == want, 15)


run(story)
