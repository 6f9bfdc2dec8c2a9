// Import errors as the local backend's import function answers them: each
// refusal code turned into the sentence the import panel shows, and a refused
// workbook leaving the table as it was.
#include "LocalBackendStore.h"
#include "TableEditor/Parts/TableImport.h"

#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"
#include "Texts/AppCopy.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString en(L key)
{
    return WorkspaceCopy::t(key, NativeAppLanguage::english);
}

} // namespace

class TstTablePartsImport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_env.stop(); }
    void init() { m_env.signIn(QStringLiteral("tableparts")); }

    void refusalCodes_data();
    void refusalCodes();
    void refusedWorkbookKeepsTable();

private:
    LocalBackendStore m_env;
};

void TstTablePartsImport::refusalCodes_data()
{
    QTest::addColumn<QString>("link");      // a path on the local backend when it starts with "/"
    QTest::addColumn<QByteArray>("workbook"); // sent when the link is empty
    QTest::addColumn<QString>("message");
    QTest::newRow("broken workbook") << QString() << QByteArray("PK\x03\x04 torn off", 14)
                                     << en(L::tableImportFailed);
    QTest::newRow("binary, not a spreadsheet") << QString() << QByteArray("\x00\x01\xff binary", 10)
                                       << en(L::tableImportFailed);
    QTest::newRow("workbook too large") << QString() << QByteArray(10 * 1024 * 1024 + 16, 'x') << en(L::tableTooBig);
    QTest::newRow("unsupported host") << "https://example.com/sheet.csv" << QByteArray() << en(L::tableImportFailed);
    QTest::newRow("not public") << "/storage/v1/object/public/documents/sheet.csv" << QByteArray()
                                << en(L::tableSheetPrivate);
    QTest::newRow("numbers share link") << "https://www.icloud.com/numbers/0abc" << QByteArray()
                                        << en(L::tableNumbersHint);
    QTest::newRow("fetch failed") << "/storage/v1/object/public/profile-avatars/missing.csv" << QByteArray()
                                  << en(L::tableImportFailed);
}

void TstTablePartsImport::refusalCodes()
{
    QFETCH(QString, link);
    QFETCH(QByteArray, workbook);
    QFETCH(QString, message);
    std::optional<QString> url;
    std::optional<QByteArray> bytes;
    if (link.startsWith(u'/'))
        url = m_env.backend().baseUrl() + link;
    else if (!link.isEmpty())
        url = link;
    else
        bytes = workbook;
    const auto outcome = run(m_env.store().importTable(url, bytes));
    QVERIFY(!outcome.ok());
    QCOMPARE(TableImportController::message(outcome.error), message);
}

void TstTablePartsImport::refusedWorkbookKeepsTable()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("Budget.xlsx"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("PK\x03\x04 torn off", 14));
    file.close();
    QuorTableSession session;
    session.replace(QuorTableDoc::empty(QStringLiteral("Name")), false);
    const QJsonObject before = session.document();
    TableImportController controller(&session, [this](std::optional<QString> u, std::optional<QByteArray> x) {
        return m_env.store().importTable(std::move(u), std::move(x));
    });
    controller.setShowImport(true);
    const auto outcome = run(controller.importFile(file.fileName()));
    QVERIFY(outcome.ok());
    QVERIFY(!*outcome.value);
    QCOMPARE(session.document(), before);
    QCOMPARE(session.error(), en(L::tableImportFailed));
    QVERIFY(session.title().isEmpty());
    QVERIFY(controller.showImport());
    QVERIFY(!controller.importing());
}

QTEST_MAIN(TstTablePartsImport)
#include "tst_tableparts_import.moc"
