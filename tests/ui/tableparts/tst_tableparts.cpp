// The table editor's parts on their own, over a session and a small document:
// choice cells and their popover, chips and the wrap layout, the command bar,
// the column filter editor, the formula editor, the option editor, and import
// and export apart from the backend.
#include "TableEditor/Parts/TableChoiceController.h"
#include "TableEditor/Parts/TableChoicePopover.h"
#include "TableEditor/Parts/TableChoiceStyle.h"
#include "TableEditor/Parts/TableCommandBar.h"
#include "TableEditor/Parts/TableFilterEditor.h"
#include "TableEditor/Parts/TableFormulaEditor.h"
#include "TableEditor/Parts/TableImport.h"
#include "TableEditor/Parts/TableImportPanel.h"
#include "TableEditor/Parts/TableOptionEditor.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/KitIconButton.h"
#include "DesignSystem/ProductDropdown.h"
#include "DesignSystem/SearchField.h"
#include "DesignSystem/Theme.h"
#include "Library/Sheets/SheetParts.h"
#include "Platform/Appearance.h"
#include "Platform/UserSettings.h"
#include "Tables/QuorTableFormula.h"
#include "Tables/QuorTableSession.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"
#include "TestRun.h"

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A fixture that does not parse to an object ends the whole run, because checks made on an empty
// document would say nothing.
QJsonObject obj(const char *json)
{
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray(json));
    if (!d.isObject())
        qFatal("bad fixture: %s", json);
    return d.object();
}

// Parses one JSON value by wrapping it in a list, so bare texts and numbers work too. Empty input
// means an absent cell. Malformed input also ends as undefined, because at(0) of an empty list is
// undefined.
QJsonValue val(const QByteArray &json)
{
    if (json.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    return QJsonDocument::fromJson("[" + json + "]").array().at(0);
}

// The reverse of val(), for comparing cells as text. The value is written inside a list and the
// outer brackets are cut off: ["b"] becomes [["b"]] and then ["b"] again. Object keys come out in
// alphabetical order, so expected texts have to list them that way.
QByteArray compact(const QJsonValue &v)
{
    // Has to come first: put into a list, an undefined value turns into null, and an absent cell
    // would look like one that holds null.
    if (v.isUndefined())
        return "<absent>";
    const QByteArray s = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return s.mid(1, s.size() - 2);
}

// English whatever language the settings hold, so expected texts do not depend on a test that
// switches it.
QString en(L key)
{
    return WorkspaceCopy::t(key, NativeAppLanguage::english);
}

// Fields: t (text), n (number), d (date), c (checkbox), s (select a/b/c), m (multiSelect a/b/c),
// f (formula), i (image). Records r1 and r2.
QJsonObject fixture()
{
    // `s` and `m` use the same choice ids on purpose: an action on one field that reached into the
    // other would show. The formula starts out empty, which the formula tests rely on.
    return obj(R"({"v": 1,
      "fields": [
        {"id": "t", "name": "Title", "type": "text"},
        {"id": "n", "name": "Price", "type": "number"},
        {"id": "d", "name": "Due", "type": "date"},
        {"id": "c", "name": "Done", "type": "checkbox"},
        {"id": "s", "name": "Status", "type": "select", "options": {"choices": [
            {"id": "a", "name": "Red", "color": "red"}, {"id": "b", "name": "Green", "color": "green"},
            {"id": "c", "name": "Orange", "color": "orange"}]}},
        {"id": "m", "name": "Tags", "type": "multiSelect", "options": {"choices": [
            {"id": "a", "name": "Red", "color": "red"}, {"id": "b", "name": "Green", "color": "green"},
            {"id": "c", "name": "Orange", "color": "orange"}]}},
        {"id": "f", "name": "Total", "type": "formula", "formula": ""},
        {"id": "i", "name": "Photo", "type": "image"}],
      "records": [{"id": "r1", "cells": {"t": "one"}}, {"id": "r2", "cells": {"t": "two"}}],
      "views": [{"id": "v", "fieldOrder": ["t", "n", "d", "c", "s", "m", "f", "i"], "hiddenFieldIds": [],
                 "sorts": [], "query": "", "filters": []}]})");
}

// An unknown id gives an empty object, not a failure, so a mistyped id in a test shows up later as
// a field without type or choices.
QJsonObject fieldOf(const QJsonObject &doc, const QString &id)
{
    for (const QJsonObject &f : QuorTableDoc::fields(doc))
        if (f.value(u"id").toString() == id)
            return f;
    return {};
}

// An unknown record and a record without that cell both give undefined, which compact() prints as
// <absent>.
QJsonValue cellOf(const QJsonObject &doc, const QString &recordId, const QString &fieldId)
{
    for (const QJsonObject &r : QuorTableDoc::records(doc))
        if (r.value(u"id").toString() == recordId)
            return r.value(u"cells").toObject().value(fieldId);
    return QJsonValue(QJsonValue::Undefined);
}

QStringList choiceNames(const QJsonObject &doc, const QString &fieldId)
{
    QStringList out;
    for (const QuorTableChoice &c : QuorTableDoc::choices(fieldOf(doc, fieldId)))
        out.append(c.name);
    return out;
}

// Sets up a cell without leaving an undo step, since the document is replaced with false. Tests
// can then count session.past() from zero for the action they check.
void setCell(QuorTableSession &session, const QString &recordId, const QString &fieldId, const QJsonValue &v)
{
    session.replace(
        [&] {
            QJsonObject doc = session.document();
            QuorTableDoc::setCell(doc, recordId, fieldId, v);
            return doc;
        }(),
        false);
}

// Counts every call into the formula script, so a test can tell a repaint that asks the engine.
const char *const kCountingSource = R"(
var engineCallCount = 0;
var countedEditable = editableFormula, countedPrepare = prepareFormula, countedReferences = fieldReferences;
editableFormula = function () { engineCallCount++; return countedEditable.apply(null, arguments); };
prepareFormula = function () { engineCallCount++; return countedPrepare.apply(null, arguments); };
fieldReferences = function () { engineCallCount++; return countedReferences.apply(null, arguments); };
function engineCalls() { return String(engineCallCount); }
)";

// Reads the counter through the engine. The reading function is not among the wrapped ones, so
// asking does not raise the count; -1 marks a failed call and cannot be taken for a count.
int engineCalls(QuorTableFormulaEngine &engine)
{
    const auto v = engine.call(QStringLiteral("engineCalls"), {}, QuorTableFormulaEngine::Shape::String);
    return v ? v->toString().toInt() : -1;
}

} // namespace

class TstTableParts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // Choices
    void selectedIds_data();
    void selectedIds();
    void pickAndRemove_data();
    void pickAndRemove();
    void submitAndCreate_data();
    void submitAndCreate();
    void createBeyondLimitFails();
    void backspace_data();
    void backspace();
    void renameRecolourDelete();
    void reorderTarget_data();
    void reorderTarget();
    void reorderReleasedInPlaceMakesNoStep();
    void popoverFiltersAndOffersCreate();
    void popoverEscapeAndSecondCell();

    // Chips and wrapping
    void wrapLayout_data();
    void wrapLayout();
    void chipRemoveButtonNeedsBoth();
    void colourFallbacks_data();
    void colourFallbacks();

    // Command bar
    void commandBarStates_data();
    void commandBarStates();
    void commandBarSearch();
    void commandBarCompactWhenNarrow();

    // Filter editor
    void filterInitialState_data();
    void filterInitialState();
    void filterCommits_data();
    void filterCommits();

    // Option editor
    void starterNames_data();
    void starterNames();
    void optionEditorEdits();

    // Formula editor
    void formulaEditorAsksEngineOncePerFieldsChange();
    void formulaEditorSaves();
    void formulaFieldIsTheKitsField();

    // Import and export apart from the backend
    void importSizes_data();
    void importSizes();
    void importRefusedWhileReadOnly();
    void linkRules_data();
    void linkRules();
    void importReplacesAndTitles();
    void importOverLimitKeepsTable();
    void imageImport_data();
    void imageImport();
    void imageDataURLLimit();
    void exportWritesOrReports();
    void droppedFiles();

    // Not a check: each part drawn in light and dark into <build>/tests/ui/tableparts/tableparts_render/.
    void renders();

private:
    // Handed out by address to the process-wide settings in initTestCase(), so it has to live as
    // long as the test object does.
    MemoryUserSettings m_settings;
    FixedAppearance m_appearance;
};

// Settings, appearance, theme and motion are fixed once for the whole run, so results do not
// depend on the desktop the tests run on.
void TstTableParts::initTestCase()
{
    UserSettings::setShared(&m_settings);
    Appearance::setShared(&m_appearance);
    Theme::shared().setOverride(false);
    Theme::shared().setReduceMotionOverride(true);
}

void TstTableParts::init()
{
    // Set again before every test and data row, because starterNames() leaves the interface in
    // Chinese after some of its rows.
    m_settings.setValue(NativeLocalization::languageSettingKey, QStringLiteral("en"));
}

// ---- Choices -------------------------------------------------------------------------

void TstTableParts::selectedIds_data()
{
    QTest::addColumn<QString>("fieldId");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("ids");
    // The list is read as it stands: order and repeated ids are kept, and dropping copies is left
    // to the pick.
    QTest::newRow("multi texts") << "m" << QByteArray(R"(["a","b","a"])") << QStringList{"a", "b", "a"};
    // Booleans and numbers are turned into text, while an object has no text form and is skipped:
    // four entries give three ids.
    QTest::newRow("multi mixed") << "m" << QByteArray(R"([true, 3, {"x":1}, "c"])") << QStringList{"true", "3", "c"};
    QTest::newRow("multi not a list") << "m" << QByteArray(R"("a")") << QStringList{};
    // The field has no choice zz, yet the id is returned: the reading does not check it against
    // the field's choices.
    QTest::newRow("select text") << "s" << QByteArray(R"("zz")") << QStringList{"zz"};
    QTest::newRow("select number") << "s" << QByteArray("2") << QStringList{"2"};
    QTest::newRow("select none") << "s" << QByteArray() << QStringList{};
}

void TstTableParts::selectedIds()
{
    QFETCH(QString, fieldId);
    QFETCH(QByteArray, value);
    QFETCH(QStringList, ids);
    QCOMPARE(TableChoiceController::selectedChoiceIds(fieldOf(fixture(), fieldId), val(value)), ids);
}

// An empty `after` stands for a cell that is gone. The two field types differ here: an emptied
// multi-select keeps the list [], an emptied select loses the cell.
void TstTableParts::pickAndRemove_data()
{
    QTest::addColumn<QString>("fieldId");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("staysOpen");
    QTest::newRow("multi pick held drops every copy") << "m" << QByteArray(R"(["a","b","a"])") << false << "a"
                                                      << QByteArray(R"(["b"])") << true;
    QTest::newRow("multi pick new appends") << "m" << QByteArray(R"(["a","b","a"])") << false << "c"
                                            << QByteArray(R"(["a","b","a","c"])") << true;
    QTest::newRow("single pick current clears") << "s" << QByteArray(R"("a")") << false << "a" << QByteArray()
                                                << false;
    QTest::newRow("single pick other replaces") << "s" << QByteArray(R"("a")") << false << "b"
                                                << QByteArray(R"("b")") << false;
    QTest::newRow("multi remove last leaves empty list") << "m" << QByteArray(R"(["a"])") << true << "a"
                                                         << QByteArray("[]") << true;
    // Removing by the chip keeps the popover open, where picking the current choice of a
    // single-select closes it, though both clear the cell.
    QTest::newRow("single remove clears") << "s" << QByteArray(R"("b")") << true << "b" << QByteArray() << true;
}

// Runs one pick or removal through the controller and checks the cell, the signal, the popover and
// the undo history together.
void TstTableParts::pickAndRemove()
{
    QFETCH(QString, fieldId);
    QFETCH(QByteArray, before);
    QFETCH(bool, remove);
    QFETCH(QString, choice);
    QFETCH(QByteArray, after);
    QFETCH(bool, staysOpen);
    QuorTableSession session;
    session.replace(fixture(), false);
    setCell(session, "r1", fieldId, val(before));
    TableChoiceController controller(&session);
    QSignalSpy changed(&controller, &TableChoiceController::changed);
    const bool multiple = fieldId == u"m";
    const QString key = TableChoiceController::popoverKey("r1", fieldId, multiple);
    // The key is the kind, the record and the field, as in m:r1:m. The kind is part of it, and the
    // other popover tests build on the same form.
    QCOMPARE(key, QString(multiple ? "m:r1:" : "s:r1:") + fieldId);
    controller.open(key);
    // The caller works out the selection and passes it in, so it has to be read from the document
    // before the action changes the cell.
    const QStringList selected = TableChoiceController::selectedChoiceIds(fieldOf(session.document(), fieldId),
                                                                          cellOf(session.document(), "r1", fieldId));
    if (remove)
        controller.removeChoice(choice, selected, "r1", fieldId, multiple);
    else
        controller.pickChoice(choice, selected, "r1", fieldId, multiple);
    QCOMPARE(compact(cellOf(session.document(), "r1", fieldId)), after.isEmpty() ? "<absent>" : after);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(controller.openKey().has_value(), staysOpen);
    // The prepared cell left no step, so the one counted here belongs to the pick or removal.
    QCOMPARE(session.past().size(), 1);
}

void TstTableParts::submitAndCreate_data()
{
    QTest::addColumn<QString>("fieldId");
    QTest::addColumn<QString>("draft");
    QTest::addColumn<QStringList>("names");    // the field's choices afterwards
    QTest::addColumn<QStringList>("cellNames"); // the cell's choices afterwards, by name
    QTest::addColumn<bool>("staysOpen");
    // The draft is trimmed to "red", which equals Red with case ignored, so Red is picked and no
    // choice is added.
    QTest::newRow("matching name picks, blanks and case ignored")
        << "m" << "  red " << QStringList{"Red", "Green", "Orange"} << QStringList{"Red"} << true;
    // Being part of Red and Green is not enough to pick one of them: without a whole-name match
    // the draft becomes a choice of its own.
    QTest::newRow("partial name creates") << "m" << "re" << QStringList{"Red", "Green", "Orange", "re"}
                                          << QStringList{"re"} << true;
    QTest::newRow("single create closes") << "s" << "Blue" << QStringList{"Red", "Green", "Orange", "Blue"}
                                          << QStringList{"Blue"} << false;
    QTest::newRow("blank draft does nothing") << "s" << "   " << QStringList{"Red", "Green", "Orange"}
                                              << QStringList{} << true;
}

// Sends one draft and looks at both ends, the field's list of choices and the cell that should
// hold the result.
void TstTableParts::submitAndCreate()
{
    QFETCH(QString, fieldId);
    QFETCH(QString, draft);
    QFETCH(QStringList, names);
    QFETCH(QStringList, cellNames);
    QFETCH(bool, staysOpen);
    QuorTableSession session;
    session.replace(fixture(), false);
    TableChoiceController controller(&session);
    QSignalSpy changed(&controller, &TableChoiceController::changed);
    const bool multiple = fieldId == u"m";
    controller.open(TableChoiceController::popoverKey("r1", fieldId, multiple));
    controller.setDraft(draft);
    controller.submitDraft("r1", fieldId, multiple, {});
    QCOMPARE(choiceNames(session.document(), fieldId), names);
    const QJsonObject field = fieldOf(session.document(), fieldId);
    // A created choice gets an id the test cannot know in advance, so the cell's ids are turned
    // back into names before they are compared.
    QStringList shown;
    for (const QString &id : TableChoiceController::selectedChoiceIds(field, cellOf(session.document(), "r1", fieldId)))
        for (const QuorTableChoice &c : QuorTableDoc::choices(field))
            if (c.id == id)
                shown.append(c.name);
    QCOMPARE(shown, cellNames);
    QCOMPARE(controller.openKey().has_value(), staysOpen);
    // A draft of blanks has to leave no trace: no signal, no step, and the blanks still in the
    // input. For the others, creating a choice and putting it into the cell make one step
    // together.
    const bool acted = !draft.trimmed().isEmpty();
    QCOMPARE(changed.size(), acted ? 1 : 0);
    QCOMPARE(controller.draft().isEmpty(), acted);
    QCOMPARE(session.past().size(), acted ? 1 : 0);
}

void TstTableParts::createBeyondLimitFails()
{
    QuorTableSession session;
    QJsonObject doc = fixture();
    // The fixture has three choices and this adds 97, numbered 3 to 99, which makes exactly the
    // 100 a field may hold.
    for (int i = 3; i < 100; ++i)
        QuorTableDoc::addChoice(doc, "s", QString::number(i));
    session.replace(doc, false);
    TableChoiceController controller(&session);
    QSignalSpy changed(&controller, &TableChoiceController::changed);
    controller.open(TableChoiceController::popoverKey("r1", "s", false));
    controller.setDraft("one more");
    controller.createChoice("r1", "s");
    QCOMPARE(QuorTableDoc::choices(fieldOf(session.document(), "s")).size(), 100);
    QCOMPARE(session.error(), en(L::tableChoiceFailed));
    // The signal comes even though nothing was stored, together with the error text. The draft and
    // the open popover are kept so that the user does not lose what was typed.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(controller.draft(), QStringLiteral("one more"));
    QVERIFY(controller.openKey().has_value());
    QVERIFY(session.past().isEmpty());
}

// `used` is the value backspace() returns: true when it took a choice off, false when the cell was
// left alone.
void TstTableParts::backspace_data()
{
    QTest::addColumn<QString>("fieldId");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("draft");
    QTest::addColumn<bool>("used");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("multi drops the last") << "m" << QByteArray(R"(["a","b"])") << "" << true << QByteArray(R"(["a"])");
    QTest::newRow("single clears") << "s" << QByteArray(R"("a")") << "" << true << QByteArray();
    QTest::newRow("nothing selected") << "s" << QByteArray() << "" << false << QByteArray();
    // With a letter in the input the key belongs to the text, so the selected choice has to
    // survive.
    QTest::newRow("draft typed") << "m" << QByteArray(R"(["a"])") << "x" << false << QByteArray(R"(["a"])");
}

// Calls the controller directly with no popover open. The draft it holds decides whether the key
// acts on the cell.
void TstTableParts::backspace()
{
    QFETCH(QString, fieldId);
    QFETCH(QByteArray, before);
    QFETCH(QString, draft);
    QFETCH(bool, used);
    QFETCH(QByteArray, after);
    QuorTableSession session;
    session.replace(fixture(), false);
    setCell(session, "r1", fieldId, val(before));
    TableChoiceController controller(&session);
    controller.setDraft(draft);
    const QStringList selected = TableChoiceController::selectedChoiceIds(fieldOf(session.document(), fieldId),
                                                                          cellOf(session.document(), "r1", fieldId));
    QCOMPARE(controller.backspace("r1", fieldId, fieldId == u"m", selected), used);
    QCOMPARE(compact(cellOf(session.document(), "r1", fieldId)), after.isEmpty() ? "<absent>" : after);
}

// Walks one choice through its option editor: renaming, recolouring, closing and deleting. The
// later parts build on the earlier ones, so their order matters.
void TstTableParts::renameRecolourDelete()
{
    QuorTableSession session;
    session.replace(fixture(), false);
    setCell(session, "r1", "s", "a");
    setCell(session, "r2", "m", val(R"(["a","b"])"));
    QJsonObject doc = session.document();
    // A filter that names choice a and nothing else, there to show that deleting the choice cleans
    // up the view as well as the cells.
    QuorTableDoc::setFilter(doc, "m", QJsonObject{{"op", "any"}, {"value", QJsonArray{"a"}}});
    session.replace(doc, false);
    TableChoiceController controller(&session);
    // The row as the editor first knew it. commitRename() compares the draft with this name, not
    // with a new reading of the document.
    const QuorTableChoice red{"a", "Red", "red"};

    // A rename to the same name, or to blanks, only closes the editor.
    for (const QString &name : {QStringLiteral("Red"), QStringLiteral("   ")}) {
        controller.startEditing(red);
        QCOMPARE(controller.renameDraft(), QStringLiteral("Red"));
        controller.setRenameDraft(name);
        controller.commitRename(red, "s");
        QVERIFY(!controller.editingId());
    }
    QVERIFY(session.past().isEmpty());

    controller.startEditing(red);
    controller.setRenameDraft(QString(100, u'x'));
    controller.commitRename(red, "s");
    // A name of 100 characters is cut to 80 and stored, not refused.
    QCOMPARE(choiceNames(session.document(), "s").first(), QString(80, u'x'));

    // Recolouring leaves the editor open; an unknown colour is not stored.
    controller.startEditing(red);
    controller.recolour("a", "s", "blue");
    controller.recolour("a", "s", "teal");
    // Blue was accepted and teal came after it, so blue still being there proves that the unknown
    // name was ignored and did not reset the colour.
    QCOMPARE(QuorTableDoc::choices(fieldOf(session.document(), "s")).first().color, QStringLiteral("blue"));
    QCOMPARE(controller.editingId(), std::optional<QString>("a"));

    // Escape closes the option editor first and the popover only on the second press.
    QVERIFY(controller.escape());
    QVERIFY(!controller.escape());

    controller.startEditing(red);
    controller.deleteChoice("a", "s");
    // The same id in another field is a separate choice, so it takes a second call to remove it
    // from the multi-select.
    controller.deleteChoice("a", "m");
    QVERIFY(!controller.editingId());
    QCOMPARE(compact(cellOf(session.document(), "r1", "s")), "<absent>");
    QCOMPARE(compact(cellOf(session.document(), "r2", "m")), "[\"b\"]");
    // With its one choice gone the filter would have an empty list to match, so the whole filter
    // is removed.
    QCOMPARE(compact(QuorTableDoc::view(session.document()).value(u"filters")), "[]");
}

void TstTableParts::reorderTarget_data()
{
    QTest::addColumn<qreal>("dy");
    QTest::addColumn<int>("target");
    // With 18 as half a row, a row is 36 high. 17/36 rounds to 0 and 18/36 to 1; 200/36 rounds to
    // 6, which is held to index 2 in a list of three.
    QTest::newRow("17 down stays") << 17.0 << 0;
    QTest::newRow("18 down, half a row, moves") << 18.0 << 1;
    QTest::newRow("200 down clamps to the last") << 200.0 << 2;
    QTest::newRow("18 up clamps to the first") << -18.0 << 0;
}

// The same distance is put through the calculation, the preview and the stored order, which have
// to agree.
void TstTableParts::reorderTarget()
{
    QFETCH(qreal, dy);
    QFETCH(int, target);
    QCOMPARE(TableChoiceController::reorderTarget(0, dy, 3), target);

    // The preview shows the row where it would drop.
    QuorTableSession session;
    session.replace(fixture(), false);
    TableChoiceController controller(&session);
    // The arguments are the choice, its index at the start, the number of rows and the distance.
    // Nothing is stored yet: the preview is worked out from the drag alone.
    controller.dragMoved("a", 0, 3, dy);
    QStringList order;
    for (const QuorTableChoice &c :
         TableChoiceController::reorderPreview(QuorTableDoc::choices(fieldOf(session.document(), "s")), controller.drag()))
        order.append(c.id);
    QCOMPARE(order.indexOf("a"), target);
    // The release writes the order the preview showed and clears the drag.
    controller.dragEnded("s");
    QVERIFY(!controller.drag());
    QCOMPARE(QuorTableDoc::choices(fieldOf(session.document(), "s")).at(target).id, QStringLiteral("a"));
}

void TstTableParts::reorderReleasedInPlaceMakesNoStep()
{
    QuorTableSession session;
    session.replace(fixture(), false);
    TableChoiceController controller(&session);
    QSignalSpy changed(&controller, &TableChoiceController::changed);
    // 40 down from index 1 points at index 2. The next call says 5, measured from the start and
    // not added on, so the target is index 1 again. Were the two summed, 45 would still round to
    // one row and the release would move the choice.
    controller.dragMoved("b", 1, 3, 40);
    controller.dragMoved("b", 1, 3, 5);
    controller.dragEnded("s");
    QVERIFY(session.past().isEmpty());
    QCOMPARE(changed.size(), 0);
}

// Drives the popover through real key events, so the input, the list it shows and the controller
// behind them are checked as one.
void TstTableParts::popoverFiltersAndOffersCreate()
{
    QuorTableSession session;
    session.replace(fixture(), false);
    TableChoiceController controller(&session);
    controller.open(TableChoiceController::popoverKey("r1", "m", true));
    TableChoicePopover popover(&controller, "r1", "m", true);
    QCOMPARE(popover.shownChoiceIds(), (QStringList{"a", "b", "c"}));
    QVERIFY(popover.hintShown());
    QVERIFY(!popover.createRowShown());

    QTest::keyClicks(popover.input(), "re");
    // The draft matches anywhere in a name with case ignored: Red and Green contain "re", Orange
    // does not.
    QCOMPARE(popover.shownChoiceIds(), (QStringList{"a", "b"}));
    QVERIFY(!popover.hintShown());
    // The create row appears although two choices match, because neither is named exactly "re".
    QVERIFY(popover.createRowShown());

    // Return creates exactly when the create row shows, and the new choice joins the cell.
    QTest::keyClick(popover.input(), Qt::Key_Return);
    QCOMPARE(choiceNames(session.document(), "m").last(), QStringLiteral("re"));
    QCOMPARE(TableChoiceController::selectedChoiceIds(fieldOf(session.document(), "m"),
                                                      cellOf(session.document(), "r1", "m"))
                 .size(),
             1);
    // Creating clears the input and with it the filter, so the list below shows all four choices,
    // not just those that contain "re".
    QVERIFY(popover.input()->text().isEmpty());
    QCOMPARE(popover.shownChoiceIds().size(), 4);

    // Backspace in the empty input takes the choice off again.
    QTest::keyClick(popover.input(), Qt::Key_Backspace);
    // The cell is left as an empty list, as it is when the last choice of a multi-select is
    // removed.
    QCOMPARE(compact(cellOf(session.document(), "r1", "m")), "[]");
}

// Uses real triggers in a shown window and one host for both. Host, controller and session are
// declared after the window, so they are destroyed before the triggers the window owns.
void TstTableParts::popoverEscapeAndSecondCell()
{
    QWidget window;
    window.resize(600, 500);
    // The triggers get no controller: the test opens the host itself and needs them just as places
    // to attach the popover.
    auto *first = new TableChoiceTrigger(nullptr, "r1", "s", &window);
    auto *second = new TableChoiceTrigger(nullptr, "r2", "s", &window);
    first->setGeometry(10, 10, 150, 32);
    second->setGeometry(10, 60, 150, 32);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QuorTableSession session;
    session.replace(fixture(), false);
    TableChoiceController controller(&session);
    TableChoicePopoverHost host(&controller);
    host.openFor(first, std::nullopt, "r1", "s", false);
    QVERIFY(host.panel() && host.panel()->isPresented());
    controller.setDraft("draft");

    // A second trigger takes the one popover over, with a fresh draft.
    host.openFor(second, std::nullopt, "r2", "s", false);
    QCOMPARE(controller.openKey(), std::optional<QString>("s:r2:s"));
    // The draft typed for the first cell must not turn up in the second, where Return would create
    // it.
    QVERIFY(controller.draft().isEmpty());
    QVERIFY(host.panel()->isPresented());

    // Escape with the option editor open closes only the editor.
    controller.startEditing({"a", "Red", "red"});
    // Calls the panel's own Escape handler. True means that something inside used the key and the
    // panel stays; false on the second call means there is nothing left to close inside.
    QVERIFY(host.panel()->options().onEscape());
    QVERIFY(!controller.editingId());
    QVERIFY(!host.panel()->options().onEscape());

    // A pick in a single-select cell closes the popover.
    controller.pickChoice("b", {}, "r2", "s", false);
    QVERIFY(!controller.openKey());
    // The key is cleared at once, but the panel may still be closing or already be deleted, hence
    // the wait and the null check.
    QTRY_VERIFY(!host.panel() || !host.panel()->isPresented());
    QCOMPARE(compact(cellOf(session.document(), "r2", "s")), "\"b\"");
}

// ---- Chips and wrapping --------------------------------------------------------------------

void TstTableParts::wrapLayout_data()
{
    // The gap is 4 in every row, both between chips on a line and between lines.
    QTest::addColumn<QList<QSizeF>>("sizes");
    QTest::addColumn<qreal>("width"); // negative: none proposed
    QTest::addColumn<QList<QPointF>>("origins");
    QTest::addColumn<QSizeF>("size");
    QTest::newRow("no children, width") << QList<QSizeF>{} << 120.0 << QList<QPointF>{} << QSizeF(120, 0);
    QTest::newRow("no children, no width") << QList<QSizeF>{} << -1.0 << QList<QPointF>{} << QSizeF(0, 0);
    // 50 + 4 + 50 is exactly 104, and a chip may touch the edge.
    QTest::newRow("ending on the edge stays") << QList<QSizeF>{{50, 20}, {50, 20}} << 104.0
                                              << QList<QPointF>{{0, 0}, {54, 0}} << QSizeF(104, 20);
    // One less than needed puts the second chip at y = 20 + 4 = 24, which makes the height 24 + 20
    // = 44. The width reported is the 103 proposed, not the 50 in use.
    QTest::newRow("one past the edge wraps") << QList<QSizeF>{{50, 20}, {50, 20}} << 103.0
                                             << QList<QPointF>{{0, 0}, {0, 24}} << QSizeF(103, 44);
    // 50 + 4 + 30 + 4 gives 88, with the gap after the last chip counted in. The height is that of
    // the taller chip.
    QTest::newRow("no width is one row with a trailing gap")
        << QList<QSizeF>{{50, 20}, {30, 26}} << -1.0 << QList<QPointF>{{0, 0}, {54, 0}} << QSizeF(88, 26);
    // The 200 wide chip gets a line of its own and sticks out. The lines start at 0, 24 and 48, so
    // the height is 68, while the width stays at the proposed 100.
    QTest::newRow("too wide sits alone, never squeezed")
        << QList<QSizeF>{{10, 20}, {200, 20}, {10, 20}} << 100.0 << QList<QPointF>{{0, 0}, {0, 24}, {0, 48}}
        << QSizeF(100, 68);
}

// Turns a negative width into "none proposed" and compares the corners as a whole list, so a
// missing or extra frame fails as well as a misplaced one.
void TstTableParts::wrapLayout()
{
    QFETCH(QList<QSizeF>, sizes);
    QFETCH(qreal, width);
    QFETCH(QList<QPointF>, origins);
    QFETCH(QSizeF, size);
    const auto a = WrapLayout::arrange(sizes, width < 0 ? std::nullopt : std::optional<qreal>(width), 4);
    QList<QPointF> got;
    for (int i = 0; i < a.frames.size(); ++i) {
        got.append(a.frames.at(i).topLeft());
        QCOMPARE(a.frames.at(i).size(), sizes.at(i));
    }
    QCOMPARE(got, origins);
    QCOMPARE(a.size, size);
}

// A label without an action would give a dead button, and an action without a label a button with
// no name for assistive tools, so either one alone shows none.
void TstTableParts::chipRemoveButtonNeedsBoth()
{
    int removed = 0;
    TableChoiceChip labelOnly("Red", DS::danger(), QStringLiteral("Remove"), {});
    TableChoiceChip actionOnly("Red", DS::danger(), std::nullopt, [&] { ++removed; });
    TableChoiceChip both("Red", DS::danger(), QStringLiteral("Remove"), [&] { ++removed; });
    QVERIFY(!labelOnly.hasRemoveButton());
    QVERIFY(!actionOnly.hasRemoveButton());
    QVERIFY(both.hasRemoveButton());
    QCOMPARE(both.removeButton()->accessibleName(), QStringLiteral("Remove"));
    both.removeButton()->click();
    // The counter is shared with the chip that has an action but no button, so exactly 1 also
    // shows that the other one was not run.
    QCOMPARE(removed, 1);
}

void TstTableParts::colourFallbacks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("isGray");
    QTest::newRow("gray") << "gray" << "Gray" << true;
    QTest::newRow("red") << "red" << "Red" << false;
    // Names are matched with their case, so "Red" is as unknown as an empty name and takes the
    // gray label and accent.
    QTest::newRow("capital Red is unknown") << "Red" << "Gray" << true;
    QTest::newRow("empty") << "" << "Gray" << true;
}

void TstTableParts::colourFallbacks()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    QFETCH(bool, isGray);
    QCOMPARE(tableChoiceColorLabel(name), label);
    // Checked in both directions: the known red must not come out in the secondary colour that
    // gray and unknown names share.
    QCOMPARE(tableChoiceAccent(name) == DS::secondary(), isGray);
}

// ---- Command bar ----------------------------------------------------------------------------

void TstTableParts::commandBarStates_data()
{
    QTest::addColumn<QByteArray>("view");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("count");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<QString>("emptyMessage"); // empty: no empty state
    QTest::newRow("empty table") << QByteArray(R"({"fieldOrder":["t"]})") << 0 << "0 of 0 records" << false << false
                                 << en(L::tableEmpty);
    QTest::newRow("filter hides all")
        << QByteArray(R"({"fieldOrder":["t"],"filters":[{"fieldId":"t","op":"contains","value":"zzz"}]})") << 2
        << "0 of 2 records" << true << false << en(L::tableNoMatches);
    // Blanks match every record, but the query is not empty, so the bar still offers to clear it.
    QTest::newRow("blank query counts as filtering, hides nothing")
        << QByteArray(R"({"fieldOrder":["t"],"query":"   "})") << 2 << "2 of 2 records" << true << false << QString();
    QTest::newRow("sorted") << QByteArray(R"({"fieldOrder":["t"],"sorts":[{"fieldId":"t","direction":"asc"}]})") << 2
                            << "2 of 2 records" << false << true << QString();
}

// Builds the table from the fixture, with its records cut to the wanted number and its view
// replaced by the row's, and then reads the bar and its empty state.
void TstTableParts::commandBarStates()
{
    QFETCH(QByteArray, view);
    QFETCH(int, records);
    QFETCH(QString, count);
    QFETCH(bool, filtered);
    QFETCH(bool, sorted);
    QFETCH(QString, emptyMessage);
    QJsonObject doc = fixture();
    QJsonArray rs = doc.value(u"records").toArray();
    while (rs.size() > records)
        rs.removeLast();
    doc.insert("records", rs);
    doc.insert("views", QJsonArray{QJsonDocument::fromJson(view).object()});
    QuorTableSession session;
    session.replace(doc, false);
    TableCommandBar bar(&session);
    bar.resize(900, 300);
    bar.show();
    QSignalSpy changed(&bar, &TableCommandBar::changed);
    QCOMPARE(bar.countText(), count);
    QCOMPARE(TableCommandBar::isFiltered(doc), filtered);
    QCOMPARE(TableCommandBar::isSorted(doc), sorted);
    // isVisibleTo() asks whether the button is shown within the bar, whatever the state of the
    // window around it.
    QCOMPARE(bar.clearButton()->isVisibleTo(&bar), filtered);
    QCOMPARE(bar.emptyMessage()->isVisibleTo(&bar), !emptyMessage.isEmpty());
    if (emptyMessage.isEmpty())
        return;
    QCOMPARE(bar.emptyMessage()->text(), emptyMessage);
    // One button serves both empty states: where a filter hides the rows it clears the filter, and
    // where there are no rows it adds one.
    QCOMPARE(bar.emptyAction()->text(), en(filtered ? L::tableClearFilters : L::tableAddRow));
    bar.emptyAction()->click();
    QCOMPARE(changed.size(), 1);
    if (filtered) {
        QVERIFY(!TableCommandBar::isFiltered(session.document()));
        QCOMPARE(bar.countText(), QStringLiteral("2 of 2 records"));
    } else {
        // The added row is counted at once, which shows that the bar reads its own change back
        // from the session.
        QCOMPARE(bar.countText(), QStringLiteral("1 of 1 records"));
    }
}

// Types into the real search field and follows the query into the session, the count and the undo
// buttons.
void TstTableParts::commandBarSearch()
{
    QuorTableSession session;
    session.replace(fixture(), false);
    TableCommandBar bar(&session);
    bar.resize(900, 300);
    bar.show();
    QVERIFY(!bar.undoButton()->isEnabled());
    QSignalSpy changed(&bar, &TableCommandBar::changed);

    // Keystrokes within a second are one undo step.
    QTest::keyClicks(bar.searchField()->lineEdit(), "twoxx");
    // Each key sends its own signal, so the grid can follow the typing, while the history gains a
    // single step. Neither "one" nor "two" contains "twoxx", hence the 0.
    QCOMPARE(changed.size(), 5);
    QCOMPARE(session.past().size(), 1);
    QCOMPARE(bar.countText(), QStringLiteral("0 of 2 records"));
    QVERIFY(bar.undoButton()->isEnabled());
    bar.undoButton()->click();
    QCOMPARE(session.query(), QString());
    // The undo goes through the session, and the field has to follow it, or it would show a query
    // that no longer filters.
    QCOMPARE(bar.searchField()->text(), QString());
    QCOMPARE(bar.countText(), QStringLiteral("2 of 2 records"));
    QVERIFY(bar.redoButton()->isEnabled());

    // The field keeps the whole text; the view stores and filters by its first 200 characters.
    const QString longText = QString(250, u'a');
    bar.searchField()->lineEdit()->setText(longText);
    QCOMPARE(bar.searchField()->text(), longText);
    // The two lengths differ on purpose: were the stored text put back into the field, the last 50
    // characters would vanish while the user types.
    QCOMPARE(QuorTableDoc::view(session.document()).value(u"query").toString(), QString(200, u'a'));
}

// Narrows the bar and widens it again, since the compact form has to follow the width in both
// directions and not stick.
void TstTableParts::commandBarCompactWhenNarrow()
{
    QuorTableSession session;
    session.replace(fixture(), false);
    TableCommandBar bar(&session);
    bar.resize(900, 300);
    bar.show();
    QVERIFY(!bar.compact());
    bar.resize(200, 300);
    QVERIFY(bar.compact());
    QVERIFY(bar.moreMenu()->isVisibleTo(&bar));
    bar.resize(900, 300);
    QVERIFY(!bar.compact());
}

// ---- Filter editor ----------------------------------------------------------------------------

void TstTableParts::filterInitialState_data()
{
    QTest::addColumn<QByteArray>("filter");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("none") << QByteArray() << "eq" << "" << QStringList{};
    // The number is shown as the user would type it, 5 and not 5.0.
    QTest::newRow("number") << QByteArray(R"({"op":"gt","value":5})") << "gt" << "5" << QStringList{};
    QTest::newRow("fraction") << QByteArray(R"({"op":"lt","value":2.5})") << "lt" << "2.5" << QStringList{};
    // An operator that is not a text falls back to eq, while the value beside it is still used.
    QTest::newRow("op not a text") << QByteArray(R"({"op":3,"value":"x"})") << "eq" << "x" << QStringList{};
    // Ids are read as in a cell: true and 3 turn into text and null is dropped. A list leaves the
    // text input empty.
    QTest::newRow("mixed choice list") << QByteArray(R"({"op":"any","value":["a",true,3,null]})") << "any" << ""
                                       << QStringList{"a", "true", "3"};
}

// Feeds a stored filter, or none at all, into the static reading, so no editor or session is
// needed.
void TstTableParts::filterInitialState()
{
    QFETCH(QByteArray, filter);
    QFETCH(QString, op);
    QFETCH(QString, text);
    QFETCH(QStringList, ids);
    const auto initial = TableFilterEditor::initialState(
        filter.isEmpty() ? std::nullopt : std::optional<QJsonObject>(QJsonDocument::fromJson(filter).object()));
    QCOMPARE(initial.op, op);
    QCOMPARE(initial.text, text);
    QCOMPARE(initial.choiceIds, ids);
}

// Each row: a field, a stored filter to start from, a list of user steps, the stored filters afterwards.
// Steps: "text:<t>", "op:<o>", "date:<yyyy-MM-dd>" or "date:" to clear, "check:<v>", "choice:<id>".
void TstTableParts::filterCommits_data()
{
    // `writes` counts signals, not changes to the document: a step that removes a filter which is
    // not there is counted too.
    QTest::addColumn<QString>("fieldId");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("filters");
    QTest::addColumn<int>("writes");
    // The blank is kept because it may be part of what is searched for. A text that is nothing but
    // blanks, as in the next row, removes the filter.
    QTest::newRow("text keeps a leading blank") << "t" << QByteArray() << QStringList{"text: ab"}
                                                << QByteArray(R"([{"fieldId":"t","op":"contains","value":" ab"}])") << 1;
    QTest::newRow("text of blanks removes") << "t" << QByteArray(R"({"op":"contains","value":"x"})")
                                            << QStringList{"text:  \t"} << QByteArray("[]") << 1;
    // "12,5" is no number here. The editor waits for a valid text and does not store a guess such
    // as 12 or 125.
    QTest::newRow("decimal comma writes nothing") << "n" << QByteArray() << QStringList{"text:12,5"} << QByteArray("[]")
                                                  << 0;
    // The operator comes first, with no number yet, and counts as a write that stores nothing. The
    // text then stores 1e3 as the number 1000.
    QTest::newRow("exponent") << "n" << QByteArray() << QStringList{"op:gt", "text:1e3"}
                              << QByteArray(R"([{"fieldId":"n","op":"gt","value":1000}])") << 2;
    // 1e999 is beyond a double and would become infinity, which JSON cannot hold, so it is treated
    // like a text that is no number.
    QTest::newRow("infinity writes nothing") << "n" << QByteArray() << QStringList{"text:1e999"} << QByteArray("[]")
                                             << 0;
    QTest::newRow("op with empty text removes") << "n" << QByteArray(R"({"op":"gt","value":5})")
                                                << QStringList{"text:", "op:lt"} << QByteArray("[]") << 2;
    // An operator the selector does not offer may already be stored. Typing a value must not
    // replace it with one from the list.
    QTest::newRow("stored op outside the selector is kept")
        << "n" << QByteArray(R"({"op":"empty","value":""})") << QStringList{"text:7"}
        << QByteArray(R"([{"fieldId":"n","op":"empty","value":7}])") << 1;
    QTest::newRow("date picked") << "d" << QByteArray() << QStringList{"op:before", "date:2026-03-04"}
                                 << QByteArray(R"([{"fieldId":"d","op":"before","value":"2026-03-04"}])") << 2;
    QTest::newRow("date cleared") << "d" << QByteArray(R"({"op":"eq","value":"2026-01-01"})") << QStringList{"date:"}
                                  << QByteArray("[]") << 1;
    QTest::newRow("checkbox checked") << "c" << QByteArray() << QStringList{"check:true"}
                                      << QByteArray(R"([{"fieldId":"c","op":"is","value":true}])") << 1;
    QTest::newRow("checkbox dash removes") << "c" << QByteArray(R"({"op":"is","value":false})")
                                           << QStringList{"check:"} << QByteArray("[]") << 1;
    // The ids are stored in the order they were ticked, b before a, not in the order of the
    // field's choices.
    QTest::newRow("choices in ticking order") << "s" << QByteArray() << QStringList{"choice:b", "choice:a"}
                                              << QByteArray(R"([{"fieldId":"s","op":"any","value":["b","a"]}])") << 2;
    QTest::newRow("unticking the last removes") << "m" << QByteArray(R"({"op":"any","value":["a"]})")
                                                << QStringList{"choice:a"} << QByteArray("[]") << 1;
}

// Plays the row's steps on one editor and compares the whole stored filter list, so a filter left
// over on the field would show.
void TstTableParts::filterCommits()
{
    QFETCH(QString, fieldId);
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, filters);
    QFETCH(int, writes);
    QJsonObject doc = fixture();
    // Put into the document before the session takes it, so the starting filter is neither a write
    // nor an undo step.
    if (!stored.isEmpty())
        QuorTableDoc::setFilter(doc, fieldId, QJsonDocument::fromJson(stored).object());
    QuorTableSession session;
    session.replace(doc, false);
    TableFilterEditor editor(&session, fieldOf(doc, fieldId), fieldId, false);
    QSignalSpy changed(&editor, &TableFilterEditor::changed);
    for (const QString &step : steps) {
        const QString kind = step.section(u':', 0, 0);
        // Takes all that follows the first colon, unchanged: "text: ab" gives " ab" with its
        // blank, and "date:" gives an empty text, which clears the date.
        const QString arg = step.section(u':', 1);
        if (kind == u"text")
            editor.setText(arg);
        else if (kind == u"op")
            editor.setOp(arg);
        else if (kind == u"date")
            editor.setDate(arg.isEmpty() ? std::nullopt : std::optional<QDate>(QDate::fromString(arg, Qt::ISODate)));
        else if (kind == u"check")
            editor.setCheckbox(arg);
        else if (kind == u"choice")
            editor.toggleChoice(arg);
    }
    QCOMPARE(compact(QuorTableDoc::view(session.document()).value(u"filters")), filters);
    QCOMPARE(changed.size(), writes);
    // Every write is its own undo step.
    QVERIFY(session.past().size() <= writes);
}

// ---- Option editor ---------------------------------------------------------------------------

void TstTableParts::starterNames_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("status with blanks") << "en" << "  Status " << QStringList{"Not started", "In progress", "Done"};
    QTest::newRow("capitals") << "en" << "STATUS" << QStringList{"Not started", "In progress", "Done"};
    // The Chinese word for status is recognised under an English interface too. The field's name
    // decides which set is used, and the interface decides its language.
    QTest::newRow("chinese status") << "en" << "状态" << QStringList{"Not started", "In progress", "Done"};
    QTest::newRow("other") << "en" << "Tags" << QStringList{"Option 1", "Option 2", "Option 3"};
    QTest::newRow("chinese interface") << "zh-CN" << "进度" << QStringList{"未开始", "进行中", "已完成"};
    QTest::newRow("chinese interface, other") << "zh-CN" << "x" << QStringList{"选项 1", "选项 2", "选项 3"};
}

// Changes the language setting and then asks the static function, which shows that the setting is
// read at the call and not kept from the start.
void TstTableParts::starterNames()
{
    QFETCH(QString, language);
    QFETCH(QString, name);
    QFETCH(QStringList, names);
    m_settings.setValue(NativeLocalization::languageSettingKey, language);
    QCOMPARE(TableOptionEditor::starterOptionNames(QJsonObject{{"name", name}}), names);
}

// Works on the row's own line edit with real keys, then through the editor's methods. The signal
// count at the end covers all of it.
void TstTableParts::optionEditorEdits()
{
    QuorTableSession session;
    session.replace(fixture(), false);
    setCell(session, "r1", "s", "a");
    setCell(session, "r1", "m", val(R"(["a","b"])"));
    TableOptionEditor editor(&session, "s");
    QSignalSpy changed(&editor, &TableOptionEditor::changed);
    QCOMPARE(editor.rowIds(), (QStringList{"a", "b", "c"}));

    // Letter by letter: one step per letter; the emptied name is not stored.
    auto *name = editor.rowFor("b")->findChild<QLineEdit *>("name");
    QVERIFY(name);
    name->setFocus();
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Delete);
    QTest::keyClicks(name, "Go");
    QCOMPARE(choiceNames(session.document(), "s").at(1), QStringLiteral("Go"));
    // Emptying the name with Delete left no step, so the two counted are for "G" and "Go".
    QCOMPARE(session.past().size(), 2);
    QTest::keyClick(name, Qt::Key_Backspace);
    QTest::keyClick(name, Qt::Key_Backspace);
    // The second Backspace empties the field, but the document keeps the last name that was not
    // empty.
    QCOMPARE(choiceNames(session.document(), "s").at(1), QStringLiteral("G"));
    QCOMPARE(name->text(), QString());

    editor.recolour("b", "red");
    QCOMPARE(QuorTableDoc::choices(fieldOf(session.document(), "s")).at(1).color, QStringLiteral("red"));
    editor.remove("a");
    QCOMPARE(editor.rowIds(), (QStringList{"b", "c"}));
    QCOMPARE(compact(cellOf(session.document(), "r1", "s")), "<absent>");
    // Delete, G, o, two Backspaces, the recolour and the removal make seven. The two edits that
    // emptied the name signal as well, though they store nothing.
    QCOMPARE(changed.size(), 7);

    // A text field has no choices, and the editor answers with no rows.
    TableOptionEditor none(&session, "t");
    QVERIFY(none.rowIds().isEmpty());
}

// ---- Formula editor -----------------------------------------------------------------------------

void TstTableParts::formulaEditorAsksEngineOncePerFieldsChange()
{
    // The extra source is handed to the engine along with its script and wraps three of its
    // functions, so each use of one of them is counted.
    QuorTableFormulaEngine engine(QStringLiteral(":/scripts/formula.js"), QString::fromUtf8(kCountingSource));
    QVERIFY(engine.isLoaded());
    QuorTableSession session;
    session.replace(fixture(), false);
    TableFormulaEditor editor(&session, fieldOf(session.document(), "f"), "f", engine);
    editor.resize(400, 200);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const int afterOpen = engineCalls(engine);
    QCOMPARE(afterOpen, 2); // the editable expression and the references

    // repaint() draws at once, without waiting for the event loop, so a call made while painting
    // would be in the count read below.
    for (int i = 0; i < 3; ++i)
        editor.repaint();
    QTest::keyClicks(editor.sourceField(), "1+");
    QCOMPARE(engineCalls(engine), afterOpen);

    // An edit of the records leaves the fields alone: still no call.
    setCell(session, "r1", "t", "changed");
    // The records change by both roads, a replaced document above and a mutation here, and neither
    // may lead back to the engine.
    session.mutate(std::nullopt, [](QJsonObject &doc) { QuorTableDoc::setCell(doc, "r2", "t", "x"); });
    QCOMPARE(engineCalls(engine), afterOpen);

    // A renamed field is asked once more.
    session.mutate(std::nullopt, [](QJsonObject &doc) { QuorTableDoc::renameField(doc, "n", "Cost"); });
    // Both questions are asked again, the expression and the references, since each shows field
    // names.
    QCOMPARE(engineCalls(engine), afterOpen + 2);
}

// One editor goes from a refused formula to a stored one, and a second editor then reads back what
// was stored.
void TstTableParts::formulaEditorSaves()
{
    QuorTableFormulaEngine engine(QStringLiteral(":/scripts/formula.js"));
    QuorTableSession session;
    session.replace(fixture(), false);
    TableFormulaEditor editor(&session, fieldOf(session.document(), "f"), "f", engine);
    QSignalSpy changed(&editor, &TableFormulaEditor::changed);
    // The field's formula is empty and so is the input: there is nothing to save.
    QVERIFY(!editor.canSave());
    QVERIFY(!editor.references().isEmpty());
    QVERIFY(editor.referenceMenu());

    // A rejected text shows the reason and writes nothing; the next keystroke clears the line.
    editor.setSource("ROUND(");
    // Saving is offered as soon as the text differs from the stored one. Whether it is valid is
    // found out by save().
    QVERIFY(editor.canSave());
    editor.save();
    QVERIFY(editor.error());
    QVERIFY(editor.errorLabel()->isVisibleTo(&editor));
    QCOMPARE(editor.errorLabel()->text(), en(L::tableFormulaInvalid) + " (" + en(L::tableFormulaEndsEarly) + ")");
    // A reason the tables do not know shows the engine's own text.
    QCOMPARE(TableFormulaEditor::refusalText({{"error", "#ERROR!"}}), QStringLiteral("#ERROR!"));
    // A known reason takes its own sentence, with the detail filled in, and not the engine's
    // English text.
    QCOMPARE(TableFormulaEditor::refusalText({{"error", "Unknown field: Cost"}, {"reason", "unknownField"}, {"detail", "Cost"}}),
             en(L::tableFormulaUnknownField).replace("{detail}", "Cost"));
    QVERIFY(session.past().isEmpty());
    QCOMPARE(changed.size(), 0);
    editor.setSource("1 + ");
    QVERIFY(!editor.error());

    // A reference is appended at the end, wherever the caret stands.
    editor.sourceField()->setCursorPosition(0);
    const QString reference = editor.references().first().value("reference");
    // Takes an index into references(). With "1 + " in the field the result is that text followed
    // by the reference, although the caret was moved to the front.
    editor.insertReference(0);
    QCOMPARE(editor.source(), "1 + " + reference);

    editor.save();
    QVERIFY(!editor.error());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(session.past().size(), 1);
    const QString stored = fieldOf(session.document(), "f").value(u"formula").toString();
    QVERIFY(!stored.isEmpty());
    // The stored form need not be what was typed, so the engine turns it back into the editable
    // expression before the two are compared.
    QCOMPARE(engine.expression(fieldOf(session.document(), "f"), QuorTableDoc::fields(session.document())),
             editor.source());

    // Typing the stored expression back disables the save again.
    TableFormulaEditor fresh(&session, fieldOf(session.document(), "f"), "f", engine);
    // A new editor starts from the stored formula. Showing the same text proves that storing and
    // reading back lose nothing.
    QCOMPARE(fresh.source(), editor.source());
    QVERIFY(!fresh.canSave());
    QVERIFY(!fresh.saveButton()->isEnabled());
}

// ---- Import and export apart from the backend -------------------------------------------------------

namespace {

// Takes the place of the backend's import: it counts the calls, keeps what was sent and answers
// with a CSV text of one heading line and one record.
struct FakeImporter {
    int calls = 0;
    std::optional<QString> url;
    std::optional<QByteArray> xlsx;
    QString answer = QStringLiteral("Name,Qty\nTea,2\n");

    // The function returned points back at this object, so the fake has to outlive the controller
    // that uses it. The tests declare it first for that reason.
    TableImportController::Importer importer()
    {
        return [this](std::optional<QString> u, std::optional<QByteArray> x) -> QCoro::Task<QString> {
            ++calls;
            url = u;
            xlsx = x;
            co_return answer;
        };
    }
};

// Replaces a file of the same name. The bytes are flushed when the QFile goes out of scope on
// return, so callers find the file complete.
QString writeFile(QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write fixture");
    f.write(bytes);
    return f.fileName();
}

} // namespace

void TstTableParts::importSizes_data()
{
    QTest::addColumn<QString>("name");
    // A size of -1 is a sign for the test to write bytes that are not valid UTF-8 instead of a run
    // of x.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("error");
    // 8388608 is 8 × 1024 × 1024. The limit itself is allowed and the next byte is not.
    QTest::newRow("exactly 8 MiB is sent") << "Budget.xlsx" << qint64(8388608) << true << QString();
    QTest::newRow("one byte more is refused") << "Budget.xlsx" << qint64(8388609) << false << en(L::tableTooBig);
    QTest::newRow("capital XLS is a workbook") << "Old.XLS" << qint64(10) << true << QString();
    QTest::newRow("empty file is not called too large") << "empty.csv" << qint64(0) << false
                                                        << en(L::tableImportFailed);
    // The name alone decides here: the ten bytes inside are never looked at.
    QTest::newRow("numbers file only hints") << "Sheet.numbers" << qint64(10) << false << en(L::tableNumbersHint);
    QTest::newRow("text that is not UTF-8") << "bad.csv" << qint64(-1) << false << en(L::tableImportFailed);
}

// Imports one file and checks the result, the number of calls to the importer, the error text and
// the importing flag.
void TstTableParts::importSizes()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(bool, sent);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = writeFile(dir, name, size < 0 ? QByteArray("a,\xff\xfe\n") : QByteArray(size, 'x'));
    QuorTableSession session;
    session.replace(fixture(), false);
    FakeImporter fake;
    TableImportController controller(&session, fake.importer());
    QSignalSpy importing(&controller, &TableImportController::importingChanged);
    const auto outcome = run(controller.importFile(path));
    // A refusal is an ordinary answer of false together with an error on the session, not an
    // exception out of the coroutine.
    QVERIFY(outcome.ok());
    QCOMPARE(*outcome.value, sent);
    QCOMPARE(fake.calls, sent ? 1 : 0);
    if (sent)
        QCOMPARE(fake.xlsx->size(), size);
    QCOMPARE(session.error(), error);
    QVERIFY(!controller.importing());
    // The Numbers hint comes before anything is read: importing never starts.
    QCOMPARE(importing.size(), name.endsWith(".numbers") ? 0 : 2);
}

// All three sources are valid, a CSV file, a link and an image, so being read-only is what has to
// stop them.
void TstTableParts::importRefusedWhileReadOnly()
{
    QTemporaryDir dir;
    const QString csv = writeFile(dir, "a.csv", "Name\nx\n");
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(dir.filePath("p.png")));
    // Read-only as the screen says it (loading, conflict) or as the session holds it.
    for (const bool viaSession : {false, true}) {
        QuorTableSession session;
        session.replace(fixture(), false);
        const QJsonObject before = session.document();
        FakeImporter fake;
        TableImportController controller(&session, fake.importer());
        if (viaSession)
            session.setReadOnly(true);
        else
            controller.setReadOnly(true);
        // Either source is enough to make the controller answer read-only.
        QVERIFY(controller.readOnly());
        controller.setUrl("https://example.com/a.csv");
        QVERIFY(!*run(controller.importFile(csv)).value);
        QVERIFY(!*run(controller.importURL()).value);
        QVERIFY(!*run(controller.importImage("r1", "i", dir.filePath("p.png"))).value);
        QCOMPARE(session.document(), before);
        QCOMPARE(fake.calls, 0);
    }
}

// An empty `sent` means that the link is refused before the importer is called.
void TstTableParts::linkRules_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent"); // empty: refused
    QTest::addColumn<QString>("error");
    // Blanks around the link are dropped and the scheme is compared without case, but the link is
    // sent as it was typed.
    QTest::newRow("leading blanks and capital scheme") << "  HTTPS://docs.example.com/s" << "HTTPS://docs.example.com/s"
                                                       << QString();
    QTest::newRow("plain http refused") << "http://example.com/a.csv" << QString() << en(L::tableImportFailed);
    QTest::newRow("empty refused") << "" << QString() << en(L::tableImportFailed);
    QTest::newRow("numbers share link") << "https://www.icloud.com/numbers/0abc" << QString() << en(L::tableNumbersHint);
    QTest::newRow("cut to 2048") << "https://e.com/" + QString(3000, u'a') << "https://e.com/" + QString(2034, u'a')
                                 << QString();
}

// Follows one typed link to the importer and then checks what the panel keeps of it.
void TstTableParts::linkRules()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QFETCH(QString, error);
    QuorTableSession session;
    session.replace(fixture(), false);
    FakeImporter fake;
    TableImportController controller(&session, fake.importer());
    controller.setShowImport(true);
    controller.setUrl(typed);
    const bool applied = *run(controller.importURL()).value;
    QCOMPARE(applied, !sent.isEmpty());
    QCOMPARE(fake.calls, sent.isEmpty() ? 0 : 1);
    if (!sent.isEmpty()) {
        QCOMPARE(*fake.url, sent);
        QVERIFY(!fake.xlsx);
        // Success empties the link and closes the panel. A refusal leaves both as they were, so
        // the user can correct what was typed.
        QVERIFY(controller.url().isEmpty());
        QVERIFY(!controller.showImport());
        // A link import leaves the title alone.
        QVERIFY(session.title().isEmpty());
    } else {
        QCOMPARE(controller.url(), typed);
        QVERIFY(controller.showImport());
    }
    QCOMPARE(session.error(), error);
}

// Imports the same file twice. The file's content does not matter, because the fake importer
// answers with its own CSV.
void TstTableParts::importReplacesAndTitles()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "Budget.xlsx", "PK");
    QuorTableSession session;
    session.replace(fixture(), false);
    FakeImporter fake;
    TableImportController controller(&session, fake.importer());
    controller.setShowImport(true);
    QSignalSpy save(&controller, &TableImportController::saveRequested);
    QVERIFY(*run(controller.importFile(path)).value);
    // The session had no title, so it takes the file's name without the extension.
    QCOMPARE(session.title(), QStringLiteral("Budget"));
    QCOMPARE(QuorTableDoc::records(session.document()).size(), 1);
    QCOMPARE(save.size(), 1);
    QVERIFY(!controller.showImport());
    QCOMPARE(session.past().size(), 1);

    // A second import of the same text replaces again (fresh ids) and keeps the title it has.
    session.setTitle("Kept");
    QVERIFY(*run(controller.importFile(path)).value);
    QCOMPARE(session.title(), QStringLiteral("Kept"));
    // One step for each import: setting the title in between added none.
    QCOMPARE(session.past().size(), 2);
}

// The refusal comes after the importer has answered, when the session will not take the document,
// so the old table has to be intact.
void TstTableParts::importOverLimitKeepsTable()
{
    QuorTableSession session;
    session.replace(fixture(), false);
    const QJsonObject before = session.document();
    FakeImporter fake;
    // Over the session's 2,000,000-byte limit once parsed.
    QString big = QStringLiteral("A\n");
    const QString line = QString(1200, u'x') + u'\n';
    // 2000 lines of 1201 characters make 2,402,000 in the text alone, already more than the limit
    // before any JSON is added around them.
    for (int i = 0; i < 2000; ++i)
        big += line;
    fake.answer = big;
    TableImportController controller(&session, fake.importer());
    controller.setShowImport(true);
    controller.setUrl("https://example.com/big.csv");
    QVERIFY(!*run(controller.importURL()).value);
    QCOMPARE(session.document(), before);
    // The screen had set no refusal text: the failure is still named, not reported as success.
    QCOMPARE(session.error(), en(L::tableTooBig));
    QVERIFY(controller.showImport());
    QVERIFY(!controller.importing());
}

void TstTableParts::imageImport_data()
{
    QTest::addColumn<QSize>("fullSize");
    QTest::addColumn<QSize>("stored");
    // The longer side is brought to 960 and the other follows: 2000 × 960 / 3000 = 640.
    QTest::newRow("landscape photo") << QSize(3000, 2000) << QSize(960, 640);
    QTest::newRow("portrait") << QSize(500, 1920) << QSize(250, 960);
    // Neither side passes 960, so nothing is enlarged.
    QTest::newRow("small keeps its size") << QSize(500, 300) << QSize(500, 300);
    // 2 × 960 / 4000 is 0.48 and would round to no height at all, so at least one pixel is kept.
    QTest::newRow("sliver keeps a pixel") << QSize(4000, 2) << QSize(960, 1);
}

// Saves a PNG, imports it into an image cell and decodes what was stored, so the size and the
// colours of the result are checked, not just the call.
void TstTableParts::imageImport()
{
    QFETCH(QSize, fullSize);
    QFETCH(QSize, stored);
    QTemporaryDir dir;
    QImage image(fullSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QVERIFY(image.save(dir.filePath("shot.png")));
    QuorTableSession session;
    session.replace(fixture(), false);
    FakeImporter fake;
    TableImportController controller(&session, fake.importer());
    QSignalSpy save(&controller, &TableImportController::saveRequested);
    QVERIFY(*run(controller.importImage("r1", "i", dir.filePath("shot.png"))).value);
    const QJsonObject cell = cellOf(session.document(), "r1", "i").toObject();
    QCOMPARE(cell.value(u"name").toString(), QStringLiteral("shot.png"));
    const QString src = cell.value(u"src").toString();
    QVERIFY(src.startsWith("data:image/jpeg;base64,"));
    // The prefix data:image/jpeg;base64, is 23 characters long, and the base64 text starts right
    // after it.
    const QImage decoded = QImage::fromData(QByteArray::fromBase64(src.mid(23).toLatin1()), "JPEG");
    QCOMPARE(decoded.size(), stored);
    // Transparent pixels come out white, not the black Qt keeps behind them.
    QVERIFY(qGray(decoded.pixel(0, 0)) > 240);
    QCOMPARE(save.size(), 1);
    QCOMPARE(session.past().size(), 1);
}

// Two kinds of failure: an image that is too large gets an error text, while a file that is no
// image is passed over without one.
void TstTableParts::imageDataURLLimit()
{
    QTemporaryDir dir;
    // Noise does not compress: at 960 × 960 its JPEG text passes 480,000 characters.
    QImage noise(960, 960, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            // The arithmetic wraps at 32 bits, which is defined for unsigned numbers. With a fixed
            // start the picture is the same in each run.
            state = state * 1664525u + 1013904223u;
            noise.setPixel(x, y, state | 0xff000000u);
        }
    QVERIFY(noise.save(dir.filePath("noise.png")));
    const auto encoded = TableImportController::encodeImage(dir.filePath("noise.png"));
    // Makes sure that the picture really passes the limit. Otherwise the refusal below could have
    // some other cause.
    QVERIFY(encoded && encoded->dataURL.size() > TableImportController::kMaxImageDataURL);

    QuorTableSession session;
    session.replace(fixture(), false);
    // An image already in the cell, to show that a refused one does not replace or clear it.
    setCell(session, "r1", "i", QJsonObject{{"name", "old.jpg"}, {"src", "data:image/jpeg;base64,AA"}});
    const QJsonObject before = session.document();
    FakeImporter fake;
    TableImportController controller(&session, fake.importer());
    QVERIFY(!*run(controller.importImage("r1", "i", dir.filePath("noise.png"))).value);
    QCOMPARE(session.document(), before);
    QCOMPARE(session.error(), en(L::tableTooBig));

    // Not an image, or missing: ignored without a word.
    session.setError(QString());
    const QString text = writeFile(dir, "fake.png", "not an image");
    QVERIFY(!*run(controller.importImage("r1", "i", text)).value);
    QVERIFY(!*run(controller.importImage("r1", "i", dir.filePath("missing.png"))).value);
    QVERIFY(session.error().isEmpty());
}

// Covers the suggested name, a write over an existing file and a write that cannot succeed.
void TstTableParts::exportWritesOrReports()
{
    QCOMPARE(TableImportController::suggestedExportName(""), QStringLiteral("table.csv"));
    // Slashes are dropped and not replaced. A title made of nothing else leaves an empty name,
    // which falls back to "table" as an empty title does.
    QCOMPARE(TableImportController::suggestedExportName("Q1/Q2 plan"), QStringLiteral("Q1Q2 plan.csv"));
    QCOMPARE(TableImportController::suggestedExportName("/"), QStringLiteral("table.csv"));

    QTemporaryDir dir;
    QuorTableSession session;
    session.replace(fixture(), false);
    session.saveConflicted = true; // the local content is exported all the same
    FakeImporter fake;
    TableImportController controller(&session, fake.importer());
    const QString path = dir.filePath("out.csv");
    // A file is already there, and the comparison below is with its whole content, so nothing of
    // the old text may be left.
    writeFile(dir, "out.csv", "old content");
    QVERIFY(*run(controller.exportCSV(path)).value);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(written.readAll()), QuorTableDoc::csv(session.document()));
    QVERIFY(session.error().isEmpty());

    // A failed write leaves no file and says so.
    const QString missing = dir.filePath("no/such/folder/out.csv");
    // The folders do not exist, and the export does not create them. It answers false and sets an
    // error.
    QVERIFY(!*run(controller.exportCSV(missing)).value);
    QVERIFY(!QFile::exists(missing));
    // Compares just the beginning, which leaves room for more text after the fixed message.
    QVERIFY(session.error().startsWith(en(L::docSaveError)));
}

// Remote addresses are passed over, not refused: with a web link first and a local file second,
// the local file is taken. A drop without data gives nothing.
void TstTableParts::droppedFiles()
{
    QMimeData remote;
    remote.setUrls({QUrl("https://example.com/a.csv")});
    QVERIFY(!TableImportController::droppedLocalFile(&remote));
    QMimeData mixed;
    mixed.setUrls({QUrl("https://example.com/a.csv"), QUrl::fromLocalFile("/tmp/b.csv")});
    QCOMPARE(TableImportController::droppedLocalFile(&mixed), std::optional<QString>("/tmp/b.csv"));
    QVERIFY(!TableImportController::droppedLocalFile(nullptr));
}

void TstTableParts::renders()
{
    QDir out(QCoreApplication::applicationDirPath());
    out.mkpath("tableparts_render");
    // cd() fails for a folder that is missing, so it has to come after mkpath().
    out.cd("tableparts_render");
    QuorTableSession session;
    session.replace(fixture(), false);
    setCell(session, "r1", "m", val(R"(["a","b"])"));
    TableChoiceController controller(&session);
    for (const bool dark : {false, true}) {
        Theme::shared().setOverride(dark);
        const QString scheme = dark ? "dark" : "light";
        // Puts one part on a plain background in the current scheme, lets it draw and saves the
        // picture under the part's name and the scheme.
        auto shoot = [&](QWidget &w, const QString &name, QSize size) {
            QWidget stage;
            stage.setAutoFillBackground(true);
            QPalette p = stage.palette();
            p.setColor(QPalette::Window, DS::surface().resolve(dark));
            stage.setPalette(p);
            auto *layout = new QVBoxLayout(&stage);
            layout->setContentsMargins(16, 16, 16, 16);
            w.setParent(&stage);
            layout->addWidget(&w);
            layout->addStretch(1);
            stage.resize(size);
            stage.show();
            // Gives the event loop a moment to lay out and paint before the picture is taken.
            QTest::qWait(20);
            QVERIFY(stage.grab().toImage().save(out.filePath(name + "-" + scheme + ".png")));
            // The parts live on the stack. Left as a child, the part would be deleted by the stage
            // and then destroyed a second time.
            w.setParent(nullptr);
        };
        {
            controller.open(TableChoiceController::popoverKey("r1", "m", true));
            TableChoicePopover popover(&controller, "r1", "m", true);
            shoot(popover, "choice-popover", {272, 300});
            // Comes before the second popover is built, so that one opens with its option editor
            // already showing.
            controller.startEditing({"b", "Green", "green"});
            TableChoicePopover editing(&controller, "r1", "m", true);
            shoot(editing, "choice-option-editor", {272, 360});
            // Closes the option editor again, or the dark round would start with it open and draw
            // the plain popover wrongly.
            controller.escape();
        }
        {
            TableCommandBar bar(&session);
            shoot(bar, "command-bar", {760, 160});
            TableCommandBar narrow(&session);
            shoot(narrow, "command-bar-compact", {300, 160});
        }
        {
            TableFilterEditor number(&session, fieldOf(session.document(), "n"), "n", false);
            shoot(number, "filter-number", {320, 80});
            TableFilterEditor choices(&session, fieldOf(session.document(), "s"), "s", false);
            shoot(choices, "filter-choices", {320, 160});
            TableOptionEditor options(&session, "s");
            shoot(options, "option-editor", {320, 160});
        }
        {
            TableFormulaEditor formula(&session, fieldOf(session.document(), "f"), "f", QuorTableFormulaEngine::shared());
            // Saving a text that is refused brings up the error line, which is then part of the
            // picture and leaves the shared session unchanged.
            formula.setSource("ROUND(");
            formula.save();
            shoot(formula, "formula-editor", {360, 180});
        }
        {
            FakeImporter fake;
            TableImportController importer(&session, fake.importer());
            TableImportPanel panel(&importer, &session);
            session.setError(en(L::tableNumbersHint));
            shoot(panel, "import-panel", {352, 260});
            // The session is used for both schemes, so the hint is taken away before the next
            // round.
            session.setError(QString());
        }
    }
    // Back to the light theme set in initTestCase(), which the tests that run after this one count
    // on.
    Theme::shared().setOverride(false);
}

QTEST_MAIN(TstTableParts)
#include "tst_tableparts.moc"

// The expression is typed in the kit's rounded field, as the column's name above it is, not in
// the platform's square one.
void TstTableParts::formulaFieldIsTheKitsField()
{
    QuorTableFormulaEngine engine(QStringLiteral(":/scripts/formula.js"));
    QuorTableSession session;
    session.replace(fixture(), false);
    // Declared after the engine and the session, so the window and the editor it owns are
    // destroyed while both still exist.
    QWidget window;
    auto *editor = new TableFormulaEditor(&session, fieldOf(session.document(), "f"), "f", engine, &window);
    editor->resize(280, 120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QLineEdit *field = editor->sourceField();
    QVERIFY(field->isVisible());
    // The platform's frame has to be off, because the kit's field draws its own rounded one and
    // the two would overlap.
    QVERIFY(!field->hasFrame());
    QVERIFY(qobject_cast<SheetTextField *>(field));
    QCOMPARE(field->height(), 36);
}
