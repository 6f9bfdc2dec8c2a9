/*
 * Checks that TextUtil counts and cuts text by user-perceived characters instead of UTF-16 units,
 * and that it normalises and trims Unicode text. Qt Test runs graphemes once per row of
 * graphemes_data, while the other slots carry their own input. The slots share no state, so their
 * order does not matter.
 */
#include "Support/TextUtil.h"

#include <QTest>

class TestText : public QObject {
    Q_OBJECT
private slots:
    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstCluster");
        QTest::newRow("ascii") << "abc" << 3 << "a";
        // Four emoji of two units each plus three joiners make 11 UTF-16 units but one cluster;
        // the x is the second.
        QTest::newRow("family zwj sequence") << QString::fromUtf8("👨‍👩‍👧‍👦x") << 2 << QString::fromUtf8("👨‍👩‍👧‍👦");
        QTest::newRow("flag pair") << QString::fromUtf8("🇨🇳🇺🇸") << 2 << QString::fromUtf8("🇨🇳");
        QTest::newRow("combining marks") << QString::fromUtf8("e\u0301\u0323z") << 2 << QString::fromUtf8("e\u0301\u0323");
        QTest::newRow("skin tone") << QString::fromUtf8("👍🏽!") << 2 << QString::fromUtf8("👍🏽");
        QTest::newRow("keycap") << QString::fromUtf8("1️⃣2") << 2 << QString::fromUtf8("1️⃣");
        QTest::newRow("hangul jamo") << QString::fromUtf8("\u1100\u1161\u11A8") << 1 << QString::fromUtf8("\u1100\u1161\u11A8");
        QTest::newRow("crlf is one") << "\r\nx" << 2 << "\r\n";
        QTest::newRow("empty") << "" << 0 << "";
    }
    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, firstCluster);
        QCOMPARE(TextUtil::graphemeCount(text), count);
        QCOMPARE(TextUtil::graphemeLeft(text, 1), firstCluster);
        // Joining the clusters must give back the input, so a split that drops or reorders units
        // fails even when the count is right.
        QCOMPARE(TextUtil::graphemes(text).join(QString()), text);
        QCOMPARE(TextUtil::graphemes(text).size(), count);
    }

    void boundaryNeverSplitsACluster()
    {
        const QString flagThenA = QString::fromUtf8("🇨🇳a");
        // Offsets 1..3 fall inside the flag's four UTF-16 units.
        for (int i = 1; i < 4; ++i)
            QCOMPARE(TextUtil::graphemeBoundaryAtOrBefore(flagThenA, i), 0);
        QCOMPARE(TextUtil::graphemeBoundaryAtOrBefore(flagThenA, 4), 4);
        // The 5 counts clusters, not units: the text has only two, so asking for more returns it
        // whole.
        QCOMPARE(TextUtil::graphemeLeft(flagThenA, 5), flagThenA);
    }

    void normalisationMakesCanonicalFormsEqual()
    {
        const QString composed = QString::fromUtf8("\u00e9");
        const QString decomposed = QString::fromUtf8("e\u0301");
        // QString compares code units, so the two spellings differ until normalised; otherwise the
        // next check would prove nothing.
        QVERIFY(composed != decomposed);
        QCOMPARE(TextUtil::nfc(decomposed), composed);
    }

    void trimmingIncludesUnicodeLineBreaks()
    {
        QCOMPARE(TextUtil::trimmed(QString::fromUtf8("\u2028 \t title\u0085\n")), QStringLiteral("title"));
        QCOMPARE(TextUtil::trimmed(QStringLiteral(" \n ")), QString());
    }
};

QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
