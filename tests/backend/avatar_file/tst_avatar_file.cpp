// The profile picture reader over files written into a temporary folder.
#include "Backend/ProfileAvatarReader.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// These constants are the heads of files, not whole pictures. The accepted ones show that the
// reader goes by the leading bytes and does not need an image that can be decoded.
const QByteArray jpeg = QByteArray::fromHex("FFD8FFE000104A464946");
const QByteArray png = QByteArray::fromHex("89504E470D0A1A0A0000000D49484452");
const QByteArray webp = QByteArray("RIFF") + QByteArray::fromHex("24000000") + "WEBPVP8 ";
const QByteArray gif = "GIF89a\x01\x00\x01\x00";
const QByteArray heic = QByteArray::fromHex("0000001866747970") + "heic";

// Fills up with zero bytes to exactly the given size, which must not be below the head's own. For
// limit + 1 and the ten bytes of jpeg it adds limit - 9 zeros.
QByteArray padded(const QByteArray &head, qint64 size)
{
    QByteArray data = head;
    data.append(QByteArray(size - head.size(), '\0'));
    return data;
}

} // namespace

class TestAvatarFile : public QObject {
    Q_OBJECT

private slots:
    void read_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // A row fills either this column or the next, and read() picks its branch by whether this
        // one is empty.
        QTest::addColumn<QString>("mime");   // accepted with this type
        QTest::addColumn<QString>("refusal"); // or refused: "size" or "type"
        const qint64 limit = ProfileAvatarReader::maxBytes;
        QTest::newRow("jpeg") << "a.jpg" << jpeg << "image/jpeg" << "";
        QTest::newRow("png") << "a.png" << png << "image/png" << "";
        QTest::newRow("webp") << "a.webp" << webp << "image/webp" << "";
        // The content decides the type, not the file's extension.
        QTest::newRow("png named .jpg") << "a.jpg" << png << "image/png" << "";
        QTest::newRow("jpeg at the limit") << "big.jpg" << padded(jpeg, limit) << "image/jpeg" << "";
        QTest::newRow("jpeg one byte over") << "big.jpg" << padded(jpeg, limit + 1) << "" << "size";
        // Wrong in both respects, so the answer shows which check comes first. It needs the limit
        // to stay below 6 MiB (6,291,456 bytes).
        QTest::newRow("large text: size before type") << "big.txt" << QByteArray(6 * 1024 * 1024, 'a') << "" << "size";
        QTest::newRow("gif") << "a.gif" << gif << "" << "type";
        QTest::newRow("heic") << "a.heic" << heic << "" << "type";
        QTest::newRow("empty") << "a.png" << QByteArray() << "" << "type";
        // The length is given because the literal holds zero bytes; read as a C string it would
        // end after five bytes instead of sixteen.
        QTest::newRow("riff without webp") << "a.webp" << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << "" << "type";
        // Only four bytes long, so the reader has to cope with a file that ends before the place
        // where the WEBP mark would stand.
        QTest::newRow("truncated webp header") << "a.webp" << QByteArray("RIFF") << "" << "type";
    }
    void read()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, mime);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out what QFile still buffers. The reader opens the file by its name and
        // would otherwise see it short or empty.
        file.close();

        // The result is a variant of the file, a validation error or a file error; get_if gives
        // null when it holds another alternative, which the checks below turn into a failure.
        const auto result = ProfileAvatarReader::read(file.fileName());
        if (!mime.isEmpty()) {
            const auto *avatar = std::get_if<ProfileAvatarFile>(&result);
            QVERIFY(avatar);
            QCOMPARE(avatar->mimeType, mime);
            QCOMPARE(avatar->data, content);
            return;
        }
        const auto *error = std::get_if<ProfileAvatarReader::ValidationError>(&result);
        QVERIFY(error);
        // Every refusal text other than "size" is taken as type, so a new kind of refusal needs a
        // change here as well.
        QCOMPARE(*error, refusal == QLatin1String("size") ? ProfileAvatarReader::ValidationError::size
                                                          : ProfileAvatarReader::ValidationError::type);
    }

    void unreadableFileReportsTheSystemsError()
    {
        QTemporaryDir dir;
        const auto missing = ProfileAvatarReader::read(dir.filePath(QStringLiteral("gone.png")));
        QVERIFY(std::holds_alternative<ProfileAvatarReader::FileError>(missing));
        QVERIFY(!std::get<ProfileAvatarReader::FileError>(missing).message.isEmpty());

        // A folder opens but cannot be read as a file.
        const auto folder = ProfileAvatarReader::read(dir.path());
        // Leaves open which of the two errors comes back; what matters is that no picture does.
        QVERIFY(!std::holds_alternative<ProfileAvatarFile>(folder));
    }
};

QTEST_MAIN(TestAvatarFile)
#include "tst_avatar_file.moc"
