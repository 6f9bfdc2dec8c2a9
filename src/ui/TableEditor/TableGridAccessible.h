#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// Screen readers and tests reach the painted grid's cells through a table
// interface: one cell per shown record and visible field, named by the field,
// valued by the cell's display text.
namespace TableGridAccessible {

// Installs the factory once per process; the grid calls it when made.
void install();

} // namespace TableGridAccessible
