"""Table: a new table, a cell typed into after a double click, the text stored."""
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
    d.type("Lighthouse")
    d.key("Return")
    d.eventually("the cell's text on screen", lambda: d.table_texts(grid)[0][0] == "Lighthouse", 10)
    d.eventually("the cell to be stored", lambda: any("Lighthouse" in (t["table_document"] or "")
                                                      for t in d.stored_items("table")), 20)


run(story)
