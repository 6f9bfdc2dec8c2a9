"""Sidebar: the sync button tells a backend that cannot be reached. With the backend gone a
reload leaves the button named Offline and its dot red, not the green of a good sync; once the
backend is back the next reload turns it green again and names it Synced just now."""
import os
import signal
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def dot_colour(d, button):
    """The mean colour of the middle of the button's status dot (8 across, 4 in from its
    top-trailing corner), read from a grab of the screen."""
    x, y, w, h = d.extents(button)
    cx, cy = x + w - 8, y + 8
    dump = subprocess.run(["xwd", "-silent", "-root"], env={**d._base_env(), "DISPLAY": d.display},
                          capture_output=True, check=True).stdout
    header = struct.unpack(">25I", dump[:100])
    header_size, byte_order, bits, line, ncolors = header[0], header[7], header[11], header[12], header[19]
    pixels = dump[header_size + ncolors * 12:]
    step = bits // 8
    total = [0, 0, 0]
    for py in range(cy - 1, cy + 2):
        for px in range(cx - 1, cx + 2):
            at = py * line + px * step
            b, g, r = pixels[at], pixels[at + 1], pixels[at + 2]
            if byte_order != 0:
                r, g, b = pixels[at + step - 3], pixels[at + step - 2], pixels[at + step - 1]
            total = [total[0] + r, total[1] + g, total[2] + b]
    return tuple(c // 9 for c in total)


def greenish(rgb):
    return rgb[1] > rgb[0] + 40


def reddish(rgb):
    return rgb[0] > rgb[1] + 40


def backend(d):
    return next(p for p, label in d.procs if label == "backend")


def story(d):
    synced = d.find("Synced just now", "push button", timeout=30)
    d.eventually("a green dot after the first sync", lambda: greenish(dot_colour(d, synced)), 10)

    # The backend goes away; the user asks for a sync.
    gone = backend(d)
    os.killpg(gone.pid, signal.SIGTERM)
    gone.wait(10)
    d.click(synced)
    offline = d.eventually("the sync button to say Offline", lambda: d.find_all("Offline", "push button"), 60)[0]
    d.settle(1.0)
    colour = dot_colour(d, offline)
    d.check(reddish(colour), f"the dot is {colour} while the backend cannot be reached, not red")

    # Back again (its port is kept in its data folder): the next sync is green.
    d.procs.remove((gone, "backend"))
    d.start_backend()
    d.click(offline)
    back = d.eventually("the sync button to say Synced just now again",
                        lambda: d.find_all("Synced just now", "push button"), 60)[0]
    d.settle(1.0)
    colour = dot_colour(d, back)
    d.check(greenish(colour), f"the dot is {colour} after a good sync, not green")


run(story)
