"""The desktop harness: the built app and the local backend as separate processes on a
display of their own, driven only through the X server and read through the
accessibility tree and the backend's database.

A journey is a Python file that calls `run(story)`; `story(d)` gets a `Desk` that is
already signed in (or only started, with `signed_in=False`). Everything a journey starts
lives in one temporary folder and dies with it, so journeys run side by side.

Outcome checks go through `d.check(...)` (a fault of the app: "JOURNEY FAULT"); anything
else that goes wrong is the harness's own ("JOURNEY ERROR"). CTest tells the two apart
for journeys listed in known_faults.txt.
"""

import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse
import urllib.request
import ssl

SCREEN = (1600, 1000)


class Fault(Exception):
    """The app did not do what a user expects."""


class HarnessError(Exception):
    """The harness could not get where the journey needed it to be."""


class AppGone(HarnessError):
    """The app's process ended while the journey waited on it."""


def xwd_pixels(data):
    """An X window dump (ZPixmap, 24 or 32 bits a pixel, as Xvfb writes it) as (width, height,
    rows of RGB bytes)."""
    import struct
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = header[7], header[11], header[12], header[19]
    pixels = data[header_size + ncolors * 12:]
    step = bits_per_pixel // 8
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
        rgb = bytearray(width * 3)
        if byte_order == 0:  # LSB first: B G R (X)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::step], line[1::step], line[0::step]
        else:
            off = step - 3
            rgb[0::3], rgb[1::3], rgb[2::3] = line[off::step], line[off + 1::step], line[off + 2::step]
        rows.append(bytes(rgb))
    return width, height, rows


def xwd_to_png(data):
    """An X window dump (ZPixmap, 24 or 32 bits a pixel, as Xvfb writes it) as PNG bytes."""
    import struct
    import zlib
    width, height, pixel_rows = xwd_pixels(data)
    rows = [b"\0" + r for r in pixel_rows]

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


# Every wait is stretched by this much on a loaded machine (QUORREL_DESK_PATIENCE=3 on a slow one):
# it costs time only when what is awaited never comes.
PATIENCE = float(os.environ.get("QUORREL_DESK_PATIENCE", "1.5"))


def _wait(what, predicate, timeout=20.0, interval=0.1):
    """Polls until `predicate()` returns something truthy; that value, or HarnessError."""
    deadline = time.monotonic() + timeout * PATIENCE
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except AppGone:
            raise
        except Exception as e:  # the tree changes under the reader; try again
            last_error = e
        if time.monotonic() > deadline:
            extra = f" (last error: {last_error!r})" if last_error else ""
            raise HarnessError(f"timed out waiting for {what}{extra}")
        time.sleep(interval)


class Desk:
    def __init__(self, app, devbackend, name):
        self.app_path = app
        self.devbackend_path = devbackend
        self.name = name
        self.work = tempfile.mkdtemp(prefix=f"quorrel-desk-{name}-")
        self.procs = []  # (Popen, label) in start order
        self.app = None
        self.env = None
        self.backend_env = {}
        self.shots = 0
        self._atspi = None
        self._app_acc = None
        self.others = []  # apps of the same user started beside this one (another_app)

    # ------------------------------------------------------------------ processes
    def _spawn(self, label, argv, env, **kw):
        log = open(os.path.join(self.work, f"{label}.log"), "ab")
        p = subprocess.Popen(argv, env=env, stdout=kw.pop("stdout", log), stderr=log,
                             start_new_session=True, **kw)
        self.procs.append((p, label))
        return p

    def start_display(self):
        # A display number of its own, far from the low numbers other servers on this machine
        # scan from (a server that exits removes its socket, even one a newcomer took over).
        import random
        for _ in range(20):
            number = random.randint(200, 5000)
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            r, w = os.pipe()
            # -noreset: an X server resets when its last client leaves, and the probe below is its
            # first and only client; a connection made during that reset (the app's) is refused.
            p = self._spawn("xvfb", ["Xvfb", f":{number}", "-displayfd", str(w), "-screen", "0",
                                     f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "+extension", "XTEST",
                                     "-noreset"],
                            os.environ.copy(), pass_fds=(w,))
            os.close(w)
            with os.fdopen(r) as f:
                ready = f.readline().strip()
            # The server says it is ready; a client must also get through before the app is started.
            probe = subprocess.run(["xdotool", "getdisplaygeometry"], env={**os.environ, "DISPLAY": f":{number}"},
                                   capture_output=True, text=True) if ready else None
            if ready and p.poll() is None and probe.returncode == 0:
                self.display = f":{number}"
                return
            sys.stderr.write(f"[desk] display :{number} did not take a client ({probe.stderr.strip() if probe else ''}); another\n")
            p.kill()
            self.procs.remove((p, "xvfb"))
            p.wait()
        raise HarnessError("Xvfb did not start")

    def start_bus(self):
        # A session bus of its own; it starts the accessibility bus (at-spi2-core) when the
        # app asks for it, with this display in its environment.
        env = self._base_env()
        address_file = os.path.join(self.work, "bus.address")
        with open(address_file, "wb") as out:
            self._spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                 f"--address=unix:path={self.work}/bus"], env, stdout=out)
        self.bus = _wait("the session bus", lambda: open(address_file).readline().strip(), 10)

    def start_backend(self):
        data = os.path.join(self.work, "backend")
        env_file = os.path.join(self.work, "backend.env")
        self._spawn("backend", [self.devbackend_path, "--data", data, "--env-file", env_file], self._base_env())
        _wait("the local backend", lambda: os.path.exists(env_file), 30)
        for line in open(env_file):
            if "=" in line:
                k, v = line.strip().split("=", 1)
                self.backend_env[k] = v.strip("\"'")
        self.db_path = os.path.join(data, "devbackend.sqlite3")

    def _base_env(self):
        home = os.path.join(self.work, "home")
        run = os.path.join(self.work, "run")
        for d in (home, run):
            os.makedirs(d, exist_ok=True)
        os.chmod(run, 0o700)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "XDG_", "DBUS_", "AT_SPI"))}
        env.update(HOME=home, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
                   XDG_CACHE_HOME=f"{home}/cache", LANG="en_US.UTF-8", LANGUAGE="en", LC_ALL="C.UTF-8")
        if getattr(self, "display", None):
            env["DISPLAY"] = self.display
        if getattr(self, "bus", None):
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        return env

    def start_app(self):
        # The desktop browser: Qt opens web addresses with the first xdg-open on PATH, so a
        # stand-in there records every address it is given.
        bindir = os.path.join(self.work, "bin")
        os.makedirs(bindir, exist_ok=True)
        self.browser_log = os.path.join(self.work, "browser.log")
        path = os.path.join(bindir, "xdg-open")
        with open(path, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.browser_log}"\n')
        os.chmod(path, 0o755)
        env = self._base_env()
        env.update(self.backend_env)
        env.update(PATH=f"{bindir}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                   QUORREL_WEB_URL=self.backend_env["SUPABASE_URL"],
                   QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   QTWEBENGINE_DISABLE_SANDBOX="1", QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu")
        self.env = env
        self.app = self._spawn("app", [self.app_path], env, cwd=self.work)

    def another_app(self, label):
        """A second app beside this one, as on a second machine of the same user: a display, a
        session bus (one app runs per bus) and a home of its own, the same backend. Its
        accessibility tree is on its own bus, which this process cannot join too, so it is driven
        through in_other (a step run in a child process)."""
        other = Desk(self.app_path, self.devbackend_path, f"{self.name}-{label}")
        other.email = getattr(self, "email", None)
        other.start_display()
        other.start_bus()
        other.backend_env, other.db_path = dict(self.backend_env), self.db_path
        other.start_app()
        self.others.append(other)
        return other

    def in_other(self, other, step, *args):
        """Runs `step(desk, *args)` (a function of the journey's module) on `other` in a child
        process attached to it; a Fault there is a Fault here."""
        state = {"display": other.display, "bus": other.bus, "work": other.work, "pid": other.app.pid,
                 "backend_env": other.backend_env, "db_path": other.db_path, "email": other.email,
                 "name": other.name, "step": step.__name__, "args": list(args)}
        r = subprocess.run([sys.executable, os.path.abspath(sys.argv[0]), "--attached", json.dumps(state)],
                           capture_output=True, text=True)
        sys.stdout.write(r.stdout)
        sys.stderr.write(r.stderr)
        if r.returncode == 1:
            raise Fault(r.stdout.strip().splitlines()[-1].split("STEP FAULT: ", 1)[-1])
        if r.returncode:
            raise HarnessError(f"the step {step.__name__} on the other app did not finish")

    @staticmethod
    def _attached(state):
        """The Desk of an app another process started (see in_other)."""
        d = Desk("", "", state["name"])
        shutil.rmtree(d.work, ignore_errors=True)
        d.work, d.display, d.bus, d.email = state["work"], state["display"], state["bus"], state["email"]
        d.backend_env, d.db_path = state["backend_env"], state["db_path"]
        d.browser_log = os.path.join(d.work, "browser.log")
        d._shots_ready = True

        class Running:
            pid = state["pid"]
            returncode = None

            def poll(self):
                # Ended, though not yet reaped by the process that started it: a zombie.
                try:
                    with open(f"/proc/{self.pid}/stat") as f:
                        return 0 if f.read().rsplit(")", 1)[1].split()[0] == "Z" else None
                except OSError:
                    return 0
        d.app = Running()
        return d

    def restart_app(self):
        """The app started again in the same home (signed in again through sign_in: the stored
        session does not outlive the process here, the desktop has no credential service)."""
        self._app_acc = None
        self.start_app()

    def stop(self):
        for other in self.others:
            other.stop()
            if not os.environ.get("QUORREL_DESK_KEEP"):
                shutil.rmtree(other.work, ignore_errors=True)
        for p, label in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + 5
        for p, label in reversed(self.procs):
            try:
                p.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait()
            # Helpers the bus started (the accessibility bus) stay in its group.
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    # ------------------------------------------------------------------ accessibility
    @property
    def atspi(self):
        if self._atspi is None:
            os.environ["DISPLAY"] = self.display
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus
            import gi
            gi.require_version("Atspi", "2.0")
            from gi.repository import Atspi
            Atspi.init()
            self._atspi = Atspi
        return self._atspi

    def app_node(self):
        """The app's root in the accessibility tree (found again if it re-registered)."""
        Atspi = self.atspi
        if self._app_acc is not None:
            try:
                if self._app_acc.get_process_id() == self.app.pid:
                    return self._app_acc
            except Exception:
                pass

        def find():
            if self.app.poll() is not None:
                raise AppGone(f"the app ended (status {self.app.returncode}) before it showed a window")
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                a = desktop.get_child_at_index(i)
                if a is not None and a.get_process_id() == self.app.pid:
                    return a
            return None
        self._app_acc = _wait("the app in the accessibility tree", find, 30)
        return self._app_acc

    def nodes(self, root=None, showing_only=True):
        """Every node under `root` (the app), depth first; hidden subtrees skipped."""
        Atspi = self.atspi
        root = root or self.app_node()
        out = []
        stack = [root]
        while stack:
            n = stack.pop()
            try:
                if showing_only and n is not root and not n.get_state_set().contains(Atspi.StateType.SHOWING):
                    continue
                out.append(n)
                count = n.get_child_count()
            except Exception:
                continue
            for i in reversed(range(min(count, 2000))):
                try:
                    c = n.get_child_at_index(i)
                except Exception:
                    c = None
                if c is not None:
                    stack.append(c)
        return out

    @staticmethod
    def role(n):
        try:
            return n.get_role_name()
        except Exception:
            return ""

    @staticmethod
    def name_of(n):
        try:
            return n.get_name() or ""
        except Exception:
            return ""

    def text_of(self, n):
        try:
            t = n.get_text_iface() if hasattr(n, "get_text_iface") else n
            return self.atspi.Text.get_text(n, 0, self.atspi.Text.get_character_count(n))
        except Exception:
            return None

    def find_all(self, name=None, role=None, contains=None, root=None, showing_only=True):
        hits = []
        for n in self.nodes(root, showing_only):
            nm = self.name_of(n)
            if name is not None and nm != name:
                continue
            if contains is not None and contains not in nm:
                continue
            if role is not None and self.role(n) not in (role if isinstance(role, (tuple, list)) else (role,)):
                continue
            hits.append(n)
        return hits

    def find(self, name=None, role=None, contains=None, timeout=15.0, root=None):
        """The first showing node with that name (and role); waits for it to appear."""
        what = f"{role or 'node'} named {name or contains!r}"
        return _wait(what, lambda: (self.find_all(name, role, contains, root) or [None])[0], timeout, 0.2)

    def shows(self, name=None, role=None, contains=None):
        try:
            return bool(self.find_all(name, role, contains))
        except Exception:
            return False

    def extents(self, n):
        """(x, y, w, h) on the screen."""
        r = n.get_extents(self.atspi.CoordType.SCREEN)
        return (r.x, r.y, r.width, r.height)

    def center(self, n):
        x, y, w, h = self.extents(n)
        return (x + w // 2, y + h // 2)

    def focused(self):
        """The node that has the keyboard, read afresh from the app. Qt marks a list's or table's
        current row focused whether or not the view has the keyboard, so such a row counts only
        when its view is focused too, and then it is the one; else the outermost focused node."""
        Atspi = self.atspi
        # States are cached from the app's change events; a widget that lost the keyboard
        # without one would still read as focused.
        try:
            self.app_node().clear_cache()
        except Exception:
            pass
        hits = []
        for n in self.nodes():
            try:
                if n.get_state_set().contains(Atspi.StateType.FOCUSED):
                    hits.append(n)
            except Exception:
                pass

        def stale_row(n):
            if self.role(n) not in ("list item", "table cell", "tree item"):
                return False
            try:
                view = n.get_parent()
            except Exception:
                return True
            return not any(view == h for h in hits)
        rows = [n for n in hits if self.role(n) in ("list item", "table cell", "tree item") and not stale_row(n)]
        if rows:
            return rows[-1]
        # A scroller's viewport reads as focused with it (it is the scroller's focus proxy).
        others = [n for n in hits if not stale_row(n)]
        return others[0] if others else None

    def dump(self, path=None):
        """The showing tree as text: role, name, extents, one node a line."""
        lines = []

        def walk(n, depth):
            try:
                ext = self.extents(n)
            except Exception:
                ext = None
            lines.append(f"{'  ' * depth}{self.role(n)} {self.name_of(n)!r} {ext}")
            try:
                count = n.get_child_count()
            except Exception:
                return
            for i in range(min(count, 500)):
                c = n.get_child_at_index(i)
                try:
                    if c is None or not c.get_state_set().contains(self.atspi.StateType.SHOWING):
                        continue
                except Exception:
                    continue
                walk(c, depth + 1)
        walk(self.app_node(), 0)
        text = "\n".join(lines)
        if path:
            with open(path, "w") as f:
                f.write(text)
        return text

    # ------------------------------------------------------------------ input (XTest through xdotool)
    def xdo(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env={**self._base_env(), "DISPLAY": self.display},
                       check=True, stdout=subprocess.DEVNULL)

    def move(self, x, y):
        self.xdo("mousemove", "--sync", int(x), int(y))

    def click_at(self, x, y, button=1):
        self.move(x, y)
        time.sleep(0.05)
        self.xdo("click", button)

    def click(self, node_or_name, role=None, button=1):
        n = self.find(node_or_name, role) if isinstance(node_or_name, str) else node_or_name
        self.click_at(*self.center(n), button=button)
        return n

    def drag(self, start, end, steps=12, hold=0.15):
        """A pointer drag as a hand makes it: press, a few moves, release."""
        self.move(*start)
        time.sleep(0.1)
        self.xdo("mousedown", 1)
        time.sleep(hold)
        (x0, y0), (x1, y1) = start, end
        for i in range(1, steps + 1):
            self.move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps)
            time.sleep(0.04)
        time.sleep(hold)
        self.xdo("mouseup", 1)

    def key(self, *keys):
        for k in keys:
            self.xdo("key", "--clearmodifiers", k)
            time.sleep(0.05)

    def type(self, text):
        self.xdo("type", "--delay", 20, text)

    def settle(self, seconds=0.5):
        """Lets the app take in what was sent before the next look."""
        time.sleep(seconds)

    # ------------------------------------------------------------------ screenshots
    def shot(self, label, window=None):
        """A PNG of one window (by id: sheets and dialogs come out black in a grab of the
        whole screen) or of the screen, into the journey's shot folder."""
        self.shots += 1
        out = os.path.join(self.shot_dir(), f"{self.shots:02d}-{label}.png")
        args = ["xwd", "-silent"] + (["-id", str(window)] if window else ["-root"])
        r = subprocess.run(args, env={**self._base_env(), "DISPLAY": self.display}, capture_output=True)
        if r.returncode == 0:
            with open(out, "wb") as f:
                f.write(xwd_to_png(r.stdout))
        return out

    def pixels(self, extents):
        """The screen's colours inside `extents` (x, y, width, height): rows of (r, g, b)."""
        r = subprocess.run(["xwd", "-silent", "-root"], env={**self._base_env(), "DISPLAY": self.display},
                           capture_output=True, check=True)
        width, height, rows = xwd_pixels(r.stdout)
        x, y, w, h = extents
        return [[tuple(rows[j][3 * i:3 * i + 3]) for i in range(max(0, x), min(width, x + w))]
                for j in range(max(0, y), min(height, y + h))]

    def shot_dir(self):
        """Where this journey's screenshots and logs go: <QUORREL_DESK_SHOTS>/<journey>
        (build/desktop-shots under CTest), emptied at its first use in a run."""
        base = os.environ.get("QUORREL_DESK_SHOTS") or os.path.join(tempfile.gettempdir(), "quorrel-desktop-shots")
        d = os.path.join(base, self.name)
        if not getattr(self, "_shots_ready", False):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d, exist_ok=True)
            self._shots_ready = True
        return d

    def geometry(self, window):
        r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)],
                           env={**self._base_env(), "DISPLAY": self.display}, capture_output=True, text=True)
        g = dict(l.split("=", 1) for l in r.stdout.split() if "=" in l)
        return int(g.get("WIDTH", 0)), int(g.get("HEIGHT", 0))

    def main_window(self):
        """The id of the app's main window: the one the size of its frame in the accessibility
        tree (Qt also maps a screen-sized helper window of its own)."""
        frames = [c for c in (self.app_node().get_child_at_index(i) for i in range(self.app_node().get_child_count()))
                  if c is not None and self.role(c) == "frame"]
        size = tuple(self.extents(frames[0])[2:]) if frames else None
        windows = self.windows()
        same = [w for w in windows if self.geometry(w) == size]
        return same[0] if same else max(
            (w for w in windows if self.geometry(w) != SCREEN), key=lambda w: self.geometry(w)[0] * self.geometry(w)[1],
            default=None)

    def refocus(self):
        """What a window manager does when a sheet or dialog closes: the keyboard goes back to
        the main window. Xvfb runs none, so the harness does it."""
        w = self.main_window()
        if w:
            self.xdo("windowfocus", "--sync", w)
            self.settle(0.2)

    def windows(self):
        """Ids of the app's mapped windows that show something."""
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid), ""],
                           env={**self._base_env(), "DISPLAY": self.display}, capture_output=True, text=True)
        return [w for w in map(int, r.stdout.split()) if min(self.geometry(w)) > 1]

    # ------------------------------------------------------------------ backend
    def rows(self, sql, args=()):
        """Rows of the backend's database, opened read-only."""
        con = sqlite3.connect(f"file:{self.db_path}?mode=ro", uri=True, timeout=10)
        try:
            con.row_factory = sqlite3.Row
            return [dict(r) for r in con.execute(sql, args)]
        finally:
            con.close()

    def user_id(self):
        rows = self.rows("SELECT id FROM auth_users WHERE email = ?", (self.email,))
        return rows[0]["id"] if rows else None

    def post_form(self, path, fields):
        ctx = ssl.create_default_context(cafile=self.backend_env["QUORREL_DEV_CA"])
        data = urllib.parse.urlencode(fields).encode()
        req = urllib.request.Request(self.backend_env["SUPABASE_URL"] + path, data=data,
                                     headers={"Content-Type": "application/x-www-form-urlencoded"})
        with urllib.request.urlopen(req, context=ctx, timeout=15) as r:
            return r.status, r.read().decode()

    def admin(self, hook, body):
        """One of the local backend's test hooks (`/__admin/<hook>`, see devbackend/README.md)."""
        ctx = ssl.create_default_context(cafile=self.backend_env["QUORREL_DEV_CA"])
        req = urllib.request.Request(self.backend_env["SUPABASE_URL"] + "/__admin/" + hook,
                                     data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json",
                                              "x-admin-secret": self.backend_env["QUORREL_DEV_ADMIN_SECRET"]})
        try:
            with urllib.request.urlopen(req, context=ctx, timeout=15) as r:
                return json.loads(r.read().decode() or "null")
        except urllib.error.HTTPError as e:
            raise HarnessError(f"the backend refused the {hook} hook: {e.read().decode()}")

    def stream_shape(self, function, shape):
        """How the local backend writes the next event stream of `function` ("error_500",
        "hold_reply", "early_close", …)."""
        self.admin("stream-shape", {"function": function, "shape": shape})

    def inject(self, method, path, status, body=None):
        """The backend's answer to the next `method` request for `path` (a trailing * matching
        a prefix) replaced by `status` and `body`, as a failing service would answer."""
        fields = {"method": method, "path": path, "status": status}
        if body is not None:
            fields["body"] = body
        self.admin("inject", fields)

    def browser_urls(self):
        try:
            return [l.strip() for l in open(self.browser_log) if l.strip()]
        except FileNotFoundError:
            return []

    # ------------------------------------------------------------------ journeys' common steps
    def check(self, condition, message):
        if not condition:
            raise Fault(message)

    def wait_for(self, what, predicate, timeout=20.0):
        return _wait(what, predicate, timeout)

    def eventually(self, what, predicate, timeout=20.0):
        """An outcome the app owes the user within `timeout`: a Fault when it never comes."""
        try:
            return _wait(what, predicate, timeout, 0.2)
        except HarnessError:
            raise Fault(f"never happened: {what}")

    def sign_in(self, email):
        """The web sign-in as a user does it: the button, the page the browser got, the form."""
        self.email = email
        # The page of an earlier sign-in in this run (the app restarted) is not this one's.
        given = len(self.browser_urls())
        self.click("Continue on the web", "push button")
        url = _wait("the browser to be given the sign-in page",
                    lambda: self.browser_urls()[given] if len(self.browser_urls()) > given else None, 15)
        query = dict(urllib.parse.parse_qsl(urllib.parse.urlparse(url).query))
        query["email"] = email
        status, body = self.post_form("/auth/connect", query)
        if status != 200:
            raise HarnessError(f"the sign-in page refused: {body}")

    def agree_first_run(self):
        """A new account's first-run consent sheet, agreed to as a user does."""
        box = self.find("I have read and agree to the data processing notice", timeout=30)
        self.click(box)
        agree = self.find("Agree & continue", "push button")
        self.eventually("the consent button to be enabled",
                        lambda: agree.get_state_set().contains(self.atspi.StateType.ENABLED), 5)
        self.click(agree)
        self.eventually("the consent sheet to close", lambda: not self.shows("Agree & continue"), 10)
        self.refocus()

    def choose_add(self, entry):
        """The toolbar's Add menu, then one of its entries."""
        self.click("Add", "push button")
        self.click(self.find(entry, ("push button", "menu item", "list item"), timeout=5))

    def new_table_from_csv(self, path):
        """A new table from the Add menu, filled through Import, "Import file" and the real
        file dialog, the file's path typed into its name field; the keyboard back on the window."""
        self.choose_add("Quor Table")
        self.click(self.find("Import", "push button", timeout=15))
        self.click(self.find("Import file", timeout=5))
        name = self.eventually("a file dialog", lambda: self.find_all("File name:", "text"), 10)[0]
        self.click(name)
        self.type(path)
        self.key("Return")
        self.eventually("the file dialog to close", lambda: not self.find_all("File name:", "text"), 10)
        self.refocus()

    def chat_composer(self):
        """The Chat section opened from the sidebar and its message field clicked; the field."""
        self.click("Chat")
        composer = self.find("Ask about anything you saved…", "text", timeout=15)
        self.click(composer)
        return composer

    def ask_chat(self, question):
        """`question` sent from the chat's message field with Return, its answer stored, and the
        chat listed in the sidebar's history under it."""
        self.chat_composer()
        self.type(question)
        self.key("Return")
        self.eventually("an answer to be stored",
                        lambda: self.rows("SELECT id FROM agent_messages WHERE role = 'assistant'"), 40)
        self.find(question, "list item", timeout=20)

    def save_link(self, title, url, notes=None):
        """A link made in the Add menu's sheet: its title, its address (over whatever the sheet
        put there) and its notes typed, Create item, and the link stored; the keyboard back on
        the window."""
        self.choose_add("Link")
        sheet = self.find("New link", "dialog", timeout=10)
        wanted = 3 if notes is not None else 2
        fields = _wait("the link's fields",
                       lambda: len(self.editable_texts(root=sheet)) >= wanted and self.editable_texts(root=sheet), 5)
        self.click(fields[0])
        self.type(title)
        self.click(fields[1])
        self.key("ctrl+a")
        self.type(url)
        if notes is not None:
            self.click(fields[2])
            self.type(notes)
        self.click("Create item", "push button")
        self.eventually(f"the link {title!r} stored",
                        lambda: self.rows("SELECT id FROM library_items WHERE title = ?", (title,)), 15)
        self.refocus()

    def add_folder(self, name, listed=True):
        """A folder made in the Add menu's sheet, stored and (unless `listed` is false: a long
        tree shows only its share) listed in the sidebar; the keyboard back on the window."""
        self.choose_add("Folder")
        self.click(self.sheet_field("New folder"))
        self.type(name)
        self.click("Create item", "push button")
        self.eventually(f"the folder {name!r} stored",
                        lambda: self.rows("SELECT id FROM favorite_folders WHERE name = ?", (name,)), 15)
        if listed:
            self.eventually(f"the folder {name!r} in the sidebar", lambda: self.shows(name, "list item"), 10)
        self.refocus()

    def add_sticker(self, fx, fy, text):
        """A sticker placed on the open canvas at the fraction (fx, fy) of its width and height,
        `text` typed into it and the editing ended with Escape."""
        self.click(self.find("Sticker", "push button", timeout=15))
        x, y, w, h = self.extents(self.find(role="canvas", timeout=10))
        self.click_at(x + int(w * fx), y + int(h * fy))
        self.settle()
        self.type(text)
        self.key("Escape")
        self.settle()

    def stored_canvas_text(self):
        """The text the backend keeps of this user's canvas (the first one), or ""."""
        rows = self.rows("SELECT content_text FROM board_canvases WHERE user_id = ?", (self.user_id(),))
        return (rows[0]["content_text"] or "") if rows else ""

    def panel_sheet(self, section=None):
        """The sheet of a new Later item or to-do: the panel opened from its sidebar entry
        `section` (or the one that shows), then its Add."""
        if section:
            self.click(section, "push button")
        self.click(self.eventually(f"the {section or 'open'} panel's Add", self.panel_add, 10)[0])
        return self.find("New item", "dialog", timeout=10)

    def add_in_panel(self, section, title, url=None):
        """A Later item or to-do made in its panel's sheet (panel_sheet) and stored; the keyboard
        back on the window."""
        sheet = self.panel_sheet(section)
        fields = _wait("the sheet's fields", lambda: self.editable_texts(root=sheet), 5)
        self.click(fields[0])
        self.type(title)
        if url is not None:
            self.click(fields[1])
            self.type(url)
        self.click("Create item", "push button")
        self.eventually(f"{title!r} stored",
                        lambda: self.rows("SELECT id FROM deferred_items WHERE title = ?", (title,)), 15)
        self.refocus()

    def choose_language(self, downs, shown):
        """Settings, Appearance & behavior, the Language list by the keys: Home, then `downs`
        rows down (English, the two Chinese, Japanese, German, French, Spanish, Portuguese),
        and Return; then waits for the sidebar to read `shown` (its Library button)."""
        self.click("Settings", "push button")
        self.click(self.find(contains="Appearance & behavior", role="push button"))
        self.click(self.find("Language", "push button"))
        self.settle(0.5)
        self.key("Home", *["Down"] * downs, "Return")
        self.eventually(f"the sidebar reading {shown!r}", lambda: self.shows(shown, "push button"), 10)

    def keep_page_text(self, page, capture):
        """All of a web page's text selected from the keyboard and kept through `capture`
        (its Save as Sticker button). The page's own node reports no size, so the click that
        puts the keyboard in the page goes under the button's bar."""
        left = self.extents(page)[0]
        bar_x, bar_y, bar_w, bar_h = self.extents(capture)
        self.click_at((left + bar_x + bar_w) // 2, bar_y + bar_h + 400)
        self.settle(0.5)
        self.key("ctrl+a")
        self.settle(0.5)
        self.click(capture)

    def tab_until(self, what, matches, tries=40, pause=0.25):
        """Tab until the node with the keyboard `matches`; that node. A Fault naming `what`
        when it never gets there."""
        for _ in range(tries):
            self.key("Tab")
            self.settle(pause)
            f = self.focused()
            if f is not None and matches(f):
                return f
        raise Fault(f"Tab never reached {what}")

    def arrow_to(self, name, key="Down", tries=4, pause=0.2):
        """Presses `key` until the node with the keyboard is named `name` (a row of a menu or a
        list); whether it got there."""
        for _ in range(tries):
            f = self.focused()
            if f is not None and self.name_of(f) == name:
                return True
            self.key(key)
            self.settle(pause)
        f = self.focused()
        return f is not None and self.name_of(f) == name

    def choose_by_keys(self, entry, of):
        """The Menu key on what has the keyboard (`of`, as faults name it), the arrows down to
        `entry` of the menu it opens, and Return."""
        self.key("Menu")
        self.eventually(f"the menu of {of} open", lambda: self.shows(entry, "push button"), 5)
        self.check(self.arrow_to(entry, tries=6), f"the arrows never reached {entry!r} in the menu of {of}")
        self.key("Return")

    def panel_add(self):
        """The Later or Todo panel's own Add, in its header above the library toolbar's."""
        return [a for a in self.find_all("Add", "push button") if self.extents(a)[1] < 30]

    def panel_back(self, section):
        """After a sheet over the Later or Todo panel closes: the panel closes behind it a
        moment later once the pointer rests outside, so look only once that has settled,
        and open the panel again when it went."""
        for _ in range(3):
            self.settle(1.0)
            if self.panel_add():
                return self.panel_add()
            self.click(section, "push button")
        return self.eventually(f"the {section} panel again", self.panel_add, 10)

    def is_(self, node, state):
        try:
            return node.get_state_set().contains(getattr(self.atspi.StateType, state))
        except Exception:
            return False

    def editable_texts(self, multi_line=None, root=None):
        """Showing editable text fields (under `root`), top to bottom."""
        out = [n for n in self.find_all(role=("text", "paragraph", "entry"), root=root) if self.is_(n, "EDITABLE")]
        if multi_line is not None:
            out = [n for n in out if self.is_(n, "MULTI_LINE") == multi_line]
        return sorted(out, key=lambda n: (self.extents(n)[1], self.extents(n)[0]))

    def document_blocks(self):
        """The open document's block texts, top to bottom: its multi-line fields without the
        title above them (which wraps too, and is named after its placeholder)."""
        return [n for n in self.editable_texts(multi_line=True) if self.name_of(n) != "Untitled"]

    def caret_point(self, node, offset):
        """The screen point that puts the caret before the character at `offset` of a text
        node: just inside that character's left edge, half way down its line."""
        r = self.atspi.Text.get_character_extents(node, offset, self.atspi.CoordType.SCREEN)
        if r.width <= 0 or r.height <= 0:
            raise HarnessError(f"no place on screen for character {offset}")
        return (r.x + 1, r.y + r.height // 2)

    def text(self, node):
        return self.atspi.Text.get_text(node, 0, self.atspi.Text.get_character_count(node))

    def boxes(self):
        """(role, extents) of every showing node: what the screen is made of right now."""
        out = set()
        for n in self.nodes():
            try:
                out.add((self.role(n), self.extents(n)))
            except Exception:
                pass
        return out

    def type_for_popup(self, text, timeout=5):
        """Types `text` and waits for the popup it opens (a menu under the caret, painted by
        the app without names of its own) to come on screen: a new box of menu size."""
        before = self.boxes()

        def popped():
            return [b for b in self.boxes() - before if b[1][2] >= 120 and b[1][3] >= 40 and b[0] != "text"]
        self.type(text)
        return _wait(f"a popup after typing {text!r}", popped, timeout, 0.2)

    def sheet_field(self, title):
        """The first text field of the showing dialog or sheet named `title`."""
        sheet = self.find(title, "dialog", timeout=10)
        return _wait(f"a field in {title!r}", lambda: self.editable_texts(root=sheet), 5)[0]

    def dialogs(self):
        """Showing top-level dialogs and sheets of the app."""
        out = []
        root = self.app_node()
        for i in range(root.get_child_count()):
            c = root.get_child_at_index(i)
            if c is not None and self.role(c) in ("dialog", "file chooser", "alert") and self.is_(c, "SHOWING"):
                out.append(c)
        return out

    def table_texts(self, grid):
        """The texts of a table's cells as assistive technology reads them, row by row
        (a cell's value is its description; its name is its column's)."""
        Table = self.atspi.Table
        out = []
        for r in range(Table.get_n_rows(grid)):
            row = []
            for c in range(Table.get_n_columns(grid)):
                cell = Table.get_accessible_at(grid, r, c)
                row.append(cell.get_description() if cell is not None else None)
            out.append(row)
        return out

    def stored_items(self, kind):
        return self.rows("SELECT * FROM library_items WHERE kind = ? AND deleted_at IS NULL ORDER BY created_at", (kind,))

    def own_items(self, kind):
        """The signed-in user's own stored items of `kind` (the backend also holds the demo library)."""
        return [i for i in self.stored_items(kind) if i["user_id"] == self.user_id()]

    def text_node(self, text, timeout=10):
        """The showing editable text whose whole text is `text`."""
        def find():
            for n in self.editable_texts():
                try:
                    if self.text(n) == text:
                        return n
                except Exception:
                    pass
            return None
        return _wait(f"a text field holding {text!r}", find, timeout, 0.2)

    def stored_doc_texts(self):
        """The plain text of each top-level block of the user's one document, as stored."""
        docs = self.stored_items("doc")
        if not docs or not docs[-1]["doc_blocks"]:
            return None
        blocks = json.loads(docs[-1]["doc_blocks"])
        if isinstance(blocks, dict):
            blocks = blocks.get("blocks", [])

        def flat(v):
            if isinstance(v, dict):
                return (v.get("text", "") if isinstance(v.get("text"), str) else "") + flat(v.get("content", []))
            if isinstance(v, list):
                return "".join(flat(x) for x in v)
            return ""
        return [flat(b.get("content", [])) for b in blocks]

    def new_document(self, *lines):
        """A new document from the Add menu with `lines` typed as its blocks."""
        self.choose_add("Quor Doc")
        first = _wait("the new document's first block", self.document_blocks, 15)[0]
        self.click(first)
        for i, line in enumerate(lines):
            if i:
                self.key("Return")
            self.type(line)
        self.settle()

    def quit(self, timeout=20):
        """Ctrl+Q and the app's own exit; its exit status."""
        self.key("ctrl+q")
        try:
            return self.app.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Fault("the app did not quit on Ctrl+Q")


def run(story, signed_in=True, email=None):
    """Runs one journey: starts everything, signs a new user in (unless told not to),
    calls `story(desk)`, stops everything. Exit status 0 passed, 1 a fault, 2 the harness."""
    if len(sys.argv) == 3 and sys.argv[1] == "--attached":
        state = json.loads(sys.argv[2])
        d = Desk._attached(state)
        try:
            story.__globals__[state["step"]](d, *state["args"])
        except Fault as e:
            print(f"STEP FAULT: {e}")
            sys.exit(1)
        except Exception:
            traceback.print_exc()
            sys.exit(2)
        sys.exit(0)
    app = os.environ.get("QUORREL_APP")
    devbackend = os.environ.get("QUORREL_DEVBACKEND")
    name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    if not app or not devbackend:
        print("JOURNEY ERROR: QUORREL_APP and QUORREL_DEVBACKEND must name the built programs")
        sys.exit(2)
    d = Desk(app, devbackend, name)
    status = 0
    try:
        d.start_display()
        d.start_bus()
        d.start_backend()
        d.start_app()
        if signed_in:
            d.sign_in(email or f"{name.replace('_', '-')}@desk.quorrel.local")
            d.agree_first_run()
            d.find("Library", timeout=30)
        story(d)
        print(f"JOURNEY PASSED: {name}")
    except Fault as e:
        status = 1
        print(f"JOURNEY FAULT: {name}: {e}")
    except Exception as e:
        status = 2
        traceback.print_exc()
        print(f"JOURNEY ERROR: {name}: {e!r}")
    finally:
        if status:
            try:
                d.shot("at-end")
                for w in d.windows():
                    d.shot(f"window-{w}", w)
                d.dump(os.path.join(d.shot_dir(), "tree.txt"))
            except Exception:
                pass
        d.stop()
        if status:
            for label in ("app", "backend", "dbus", "xvfb"):
                log = os.path.join(d.work, f"{label}.log")
                if os.path.exists(log):
                    shutil.copy(log, d.shot_dir())
            try:
                print(f"--- app log (end) ---\n{open(os.path.join(d.work, 'app.log'), errors='replace').read()[-3000:]}")
            except OSError:
                pass
            print(f"(screenshots, accessibility tree and logs in {d.shot_dir()})")
        if os.environ.get("QUORREL_DESK_KEEP"):
            print(f"(kept {d.work})")
        else:
            shutil.rmtree(d.work, ignore_errors=True)
    sys.exit(status)
