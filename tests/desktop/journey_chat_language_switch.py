"""Chat: answers already in the transcript follow a switch of the interface language. After an
answer with a proposal to rename a saved link, the interface is switched to German in Settings;
back in the chat the answer's rating buttons and the proposal's buttons speak German too, not
only the answers that come after the switch."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def names(d, role):
    return {d.name_of(n) for n in d.find_all(role=role)}


def story(d):
    d.save_link("Harbour guide", "https://example.com/harbour-guide")
    composer = d.chat_composer()
    d.type('Rename harbour guide to "Harbour map"')
    d.key("Return")
    d.find("Adjust", "push button", timeout=40)
    d.eventually("the answer's rating buttons", lambda: "Good answer" in names(d, "check box"), 10)

    d.click("Settings", "push button")
    d.click("Appearance & behavior, Language and theme settings")
    language = d.find("Language", "push button", timeout=15)
    d.click(language)
    d.settle()
    # The list is painted under the button: English, 简体中文, 繁體中文, 日本語, then Deutsch.
    x, y = d.center(language)
    d.click_at(x, y + 184)
    d.eventually("the settings page in German", lambda: d.shows("Sprache", "push button"), 15)
    d.click("Chat", "push button")
    d.find("Frag nach allem, was du gespeichert hast…", "text", timeout=15)
    d.settle()

    ratings = names(d, "check box")
    d.check({"Gute Antwort", "Schlechte Antwort"} <= ratings and not {"Good answer", "Bad answer"} & ratings,
            f"the answer's rating buttons stayed in English: {sorted(ratings)}")
    buttons = names(d, "push button")
    d.check({"Anpassen", "Abbrechen"} <= buttons and not {"Adjust", "Cancel"} & buttons,
            f"the proposal's buttons stayed in English: {sorted(b for b in buttons if b)}")


run(story)
