#pragma once

class DocMenuList;

// The rows of a slash or mention menu as screen readers meet them: a list whose items are
// named by the entries' titles, the highlighted one selected, a press picking it as a click does.
namespace DocMenuListAccessible {
void install();
// The rows were rebuilt: items made for the old ones stand for nothing now.
void entriesChanged(DocMenuList *list);
// The highlight moved: the row now highlighted is announced.
void selectionChanged(DocMenuList *list);
} // namespace DocMenuListAccessible
