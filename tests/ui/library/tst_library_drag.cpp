// The library-item drag payload: what a record turns into, the exact wire text, and
// which payloads a drop target must refuse.

#include "Library/LibraryDragItem.h"
#include "Workspace/WorkspaceRecord.h"

#include "../workspace/WorkspaceFixtures.h"

#include <QMimeData>
#include <QtTest>

using namespace Fixture;

// Checks the way a WorkspaceRecord becomes a LibraryDragItem, then JSON bytes and QMimeData, and
// how both forms are read back. A slot whose name ends in _data fills a table, and Qt Test runs
// its namesake once per row; the rows carry both value types through QVariant, which is why they
// are declared as metatypes. Decoding returns an optional, and the refusal tests ask only whether
// it is empty. The logging test shares g_messages with a process-wide message handler, so it
// clears the list first and puts the old handler back before it compares.
Q_DECLARE_METATYPE(WorkspaceRecord)
Q_DECLARE_METATYPE(LibraryDragItem)

namespace {

// Global because qInstallMessageHandler takes a plain function pointer, so captureMessages has no
// object to store into.
QStringList g_messages;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

// The title holds quotes, a backslash, Chinese characters and a newline, and the address holds ?,
// & and %20. An escape that is not undone, or a percent code that is decoded on the way, makes the
// round trip differ.
LibraryDragItem sample()
{
    return {QStringLiteral("0A1B2C3D-0000-0000-0000-00000000ABCD"), QStringLiteral("Say \"hi\" \\ 你好\n"),
            QStringLiteral("sticker"), QStringLiteral("https://example.com/a?b=1&c=%20"),
            QStringLiteral("example.com"), QStringLiteral("https://img.example.com/p.png")};
}

} // namespace

class TestLibraryDrag : public QObject {
    Q_OBJECT

private slots:
    void fromRecord_data()
    {
        QTest::addColumn<WorkspaceRecord>("record");
        QTest::addColumn<LibraryDragItem>("expected");

        // The expected domain is the host of url, not that of imageURL: news.example.org rather
        // than cdn.example.org.
        DeferredItem later = deferredItem(1, DeferredItemType::readLater, QStringLiteral("Read me"));
        later.url = QUrl(QStringLiteral("https://news.example.org/story"));
        later.imageURL = QUrl(QStringLiteral("https://cdn.example.org/p.jpg"));
        QTest::newRow("read-later item is a link with its address, host and image")
            << WorkspaceRecord::ofDeferred(later)
            << LibraryDragItem{QStringLiteral("00000000-0000-0000-0000-000000000001"), QStringLiteral("Read me"),
                               QStringLiteral("link"), QStringLiteral("https://news.example.org/story"),
                               QStringLiteral("news.example.org"), QStringLiteral("https://cdn.example.org/p.jpg")};

        QTest::newRow("note without address has empty url and domain")
            << WorkspaceRecord::ofLibrary(libraryItem(2, QStringLiteral("sticker"), QStringLiteral("Note")))
            << LibraryDragItem{QStringLiteral("00000000-0000-0000-0000-000000000002"), QStringLiteral("Note"),
                               QStringLiteral("sticker"), {}, {}, {}};

        // A doc with no text has no display title at all; the payload must not invent one.
        QTest::newRow("untitled record has an empty title")
            << WorkspaceRecord::ofLibrary(libraryItem(3, QStringLiteral("doc")))
            << LibraryDragItem{QStringLiteral("00000000-0000-0000-0000-000000000003"), {}, QStringLiteral("doc"),
                               {}, {}, {}};

        NativeLibraryItem image = libraryItem(4, QStringLiteral("image"), QStringLiteral("Pic"));
        // The id needs letters for the change of case to show; the ids of the other rows are
        // digits only.
        image.id = QUuid(QStringLiteral("{abcdef01-2345-6789-abcd-ef0123456789}"));
        image.imageURL = QUrl(QStringLiteral("https://s.example.com/t.webp"));
        QTest::newRow("id is upper-case without braces")
            << WorkspaceRecord::ofLibrary(image)
            << LibraryDragItem{QStringLiteral("ABCDEF01-2345-6789-ABCD-EF0123456789"), QStringLiteral("Pic"),
                               QStringLiteral("image"), {}, {}, QStringLiteral("https://s.example.com/t.webp")};
    }

    void fromRecord()
    {
        QFETCH(WorkspaceRecord, record);
        QFETCH(LibraryDragItem, expected);
        QCOMPARE(LibraryDragItem::fromRecord(record), expected);
    }

    void wireTextIsCompactInFieldOrder()
    {
        // The image is a null QString, yet it must be written as an empty string: a payload
        // without that member is refused, as the "image missing" row shows.
        const LibraryDragItem item{QStringLiteral("X"), QStringLiteral("t"), QStringLiteral("link"),
                                   QStringLiteral("u"), QStringLiteral("d"), QString()};
        QCOMPARE(item.toJson(),
                 QByteArray(R"({"id":"X","title":"t","type":"link","url":"u","domain":"d","image":""})"));
    }

    void roundTripKeepsEveryText()
    {
        const LibraryDragItem item = sample();
        // Comparing with an optional checks two things at once: that decoding succeeded and that
        // the fields are equal.
        QCOMPARE(LibraryDragItem::fromJson(item.toJson()), std::optional(item));
        // toMimeData returns a bare pointer that belongs to the caller, since no QDrag takes it
        // over here.
        std::unique_ptr<QMimeData> mime(item.toMimeData());
        QCOMPARE(LibraryDragItem::fromMimeData(mime.get()), std::optional(item));
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        // Five members without braces and without image, so that a row can add its own ending:
        // closing with } alone leaves image out, while adding "image":"M" first makes the object
        // complete.
        const QByteArray five = R"("id":"I","title":"T","type":"link","url":"U","domain":"D")";
        QTest::newRow("extra member ignored") << "{" + five + R"(,"image":"M","pending":true})" << true;
        QTest::newRow("members in another order") << R"({"image":"M",)" + five + "}" << true;
        QTest::newRow("image missing") << "{" + five + "}" << false;
        QTest::newRow("image null") << "{" + five + R"(,"image":null})" << false;
        QTest::newRow("image a number") << "{" + five + R"(,"image":3})" << false;
        QTest::newRow("id an object") << QByteArray(R"({"id":{},"title":"T","type":"link","url":"U","domain":"D","image":"M"})")
                                      << false;
        QTest::newRow("array of the object") << "[{" + five + R"(,"image":"M"}])" << false;
        // All six members are there and only the closing brace is missing.
        QTest::newRow("truncated") << "{" + five + R"(,"image":"M")" << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void decode()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        const auto item = LibraryDragItem::fromJson(json);
        QCOMPARE(item.has_value(), valid);
        // When valid is true, the comparison above has already left the slot if item is empty, so
        // item can be dereferenced here.
        if (valid) {
            QCOMPARE(item->id, QStringLiteral("I"));
            QCOMPARE(item->image, QStringLiteral("M"));
        }
    }

    void mimeCarriesOnlyTheLibraryFormat()
    {
        std::unique_ptr<QMimeData> mime(sample().toMimeData());
        QCOMPARE(mime->formats(), QStringList{QString::fromLatin1(LibraryDragItem::mimeType)});
        QVERIFY(!mime->hasText());
        QVERIFY(!mime->hasUrls());
    }

    void mimeWithoutAPayloadIsRefused()
    {
        QVERIFY(!LibraryDragItem::fromMimeData(nullptr));

        QMimeData text;
        text.setText(QString::fromUtf8(sample().toJson()));
        QVERIFY2(!LibraryDragItem::fromMimeData(&text), "plain text that happens to be the JSON is not a library drag");

        // The format is present but holds no bytes, so a test for the format alone would not
        // refuse it.
        QMimeData empty;
        empty.setData(QString::fromLatin1(LibraryDragItem::mimeType), QByteArray());
        QVERIFY(!LibraryDragItem::fromMimeData(&empty));
    }

    void everyDragStartLogsOneLine()
    {
        g_messages.clear();
        // The handler serves the whole process. No check stands between the two install calls,
        // because a failing QCOMPARE returns from the slot and would leave captureMessages
        // installed for the rest of the run.
        const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
        const LibraryDragItem first = sample();
        LibraryDragItem second = sample();
        second.type = QStringLiteral("image");
        second.id = QStringLiteral("FFFFFFFF-0000-0000-0000-000000000000");
        // Creating the payload is what writes the line; the object itself is not needed and is
        // deleted at once.
        delete first.toMimeData();
        delete second.toMimeData();
        qInstallMessageHandler(previous);
        QCOMPARE(g_messages,
                 (QStringList{QStringLiteral("[DRAGDEBUG] provider created kind=sticker id=0A1B2C3D-0000-0000-0000-00000000ABCD"),
                              QStringLiteral("[DRAGDEBUG] provider created kind=image id=FFFFFFFF-0000-0000-0000-000000000000")}));
    }
};

// QCoreApplication is enough here, as QMimeData and JSON need no window system.
QTEST_GUILESS_MAIN(TestLibraryDrag)
#include "tst_library_drag.moc"
