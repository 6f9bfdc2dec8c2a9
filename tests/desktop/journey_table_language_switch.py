"""Table: with a table open beside Settings, switching the interface to Simplified Chinese
relabels the table's status line, its command bar (undo and import buttons, record count)
and the sort note at once, not only when the table is opened again."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def labels(d):
    return {d.name_of(n) for n in d.find_all(role="label")}


def story(d):
    d.choose_add("Quor Table")
    grid = d.find(role="table", timeout=15)
    d.eventually("the status in English", lambda: "Saved" in labels(d), 15)
    # A sorted column brings the note under the count.
    header = d.wait_for("the first column's header", lambda: d.atspi.Table.get_accessible_at(grid, 0, 0), 10)
    x, y = d.center(header)
    d.click_at(x, y - 44)
    d.click(d.find("Ascending", "push button", timeout=10))
    d.eventually("the sort note in English", lambda: any(t.startswith("Moving a row") for t in labels(d)), 10)

    d.click("Settings", "push button")
    d.click("Appearance & behavior, Language and theme settings")
    language = d.find("Language", "push button", timeout=15)
    d.click(language)
    d.settle()
    # The list is painted under the button: English first, then Simplified Chinese.
    lx, ly = d.center(language)
    d.click_at(lx, ly + 82)
    d.eventually("the settings page in Chinese", lambda: d.shows("语言", "push button"), 15)
    d.settle()

    shown = labels(d)
    d.check("已保存" in shown and "Saved" not in shown,
            f"the open table's status stayed in English: {sorted(t for t in shown if t)}")
    d.check(not any(t.startswith("Moving a row") or t.endswith(" records") for t in shown),
            f"the record count or the sort note stayed in English: {sorted(t for t in shown if t)}")
    buttons = {d.name_of(n) for n in d.find_all(role="push button")}
    d.check("导入" in buttons and "Import" not in buttons and "Undo" not in buttons,
            f"the command bar's buttons stayed in English: {sorted(t for t in buttons if t)}")


run(story)
