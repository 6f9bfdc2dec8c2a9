"""Todo: a to-do whose reminder is set two minutes ahead is shown by the desktop's
notification server when the time comes, with its title, and names the application's
desktop entry and icon, so the server can show Quorrel's icon, apply its settings for
Quorrel and bring Quorrel forward on a click."""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

APP_ID = "com.quorrel.Quorrel"


def story(d):
    log = os.path.join(d.work, "notifications.jsonl")
    server = d._spawn("notifications", [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                    "fake_notifications.py"), log],
                      d._base_env(), stdout=subprocess.PIPE)
    d.wait_for("the notification server", lambda: server.stdout.readline().strip() == b"ready", 10)

    # The minute steps stop at 59 and the day does not roll over: two minutes before midnight,
    # wait for the new day.
    now = time.localtime()
    if now.tm_hour == 23 and now.tm_min >= 58:
        time.sleep(61 + (59 - now.tm_min) * 60 - now.tm_sec)
    d.click("Todo", "push button")
    add = d.eventually("the Todo panel's Add", d.panel_add, 10)
    d.click(add[0])
    d.find("New item", "dialog")
    d.type("Water the ficus")
    d.click("Reminder", "push button")
    # The picker opens at the current minute; two minutes on is at least a minute ahead. The
    # steps stop at 59, so from 58 on the next hour's first minute is that.
    later = d.find("Minute: Increase", "push button", timeout=10)
    minute = int(d.text(next(n for n in d.editable_texts() if d.name_of(n) == "Minute")))
    if minute <= 57:
        d.click(later)
        d.click(later)
    else:
        d.click("Hour: Increase", "push button")
        earlier = d.find("Minute: Decrease", "push button")
        for _ in range(minute):
            d.click(earlier)
    d.click("Apply", "push button")
    d.click("Create item", "push button")
    d.eventually("the reminder to be stored", lambda: any(
        r["remind_at"] for r in d.rows("SELECT remind_at FROM deferred_items WHERE title = 'Water the ficus'")), 15)

    def shown():
        if not os.path.exists(log):
            return None
        return [json.loads(line) for line in open(log, encoding="utf-8") if line.strip()]
    calls = d.eventually("the reminder on the notification server", shown, 130)
    d.check(len(calls) == 1, f"one reminder, {len(calls)} shown: {calls}")
    shown_call = calls[0]
    d.check(shown_call["summary"] == "Quorrel · Todo" and "Water the ficus" in shown_call["body"],
            f"the reminder reads {shown_call['summary']!r} / {shown_call['body']!r}")
    d.check(shown_call["hints"].get("desktop-entry") == APP_ID,
            f"the reminder names no desktop entry: hints {shown_call['hints']}")
    d.check(shown_call["icon"] == APP_ID, f"the reminder's icon is {shown_call['icon']!r}")


run(story)
