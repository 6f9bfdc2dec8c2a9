#pragma once

class LibraryMasonryView;

// The painted grid to screen readers and tests: a list whose children are the cards on
// screen, in the library's order. A card is named by the title it shows, described by its
// kind, selected as its frame is, focused while the keyboard is on it, and opened by its
// default action. Nothing is made until an assistive technology asks, and then only the
// cards it asks for.
namespace LibraryGridAccessible {

// Installs the factory once per process; the grid calls it when made.
void install();
// The workspace's selection moved: readers hear the grid's selection change.
void selectionChanged(LibraryMasonryView *view);
// The keyboard moved to another card (or came back to the grid): readers hear that card.
void currentChanged(LibraryMasonryView *view);

} // namespace LibraryGridAccessible
