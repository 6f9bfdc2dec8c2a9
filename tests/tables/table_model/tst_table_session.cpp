// The editing session: undo steps, merging of keyed edits, size limits, replacement and focus requests.
#include "TableFixtures.h"

#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableFormula.h"
#include "Tables/QuorTableSession.h"

#include "Support/Clock.h"

#include <QSignalSpy>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

// QTest holds the values of a data column by their metatype, so the list of edit functions has to
// be declared as one before addColumn and QFETCH can use it. The macro belongs at global scope,
// outside the unnamed namespace below.
Q_DECLARE_METATYPE(QList<QuorTableSession::Edit>)

namespace {

// Plain x characters take one byte each in UTF-8 and need no JSON escape, so the number of
// characters added equals the number of bytes added.
QString padText(qsizetype bytes)
{
    return QString(bytes, u'x');
}

// A document of exactly `bytes` compact JSON bytes.
QJsonObject docOfSize(qint64 bytes)
{
    QJsonObject doc{{"pad", QString()}};
    const qint64 base = QuorTableDoc::jsonSize(doc);
    doc.insert(QStringLiteral("pad"), padText(bytes - base));
    return doc;
}

// Builds an edit for mutate() that changes only the query stored in the document's view. It can
// also be called directly on a document that is still being prepared. The text is captured by
// value because the edit outlives this call.
QuorTableSession::Edit setQuery(const QString &q)
{
    return [q](QJsonObject &d) {
        QJsonObject v = QuorTableDoc::view(d);
        v.insert(QStringLiteral("query"), q);
        // The view was taken out as a separate QJsonObject value, so the change reaches the
        // document only when it is written back.
        QuorTableDoc::replaceView(v, d);
    };
}

} // namespace

// The tests share nothing but the manual clock. Each one builds its own session, loads a starting
// document with replace(), and then checks history, sizes, revision and signals after a chosen
// series of calls.
class TstTableSession : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // QTest pairs a function with the one of the same name ending in _data and runs it once for
    // each row, with init() and cleanup() around every row.
    void mergeWindow_data();
    void mergeWindow();
    void unchangedEditIsNothing();
    void sizeLimit_data();
    void sizeLimit();
    void historyBounds();
    void oversizedLoadedSnapshotIsDropped();
    void undoRedo();
    void replaceForgetsHistory();
    void replaceRemembered();
    void focusRequests();
    void clearFilters();
    void visibleRecordsCache();
    void formulaValuesCloseWithTheTable();
    void keptSizeMatchesWholeDocument_data();
    void keptSizeMatchesWholeDocument();
    void readOnlyRefusesEdits();

private:
    // Owned by the fixture and alive only between init() and cleanup(). Time stands still unless a
    // test advances it, so the merge window can be tested to the millisecond.
    ManualClock *m_clock = nullptr;
};

void TstTableSession::init()
{
    m_clock = new ManualClock();
    // The clock must be shared before a test body creates its session, so that edit times come
    // from the manual clock.
    Clock::setShared(m_clock);
}

void TstTableSession::cleanup()
{
    // The shared pointer is reset before the clock is deleted, otherwise it would point to freed
    // memory until the next init().
    Clock::setShared(nullptr);
    delete m_clock;
}

void TstTableSession::mergeWindow_data()
{
    // Edits as "key@milliseconds since the previous edit"; "-" for an edit without key.
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<int>("steps");
    QTest::newRow("stream within the window") << QStringList{"query@0", "query@500", "query@900"} << 1;
    QTest::newRow("gap too long") << QStringList{"query@0", "query@1500"} << 2;
    // The window includes its end: a gap of 1000 ms still merges, 1001 ms starts a new step.
    QTest::newRow("exactly one second merges") << QStringList{"query@0", "query@1000"} << 1;
    QTest::newRow("just over a second") << QStringList{"query@0", "query@1001"} << 2;
    // The gap counts from the previous edit, not from the start of the step. These edits span 3600
    // ms in total but no gap is over 900 ms, so one undo step remains.
    QTest::newRow("a long stream keeps merging") << QStringList{"q@0", "q@900", "q@900", "q@900", "q@900"} << 1;
    // Only the latest key is compared. The second "a" comes 100 ms after "b", so it cannot join
    // the first "a" even though that one is just 200 ms old.
    QTest::newRow("alternating keys") << QStringList{"a@0", "b@100", "a@100"} << 3;
    QTest::newRow("unkeyed edit between") << QStringList{"a@0", "-@100", "a@100"} << 3;
    QTest::newRow("unkeyed edits never merge") << QStringList{"-@0", "-@10"} << 2;
}

void TstTableSession::mergeWindow()
{
    QFETCH(QStringList, edits);
    QFETCH(int, steps);
    QuorTableSession session;
    const QJsonObject start = QuorTableDoc::empty(QStringLiteral("Name"));
    // Loading without remembering leaves the history empty but raises the revision to 1, which is
    // the 1 in the revision check below.
    session.replace(start, false);
    int n = 0;
    for (const QString &e : edits) {
        const QString key = e.section(u'@', 0, 0);
        m_clock->advance(std::chrono::milliseconds(e.section(u'@', 1).toInt()));
        // The counter gives every edit a different query. With a repeated text the document would
        // not change, mutate() would return false and the row would fail.
        QVERIFY(session.mutate(key == u"-" ? std::nullopt : std::optional<QString>(key), setQuery(QString::number(++n))));
    }
    QCOMPARE(session.past().size(), steps);
    // Merging saves undo steps, not revisions: three edits merged into one step still give
    // revision 4.
    QCOMPARE(session.revision(), qint64(1 + edits.size()));
    for (int i = 0; i < steps; ++i)
        session.undo();
    // Undoing exactly the expected number of steps must land on the loaded document, so a merged
    // step has to keep the snapshot from before its first edit.
    QCOMPARE(session.document(), start);
    QCOMPARE(session.query(), QString());
}

// An edit that leaves the document equal must not touch revision, history, edit key or edit time,
// whether it writes the same value again or does nothing at all.
void TstTableSession::unchangedEditIsNothing()
{
    QuorTableSession session;
    session.replace(QuorTableDoc::empty(QStringLiteral("Name")), false);
    session.setError(QStringLiteral("old error"));
    QVERIFY(session.mutate(QStringLiteral("k"), setQuery("a")));
    const qint64 revision = session.revision();
    const QDateTime lastTime = session.lastEditTime();
    QSignalSpy revisions(&session, &QuorTableSession::revisionChanged);
    m_clock->advance(800ms);
    // The different key matters here. If this call were recorded, "other" would replace "k" and
    // the last edit of this test could no longer merge.
    QVERIFY(!session.mutate(QStringLiteral("other"), setQuery("a")));
    QVERIFY(!session.mutate(std::nullopt, [](QJsonObject &) {}));
    QCOMPARE(session.revision(), revision);
    QCOMPARE(revisions.size(), 0);
    QCOMPARE(session.lastEditKey(), std::optional<QString>("k"));
    QCOMPARE(session.lastEditTime(), lastTime);
    QCOMPARE(session.past().size(), 1);
    QCOMPARE(session.error(), QString());
    // The merge window still runs from the last applied edit.
    m_clock->advance(150ms);
    // 800 ms plus 150 ms makes 950 ms since the applied edit, which is inside the window, so the
    // step count stays at 1.
    QVERIFY(session.mutate(QStringLiteral("k"), setQuery("b")));
    QCOMPARE(session.past().size(), 1);
}

void TstTableSession::sizeLimit_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QString>("limitText");
    QTest::newRow("exactly the limit") << qint64(2000000) << true << "too big";
    QTest::newRow("one byte over") << qint64(2000001) << false << "too big";
    // Without a limit text the edit is still refused, but no error is shown and errorChanged is
    // not emitted.
    QTest::newRow("over and silent") << qint64(2000001) << false << "";
}

void TstTableSession::sizeLimit()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, applied);
    QFETCH(QString, limitText);
    QuorTableSession session;
    session.limitErrorText = limitText;
    session.statusErrorText = limitText.isEmpty() ? QString() : QStringLiteral("Save failed");
    session.replace(QJsonObject{{"a", 1}}, false);
    // This edit and its undo prepare a session with an empty past and one future entry. That entry
    // shows whether the large edit discards the redo history.
    QVERIFY(session.mutate(std::nullopt, [](QJsonObject &d) { d.insert(QStringLiteral("a"), 2); }));
    session.undo(); // leaves one redo entry
    const QJsonObject before = session.document();
    const qint64 revision = session.revision();
    // The spy starts after the setup, so it counts only signals caused by the large edit.
    QSignalSpy errors(&session, &QuorTableSession::errorChanged);
    const QJsonObject big = docOfSize(bytes);
    QCOMPARE(QuorTableDoc::jsonSize(big), bytes);
    // The edit replaces the whole document, so the resulting size is exactly the requested one and
    // the limit can be tested to the byte.
    QCOMPARE(session.mutate(QStringLiteral("k"), [&](QJsonObject &d) { d = big; }), applied);
    if (applied) {
        QCOMPARE(session.currentBytes(), bytes);
        // An applied edit drops the redo entry, because that entry belonged to a branch that no
        // longer follows from the document.
        QCOMPARE(session.future().size(), 0);
        QCOMPARE(session.error(), QString());
        return;
    }
    // A refused edit must leave everything but the messages as it was: document, revision, past
    // and also the redo entry, which would be lost if the future were cleared before the size
    // check.
    QCOMPARE(session.document(), before);
    QCOMPARE(session.revision(), revision);
    QCOMPARE(session.past().size(), 0);
    QCOMPARE(session.future().size(), 1);
    QCOMPARE(session.error(), limitText);
    QCOMPARE(session.status(), limitText.isEmpty() ? QString() : QStringLiteral("Save failed"));
    QCOMPARE(errors.size(), limitText.isEmpty() ? 0 : 1);
    // The refused edit's key is not recorded, so a later edit with the same key has nothing to
    // merge with.
    QVERIFY(!session.lastEditKey());
}

// The history has two limits, a number of steps and a number of bytes, and the oldest snapshots go
// first when either is passed.
void TstTableSession::historyBounds()
{
    QuorTableSession session;
    session.replace(QJsonObject{{"n", 0}}, false);
    for (int i = 1; i <= 51; ++i)
        QVERIFY(session.mutate(std::nullopt, [i](QJsonObject &d) { d.insert(QStringLiteral("n"), i); }));
    QCOMPARE(session.past().size(), 50);
    // Each edit stores the document from before it, so 51 edits store n = 0 to 50. With room for
    // 50, the snapshot with n = 0 is dropped and n = 1 becomes the oldest.
    QCOMPARE(session.past().first().doc.value(u"n").toInt(), 1);
    qint64 sum = 0;
    for (const auto &e : session.past())
        sum += e.bytes;
    // The running total has to shrink along with the dropped snapshot. If it did not, the byte
    // limit would slowly be reached by entries that are gone.
    QCOMPARE(session.pastBytes(), sum);

    // Byte bound: five snapshots of 1.9 MB fit under 8 MB only four at a time.
    QuorTableSession big;
    big.replace(docOfSize(1900000), false);
    // Each edit adds only a few bytes, so the document stays under the 2000000 byte edit limit
    // while six large snapshots are offered to the history. Four take about 7.6 million bytes,
    // five would take about 9.5 million.
    for (int i = 0; i < 6; ++i)
        QVERIFY(big.mutate(std::nullopt, [i](QJsonObject &d) { d.insert(QStringLiteral("i"), i); }));
    QVERIFY(big.pastBytes() <= QuorTableSession::kMaxHistoryBytes);
    QCOMPARE(big.past().size(), 4);
}

void TstTableSession::oversizedLoadedSnapshotIsDropped()
{
    QuorTableSession session;
    // A replacement that is not remembered skips the edit limit, so a document of 9000000 bytes
    // can be loaded although no edit could produce it.
    session.replace(docOfSize(9000000), false);
    QCOMPARE(session.currentBytes(), qint64(9000000));
    QVERIFY(session.mutate(std::nullopt, [](QJsonObject &d) { d = QJsonObject{{"small", true}}; }));
    // The snapshot alone is larger than the whole history budget, so not even the newest entry is
    // kept. The edit still applies, but it cannot be undone.
    QCOMPARE(session.past().size(), 0);
    QCOMPARE(session.pastBytes(), qint64(0));
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    QCOMPARE(session.document(), (QJsonObject{{"small", true}}));
}

void TstTableSession::undoRedo()
{
    QuorTableSession session;
    QSignalSpy revisions(&session, &QuorTableSession::revisionChanged);
    // With nothing to undo or redo, both calls do nothing: no revision and no signal.
    session.undo();
    session.redo();
    QCOMPARE(session.revision(), qint64(0));
    QCOMPARE(revisions.size(), 0);

    session.replace(QuorTableDoc::empty(QStringLiteral("Name")), false);
    QVERIFY(session.mutate(QStringLiteral("query"), setQuery(QStringLiteral("hello"))));
    const QJsonObject edited = session.document();
    const qint64 bytes = session.currentBytes();
    const qint64 pastBytes = session.pastBytes();
    const qint64 revision = session.revision();
    // The session's own query is brought in line with the document before the spy starts, so the
    // two signals counted below belong to the undo and the redo.
    session.setQuery(QStringLiteral("hello"));

    QSignalSpy queries(&session, &QuorTableSession::queryChanged);
    session.undo();
    QCOMPARE(session.query(), QString());
    QCOMPARE(session.future().size(), 1);
    // Undo moves the edited document to the future together with its size, so the future's bytes
    // equal the size the document had before the undo.
    QCOMPARE(session.futureBytes(), bytes);
    QVERIFY(!session.lastEditKey());
    session.redo();
    QCOMPARE(session.document(), edited);
    QCOMPARE(session.currentBytes(), bytes);
    QCOMPARE(session.pastBytes(), pastBytes);
    QCOMPARE(session.futureBytes(), qint64(0));
    // Undo and redo each raise the revision. It counts changes and never goes back, even when an
    // earlier document returns.
    QCOMPARE(session.revision(), revision + 2);
    QCOMPARE(session.query(), QStringLiteral("hello"));
    QCOMPARE(queries.size(), 2);

    // A keyed edit right after an undo starts its own step.
    session.undo();
    m_clock->advance(100ms);
    // The key is the same and only 100 ms have passed, but undo cleared the last edit key, so
    // there is nothing to merge with. The edit also empties the future, which makes the redo below
    // do nothing.
    QVERIFY(session.mutate(QStringLiteral("query"), setQuery(QStringLiteral("x"))));
    QCOMPARE(session.future().size(), 0);
    session.redo();
    QCOMPARE(QuorTableDoc::view(session.document()).value(u"query"), QJsonValue("x"));
}

void TstTableSession::replaceForgetsHistory()
{
    QuorTableSession session;
    session.replace(QuorTableDoc::empty(QStringLiteral("Name")), false);
    session.setError(QStringLiteral("kept"));
    m_clock->advance(10ms);
    QVERIFY(session.mutate(QStringLiteral("cell"), setQuery(QStringLiteral("a"))));
    session.undo();
    QVERIFY(session.mutate(QStringLiteral("cell"), setQuery(QStringLiteral("b"))));
    const qint64 revision = session.revision();
    QJsonObject loaded = QuorTableDoc::empty(QStringLiteral("Loaded"));
    // The edit is called directly on the document to be loaded, so the session sees this query
    // only through replace().
    setQuery(QStringLiteral("from load"))(loaded);
    session.replace(loaded, false);
    QCOMPARE(session.revision(), revision + 1);
    QVERIFY(session.past().isEmpty() && session.future().isEmpty());
    QCOMPARE(session.pastBytes() + session.futureBytes(), qint64(0));
    // A replacement that is not remembered also takes the query over from the new document, unlike
    // the remembered kind.
    QCOMPARE(session.query(), QStringLiteral("from load"));
    QCOMPARE(session.currentBytes(), QuorTableDoc::jsonSize(loaded));
    // A keyed edit right after a reload is its own undo step, so the reload cannot swallow it.
    m_clock->advance(200ms);
    // Key "cell" was last used 200 ms ago, well inside the window. Without forgetting the key on
    // replace, this edit could merge and leave no step back to the loaded document.
    QVERIFY(session.mutate(QStringLiteral("cell"), setQuery(QStringLiteral("typed"))));
    QCOMPARE(session.past().size(), 1);
    session.undo();
    QCOMPARE(session.document(), loaded);

    // Even an equal document counts as a replacement.
    const qint64 again = session.revision();
    session.replace(session.document(), false);
    QCOMPARE(session.revision(), again + 1);
}

// A remembered replacement behaves like an edit without key: an equal document changes nothing, a
// different one adds an undo step, and the size limit applies.
void TstTableSession::replaceRemembered()
{
    QuorTableSession session;
    session.replace(QuorTableDoc::empty(QStringLiteral("Name")), false);
    const qint64 revision = session.revision();
    session.replace(session.document(), true);
    QCOMPARE(session.revision(), revision);
    QVERIFY(session.past().isEmpty());
    QJsonObject other = session.document();
    setQuery(QStringLiteral("q"))(other);
    session.replace(other, true);
    QCOMPARE(session.past().size(), 1);
    QCOMPARE(session.query(), QString()); // left to the caller's syncQuery
    session.syncQuery();
    QCOMPARE(session.query(), QStringLiteral("q"));
    session.limitErrorText = QStringLiteral("too big");
    // One byte over the limit is refused here, while the same call with false would load it.
    session.replace(docOfSize(2000001), true);
    QCOMPARE(session.error(), QStringLiteral("too big"));
    QCOMPARE(session.document(), other);
}

void TstTableSession::focusRequests()
{
    QuorTableSession session;
    QJsonObject noVisible = QuorTableDoc::empty(QStringLiteral("Name"));
    QJsonObject v = QuorTableDoc::view(noVisible);
    // Copying the whole field order into the hidden list leaves no visible field.
    v.insert(QStringLiteral("hiddenFieldIds"), v.value(u"fieldOrder"));
    QuorTableDoc::replaceView(v, noVisible);
    session.replace(noVisible, false);
    session.setFocusCell(QStringLiteral("old:cell"));
    session.addRecord();
    QCOMPARE(QuorTableDoc::records(session.document()).size(), 2);
    // With no visible field there is no cell to focus, so the new record is added but the earlier
    // request stays.
    QCOMPARE(session.focusCell(), std::optional<QString>("old:cell"));
    const QString first = QuorTableDoc::records(session.document()).first().value(u"id").toString();
    // Given a record and a field, the new record goes in front of that record. The focus cell is
    // the new record's id, a colon and the given field id, which is used even though no such field
    // exists.
    session.addRecord(first, QStringLiteral("any-field"));
    const QString added = QuorTableDoc::records(session.document()).first().value(u"id").toString();
    QCOMPARE(session.focusCell(), std::optional<QString>(added + QStringLiteral(":any-field")));

    session.replace(QuorTableDoc::empty(QStringLiteral("Name")), false);
    session.addRecord();
    const QString fieldId = QuorTableDoc::fields(session.document()).first().value(u"id").toString();
    // Without a given field the focus goes to a visible field of the new record, here the only
    // one.
    QVERIFY(session.focusCell()->endsWith(u':' + fieldId));

    session.addField(QStringLiteral("Second"), 0);
    // The position 0 applies to the visible order only. The new field stands first there, but last
    // in the document's list of fields.
    const QString newField = QuorTableDoc::fields(session.document()).last().value(u"id").toString();
    QCOMPARE(session.focusField(), std::optional<QString>(newField));
    QCOMPARE(QuorTableDoc::visibleFields(session.document()).first().value(u"id").toString(), newField);

    // A refused addition clears an earlier request.
    session.replace(docOfSize(1999990), false);
    session.addField(QStringLiteral("Does not fit"));
    QVERIFY(!session.focusField());
}

void TstTableSession::clearFilters()
{
    QuorTableSession session;
    QJsonObject doc = QuorTableDoc::empty(QStringLiteral("Name"));
    QJsonObject v = QuorTableDoc::view(doc);
    v.insert(QStringLiteral("filters"), QJsonArray{});
    QuorTableDoc::replaceView(v, doc);
    session.replace(doc, false);
    const qint64 revision = session.revision();
    QSignalSpy queries(&session, &QuorTableSession::queryChanged);
    // Filters and query are already empty, so the document does not change and no step is added,
    // yet queryChanged is still emitted once.
    session.clearFilters();
    QCOMPARE(session.revision(), revision);
    QCOMPARE(queries.size(), 1);
    QVERIFY(session.past().isEmpty());

    session.replace(QuorTableDoc::empty(QStringLiteral("Name")), false); // no "filters" key
    // A missing "filters" key is not equal to an empty array. Writing the array changes the
    // document and so makes one undo step.
    session.clearFilters();
    QCOMPARE(session.past().size(), 1);
    QCOMPARE(QuorTableDoc::view(session.document()).value(u"filters"), QJsonValue(QJsonArray{}));

    QJsonObject filtered = QuorTableDoc::empty(QStringLiteral("Name"));
    QuorTableDoc::setSort(filtered, QStringLiteral("x"), QStringLiteral("asc"));
    QuorTableDoc::setFilter(filtered, QStringLiteral("x"), obj(R"({"op": "empty"})"));
    setQuery(QStringLiteral("abc"))(filtered);
    session.replace(filtered, false);
    session.clearFilters();
    QCOMPARE(session.query(), QString());
    const QJsonObject after = QuorTableDoc::view(session.document());
    QCOMPARE(after.value(u"query"), QJsonValue(QString()));
    // Clearing covers the filters and the query, in the session and in the view, but leaves the
    // sort order alone.
    QCOMPARE(after.value(u"sorts").toArray().size(), 1);
}

// The visible records are read before and after each kind of change, so a list kept from the
// previous document would give the wrong count after a mutate, undo, redo or replace.
void TstTableSession::visibleRecordsCache()
{
    QuorTableSession session;
    session.replace(sampleDoc(), false);
    QCOMPARE(session.visibleRecords().size(), 4);
    session.mutate(std::nullopt, [](QJsonObject &d) { QuorTableDoc::setFilter(d, "n", obj(R"({"op": "gt", "value": 10})")); });
    QCOMPARE(idsOf(session.visibleRecords()), QStringList{"r1"});
    session.undo();
    QCOMPARE(session.visibleRecords().size(), 4);
    session.redo();
    QCOMPARE(session.visibleRecords().size(), 1);
    session.replace(sampleDoc(), false);
    QCOMPARE(session.visibleRecords().size(), 4);
}

// The formula values a table keeps serve its own count and a save's body text
// while it is open, and close with it.
void TstTableSession::formulaValuesCloseWithTheTable()
{
    // The formula gives 3, 6 and 21, and the filter asks for more than 4, so r2 and r3 are
    // visible. Deciding that needs the formula for all three records.
    const QJsonObject doc = obj(R"({"fields": [{"id": "a", "name": "A", "type": "number"},
                                               {"id": "f", "name": "F", "type": "formula", "formula": "{#a} * 3"}],
                                    "records": [{"id": "r1", "cells": {"a": 1}}, {"id": "r2", "cells": {"a": 2}},
                                                {"id": "r3", "cells": {"a": 7}}],
                                    "views": [{"id": "w", "query": "", "filters": [{"fieldId": "f", "op": "gt", "value": 4}]}]})");
    QuorTableFormulaEngine &engine = QuorTableFormulaEngine::shared();
    // Held by pointer so the session can be destroyed in the middle of the test while the document
    // lives on.
    auto session = std::make_unique<QuorTableSession>();
    session->replace(doc, false);
    const qsizetype shown = session->visibleRecords().size();
    QCOMPARE(session->visibleCount(), shown);
    // The engine is shared by the whole process, so only the difference in its counter says
    // anything about this test.
    qint64 before = engine.recordsRun();
    const QList<QJsonObject> withValues = QuorTableFormula::records(doc);
    // No record runs again while the session is open, because the values computed for the visible
    // records are still there.
    QCOMPARE(engine.recordsRun() - before, 0);
    session.reset();
    before = engine.recordsRun();
    QCOMPARE(QuorTableFormula::records(doc), withValues);
    // With the session gone, the same document needs all three records run again and must give the
    // same values.
    QCOMPARE(engine.recordsRun() - before, 3);
}

void TstTableSession::keptSizeMatchesWholeDocument_data()
{
    // Each edit runs after the previous ones; the session's size, kept per record,
    // must equal the document serialised whole after every step.
    QTest::addColumn<QList<QuorTableSession::Edit>>("edits");
    // The captured names are plain pointers. That works because the callers pass string literals,
    // which live as long as the program.
    auto setCell = [](const char *record, const char *field, QJsonValue v) -> QuorTableSession::Edit {
        return [=](QJsonObject &d) { QuorTableDoc::setCell(d, record, field, v); };
    };
    auto records = [](const char *json) -> QuorTableSession::Edit {
        return [=](QJsonObject &d) { d.insert(QStringLiteral("records"), val(json)); };
    };
    // The third text has 4 characters but takes 6 bytes: é is two bytes in UTF-8 and the quote is
    // escaped. A size counted in characters would be wrong.
    QTest::newRow("typing in one cell") << QList<QuorTableSession::Edit>{
        setCell("r1", "a", QStringLiteral("A")), setCell("r1", "a", QStringLiteral("Ab")),
        setCell("r1", "a", QStringLiteral("Ab\u00e9\"")), setCell("r1", "a", QJsonValue::Undefined)};
    QTest::newRow("records added and deleted") << QList<QuorTableSession::Edit>{
        [](QJsonObject &d) { QuorTableDoc::addRecord(d); }, [](QJsonObject &d) { QuorTableDoc::addRecord(d); },
        [](QJsonObject &d) { QuorTableDoc::deleteRecord(d, "r2"); }};
    // The last two edits differ only in the middle element, which grows from 5 (one byte) to {}
    // (two bytes) and has no id in either form.
    QTest::newRow("records moved and replaced") << QList<QuorTableSession::Edit>{
        [](QJsonObject &d) { QuorTableDoc::moveRecord(d, "r3", QStringLiteral("r1")); },
        setCell("r2", "a", QStringLiteral("moved past")),
        records(R"([{"id": "r2", "cells": {}}, 5, {"id": "r1"}])"), records(R"([{"id": "r2", "cells": {}}, {}, {"id": "r1"}])")};
    // Only the second record changes, from "bbbb" to "b". Sizes looked up by id alone would
    // confuse the two and miss the 3 bytes.
    QTest::newRow("records sharing an id") << QList<QuorTableSession::Edit>{
        records(R"([{"id": "x", "cells": {"name": "a"}}, {"id": "x", "cells": {"name": "bbbb"}}])"),
        records(R"([{"id": "x", "cells": {"name": "a"}}, {"id": "x", "cells": {"name": "b"}}])")};
    // Elements without a text id, or that are not objects at all, still count towards the size.
    // The empty array then checks the case with no records and no separating commas.
    QTest::newRow("records of other shapes") << QList<QuorTableSession::Edit>{
        records(R"([{"cells": {}}, 7, "s", null, {"id": 3}])"), records(R"([])")};
    QTest::newRow("fields and views change") << QList<QuorTableSession::Edit>{
        [](QJsonObject &d) { QuorTableDoc::addField(d, QStringLiteral("Wide field name")); },
        [](QJsonObject &d) { QuorTableDoc::setSort(d, "n", QStringLiteral("desc")); }};
    // The shell's size is kept while it stays equal: a rename of the same length, a name
    // changed with a cell in one edit, a name given back, and typing between them.
    auto rename = [](const char *name) -> QuorTableSession::Edit {
        return [=](QJsonObject &d) { QuorTableDoc::renameField(d, QStringLiteral("a"), QString::fromUtf8(name)); };
    };
    QTest::newRow("typing between renames of a field") << QList<QuorTableSession::Edit>{
        setCell("r1", "a", QStringLiteral("x")), rename("Tytle"), setCell("r1", "a", QStringLiteral("xy")),
        rename("A much longer title é"), setCell("r2", "n", 12),
        [](QJsonObject &d) {
            // Field name and cell change in one edit, so the shell's size and a record's size must
            // both be brought up to date.
            QuorTableDoc::renameField(d, QStringLiteral("a"), QStringLiteral("Title"));
            QuorTableDoc::setCell(d, "r1", "a", QStringLiteral("xyz"));
        },
        setCell("r1", "a", QStringLiteral("xyzw"))};
    auto top = [](const char *key, QJsonValue v) -> QuorTableSession::Edit {
        return [=](QJsonObject &d) { d.insert(QString::fromUtf8(key), v); };
    };
    // 1 and 1.0, and likewise 0.0 and -0.0, compare equal although they can be stored differently.
    // The kept size has to match the text of the value the document really holds.
    QTest::newRow("shell values equal but stored otherwise") << QList<QuorTableSession::Edit>{
        top("zoom", 1), top("zoom", 1.0), setCell("r1", "a", QStringLiteral("q")), top("zoom", 0.0),
        top("zoom", -0.0), top("zoom", 0.5), setCell("r1", "a", QStringLiteral("qq"))};
}

void TstTableSession::keptSizeMatchesWholeDocument()
{
    QFETCH(QList<QuorTableSession::Edit>, edits);
    QuorTableSession session;
    session.replace(sampleDoc(), false);
    // Checked once before any edit, so a wrong size after loading is not blamed on the first edit.
    QCOMPARE(session.currentBytes(), QuorTableDoc::jsonSize(session.document()));
    for (const QuorTableSession::Edit &edit : edits) {
        m_clock->advance(2000ms);
        // The result is not checked, because an edit such as zoom from 1 to 1.0 writes an equal
        // value. The sizes must agree whether or not the edit was applied.
        session.mutate(std::nullopt, edit);
        QCOMPARE(session.currentBytes(), QuorTableDoc::jsonSize(session.document()));
    }
}

// Read-only mode blocks undo as well as edits, since both change the document, but it keeps the
// history for later.
void TstTableSession::readOnlyRefusesEdits()
{
    QuorTableSession session;
    session.replace(sampleDoc(), false);
    QVERIFY(session.mutate(std::nullopt, [](QJsonObject &d) { QuorTableDoc::addRecord(d); }));
    const QJsonObject before = session.document();
    session.setReadOnly(true);
    QVERIFY(!session.mutate(std::nullopt, [](QJsonObject &d) { QuorTableDoc::addRecord(d); }));
    session.undo();
    QCOMPARE(session.document(), before);
    session.setReadOnly(false);
    // The step made before the lock is still there, so undo takes the document from five records
    // back to four.
    session.undo();
    QCOMPARE(session.document().value(u"records").toArray().size(), 4);
}

// Provides main() and runs the private slots. The .moc file is included after it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstTableSession)
#include "tst_table_session.moc"
