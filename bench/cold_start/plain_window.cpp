// The reference for the cold-start benchmark: a process that links nothing but
// Qt Widgets and shows an empty window. It prints "painted" once the window's
// first paint event has been delivered, then quits.

#include "FirstPaint.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return FirstPaint::showEmptyWindow();
}
