"""Table: the row filter and a column's filter fields are named to assistive technology (a
screen reader announced them as a bare "text"), and filtering by them still works."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def unnamed_fields(d, root=None):
    return [d.extents(n) for n in d.editable_texts(root=root) if not d.name_of(n)]


def stored_view(d):
    tables = d.stored_items("table")
    doc = json.loads(tables[-1]["table_document"] or "{}") if tables else {}
    return (doc.get("views") or [{}])[0]


def story(d):
    csv = os.path.join(d.work, "harbours.csv")
    with open(csv, "w") as f:
        f.write("Name,Berths\nValletta,42\nKotor,17\n")
    d.new_table_from_csv(csv)
    grid = d.find(role="table")
    d.eventually("the imported rows on screen", lambda: len(d.table_texts(grid)) == 2, 20)

    toolbar = d.find("Table toolbar", timeout=5)
    d.check(not unnamed_fields(d, toolbar), f"the table's toolbar has text fields without a name at {unnamed_fields(d, toolbar)}")
    d.click(d.find("Filter rows", "text", timeout=5))
    d.type("Kot")
    d.eventually("the row filter to leave one row", lambda: [r[0] for r in d.table_texts(grid)] == ["Kotor"], 10)
    d.key("ctrl+a")
    d.key("BackSpace")
    d.eventually("both rows back", lambda: len(d.table_texts(grid)) == 2, 10)

    # Each column's menu: a text column's filter, then a number column's operator and value.
    Table = d.atspi.Table
    for column, field, typed, stored in (
            (0, "Contains", "Vall", {"op": "contains", "value": "Vall"}),
            (1, "Value", "17", {"op": "eq", "value": 17})):
        x, y = d.center(Table.get_accessible_at(grid, 0, column))
        d.click_at(x, y - 44)
        d.find("Field name", "text", timeout=10)
        d.settle()
        menu_fields = [n for n in d.editable_texts() if d.extents(n)[1] > y - 30]
        unnamed = [d.extents(n) for n in menu_fields if not d.name_of(n)]
        d.check(not unnamed, f"column {column}'s menu has text fields without a name at {unnamed}")
        d.click(d.find(field, "text", timeout=5))
        d.type(typed)
        d.eventually(f"the {field!r} filter stored", lambda: [
            {k: f.get(k) for k in ("op", "value")} for f in stored_view(d).get("filters", [])] == [stored], 20)
        d.key("ctrl+a")
        d.key("BackSpace")
        d.eventually("the filter gone", lambda: not stored_view(d).get("filters"), 20)
        d.key("Escape")
        d.eventually("the column menu to close", lambda: not d.find_all("Field name", "text"), 5)


run(story)
