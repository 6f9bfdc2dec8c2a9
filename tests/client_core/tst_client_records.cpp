/*
 * A Qt Test program whose test class declares no slots itself.
 */
#include <QtTest>
class TestClientRecords : public QObject { Q_OBJECT };
QTEST_MAIN(TestClientRecords)
#include "tst_client_records.moc"
