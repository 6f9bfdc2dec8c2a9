"""Table: a day chosen in a date cell's calendar hands the keyboard back to the grid, so the
next arrow and letters edit the table instead of landing on a sidebar button."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def stored_cells(d):
    tables = d.stored_items("table")
    if not tables or not tables[-1]["table_document"]:
        return []
    doc = json.loads(tables[-1]["table_document"])
    names = {f["id"]: f["name"] for f in doc["fields"]}
    return [{names.get(k, k): v for k, v in r["cells"].items()} for r in doc["records"]]


def story(d):
    csv = os.path.join(d.work, "quays.csv")
    with open(csv, "w") as f:
        f.write("Quay,Opened\nNorth,2026-03-02\n")
    d.new_table_from_csv(csv)
    grid = d.find(role="table")
    d.eventually("the imported row on screen", lambda: d.table_texts(grid) == [["North", "2026-03-02"]], 20)

    Table = d.atspi.Table
    x, y = d.center(Table.get_accessible_at(grid, 0, 1))
    d.click_at(x, y)
    d.find("Apply", "push button", timeout=5)
    d.settle()
    # The calendar's keys: a day later, picked, then Apply.
    d.key("Right")
    d.key("Return")
    d.click(d.find("Apply", "push button"))
    d.eventually("the calendar to close", lambda: not d.find_all("Apply", "push button"), 5)
    d.eventually("the new day stored", lambda: stored_cells(d)[:1] == [{"Quay": "North", "Opened": "2026-03-03"}], 20)
    d.settle()

    def keys_reach_the_grid(after, name):
        d.key("Left")
        d.type(name)
        d.key("Return")
        d.settle()
        focus = d.focused()
        d.eventually(f"the keys after {after} to edit the table (the keyboard is on "
                     f"{d.role(focus) if focus else None} {d.name_of(focus) if focus else ''!r})",
                     lambda: d.table_texts(grid)[0][0] == name, 5)
        d.eventually("the typed name stored", lambda: stored_cells(d)[0].get("Quay") == name, 20)

    keys_reach_the_grid("Apply in the calendar", "South")

    # Back to the date cell by keys; its calendar opened with Return and left with Escape.
    d.key("Up")
    d.key("Right")
    d.key("Return")
    d.find("Apply", "push button", timeout=5)
    d.settle()
    d.key("Escape")
    d.eventually("the calendar to close on Escape", lambda: not d.find_all("Apply", "push button"), 5)
    keys_reach_the_grid("Escape in the calendar", "East")


run(story)
