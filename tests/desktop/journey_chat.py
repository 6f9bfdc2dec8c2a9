"""Chat: a question typed in the composer and sent with Return is stored, and an answer
comes back into the transcript."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

QUESTION = "What did I save about harbours?"


def story(d):
    composer = d.chat_composer()
    d.type(QUESTION)
    d.key("Return")
    d.eventually("the question to be stored", lambda: d.rows(
        "SELECT id FROM agent_messages WHERE role = 'user' AND content LIKE ?", (f"%{QUESTION}%",)), 20)
    d.eventually("an answer to be stored", lambda: d.rows("SELECT id FROM agent_messages WHERE role = 'assistant'"), 40)
    d.eventually("the question in the transcript", lambda: d.shows(contains=QUESTION), 10)


run(story)
