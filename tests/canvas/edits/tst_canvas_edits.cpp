// Text commits that write only the changed middle, note paragraphs that keep their blocks, and the
// projection of a few items that an editor uses after one command.

#include "Canvas/CanvasDocModel.h"
#include "Canvas/YUpdateCodec.h"

#include <QtTest>

namespace {
constexpr quint64 kClient = 7;

// The model is a temporary: what seedEmptyDoc writes stays in the CanvasYDoc, so only the document
// has to outlive this call.
std::unique_ptr<CanvasYDoc> seededDoc()
{
    auto doc = std::make_unique<CanvasYDoc>(kClient);
    CanvasDocModel(*doc).seedEmptyDoc();
    return doc;
}

QByteArray encoded(CanvasYDoc &doc)
{
    // Normalising changes the document's own delete set in place before it is encoded, which is
    // why `doc` is not const here.
    doc.deleteSet().normalize();
    return YUpdateCodec::encode(doc.store(), doc.deleteSet());
}

std::unique_ptr<CanvasYDoc> reload(const QByteArray &update)
{
    // Items in a Yjs document are named by client id and clock, so the replica takes another
    // client id than the author and cannot clash with it.
    auto doc = std::make_unique<CanvasYDoc>(kClient + 1);
    doc->integrate(YUpdateCodec::decode(update));
    return doc;
}

QStringList paragraphTexts(CanvasYDoc &doc, const QString &noteID)
{
    for (const CanvasItem &item : CanvasDocModel(doc).project({}, {}).items)
        if (const CanvasNote *note = item.as<CanvasNote>(); note && note->id == noteID) return note->paragraphs;
    // A missing note must not pass for a note without paragraphs, so it comes back as a text that
    // no row expects.
    return {QStringLiteral("<no note>")};
}

QString noteWith(CanvasYDoc &doc, const QStringList &paragraphs)
{
    CanvasDocModel model(doc);
    // With a null text createNote makes no paragraph, so the blocks under the note come from
    // setNoteParagraphs alone.
    const QString id = model.createNote({0, 0, 220, 140}, QStringLiteral("#FFF5AB"), QString(), QString());
    model.setNoteParagraphs(id, paragraphs);
    return id;
}
} // namespace

class TestCanvasEdits : public QObject {
    Q_OBJECT

private slots:
    void textCommitWritesTheChangedMiddle_data();
    void textCommitWritesTheChangedMiddle();
    void paragraphsKeepTheirBlocks_data();
    void paragraphsKeepTheirBlocks();
    void partialProjectionMatchesTheWholeOne();
    void drawingOrderFollowsIndexThenKindThenID_data();
    void drawingOrderFollowsIndexThenKindThenID();
};

void TestCanvasEdits::textCommitWritesTheChangedMiddle_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // Counted in UTF-16 units, so an emoji made of a surrogate pair counts for two. Deleting takes
    // no clock, which is why the rows that only remove text expect 0.
    QTest::addColumn<int>("inserted"); // clocks the commit takes: characters inserted

    QTest::newRow("unchanged") << "hello world" << "hello world" << 0;
    QTest::newRow("typed at the end") << "hello" << "hello world" << 6;
    // The shared start is "hello " and the shared end "world", so only "big " is written: 4
    // clocks.
    QTest::newRow("typed in the middle") << "hello world" << "hello big world" << 4;
    QTest::newRow("deleted in the middle") << "hello big world" << "hello world" << 0;
    QTest::newRow("one word replaced") << "the red fox" << "the tan fox" << 3;
    QTest::newRow("all replaced") << "abc" << "xyz" << 3;
    QTest::newRow("emptied") << "abc" << "" << 0;
    QTest::newRow("from empty") << "" << "abc" << 3;
    // The shared start and the shared end may not overlap: once the four old letters are matched,
    // one new letter is left to write.
    QTest::newRow("repeated letters") << "aaaa" << "aaaaa" << 1;
    // Both emoji share their first UTF-16 unit: the pair is replaced whole, never cut.
    QTest::newRow("emoji sharing a high surrogate") << QStringLiteral("a😀b") << QStringLiteral("a😃b") << 2;
}

void TestCanvasEdits::textCommitWritesTheChangedMiddle()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, inserted);
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString id = model.createTextElement({0, 0, 200, 40}, before);
    // Read after createTextElement, which spends clocks of its own; the difference below then
    // belongs to setTextItemText alone.
    const quint64 clockBefore = doc->nextClock();
    model.setTextItemText(id, after);
    QCOMPARE(doc->nextClock() - clockBefore, quint64(inserted));
    // A text box keeps its words in a paragraph block below it, so `prop:text` is looked up on the
    // first child and not on `id`.
    const QString paragraph = model.paragraphIDs(id).first();
    QCOMPARE(doc->textString(doc->childType(model.block(paragraph), QStringLiteral("prop:text"))), after);
    // Another replica reads the same text.
    auto other = reload(encoded(*doc));
    QCOMPARE(other->textString(other->childType(CanvasDocModel(*other).block(paragraph), QStringLiteral("prop:text"))),
             after);
}

void TestCanvasEdits::paragraphsKeepTheirBlocks_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QList<int>>("kept"); // positions in `before` whose blocks live on, in order

    const QStringList abc{"a", "b", "c"};
    QTest::newRow("middle edited") << abc << QStringList{"a", "B", "c"} << QList<int>{0, 1, 2};
    QTest::newRow("inserted in the middle") << abc << QStringList{"a", "x", "b", "c"} << QList<int>{0, 1, 2};
    QTest::newRow("inserted at the front") << abc << QStringList{"x", "a", "b", "c"} << QList<int>{0, 1, 2};
    QTest::newRow("appended") << abc << QStringList{"a", "b", "c", "d"} << QList<int>{0, 1, 2};
    QTest::newRow("middle removed") << abc << QStringList{"a", "c"} << QList<int>{0, 2};
    // "z" equals no old paragraph, yet the first block is kept and takes the new text; the blocks
    // of "b" and "c" go.
    QTest::newRow("all replaced by one") << abc << QStringList{"z"} << QList<int>{0};
    QTest::newRow("emptied to one empty paragraph") << abc << QStringList{""} << QList<int>{0};
    // Equal texts cannot be told apart by content: both old blocks must stay, in their order, and
    // one new block joins them.
    QTest::newRow("repeated paragraphs") << QStringList{"a", "a"} << QStringList{"a", "a", "a"} << QList<int>{0, 1};
}

void TestCanvasEdits::paragraphsKeepTheirBlocks()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QList<int>, kept);
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString id = noteWith(*doc, before);
    // Taken before the second commit, because a removed block is no longer listed afterwards.
    const QStringList oldIDs = model.paragraphIDs(id);
    model.setNoteParagraphs(id, after);
    QCOMPARE(paragraphTexts(*doc, id), after);
    const QStringList newIDs = model.paragraphIDs(id);
    QStringList survivors;
    // Walks the new order, so the comparison below fails when a kept block changes place as well
    // as when one is lost.
    for (const QString &paragraph : newIDs)
        if (oldIDs.contains(paragraph)) survivors.append(paragraph);
    QStringList expected;
    for (int position : kept) expected.append(oldIDs.at(position));
    QCOMPARE(survivors, expected);
    auto other = reload(encoded(*doc));
    QCOMPARE(paragraphTexts(*other, id), after);
}

void TestCanvasEdits::partialProjectionMatchesTheWholeOne()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString note = noteWith(*doc, {"one", "two"});
    const QString frame = model.createFrame({0, 0, 400, 300}, QStringLiteral("Frame"));
    const QString stroke = model.createBrushStroke({{0, 0}, {10, 20}}, 4);
    const QString connector = model.createConnector(CanvasEndpoint::attached(note), CanvasEndpoint::free({5, 5}));
    const QString removed = model.createFrame({1, 1, 2, 2}, QString());
    model.remove(removed);
    const auto height = [](const QString &) -> std::optional<double> { return 100; };
    const CanvasRenderModel whole = model.project({}, height);
    // An id without an item still gets an entry, here the removed frame and the page block, so six
    // ids give six entries.
    const auto some = model.projectItems({note, frame, stroke, connector, removed, QStringLiteral("page-root")}, height);
    QCOMPARE(some.size(), 6);
    for (const auto &[id, item] : some) {
        const auto found = std::find_if(whole.items.cbegin(), whole.items.cend(),
                                        [&](const CanvasItem &candidate) { return candidate.id() == id; });
        // An id that the whole projection does not draw must come back with an empty item, not
        // with a stale or half-read one.
        if (found == whole.items.cend()) {
            QVERIFY2(!item, qPrintable(id));
        } else {
            QVERIFY2(item && *item == *found, qPrintable(id));
        }
    }
}

void TestCanvasEdits::drawingOrderFollowsIndexThenKindThenID_data()
{
    // Drawing indices given to three blocks and three elements, in the order they were made.
    QTest::addColumn<QStringList>("blockIndices");
    QTest::addColumn<QStringList>("elementIndices");
    QTest::newRow("all apart") << QStringList{"a1", "a3", "a5"} << QStringList{"a2", "a4", "a6"};
    QTest::newRow("all alike") << QStringList{"a1", "a1", "a1"} << QStringList{"a1", "a1", "a1"};
    // Expected order: element 1 at "a0"; block 1, then element 2 at "a1"; blocks 0 and 2 by id,
    // then element 0 at "a2".
    QTest::newRow("blocks meet elements") << QStringList{"a2", "a1", "a2"} << QStringList{"a2", "a0", "a1"};
    // Capitals sort before small letters, so both "Z" items come first, then the elements at "a0",
    // then the blocks at "b0".
    QTest::newRow("elements first") << QStringList{"b0", "b0", "Z"} << QStringList{"a0", "a0", "Z"};
    // A text that is the start of another sorts before it: "a00", "a000", "a0001", "a0001a",
    // "a0001b", "a0001c".
    QTest::newRow("long, alike in the first four") << QStringList{"a0001b", "a0001a", "a0001"}
                                                   << QStringList{"a000", "a0001c", "a00"};
    QTest::newRow("past the first code units") << QStringList{"a0V\u00e9", "a0V", "a0Vz"}
                                               << QStringList{"a0V\u00e9", "\u00e9", "a"};
}

// Items are drawn in the order of their indices, compared as whole texts; items sharing an index keep
// one order everywhere: blocks before elements, each kind by id.
void TestCanvasEdits::drawingOrderFollowsIndexThenKindThenID()
{
    QFETCH(QStringList, blockIndices);
    QFETCH(QStringList, elementIndices);
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    QStringList blocks, elements;
    for (int i = 0; i < 3; ++i) {
        // The middle block is a frame and the others are notes, so the block kind is covered by
        // two flavours that must sort together.
        blocks.append(i == 1 ? model.createFrame({0, 0, 40, 30}, QStringLiteral("F"))
                             : noteWith(*doc, {QStringLiteral("n%1").arg(i)}));
        elements.append(model.createBrushStroke({{0, 0}, {double(i), 2}}, 4));
    }
    for (int i = 0; i < 3; ++i) {
        // The create calls choose an index themselves, so the row's index is written over it.
        // Blocks keep it under `prop:index`, elements under `index`.
        doc->mapSet(model.block(blocks[i]), QStringLiteral("prop:index"), YAny::fromString(blockIndices[i]));
        doc->mapSet(model.element(elements[i]), QStringLiteral("index"), YAny::fromString(elementIndices[i]));
    }
    // A removed item leaves no trace in the order.
    model.remove(model.createFrame({1, 1, 2, 2}, QString()));

    struct Entry {
        QString index;
        // 0 for a block and 1 for an element, so that blocks win when the index is shared.
        int kind;
        QString id;
    };
    QList<Entry> expected;
    for (int i = 0; i < 3; ++i) {
        expected.append({blockIndices[i], 0, blocks[i]});
        expected.append({elementIndices[i], 1, elements[i]});
    }
    // std::tie compares field by field: kind counts only when the indices are equal, and id only
    // when both are. QString's `<` goes by UTF-16 code units, not by locale.
    std::sort(expected.begin(), expected.end(), [](const Entry &a, const Entry &b) {
        return std::tie(a.index, a.kind, a.id) < std::tie(b.index, b.kind, b.id);
    });
    QStringList expectedIDs, projectedIDs;
    for (const Entry &e : expected) expectedIDs.append(e.id);
    for (const CanvasItem &item : model.project({}, {}).items) projectedIDs.append(item.id());
    QCOMPARE(projectedIDs, expectedIDs);
}

// Needs no windows or fonts, so the test runs on a plain QCoreApplication.
QTEST_GUILESS_MAIN(TestCanvasEdits)
#include "tst_canvas_edits.moc"
