"""Chat history: deleting the only chat from the keyboard (the row's menu key, Delete chat, the
question's Delete button) leaves the keyboard on the sidebar's Chat entry, above the list that
went away with it, not on Trash, where the next Return would open the trash."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

QUESTION = "Where do the ferries leave from?"


def story(d):
    d.ask_chat(QUESTION)
    d.eventually("the turn to end", lambda: d.shows("Send", "push button"), 20)

    d.tab_until("the chat's row", lambda n: d.role(n) == "list item" and d.name_of(n) == QUESTION)
    d.key("Menu")
    d.find("Delete chat", "push button", timeout=5)
    d.arrow_to("Delete chat")
    d.key("Return")
    d.find("Delete this chat?", "dialog", timeout=10)
    d.tab_until("the question's Delete button", lambda n: d.role(n) == "push button" and d.name_of(n) == "Delete", tries=6)
    d.key("Return")
    d.eventually("the chat deleted", lambda: d.rows("SELECT id FROM agent_threads WHERE deleted_at IS NOT NULL"), 15)
    d.eventually("the question to close", lambda: not d.shows("Delete this chat?", "dialog"), 10)
    d.refocus()
    d.settle()
    focused = d.focused()
    where = (d.role(focused), d.name_of(focused)) if focused else None
    d.check(focused is not None and d.role(focused) == "push button" and d.name_of(focused) == "Chat",
            f"after the only chat was deleted the keyboard is at {where}, not on the sidebar's Chat entry")


run(story)
