"""Settings: the account button opens the profile; its's name changed in its field and saved with Return is stored."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.click("settler", "push button")
    d.click("Profile", "push button")
    d.click("Edit name", "push button")
    field = d.wait_for("the name field", lambda: [n for n in d.editable_texts() if d.text(n) == "settler"], 15)[0]
    d.click(field)
    d.key("ctrl+a")
    d.type("Harbour Master")
    d.key("Return")
    d.eventually("the new name to be stored", lambda: d.rows(
        "SELECT id FROM profiles WHERE display_name = 'Harbour Master'"), 15)


run(story, email="settler@desk.quorrel.local")
