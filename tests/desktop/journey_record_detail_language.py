"""Detail: a saved link's record open beside the pages (its note, its type, folder and status)
reads in the language chosen in Settings while it stays open, not in the one it was opened in."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

# The record's captions in English, then in German.
CAPTIONS = (("Notes", "Notizen"), ("Type", "Typ"), ("Folder", "Ordner"))


def captions(d, language):
    """The captions that show in the detail panel (right of the library column)."""
    shown = {d.name_of(n) for n in d.find_all(role="label") if d.extents(n)[0] > 600}
    return [c[language] for c in CAPTIONS if c[language] in shown]


def story(d):
    d.save_link("Tide tables", "https://example.org/tides", notes="Check before sailing")

    d.click(d.find("Tide tables", "list item"), button=3)
    d.click(d.find("Edit", "push button", timeout=5))
    d.eventually("the record's captions in English", lambda: len(captions(d, 0)) == len(CAPTIONS), 10)

    d.choose_language(4, "Bibliothek")  # German
    d.eventually(f"the open record's captions in German (showing {captions(d, 0)} of the English ones)",
                 lambda: len(captions(d, 1)) == len(CAPTIONS) and not captions(d, 0), 10)


run(story)
