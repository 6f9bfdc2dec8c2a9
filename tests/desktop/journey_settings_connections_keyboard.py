"""Settings, MCP: a refused revocation is shown where the user looks, also when the page was
scrolled down to the button; the keyboard meets the connected tools in the order the page shows
them (the grants' Revoke buttons before the setup commands below them), each button says whose
access it revokes, and the keyboard stays on the page when a revocation ends: on the next grant's
button, or on Retry beside the error. The refusal was shown above, out of view; the grants were
reached only after every Copy button, and a revocation left the keyboard on the sidebar's
account button."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

REVOKE = "Revoke access"
MCP_ROW = "MCP, Connect an AI client to search, read, and save to your Library."
REFUSED = "Could not revoke access. Please try again."
MANAGE = "/functions/v1/library-mcp/manage"


def focused(d):
    f = d.focused()
    return f, ((d.name_of(f), d.role(f)) if f is not None else None)


def revoked(d, name):
    return d.rows("SELECT revoked_at FROM mcp_grants WHERE name = ? AND user_id = ?", (name, d.user_id()))[0]["revoked_at"]


def story(d):
    d.click("Settings", "push button")
    d.click(MCP_ROW)
    d.eventually("both grants listed", lambda: len(d.find_all(REVOKE, "push button")) == 2, 15)
    d.settle()
    window = d.extents(d.find("Quorrel", "frame"))

    def in_view(node):
        _, y, _, h = d.extents(node)
        return window[1] <= y and y + h <= window[1] + window[3]

    # The pointer: the page scrolled until the rows above the first button are out of view.
    button = d.find(REVOKE, "push button")
    d.move(*d.center(button))
    for _ in range(12):
        if d.extents(d.find("Connected tools", "label"))[1] < window[1]:
            break
        d.xdo("click", "5")
        d.settle(0.2)
    d.check(in_view(button), "the Revoke button scrolled out of view with the rows above it")
    d.inject("POST", MANAGE, 500, {"error": "unavailable"})
    d.click(button)
    error = d.find(REFUSED, timeout=15)
    d.settle()
    d.check(in_view(error), f"after a click the error stands at {d.extents(error)}, outside the window's {window}")
    d.click("Retry", "push button")
    d.eventually("the listing loaded again", lambda: not d.shows(REFUSED) and d.shows(REVOKE, "push button"), 15)

    # The keyboard, from the page's Back button, the page opened again.
    d.click("Settings", "push button")
    d.click(d.find(MCP_ROW, timeout=15))
    d.eventually("both grants listed", lambda: len(d.find_all(REVOKE, "push button")) == 2, 15)
    d.settle()
    d.check(focused(d)[1] == ("Back", "push button"), f"the opened page left the keyboard at {focused(d)[1]}")
    # The backend lists the grants in the order they were made.
    first, second = [r["name"] for r in d.rows("SELECT name FROM mcp_grants WHERE user_id = ? ORDER BY created_at, id",
                                               (d.user_id(),))]
    d.key("Tab")
    d.settle(0.3)
    f, name = focused(d)
    d.check(name == (REVOKE, "push button"), f"Tab after Back went to {name}, not the first grant's {REVOKE!r}")
    d.check(f.get_description() == first, f"the first Revoke button is described as {f.get_description()!r}")

    d.key("space")
    d.eventually(f"{first}'s grant revoked", lambda: revoked(d, first), 15)
    d.eventually("the listing shown again", lambda: len(d.find_all(REVOKE, "push button")) == 1, 15)
    d.settle()
    f, name = focused(d)
    d.check(name == (REVOKE, "push button") and f.get_description() == second,
            f"after the revocation the keyboard is at {name}, not {second}'s {REVOKE!r}")

    d.inject("POST", MANAGE, 500, {"error": "unavailable"})
    d.key("space")
    error = d.find(REFUSED, timeout=15)
    d.settle()
    d.check(focused(d)[1] == ("Retry", "push button"), f"after the refusal the keyboard is at {focused(d)[1]}")
    d.check(in_view(error), f"the error stands at {d.extents(error)}, outside the window's {window}")
    d.check(not revoked(d, second), "the refused revocation is stored")


run(story, email="demo@quorrel.local")
