"""Table: Tab and Shift+Tab in an open column menu or import panel go round its own controls;
they walked out onto the sidebar and the library's buttons behind the menu, which stayed open."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def inside(d, node, box):
    x, y, w, h = d.extents(node)
    bx, by, bw, bh = box
    return bx <= x and by <= y and x + w <= bx + bw and y + h <= by + bh


def story(d):
    d.choose_add("Quor Table")
    grid = d.find(role="table", timeout=15)
    cell = d.wait_for("the first cell on screen", lambda: d.atspi.Table.get_accessible_at(grid, 0, 0), 10)
    x, y = d.center(cell)

    def column_menu():
        d.click_at(x, y - 44)
        return d.find("Field name", "text", timeout=10)

    def import_panel():
        d.click(d.find("Import", "push button", timeout=5))
        return d.find("Import file", "push button", timeout=10)

    for what, open_it in (("the column menu", column_menu), ("the import panel", import_panel)):
        first = open_it()
        d.settle()
        # The panel's surface: the smallest showing box around its first control that holds no table.
        box = next(d.extents(n) for n in d.find_all(role="filler")
                   if inside(d, first, d.extents(n)) and d.extents(n)[2] <= 400)
        for keys in ("Tab", "shift+Tab"):
            for _ in range(12):
                d.key(keys)
                d.settle(0.15)
                focus = d.focused()
                d.check(focus is not None and inside(d, focus, box),
                        f"{keys} in {what} took the keyboard out of it, to "
                        f"{d.role(focus) if focus else None} {d.name_of(focus) if focus else ''!r}")
        d.key("Escape")
        d.eventually(f"{what} to close on Escape", lambda: not d.find_all(d.name_of(first), d.role(first)), 5)


run(story)
