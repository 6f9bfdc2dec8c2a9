"""Table: "Import file" opens a file dialog; a CSV file picked in it with the keys fills the
table, and the rows are stored."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    csv = os.path.join(d.work, "harbours.csv")
    with open(csv, "w") as f:
        f.write("Name,Berths\nValletta,42\nKotor,17\n")
    d.new_table_from_csv(csv)
    d.eventually("the imported rows to be stored", lambda: any(
        "Valletta" in (t["table_document"] or "") and "Kotor" in (t["table_document"] or "")
        for t in d.stored_items("table")), 30)
    grid = d.find(role="table")
    d.eventually("the imported rows on screen", lambda: {"Valletta", "Kotor"} <= {t for row in d.table_texts(grid) for t in row}, 10)


run(story)
