/*
 * A Qt Test program with an empty class of its own.
 */
#include "DocTestUtil.h"
#include <QtTest>
class TestDocMarkdown : public QObject { Q_OBJECT };
QTEST_MAIN(TestDocMarkdown)
#include "tst_doc_markdown.moc"
