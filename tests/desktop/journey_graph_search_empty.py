"""Graph: searching a graph that has no connection yet lists nothing, so the header keeps the
graph's own title over the empty graph's message instead of announcing search results."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import run  # noqa: E402

EMPTY = "Your graph is waiting for its first connection"


def story(d):
    d.click("Graph")
    d.find(EMPTY, timeout=15)
    d.check(d.shows("Knowledge Graph"), "the graph's title is not shown before the search")
    d.click(d.find("Jump to…", timeout=10))
    d.type("harbour")
    d.settle(1.0)
    d.check(d.shows(EMPTY), "the empty graph's message went away while searching")
    d.check(not d.shows("Search results"), "a Search results heading shows over the empty graph")
    d.check(d.shows("Knowledge Graph"), "the graph's title went away while searching the empty graph")


run(story)
