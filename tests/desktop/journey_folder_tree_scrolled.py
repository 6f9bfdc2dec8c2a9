"""Sidebar, a folder tree longer than its share of the sidebar, scrolled down with the wheel:
the row under the pointer is the hovered one after the scroll, so a click where its More
button sits opens that row's menu; and Tab into the tree puts the keyboard on a row the user
can see, not on one scrolled out of view."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

NAMES = [f"Shelf {i:02d}" for i in range(1, 13)]


def tree_rows(d):
    """The folder rows that show, top to bottom, with their extents."""
    rows = [n for n in d.find_all(role="list item") if d.name_of(n.get_parent()) == "Folder"]
    return sorted(((d.name_of(n), d.extents(n)) for n in rows), key=lambda r: r[1][1])


def story(d):
    for name in NAMES:
        d.add_folder(name, listed=False)
    d.eventually("the tree to hold more rows than it shows",
                 lambda: tree_rows(d) and tree_rows(d)[-1][0] != NAMES[-1], 10)

    # The pointer on the More button's spot of a row in the middle: that row is hovered.
    shown = tree_rows(d)
    _, (x, y, w, h) = shown[len(shown) // 2]
    more = (x + w - 17, y + h // 2)
    d.move(*more)
    d.settle(0.5)
    # The wheel alone, the pointer still: the tree scrolls under it.
    for _ in range(3):
        d.xdo("click", 5)
        d.settle(0.15)
    d.settle(0.6)
    d.check(tree_rows(d)[0][0] != shown[0][0], "the wheel did not scroll the folder tree")
    under = [name for name, (rx, ry, rw, rh) in tree_rows(d) if ry <= more[1] < ry + rh]
    d.check(len(under) == 1, f"no single row under the pointer after the scroll: {under}")
    d.xdo("click", 1)
    d.eventually(f"the menu of {under[0]!r} open where its More button is",
                 lambda: d.shows("Rename folder", "push button"), 5)
    d.click("Rename folder", "push button")
    field = d.sheet_field("Rename folder")
    d.eventually(f"the sheet to rename {under[0]!r}", lambda: d.text_of(field) == under[0], 5)
    d.key("Escape")
    d.eventually("the rename sheet closed", lambda: not d.dialogs(), 5)

    # The first folder is scrolled out of view; Tab brings the keyboard to a row that shows.
    d.refocus()
    d.settle(0.5)
    row = d.tab_until("a folder row that shows",
                      lambda f: d.role(f) == "list item" and d.name_of(f.get_parent()) == "Folder", pause=0.3)
    x, y, w, h = d.extents(row)
    _, (tx, ty, tw, th) = tree_rows(d)[0]
    tree_top, tree_bottom = ty, tree_rows(d)[-1][1][1] + tree_rows(d)[-1][1][3]
    d.check(tree_top <= y and y + h <= tree_bottom + 1,
            f"the keyboard is on {d.name_of(row)!r} at {y}, outside the tree's {tree_top}..{tree_bottom}")


run(story)
