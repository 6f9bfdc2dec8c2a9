/*
 * Builds a standalone Qt Test program whose one empty slot passes.
 */
#include <QtTest>
class TstUiKitRender : public QObject { Q_OBJECT private slots: void noop() {} };
QTEST_MAIN(TstUiKitRender)
#include "tst_ui_kit_render.moc"
