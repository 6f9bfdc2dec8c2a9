"""Todo: the reminder's date panel names its hour and minute fields, as it names their steppers,
so a screen reader says which of the two digits the keyboard is in."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.panel_sheet("Todo")
    d.click("Reminder", "push button")
    d.find("Hour: Increase", "push button", timeout=10)
    # The panel's editable fields: the hour, then the minute, beside their steppers.
    steppers = {name: d.extents(d.find(f"{name}: Increase", "push button")) for name in ("Hour", "Minute")}
    named = {}
    for field in d.editable_texts():
        x, y, w, h = d.extents(field)
        for name, (sx, sy, sw, sh) in steppers.items():
            if abs(sx - (x + w)) < 40 and abs((sy + sh) - (y + h // 2)) < 20:
                named[name] = d.name_of(field)
    d.check(set(named) == set(steppers), f"the time fields beside the steppers were not found: {named}")
    d.check(named == {"Hour": "Hour", "Minute": "Minute"}, f"the time fields are named {named}")


run(story)
