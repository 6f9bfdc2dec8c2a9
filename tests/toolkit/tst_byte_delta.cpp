// A byte string rebuilt from its delta against another: every kind of difference gives the target
// back byte for byte, and a delta refuses a base it was not made against.

#include "Support/ByteDelta.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {
// The fixed seed gives the same bytes on each run, so a failing row can be repeated.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes) c = char(random.bounded(256));
    return bytes;
}

// Text that repeats itself, as an encoded canvas does (keys, colours, ids).
QByteArray repetitive(int blocks)
{
    QByteArray bytes;
    // Lays the blocks out in rows of 50, so the text repeats but the coordinates differ: block 51
    // gets x = 260 and y = 200.
    for (int i = 0; i < blocks; ++i)
        bytes += "prop:xywh[" + QByteArray::number(i % 50 * 260) + "," + QByteArray::number(i / 50 * 200)
               + ",220,140]prop:background#FFF5AB";
    return bytes;
}
} // namespace

class TestByteDelta : public QObject {
    Q_OBJECT

private slots:
    void rebuildsTheTarget_data()
    {
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QByteArray>("target");
        const QByteArray text = repetitive(400);
        const QByteArray noise = randomBytes(20000, 3);
        QTest::newRow("both empty") << QByteArray() << QByteArray();
        QTest::newRow("empty base") << QByteArray() << noise.left(100);
        QTest::newRow("empty target") << noise << QByteArray();
        QTest::newRow("shorter than a block") << QByteArray("abc") << QByteArray("abd");
        QTest::newRow("same") << text << text;
        QTest::newRow("inserted at the start") << text << "xyz" + text;
        QTest::newRow("inserted in the middle") << text << text.left(7001) + noise.left(33) + text.mid(7001);
        QTest::newRow("appended") << text << text + noise.left(500);
        QTest::newRow("cut from the middle") << text << text.left(5000) + text.mid(5400);
        // Drops 20 bytes at the front and 40 at the end.
        QTest::newRow("cut at both ends") << text << text.mid(20, text.size() - 60);
        QTest::newRow("one byte changed in many places") << text << [&] {
            QByteArray t = text;
            // The XOR with a non-zero value changes the byte whatever it was. The text has 19690
            // bytes, so this hits 20 of them.
            for (qsizetype i = 13; i < t.size(); i += 997) t[i] = char(t[i] ^ 0x5a);
            return t;
        }();
        // The last two pieces adjoin in the text, so the target is the text with its first 9000
        // bytes moved to the end.
        QTest::newRow("parts moved about") << text << text.mid(9000) + text.left(3000) + text.mid(3000, 6000);
        QTest::newRow("unrelated") << noise << randomBytes(15000, 4);
        // The 40 new bytes replace 40 old ones, so what follows keeps its offset.
        QTest::newRow("noise, a run changed") << noise << noise.left(10000) + randomBytes(40, 5) + noise.mid(10040);
    }
    void rebuildsTheTarget()
    {
        QFETCH(QByteArray, base);
        QFETCH(QByteArray, target);
        const QByteArray delta = ByteDelta::make(base, target);
        const std::optional<QByteArray> rebuilt = ByteDelta::apply(base, delta);
        // A refusal is an empty optional, which must be ruled out before the dereference. An empty
        // target still comes back as a filled optional holding no bytes.
        QVERIFY(rebuilt);
        QCOMPARE(*rebuilt, target);
    }

    void smallChangesMakeSmallDeltas()
    {
        const QByteArray text = repetitive(2000);
        QByteArray edited = text;
        edited.insert(40000, "a new key");
        edited[90000] = 'Q';
        edited.remove(120000, 30);
        // The text is 99850 bytes long, so a delta under 200 bytes must take nearly all of it from
        // the base. The second check goes the other way, where inserted text has to be dropped.
        QVERIFY(ByteDelta::make(text, edited).size() < 200);
        QVERIFY(ByteDelta::make(edited, text).size() < 200);
    }

    void refusesAnotherBaseAndDamage_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("another base of the same size") << 0;
        QTest::newRow("a shorter base") << 1;
        QTest::newRow("delta cut short") << 2;
        QTest::newRow("delta byte flipped") << 3;
    }
    void refusesAnotherBaseAndDamage()
    {
        QFETCH(int, fault);
        const QByteArray base = repetitive(300);
        QByteArray target = base;
        target.insert(5000, "changed");
        QByteArray delta = ByteDelta::make(base, target);
        QByteArray other = base;
        // Byte 100 is the '5' of the third block's x, 520, so this really changes the base while
        // its size stays the same.
        if (fault == 0) other[100] = 'x';
        if (fault == 1) other.chop(1);
        if (fault == 2) delta.chop(3);
        // Flipping the lowest bit always gives a different byte, and the delta keeps its length.
        if (fault == 3) delta[delta.size() - 2] = char(delta[delta.size() - 2] ^ 1);
        // Each row spoils just one side: for faults 0 and 1 the delta is intact, for 2 and 3
        // `other` still equals the base.
        QVERIFY(!ByteDelta::apply(other, delta));
    }
};

// No application object is needed, as these tests run no event loop.
QTEST_APPLESS_MAIN(TestByteDelta)
#include "tst_byte_delta.moc"
