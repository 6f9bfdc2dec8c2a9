"""An exploratory round's workbench: the built app and a fresh local backend on a display
of their own, left running for you to drive.

    /usr/bin/python3 -i tests/desktop/explore.py [--signed-in EMAIL] [--app PATH] [--devbackend PATH]

`d` is the harness (desk.Desk): d.click("Add"), d.type("…"), d.key("ctrl+z"), d.drag(a, b),
d.dump() (the accessibility tree), d.shot("label", window_id) and d.windows(), d.rows("SELECT …").
It prints the display, bus and database so xdotool, xwd and sqlite3 can be used from another shell.
d.stop() (or leaving Python) ends everything.
"""
import argparse
import atexit
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desk  # noqa: E402

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
parser = argparse.ArgumentParser()
parser.add_argument("--app", default=os.path.join(root, "build/src/app/quorrel"))
parser.add_argument("--devbackend", default=os.path.join(root, "build/devbackend/quorrel-devbackend"))
parser.add_argument("--signed-in", metavar="EMAIL")
args = parser.parse_args()

d = desk.Desk(args.app, args.devbackend, "explore")
atexit.register(d.stop)
d.start_display()
d.start_bus()
d.start_backend()
d.start_app()
if args.signed_in:
    d.sign_in(args.signed_in)
    if args.signed_in != "demo@quorrel.local":
        d.agree_first_run()
print(f"""work folder: {d.work}
export DISPLAY={d.display} DBUS_SESSION_BUS_ADDRESS={d.bus}
database:    sqlite3 -readonly {d.db_path}
windows:     xdotool search --onlyvisible --pid {d.app.pid} ''   (d.shot("label", <id>) writes a PNG to {d.shot_dir()})""")
