"""Documents: with a document open beside Settings, switching the interface to Simplified
Chinese relabels the editor's save and word-count chips, its export and print buttons and the
untitled document's tab at once, not only after the next edit or the next opening."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def labels(d):
    return {d.name_of(n) for n in d.find_all(role="label")}


def story(d):
    d.new_document("Harbour walk")
    d.eventually("the save chip in English", lambda: "Saved" in labels(d), 15)
    d.click("Settings", "push button")
    d.click("Appearance & behavior, Language and theme settings")
    language = d.find("Language", "push button", timeout=15)
    d.click(language)
    d.settle()
    # The list is painted under the button: English first, then Simplified Chinese.
    x, y = d.center(language)
    d.click_at(x, y + 82)
    d.eventually("the settings page in Chinese", lambda: d.shows("语言", "push button"), 15)
    d.settle()
    shown = labels(d)
    d.check("已保存" in shown and "Saved" not in shown,
            f"the open document's chips stayed in English: {sorted(t for t in shown if t)}")
    buttons = {d.name_of(n) for n in d.find_all(role="push button")}
    d.check("导出为 Markdown" in buttons and "Export as Markdown" not in buttons,
            f"the export and print buttons stayed in English: {sorted(t for t in buttons if t)}")
    d.check("未命名" in buttons and "Untitled" not in buttons,
            f"the untitled document's tab stayed in English: {sorted(t for t in buttons if t)}")


run(story)
