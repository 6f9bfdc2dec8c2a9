"""Todo: the new item's priority choice says what it is and what it holds. A screen reader meets
it as "Priority" with the chosen priority as its value, meets the open list's options by their
names with the chosen one selected, and hears the value change when another priority is chosen;
the to-do is stored with the priority read out."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

TITLE = "Bail the dinghy"


def story(d):
    sheet = d.panel_sheet("Todo")
    d.click(d.sheet_field("New item"))
    d.type(TITLE)
    select = d.eventually("the priority choice named Priority",
                          lambda: d.find_all("Priority", ("push button", "combo box"), root=sheet), 5)[0]
    d.check(select.get_description() == "Normal", f"the priority choice reads {select.get_description()!r}, not Normal")
    # The list opens on the chosen row; the next one down is High.
    d.click(select)
    d.settle()
    normal = d.find("Normal", "list item", timeout=5)
    d.find("High priority", "list item", timeout=5)
    d.check(normal.get_state_set().contains(d.atspi.StateType.SELECTED), "the open list's Normal row is not selected")
    d.key("Down", "Return")
    d.eventually("the choice to read High priority", lambda: select.get_description() == "High priority", 5)
    d.check(d.name_of(select) == "Priority", f"the choice is named {d.name_of(select)!r} once High is chosen")
    d.click("Create item", "push button")
    rows = d.eventually("the to-do stored", lambda: d.rows("SELECT priority FROM deferred_items WHERE title = ?",
                                                           (TITLE,)), 15)
    d.check(rows[0]["priority"] == "high", f"the to-do was stored with priority {rows[0]['priority']!r}")


run(story)
