"""Documents: the "@" menu driven with the keys alone. Return takes the highlighted first row,
which offers a new document named after the query (one document, titled so, mentioned in the
text); Down first moves to a saved link, which is mentioned and makes no document. A screen
reader hears the rows by name and which one is highlighted. The caret stands after each mention,
so what the backend keeps is the text with both mentions where they were typed."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def menu_rows(d):
    """The menu's rows as assistive technology reads them (name, description, highlighted):
    the children of the list that offers to create a document."""
    for lst in d.find_all(role="list"):
        rows = [lst.get_child_at_index(i) for i in range(lst.get_child_count())]
        if any(d.name_of(n).startswith("Create Quor Doc") for n in rows):
            return [(d.name_of(n), n.get_description() or "", d.is_(n, "SELECTED")) for n in rows]
    return []


def story(d):
    d.save_link("Harbour office", "https://harbour.example.com/")
    d.save_link("Lighthouse log", "https://lighthouse.example.com/")
    d.new_document("Tide notes: see ")

    d.type_for_popup("@Harb")
    rows = d.eventually("the menu's rows read out", lambda: menu_rows(d), 5)
    d.check(rows == [("Create Quor Doc \u201cHarb\u201d", "", True), ("Harbour office", "Saved", False)],
            f"the menu reads {rows}")
    d.key("Return")
    d.eventually("the document named after the query", lambda: d.rows(
        "SELECT id FROM library_items WHERE kind = 'doc' AND title = 'Harb' AND user_id = ?", (d.user_id(),)), 15)
    # Typing goes on after the mention, where the caret stands once it is put in.
    d.type_for_popup(" and @Light")
    d.key("Down")
    d.eventually("the link's row read as highlighted",
                 lambda: ("Lighthouse log", "Saved", True) in menu_rows(d), 5)
    d.key("Return")
    d.settle()

    def titles():
        return {r["id"].upper(): r["title"] for r in d.rows(
            "SELECT id, title FROM library_items WHERE deleted_at IS NULL AND user_id = ?", (d.user_id(),))}

    def stored():
        for r in d.own_items("doc"):
            if r["doc_blocks"] and "Tide notes" in r["doc_blocks"]:
                blocks = json.loads(r["doc_blocks"])
                names = titles()
                return ["".join(f"[{names.get(run.get('props', {}).get('itemId', '').upper())}]"
                                if run.get("type") == "mention" else run.get("text", "")
                                for run in b.get("content", [])) for b in blocks]
        return None
    d.eventually("the second mention stored", lambda: "".join(stored() or []).count("[") >= 2, 15)
    d.check(stored() == ["Tide notes: see [Harb]  and [Lighthouse log] "], f"the backend keeps {stored()}")
    docs = sorted(t or "" for t in (r["title"] for r in d.own_items("doc")))
    d.check(docs == ["", "Harb"], f"the documents stored are {docs}")


run(story)
