"""Sign-in and first run: a new user signs in on the web page the app opens in the browser,
lands in the app, is asked about data processing once, agrees, and sees the library."""
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402


def story(d):
    d.find("Continue on the web", "push button", timeout=30)
    d.sign_in("newcomer@desk.quorrel.local")
    page = urllib.parse.urlparse(d.browser_urls()[-1])
    query = dict(urllib.parse.parse_qsl(page.query))
    d.check(d.browser_urls()[-1].startswith(d.backend_env["SUPABASE_URL"] + "/auth/connect"),
            f"the browser was given {d.browser_urls()[-1]}, not the backend's sign-in page")
    d.check("request_id" in query and "challenge" in query, f"the sign-in page's address lacks its request: {query}")

    # The new account is asked first; nothing of the library is reachable behind the sheet.
    d.agree_first_run()
    d.eventually("the library after the consent", lambda: d.shows("Library"), 30)
    consents = d.eventually("the consent to be stored", lambda: d.rows(
        "SELECT granted FROM user_consents WHERE user_id = ?", (d.user_id(),)), 15)
    d.check(all(c["granted"] for c in consents), f"the consent was stored as refused: {consents}")

    d.check(d.quit() == 0, "the app did not exit cleanly")


run(story, signed_in=False)
