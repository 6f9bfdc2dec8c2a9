// The formula bridge with fixture scripts, and the shipped formula script's own language.
#include "TableFixtures.h"

#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableFormula.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

using Shape = QuorTableFormulaEngine::Shape;

namespace {

// A path in the Qt resource system, so the script must be built into the test program.
const char *const kShippedScript = ":/scripts/formula.js";

// Fields of the language cases: names as the editor shows them.
QJsonArray languageFields()
{
    // Field "f" has to stay last, because computeOne puts the formula under test into the last
    // field. One field has a closing brace in both its name and its id, so that escaping is
    // exercised in the editable form (by name) and in the stored form (by id).
    return val(R"([
      {"id": "p", "name": "Price", "type": "number"},
      {"id": "q", "name": "Qty", "type": "number"},
      {"id": "t", "name": "Name", "type": "text"},
      {"id": "c", "name": "Done", "type": "checkbox"},
      {"id": "k", "name": "Size", "type": "select", "options": {"choices": [{"id": "k1", "name": "Large"}, {"id": "k2", "name": "Small"}]}},
      {"id": "m", "name": "Tags", "type": "multiSelect", "options": {"choices": [{"id": "m1", "name": "red"}, {"id": "m2", "name": "blue"}, {"id": "m3", "name": "green"}]}},
      {"id": "s", "name": "Start", "type": "date"},
      {"id": "d", "name": "Day", "type": "date"},
      {"id": "n", "name": "Note", "type": "text"},
      {"id": "i", "name": "Photo", "type": "image"},
      {"id": "odd}name", "name": "Odd } name", "type": "number"},
      {"id": "f", "name": "Result", "type": "formula"}
    ])").toArray();
}

// One record for the fields above. Selects hold choice ids, not names, and the tags are stored as
// m2, m1, the reverse of the choice order. "n" has no cell, so {Note} stands for a blank in the
// language cases.
QJsonObject languageCells()
{
    return obj(R"({"p": 4, "q": 3, "t": "  Ada  Lovelace ", "c": true, "k": "k1", "m": ["m2", "m1"],
                   "s": "2024-01-31", "d": "2024-03-15", "i": {"src": "data:", "name": "ada.jpg"}, "odd}name": 5})");
}

// The engine takes lists of objects while the fixtures are JSON arrays. An element that isn't an
// object would become an empty one.
QList<QJsonObject> objects(const QJsonArray &a)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : a)
        out.append(v.toObject());
    return out;
}

// The stored form of an editable formula, through the script's own prepareFormula.
QString stored(QuorTableFormulaEngine &engine, const QString &editable, const QJsonArray &fields = languageFields())
{
    // "f" tells the script which field the formula belongs to. If the script refuses the formula
    // there is no "source", and the result is an empty string with the refusal logged as a
    // warning.
    const auto r = engine.prepare(editable, objects(fields), QStringLiteral("f"));
    if (!r.contains(QStringLiteral("source")))
        qWarning() << "not prepared:" << editable << r;
    return r.value(QStringLiteral("source"));
}

// The computed cell of field "f" for one record of the language fields.
QJsonValue computeOne(QuorTableFormulaEngine &engine, const QString &storedFormula, const QJsonObject &cells = languageCells())
{
    QJsonArray fs = languageFields();
    QJsonObject f = fs.last().toObject();
    f.insert(QStringLiteral("formula"), storedFormula);
    // A JSON array hands out copies of its elements, so the changed field has to be written back.
    fs[fs.size() - 1] = f;
    // Calls the script function directly instead of going through records(), so that a fixed
    // "today" can be passed and the results don't depend on the clock.
    const auto result = engine.call(QStringLiteral("formulaRecords"),
                                    QJsonArray{fs, QJsonArray{QJsonObject{{"id", "r"}, {"cells", cells}}}, obj(R"({"today": "2024-06-01"})")},
                                    Shape::ObjectList);
    // Absence is a valid result, an empty cell, so a failed call gets a text of its own that no
    // case expects.
    if (!result)
        return QJsonValue(QStringLiteral("<no result>"));
    return result->toArray().at(0).toObject().value(u"cells").toObject().value(u"f");
}

// A temporary directory for fixture scripts, removed when the Fixture goes out of scope. Writing
// the same name again replaces the file, which throwingLoadStaysFailed uses to change a script
// behind an engine.
struct Fixture {
    QTemporaryDir dir;
    QString write(const QString &name, const QString &text)
    {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text.toUtf8());
        return file.fileName();
    }
};

// The formula text "stored" is a marker, not a real formula: a test that gets it back from
// expression() knows that the engine fell back to the document. Likewise r1 holds an old value for
// "f" and r2 holds none.
QJsonObject formulaDoc()
{
    return obj(R"({"fields": [{"id": "a", "name": "A", "type": "number"}, {"id": "f", "name": "F", "type": "formula", "formula": "stored"}],
                   "records": [{"id": "r1", "cells": {"a": 1, "f": "old"}}, {"id": "r2", "cells": {"a": 2}}]})");
}

} // namespace

// Tests of the engine that runs the formula script, in two groups. The first mostly uses small
// scripts written on the spot to pin down loading, failure, result shapes, threads and kept
// values; the second checks the language of the shipped script. Apart from the process-wide
// bridge, a test builds its own engines, so load failures and run counts don't carry over between
// tests.
class TstTableFormula : public QObject {
    Q_OBJECT

private slots:
    // ---- the bridge
    void noFormulaFieldsSkipTheScript();
    void missingExportLineMeansNoEngine();
    void onlyTheLastExportIsCut();
    void throwingLoadStaysFailed();
    void throwingFunctionDoesNotSpoilTheNextCall();
    void wrongShapes_data();
    void wrongShapes();
    void deepRecursionIsAnError();
    void onlyReferencedCellsCross();
    void twoThreads();
    void keptValuesMatchAFreshRun_data();
    void keptValuesMatchAFreshRun();
    void keptValuesGoWithTheirCache();
    void orderWithoutValues_data();
    void orderWithoutValues();

    // ---- the shipped script
    void shippedScriptLoads();
    void documentedExamples();
    void language_data();
    void language();
    void prepareRefusals_data();
    void prepareRefusals();
    void editableRoundTrip();
    void dependencyOrderAndCycles();
    void fieldReferenceButtons();
    void todayDefaultsToTheClock();
};

// ------------------------------------------------------------------ the bridge

void TstTableFormula::noFormulaFieldsSkipTheScript()
{
    // The script counts its own calls, which shows from inside whether it ran. callCount isn't in
    // the export list, yet call() reaches it.
    Fixture fx;
    const QString path = fx.write("count.js", "var calls = 0;\n"
                                             "function formulaRecords(f, r) { calls++; return []; }\n"
                                             "function callCount() { return String(calls); }\n"
                                             "export { formulaRecords };\n");
    QuorTableFormulaEngine engine(path);
    QJsonObject plain = sampleDoc();
    // sampleDoc has no formula field, so the records come back as stored and the counter stays at
    // 0.
    QCOMPARE(engine.records(plain), QuorTableDoc::records(plain));
    QCOMPARE(engine.call("callCount", {}, Shape::String), std::optional<QJsonValue>("0"));
    // With a formula field, the empty reply is the wrong length and the stored records stand.
    QCOMPARE(engine.records(formulaDoc()), QuorTableDoc::records(formulaDoc()));
    // One document with a formula field has been computed, so the counter stands at 1 even though
    // the reply was thrown away.
    QCOMPARE(engine.call("callCount", {}, Shape::String), std::optional<QJsonValue>("1"));

    // A missing script does no harm to a table without formulas.
    QuorTableFormulaEngine broken(fx.dir.filePath("missing.js"));
    QCOMPARE(broken.records(plain), QuorTableDoc::records(plain));
    QVERIFY(!broken.isLoaded());
}

void TstTableFormula::missingExportLineMeansNoEngine()
{
    Fixture fx;
    // Three ways to miss the expected export line: none at all, one that doesn't start a line, and
    // one without the space before the brace. In each case the engine counts as not loaded.
    for (const char *script : {"function editableFormula() { return 'x'; }\n",
                               "function editableFormula() { return 'x'; } export { editableFormula };\n",
                               "function editableFormula() { return 'x'; }\nexport{ editableFormula };\n"}) {
        QuorTableFormulaEngine engine(fx.write("noexport.js", QString::fromUtf8(script)));
        QVERIFY2(!engine.isLoaded(), script);
        const QJsonObject doc = formulaDoc();
        // What callers get without an engine: the stored records, the stored formula text, an
        // empty text for a field that has no formula, a lone #ERROR! from prepare and no field
        // references.
        QCOMPARE(engine.records(doc), QuorTableDoc::records(doc));
        const QList<QJsonObject> fields = QuorTableDoc::fields(doc);
        QCOMPARE(engine.expression(fields[1], fields), QStringLiteral("stored"));
        QCOMPARE(engine.expression(fields[0], fields), QString());
        QCOMPARE(engine.prepare("1+1", fields, "f"), (QMap<QString, QString>{{"error", "#ERROR!"}}));
        QVERIFY(engine.fieldReferences(fields, "f").isEmpty());
    }
}

void TstTableFormula::onlyTheLastExportIsCut()
{
    Fixture fx;
    // The first export line sits inside a block comment. Cutting the script there would leave the
    // comment open and lose the function below it, so the cut has to be made at the last one.
    QuorTableFormulaEngine engine(fx.write("twice.js", "/* an old list:\nexport { nothing };\n*/\n"
                                                       "function editableFormula(field) { return 'edit ' + field.formula; }\n"
                                                       "export { editableFormula };\n"));
    QVERIFY(engine.isLoaded());
    const QList<QJsonObject> fields = QuorTableDoc::fields(formulaDoc());
    QCOMPARE(engine.expression(fields[1], fields), QStringLiteral("edit stored"));
}

void TstTableFormula::throwingLoadStaysFailed()
{
    Fixture fx;
    // The script ends in a proper export line, so it is the throw that makes loading fail.
    const QString path = fx.write("throws.js", "throw new Error('load');\nexport {};\n");
    QuorTableFormulaEngine engine(path);
    QVERIFY(!engine.isLoaded());
    // The file is good now, but this engine has already failed and must not try again; it keeps
    // answering with the stored text.
    fx.write("throws.js", "function editableFormula() { return 'fixed'; }\nexport { editableFormula };\n");
    const QList<QJsonObject> fields = QuorTableDoc::fields(formulaDoc());
    QCOMPARE(engine.expression(fields[1], fields), QStringLiteral("stored"));
    QVERIFY(!engine.isLoaded());

    // A script that doesn't parse counts as not loaded, the same as one that throws.
    QuorTableFormulaEngine syntax(fx.write("syntax.js", "function (\nexport {};\n"));
    QVERIFY(!syntax.isLoaded());
    QuorTableFormulaEngine notUtf8(fx.write("latin.js", QString()));
    // write() encodes its text as UTF-8 and can't produce a broken file, so the bytes are written
    // raw. 0xff and 0xfe do not occur in UTF-8.
    QFile raw(fx.dir.filePath("latin.js"));
    raw.open(QIODevice::WriteOnly);
    raw.write("var x = '\xff\xfe';\nexport {};\n");
    raw.close();
    QVERIFY(!notUtf8.isLoaded());
}

void TstTableFormula::throwingFunctionDoesNotSpoilTheNextCall()
{
    Fixture fx;
    // The counter makes the first editableFormula call throw and later ones succeed, and
    // prepareFormula throws on a property of null. An exception left pending in the engine would
    // show up in the call that follows.
    QuorTableFormulaEngine engine(fx.write("throwing.js",
        "var n = 0;\n"
        "function editableFormula(field) { n++; if (n === 1) throw new Error('first'); return 'second'; }\n"
        "function prepareFormula() { null.boom; }\n"
        "function nothing() {}\n"
        "export { editableFormula };\n"));
    const QList<QJsonObject> fields = QuorTableDoc::fields(formulaDoc());
    // First call, n is 1: the throw turns into the stored text.
    QCOMPARE(engine.expression(fields[1], fields), QStringLiteral("stored"));
    QCOMPARE(engine.prepare("x", fields, "f"), (QMap<QString, QString>{{"error", "#ERROR!"}}));
    // Second call, n is 2: neither the earlier throw nor the one in prepareFormula has left a
    // trace.
    QCOMPARE(engine.expression(fields[1], fields), QStringLiteral("second"));
    // Three more calls without a result: a function that returns undefined, a name that doesn't
    // exist and a name that holds a number instead of a function.
    QVERIFY(!engine.call("nothing", {}, Shape::String));
    QVERIFY(!engine.call("noSuchFunction", {}, Shape::String));
    QVERIFY(!engine.call("n", {}, Shape::String));
    QCOMPARE(engine.expression(fields[1], fields), QStringLiteral("second"));
}

void TstTableFormula::wrongShapes_data()
{
    QTest::addColumn<QString>("body");  // the body of the fixture's one function
    // Passed as an int and turned back into a Shape by the test.
    QTest::addColumn<int>("shape");
    QTest::addColumn<bool>("accepted");
    // One element of the wrong type refuses the whole list; the good elements aren't passed on
    // alone.
    QTest::newRow("list with a non-object") << "return [{name: 'a', reference: '{a}'}, 1];" << int(Shape::StringObjectList) << false;
    QTest::newRow("number value among strings") << "return [{name: 'a', reference: 2}];" << int(Shape::StringObjectList) << false;
    QTest::newRow("strings only") << "return [{name: 'a', reference: '{a}'}];" << int(Shape::StringObjectList) << true;
    QTest::newRow("object of strings") << "return {source: '1', error: 'x'};" << int(Shape::StringObject) << true;
    QTest::newRow("object with a number") << "return {source: 1};" << int(Shape::StringObject) << false;
    QTest::newRow("list for an object") << "return ['a'];" << int(Shape::StringObject) << false;
    // There is no conversion: 5 is not taken as "5".
    QTest::newRow("number for a string") << "return 5;" << int(Shape::String) << false;
    QTest::newRow("null for a string") << "return null;" << int(Shape::String) << false;
    // ObjectList asks no more than that the elements are objects. What they contain, here a number
    // and a nested list, is left open.
    QTest::newRow("objects of anything") << "return [{id: 1, cells: {a: [true]}}];" << int(Shape::ObjectList) << true;
    // Having a length doesn't make an object a list.
    QTest::newRow("object for a list") << "return {length: 0};" << int(Shape::ObjectList) << false;
}

void TstTableFormula::wrongShapes()
{
    QFETCH(QString, body);
    QFETCH(int, shape);
    QFETCH(bool, accepted);
    Fixture fx;
    // The body of the row becomes a whole script with a valid export line, so a refusal comes from
    // the shape and not from loading.
    QuorTableFormulaEngine engine(fx.write("shape.js", QStringLiteral("function fn() { %1 }\nexport { fn };\n").arg(body)));
    // Looks at whether a value came through, not at the value.
    QCOMPARE(engine.call("fn", {}, Shape(shape)).has_value(), accepted);
}

void TstTableFormula::deepRecursionIsAnError()
{
    Fixture fx;
    // Ten million nested calls exhaust the script's stack, while a thousand fit. Running the small
    // case afterwards on the same engine shows that it survives the overflow.
    QuorTableFormulaEngine engine(fx.write("deep.js",
        "function down(n) { return n === 0 ? 0 : 1 + down(n - 1); }\n"
        "function deep() { return String(down(10000000)); }\n"
        "function shallow() { return String(down(1000)); }\n"
        "export { deep };\n"));
    QVERIFY(!engine.call("deep", {}, Shape::String));
    QCOMPARE(engine.call("shallow", {}, Shape::String), std::optional<QJsonValue>("1000"));

    // A formula nested far beyond reason ends as an error text, not a crash.
    QuorTableFormulaEngine shipped(QString::fromLatin1(kShippedScript));
    // 20000 opening brackets, a 1 and 20000 closing ones: a correct formula, but too deep for the
    // script to parse by recursion.
    const QString nested = QString(20000, u'(') + u'1' + QString(20000, u')');
    const auto r = shipped.prepare(nested, objects(languageFields()), "f");
    QVERIFY(r.contains("error"));
}

void TstTableFormula::onlyReferencedCellsCross()
{
    Fixture fx;
    // Echoes what crossed into the script as the formula cell.
    QuorTableFormulaEngine engine(fx.write("echo.js",
        "function formulaRecords(fields, records) {\n"
        "  return records.map(function (r) { var c = {}; for (var k in r.cells) c[k] = r.cells[k];\n"
        "    c.f = Object.keys(r.cells).sort().join(','); return {id: r.id, cells: c}; });\n"
        "}\nexport { formulaRecords };\n"));
    // The formula reads "aa" alone. "bb" is a field it doesn't read, "gone" is a cell without a
    // field, "f" holds an old value, and the second record has neither an id nor a cell the
    // formula needs.
    const QJsonObject doc = obj(R"({"fields": [{"id": "aa", "type": "number"}, {"id": "bb", "type": "text"},
        {"id": "f", "type": "formula", "formula": "{#aa} + 1"}],
      "records": [{"id": "r1", "cells": {"aa": 1, "bb": "x", "f": "stale", "gone": 3}, "height": 60}, {"cells": {"bb": "y"}}]})");
    const QList<QJsonObject> out = engine.records(doc);
    QCOMPARE(out.size(), 2);
    // The script saw "aa" and the formula's own old cell, so it answers "aa,f". "bb", "gone" and
    // the height never reached it and still appear in the result, because the computed cells are
    // put into the stored record.
    QCOMPARE(out[0], obj(R"({"id": "r1", "cells": {"aa": 1, "bb": "x", "f": "aa,f", "gone": 3}, "height": 60})"));
    // Nothing crossed for this record, which gives an empty text, and the record comes back
    // without an id just as it went in.
    QCOMPARE(out[1], obj(R"({"cells": {"bb": "y", "f": ""}})"));
}

void TstTableFormula::twoThreads()
{
    // Both threads read this one document and compute it through the process-wide bridge at the
    // same time, five times over.
    QJsonObject doc = obj(R"({"fields": [{"id": "a", "type": "number"}, {"id": "f", "type": "formula", "formula": "{#a} * 2"}]})");
    QJsonArray recs;
    for (int i = 0; i < 500; ++i)
        recs.append(QJsonObject{{"id", QString::number(i)}, {"cells", QJsonObject{{"a", i}}}});
    doc.insert(QStringLiteral("records"), recs);
    QList<QJsonObject> results[2];
    std::unique_ptr<QThread> threads[2];
    for (int t = 0; t < 2; ++t) {
        // The loop variable is captured by value, since it moves on while the thread runs. The
        // rest is captured by reference, which holds because the threads are waited for below.
        // Each thread writes to its own slot of results.
        threads[t].reset(QThread::create([&, t] {
            for (int k = 0; k < 5; ++k)
                results[t] = QuorTableFormula::records(doc);
        }));
        threads[t]->start();
    }
    // The results may be read once both threads have ended. The limit is two minutes, so a
    // deadlock fails the test instead of hanging it.
    for (auto &t : threads)
        QVERIFY(t->wait(120000));
    for (const auto &result : results) {
        QCOMPARE(result.size(), 500);
        // Record i holds i, so its formula must give 2 * i, up to 998 for the last one. Values
        // mixed up between the threads would show here.
        for (int i = 0; i < 500; ++i)
            QCOMPARE(result[i].value(u"cells").toObject().value(u"f").toDouble(), double(2 * i));
    }
}

// A table whose formulas read a number, a text and each other; records without
// an id, with a repeated id and without cells among them.
QJsonObject keptValuesDoc()
{
    // "g" reads "f", so a change to "a" reaches it through another formula: r1 gives f = 2 and g =
    // "X2". No formula reads "n". There are six records, the number the run counts below refer to.
    return obj(R"({"fields": [{"id": "a", "name": "A", "type": "number"}, {"id": "t", "name": "T", "type": "text"},
        {"id": "n", "name": "Note", "type": "text"},
        {"id": "f", "name": "F", "type": "formula", "formula": "{#a} * 2"},
        {"id": "g", "name": "G", "type": "formula", "formula": "UPPER({#t}) & {#f}"}],
      "records": [{"id": "r1", "cells": {"a": 1, "t": "x", "n": "one", "f": "stale"}},
                  {"id": "r2", "cells": {"a": 2, "t": "y"}},
                  {"cells": {"a": 3}},
                  {"id": "r4", "cells": {"t": "w"}, "height": 60},
                  {"id": "r4", "cells": {"a": 5}},
                  {"id": "r6"}]})");
}

using DocEdit = std::function<void(QJsonObject &)>;

// Sets the formula text of the field with this id directly in the JSON. Arrays and objects hand
// out copies, so the field goes back into the list and the list back into the document.
void setFormula(QJsonObject &doc, const QString &id, const QString &formula)
{
    QJsonArray fields = doc.value(u"fields").toArray();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        QJsonObject f = fields[i].toObject();
        if (f.value(u"id").toString() == id) {
            f.insert(QStringLiteral("formula"), formula);
            fields[i] = f;
        }
    }
    doc.insert(QStringLiteral("fields"), fields);
}

void TstTableFormula::keptValuesMatchAFreshRun_data()
{
    // The edits of a row build on each other: they are applied in turn to the same document, and
    // "run" holds one count for each of them.
    QTest::addColumn<QList<DocEdit>>("edits");
    // How many records each edit's run sends through the script.
    QTest::addColumn<QList<qint64>>("run");
    // Builds an edit to be run later by the test function, so everything is captured by value.
    auto cell = [](const char *record, const char *field, const QJsonValue &v) -> DocEdit {
        return [=](QJsonObject &d) { QuorTableDoc::setCell(d, QString::fromLatin1(record), QString::fromLatin1(field), v); };
    };
    // Changing the same cell twice sends that one record through the script twice; the other five
    // keep their values.
    QTest::newRow("a cell a formula reads") << QList<DocEdit>{cell("r2", "a", 20), cell("r2", "a", 21)}
                                            << QList<qint64>{1, 1};
    // The count is 1 although no formula reads "n": a change to a record's cells is enough to run
    // it again. Compare the height and the ids below, which cost nothing.
    QTest::newRow("a cell no formula reads") << QList<DocEdit>{cell("r1", "n", QStringLiteral("uno"))}
                                             << QList<qint64>{1};
    QTest::newRow("a stale value stored in a formula field") // as a loaded document may hold
        << QList<DocEdit>{[](QJsonObject &d) {
               // Puts a text into the formula cell of r2 by rewriting the JSON level by level. The
               // computed value must win over it, at the cost of one run.
               QJsonArray records = d.value(u"records").toArray();
               QJsonObject r = records[1].toObject();
               QJsonObject cells = r.value(u"cells").toObject();
               cells.insert(QStringLiteral("f"), QStringLiteral("typed"));
               r.insert(QStringLiteral("cells"), cells);
               records[1] = r;
               d.insert(QStringLiteral("records"), records);
           }}
        << QList<qint64>{1};
    // Moving or deleting a record changes no cells and runs nothing; the added record is new and
    // runs once.
    QTest::newRow("records moved, added, deleted")
        << QList<DocEdit>{[](QJsonObject &d) { QuorTableDoc::moveRecord(d, QStringLiteral("r2"), QStringLiteral("r1")); },
                          [](QJsonObject &d) { QuorTableDoc::addRecord(d, QStringLiteral("r2")); },
                          [](QJsonObject &d) { QuorTableDoc::deleteRecord(d, QStringLiteral("r1")); }}
        << QList<qint64>{0, 1, 0};
    // Kept values depend neither on the id nor on the height, so both edits count 0. The second
    // edit finds "tag1" because the first one has named the records tag0 to tag5.
    QTest::newRow("every id rewritten, then a height")
        << QList<DocEdit>{[](QJsonObject &d) {
                              QJsonArray records = d.value(u"records").toArray();
                              for (qsizetype i = 0; i < records.size(); ++i) {
                                  QJsonObject r = records[i].toObject();
                                  r.insert(QStringLiteral("id"), QStringLiteral("tag%1").arg(i));
                                  records[i] = r;
                              }
                              d.insert(QStringLiteral("records"), records);
                          },
                          [](QJsonObject &d) { QuorTableDoc::resizeRecord(d, QStringLiteral("tag1"), 90); }}
        << QList<qint64>{0, 0};
    // A new formula runs all six records, and the edit of r1 then runs one. Going back to the
    // first formula runs one and not six: the values kept for the old field list are still there,
    // and r1 alone has changed since.
    QTest::newRow("a formula changed and changed back")
        << QList<DocEdit>{[](QJsonObject &d) { setFormula(d, QStringLiteral("f"), QStringLiteral("{#a} + 1")); },
                          cell("r1", "a", 7),
                          [](QJsonObject &d) { setFormula(d, QStringLiteral("f"), QStringLiteral("{#a} * 2")); }}
        << QList<qint64>{6, 1, 1};
    // The formulas refer to "t" by id and their text stays the same, yet the changed field list
    // still runs all six.
    QTest::newRow("a field renamed") // the field list is what the formulas were compiled against
        << QList<DocEdit>{[](QJsonObject &d) { QuorTableDoc::renameField(d, QStringLiteral("t"), QStringLiteral("Text")); }}
        << QList<qint64>{6};
}

// Values kept from earlier runs give what a run of the whole table gives, and
// only the records an edit reached go through the script again.
void TstTableFormula::keptValuesMatchAFreshRun()
{
    QFETCH(QList<DocEdit>, edits);
    QFETCH(QList<qint64>, run);
    // This engine and its cache live through all edits of the row, while the reference below is a
    // new engine each time.
    QuorTableFormulaEngine kept(QString::fromLatin1(kShippedScript));
    QuorTableFormulaCache cache;
    QJsonObject doc = keptValuesDoc();
    QCOMPARE(kept.records(doc, &cache).size(), 6);
    // The first run has nothing to reuse. Records with a repeated id, without an id or without
    // cells count like the others.
    QCOMPARE(kept.recordsRun(), 6);
    for (qsizetype step = 0; step < edits.size(); ++step) {
        edits[step](doc);
        // recordsRun() keeps adding up, so a step is measured as the difference from here. The
        // runs of the fresh engine are counted on that engine and don't disturb it.
        const qint64 before = kept.recordsRun();
        const QList<QJsonObject> got = kept.records(doc, &cache);
        QuorTableFormulaEngine fresh(QString::fromLatin1(kShippedScript));
        // The reference computes the whole table without a cache. Comparing full records also
        // catches a kept value that landed in the wrong record, for example in the other r4.
        QCOMPARE(got, fresh.records(doc));
        QCOMPARE(kept.recordsRun() - before, run[step]);
        // Asked again for the same document, nothing runs.
        QCOMPARE(kept.records(doc, &cache), got);
        QCOMPARE(kept.recordsRun() - before, run[step]);
    }
    QVERIFY(cache.runCount() <= 4); // a few field lists, not one per edit
}

// A table's kept values are read by callers without a cache (a save's body
// text) while the table is open, never kept for them, and gone with the cache:
// nothing outlives the table that made it.
void TstTableFormula::keptValuesGoWithTheirCache()
{
    // "engine" is the one whose runs are counted. "fresh" never gets a cache and supplies the
    // expected records.
    QuorTableFormulaEngine engine(QString::fromLatin1(kShippedScript));
    QuorTableFormulaEngine fresh(QString::fromLatin1(kShippedScript));
    QJsonObject doc = keptValuesDoc();
    auto cache = std::make_unique<QuorTableFormulaCache>();
    // Fills the cache; the calls on this engine that pass no cache can now read from it.
    QCOMPARE(engine.records(doc, cache.get()), fresh.records(doc));
    qint64 before = engine.recordsRun();
    QCOMPARE(engine.records(doc), fresh.records(doc));
    // No cache was passed, and still nothing runs.
    QCOMPARE(engine.recordsRun() - before, 0);

    QuorTableDoc::setCell(doc, QStringLiteral("r2"), QStringLiteral("a"), 40);
    for (int round = 0; round < 2; ++round) { // read, never kept: the edited record runs each time
        before = engine.recordsRun();
        QCOMPARE(engine.records(doc), fresh.records(doc));
        QCOMPARE(engine.recordsRun() - before, 1);
    }
    // The two rounds without a cache have added nothing to it.
    QCOMPARE(cache->runCount(), 1);

    // Another engine's values are not this one's to read.
    QuorTableFormulaEngine other(QString::fromLatin1(kShippedScript));
    // The cache is filled, but by a different engine, so all six records run here.
    QCOMPARE(other.records(doc, cache.get()), fresh.records(doc));
    QCOMPARE(other.recordsRun(), 6);

    cache.reset(); // the table closes
    // With the cache destroyed, the engine has nothing left to read and runs the full six again.
    // It must not hold on to a pointer into the cache beyond this point.
    before = engine.recordsRun();
    QCOMPARE(engine.records(doc), fresh.records(doc));
    QCOMPARE(engine.recordsRun() - before, 6);
}

void TstTableFormula::orderWithoutValues_data()
{
    QTest::addColumn<QJsonObject>("view");
    // Expected to be true when a sort, a filter or a search has to look at a formula field.
    QTest::addColumn<bool>("runs"); // whether the order needs the formula values
    auto view = [](const char *json) { return obj(json); };
    QTest::newRow("every record") << view(R"({"id": "w", "sorts": [], "query": ""})") << false;
    QTest::newRow("sorted by a stored field") << view(R"({"id": "w", "sorts": [{"fieldId": "a", "direction": "desc"}]})") << false;
    QTest::newRow("filtered on a stored field") << view(R"({"id": "w", "filters": [{"fieldId": "a", "op": "gt", "value": 1}]})")
                                               << false;
    // "g" is a formula field, so its values must exist before the records can be sorted.
    QTest::newRow("sorted by a formula") << view(R"({"id": "w", "sorts": [{"fieldId": "g", "direction": "asc"}]})") << true;
    QTest::newRow("filtered on a formula") << view(R"({"id": "w", "filters": [{"fieldId": "f", "op": "gt", "value": 3}]})")
                                          << true;
    // "y4" is stored nowhere: r2 has t = "y" and a = 2, which gives f = 4 and g = "Y4". The search
    // finds it through the computed value alone, and ignores case.
    QTest::newRow("searched, formulas shown") << view(R"({"id": "w", "query": "y4"})") << true;
    // With both formula fields hidden, the search has stored cells to look at and nothing else.
    QTest::newRow("searched, formulas hidden")
        << view(R"({"id": "w", "query": "y", "fieldOrder": ["a", "t", "n", "f", "g"], "hiddenFieldIds": ["f", "g"]})") << false;
}

// The order alone is the order with values: the same records in the same
// places, and the script runs only when the view reads a formula.
void TstTableFormula::orderWithoutValues()
{
    QFETCH(QJsonObject, view);
    QFETCH(bool, runs);
    QJsonObject doc = keptValuesDoc();
    doc.insert(QStringLiteral("views"), QJsonArray{view});
    // Keeps ids as JSON values, so a record without an id stays distinct from one with an empty
    // id.
    auto ids = [](const QList<QJsonObject> &records) {
        QList<QJsonValue> out;
        for (const QJsonObject &r : records)
            out.append(r.value(u"id"));
        return out;
    };
    // filteredOrder takes no engine, so its runs are counted on the shared one. That engine also
    // serves other tests and rows, which is why the count is compared with its value before the
    // call.
    QuorTableFormulaEngine &engine = QuorTableFormulaEngine::shared();
    // New for each row, so values kept by an earlier row can't hide a run.
    QuorTableFormulaCache cache;
    const qint64 before = engine.recordsRun();
    const QList<QJsonObject> order = QuorTableDoc::filteredOrder(doc, &cache);
    // Has to be checked before the calls to filteredRecords below, which may run the script
    // themselves.
    QCOMPARE(engine.recordsRun() > before, runs);
    QCOMPARE(ids(order), ids(QuorTableDoc::filteredRecords(doc)));
    QCOMPARE(order.size(), QuorTableDoc::filteredRecords(doc).size());
}

// ------------------------------------------------------------------ the shipped script

void TstTableFormula::shippedScriptLoads()
{
    QuorTableFormulaEngine engine(QString::fromLatin1(kShippedScript));
    QVERIFY(engine.isLoaded());
    // The process-wide bridge serves the same script.
    const QJsonObject doc = obj(R"({"fields": [{"id": "a", "type": "number"}, {"id": "f", "type": "formula", "formula": "{#a} + 1"}],
                                  "records": [{"id": "r", "cells": {"a": 1}}]})");
    // Goes through the static function instead of the engine above: 1 + 1 gives the number 2, not
    // a text.
    QCOMPARE(QuorTableFormula::records(doc).first().value(u"cells").toObject().value(u"f"), QJsonValue(2));
}

void TstTableFormula::documentedExamples()
{
    // The examples are read from the source tree, so the environment variable must name it. If it
    // is unset, the path starts at the root directory.
    QFile file(qEnvironmentVariable("QUORREL_SOURCE_DIR") + QStringLiteral("/docs/FORMULAS.md"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype begin = text.indexOf(QStringLiteral("<!-- examples:begin -->"));
    const qsizetype end = text.indexOf(QStringLiteral("<!-- examples:end -->"));
    // indexOf gives -1 for a missing marker, and the markers must stand in this order, so the
    // slice taken below is never empty or reversed.
    QVERIFY(begin > 0 && end > begin);
    // Matches table rows of exactly two cells in backquotes, formula and result. Heading and
    // separator rows have none and are passed over. The multiline option lets ^ and $ work on each
    // line of the text.
    static const QRegularExpression row(QStringLiteral("^\\| `(.+)` \\| `(.+)` \\|$"), QRegularExpression::MultilineOption);
    QuorTableFormulaEngine engine(QString::fromLatin1(kShippedScript));
    int checked = 0;
    for (auto it = row.globalMatch(text.mid(begin, end - begin)); it.hasNext();) {
        const auto m = it.next();
        const QString formula = m.captured(1);
        // The second column is JSON. The temporary byte array lives until val has returned, which
        // is long enough because val parses it on the spot.
        const QJsonValue expected = val(m.captured(2).toUtf8().constData());
        const QString source = stored(engine, formula);
        QVERIFY2(!source.isEmpty(), qPrintable(formula));
        const QJsonValue got = computeOne(engine, source);
        // JSON can't write an absent value, so the document uses null for an empty cell and it is
        // translated here.
        QVERIFY2(got == (expected.isNull() ? QJsonValue(QJsonValue::Undefined) : expected),
                 qPrintable(formula + QStringLiteral(" gave ") + QString::fromUtf8(compact(got))));
        ++checked;
    }
    // Without a lower limit, a change to the table's layout that stops the pattern from matching
    // would leave the loop empty and the test would pass.
    QVERIFY(checked >= 30);
}

void TstTableFormula::language_data()
{
    QTest::addColumn<QString>("formula");
    // Compared as compact JSON text, so "33" in quotes is a text and 33 would be a number.
    QTest::addColumn<QString>("result"); // JSON; "" for an empty cell
    QTest::newRow("precedence") << "1 + 2 * 3 - 4 / 2" << "5";
    QTest::newRow("parentheses") << "(1 + 2) * 3" << "9";
    // The plus goes first: 1 + 2 is 3, and joining it with 3 gives the text "33".
    QTest::newRow("concat binds looser than plus") << "1 + 2 & 3" << R"("33")";
    // Joining goes before comparing, and comparing ignores case: "ab" equals "AB".
    QTest::newRow("comparison of concatenations") << R"("a" & "b" = "AB")" << "true";
    QTest::newRow("not equal forms") << "1 <> 2" << "true";
    QTest::newRow("bang equal") << "1 != 1" << "false";
    QTest::newRow("less or equal") << "{Qty} <= 3" << "true";
    // By character code "B" would sort before "a"; the result is true because case is ignored here
    // too.
    QTest::newRow("text comparison") << R"("apple" < "Banana")" << "true";
    QTest::newRow("boolean literals any case") << "true = TRUE" << "true";
    QTest::newRow("quote inside text") << R"("say ""hi""")" << R"("say \"hi\"")";
    QTest::newRow("function names any case") << "sum(1, 2)" << "3";
    QTest::newRow("select reads its name") << "{Size}" << R"("Large")";
    // The cell holds m2, m1; the names come out in the order of the field's choices.
    QTest::newRow("multi reads names in choice order") << "{Tags}" << R"("red, blue")";
    // A ticked checkbox counts as 1.
    QTest::newRow("checkbox as number") << "{Done} + 1" << "2";
    QTest::newRow("image reads its file name") << "{Photo}" << R"("ada.jpg")";
    // The backslash keeps the brace from ending the reference. The cell holds 5, so the result is
    // 10.
    QTest::newRow("escaped brace in a name") << R"({Odd \} name} * 2)" << "10";
    QTest::newRow("empty reference is blank") << "{Note}" << "";
    QTest::newRow("blank joins as empty") << R"({Note} & "x")" << R"("x")";
    QTest::newRow("text number reads as number") << R"("12" * 2)" << "24";
    QTest::newRow("boolean text as condition") << R"(IF("false", 1, 2))" << "2";
    QTest::newRow("bad condition") << R"(IF("maybe", 1, 2))" << R"("#VALUE!")";
    QTest::newRow("error passes through functions") << "SUM(1, 1 / 0)" << R"("#DIV/0!")";
    // Multiplication goes before joining, so {Name} * 2 fails first, and the error replaces the
    // whole text instead of being joined to "a".
    QTest::newRow("error passes through concat") << R"("a" & {Name} * 2)" << R"("#VALUE!")";
    // Division by zero in the second branch would be an error if it were evaluated.
    QTest::newRow("IF skips the branch not taken") << "IF(TRUE, 1, 1 / 0)" << "1";
    QTest::newRow("negative LEFT") << R"(LEFT("abc", -1))" << R"("#VALUE!")";
    QTest::newRow("LEFT default one") << R"(LEFT("abc"))" << R"("a")";
    QTest::newRow("RIGHT more than length") << R"(RIGHT("abc", 10))" << R"("abc")";
    QTest::newRow("RIGHT zero leaves no cell") << R"(RIGHT("abc", 0))" << "";
    // The emoji alone takes two UTF-16 units, so counting units would give more than 2.
    QTest::newRow("LEN counts characters not units") << R"(LEN("😀é"))" << "2";
    QTest::newRow("MIN of nothing") << "MIN({Note})" << "0";
    QTest::newRow("ROUND digits out of range") << "ROUND(1, 400)" << R"("#NUM!")";
    QTest::newRow("DATEDIF unknown unit") << R"(DATEDIF({Start}, {Day}, "W"))" << R"("#VALUE!")";
    // The end date is one day short of the fourth full year, so 3 is right.
    QTest::newRow("DATEDIF years") << R"(DATEDIF("2020-02-29", "2024-02-28", "Y"))" << "3";
    QTest::newRow("DATEDIF same day") << R"(DATEDIF({Day}, {Day}, "D"))" << "0";
    // The plain sum of two doubles, passed on without rounding.
    QTest::newRow("number result is a JSON number") << "0.1 + 0.2" << "0.30000000000000004";
    // An empty text and an absent cell are the same to the table, so no cell is written; RIGHT
    // with 0 above follows the same rule.
    QTest::newRow("empty text result leaves no cell") << R"("")" << "";
    QTest::newRow("empty formula leaves no cell") << "   " << "";
}

void TstTableFormula::language()
{
    QFETCH(QString, formula);
    QFETCH(QString, result);
    QuorTableFormulaEngine engine(QString::fromLatin1(kShippedScript));
    const auto prepared = engine.prepare(formula, objects(languageFields()), "f");
    // A refused formula stops here with the script's message, so a mistake in a row isn't mistaken
    // for a wrong value.
    QVERIFY2(prepared.contains("source") && !prepared.contains("error"), qPrintable(prepared.value("error")));
    const QJsonValue got = computeOne(engine, prepared.value("source"));
    // An empty expectation is turned into the text that compact gives for an undefined value.
    QCOMPARE(QString::fromUtf8(compact(got)), result.isEmpty() ? QStringLiteral("<absent>") : result);
}

void TstTableFormula::prepareRefusals_data()
{
    // The refusal's English text, and the reason and detail the editor words it from.
    QTest::addColumn<QString>("formula");
    // "error" is a finished sentence, while "reason" is a fixed key and "detail" the piece of the
    // formula it is about. An empty detail in a row means that the key must be missing.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("detail");
    QTest::newRow("unknown field") << "{Nope} + 1" << "Unknown field: Nope" << "unknownField" << "Nope";
    // "Result" is the name of field "f", the one the formula is prepared for.
    QTest::newRow("own field") << "{Result} + 1" << "A formula cannot refer to its own field" << "ownField" << "";
    QTest::newRow("unknown function") << "PRODUCT(1)" << "Unknown function: PRODUCT" << "unknownFunction" << "PRODUCT";
    // Together with the next row this covers both forms of the message, "1 argument" and "2
    // arguments".
    QTest::newRow("too few arguments") << "IF(1)" << "IF does not take 1 argument" << "argumentCount" << "IF";
    QTest::newRow("too many arguments") << "ABS(1, 2)" << "ABS does not take 2 arguments" << "argumentCount" << "ABS";
    QTest::newRow("unclosed brace") << "{Price + 1" << "A field reference is missing its closing brace" << "openReference" << "";
    QTest::newRow("unclosed text") << "\"abc" << "A text is missing its closing quote" << "openText" << "";
    QTest::newRow("dangling operator") << "1 +" << "The formula ends too early" << "endsEarly" << "";
    QTest::newRow("two values") << "1 2" << "Unexpected number 2" << "unexpected" << "2";
    // The sentence names the kind of token, and the detail carries it as it was typed, quotes
    // included.
    QTest::newRow("a text after a value") << "1 \"a\"" << "Unexpected text" << "unexpected" << "\"a\"";
    QTest::newRow("a reference after a value") << "1 {Price}" << "Unexpected field reference" << "unexpected" << "{Price}";
    QTest::newRow("a closing bracket too many") << "1)" << "Unexpected \")\"" << "unexpected" << ")";
    // A bare word is not a field reference even if a field has that name. It is reported in
    // capitals.
    QTest::newRow("bare word") << "Price" << "Unknown name PRICE" << "unknownName" << "PRICE";
    QTest::newRow("stray character") << "1 $ 2" << "Unexpected character $" << "unexpectedCharacter" << "$";
    // "Other" is added by the test and reads {#f}, so a formula in "f" that reads Other closes the
    // circle.
    QTest::newRow("cycle through another formula") << "{Other} + 1" << "Circular reference" << "cycle" << "";
}

void TstTableFormula::prepareRefusals()
{
    QFETCH(QString, formula);
    QFETCH(QString, error);
    QFETCH(QString, reason);
    QFETCH(QString, detail);
    QJsonArray fields = languageFields();
    // Present for all rows, though one row alone refers to it.
    fields.append(obj(R"({"id": "o", "name": "Other", "type": "formula", "formula": "{#f} * 2"})"));
    QuorTableFormulaEngine engine(QString::fromLatin1(kShippedScript));
    const auto r = engine.prepare(formula, objects(fields), "f");
    // The whole map is compared, so a refusal must not also carry a "source" or some other key.
    QMap<QString, QString> expected{{"error", error}, {"reason", reason}};
    if (!detail.isEmpty())
        expected.insert("detail", detail);
    QCOMPARE(r, expected);
}

void TstTableFormula::editableRoundTrip()
{
    QuorTableFormulaEngine engine(QString::fromLatin1(kShippedScript));
    // Holds odd spacing, an escaped brace in a name, and "{Price}" inside quotes, which is text
    // and not a reference.
    const QString editable = QStringLiteral(R"(IF( {Done}, {Odd \} name}*{Price} , "{Price}" ))");
    const QString source = stored(engine, editable);
    // Names become ids marked with #, and the brace in the id is escaped in turn. Spacing and the
    // quoted text stay untouched.
    QCOMPARE(source, QStringLiteral(R"(IF( {#c}, {#odd\}name}*{#p} , "{Price}" ))"));
    QJsonArray fs = languageFields();
    QJsonObject f = fs.last().toObject();
    f.insert(QStringLiteral("formula"), source);
    // Going back gives the text as it was typed, down to the spaces.
    QCOMPARE(engine.expression(f, objects(fs)), editable);

    // Renaming a field keeps the formula; deleting it shows the loss.
    QJsonObject renamed = fs[0].toObject();
    renamed.insert(QStringLiteral("name"), QStringLiteral("Cost"));
    fs[0] = renamed;
    // The reference follows the new name because the stored form holds the id. The quoted
    // "{Price}" stays as it is.
    QCOMPARE(engine.expression(f, objects(fs)), QStringLiteral(R"(IF( {Done}, {Odd \} name}*{Cost} , "{Price}" ))"));
    fs.removeAt(0);
    // Price, the first field, is gone from the list; its reference shows as {#REF!} and the rest
    // of the formula survives.
    QCOMPARE(engine.expression(f, objects(fs)), QStringLiteral(R"(IF( {Done}, {Odd \} name}*{#REF!} , "{Price}" ))"));
    // computeOne uses its own copy of the fields, so the deletion above plays no part: Done is
    // true and 5 * 4 gives 20.
    QCOMPARE(computeOne(engine, source, languageCells()), QJsonValue(20));

    // Two fields with one name: the first other than the formula's own.
    QJsonArray twins = val(R"([{"id": "x1", "name": "Twin", "type": "number"}, {"id": "x2", "name": "Twin", "type": "number"},
                                {"id": "f", "name": "Twin", "type": "formula"}])").toArray();
    // Field "f" is itself called Twin. The name must lead to x1, the first match in the list, and
    // not to the formula's own field.
    QCOMPARE(stored(engine, "{Twin}", twins), QStringLiteral("{#x1}"));
}

void TstTableFormula::dependencyOrderAndCycles()
{
    // "b" stands before "a", which it reads, so computing in list order would go wrong. x and y
    // read each other, z reads y, "g" reads a field that doesn't exist, "s" doesn't parse and "e"
    // has no formula at all.
    const QJsonObject doc = obj(R"({"fields": [
        {"id": "b", "name": "B", "type": "formula", "formula": "{#a} * 10"},
        {"id": "a", "name": "A", "type": "formula", "formula": "{#n} + 1"},
        {"id": "n", "name": "N", "type": "number"},
        {"id": "x", "name": "X", "type": "formula", "formula": "{#y} + 1"},
        {"id": "y", "name": "Y", "type": "formula", "formula": "{#x} + 1"},
        {"id": "z", "name": "Z", "type": "formula", "formula": "{#y} & \"!\""},
        {"id": "g", "name": "G", "type": "formula", "formula": "{#gone} + 1"},
        {"id": "s", "name": "S", "type": "formula", "formula": "1 +"},
        {"id": "e", "name": "E", "type": "formula"}],
      "records": [{"id": "r", "cells": {"n": 4, "e": "stale"}}]})");
    QuorTableFormulaEngine engine(QString::fromLatin1(kShippedScript));
    const QJsonObject cells = engine.records(doc).first().value(u"cells").toObject();
    // From n = 4: a is 4 + 1 = 5, then b is 5 * 10 = 50.
    QCOMPARE(cells.value(u"a"), QJsonValue(5));
    QCOMPARE(cells.value(u"b"), QJsonValue(50));
    QCOMPARE(cells.value(u"x"), QJsonValue("#CYCLE!"));
    QCOMPARE(cells.value(u"y"), QJsonValue("#CYCLE!"));
    // z is not part of the circle but reads from it, and gets the same error instead of a text
    // such as "#CYCLE!!".
    QCOMPARE(cells.value(u"z"), QJsonValue("#CYCLE!"));
    QCOMPARE(cells.value(u"g"), QJsonValue("#REF!"));
    QCOMPARE(cells.value(u"s"), QJsonValue("#ERROR!"));
    // A formula field without a formula has no value, so the old cell is removed rather than
    // shown.
    QVERIFY(!cells.contains(u"e"));
    QCOMPARE(cells.value(u"n"), QJsonValue(4));
}

void TstTableFormula::fieldReferenceButtons()
{
    QuorTableFormulaEngine engine(QString::fromLatin1(kShippedScript));
    const QJsonArray fs = val(R"([{"id": "a", "name": "Price", "type": "number"}, {"id": "b", "name": "", "type": "text"},
                                  {"id": "c", "name": "x}y", "type": "text"}, {"id": "f", "name": "F", "type": "formula"}, {"name": "no id"}])").toArray();
    const auto refs = engine.fieldReferences(objects(fs), "f");
    // Of five fields, the formula's own one and the one without an id are left out.
    QCOMPARE(refs.size(), 3);
    QCOMPARE(refs[0], (QMap<QString, QString>{{"name", "Price"}, {"reference", "{Price}"}}));
    // A nameless field is shown as "Untitled", but its reference keeps the empty name.
    QCOMPARE(refs[1], (QMap<QString, QString>{{"name", "Untitled"}, {"reference", "{}"}}));
    QCOMPARE(refs[2], (QMap<QString, QString>{{"name", "x}y"}, {"reference", "{x\\}y}"}}));
    // A reference button's text prepares back to that field.
    QCOMPARE(stored(engine, refs[2].value("reference"), fs), QStringLiteral("{#c}"));
}

void TstTableFormula::todayDefaultsToTheClock()
{
    QuorTableFormulaEngine engine(QString::fromLatin1(kShippedScript));
    // The raw string needs the J delimiter: the formula's closing bracket followed by a quote
    // would end a plain one too early.
    const QJsonObject doc = obj(R"J({"fields": [{"id": "f", "type": "formula", "formula": "TODAY()"}], "records": [{"id": "r"}]})J");
    const QString today = engine.records(doc).first().value(u"cells").toObject().value(u"f").toString();
    QVERIFY(QuorTableDoc::isValidDateString(today));
    // Midnight may pass between the script's reading of the clock and this one, so a difference of
    // one day is allowed.
    QVERIFY(qAbs(QDate::fromString(today, Qt::ISODate).daysTo(QDate::currentDate())) <= 1);
}

QTEST_MAIN(TstTableFormula)
#include "tst_table_formula.moc"
