"""Chat: the composer's round button worked from the keyboard. Tab to Send and Space sends the
question; Tab to Stop and Space stops a reply on its way. When the button has nothing left to do
(the field is empty) the keyboard goes back to the message field, not down the window to the
sidebar's account button."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

FIELD = "Ask about anything you saved…"


def press_round_button(d, name):
    d.tab_until(f"the {name} button", lambda n: d.role(n) == "push button" and d.name_of(n) == name, tries=4)
    d.key("space")


def check_in_field(d, after):
    d.settle()
    focused = d.focused()
    where = (d.role(focused), d.name_of(focused)) if focused else None
    d.check(focused is not None and d.role(focused) == "text" and d.name_of(focused) == FIELD,
            f"after {after} the keyboard is at {where}, not in the message field")


def story(d):
    d.click("Chat")
    composer = d.find(FIELD, "text", timeout=15)
    d.click(composer)
    d.type("Which harbours did I save?")
    press_round_button(d, "Send")
    d.eventually("an answer to be stored", lambda: d.rows("SELECT id FROM agent_messages WHERE role = 'assistant'"), 40)
    d.eventually("the turn to end", lambda: d.shows("Send", "push button"), 20)
    check_in_field(d, "the answer to a question sent with the Send button")

    d.stream_shape("agent-chat", "hold_reply")
    d.type("And which ferries?")
    d.key("Return")
    d.find("Stop", "push button", timeout=15)
    d.settle()
    press_round_button(d, "Stop")
    d.eventually("the run to be stopped", lambda: d.rows("SELECT id FROM agent_runs WHERE status = 'cancelled'"), 20)
    d.eventually("the turn to end", lambda: d.shows("Send", "push button"), 20)
    check_in_field(d, "Stop")


run(story)
