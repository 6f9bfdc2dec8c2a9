/*
 * A Qt Test program with an empty test class and no GUI.
 */
#include <QtTest>
class TestCanvasCrdt : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestCanvasCrdt)
#include "tst_canvas_crdt.moc"
