// Row-level list models: a new list becomes the fewest row signals a view needs
// (never a reset), the rows always match the list, a chat reveal tick touches
// one row, and the store's lists are followed.

#include "AgentChat/ChatMessagesModel.h"
#include "AgentChat/NativeChatRoom.h"
#include "Backend/NativeSessionStore.h"
#include "Platform/NativeNotifications.h"
#include "Platform/SecureStore.h"
#include "Platform/SnapshotStore.h"
#include "Platform/UserSettings.h"
#include "Store/ListChange.h"
#include "Store/NativeAppState.h"
#include "Store/StoreListModels.h"
#include "StoreTestAccess.h"
#include "Support/Clock.h"
#include "Support/RowListModel.h"

#include <QAbstractItemModelTester>
#include <QDBusConnection>
#include <QNetworkAccessManager>
#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <map>

using namespace std::chrono_literals;

// Declared at global scope, not in the unnamed namespace below: a class in there would be a
// different type, and a friend declaration naming this one would not cover it.
class NativeChatRoomTestAccess {
public:
    // The room as a streaming turn leaves it: the answer's placeholder last,
    // with `target` still to reveal.
    static void streamInto(NativeChatRoom &room, const QList<ChatMessage> &before, const QString &target)
    {
        ChatMessage placeholder;
        placeholder.id = QStringLiteral("stream");
        placeholder.role = QStringLiteral("assistant");
        room.setMessages(before + QList<ChatMessage>{placeholder});
        room.resetReveal();
        // Set after resetReveal(), so that whatever the reset leaves in the target, this text is
        // what the room holds when the test starts the reveal.
        room.m_revealTarget = target;
    }
};

namespace {

// A row with an identity and a payload: "b" and "b*" are one row before and after an edit.
struct Row {
    QString id;
    QString text;
    // Compares both fields, so an edited row is unequal to its earlier self while its key stays
    // the same. That difference is what separates a change signal from a remove and an insert.
    friend bool operator==(const Row &, const Row &) = default;
};
// Tells RowListModel how to treat a Row. The key decides which rows of two lists are the same row,
// so it leaves the text out; the title is what Qt::DisplayRole returns and includes it, as in "a!"
// for id "a" and text "!".
struct RowRows {
    static QString key(const Row &row) { return row.id; }
    static QString title(const Row &row) { return row.id + row.text; }
};
using Model = RowListModel<Row, RowRows>;

// "a b* c" -> rows a, b (edited), c.
QList<Row> rowsOf(const QString &words)
{
    QList<Row> rows;
    // Skipping empty parts makes a text without words give no rows instead of one row with an
    // empty id, and makes doubled spaces harmless: "z  y*" gives just z and the edited y.
    for (const QString &word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        rows.append(word.endsWith(QLatin1Char('*')) ? Row{word.chopped(1), QStringLiteral("*")} : Row{word, {}});
    return rows;
}

// What a view bound to the model sees: a log of the signals, and the rows it
// keeps by replaying them (inserted and changed rows read from the model when
// announced). A missing or wrong signal leaves the replayed rows behind the model.
class ViewMirror {
public:
    // Takes the model's present rows as its starting point, so signals sent before construction
    // are not in the log. An empty model asks for rows 0 to -1, which reads nothing. The
    // connections have no context object and are not cut when the mirror goes, so the model must
    // not signal after that; the tests declare the mirror after its model.
    explicit ViewMirror(QAbstractItemModel *model) : m_model(model)
    {
        rows = read(0, model->rowCount() - 1);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex &, int first, int last) {
            log << QStringLiteral("insert %1-%2").arg(first).arg(last);
            // The signal comes after the insertion, so first to last are already the new rows'
            // places in the model. Putting them in one at a time at first + i keeps their order.
            const QList<Row> added = read(first, last);
            for (int i = 0; i < added.size(); ++i)
                rows.insert(first + i, added.at(i));
        });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex &, int first, int last) {
            log << QStringLiteral("remove %1-%2").arg(first).arg(last);
            rows.remove(first, last - first + 1);
        });
        QObject::connect(model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                             log << QStringLiteral("move %1-%2>%3").arg(first).arg(last).arg(to);
                             const QList<Row> moving = rows.mid(first, last - first + 1);
                             rows.remove(first, moving.size());
                             // Qt counts the destination before the block is taken out, and it
                             // names the row the block lands in front of. Moving down therefore
                             // needs the block's length subtracted: for "move 0-0>4" on a b c d,
                             // removing a leaves three rows and a goes in at 4 - 1 = 3. Moving up,
                             // as in "move 3-3>0", uses the number as it is.
                             const int at = to > last ? to - int(moving.size()) : to;
                             for (int i = 0; i < moving.size(); ++i)
                                 rows.insert(at + i, moving.at(i));
                         });
        QObject::connect(model, &QAbstractItemModel::dataChanged, [this](const QModelIndex &from, const QModelIndex &to) {
            log << QStringLiteral("change %1-%2").arg(from.row()).arg(to.row());
            // Only the announced range is read again. A row that changed without being covered by
            // a signal keeps its old text here and fails the comparison with the model.
            const QList<Row> changed = read(from.row(), to.row());
            for (int i = 0; i < changed.size(); ++i)
                rows[from.row() + i] = changed.at(i);
        });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, [this] {
            log << QStringLiteral("layout");
            // A layout change does not say where each row went, so everything is read again. Such
            // a step proves nothing about single signals, which is why the tests also look for
            // "layout" and "reset" in the log.
            rows = read(0, m_model->rowCount() - 1);
        });
        QObject::connect(model, &QAbstractItemModel::modelReset, [this] {
            log << QStringLiteral("reset");
            rows = read(0, m_model->rowCount() - 1);
        });
    }

    // Grows for the mirror's whole life and is not cleared between changes. Both row numbers of an
    // entry are inclusive, and they are the numbers valid at the moment of that signal, not those
    // of the first or the final list.
    QStringList log;
    QList<Row> rows;

private:
    // Reads through index() and the record role as a view would, not through the model's own list,
    // so a wrong answer from data() shows up as well. Both ends are included.
    QList<Row> read(int first, int last) const
    {
        QList<Row> out;
        for (int r = first; r <= last; ++r)
            out.append(m_model->index(r, 0).data(RowList::RecordRole).value<Row>());
        return out;
    }
    QAbstractItemModel *m_model;
};

// Writes rows back in the notation rowsOf() reads, so a failed comparison shows words such as "b*"
// instead of only saying that two lists differ.
QStringList idsOf(const QList<Row> &rows)
{
    QStringList ids;
    for (const Row &row : rows)
        ids.append(row.id + row.text);
    return ids;
}

// One helper publishes lists into the store, so that the way a test reaches the
// store's lists is written once.
struct StoreLists {
    QList<NativeLibraryItem> libraryItems;
    QList<FavoriteFolder> folders;
    QList<NativeFolderItem> folderItems;
    QList<DeferredItem> items;
    QList<NativeTrashEntry> trashEntries;
};
// The five lists go in through five separate setters, one after another, so anything following the
// store sees the library items change before the folders, and the trash last. An unchanged list is
// still passed to its setter.
void publish(NativeAppState &store, const StoreLists &lists)
{
    NativeAppStateTestAccess access(store);
    access.setLibraryItems(lists.libraryItems);
    access.setFolders(lists.folders);
    access.setFolderItems(lists.folderItems);
    access.setItems(lists.items);
    access.setTrashEntries(lists.trashEntries);
}

QUuid uuid(int n)
{
    // The number fills only the last group, in decimal and padded to twelve digits: uuid(10) ends
    // in 000000000010. Decimal digits are valid hex digits, so the text parses, and different
    // numbers give different ids.
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

NativeLibraryItem libraryItem(int n, const QString &title)
{
    // Only the id and the title are set; the remaining fields keep their defaults until a test
    // fills them. Tests that append to *title count on it being set here.
    NativeLibraryItem item;
    item.id = uuid(n);
    item.title = title;
    return item;
}

} // namespace

// The tests climb from the bare row model, fed with hand-written, random and large lists, to the
// chat and store models built for the application. The last two test the comparison by which the
// store itself decides whether a library list has changed, and where.
class TestListModels : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The shared pointers refer to members of this test object, so cleanupTestCase() sets them
        // back to null while the members still exist. They are set before any test builds a store.
        UserSettings::setShared(&m_settings);
        SnapshotStore::setShared(&m_snapshots);
    }
    void cleanupTestCase()
    {
        SnapshotStore::setShared(nullptr);
        UserSettings::setShared(nullptr);
    }

    void fewestRowSignals_data()
    {
        // Each row gives a list, its successor and the exact log a ViewMirror must have. Where
        // several kinds of signal are needed, removals come first, then moves, then insertions and
        // last the edits, so an edit's row number is already a row of the new list.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no change") << "a b c" << "a b c" << QStringList{};
        QTest::newRow("first fill") << "" << "a b c" << QStringList{"insert 0-2"};
        QTest::newRow("first fill, repeated and edited") << "" << "a b* a c*" << QStringList{"insert 0-3"};
        QTest::newRow("nothing to nothing") << "" << "" << QStringList{};
        QTest::newRow("clear") << "a b c" << "" << QStringList{"remove 0-2"};
        QTest::newRow("insert in the middle") << "a b c d" << "a b x c d" << QStringList{"insert 2-2"};
        // Insertions run from the top down, and each number counts the rows already put in: after
        // a goes in at 0, the list is a b c, so d goes in at 3.
        QTest::newRow("insert at both ends") << "b c" << "a b c d" << QStringList{"insert 0-0", "insert 3-3"};
        QTest::newRow("insert a run") << "a d" << "a b c d" << QStringList{"insert 1-2"};
        QTest::newRow("remove in the middle") << "a b c d" << "a c d" << QStringList{"remove 1-1"};
        QTest::newRow("remove a run") << "a b c d e" << "a e" << QStringList{"remove 1-3"};
        // Removals run from the bottom up, so that taking out d at row 3 leaves b's number, 1,
        // untouched.
        QTest::newRow("remove apart") << "a b c d e" << "a c e" << QStringList{"remove 3-3", "remove 1-1"};
        QTest::newRow("edit one row") << "a b c" << "a b* c" << QStringList{"change 1-1"};
        QTest::newRow("edit two apart") << "a b c d" << "a* b c d*" << QStringList{"change 0-0", "change 3-3"};
        // Edited rows that touch share one signal, while the edits at rows 0 and 3 in the case
        // above need two.
        QTest::newRow("edit neighbours together") << "a b c d" << "a b* c* d" << QStringList{"change 1-2"};
        QTest::newRow("first to last") << "a b c d" << "b c d a" << QStringList{"move 0-0>4"};
        QTest::newRow("last to first") << "a b c d" << "d a b c" << QStringList{"move 3-3>0"};
        // Moving c up would also take one signal. The expectation settles on b moving down: it
        // lands in front of row 3, which is d.
        QTest::newRow("swap neighbours") << "a b c d" << "a c b d" << QStringList{"move 1-1>3"};
        // The second move counts from the result of the first: d goes to the top and gives d a b
        // c, then a, now at row 1, goes in front of row 4, the end, which gives d b c a.
        QTest::newRow("swap the ends") << "a b c d" << "d b c a" << QStringList{"move 3-3>0", "move 1-1>4"};
        QTest::newRow("move and edit") << "a b c" << "c* a b" << QStringList{"move 2-2>0", "change 0-0"};
        // Traced from a b c d e: removing rows 3 and 1 leaves a c e, moving row 2 to the top gives
        // e a c, inserting at 2 gives e a x c, and the edit then turns row 0 into e*.
        QTest::newRow("several together") << "a b c d e" << "e* a x c"
                                          << QStringList{"remove 3-3", "remove 1-1", "move 2-2>0", "insert 2-2", "change 0-0"};
        QTest::newRow("replace everything") << "a b" << "x y z" << QStringList{"remove 0-1", "insert 0-2"};
        // Equal keys are paired by occurrence, first with first and second with second. The first
        // a stays, so the second one, at row 1, moves to the end.
        QTest::newRow("repeated key moves as its occurrence") << "a a b" << "a b a" << QStringList{"move 1-1>3"};
        QTest::newRow("repeated key edited") << "a a" << "a a*" << QStringList{"change 1-1"};
        QTest::newRow("repeated key dropped") << "a b a" << "a b" << QStringList{"remove 2-2"};
    }
    void fewestRowSignals()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, expected);
        Model model;
        // The first list goes in before the tester and the mirror are attached, so the log holds
        // only the signals of the change under test. For the "first fill" cases this list is
        // empty, and the second apply() is the fill.
        model.apply(rowsOf(before));
        // Checks the model against Qt's own rules for item models on each signal, such as row
        // counts that agree with the announced insertions and removals, and reports a violation as
        // a failure of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ViewMirror view(&model);
        const QList<Row> next = rowsOf(after); // a list of its own: the same rows, not the same data
        model.apply(next);
        QCOMPARE(view.log, expected);
        QCOMPARE(idsOf(model.rows()), idsOf(next));
        QCOMPARE(idsOf(view.rows), idsOf(next));
        // Whole rows, edits included, in a list of the model's own (the first fill too,
        // which takes the rows in one piece, and every change made after it).
        QCOMPARE(model.rows(), next);
        QCOMPARE(view.rows, next);
        // The empty case is left out because two empty lists may both have no storage at all,
        // which compares as shared.
        QVERIFY(next.isEmpty() || !model.rows().isSharedWith(next));
        // A further change on top of the first shows that the model's bookkeeping survived it. The
        // added rows can repeat keys: after "x y z" the list is z x y z y*, with both z and y
        // twice.
        const QList<Row> later = rowsOf(QStringLiteral("z ") + after + QStringLiteral(" y*"));
        model.apply(later);
        QCOMPARE(model.rows(), later);
        QCOMPARE(view.rows, later);
    }

    // The same rows published again, or the same list: nothing moves in a view.
    void republishedListSignalsNothing()
    {
        Model model;
        const QList<Row> rows = rowsOf("a b c");
        model.apply(rows);
        ViewMirror view(&model);
        // Three ways to publish the same rows: the very list applied before, the model's own rows
        // handed back to it, and equal rows built anew. The last cannot be recognised by shared
        // storage and has to be compared row by row.
        model.apply(rows);
        model.apply(model.rows());
        model.apply(rowsOf("a b c"));
        QCOMPARE(view.log, QStringList{});
    }

    // Random lists with repeated keys and edits: whatever the change, a view
    // replaying the signals ends with the new list and never sees a reset.
    void anyChangeReplaysToTheNewList()
    {
        // The fixed seed makes a failing step come back on the next run.
        QRandomGenerator random(20240611);
        const auto randomList = [&random] {
            QList<Row> rows;
            // Zero to thirteen rows with ids from a to j, about a quarter of them edited. With
            // only ten ids, a list of eleven rows or more must repeat one, and empty lists turn up
            // as well.
            const int n = random.bounded(14);
            for (int i = 0; i < n; ++i)
                rows.append(Row{QString(QChar(u'a' + random.bounded(10))), random.bounded(4) == 0 ? QStringLiteral("*") : QString()});
            return rows;
        };
        Model model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // One mirror follows all 2000 steps and is not rebuilt in between, so a wrong signal can
        // also surface in a later step's comparison.
        ViewMirror view(&model);
        for (int step = 0; step < 2000; ++step) {
            const QList<Row> next = randomList();
            model.apply(next);
            QCOMPARE(idsOf(model.rows()), idsOf(next));
            QCOMPARE(idsOf(view.rows), idsOf(next));
        }
        // The mirror reads everything again on a reset or a layout change, which would hide
        // missing row signals. The comparisons above count for something only if neither occurred.
        QVERIFY(!view.log.contains(QStringLiteral("reset")));
        QVERIFY(!view.log.contains(QStringLiteral("layout"))); // lists this short always move row by row
    }

    // Many rows changing place become one layout change that carries a view's
    // selection (its persistent indexes) to the rows' new places.
    void shuffleKeepsSelectedRows()
    {
        QList<Row> rows;
        for (int i = 0; i < 200; ++i)
            rows.append(Row{QString::number(i), {}});
        Model model;
        model.apply(rows);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ViewMirror view(&model);
        // Persistent indexes are what a selection is made of: the model has to update them itself
        // during a layout change. Row 17 stands for any row, and 199 for the last one.
        const QPersistentModelIndex selected(model.index(17));
        const QPersistentModelIndex last(model.index(199));

        QList<Row> shuffled = rows;
        QRandomGenerator random(7);
        // The standard does not fix the order std::shuffle gives for a seed, so nothing below
        // names a position; the expectations come from the shuffled list itself.
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        // One row leaves and one arrives along with the shuffle, so the layout change must cope
        // with both. The length is 200 again, and neither watched row is the one removed.
        shuffled.removeIf([](const Row &row) { return row.id == QLatin1String("5"); });
        shuffled.insert(3, Row{QStringLiteral("new"), {}});
        model.apply(shuffled);

        // Counts entries that are exactly "layout", so other row signals may stand beside it, but
        // the places must have changed in one step and not in many moves.
        QCOMPARE(view.log.count(QStringLiteral("layout")), 1);
        QVERIFY(!view.log.contains(QStringLiteral("reset")));
        QCOMPARE(idsOf(model.rows()), idsOf(shuffled));
        QVERIFY(selected.isValid());
        // The index is asked for its present row and the record there must still be 17. An index
        // that kept its old number would find whichever row the shuffle put there.
        QCOMPARE(model.record(selected.row()).id, QStringLiteral("17"));
        QCOMPARE(model.record(last.row()).id, QStringLiteral("199"));
    }

    void rolesGiveTitleAndRecord()
    {
        Model model;
        model.apply({Row{QStringLiteral("a"), QStringLiteral("!")}});
        const QModelIndex index = model.index(0);
        QCOMPARE(index.data(Qt::DisplayRole).toString(), QStringLiteral("a!"));
        // The outer parentheses are needed: without them the preprocessor would split the macro's
        // argument at the comma inside the braces.
        QCOMPARE(index.data(RowList::RecordRole).value<Row>(), (Row{QStringLiteral("a"), QStringLiteral("!")}));
        QCOMPARE(model.roleNames().value(RowList::RecordRole), QByteArray("record"));
        // Row 1 lies just past the only row, so index() gives an invalid index and its data is an
        // empty variant.
        QVERIFY(!model.index(1).data().isValid());
    }

    // A reveal tick rewrites the streaming answer: one dataChanged for its row, nothing else.
    void revealTickChangesOneRow()
    {
        // This clock moves only when advance() is called, so the number of ticks does not depend
        // on the machine's speed. It is shared before the room exists and withdrawn after the
        // inner block has destroyed the room and the model.
        ManualClock clock;
        Clock::setShared(&clock);
        {
            NativeChatRoom room;
            ChatMessage question;
            question.id = QStringLiteral("q1");
            question.role = QStringLiteral("user");
            question.content = QStringLiteral("What did I save about gardening?");
            NativeChatRoomTestAccess::streamInto(room, {question}, QStringLiteral("Three notes on roses and one on soil."));
            ChatMessagesModel model(&room);
            QCOMPARE(model.rowCount(), 2);
            // The spies start after the model has taken in the two messages, so they count only
            // what the reveal causes.
            QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
            QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
            QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
            QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
            QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
            QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

            room.startReveal();
            clock.advance(33ms);
            QCOMPARE(changed.size(), 1);
            // The first two arguments of dataChanged are the top and bottom index. Both must be
            // row 1, the placeholder behind the question, or the signal would make a view redraw
            // the question too.
            QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
            QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
            // The model must have taken over the room's new text and not merely announced it. The
            // prefix then shows that the first tick already reveals at least three characters.
            QCOMPARE(model.record(1).content, room.messages().at(1).content);
            QVERIFY(model.record(1).content.startsWith(QStringLiteral("Thr")));
            clock.advance(33ms);
            QCOMPARE(changed.size(), 2);
            QCOMPARE(inserted.size() + removed.size() + moved.size() + layout.size() + reset.size(), 0);
            room.resetReveal();
        }
        Clock::setShared(nullptr);
    }

    // The models start from the store's lists and follow each one to its own model.
    void followsTheStore()
    {
        MemorySecureStore secure;
        NativeSessionStore sessions(&secure);
        QNetworkAccessManager network;
        // No connection of this name has been opened, so the manager gets a disconnected bus and
        // the test needs no running desktop session.
        NativeNotificationManager notifications(QDBusConnection(QStringLiteral("none")));
        // Held by pointer so that the test can destroy the store before the models. The services
        // are passed by address and declared earlier, so they outlive it.
        auto store = std::make_unique<NativeAppState>(NativeAppState::Services{&sessions, &network, &notifications});

        StoreLists lists;
        lists.libraryItems = {libraryItem(1, QStringLiteral("Roses")), libraryItem(2, QStringLiteral("Soil"))};
        lists.folders = {FavoriteFolder{uuid(10), QStringLiteral("Garden")}};
        lists.folderItems = {NativeFolderItem{uuid(10), uuid(1)}, NativeFolderItem{uuid(10), uuid(2)}};
        DeferredItem task;
        task.id = uuid(20);
        task.itemType = DeferredItemType::task;
        task.title = QStringLiteral("Water the roses");
        lists.items = {task};
        // Published before the models exist, so the checks below show that they read the current
        // lists when built and do not wait for the next change.
        publish(*store, lists);

        StoreListModels models(store.get());
        QCOMPARE(models.libraryItems()->rowCount(), 2);
        QCOMPARE(models.libraryItems()->index(0).data().toString(), QStringLiteral("Roses"));
        QCOMPARE(models.folders()->index(0).data().toString(), QStringLiteral("Garden"));
        QCOMPARE(models.folderItems()->rowCount(), 2);
        QCOMPARE(models.deferredItems()->record(0).title, task.title);
        QCOMPARE(models.trashEntries()->rowCount(), 0);

        // This order gives the columns of each count below: library items, folders, folder items,
        // deferred items, trash.
        const QList<QAbstractItemModel *> all{models.libraryItems(), models.folders(), models.folderItems(),
                                              models.deferredItems(), models.trashEntries()};
        // Signal spies cannot be copied, so the lists hold shared pointers to them.
        QList<std::shared_ptr<QSignalSpy>> inserted, removed, changed, reset;
        for (QAbstractItemModel *model : all) {
            inserted.append(std::make_shared<QSignalSpy>(model, &QAbstractItemModel::rowsInserted));
            removed.append(std::make_shared<QSignalSpy>(model, &QAbstractItemModel::rowsRemoved));
            changed.append(std::make_shared<QSignalSpy>(model, &QAbstractItemModel::dataChanged));
            reset.append(std::make_shared<QSignalSpy>(model, &QAbstractItemModel::modelReset));
        }
        // Reads and clears in one go, so each call reports only what happened since the previous
        // one. The reset spies are read once, at the end, and so cover both publications.
        const auto counts = [&](const QList<std::shared_ptr<QSignalSpy>> &spies) {
            QList<qsizetype> out;
            for (const auto &spy : spies) {
                out.append(spy->size());
                spy->clear();
            }
            return out;
        };

        // Every list published again unchanged: no row signal anywhere.
        publish(*store, lists);
        // Three kinds of signal for five models make fifteen zeros.
        QCOMPARE(counts(inserted) + counts(removed) + counts(changed), QList<qsizetype>(15, 0));

        // Deleting "Soil" moves it to the trash (under the same id as a to-do item there);
        // the folder's count changes. Each model hears only its own rows.
        lists.libraryItems.removeLast();
        lists.folderItems.removeLast();
        lists.folders[0].itemCount = 1;
        NativeTrashEntry trashedItem = NativeTrashEntry::of(libraryItem(2, QStringLiteral("Soil")), QDateTime::currentDateTimeUtc());
        // The copy keeps the id and differs only in its kind. The two stay separate rows only if
        // the key of a trash row takes in the kind as well.
        NativeTrashEntry trashedTask = trashedItem;
        trashedTask.kind = NativeTrashKind::task;
        lists.trashEntries = {trashedItem, trashedTask};
        publish(*store, lists);
        // One insertion signal in the trash column stands for two rows: they arrive next to each
        // other and are announced as one run.
        QCOMPARE(counts(inserted), (QList<qsizetype>{0, 0, 0, 0, 1}));
        QCOMPARE(counts(removed), (QList<qsizetype>{1, 0, 1, 0, 0}));
        QCOMPARE(counts(changed), (QList<qsizetype>{0, 1, 0, 0, 0}));
        QCOMPARE(models.trashEntries()->rowCount(), 2); // one id, two kinds: two rows
        QCOMPARE(models.libraryItems()->rows(), store->libraryItems());
        QCOMPARE(models.folders()->rows(), store->folders());
        QCOMPARE(models.folderItems()->rows(), store->folderItems());
        QCOMPARE(models.trashEntries()->rows(), store->trashEntries());
        QCOMPARE(counts(reset), QList<qsizetype>(5, 0));

        // A store that goes first leaves the models as they were.
        store.reset();
        QCOMPARE(models.libraryItems()->rowCount(), 1);
    }

    // The store's library setter compares quickly (copies share their strings, addresses
    // and dates) yet sees a change of any one field; it says which rows changed, as
    // comparing the lists row by row would, and a list equal to the one it holds, even
    // one built anew, changes nothing.
    void librarySetterSeesEveryFieldAndItsRows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("row");
        // Seventeen fields at the first, middle and last of seven rows. Each name must also be a
        // key of the edits map in the test, where at() throws for one it does not find. A field
        // added to the library item needs an entry in both places.
        for (const char *field : {"id", "url", "kind", "title", "source", "image", "fullImage", "asset", "body", "meta",
                                  "status", "tags", "created", "deleted", "updated", "confidence", "best"})
            for (const int row : {0, 3, 6})
                QTest::newRow(QByteArray(field + QByteArray(" at ") + QByteArray::number(row)).constData())
                    << QString::fromLatin1(field) << row;
        QTest::newRow("one added first") << QStringLiteral("prepend") << 0;
        QTest::newRow("one removed in the middle") << QStringLiteral("remove") << 3;
        QTest::newRow("one added last") << QStringLiteral("append") << 7;
        QTest::newRow("the same items built anew") << QStringLiteral("rebuilt") << 0;
        QTest::newRow("the same list again") << QStringLiteral("same") << 0;
    }
    void librarySetterSeesEveryFieldAndItsRows()
    {
        QFETCH(QString, change);
        QFETCH(int, row);
        MemorySecureStore secure;
        NativeSessionStore sessions(&secure);
        QNetworkAccessManager network;
        NativeNotificationManager notifications(QDBusConnection(QStringLiteral("none")));
        NativeAppState store(NativeAppState::Services{&sessions, &network, &notifications});
        // A fixed day lets build() give equal dates each time it is called, as the "rebuilt" case
        // requires; the current time would make the second list differ.
        const QDateTime day(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
        const auto build = [&] {
            QList<NativeLibraryItem> items;
            for (int i = 0; i < 7; ++i) {
                NativeLibraryItem item = libraryItem(i + 1, QStringLiteral("Item %1").arg(i));
                item.url = QUrl(QStringLiteral("https://site.example/%1").arg(i));
                item.source = QStringLiteral("site");
                item.imageURL = QUrl(QStringLiteral("https://img.example/%1.png").arg(i));
                item.bodyText = QStringLiteral("body %1").arg(i);
                item.metadata.insert(QStringLiteral("note"), QStringLiteral("n%1").arg(i));
                item.userTags = {QStringLiteral("tag")};
                item.createdAt = day.addDays(i);
                item.updatedAt = day.addDays(i);
                item.confidence = 0.5;
                items.append(item);
            }
            return items;
        };
        const QList<NativeLibraryItem> before = build();
        // The first list goes in before the spy below is attached, so its own change signal is not
        // counted.
        NativeAppStateTestAccess(store).setLibraryItems(before);
        QList<NativeLibraryItem> after = before; // rows that share their fields with the store's
        if (change == u"rebuilt") {
            after = build();
        } else if (change == u"prepend") {
            after.prepend(libraryItem(50, QStringLiteral("New")));
        } else if (change == u"append") {
            after.append(libraryItem(51, QStringLiteral("Last")));
        } else if (change == u"remove") {
            after.removeAt(row);
        } else if (change != u"same") {
            // Taking a reference through the non-const operator detaches the list, so `before`
            // keeps its old row, while the untouched fields still share their data with it.
            NativeLibraryItem &item = after[row];
            // Only the chosen edit runs; the others are just stored. Several are small on purpose
            // of the comparison: the body goes from "body 3" to "body 4", the same length, and the
            // creation date moves by a single millisecond.
            const std::map<QString, std::function<void()>> edits{
                {QStringLiteral("id"), [&] { item.id = uuid(99); }},
                {QStringLiteral("url"), [&] { item.url = QUrl(QStringLiteral("https://site.example/moved")); }},
                {QStringLiteral("kind"), [&] { item.kind = QStringLiteral("image"); }},
                {QStringLiteral("title"), [&] { item.title = *item.title + QStringLiteral("!"); }},
                {QStringLiteral("source"), [&] { item.source = std::nullopt; }},
                {QStringLiteral("image"), [&] { item.imageURL = QUrl(QStringLiteral("https://img.example/other.png")); }},
                {QStringLiteral("fullImage"), [&] { item.fullImageURL = QUrl(QStringLiteral("https://img.example/full.png")); }},
                {QStringLiteral("asset"), [&] { item.assetURL = QUrl(QStringLiteral("https://files.example/a.pdf")); }},
                {QStringLiteral("body"), [&] { item.bodyText = QStringLiteral("body %1").arg(row + 1); }},
                {QStringLiteral("meta"), [&] { item.metadata.insert(QStringLiteral("note"), QStringLiteral("changed")); }},
                {QStringLiteral("status"), [&] { item.processingStatus = QStringLiteral("completed"); }},
                {QStringLiteral("tags"), [&] { item.userTags.append(QStringLiteral("more")); }},
                {QStringLiteral("created"), [&] { item.createdAt = item.createdAt.addMSecs(1); }},
                {QStringLiteral("deleted"), [&] { item.deletedAt = day; }},
                {QStringLiteral("updated"), [&] { item.updatedAt = item.updatedAt->addSecs(-1); }},
                {QStringLiteral("confidence"), [&] { item.confidence = 0.75; }},
                {QStringLiteral("best"), [&] { item.isBestMatch = true; }},
            };
            edits.at(change)();
        }
        // What comparing every row with `==` says changed.
        const ListChangeSpan expected = changedSpan(before, after);
        QSignalSpy published(&store, &NativeAppState::libraryItemsChanged);
        NativeAppStateTestAccess(store).setLibraryItems(after);
        QCOMPARE(published.size(), expected.isEmpty() ? 0 : 1);
        QCOMPARE(store.libraryItems(), after);
        // If the lists are equal, nothing was announced for this call and there is no span to
        // compare. Otherwise the store's span must match in all three numbers, and between() must
        // yield that same span for this pair of lists.
        if (!expected.isEmpty()) {
            const ListChangeSpan said = store.lastLibraryItemsChange().span;
            QCOMPARE(said.head, expected.head);
            QCOMPARE(said.beforeEnd, expected.beforeEnd);
            QCOMPARE(said.afterEnd, expected.afterEnd);
            QCOMPARE(store.lastLibraryItemsChange().between(before, store.libraryItems()), std::optional(expected));
        }
    }

    // The store's span of a large library is found by two threads sharing the runs of
    // both scans: it is the span a single pass finds, wherever the change lies, however
    // the runs fall on it, and where the scans from both ends overlap (equal rows).
    void sharedSpanScanFindsTheSinglePassSpan()
    {
        QList<NativeLibraryItem> base;
        for (int i = 0; i < 40; ++i)
            base.append(libraryItem(i + 1, QStringLiteral("Item %1").arg(i)));
        // Takes the list by value, so `base` stays unedited for the other cases. Each row named
        // gets a changed title and keeps its id.
        const auto edited = [](QList<NativeLibraryItem> list, std::initializer_list<int> rows) {
            for (int row : rows)
                list[row].title = *list[row].title + QStringLiteral("!");
            return list;
        };
        // Forty equal rows let the scan from the top and the one from the bottom each match nearly
        // everything. With one row removed, both could claim all 39 that remain, so the span must
        // not count a row for both ends.
        const QList<NativeLibraryItem> same(40, libraryItem(7, QStringLiteral("Same")));
        QList<NativeLibraryItem> manyInserted = base, rebuilt;
        // Each new row goes in at 17 and pushes the earlier ones down, so they stand in reverse,
        // "New 8" first. The list grows to 49 rows, and the old row 17 ends up at 26.
        for (int i = 0; i < 9; ++i)
            manyInserted.insert(17, libraryItem(100 + i, QStringLiteral("New %1").arg(i)));
        for (const NativeLibraryItem &item : base)
            rebuilt.append(libraryItem(item.id.data1, *item.title)); // equal rows sharing nothing
        struct Case {
            const char *name;
            QList<NativeLibraryItem> before, after;
        };
        // The changes lie at both ends, in the middle and, with row 4, exactly where a second run
        // begins when runs are four rows long. The last two cases leave one side without any row
        // to compare.
        const QList<Case> cases{
            {"the same rows in new storage", base, rebuilt},
            {"one added first", base, QList<NativeLibraryItem>{libraryItem(90, QStringLiteral("New"))} + base},
            {"one added last", base, base + QList<NativeLibraryItem>{libraryItem(91, QStringLiteral("Last"))}},
            {"first removed", base, base.mid(1)},
            {"middle removed", base, base.mid(0, 20) + base.mid(21)},
            {"last removed", base, base.mid(0, 39)},
            {"first edited", base, edited(base, {0})},
            {"edited on a run's edge", base, edited(base, {4})},
            {"middle edited", base, edited(base, {20})},
            {"last edited", base, edited(base, {39})},
            {"two far apart edited", base, edited(base, {2, 37})},
            {"every row edited", base, edited(base, {0, 5, 10, 15, 20, 25, 30, 35, 39, 1, 38})},
            {"many inserted in the middle", base, manyInserted},
            {"equal rows, one removed", same, same.mid(1)},
            {"equal rows, one added", same, same + same.mid(0, 1)},
            {"emptied", base, {}},
            {"filled", {}, base},
        };
        for (const Case &c : cases) {
            // The reference uses the same comparison of two items in a single pass, so a
            // difference can come only from how the work is split and put together again.
            const ListChangeSpan expected = changedSpan(c.before, c.after, sameLibraryItem);
            // Runs of one row give the most seams. Runs of 4 divide forty rows evenly, 3 and 7
            // leave a short last run, and 64 is longer than each list here, so one run covers it
            // whole.
            for (qsizetype chunk : {1, 3, 4, 7, 64}) {
                const ListChangeSpan shared = changedLibrarySpan(c.before, c.after, chunk);
                QVERIFY2(shared == expected,
                         qPrintable(QStringLiteral("%1, runs of %2: %3 %4 %5, expected %6 %7 %8")
                                        .arg(QLatin1String(c.name))
                                        .arg(chunk)
                                        .arg(shared.head)
                                        .arg(shared.beforeEnd)
                                        .arg(shared.afterEnd)
                                        .arg(expected.head)
                                        .arg(expected.beforeEnd)
                                        .arg(expected.afterEnd)));
            }
        }
    }

private:
    // Shared by all tests of this object, so what one test's store writes here is still there for
    // the next.
    MemoryUserSettings m_settings;
    MemorySnapshotStore m_snapshots;
};

QTEST_GUILESS_MAIN(TestListModels)
#include "tst_list_models.moc"
