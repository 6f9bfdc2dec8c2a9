#pragma once

class GraphView;

// The graph to screen readers and tests: its dots are children of the view, named by their items'
// titles, placed where they are drawn and selected as a click selects them. The view's own widgets
// (the panels, the card, the messages) come first.
namespace GraphAccessible {

void install();
// A new model: the dots known so far no longer stand for the same items.
void modelChanged(GraphView *view);

} // namespace GraphAccessible
