/*
 * Exercises code loaded on demand from module files: first the loader's own refusals and search
 * folders, then the script engine and the print dialog that reach their code through it. The
 * script tests make a new engine for each row, load a small source into it and compare what a call
 * gives back as a QVariant. The print test starts a job, answers its dialog from code and waits
 * for the callback. Data functions feed the test of the same name, one run for each row.
 */
#include "DocEditor/Print/DocPrint.h"
#include "Modules/ScriptEngine.h"
#include "Support/OnDemandModule.h"

#include <QApplication>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

class TestOnDemandModules : public QObject {
    Q_OBJECT

private slots:
    // Walks the refusals in order: file absent, entry point absent, interface version different.
    // The closing create() shows that the failed attempts do not keep the script module from
    // loading properly afterwards.
    void refusals_say_why()
    {
        QString error;
        QVERIFY(!OnDemandModule::resolve("quorrel_nothing_here.so", "entry", &error));
        QVERIFY2(error.contains(QLatin1String("quorrel_nothing_here.so was not found")), qPrintable(error));
        // Asked again, the same answer (the module is not looked for twice).
        error.clear();
        QVERIFY(!OnDemandModule::resolve("quorrel_nothing_here.so", "entry", &error));
        QVERIFY(!error.isEmpty());

        // Finding the file first makes sure the next two refusals are about its content, not about
        // a missing file.
        QVERIFY2(!OnDemandModule::locate(ScriptModule::fileName).isEmpty(), "the build's script module is not found");
        // Emptied before the next attempt, so that a text left by the earlier refusal cannot
        // satisfy the check that follows.
        error.clear();
        QVERIFY(!OnDemandModule::resolve(ScriptModule::fileName, "no_such_entry", &error));
        QVERIFY2(error.contains(QLatin1String("has no no_such_entry")), qPrintable(error));
        error.clear();
        QVERIFY(!OnDemandModule::make<ScriptEngine>(ScriptModule::fileName, ScriptModule::entryPoint,
                                                    ScriptModule::interfaceVersion + 1, &error));
        QVERIFY2(error.contains(QLatin1String("another version")), qPrintable(error));
        QVERIFY(ScriptModule::create());
    }

    // A program outside the build tree (the installed application) never looks
    // in the build tree's module folder, which may be anyone's by then.
    void search_path_data()
    {
        QTest::addColumn<QString>("executableDir");
        QTest::addColumn<bool>("looksInBuildTree");
        const QString tree = QStringLiteral(QUORREL_TEST_BUILD_TREE);
        QTest::newRow("installed") << QStringLiteral("/usr/bin") << false;
        QTest::newRow("a test in the tree") << tree + QStringLiteral("/tests/platform/modules") << true;
        QTest::newRow("the tree itself") << tree << true;
        // Shares the tree's leading characters without lying inside it, so comparing the two
        // strings by prefix alone would wrongly accept it.
        QTest::newRow("a sibling named like the tree") << tree + QStringLiteral("-old/tests") << false;
        // Begins with the tree and a slash, yet names a folder beside it: the ".." has to be
        // resolved before the comparison.
        QTest::newRow("climbing out of the tree") << tree + QStringLiteral("/../elsewhere") << false;
    }

    void search_path()
    {
        QFETCH(QString, executableDir);
        QFETCH(bool, looksInBuildTree);
        const QStringList dirs = OnDemandModule::searchPath(executableDir);
        // value(0) gives an empty string for an empty list, so a missing entry fails the
        // comparison instead of reading out of range.
        QCOMPARE(dirs.value(0), executableDir);
        // The build tree's folder is the third entry and comes last, so modules beside the
        // executable win over it.
        QCOMPARE(dirs.size(), looksInBuildTree ? 3 : 2);
        if (looksInBuildTree)
            QCOMPARE(dirs.last(), QStringLiteral(QUORREL_TEST_BUILD_TREE "/src/app"));
    }

    void script_calls_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QVariant>("result");
        const QStringList ab{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("string") << "join" << ab << true << QVariant(QStringLiteral("a+b"));
        QTest::newRow("array as list") << "pair" << ab << true << QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")});
        QTest::newRow("object as map") << "named" << ab << true << QVariant(QVariantMap{{QStringLiteral("a"), QStringLiteral("b")}});
        QTest::newRow("nested path") << "tools.upper" << ab << true << QVariant(QStringLiteral("A"));
        // A call that returns undefined still counts as answered: an optional holding an invalid
        // QVariant, as opposed to the empty optional of a failed call.
        QTest::newRow("undefined") << "nothing" << ab << true << QVariant();
        QTest::newRow("thrown error") << "fails" << ab << false << QVariant();
        // A thrown value that is not an Error would come back as a plain result without the guard.
        QTest::newRow("thrown string") << "throwsText" << ab << false << QVariant();
        QTest::newRow("not a function") << "value" << ab << false << QVariant();
        QTest::newRow("missing") << "tools.absent" << ab << false << QVariant();
        // Here the first step of the path is already undefined, whereas "tools.absent" fails only
        // at the last one.
        QTest::newRow("through a missing object") << "absent.upper" << ab << false << QVariant();
    }

    void script_calls()
    {
        QFETCH(QString, function);
        QFETCH(QStringList, arguments);
        QFETCH(bool, answered);
        QFETCH(QVariant, result);
        const std::unique_ptr<ScriptEngine> js = ScriptModule::create();
        QVERIFY(js);
        QVERIFY(js->evaluate(QStringLiteral(
            "function join(a, b) { return a + '+' + b; }\n"
            "function pair(a, b) { return [a, b]; }\n"
            "function named(a, b) { var o = {}; o[a] = b; return o; }\n"
            "function nothing() {}\n"
            "function fails() { throw new Error('no'); }\n"
            "function throwsText() { throw 'no'; }\n"
            "var value = 3;\n"
            "var tools = { upper: function (s) { return s.toUpperCase(); } };\n")));
        const std::optional<QVariant> out = js->call(function, arguments);
        // Compared before the result is read, because a failed call has no value to dereference.
        QCOMPARE(out.has_value(), answered);
        if (out)
            QCOMPARE(*out, result);
        // A failed call leaves nothing behind for the next one.
        QCOMPARE(js->call(QStringLiteral("join"), {QStringLiteral("x"), QStringLiteral("y")}),
                 std::optional<QVariant>(QStringLiteral("x+y")));
        // Derived from the row's name: false for "value", "tools.absent" and "absent.upper".
        // "fails" and "throwsText" remain functions although calling them gives no answer.
        QCOMPARE(js->isFunction(function), function != u"value" && !function.contains(u"absent"));
    }

    // A syntax error, a thrown Error and a thrown string must each be reported as failure, and the
    // same engine must still accept good source after all three.
    void script_evaluation_fails_on_bad_source()
    {
        const std::unique_ptr<ScriptEngine> js = ScriptModule::create();
        QVERIFY(js);
        QVERIFY(!js->evaluate(QStringLiteral("function (")));
        QVERIFY(!js->evaluate(QStringLiteral("throw new Error('at load')")));
        QVERIFY(!js->evaluate(QStringLiteral("throw 'at load'")));
        QVERIFY(js->evaluate(QStringLiteral("var fine = 1;")));
        // Each engine has its own globals.
        const std::unique_ptr<ScriptEngine> other = ScriptModule::create();
        QVERIFY(js->evaluate(QStringLiteral("function only() { return 1; }")));
        QVERIFY(!other->isFunction(QStringLiteral("only")));
    }

    void print_runs_through_its_module_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("cancelled") << false;
    }

    // The call returns while the dialog is still open, and the outcome arrives later through the
    // callback. The test therefore finds the dialog as a child of the parent it passed in, and
    // closes it in place of a user.
    void print_runs_through_its_module()
    {
        QFETCH(bool, accept);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
        QWidget parent;
        std::optional<bool> printed;
        QString error;
        QVERIFY(docPrintMarkdown(QStringLiteral("# Title\n\nSome *text*."), &parent,
                                 [&](bool done) { printed = done; }, &error));
        auto *dialog = parent.findChild<QPrintDialog *>();
        QVERIFY(dialog);
        // Nothing may be reported before the dialog has been answered.
        QVERIFY(!printed);
        // Into a file, past the dialog's own choice of printer.
        dialog->printer()->setOutputFileName(pdf);
        dialog->done(accept ? QDialog::Accepted : QDialog::Rejected);
        QTRY_VERIFY(printed.has_value());
        QCOMPARE(*printed, accept);
        // Cancelling must leave no file at all, not even an empty one.
        QCOMPARE(QFileInfo::exists(pdf), accept);
        if (accept) {
            QFile file(pdf);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY(bytes.startsWith("%PDF"));
        }
        // The dialog closes and goes with its printer.
        QTRY_VERIFY(!parent.findChild<QPrintDialog *>());
    }
};

QTEST_MAIN(TestOnDemandModules)
#include "tst_on_demand_modules.moc"
