"""Document: written while the backend is away, then the app is quit. The question that the
changes are not stored names the document as the library shows it (its first line, since it
has no title), not "Untitled"; quitting anyway and starting again offers the changes back, and
restoring them stores them."""
import os
import signal
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def stored_body(d):
    rows = d.rows("SELECT body_text FROM library_items WHERE kind = 'doc' AND user_id = ?", (d.user_id(),))
    return (rows[0]["body_text"] or "") if rows else ""


def story(d):
    d.new_document("Deck checklist", "Ropes")
    d.eventually("the document to be stored", lambda: "Ropes" in stored_body(d), 20)
    d.check(d.shows("Deck checklist", "list item"), "the library does not list the document by its first line")

    backend = next(p for p, label in d.procs if label == "backend")
    os.killpg(backend.pid, signal.SIGTERM)
    backend.wait(10)
    d.key("Return")
    d.type("Fenders")
    d.settle(2)
    d.key("ctrl+q")
    d.find("Not everything is saved", "label", timeout=20)
    d.check(d.shows("• Deck checklist", "label"),
            "the unsaved document is not named as the library names it: "
            + ", ".join(d.name_of(n) for n in d.find_all(contains="• ", role="label")))
    d.click(d.find("Quit anyway", "push button"))
    d.eventually("the app to end", lambda: d.app.poll() is not None, 20)

    port = urllib.parse.urlparse(d.backend_env["SUPABASE_URL"]).port
    d._spawn("backend", [d.devbackend_path, "--data", os.path.join(d.work, "backend"),
                         "--env-file", os.path.join(d.work, "backend-again.env"), "--port", str(port),
                         "--admin-secret", d.backend_env["QUORREL_DEV_ADMIN_SECRET"]], d._base_env())
    d.wait_for("the backend again", lambda: os.path.exists(os.path.join(d.work, "backend-again.env")), 30)
    d.restart_app()
    d.sign_in(d.email)
    d.click(d.find("Deck checklist", "list item", timeout=30))
    d.click(d.find("Restore unsaved changes", "push button", timeout=15))
    d.eventually("the restored line to be stored", lambda: "Fenders" in stored_body(d), 20)


run(story)
