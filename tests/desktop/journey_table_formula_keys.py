"""Table: a formula saved with Return in its column menu keeps the keyboard in the menu, so
Escape then closes the menu and Ctrl+Z undoes the formula, as after any other edit."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.choose_add("Quor Table")
    grid = d.find(role="table", timeout=15)
    Table = d.atspi.Table
    cell = d.wait_for("the first cell on screen", lambda: Table.get_accessible_at(grid, 0, 0), 10)
    x, y = d.center(cell)
    d.click_at(x, y)
    d.xdo("click", "--repeat", 2, "--delay", 80, 1)
    d.settle()
    d.type("harbour")
    d.key("Return")
    d.eventually("the typed cell", lambda: d.table_texts(grid)[0][0] == "harbour", 10)

    d.click_at(x, y, button=3)
    d.click(d.find("Insert column right", timeout=5))
    # The new column's menu opens on its name; its type becomes a formula.
    d.click(d.find("Text", "push button", timeout=10))
    d.settle()
    d.key("End")
    d.key("Return")
    formula = d.find("Formula", "text", timeout=10)
    d.click(formula)
    d.type("UPPER({Name})")
    d.key("Return")
    d.eventually("the formula's result", lambda: d.table_texts(grid)[0][1] == "HARBOUR", 10)
    d.settle()

    d.key("Escape")
    d.eventually("the column menu to close", lambda: not d.find_all("Formula", "text"), 5)
    d.key("ctrl+z")
    d.settle(1)
    texts = d.table_texts(grid)[0]
    d.check(texts[1] != "HARBOUR",
            f"Ctrl+Z after saving the formula and closing its menu did nothing (the row reads {texts})")


run(story)
