"""Chat history: renaming a chat from the keyboard (the row's menu key, Rename chat, a new
title) hands the keyboard back to the chat's row in the sidebar, whether the title was kept
with Return or the rename left with Escape; it never wanders off to the account button or
into the transcript."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

QUESTION = "Where do the ferries leave from?"


def rename_from_keys(d, title):
    d.tab_until(f"the row of {title}", lambda n: d.role(n) == "list item" and d.name_of(n) == title)
    d.key("Menu")
    rename = d.find("Rename chat", "push button", timeout=5)
    d.eventually("the menu's first entry to have the keyboard", lambda: d.focused() == rename, 5)
    d.key("Return")
    d.eventually("the rename field to open", lambda: not d.shows("Rename chat", "push button"), 5)
    d.settle()


def check_on_row(d, title, after):
    d.settle()
    focused = d.focused()
    where = (d.role(focused), d.name_of(focused)) if focused else None
    d.check(focused is not None and d.role(focused) == "list item" and d.name_of(focused) == title,
            f"after {after} the keyboard is at {where}, not on the chat's row")


def story(d):
    d.ask_chat(QUESTION)

    rename_from_keys(d, QUESTION)
    d.key("ctrl+a")
    d.type("Ferries")
    d.key("Return")
    d.eventually("the new title stored", lambda: d.rows("SELECT id FROM agent_threads WHERE title = 'Ferries'"), 15)
    d.find("Ferries", "list item", timeout=10)
    check_on_row(d, "Ferries", "Return kept the new title")

    rename_from_keys(d, "Ferries")
    d.type("Not wanted")
    d.key("Escape")
    check_on_row(d, "Ferries", "Escape left the rename")
    d.check(not d.rows("SELECT id FROM agent_threads WHERE title = 'Not wanted'"), "Escape stored the title typed")


run(story)
