/*
 * Exercises a running backend over HTTPS and raw TLS, checking its answers and often the rows in
 * its database as well. One unseeded backend with three accounts serves most slots; Qt Test calls
 * them in the order they are declared, and some rely on rows or counts that earlier ones left.
 * Slots that need exact totals make an account of their own, and those that change server limits
 * put them back through scope guards. The helpers before the class build workbooks, read event
 * streams and simulate a full disk.
 */
#include "DevTestClient.h"

#include "DevJwt.h"
#include "DevRest.h"
#include "DevSpreadsheet.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTcpSocket>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sqlite3.h>
#include <zlib.h>
#include <atomic>

using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {
// Asks a write to return the rows it touched. insert() reads the new row's id from that answer,
// and the access tests count the returned rows to show that a foreign PATCH or DELETE matched
// none.
const Headers kRepresentation{{"Prefer", "return=representation"}};

// Keeps the order of the rows, so a joined list also checks sorting. A JSON null shows up as
// "<null>" and so differs from an empty title; a row without a title key gives an empty string.
QStringList titles(const QJsonValue &rows)
{
    QStringList out;
    for (const QJsonValue &r : rows.toArray())
        out << (r.toObject().value("title").isNull() ? QStringLiteral("<null>") : r.toObject().value("title").toString());
    return out;
}

// Escapes everything except letters, digits and "-._~", so a quote, a space or a plus sign reaches
// the server as data: "delta's" becomes "delta%27s".
QString pct(const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

// Reads an event stream into pairs of event name and JSON object, in the order of arrival. An
// event counts only once a blank line closes it, so a stream cut off in the middle of an event
// yields the events before it and not the unfinished one.
QList<QPair<QString, QJsonObject>> parseEvents(QByteArray body)
{
    // The pair must be replaced before the single carriage return. The other way round "\r\n"
    // would turn into two line feeds, and the blank line that makes would close an event after its
    // first line.
    body.replace("\r\n", "\n");
    body.replace('\r', '\n');
    QList<QPair<QString, QJsonObject>> events;
    QString name;
    QStringList data;
    for (const QByteArray &raw : body.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith("event:")) {
            name = line.mid(6).trimmed();
        } else if (line.startsWith("data:")) {
            data << line.mid(5).trimmed();
        } else if (line.isEmpty() && !data.isEmpty()) {
            // Several data lines of one event are joined with line feeds before parsing. JSON
            // allows a line break between tokens, so an object spread over lines still parses.
            const QJsonDocument doc = QJsonDocument::fromJson(data.join('\n').toUtf8());
            events.append({name, doc.object()});
            // A payload that is not an object is kept under a name no real event has.
            // streamShapes() looks for that name, so a broken payload fails there instead of
            // passing as an empty object.
            if (!doc.isObject())
                events.last().first = "<not an object>";
            data.clear();
        }
    }
    return events;
}

// Puts a text back together from its pieces: the string under the key is taken from each event of
// that name and appended in order. Events of other names are passed over, and a missing key adds
// nothing.
QString joined(const QList<QPair<QString, QJsonObject>> &events, const QString &name, const QString &key)
{
    QString out;
    for (const auto &e : events)
        if (e.first == name)
            out += e.second.value(key).toString();
    return out;
}


// A zip archive with deflated entries, as spreadsheet programs write them.
QByteArray zipOf(const QList<QPair<QString, QByteArray>> &files)
{
    QByteArray out, central;
    // Zip fields are little-endian, and le32 writes its low half first: 0x04034b50 goes out as the
    // bytes 50 4b 03 04. The first two are "PK", which importTextIsCountedCellByCell() uses to
    // tell a zipped workbook from a legacy one.
    const auto le16 = [](QByteArray &b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto le32 = [&](QByteArray &b, quint32 v) { le16(b, quint16(v & 0xffff)); le16(b, quint16(v >> 16)); };
    for (const auto &[name, data] : files) {
        // compressBound gives the largest size the result can have, and the buffer is made that
        // big. compress2 then overwrites the variable with the size it really wrote, so the lines
        // below must use it only after the call: 30 bytes of zlib output become mid(2, 24),
        // without 2 bytes of header and 4 of checksum.
        uLongf size = compressBound(uLong(data.size()));
        QByteArray z(qsizetype(size), Qt::Uninitialized);
        compress2(reinterpret_cast<Bytef *>(z.data()), &size, reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()), 9);
        const QByteArray raw = z.mid(2, qsizetype(size) - 6); // no zlib header and checksum: a raw deflate stream
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        // Taken before the entry's local header is appended. The central directory stores this
        // position, and a reader that goes through the directory finds the entry by it.
        const quint32 offset = quint32(out.size());
        le32(out, 0x04034b50); le16(out, 20); le16(out, 0); le16(out, 8); le32(out, 0); le32(out, crc);
        // The compressed size comes first, then the original one. The name length counts the
        // string's characters while its UTF-8 bytes are written, so entry names have to be ASCII
        // for the two to agree.
        le32(out, quint32(raw.size())); le32(out, quint32(data.size())); le16(out, quint16(name.size())); le16(out, 0);
        out += name.toUtf8() + raw;
        // The central record repeats the method, checksum and sizes of the local header and adds
        // the offset. The two are written separately, so a change to one has to be made in the
        // other as well.
        le32(central, 0x02014b50); le16(central, 20); le16(central, 20); le16(central, 0); le16(central, 8); le32(central, 0);
        le32(central, crc); le32(central, quint32(raw.size())); le32(central, quint32(data.size())); le16(central, quint16(name.size()));
        le16(central, 0); le16(central, 0); le16(central, 0); le16(central, 0); le32(central, 0); le32(central, offset);
        central += name.toUtf8();
    }
    // Remembered before the directory is appended, because the closing record has to say where the
    // directory starts and how long it is.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    // The number of entries is written twice, once for this disk and once for the whole archive,
    // which are the same here. The final zero is the length of an empty archive comment.
    le32(out, 0x06054b50); le16(out, 0); le16(out, 0); le16(out, quint16(files.size())); le16(out, quint16(files.size()));
    le32(out, quint32(central.size())); le32(out, centralOffset); le16(out, 0);
    return out;
}

// A small workbook with the less simple parts of the format. The sheet is found only through rId3
// in the relationships, one shared string is split into two runs, B1 is an inline string, row 3 is
// absent and C4 is a boolean. As CSV it has three columns because of C4, an empty third line and
// "TRUE" at the end.
QByteArray sampleXlsx()
{
    return zipOf({{"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                                      "<sheet name=\"Plan\" sheetId=\"1\" r:id=\"rId3\"/></sheets></workbook>"},
                  {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                                 "<Relationship Id=\"rId3\" Target=\"worksheets/plan.xml\"/></Relationships>"},
                  {"xl/sharedStrings.xml", "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>Name</t></si>"
                                           "<si><r><t>Buy,</t></r><r><t xml:space=\"preserve\"> \"milk\"</t></r></si></sst>"},
                  {"xl/worksheets/plan.xml", "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                                             "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>Count</t></is></c></row>"
                                             "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\"><v>2.5</v></c></row>"
                                             "<row r=\"4\"><c r=\"C4\" t=\"b\"><v>1</v></c></row></sheetData></worksheet>"}});
}

// A workbook of one sheet with these rows, and shared strings when given.
QByteArray sheetXlsx(const QByteArray &rows, const QByteArray &sharedStrings = {})
{
    // The rows and the shared strings are pasted in as markup, so callers pass well-formed XML and
    // escape it themselves. Without shared strings that part is left out of the archive
    // altogether, not written empty.
    QList<QPair<QString, QByteArray>> parts{
        {"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                            "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                       "<Relationship Id=\"rId1\" Target=\"worksheets/s.xml\"/></Relationships>"},
        {"xl/worksheets/s.xml", "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows +
                                    "</sheetData></worksheet>"}};
    if (!sharedStrings.isEmpty())
        parts.append({"xl/sharedStrings.xml", "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + sharedStrings + "</sst>"});
    return zipOf(parts);
}

// A legacy workbook of `rows` by `columns` cells that all name one shared string of `length` characters:
// the BIFF8 records in a compound file of 512-byte sectors, as small as FreeXL reads.
QByteArray sharedStringXls(int rows, int columns, int length)
{
    // Writes a value little-endian in as many bytes as its type has, so the casts at the calls
    // decide the layout: le(quint16(3)) gives 03 00, and le(quint32(3)) gives 03 00 00 00.
    // Dropping a cast shifts everything that follows.
    const auto le = [](auto value) {
        QByteArray out(sizeof(value), '\0');
        for (size_t i = 0; i < sizeof(value); ++i)
            out[qsizetype(i)] = char((quint64(value) >> (8 * i)) & 0xff);
        return out;
    };
    // A BIFF record is a 16-bit type, a 16-bit length and the data. The length is taken from the
    // data, so a caller only has to keep the data within the format's 8,224 bytes.
    const auto record = [&](quint16 type, const QByteArray &data) -> QByteArray { return le(type) + le(quint16(data.size())) + data; };
    // The string's characters, cut into an SST record and its CONTINUE records of at most 8,224 bytes.
    QByteArray sst = record(0xfc, le(quint32(rows * columns)) + le(quint32(1)) + le(quint16(length)) + '\0' + QByteArray(qMin(length, 8213), 'x'));
    // The first record holds 8,213 characters, because two counts, the length and a flag byte take
    // 11 of its 8,224 bytes. Each continuation spends one byte on a new flag and holds 8,223. A
    // string of 16,000 characters is cut into 8,213 and 7,787.
    for (int done = qMin(length, 8213); done < length; done += 8223)
        sst += record(0x3c, '\0' + QByteArray(qMin(length - done, 8223), 'x'));
    const QByteArray globalsHead = record(0x809, QByteArray::fromHex("00060500bb0dcc070000000006000000")) + record(0x42, QByteArray::fromHex("b004"));
    const QByteArray sheetName = QByteArray::fromHex("0000010053"); // visible worksheet, one 8-bit character: "S"
    // The position in the stream at which the sheet begins. After the head come the sheet's own
    // entry (4 bytes of record header, 4 for this very offset, then the name), the strings, and an
    // end record that is 4 bytes long. A record added before the sheet must be added to this sum
    // too.
    const qsizetype sheetAt = globalsHead.size() + 4 + 4 + sheetName.size() + sst.size() + 4;
    QByteArray stream = globalsHead + record(0x85, le(quint32(sheetAt)) + sheetName) + sst + record(0x0a, {});
    stream += record(0x809, QByteArray::fromHex("00061000bb0dcc070000000006000000"));
    // The used range as half-open bounds: first row, row after the last, first column, column
    // after the last, and a reserved field. Rows take 32 bits here and columns 16.
    stream += record(0x200, le(quint32(0)) + le(quint32(rows)) + le(quint16(0)) + le(quint16(columns)) + le(quint16(0)));
    // Each cell is a record of 14 bytes: 4 of header, then row, column, format and the index 0 of
    // the one shared string. 100 by 200 cells therefore take 280,000 bytes, however long the
    // string is that they all name.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            stream += record(0xfd, le(quint16(r)) + le(quint16(c)) + le(quint16(15)) + le(quint32(0)));
    stream += record(0x0a, {});
    // Fills the last sector. The outer remainder turns a full 512 into 0: a stream of 1,000 bytes
    // gets 24 more, and one of 1,024 gets none.
    stream.append(QByteArray((512 - stream.size() % 512) % 512, '\0'));

    const quint32 streamSectors = quint32(stream.size() / 512);
    // A table sector holds 128 entries of 4 bytes, and the table has to describe its own sectors,
    // the directory sector and the stream. 126 stream sectors still fit in one table sector (1 + 1
    // + 126 = 128); with 127 the loop adds a second one, which then counts too.
    quint32 fatSectors = 1;
    while (fatSectors * 128 < fatSectors + 1 + streamSectors)
        ++fatSectors;
    const quint32 end = 0xfffffffe, free = 0xffffffff;
    // The same number is written twice in a row with two meanings. First it is how many table
    // sectors there are, then the sector where the directory starts: the table occupies sectors 0
    // up to that number, so the directory is the next one.
    QByteArray header = QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(16, '\0') + le(quint16(0x3e)) + le(quint16(3)) +
                        le(quint16(0xfffe)) + le(quint16(9)) + le(quint16(6)) + QByteArray(6, '\0') + le(quint32(0)) +
                        le(quint32(fatSectors)) + le(quint32(fatSectors)) + le(quint32(0)) + le(quint32(4096)) + le(end) +
                        le(quint32(0)) + le(end) + le(quint32(0));
    // The header has 109 slots for the positions of the table's sectors. Sector i of the table is
    // simply sector i of the file, and unused slots are marked free. No overflow list is written,
    // so the table can have at most 109 sectors.
    for (quint32 i = 0; i < 109; ++i)
        header += le(i < fatSectors ? i : free);
    // One entry for each sector, in file order: the table's own sectors, the directory, then the
    // stream, where an entry names the next sector of the chain. With one table sector and three
    // stream sectors, the stream occupies 2, 3 and 4 and its entries read 3, 4, end.
    QByteArray fat;
    for (quint32 i = 0; i < fatSectors; ++i)
        fat += le(quint32(0xfffffffd));
    fat += le(end); // the directory
    for (quint32 i = 0; i < streamSectors; ++i)
        fat += le(i + 1 < streamSectors ? fatSectors + 2 + i : end);
    // Bytes of 0xff make the remaining entries read as free sectors and bring the table to whole
    // sectors.
    fat.append(QByteArray(fatSectors * 512 - fat.size(), '\xff'));
    // A directory entry is exactly 128 bytes: 64 for the name in UTF-16, 2 for its length, 2 for
    // type and colour, 12 for three links, 36 left zero, and 12 for the start and size. The length
    // is in bytes with the terminator, so "Workbook" gives (8 + 1) * 2 = 18.
    const auto entry = [&](const QString &name, quint8 type, quint32 child, quint32 start, quint32 size) {
        QByteArray e(name.size() * 2 + 2, '\0');
        for (int i = 0; i < name.size(); ++i)
            e[2 * i] = char(name.at(i).unicode());
        e.append(QByteArray(64 - e.size(), '\0'));
        e += le(quint16((name.size() + 1) * 2)) + char(type) + '\x01' + le(free) + le(free) + le(child) + QByteArray(16 + 4 + 16, '\0') +
             le(start) + le(size) + le(quint32(0));
        return e;
    };
    // The root's child link is 1, the index of the entry that follows it. That entry's stream
    // starts one sector after the directory, which is where the concatenation at the end puts it.
    QByteArray directory = entry("Root Entry", 5, 1, end, 0) + entry("Workbook", 2, free, fatSectors + 1, quint32(stream.size()));
    // Two blank entries of 128 bytes fill up the directory sector, since 4 * 128 = 512. Without
    // them the stream would begin in the middle of a sector and the table's numbers would be off.
    for (int i = 0; i < 2; ++i)
        directory += QByteArray(64 + 2 + 2, '\0') + le(free) + le(free) + le(free) + QByteArray(128 - 80, '\0');
    return header + fat + directory + stream;
}

// Runs of the same name count once, so the result shows the order of the phases and not how many
// pieces a text was sent in: three message.delta events in a row become one entry.
QStringList names(const QList<QPair<QString, QJsonObject>> &events)
{
    QStringList out;
    for (const auto &e : events)
        if (out.isEmpty() || out.last() != e.first)
            out << e.first;
    return out;
}

// A file system that fills up on request: while `full` is set, every write SQLite makes fails as on a full
// disk. Installed as SQLite's default only while a backend opens its database, so that one alone sees it.
namespace FullDisk {
std::atomic_bool full{false};
sqlite3_vfs *real = nullptr;
sqlite3_vfs vfs;
sqlite3_io_methods methods;

// SQLite allocates one block for each open file and hands it over as a sqlite3_file. This struct
// takes the start of the block and the real file system's own handle lies directly behind it. The
// base has to stay the first member, because of() casts between the two.
struct File {
    sqlite3_file base;
    sqlite3_file *inner() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};
File *of(sqlite3_file *f) { return reinterpret_cast<File *>(f); }
sqlite3_file *in(sqlite3_file *f) { return of(f)->inner(); }

int open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    sqlite3_file *inner = of(f)->inner();
    // The real file system opens its handle in the second part of the block. It gets itself as the
    // first argument and not the wrapper, since it may keep data of its own there.
    const int rc = real->xOpen(real, name, inner, flags, outFlags);
    // SQLite calls xClose on any handle whose method table is set, even after a failed open. The
    // wrapper's table is therefore set only when the real open set one, and stays null otherwise.
    f->pMethods = inner->pMethods ? &methods : nullptr;
    return rc;
}

// Makes the wrapper the default file system. Each install() needs its restoreDefault() before the
// next one: called twice in a row, it would find the wrapper as the default and make it forward to
// itself.
void install()
{
    real = sqlite3_vfs_find(nullptr);
    // Copying the whole struct keeps the real system's functions for deleting, locating and
    // testing files, and its private data pointer. Only the name, the handle size and the open
    // function are replaced.
    vfs = *real;
    vfs.zName = "quorrel-full-disk";
    // SQLite allocates this many bytes for a handle, so it has to cover both halves of the block.
    // With only one of them counted, the inner handle would lie beyond the allocation.
    vfs.szOsFile = int(sizeof(File)) + real->szOsFile;
    vfs.xOpen = open;
    vfs.pNext = nullptr;
    methods = sqlite3_io_methods{};
    // Version 3 tells SQLite that the shared-memory and memory-mapping methods exist, and they are
    // filled in below. Each forwards to the same slot of the real file, so the real file system
    // must offer them too.
    methods.iVersion = 3;
    methods.xClose = [](sqlite3_file *f) { return in(f)->pMethods->xClose(in(f)); };
    methods.xRead = [](sqlite3_file *f, void *b, int n, sqlite3_int64 o) { return in(f)->pMethods->xRead(in(f), b, n, o); };
    // The one method that looks at the flag. It refuses before the real file is touched, so a
    // failed write leaves no part of its data behind. Reads, truncation, locks and syncs go
    // through as usual, which lets SQLite roll back while the disk is full.
    methods.xWrite = [](sqlite3_file *f, const void *b, int n, sqlite3_int64 o) {
        return full ? SQLITE_FULL : in(f)->pMethods->xWrite(in(f), b, n, o);
    };
    methods.xTruncate = [](sqlite3_file *f, sqlite3_int64 n) { return in(f)->pMethods->xTruncate(in(f), n); };
    methods.xSync = [](sqlite3_file *f, int flags) { return in(f)->pMethods->xSync(in(f), flags); };
    methods.xFileSize = [](sqlite3_file *f, sqlite3_int64 *n) { return in(f)->pMethods->xFileSize(in(f), n); };
    methods.xLock = [](sqlite3_file *f, int l) { return in(f)->pMethods->xLock(in(f), l); };
    methods.xUnlock = [](sqlite3_file *f, int l) { return in(f)->pMethods->xUnlock(in(f), l); };
    methods.xCheckReservedLock = [](sqlite3_file *f, int *r) { return in(f)->pMethods->xCheckReservedLock(in(f), r); };
    methods.xFileControl = [](sqlite3_file *f, int op, void *a) { return in(f)->pMethods->xFileControl(in(f), op, a); };
    methods.xSectorSize = [](sqlite3_file *f) { return in(f)->pMethods->xSectorSize(in(f)); };
    methods.xDeviceCharacteristics = [](sqlite3_file *f) { return in(f)->pMethods->xDeviceCharacteristics(in(f)); };
    methods.xShmMap = [](sqlite3_file *f, int r, int sz, int e, void volatile **p) { return in(f)->pMethods->xShmMap(in(f), r, sz, e, p); };
    methods.xShmLock = [](sqlite3_file *f, int o, int n, int fl) { return in(f)->pMethods->xShmLock(in(f), o, n, fl); };
    methods.xShmBarrier = [](sqlite3_file *f) { in(f)->pMethods->xShmBarrier(in(f)); };
    methods.xShmUnmap = [](sqlite3_file *f, int d) { return in(f)->pMethods->xShmUnmap(in(f), d); };
    methods.xFetch = [](sqlite3_file *f, sqlite3_int64 o, int n, void **p) { return in(f)->pMethods->xFetch(in(f), o, n, p); };
    methods.xUnfetch = [](sqlite3_file *f, sqlite3_int64 o, void *p) { return in(f)->pMethods->xUnfetch(in(f), o, p); };
    sqlite3_vfs_register(&vfs, 1);
}

// Affects only files opened from here on. Those already open keep the wrapper's method table,
// which lives as long as the program, so the flag still works on them.
void restoreDefault() { sqlite3_vfs_register(real, 1); }
} // namespace FullDisk

// An or= filter nested `levels` deep around one condition.
QString nestedOr(int levels, const QString &leaf)
{
    // The outermost group is the query parameter itself, so only levels - 1 inner groups are
    // added, while the closing brackets number levels. Three levels around x give
    // "or=(or(or(x)))".
    return "or=(" + QString("or(").repeated(levels - 1) + leaf + QString(")").repeated(levels);
}

// Responses in a reply read off the wire, and the first one's status line.
int responseCount(const QByteArray &wire)
{
    int n = wire.startsWith("HTTP/1.1 ") ? 1 : 0;
    for (qsizetype at = wire.indexOf("\r\nHTTP/1.1 "); at >= 0; at = wire.indexOf("\r\nHTTP/1.1 ", at + 1))
        ++n;
    return n;
}
QByteArray statusLine(const QByteArray &wire) { return wire.left(wire.indexOf("\r\n")); }

} // namespace

// The shared backend lives from initTestCase() to cleanupTestCase(). A failed check ends only its
// own slot, and the next ones go on with whatever that slot had stored by then.
class TstDevBackend : public QObject {
    Q_OBJECT

private:
    DevTestBackend *m = nullptr;
    DevSession a, b, g; // two users for access rules, one owning the grammar fixture
    // Ids of rows that belong to A, made once in initTestCase(). B's requests name them in the
    // access tests, which expect a refusal or an empty result and look at the rows again
    // afterwards.
    QString aFolder, aItem, aItem2, aThread, aMessage, aRun, aProposal, aCanvas, aTrashed, aDeferredTrashed;

    // Inserts one row as the given user and returns its id. A refused insert is only logged and
    // gives an empty string, so the failure then shows up in the check that uses the id; the
    // warning in the log names the table and the reason.
    QString insert(const DevSession &who, const QString &table, const QJsonObject &row)
    {
        const DevReply r = m->json("POST", "/rest/v1/" + table, row, who.accessToken, kRepresentation);
        if (r.status != 201)
            qWarning() << table << r.status << r.body;
        return r.json().toArray().first().toObject().value("id").toString();
    }

private slots:
    void initTestCase()
    {
        // No seed data and a database in memory: the tables hold only what the slots put there,
        // which the exact counts further down depend on.
        m = new DevTestBackend(false);
        a = m->user("a@example.test");
        b = m->user("b@example.test");
        g = m->user("grammar@example.test");
        // Several of A's rows have "secret" in their text. othersProceduresRefused() searches for
        // that word as B, so a search that forgot about ownership would have something to give
        // away.
        aFolder = insert(a, "favorite_folders", {{"name", "A folder"}});
        aItem = insert(a, "library_items", {{"kind", "link"}, {"title", "A secret page"}, {"source_url", "https://a.example/"}});
        aItem2 = insert(a, "library_items", {{"kind", "note"}, {"title", "A secret note"}});
        // Stored with a deletion time from the start, so the row is already in the trash. The
        // purge procedures work on trashed rows, and B's attempt must be refused for the owner's
        // sake and not for the row's state.
        aTrashed = insert(a, "library_items", {{"kind", "note"}, {"title", "A trashed"}, {"deleted_at", "2026-01-01T00:00:00Z"}});
        aDeferredTrashed = insert(a, "deferred_items", {{"item_type", "task"}, {"title", "gone"}, {"deleted_at", "2026-01-01T00:00:00Z"}});
        aThread = insert(a, "agent_threads", {{"title", "A thread"}});
        aMessage = insert(a, "agent_messages", {{"thread_id", aThread}, {"role", "assistant"}, {"content", "secret answer"}});
        aRun = insert(a, "agent_runs", {{"thread_id", aThread}});
        aProposal = insert(a, "agent_action_proposals", {{"thread_id", aThread}, {"action_type", "rename_item"}});
        aCanvas = insert(a, "board_canvases", {{"title", "A canvas"}});

        // The titles are picked for the filter grammar: a comma, a closing bracket and an
        // apostrophe have to be told apart from syntax, and a capital letter shows the byte order,
        // in which "Gamma" sorts before "a,b". grammar() counts exactly these six rows.
        for (const char *n : {"alpha", "beta", "Gamma", "delta's", "a,b", "beta)"})
            insert(g, "library_items", {{"kind", "note"}, {"title", n}});
    }

    void cleanupTestCase() { delete m; }

    // Three backends share one data folder in turn. The first creates the secret, port, settings
    // file and seed data, the second has to find all of them again, and the third starts beside
    // the running second one.
    void startupWritesEnvFileAndKeepsItsSecret()
    {
        QTemporaryDir dir;
        DevBackendOptions options;
        options.dataDir = dir.filePath("data");
        options.envFile = dir.filePath("app.env");
        QString firstKey, firstUrl, firstAdmin, error;
        {
            // The inner scope ends the first backend before the second starts. Its port and
            // database must be free by then, or the second could not come back at the same
            // address.
            DevBackend first(options);
            QVERIFY2(first.start(&error), qPrintable(error));
            QFile env(options.envFile);
            QVERIFY(env.open(QIODevice::ReadOnly));
            QMap<QString, QString> values;
            // Splits at the first "=" only, so a value that contains the character itself stays
            // whole. Lines without one are skipped.
            for (const QByteArray &line : env.readAll().split('\n'))
                if (line.contains('='))
                    values.insert(QString::fromUtf8(line.left(line.indexOf('='))), QString::fromUtf8(line.mid(line.indexOf('=') + 1)));
            QCOMPARE(values.value("SUPABASE_URL"), first.baseUrl());
            QCOMPARE(values.value("SUPABASE_ANON_KEY"), first.anonKey());
            QCOMPARE(values.value("QUORREL_DEV_CA"), first.caPath());
            QCOMPARE(values.value("QUORREL_DEV_ADMIN_SECRET"), first.adminSecret());
            QVERIFY(QFile::exists(first.caPath()));
            // The file holds the admin secret, so the read and write bits of group and others must
            // all be off. The mask leaves the owner's bits out of the comparison.
            QCOMPARE(QFile::permissions(options.envFile) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                     QFile::Permissions());
            firstKey = first.anonKey();
            firstUrl = first.baseUrl();
            firstAdmin = first.adminSecret();
            // The seed option is left at its default, which makes one account and at least five
            // items. The same count of one is checked again at the end, when a second round of
            // seeding would have made it two.
            QCOMPARE(first.db().scalar("SELECT COUNT(*) FROM auth_users").toInt(), 1);
            QVERIFY(first.db().scalar("SELECT COUNT(*) FROM library_items").toInt() >= 5);
        }
        // A restart keeps the signing secret and the data, and does not seed twice.
        DevBackend second(options);
        QVERIFY2(second.start(&error), qPrintable(error));
        QCOMPARE(second.anonKey(), firstKey);
        // The same port and admin secret too, so the settings file reads the same as before.
        QCOMPARE(second.baseUrl(), firstUrl);
        QCOMPARE(second.adminSecret(), firstAdmin);
        // With that port taken, a free one.
        DevBackendOptions other = options;
        // The third backend uses the same options except for the settings file and the storage.
        // With no settings file it cannot overwrite the second one's, and with its data in memory
        // it leaves the shared database alone.
        other.envFile.clear();
        other.memory = true;
        DevBackend third(other);
        QVERIFY2(third.start(&error), qPrintable(error));
        QVERIFY(third.port() != second.port());
        QCOMPARE(second.db().scalar("SELECT COUNT(*) FROM auth_users").toInt(), 1);
    }

    void keysAndTokens_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("apikey");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");

        const QByteArray secret = m->backend().jwtSecret();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Signed with the server's own secret and expired five seconds ago, so the expiry is the
        // only thing wrong with it.
        QJsonObject claims{{"sub", a.userId}, {"role", "authenticated"}, {"exp", now - 5}};
        const QString expired = QString::fromLatin1(DevJwt::sign(claims, secret));
        // The claims used from here on are good for ten minutes. The refusals that follow are then
        // due to the signature or the algorithm, and cannot be mistaken for an expiry.
        claims["exp"] = now + 600;
        const QString foreign = QString::fromLatin1(DevJwt::sign(claims, "another-secret-of-at-least-32-bytes!!"));
        // A token that declares no algorithm: header and claims are well formed and the third part
        // is empty. It ends with the dot, so it still has the three parts of a signed token.
        const QString none = QString::fromLatin1(DevJwt::base64Url("{\"alg\":\"none\",\"typ\":\"JWT\"}") + '.' +
                                                 DevJwt::base64Url(QJsonDocument(claims).toJson()) + '.');
        QString tampered = a.accessToken;
        // Changes one character in the middle. An "A" becomes "B" and everything else becomes "A",
        // so the token is different whatever the character was.
        tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

        QTest::newRow("no apikey") << a.accessToken << false << QByteArray("GET") << 401 << "" << "Invalid API key";
        QTest::newRow("expired") << expired << true << QByteArray("GET") << 401 << "PGRST301" << "JWT expired";
        QTest::newRow("other secret") << foreign << true << QByteArray("GET") << 401 << "PGRST301" << "";
        QTest::newRow("alg none") << none << true << QByteArray("GET") << 401 << "PGRST301" << "";
        QTest::newRow("tampered") << tampered << true << QByteArray("GET") << 401 << "PGRST301" << "";
        // Without a user token a read succeeds and finds nothing, whereas a write is refused. The
        // difference is intended: row access is a filter for reads and a check for writes.
        QTest::newRow("anonymous read sees nothing") << QString() << true << QByteArray("GET") << 200 << "" << "";
        QTest::newRow("anonymous write") << QString() << true << QByteArray("POST") << 401 << "42501" << "";
    }

    void keysAndTokens()
    {
        QFETCH(QString, token);
        QFETCH(bool, apikey);
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const DevReply r = m->call(method, "/rest/v1/library_items?select=id", method == "POST" ? "{\"title\":\"x\"}" : "",
                                   token, {{"Content-Type", "application/json"}}, apikey);
        QCOMPARE(r.status, status);
        // The missing API key is answered with a message and no code, so the expected code of that
        // row is empty.
        QCOMPARE(r.code(), code);
        if (!message.isEmpty())
            QCOMPARE(r.json().toObject().value("message").toString(), message);
        if (status == 200)
            QCOMPARE(r.json().toArray().size(), 0);
    }

    void grammar_data()
    {
        // Each query is added to a request made as the account that owns the six titles. An
        // expected text of "" stands for no rows, and a refused query expects the error code
        // instead.
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected"); // titles joined with "|", or the error code

        QTest::newRow("eq") << "title=eq.alpha" << 200 << "alpha";
        QTest::newRow("neq") << "title=neq.alpha&order=title.asc" << 200 << "Gamma|a,b|beta|beta)|delta's";
        // "*" is the wildcard in a URL, so the pattern picks the titles that end in "a". The order
        // that follows is by bytes: the capital G comes first.
        QTest::newRow("like is case-sensitive") << "title=like.*a&order=title.asc" << 200 << "Gamma|alpha|beta";
        QTest::newRow("ilike") << "title=ilike.gAm*" << 200 << "Gamma";
        QTest::newRow("in") << "title=in.(alpha,beta)&order=title.desc" << 200 << "beta|alpha";
        QTest::newRow("in quoted comma") << "title=in.(%22a,b%22)" << 200 << "a,b";
        QTest::newRow("in empty") << "title=in.()" << 200 << "";
        // The list takes away four titles, among them the quoted "a,b" as one value. Read without
        // the quotes it would be the two values "a" and "b", and the row "a,b" would be left in
        // the result.
        QTest::newRow("not in") << "title=not.in.(alpha,beta,Gamma,%22a,b%22)&order=title.asc" << 200 << "beta)|delta's";
        QTest::newRow("or") << "or=(title.eq.alpha,title.eq.Gamma)&order=title.asc" << 200 << "Gamma|alpha";
        // The inner group holds for titles that begin with "b" and are not "beta", which leaves
        // "beta)". Together with the first condition that makes two rows.
        QTest::newRow("or with and") << "or=(title.eq.alpha,and(title.like.b*,title.neq.beta))&order=title.asc" << 200 << "alpha|beta)";
        // The sorted list begins Gamma, a,b, alpha. Skipping one and taking two gives "a,b|alpha".
        QTest::newRow("limit offset") << "order=title.asc&limit=2&offset=1" << 200 << "a,b|alpha";
        QTest::newRow("quote stays literal") << "title=eq." + pct("x' OR '1'='1") << 200 << "";
        QTest::newRow("apostrophe value") << "title=eq." + pct("delta's") << 200 << "delta's";
        // The list closes at the first bracket, and what is left after it makes the filter
        // invalid. In the next row the same character stands inside quotes and is part of a value.
        QTest::newRow("stray paren refused") << "title=in.(alpha,beta))" << 400 << "PGRST100";
        QTest::newRow("quoted paren is data") << "title=in.(alpha,%22beta)%22)&order=title.asc" << 200 << "alpha|beta)";
        // Names in an order or a select cannot be bound as parameters, so anything that does not
        // parse as a column name has to be refused as a syntax error before it gets near a
        // statement.
        QTest::newRow("order injection") << "order=" + pct("id;DROP TABLE library_items") << 400 << "PGRST100";
        QTest::newRow("select injection") << "select=" + pct("title from library_items;--") << 400 << "PGRST100";
        QTest::newRow("unknown column") << "nope=eq.1" << 400 << "42703";
        QTest::newRow("unknown order column") << "order=nope.asc" << 400 << "42703";
        QTest::newRow("unknown operator") << "title=zz.1" << 400 << "PGRST100";
        QTest::newRow("bad order modifier") << "order=title.sideways" << 400 << "PGRST100";
        QTest::newRow("bad uuid") << "id=eq.not-a-uuid" << 400 << "22P02";
        QTest::newRow("bad limit") << "limit=-1" << 400 << "PGRST100";
        QTest::newRow("is bogus") << "title=is.maybe" << 400 << "PGRST100";
        QTest::newRow("unbalanced or") << "or=(title.eq.alpha" << 400 << "PGRST100";
    }

    void grammar()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QString, expected);
        // The rows that test the select itself bring their own. All others ask for the title
        // alone, which is what titles() reads.
        const QString select = query.startsWith("select=") ? QString() : QStringLiteral("select=title&");
        const DevReply r = m->call("GET", "/rest/v1/library_items?" + select + query, {}, g.accessToken);
        QCOMPARE(r.status, status);
        if (status == 200)
            QCOMPARE(titles(r.json()).join('|'), expected);
        else
            QCOMPARE(r.code(), expected);
        // Whatever came in, the table is still there with every row.
        QCOMPARE(m->backend().db().scalar("SELECT COUNT(*) FROM library_items WHERE user_id = ?", {g.userId}).toInt(), 6);
    }

    void nullOrderingAndUuidCase()
    {
        // The reminder is given at 08:00 with an offset of two hours and comes back as 06:00 in
        // UTC with six decimals. Timestamps are stored in one form, so comparing them as text is
        // comparing them in time.
        const QString id = insert(g, "deferred_items", {{"item_type", "task"}, {"title", "t1"}, {"remind_at", "2026-05-01T08:00:00+02:00"}});
        insert(g, "deferred_items", {{"item_type", "task"}, {"title", "t2"}});
        // The second row has no reminder. In ascending order a null comes last unless the query
        // says nullsfirst, and both ways are asked for here.
        DevReply r = m->call("GET", "/rest/v1/deferred_items?select=title,remind_at&order=remind_at.asc", {}, g.accessToken);
        QCOMPARE(titles(r.json()).join('|'), QString("t1|t2"));
        QCOMPARE(r.json().toArray().first().toObject().value("remind_at").toString(), QString("2026-05-01T06:00:00.000000+00:00"));
        r = m->call("GET", "/rest/v1/deferred_items?select=title&order=remind_at.asc.nullsfirst", {}, g.accessToken);
        QCOMPARE(titles(r.json()).join('|'), QString("t2|t1"));
        // Ids are compared as UUIDs and not as text: the upper-case form finds the row, and the
        // answer has it in lower case.
        r = m->call("GET", "/rest/v1/deferred_items?select=id&id=eq." + id.toUpper(), {}, g.accessToken);
        QCOMPARE(r.json().toArray().first().toObject().value("id").toString(), id);
        QVERIFY(id == id.toLower());
    }

    void revisionFilterComparesTimestamps()
    {
        // This is the seventh library item of the grammar account. grammar() expects six, so this
        // slot has to stay behind it.
        const QString id = insert(g, "library_items", {{"kind", "table"}, {"table_document", QJsonObject{{"version", 1}}}});
        const QString path = "/rest/v1/library_items?id=eq." + id.toUpper() + "&user_id=eq." + g.userId.toUpper() +
                             "&kind=eq.table&deleted_at=is.null&";
        // The row's updated_at serves as its revision. A client loads it, sends it back as a
        // filter with its save, and the save applies only while nobody else has changed the row.
        const DevReply load = m->call("GET", path + "select=title,table_document,updated_at", {}, g.accessToken);
        const QString revision = load.json().toArray().first().toObject().value("updated_at").toString();
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}\\+00:00$").match(revision).hasMatch());
        QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(revision, ":")).replace("+", "%2B");
        const QJsonObject save{{"title", "T"}, {"body_text", ""}, {"table_document", QJsonObject{{"version", 2}}}};
        DevReply r = m->json("PATCH", path + "updated_at=eq." + encoded + "&select=updated_at", save, g.accessToken, kRepresentation);
        QCOMPARE(r.status, 200);
        const QString next = r.json().toArray().first().toObject().value("updated_at").toString();
        // Both values have the same width and the same offset, so comparing the strings compares
        // the times. The new revision must be strictly later, or a second save with the old one
        // would still match.
        QVERIFY(next > revision);
        // The stale revision matches nothing any more: the caller's conflict.
        r = m->json("PATCH", path + "updated_at=eq." + encoded + "&select=updated_at", save, g.accessToken, kRepresentation);
        // A conflict is no error: the update matched no row, and the empty list in a 200 is how
        // the caller learns of it.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().toArray().size(), 0);
        // The same instant written with another offset is the same timestamp.
        r = m->call("GET", path + "select=id&updated_at=eq." + pct(next.left(26) + "+00:00").replace("%2B", "%2B"), {}, g.accessToken);
        QCOMPARE(r.json().toArray().size(), 1);
        // An unencoded "+" arrives as a space, which is no timestamp.
        r = m->call("GET", path + "select=id&updated_at=eq." + next, {}, g.accessToken);
        // The plus sign in the offset was not escaped, and the filter is refused as a bad
        // timestamp with 22007. Matching nothing instead would look like a save conflict to the
        // caller.
        QCOMPARE(r.status, 400);
        QCOMPARE(r.code(), QString("22007"));
    }

    void writes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("prefer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");

        // With return=minimal the answer has no body. The row itself is stored, and it belongs to
        // B, whose token the whole table uses.
        QTest::newRow("minimal insert") << QByteArray("POST") << "deferred_items" << QByteArray("{\"item_type\":\"task\",\"title\":\"m\"}")
                                        << QByteArray("return=minimal") << 201 << "";
        QTest::newRow("unknown column") << QByteArray("POST") << "deferred_items" << QByteArray("{\"item_type\":\"task\",\"colour\":\"red\"}")
                                        << QByteArray() << 400 << "PGRST204";
        // The type is missing and has no default. The database's own error number is passed on, as
        // it is for the failed checks that follow.
        QTest::newRow("not null") << QByteArray("POST") << "deferred_items" << QByteArray("{\"title\":\"no type\"}")
                                  << QByteArray() << 400 << "23502";
        QTest::newRow("check") << QByteArray("POST") << "library_items" << QByteArray("{\"kind\":\"hologram\"}")
                               << QByteArray() << 400 << "23514";
        QTest::newRow("url check") << QByteArray("POST") << "deferred_items" << QByteArray("{\"item_type\":\"read_later\",\"url\":\"ftp://x\"}")
                                   << QByteArray() << 400 << "23514";
        QTest::newRow("bad json") << QByteArray("POST") << "deferred_items" << QByteArray("not json") << QByteArray() << 400 << "PGRST102";
        QTest::newRow("wrong type") << QByteArray("POST") << "deferred_items" << QByteArray("{\"item_type\":\"task\",\"sort_order\":\"x\"}")
                                    << QByteArray() << 400 << "22P02";
        // Without a filter the statement would reach every row the user owns, so a PATCH or DELETE
        // that names none is refused before it runs.
        QTest::newRow("patch needs a filter") << QByteArray("PATCH") << "deferred_items" << QByteArray("{\"title\":\"all\"}")
                                              << QByteArray() << 400 << "21000";
        QTest::newRow("delete needs a filter") << QByteArray("DELETE") << "deferred_items" << QByteArray() << QByteArray() << 400 << "21000";
        // A table that exists but is not served gets the same answer as one that does not exist.
        // The answer therefore gives no hint of which internal tables there are.
        QTest::newRow("no such table") << QByteArray("GET") << "pg_catalog" << QByteArray() << QByteArray() << 404 << "PGRST205";
        QTest::newRow("internal table") << QByteArray("GET") << "auth_users" << QByteArray() << QByteArray() << 404 << "PGRST205";
    }

    void writes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, prefer);
        QFETCH(int, status);
        QFETCH(QString, code);
        Headers headers{{"Content-Type", "application/json"}};
        if (!prefer.isEmpty())
            headers.append({"Prefer", prefer});
        const DevReply r = m->call(method, "/rest/v1/" + path, body, b.accessToken, headers);
        QCOMPARE(r.status, status);
        QCOMPARE(r.code(), code);
        if (status == 201 && prefer == "return=minimal")
            QVERIFY(r.body.isEmpty());
    }

    void upsertsAndRepresentation()
    {
        // The inner call makes the thread and passes its id straight to the message. As that id is
        // not kept, the next statement reads it back from the stored message.
        const QString msg = insert(b, "agent_messages", {{"thread_id", insert(b, "agent_threads", {{"title", "t"}})},
                                                         {"role", "assistant"}, {"content", "hi"}});
        const QString threadOf = m->call("GET", "/rest/v1/agent_messages?select=thread_id&id=eq." + msg, {}, b.accessToken)
                                     .json().toArray().first().toObject().value("thread_id").toString();
        const Headers merge{{"Prefer", "resolution=merge-duplicates"}};
        // The conflict target names the user and the message. The body carries no user_id, yet the
        // second post meets the first one's row, so the server fills it in from the token.
        const QString path = "/rest/v1/agent_message_feedback?on_conflict=user_id,message_id";
        QCOMPARE(m->json("POST", path, QJsonObject{{"thread_id", threadOf}, {"message_id", msg}, {"rating", 1}}, b.accessToken, merge).status, 201);
        QCOMPARE(m->json("POST", path, QJsonObject{{"thread_id", threadOf}, {"message_id", msg}, {"rating", -1}}, b.accessToken, merge).status, 201);
        DevReply r = m->call("GET", "/rest/v1/agent_messages?thread_id=eq." + threadOf +
                                        "&select=id,role,content,blocks,citations,created_at,agent_message_feedback(rating)&order=sequence.asc",
                             {}, b.accessToken);
        // The embedded feedback is a list inside the message. It holds one entry with the later
        // rating, -1, which shows that the second post changed the row and did not add another.
        QCOMPARE(r.json().toArray().first().toObject().value("agent_message_feedback").toArray(),
                 (QJsonArray{QJsonObject{{"rating", -1}}}));
        QCOMPARE(r.json().toArray().first().toObject().value("blocks").toArray(), QJsonArray());

        // A second insert of the same key: refused, ignored, or merged.
        r = m->json("POST", "/rest/v1/agent_message_feedback", QJsonObject{{"message_id", msg}, {"rating", 1}}, b.accessToken);
        // The same key again, this time without a merge preference: a plain insert has to fail as
        // a duplicate.
        QCOMPARE(r.status, 409);
        QCOMPARE(r.code(), QString("23505"));
        // B has no profile up to here, so this post creates one and the answer contains the row
        // with its defaults. Asked for again with another name, the row is left alone and the
        // answer is an empty list.
        r = m->json("POST", "/rest/v1/profiles", QJsonArray{QJsonObject{{"id", b.userId.toUpper()}, {"display_name", "B"}, {"provider", "email"}}},
                    b.accessToken, {{"Prefer", "return=representation,resolution=ignore-duplicates"}});
        QCOMPARE(r.status, 201);
        QCOMPARE(r.json().toArray().first().toObject().value("read_later_expiration_days").toInt(), 30);
        r = m->json("POST", "/rest/v1/profiles", QJsonArray{QJsonObject{{"id", b.userId.toUpper()}, {"display_name", "B2"}}},
                    b.accessToken, {{"Prefer", "return=representation,resolution=ignore-duplicates"}});
        QCOMPARE(r.json().toArray().size(), 0);
        // This Accept type asks for a single object in place of a list. It needs exactly one row,
        // so the request for A's profile, of which B sees none, ends in 406.
        r = m->call("GET", "/rest/v1/profiles?select=display_name,ai_processing_enabled&id=eq." + b.userId.toUpper(), {}, b.accessToken,
                    {{"Accept", "application/vnd.pgrst.object+json"}});
        QCOMPARE(r.json().toObject().value("display_name").toString(), QString("B"));
        QCOMPARE(r.json().toObject().value("ai_processing_enabled").toBool(), true);
        r = m->call("GET", "/rest/v1/profiles?select=id&id=eq." + a.userId, {}, b.accessToken,
                    {{"Accept", "application/vnd.pgrst.object+json"}});
        QCOMPARE(r.status, 406);
        QCOMPARE(r.code(), QString("PGRST116"));
        r = m->call("GET", "/rest/v1/agent_threads?select=id&limit=1", {}, b.accessToken, {{"Prefer", "count=exact"}});
        QVERIFY(r.header("Content-Range").startsWith("0-0/"));
        r = m->call("DELETE", "/rest/v1/agent_message_feedback?message_id=eq." + msg, {}, b.accessToken);
        QCOMPARE(r.status, 204);
    }

    // With the switch off the server behaves as if the parent_id column did not exist. Reading it
    // gives the database's error 42703, while writing it gives PGRST204, so the client has to
    // understand both.
    void folderNestingSwitch()
    {
        QCOMPARE(m->admin("switches", {{"folder_nesting", false}}).status, 200);
        const QString uid = b.userId.toUpper();
        DevReply r = m->call("GET", "/rest/v1/favorite_folders?select=sort_order&user_id=eq." + uid + "&parent_id=is.null&order=sort_order.desc&limit=1",
                             {}, b.accessToken);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.code(), QString("42703"));
        QCOMPARE(r.json().toObject().value("message").toString(), QString("column favorite_folders.parent_id does not exist"));
        r = m->json("POST", "/rest/v1/favorite_folders", QJsonObject{{"user_id", uid}, {"name", "n"}, {"parent_id", aFolder}}, b.accessToken);
        QCOMPARE(r.code(), QString("PGRST204"));
        QCOMPARE(r.json().toObject().value("message").toString(),
                 QString("Could not find the 'parent_id' column of 'favorite_folders' in the schema cache"));
        r = m->json("POST", "/rest/v1/favorite_folders", QJsonObject{{"user_id", uid}, {"name", "flat"}}, b.accessToken, kRepresentation);
        QCOMPARE(r.status, 201);
        // The column is missing from the returned row as well; it is not there as a null.
        QVERIFY(!r.json().toArray().first().toObject().contains("parent_id"));
        // The switch applies to the whole backend. It must be on again before procedures(), which
        // nests folders and would otherwise be refused its parent_id.
        QCOMPARE(m->admin("switches", {{"folder_nesting", true}}).status, 200);
    }

    void othersRowsStayOut_data()
    {
        // Every entry is a row that A may write, a filter that finds it, and a change that B tries
        // on it. The references use A's ids, so the same row sent by B points at things that B
        // does not own.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("keyFilter"); // empty: id=eq.<new id>
        QTest::addColumn<QJsonObject>("patch");

        QTest::newRow("library_items") << "library_items" << QJsonObject{{"kind", "link"}, {"title", "mine"}} << "" << QJsonObject{{"title", "taken"}};
        QTest::newRow("favorite_folders") << "favorite_folders" << QJsonObject{{"name", "mine"}} << "" << QJsonObject{{"name", "taken"}};
        // This table is addressed by its two references and not by an id, so the entry supplies
        // its own filter. Profiles do the same below, as their id is the user's.
        QTest::newRow("library_folder_items") << "library_folder_items" << QJsonObject{{"folder_id", aFolder}, {"item_id", aItem2}}
                                              << "folder_id=eq." + aFolder + "&item_id=eq." + aItem2 << QJsonObject{{"sort_order", 99}};
        QTest::newRow("library_item_assets") << "library_item_assets"
                                             << QJsonObject{{"item_id", aItem}, {"storage_path", QString(a.userId + "/p/original.png")}, {"asset_role", "original"}}
                                             << "" << QJsonObject{{"storage_path", "x"}};
        QTest::newRow("library_item_user_tags") << "library_item_user_tags" << QJsonObject{{"item_id", aItem}, {"tag", "mine"}} << "" << QJsonObject{{"tag", "taken"}};
        QTest::newRow("deferred_items") << "deferred_items" << QJsonObject{{"item_type", "task"}, {"title", "mine"}} << "" << QJsonObject{{"title", "taken"}};
        QTest::newRow("profiles") << "profiles" << QJsonObject{{"id", a.userId}, {"display_name", "A"}} << "id=eq." + a.userId
                                  << QJsonObject{{"display_name", "taken"}};
        QTest::newRow("user_consents") << "user_consents" << QJsonObject{{"consent_key", "k"}, {"consent_version", "1"}, {"granted", true}} << ""
                                       << QJsonObject{{"granted", false}};
        QTest::newRow("ai_jobs") << "ai_jobs" << QJsonObject{{"item_id", aItem}} << "" << QJsonObject{{"status", "done"}};
        QTest::newRow("board_canvases") << "board_canvases" << QJsonObject{{"title", "mine"}} << "" << QJsonObject{{"snapshot", "x"}};
        QTest::newRow("canvas_connections") << "canvas_connections" << QJsonObject{{"source_item_id", aItem}, {"target_item_id", aItem2}, {"kind", "manual"}}
                                            << "" << QJsonObject{{"evidence", QJsonObject{{"canvas_id", "x"}}}};
        QTest::newRow("agent_threads") << "agent_threads" << QJsonObject{{"title", "mine"}} << "" << QJsonObject{{"title", "taken"}};
        QTest::newRow("agent_messages") << "agent_messages" << QJsonObject{{"thread_id", aThread}, {"role", "user"}, {"content", "mine"}} << ""
                                        << QJsonObject{{"content", "taken"}};
        QTest::newRow("agent_runs") << "agent_runs" << QJsonObject{{"thread_id", aThread}} << "" << QJsonObject{{"status", "failed"}};
        QTest::newRow("agent_action_proposals") << "agent_action_proposals" << QJsonObject{{"thread_id", aThread}, {"action_type", "x"}} << ""
                                                << QJsonObject{{"status", "completed"}};
        QTest::newRow("agent_message_feedback") << "agent_message_feedback" << QJsonObject{{"message_id", aMessage}, {"rating", 1}} << ""
                                                << QJsonObject{{"rating", -1}};
    }

    void othersRowsStayOut()
    {
        QFETCH(QString, table);
        QFETCH(QJsonObject, row);
        QFETCH(QString, keyFilter);
        QFETCH(QJsonObject, patch);
        // A writes the row first and keeps the answer. The last lines compare it with what A reads
        // at the end, so any trace that B's attempts left on the row would show, changed
        // timestamps included.
        const DevReply created = m->json("POST", "/rest/v1/" + table, row, a.accessToken, kRepresentation);
        QCOMPARE(created.status, 201);
        const QJsonObject stored = created.json().toArray().first().toObject();
        // The id is put in upper case, so that the ownership rule is also tried on an id that is
        // not written the way it is stored.
        const QString filter = keyFilter.isEmpty() ? "id=eq." + stored.value("id").toString().toUpper() : keyFilter;
        const QString path = "/rest/v1/" + table + "?" + filter;

        // B neither sees, changes nor deletes A's row, whatever the filter says.
        QCOMPARE(m->call("GET", path, {}, b.accessToken).json().toArray().size(), 0);
        // The same without any filter: B lists the whole table and A's id may not occur anywhere
        // in the answer, in whichever column.
        QCOMPARE(m->call("GET", "/rest/v1/" + table + "?select=*", {}, b.accessToken).body.contains(a.userId.toUtf8()), false);
        // B's change and deletion are not refused but match no rows, so the status is left aside
        // and the returned list is what counts.
        DevReply r = m->json("PATCH", path, patch, b.accessToken, kRepresentation);
        QCOMPARE(r.json().toArray().size(), 0);
        r = m->call("DELETE", path, {}, b.accessToken, kRepresentation);
        QCOMPARE(r.json().toArray().size(), 0);
        // Nor can B write a row in A's name.
        QJsonObject forged = row;
        // In profiles the row's own id names its owner; elsewhere it is user_id.
        forged.insert(table == "profiles" ? "id" : "user_id", a.userId);
        r = m->json("POST", "/rest/v1/" + table, forged, b.accessToken);
        // Either answer keeps the row out. The ownership check gives 403, and 409 is accepted
        // because A's row with the same key already exists and may be met first.
        QVERIFY2(r.status == 403 || r.status == 409, r.body);
        // A profile refers to no other row, so there is nothing further to try. For the other
        // tables B sends A's row unchanged and in its own name, with references that lead to A.
        if (table != "profiles") {
            // A row of B's own that points at A's rows is refused too.
            const bool refersToA = row.contains("folder_id") || row.contains("item_id") || row.contains("thread_id") ||
                                   row.contains("message_id") || row.contains("source_item_id");
            if (refersToA) {
                r = m->json("POST", "/rest/v1/" + table, row, b.accessToken);
                QCOMPARE(r.status, 403);
                QCOMPARE(r.code(), QString("42501"));
            }
        }
        // A's row is as it was.
        r = m->call("GET", path, {}, a.accessToken);
        QCOMPARE(r.json().toArray().size(), 1);
        QCOMPARE(r.json().toArray().first().toObject(), stored);
    }

    void othersProceduresRefused_data()
    {
        // Each procedure is called as B with the ids of A's rows. Where a row is looked up among
        // the caller's own the answer is 404, as for a row that does not exist. The searches and
        // usage reports at the end succeed, and there only the content of the answer matters.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QJsonObject>("args");
        QTest::addColumn<int>("status");

        QTest::newRow("save into A's folder") << "save_library_item_to_folders"
                                              << QJsonObject{{"p_kind", "link"}, {"p_source_url", "https://x.test"}, {"p_metadata", QJsonObject()},
                                                             {"p_folder_ids", QJsonArray{aFolder.toUpper()}}} << 403;
        QTest::newRow("move A's item") << "move_library_items_to_folder" << QJsonObject{{"p_item_ids", QJsonArray{aItem}}, {"p_folder_id", aFolder}} << 403;
        QTest::newRow("delete A's folder") << "delete_favorite_folder" << QJsonObject{{"p_folder_id", aFolder}} << 404;
        // The row is in the trash and so could be purged. Only its owner stands in the way.
        QTest::newRow("purge A's item") << "purge_trashed_library_item" << QJsonObject{{"p_item_id", aTrashed}} << 404;
        QTest::newRow("purge A's task") << "purge_trashed_deferred_item" << QJsonObject{{"p_deferred_item_id", aDeferredTrashed}} << 404;
        QTest::newRow("retry A's item") << "retry_library_item_ai" << QJsonObject{{"p_item_id", aItem}} << 404;
        QTest::newRow("A's read-later settings") << "update_read_later_settings"
                                                 << QJsonObject{{"p_user_id", a.userId.toUpper()}, {"p_expiration_days", 7},
                                                                {"p_reminder_enabled", false}, {"p_reminder_days", 2}} << 403;
        QTest::newRow("A's canvas") << "save_canvas_snapshot"
                                    << QJsonObject{{"p_canvas_id", aCanvas}, {"p_snapshot", "AAA="}, {"p_content_text", ""}, {"p_expected_revision", 0}} << 404;
        QTest::newRow("cancel A's run") << "request_agent_run_cancel" << QJsonObject{{"p_run_id", aRun}} << 404;
        QTest::newRow("answer A's proposal") << "respond_to_agent_proposal" << QJsonObject{{"p_proposal_id", aProposal}, {"p_decision", "confirm"}} << 404;
        QTest::newRow("delete A's thread") << "delete_my_agent_thread" << QJsonObject{{"p_thread_id", aThread}} << 404;
        QTest::newRow("rate A's message") << "submit_agent_response_feedback" << QJsonObject{{"p_message_id", aMessage}, {"p_rating", 1}} << 403;
        QTest::newRow("search") << "search_library_items" << QJsonObject{{"p_query", "secret"}, {"p_limit", 8}, {"p_offset", 0}} << 200;
        QTest::newRow("search with confidence") << "search_library_items_with_confidence" << QJsonObject{{"p_query", "secret"}} << 200;
        QTest::newRow("mention targets") << "search_agent_mention_targets" << QJsonObject{{"p_query", "a"}, {"p_limit", 12}} << 200;
        QTest::newRow("storage usage") << "get_my_storage_usage" << QJsonObject() << 200;
        QTest::newRow("agent usage") << "get_my_agent_usage" << QJsonObject() << 200;
    }

    void othersProceduresRefused()
    {
        QFETCH(QString, name);
        QFETCH(QJsonObject, args);
        QFETCH(int, status);
        const DevReply r = m->json("POST", "/rest/v1/rpc/" + name, args, b.accessToken);
        QCOMPARE(r.status, status);
        // The ids are looked for in the raw body. That also covers error messages, which could
        // repeat an id, and not just the rows of a result.
        for (const QString &id : {aFolder, aItem, aItem2, aThread, aMessage, aRun, aProposal, aCanvas, a.userId})
            QVERIFY2(!r.body.contains(id.toUtf8()), r.body);
        // A's rows are untouched.
        QCOMPARE(m->call("GET", "/rest/v1/favorite_folders?select=id&id=eq." + aFolder, {}, a.accessToken).json().toArray().size(), 1);
        QCOMPARE(m->call("GET", "/rest/v1/library_items?select=id&deleted_at=not.is.null&id=eq." + aTrashed, {}, a.accessToken).json().toArray().size(), 1);
        QCOMPARE(m->call("GET", "/rest/v1/agent_threads?select=id&deleted_at=is.null&id=eq." + aThread, {}, a.accessToken).json().toArray().size(), 1);
        // Still pending means that B's confirmation was neither carried out nor recorded.
        QCOMPARE(m->call("GET", "/rest/v1/agent_action_proposals?select=status&id=eq." + aProposal, {}, a.accessToken)
                     .json().toArray().first().toObject().value("status").toString(), QString("pending"));
        QCOMPARE(m->call("GET", "/rest/v1/library_folder_items?select=item_id&item_id=eq." + aItem, {}, b.accessToken).json().toArray().size(), 0);
    }

    void procedures()
    {
        // A new account, so the counts of jobs, links and search hits below can be exact.
        const DevSession c = m->user("procedures@example.test");
        // The account's own default folder.
        const QString folder =
            m->call("GET", "/rest/v1/favorite_folders?select=id&is_default=eq.true", {}, c.accessToken).json().toArray().first().toObject().value("id").toString();
        QVERIFY(!folder.isEmpty());
        const QString other = insert(c, "favorite_folders", {{"name", "Other"}});
        // Both folder ids are sent in upper case, and the save has to find them all the same. It
        // creates the item, a link to each folder and one queued job in a single call.
        DevReply r = m->json("POST", "/rest/v1/rpc/save_library_item_to_folders",
                             QJsonObject{{"p_kind", "link"}, {"p_source_url", "https://Example.org/page"}, {"p_title", "Page about otters"},
                                         {"p_metadata", QJsonObject{{"legacy_source", "Example"}, {"preview_url", ""}}},
                                         {"p_folder_ids", QJsonArray{folder.toUpper(), other.toUpper()}}},
                             c.accessToken, kRepresentation);
        QCOMPARE(r.status, 200);
        const QJsonObject item = r.json().toArray().first().toObject();
        // The host is stored in lower case whatever the link looked like, and the source name
        // comes out of the metadata that the caller passed.
        QCOMPARE(item.value("source_domain").toString(), QString("example.org"));
        QCOMPARE(item.value("source").toString(), QString("Example"));
        QCOMPARE(m->call("GET", "/rest/v1/library_folder_items?select=folder_id&item_id=eq." + item.value("id").toString(), {}, c.accessToken)
                     .json().toArray().size(), 2);
        QCOMPARE(m->call("GET", "/rest/v1/ai_jobs?select=item_id&status=eq.queued&order=created_at.asc&limit=10", {}, c.accessToken)
                     .json().toArray().size(), 1);

        r = m->json("POST", "/rest/v1/rpc/search_library_items_with_confidence", QJsonObject{{"p_query", "otters"}, {"p_limit", 8}, {"p_offset", 0}}, c.accessToken);
        QCOMPARE(r.json().toArray().size(), 1);
        QVERIFY(r.json().toArray().first().toObject().value("confidence").toDouble() > 0);
        QVERIFY(r.json().toArray().first().toObject().value("is_best_match").toBool());

        // Moving replaces all folder links: the item was in two folders and is afterwards only in
        // the one given.
        r = m->json("POST", "/rest/v1/rpc/move_library_items_to_folder", QJsonObject{{"p_item_ids", QJsonArray{item.value("id")}}, {"p_folder_id", other}}, c.accessToken);
        QCOMPARE(r.status, 204);
        QCOMPARE(m->call("GET", "/rest/v1/library_folder_items?select=folder_id&item_id=eq." + item.value("id").toString(), {}, c.accessToken)
                     .json().toArray(), (QJsonArray{QJsonObject{{"folder_id", other}}}));

        // The default folder cannot be deleted and gives 400. The other folder can, although it
        // still holds an item.
        r = m->json("POST", "/rest/v1/rpc/delete_favorite_folder", QJsonObject{{"p_folder_id", folder}}, c.accessToken);
        QCOMPARE(r.status, 400);
        r = m->json("POST", "/rest/v1/rpc/delete_favorite_folder", QJsonObject{{"p_folder_id", other}}, c.accessToken);
        QCOMPARE(r.status, 204);
        // Its only item went to the trash with it; then it can be purged.
        r = m->call("GET", "/rest/v1/library_items?select=deleted_at&id=eq." + item.value("id").toString(), {}, c.accessToken);
        QVERIFY(!r.json().toArray().first().toObject().value("deleted_at").isNull());
        r = m->json("POST", "/rest/v1/rpc/purge_trashed_library_item", QJsonObject{{"p_item_id", item.value("id")}}, c.accessToken);
        QCOMPARE(r.status, 204);
        // Purging takes the item's job with it, so no job is left that refers to a missing item.
        QCOMPARE(m->call("GET", "/rest/v1/ai_jobs?select=id", {}, c.accessToken).json().toArray().size(), 0);

        // Folders whose stored parents form a cycle are deleted together, once each.
        const QString ring1 = insert(c, "favorite_folders", {{"name", "Ring 1"}});
        const QString ring2 = insert(c, "favorite_folders", {{"name", "Ring 2"}, {"parent_id", ring1}});
        // The first folder becomes a child of its own child. The server accepts this, so the
        // deletion cannot count on reaching a top folder and must remember which folders it has
        // already visited.
        r = m->json("PATCH", "/rest/v1/favorite_folders?id=eq." + ring1, QJsonObject{{"parent_id", ring2}}, c.accessToken);
        QVERIFY2(r.status / 100 == 2, r.body);
        r = m->json("POST", "/rest/v1/rpc/delete_favorite_folder", QJsonObject{{"p_folder_id", ring1}}, c.accessToken);
        QCOMPARE(r.status, 204);
        QCOMPARE(m->call("GET", "/rest/v1/favorite_folders?select=id&id=in.(" + ring1 + "," + ring2 + ")", {}, c.accessToken)
                     .json().toArray().size(), 0);

        const QString canvas = insert(c, "board_canvases", {{"title", "c"}});
        // The caller says which revision it believes is current. The first save expects 0 and
        // returns the new revision 1; sent again unchanged, it still expects 0 and is refused with
        // 409. The stored snapshot is then that of the first save.
        const QJsonObject save{{"p_canvas_id", canvas.toUpper()}, {"p_snapshot", "AQID"}, {"p_content_text", "hello"}, {"p_expected_revision", 0}};
        r = m->json("POST", "/rest/v1/rpc/save_canvas_snapshot", save, c.accessToken);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("1"));
        r = m->json("POST", "/rest/v1/rpc/save_canvas_snapshot", save, c.accessToken);
        QCOMPARE(r.status, 409);
        r = m->call("GET", "/rest/v1/board_canvases?select=snapshot,snapshot_revision&id=eq." + canvas, {}, c.accessToken);
        QCOMPARE(r.json().toArray().first().toObject(), (QJsonObject{{"snapshot", "AQID"}, {"snapshot_revision", 1}}));

        r = m->json("POST", "/rest/v1/rpc/update_library_ai_settings", QJsonObject{{"p_enabled", false}}, c.accessToken);
        QCOMPARE(r.status, 200);
        QVERIFY(r.json().isObject());
        QCOMPARE(r.json().toObject().value("ai_processing_enabled").toBool(), false);
        r = m->json("POST", "/rest/v1/rpc/update_read_later_settings",
                    QJsonObject{{"p_user_id", c.userId.toUpper()}, {"p_expiration_days", 14}, {"p_reminder_enabled", true}, {"p_reminder_days", 2}},
                    c.accessToken);
        QCOMPARE(r.status, 204);
        // Consent is kept per key: the second call, with a newer version and a refusal, replaces
        // the first, and one row remains.
        r = m->json("POST", "/rest/v1/rpc/record_user_consent", QJsonObject{{"p_consent_key", "third_party_ai"}, {"p_consent_version", "2026-11-30"}, {"p_granted", true}}, c.accessToken);
        QCOMPARE(r.status, 204);
        r = m->json("POST", "/rest/v1/rpc/record_user_consent", QJsonObject{{"p_consent_key", "third_party_ai"}, {"p_consent_version", "2026-12-01"}, {"p_granted", false}}, c.accessToken);
        r = m->call("GET", "/rest/v1/user_consents?select=consent_version,granted&consent_key=eq.third_party_ai", {}, c.accessToken);
        QCOMPARE(r.json().toArray(), QJsonArray{(QJsonObject{{"consent_version", "2026-12-01"}, {"granted", false}})});
        r = m->call("POST", "/rest/v1/rpc/get_my_agent_usage", {}, c.accessToken);
        QCOMPARE(r.json().toArray().first().toObject().value("credit_limit").toInt(), 500);

        // A name that does not exist and a known name with a wrong argument get the same code,
        // because a procedure is looked up by its name together with its arguments.
        r = m->json("POST", "/rest/v1/rpc/no_such_function", QJsonObject{{"p_x", 1}}, c.accessToken);
        QCOMPARE(r.status, 404);
        QCOMPARE(r.code(), QString("PGRST202"));
        r = m->json("POST", "/rest/v1/rpc/delete_favorite_folder", QJsonObject{{"p_folder", folder}}, c.accessToken);
        QCOMPARE(r.code(), QString("PGRST202"));
        // The argument is checked as a UUID before it is used, so a text with SQL in it fails as a
        // malformed id.
        r = m->json("POST", "/rest/v1/rpc/delete_favorite_folder", QJsonObject{{"p_folder_id", "x'); DROP TABLE profiles;--"}}, c.accessToken);
        QCOMPARE(r.code(), QString("22P02"));
    }

    void refreshTokens()
    {
        const DevSession s = m->user("refresh@example.test");
        const QString path = "/auth/v1/token?grant_type=refresh_token";
        // Using a refresh token replaces it. The answer holds a new pair of tokens for the same
        // user, and the old refresh token counts as revoked from then on.
        DevReply r = m->json("POST", path, QJsonObject{{"refresh_token", s.refreshToken}}, {});
        QCOMPARE(r.status, 200);
        const QJsonObject next = r.json().toObject();
        QVERIFY(next.value("refresh_token").toString() != s.refreshToken);
        QCOMPARE(next.value("user").toObject().value("id").toString(), s.userId);
        QVERIFY(next.value("expires_at").toInteger() > QDateTime::currentSecsSinceEpoch());
        // A racing second use of the old token inside the reuse interval continues the same session.
        r = m->json("POST", path, QJsonObject{{"refresh_token", s.refreshToken}}, {});
        QCOMPARE(r.status, 200);
        // The late caller gets the very token that the first exchange produced. Two parallel
        // refreshes in the client therefore end up in the same state and do not lock each other
        // out.
        QCOMPARE(r.json().toObject().value("refresh_token").toString(), next.value("refresh_token").toString());
        r = m->json("POST", path, QJsonObject{{"refresh_token", "never-issued"}}, {});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.code(), QString("refresh_token_not_found"));
        // Long after rotation the old token is dead.
        m->backend().db().run("UPDATE auth_refresh_tokens SET revoked_at_us = revoked_at_us - 3600000000 WHERE token = ?", {s.refreshToken});
        // The statement above moved the revocation back by 3,600,000,000 microseconds, which is
        // one hour. That puts it outside the reuse interval without any waiting, and the answer is
        // then the same as for a token that was never issued.
        r = m->json("POST", path, QJsonObject{{"refresh_token", s.refreshToken}}, {});
        QCOMPARE(r.code(), QString("refresh_token_not_found"));
        // The new access token works everywhere.
        QCOMPARE(m->call("GET", "/rest/v1/deferred_items?select=id", {}, next.value("access_token").toString()).status, 200);
    }

    void userEndpoints()
    {
        const DevSession s = m->user("user@example.test");
        DevReply r = m->call("GET", "/auth/v1/user", {}, s.accessToken);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().toObject().value("identities").toArray().size(), 1);
        QCOMPARE(r.json().toObject().value("identities").toArray().first().toObject().value("provider").toString(), QString("email"));
        // Only the metadata in "data" is changed, and the name is kept with its spaces. Trimming
        // is left to the client.
        r = m->json("PUT", "/auth/v1/user", QJsonObject{{"data", QJsonObject{{"display_name", " Ann "}, {"avatar_url", "https://x/a"}}}}, s.accessToken);
        QCOMPARE(r.json().toObject().value("user_metadata").toObject().value("display_name").toString(), QString(" Ann "));
        const QString identity = r.json().toObject().value("identities").toArray().first().toObject().value("identity_id").toString();
        // The account has a single identity, and removing it would leave no way to sign in, so the
        // server refuses.
        r = m->call("DELETE", "/auth/v1/user/identities/" + identity, {}, s.accessToken);
        QCOMPARE(r.status, 422);
        QCOMPARE(r.code(), QString("single_identity_not_deletable"));
        r = m->call("GET", "/auth/v1/user", {}, QString());
        QCOMPARE(r.status, 401);

        // Password recovery: the link signs the user in through the redirect's fragment.
        r = m->admin("recovery-link", {{"email", "user@example.test"}, {"redirect_to", "com.quorrel.quorrel://login-callback"}});
        // The link contains the full address, of which only path and query are used, since call()
        // puts the address in front. The query stays fully encoded so that the redirect target
        // inside it arrives unchanged.
        const QUrl link(r.json().toObject().value("action_link").toString());
        r = m->call("GET", link.path() + "?" + link.query(QUrl::FullyEncoded), {}, {}, {}, false);
        QCOMPARE(r.status, 303);
        const QUrl location(QString::fromUtf8(r.header("Location")));
        QCOMPARE(location.scheme(), QString("com.quorrel.quorrel"));
        // The tokens are in the fragment, which a browser does not send to a server. The app reads
        // them from the address it is opened with.
        const QUrlQuery fragment(location.fragment());
        QCOMPARE(fragment.queryItemValue("type"), QString("recovery"));
        QCOMPARE(m->call("GET", "/auth/v1/user", {}, fragment.queryItemValue("access_token")).status, 200);
        // The link works once. Its second use redirects as well, but now the fragment carries an
        // error code where the tokens were.
        r = m->call("GET", link.path() + "?" + link.query(QUrl::FullyEncoded), {}, {}, {}, false);
        QCOMPARE(QUrlQuery(QUrl(QString::fromUtf8(r.header("Location"))).fragment()).queryItemValue("error_code"), QString("otp_expired"));
    }

    void storage_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path"); // {a} and {b}: the users' ids
        QTest::addColumn<bool>("asB");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        // This entry needs the object that the first run of storage() uploads. Without the upsert
        // header the same name is refused, so the stored bytes stay as they were.
        QTest::newRow("upload again without upsert") << QByteArray("POST") << "object/library-assets/{a}/item/original.png" << false << 409 << "Duplicate";
        QTest::newRow("B uploads under A") << QByteArray("POST") << "object/library-assets/{a}/item/x.png" << true << 403 << "AccessDenied";
        QTest::newRow("B signs A's object") << QByteArray("POST") << "object/sign/library-assets/{a}/item/original.png" << true << 403 << "AccessDenied";
        QTest::newRow("B deletes A's object") << QByteArray("DELETE") << "object/library-assets/{a}/item/original.png" << true << 403 << "AccessDenied";
        QTest::newRow("B reads A's object") << QByteArray("GET") << "object/authenticated/library-assets/{a}/item/original.png" << true << 403 << "AccessDenied";
        // The path begins with B's id, but once decoded it would lead into A's folder. It is
        // refused as an invalid key, before the question of who owns it comes up.
        QTest::newRow("encoded slash") << QByteArray("POST") << "object/library-assets/{b}%2F..%2F{a}/y.png" << true << 400 << "InvalidKey";
        QTest::newRow("no folder") << QByteArray("POST") << "object/library-assets/loose.png" << true << 403 << "AccessDenied";
        QTest::newRow("missing bucket") << QByteArray("POST") << "object/nope/{b}/x.png" << true << 404 << "NoSuchBucket";
        QTest::newRow("delete missing object") << QByteArray("DELETE") << "object/library-assets/{a}/item/none.png" << false << 404 << "not_found";
        // The bucket exists and the object too. It is the public route that refuses, because the
        // bucket is private, even for the owner.
        QTest::newRow("private bucket is not public") << QByteArray("GET") << "object/public/library-assets/{a}/item/original.png" << false << 400 << "InvalidRequest";
    }

    void storage()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(bool, asB);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Kept across the data rows: the object is uploaded before the first one, and the
        // following rows all work against that same object.
        static bool uploaded = false;
        const QString original = "/storage/v1/object/library-assets/" + a.userId + "/item/original.png";
        if (!uploaded) {
            const DevReply r = m->call("POST", original, "PNGDATA", a.accessToken, {{"Content-Type", "image/png"}, {"x-upsert", "false"}});
            QCOMPARE(r.status, 200);
            uploaded = true;
        }
        const QString resolved = QString(path).replace("{a}", a.userId).replace("{b}", b.userId);
        // Uploads get bytes that differ from the stored ones, so a refused upload that wrote
        // anyway would be noticed below. The other requests get the body that signing expects.
        const DevReply r = m->call(method, "/storage/v1/" + resolved, method == "POST" && !resolved.contains("/sign/") ? "BYTES" : "{\"expiresIn\":3600}",
                                   asB ? b.accessToken : a.accessToken, {{"Content-Type", "image/png"}});
        QCOMPARE(r.status, status);
        QCOMPARE(r.code(), error);
        // The status is repeated as a string inside the body, and the two must agree.
        QCOMPARE(r.json().toObject().value("statusCode").toString(), QString::number(status));
        // A's object is still there.
        QCOMPARE(m->call("GET", "/storage/v1/object/authenticated/library-assets/" + a.userId + "/item/original.png", {}, a.accessToken).body,
                 QByteArray("PNGDATA"));
    }

    void dotSegmentsRefusedOnTheWire_data()
    {
        // The server must recognise the segments written plainly, escaped in mixed case, and as a
        // single dot that would lead nowhere else. They are refused and not resolved, so one
        // object cannot be reached under two names.
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/storage/v1/object/library-assets/{b}/../{a}/item/y.png";
        QTest::newRow("encoded") << "/storage/v1/object/library-assets/{b}/%2e%2E/{a}/item/y.png";
        QTest::newRow("single dot") << "/storage/v1/object/library-assets/{b}/./x.png";
    }

    void dotSegmentsRefusedOnTheWire()
    {
        // Sent byte for byte: a client library would resolve the dot segments itself.
        QFETCH(QString, path);
        const QString target = QString(path).replace("{a}", a.userId).replace("{b}", b.userId);
        const DevReply r = m->raw("POST", target.toUtf8(), "BYTES", b.accessToken);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.code(), QString("InvalidKey"));
    }

    void signedAndPublicUrls()
    {
        // The name is needed in two forms. Requests use the escaped one, while the claim inside a
        // token holds the name as it is stored, with the space.
        const QString name = a.userId + "/item/doc one.pdf";
        const QString encoded = a.userId + "/item/doc%20one.pdf";
        QCOMPARE(m->call("POST", "/storage/v1/object/library-assets/" + encoded, "PDF", a.accessToken, {{"Content-Type", "application/pdf"}}).status, 200);
        DevReply r = m->json("POST", "/storage/v1/object/sign/library-assets/" + encoded, QJsonObject{{"expiresIn", 3600}}, a.accessToken);
        QCOMPARE(r.status, 200);
        const QString signedUrl = r.json().toObject().value("signedURL").toString();
        QVERIFY(signedUrl.startsWith("/object/sign/library-assets/" + encoded + "?token="));
        // Neither API key nor user token is sent. The token in the link is all the permission the
        // request has.
        r = m->call("GET", "/storage/v1" + signedUrl, {}, {}, {}, false);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("PDF"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/pdf"));
        QString tampered = signedUrl;
        // The token is the last part of the link, so cutting two characters damages its signature.
        tampered.chop(2);
        r = m->call("GET", "/storage/v1" + tampered, {}, {}, {}, false);
        QCOMPARE(r.status, 400);
        // A token for one object opens no other.
        m->call("POST", "/storage/v1/object/library-assets/" + a.userId + "/item/other.pdf", "OTHER", a.accessToken);
        // Takes the valid token from the first link and puts it on another object of the same
        // owner. The name inside the token no longer fits the path, and that alone has to be
        // enough for a refusal.
        const QString token = signedUrl.mid(signedUrl.indexOf("token="));
        r = m->call("GET", "/storage/v1/object/sign/library-assets/" + a.userId + "/item/other.pdf?" + token, {}, {}, {}, false);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.code(), QString("InvalidSignature"));
        // Correctly signed and for the right object, but expired one second ago. The message has
        // to name the expiry, so that a client can tell it from a broken link.
        const QByteArray expired = DevJwt::sign(QJsonObject{{"url", QString("library-assets/" + name)}, {"exp", QDateTime::currentSecsSinceEpoch() - 1}},
                                                m->backend().jwtSecret());
        r = m->call("GET", "/storage/v1/object/sign/library-assets/" + encoded + "?token=" + expired, {}, {}, {}, false);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json().toObject().value("message").toString(), QString("jwt expired"));

        const QString avatar = "/storage/v1/object/profile-avatars/" + b.userId + "/avatar";
        QCOMPARE(m->call("POST", avatar, "JPEG", b.accessToken, {{"Content-Type", "image/jpeg"}, {"x-upsert", "true"}}).status, 200);
        // The same name is uploaded again with the upsert header, which replaces the content. The
        // public link below returns the second version, and its extra query parameter does not
        // matter.
        QCOMPARE(m->call("POST", avatar, "JPEG2", b.accessToken, {{"Content-Type", "image/jpeg"}, {"x-upsert", "true"}}).status, 200);
        r = m->call("GET", "/storage/v1/object/public/profile-avatars/" + b.userId + "/avatar?v=123", {}, {}, {}, false);
        QCOMPARE(r.body, QByteArray("JPEG2"));
        r = m->call("POST", "/rest/v1/rpc/get_my_storage_usage", "{}", a.accessToken, {{"Content-Type", "application/json"}});
        QVERIFY(r.json().toArray().first().toObject().value("storage_used_bytes").toInteger() >= 3);
    }

    void signedUrlLifetimeIsBounded_data()
    {
        QTest::addColumn<double>("expiresIn");
        QTest::addColumn<int>("status");
        // The limits themselves are allowed: 1 second and 365 * 24 * 3600 = 31,536,000 seconds.
        // One second more, half a second and a negative time are not. 1e19 does not fit in a
        // signed 64-bit integer, so the range has to be checked on the number before it is
        // converted.
        QTest::newRow("one second") << 1.0 << 200;
        QTest::newRow("one year") << 31536000.0 << 200;
        QTest::newRow("below one second") << 0.5 << 400;
        QTest::newRow("negative") << -60.0 << 400;
        QTest::newRow("one year and a second") << 31536001.0 << 400;
        QTest::newRow("overflowing") << 1e19 << 400;
    }

    void signedUrlLifetimeIsBounded()
    {
        QFETCH(double, expiresIn);
        QFETCH(int, status);
        const QString path = a.userId + "/item/lifetime.txt";
        // The upload may replace the object, because every data row repeats it.
        QCOMPARE(m->call("POST", "/storage/v1/object/library-assets/" + path, "LIFE", a.accessToken, {{"x-upsert", "true"}}).status, 200);
        const DevReply r = m->json("POST", "/storage/v1/object/sign/library-assets/" + path, QJsonObject{{"expiresIn", expiresIn}}, a.accessToken);
        QCOMPARE(r.status, status);
        if (status != 200) {
            QCOMPARE(r.code(), QString("InvalidRequest"));
            return;
        }
        // A link that is signed opens.
        QCOMPARE(m->call("GET", "/storage/v1" + r.json().toObject().value("signedURL").toString(), {}, {}, {}, false).body, QByteArray("LIFE"));
    }

    void webSignInWithPkce_data()
    {
        QTest::addColumn<QString>("verifier");
        QTest::addColumn<QString>("challenge");
        QTest::addColumn<int>("exchangeStatus");
        QTest::addColumn<QString>("code");
        // RFC 7636, Appendix B.
        QTest::newRow("rfc 7636 vector") << "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"
                                         << "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM" << 200 << "";
        // The verifier differs from the right one only in its last letter, K in place of k. It has
        // a valid form and fails only when it is compared with the challenge.
        QTest::newRow("wrong verifier") << "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXK"
                                        << "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM" << 400 << "bad_code_verifier";
        // Refused for its length alone, so the request is not looked up and not used up either.
        QTest::newRow("short verifier") << "tooshort" << "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM" << 400 << "invalid_verifier";
    }

    void webSignInWithPkce()
    {
        QFETCH(QString, verifier);
        QFETCH(QString, challenge);
        QFETCH(int, exchangeStatus);
        QFETCH(QString, code);
        // A new id for every row, so that no row finds a request which an earlier one has
        // completed or used up.
        const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        const QJsonObject exchange{{"action", "exchange"}, {"request_id", requestId}, {"verifier", verifier}};
        const QString page = "/auth/connect?request_id=" + requestId + "&challenge=" + challenge + "&client=macos&lang=en";
        DevReply r = m->call("GET", page, {}, {}, {}, false);
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.contains("name=\"client\" value=\"macos\""));
        // Nobody has signed in yet, so the exchange says to come back in five seconds. The short
        // verifier is left out here, since it is refused straight away and would not get a 202.
        if (code != QLatin1String("invalid_verifier")) {
            r = m->json("POST", "/functions/v1/web-login", exchange, {});
            QCOMPARE(r.status, 202);
            QCOMPARE(r.header("Retry-After"), QByteArray("5"));
        }
        // In a form body a plus sign stands for a space, so the one in the address is sent as %2B.
        // The session below must show "web+user" with the plus intact.
        r = m->call("POST", "/auth/connect", QByteArray("request_id=" + requestId.toLatin1() + "&challenge=" + challenge.toLatin1() +
                                                        "&client=macos&lang=en&email=web%2Buser%40example.test"),
                    {}, {{"Content-Type", "application/x-www-form-urlencoded"}}, false);
        QCOMPARE(r.status, 200);
        r = m->json("POST", "/functions/v1/web-login", exchange, {});
        QCOMPARE(r.status, exchangeStatus);
        QCOMPARE(r.json().toObject().value("error").toObject().value("code").toString(), code);
        if (code == QLatin1String("bad_code_verifier")) {
            // The wrong try burnt the request: the right verifier finds nothing to exchange.
            QJsonObject right = exchange;
            right["verifier"] = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
            QCOMPARE(m->json("POST", "/functions/v1/web-login", right, {}).status, 202);
        }
        // The rows with a wrong verifier end here, as they have no session to look into.
        if (exchangeStatus != 200)
            return;
        const QJsonObject session = r.json().toObject().value("session").toObject();
        QCOMPARE(session.value("user").toObject().value("email").toString(), QString("web+user@example.test"));
        QCOMPARE(session.value("expires_in").toInt(), 3600);
        QCOMPARE(m->call("GET", "/auth/v1/user", {}, session.value("access_token").toString()).status, 200);
        // The account signed up with its one default folder, and signing in again adds none.
        const QJsonArray folders =
            m->call("GET", "/rest/v1/favorite_folders?select=is_default", {}, session.value("access_token").toString()).json().toArray();
        QCOMPARE(folders.size(), 1);
        QVERIFY(folders.first().toObject().value("is_default").toBool());
        // The session is handed over once.
        QCOMPARE(m->json("POST", "/functions/v1/web-login", exchange, {}).status, 202);
    }

    // However an account is made, it starts with its one default folder.
    void newAccountsHaveTheirDefaultFolder_data()
    {
        QTest::addColumn<bool>("throughHook");
        QTest::newRow("admin hook") << true;
        QTest::newRow("in process") << false;
    }
    void newAccountsHaveTheirDefaultFolder()
    {
        QFETCH(bool, throughHook);
        // The flag becomes part of the address, so the two ways of creating an account do not meet
        // in the same one.
        const QString email = QString("fresh-%1@example.test").arg(throughHook);
        QString token;
        if (throughHook) {
            const DevReply r = m->admin("users", {{"email", email}});
            QCOMPARE(r.status, 200);
            token = r.json().toObject().value("access_token").toString();
        } else {
            token = m->user(email).accessToken;
        }
        const QJsonArray folders = m->call("GET", "/rest/v1/favorite_folders?select=is_default", {}, token).json().toArray();
        QCOMPARE(folders.size(), 1);
        QVERIFY(folders.first().toObject().value("is_default").toBool());
    }

    void connectPageRefusesAndEscapes_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contains");
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        const QString challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
        // A request id or a challenge of the wrong form is refused with a page that says so. The
        // challenge has to look like an encoded SHA-256 value, which "abc" is too short for.
        QTest::newRow("no request id") << "challenge=" + challenge << 400 << QByteArray("not valid");
        QTest::newRow("bad challenge") << "request_id=" + id + "&challenge=abc" << 400 << QByteArray("not valid");
        QTest::newRow("chinese") << "request_id=" + id + "&challenge=" + challenge + "&client=macos&lang=zh-CN" << 200
                                 << QString("登录 Quorrel").toUtf8();
        // The client's name is shown on the page, so markup in it must come out escaped. The
        // common check that no page contains a script tag covers the same from the other side.
        QTest::newRow("markup in client") << "request_id=" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "&challenge=" + challenge +
                                                 "&client=%3Cscript%3E&lang=en"
                                          << 200 << QByteArray("&lt;script&gt;");
    }

    void connectPageRefusesAndEscapes()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QByteArray, contains);
        const DevReply r = m->call("GET", "/auth/connect?" + query, {}, {}, {}, false);
        QCOMPARE(r.status, status);
        QVERIFY2(r.body.contains(contains), r.body);
        QVERIFY(!r.body.contains("<script>"));
    }

    void serverFunctions()
    {
        const DevSession c = m->user("functions@example.test");
        const QString folder = insert(c, "favorite_folders", {{"name", "F"}});
        DevReply r = m->json("POST", "/rest/v1/rpc/save_library_item_to_folders",
                             QJsonObject{{"p_kind", "link"}, {"p_source_url", "https://blog.example/posts/slow-reading"},
                                         {"p_metadata", QJsonObject()}, {"p_folder_ids", QJsonArray{folder}}},
                             c.accessToken);
        const QString item = r.json().toArray().first().toObject().value("id").toString();
        // The item was saved without a title. Now it gets a body text, from which the processing
        // below can take its summary.
        m->json("PATCH", "/rest/v1/library_items?id=eq." + item, QJsonObject{{"body_text", "Reading slowly helps. Second sentence."}}, c.accessToken);

        r = m->json("POST", "/functions/v1/process-library-item", QJsonObject{{"item_id", item.toUpper()}}, b.accessToken);
        QCOMPARE(r.status, 404);
        r = m->json("POST", "/functions/v1/process-library-item", QJsonObject{{"item_id", item.toUpper()}}, c.accessToken);
        QCOMPARE(r.status, 200);
        const QJsonObject processed = m->call("GET", "/rest/v1/library_items?select=*&id=eq." + item, {}, c.accessToken).json().toArray().first().toObject();
        QCOMPARE(processed.value("processing_status").toString(), QString("ready"));
        // With no title given, the last part of the link supplies one: "slow-reading" becomes
        // "slow reading". The summary is the first sentence of the body text.
        QCOMPARE(processed.value("title").toString(), QString("slow reading"));
        QCOMPARE(processed.value("metadata").toObject().value("summary").toString(), QString("Reading slowly helps."));
        // The save had queued a job for the item. Processing it directly must finish that job as
        // well, or it would be run again.
        QCOMPARE(m->call("GET", "/rest/v1/ai_jobs?select=item_id&status=eq.queued", {}, c.accessToken).json().toArray().size(), 0);

        r = m->json("POST", "/functions/v1/search-library-items", QJsonObject{{"query", "slow"}, {"limit", 8}, {"offset", 0}}, c.accessToken);
        QCOMPARE(r.json().toObject().value("results").toArray().size(), 1);
        QVERIFY(r.json().toObject().value("results").toArray().first().toObject().contains("confidence"));

        r = m->json("POST", "/functions/v1/create-session-handoff", QJsonObject(), c.accessToken);
        // The confirmation link is good for one visit. The first one gives 200, and the same link
        // then gives 400.
        const QUrl confirm(r.json().toObject().value("confirm_url").toString());
        QCOMPARE(m->call("GET", confirm.path() + "?" + confirm.query(), {}, {}, {}, false).status, 200);
        QCOMPARE(m->call("GET", confirm.path() + "?" + confirm.query(), {}, {}, {}, false).status, 400);

        // No request in these tests creates a grant, so the row is written directly. The folder
        // list is stored as JSON text, and the listing below turns it back into folders with their
        // names.
        m->backend().db().run("INSERT INTO mcp_grants (id, user_id, name, folder_ids, all_library, created_at) VALUES ('g1', ?, 'Client', ?, 0, 'now')",
                              {c.userId, QString("[\"" + folder + "\"]")});
        // B's attempt comes first and must leave the grant in force: the listing after it still
        // shows no revocation time.
        QCOMPARE(m->json("POST", "/functions/v1/library-mcp/manage", QJsonObject{{"action", "revoke"}, {"id", "g1"}}, b.accessToken).status, 404);
        r = m->json("POST", "/functions/v1/library-mcp/manage", QJsonObject{{"action", "list"}}, c.accessToken);
        QCOMPARE(r.json().toObject().value("folders").toArray(), (QJsonArray{QJsonObject{{"id", folder}, {"name", "F"}}}));
        QVERIFY(r.json().toObject().value("connections").toArray().first().toObject().value("revoked_at").isNull());
        QCOMPARE(m->json("POST", "/functions/v1/library-mcp/manage", QJsonObject{{"action", "revoke"}, {"id", "g1"}}, c.accessToken).status, 200);
        r = m->json("POST", "/functions/v1/library-mcp/manage", QJsonObject{{"action", "list"}}, c.accessToken);
        QVERIFY(r.json().toObject().value("connections").toArray().first().toObject().value("revoked_at").isString());

        m->json("POST", "/rest/v1/rpc/record_user_consent", QJsonObject{{"p_consent_key", "marketing_email"}, {"p_consent_version", "2026-11-03"}, {"p_granted", true}}, c.accessToken);
        r = m->call("POST", "/functions/v1/marketing-sync", {}, c.accessToken);
        QCOMPARE(r.json().toObject().value("granted").toBool(), true);
        QCOMPARE(m->call("POST", "/functions/v1/marketing-sync", {}, QString()).status, 401);
        QCOMPARE(m->json("POST", "/functions/v1/no-such-function", QJsonObject(), c.accessToken).status, 404);

        QCOMPARE(m->call("POST", "/storage/v1/object/library-assets/" + c.userId + "/x/original.txt", "X", c.accessToken).status, 200);
        // The rows of everybody else are counted before the deletion and again after it. A
        // deletion that lost its condition on the user would show up here.
        const int othersBefore = m->backend().db().scalar("SELECT COUNT(*) FROM library_items WHERE user_id <> ?", {c.userId}).toInt();
        r = m->json("POST", "/functions/v1/delete-account", QJsonObject(), c.accessToken);
        QCOMPARE(r.json().toObject(), (QJsonObject{{"deleted", true}}));
        // All of these tables refer to their owner through user_id. Stored objects are checked
        // apart, by the id at the start of their names.
        for (const char *table : {"library_items", "favorite_folders", "library_folder_items", "ai_jobs", "user_consents", "ai_usage_monthly"})
            QCOMPARE(m->backend().db().scalar(QString("SELECT COUNT(*) FROM %1 WHERE user_id = ?").arg(table), {c.userId}).toInt(), 0);
        QCOMPARE(m->backend().db().scalar("SELECT COUNT(*) FROM storage_objects WHERE name LIKE ?", {QString(c.userId + "/%")}).toInt(), 0);
        QCOMPARE(m->backend().db().scalar("SELECT COUNT(*) FROM library_items WHERE user_id <> ?", {c.userId}).toInt(), othersBefore);
        // The refresh token belongs to the deleted account, so it cannot be used to open a new
        // session.
        QCOMPARE(m->json("POST", "/auth/v1/token?grant_type=refresh_token", QJsonObject{{"refresh_token", c.refreshToken}}, {}).status, 400);
    }

    // A client may stop reading at "run.completed" and ask for the thread at once: the
    // turn's answer must be stored by then, not when the stream is torn down.
    void aTurnIsStoredBeforeItsLastEvent()
    {
        const DevSession d = m->user("stored-turn@example.test");
        QNetworkRequest request(QUrl(m->url() + "/functions/v1/agent-chat"));
        request.setRawHeader("apikey", m->backend().anonKey().toLatin1());
        request.setRawHeader("Authorization", "Bearer " + d.accessToken.toLatin1());
        request.setRawHeader("Accept", "text/event-stream");
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        const QJsonObject turn{{"query", "anything"}, {"idempotency_key", "K-stored"}, {"locale", "en"}};
        // A client of its own, because call() returns only when the answer is complete, and here
        // the stream has to be watched while it arrives.
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.post(request, QJsonDocument(turn).toJson(QJsonDocument::Compact));
        QByteArray seen;
        // -1 means that the last event has not been seen yet. It differs from 0, which would mean
        // that the event came without a stored answer.
        int answersAtCompletion = -1;
        connect(reply, &QNetworkReply::readyRead, this, [&] {
            seen += reply->readAll();
            if (answersAtCompletion < 0 && seen.contains("run.completed")) {
                // The count is taken inside the handler, before control returns to the event loop.
                // The server runs on this same loop, so it cannot store anything between the
                // event's arrival and the count.
                answersAtCompletion = m->backend().db().scalar(
                    "SELECT COUNT(*) FROM agent_messages WHERE user_id = ? AND role = 'assistant'", {d.userId}).toInt();
                reply->abort();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(answersAtCompletion >= 0, 10000);
        QCOMPARE(answersAtCompletion, 1);
        reply->deleteLater();
    }

    void agentChatStream()
    {
        const DevSession d = m->user("chat@example.test");
        const QString folder = insert(d, "favorite_folders", {{"name", "F"}});
        const QString otter = insert(d, "library_items", {{"kind", "note"}, {"title", "Otter facts"}, {"body_text", "Otters hold hands. They sleep."}});
        // The key identifies the turn. Sent again with the same key it is a repetition; the busy
        // case further down therefore needs another key.
        const QJsonObject turn{{"query", "otters"}, {"idempotency_key", "K-1"}, {"chat_model", "auto"}, {"canvas_actions", true},
                               {"include_personal", true}, {"include_web", true}, {"locale", "en"}, {"reference_item_ids", QJsonArray()},
                               {"reference_folder_ids", QJsonArray()}, {"reference_deferred_ids", QJsonArray()}};
        const Headers sse{{"Accept", "text/event-stream"}};
        DevReply r = m->json("POST", "/functions/v1/agent-chat", turn, d.accessToken, sse);
        QCOMPARE(r.status, 200);
        QVERIFY(r.header("Content-Type").contains("text/event-stream"));
        const auto events = parseEvents(r.body);
        // Repeated names are merged, so this fixes the order of the phases and leaves open how
        // many pieces the answer comes in.
        QCOMPARE(names(events), (QStringList{"run.started", "progress", "message.delta", "card", "citation", "run.completed"}));
        const QString thread = events.first().second.value("thread_id").toString();
        const QString run = events.first().second.value("run_id").toString();
        QVERIFY(!thread.isEmpty() && !run.isEmpty());
        const QString answer = joined(events, "message.delta", "delta");
        QVERIFY2(answer.contains("Otter facts") && answer.contains("Otters hold hands."), qPrintable(answer));
        // The stream ends with one card, one citation and the completion, so the third event from
        // the end is the card. It has to name the note that the question matched.
        QCOMPARE(events.at(events.size() - 3).second.value("block").toObject().value("item_id").toString(), otter);
        Q_UNUSED(folder);

        r = m->call("GET", "/rest/v1/agent_messages?thread_id=eq." + thread +
                               "&select=id,role,content,blocks,citations,created_at,agent_message_feedback(rating)&order=sequence.asc", {}, d.accessToken);
        // The turn stores the question and the answer, in this order. The stored answer must be
        // the same text that the streamed pieces add up to.
        QCOMPARE(r.json().toArray().size(), 2);
        QCOMPARE(r.json().toArray().at(1).toObject().value("content").toString(), answer);
        QCOMPARE(r.json().toArray().at(1).toObject().value("blocks").toArray().size(), 1);
        r = m->call("GET", "/rest/v1/agent_runs?thread_id=eq." + thread + "&select=id,status,outcome&order=created_at.desc&limit=1", {}, d.accessToken);
        QCOMPARE(r.json().toArray().first().toObject().value("status").toString(), QString("completed"));
        // A combined filter: pinned threads of any age, or threads with recent activity. The new
        // thread is not pinned and gets in through its dates.
        r = m->call("GET", "/rest/v1/agent_threads?select=id,title,pinned_at,last_message_at,created_at,sort_order&status=eq.active&deleted_at=is.null"
                           "&or=(pinned_at.not.is.null,last_message_at.gte.2026-01-01T00:00:00Z,created_at.gte.2026-01-01T00:00:00Z)"
                           "&order=pinned_at.desc.nullslast,last_message_at.desc.nullslast,created_at.desc&limit=80", {}, d.accessToken);
        QCOMPARE(r.json().toArray().first().toObject().value("id").toString(), thread);

        // The same turn again starts nothing new.
        const auto again = parseEvents(m->json("POST", "/functions/v1/agent-chat", turn, d.accessToken, sse).body);
        QCOMPARE(names(again), (QStringList{"run.started", "run.completed"}));
        // The repeated turn reports the first one's run id and sends no text. The two stored
        // messages stay the only ones.
        QCOMPARE(again.first().second.value("run_id").toString(), run);
        QCOMPARE(m->call("GET", "/rest/v1/agent_messages?select=id&thread_id=eq." + thread, {}, d.accessToken).json().toArray().size(), 2);

        // One run at a time per thread.
        insert(d, "agent_runs", {{"thread_id", thread}, {"status", "running"}});
        // The inserted run counts as active, so a new question in that thread is turned down. This
        // happens inside the stream, as a run.failed event, since the thread itself is the
        // caller's own.
        QJsonObject next = turn;
        next["idempotency_key"] = "K-2";
        // The id is sent in upper case, while the answer must carry the stored form; a client
        // compares it with the id it already has.
        next["thread_id"] = thread.toUpper();
        const auto busy = parseEvents(m->json("POST", "/functions/v1/agent-chat", next, d.accessToken, sse).body);
        QCOMPARE(busy.last().first, QString("run.failed"));
        QCOMPARE(busy.last().second.value("error").toObject().value("code").toString(), QString("active_run"));
        QCOMPARE(busy.last().second.value("thread_id").toString(), thread);

        // Another user's thread is not there.
        r = m->json("POST", "/functions/v1/agent-chat", next, b.accessToken, sse);
        QCOMPARE(r.status, 404);
        QVERIFY(r.json().toObject().value("error").toObject().value("message").isString());
    }

    void agentProposalIsAppliedOnConfirm()
    {
        const DevSession d = m->user("proposal@example.test");
        // A table with one text column and no rows yet. The request puts the new value in quotes,
        // and the proposal takes it from there.
        const QString table = insert(d, "library_items", {{"kind", "table"}, {"title", "Groceries"},
                                                          {"table_document", QJsonObject{{"version", 1},
                                                                                         {"fields", QJsonArray{QJsonObject{{"id", "f1"}, {"name", "Name"}, {"type", "text"}}}},
                                                                                         {"records", QJsonArray()}, {"views", QJsonArray()}}}});
        const QJsonObject turn{{"query", "add a row \"Buy milk\" to this table"}, {"idempotency_key", "P-1"}, {"locale", "en"},
                               {"reference_item_ids", QJsonArray{table.toUpper()}}};
        const auto events = parseEvents(m->json("POST", "/functions/v1/agent-chat", turn, d.accessToken, {{"Accept", "text/event-stream"}}).body);
        QJsonObject card;
        // Goes through all cards and keeps the confirmation card. Had none arrived, the object
        // would stay empty and the next check would fail on the action type.
        for (const auto &e : events)
            if (e.first == "card" && e.second.value("block").toObject().value("type") == QJsonValue("confirmation_card"))
                card = e.second.value("block").toObject();
        QCOMPARE(card.value("action_type").toString(), QString("edit_table"));
        QCOMPARE(card.value("target_id").toString(), table);
        // The same answer is sent twice, first by B. B's attempt must not use up the proposal,
        // because D's confirmation afterwards has to take effect.
        const QJsonObject answer{{"p_proposal_id", card.value("proposal_id")}, {"p_decision", "confirm"}};
        QCOMPARE(m->json("POST", "/rest/v1/rpc/respond_to_agent_proposal", answer, b.accessToken).status, 404);
        DevReply r = m->json("POST", "/rest/v1/rpc/respond_to_agent_proposal", answer, d.accessToken);
        QCOMPARE(r.json().toObject().value("status").toString(), QString("completed"));
        r = m->call("GET", "/rest/v1/library_items?select=table_document&id=eq." + table, {}, d.accessToken);
        const QJsonArray records = r.json().toArray().first().toObject().value("table_document").toObject().value("records").toArray();
        QCOMPARE(records.size(), 1);
        // A cell is stored under the id of its column and not under the column's name.
        QCOMPARE(records.first().toObject().value("cells").toObject().value("f1").toString(), QString("Buy milk"));
        // Answered once; a second answer reports the stored outcome.
        r = m->json("POST", "/rest/v1/rpc/respond_to_agent_proposal", QJsonObject{{"p_proposal_id", card.value("proposal_id")}, {"p_decision", "cancel"}}, d.accessToken);
        QCOMPARE(r.json().toObject().value("status").toString(), QString("completed"));
        r = m->call("GET", "/rest/v1/agent_action_proposals?id=in.(" + card.value("proposal_id").toString() + ")&select=id,status,result,artifact_id", {}, d.accessToken);
        QCOMPARE(r.json().toArray().first().toObject().value("status").toString(), QString("completed"));
    }

    void streamShapes_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("shape");
        // Two functions times eight shapes make sixteen rows. Both functions must cope with each
        // shape, since the client reads them with the same kind of parser.
        for (const char *function : {"agent-chat", "doc-assist"})
            for (const char *shape : {"normal", "split", "crlf", "cr", "multiline", "early_close", "error_200", "error_500"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(function, shape))) << QString(function) << QString(shape);
    }

    void streamShapes()
    {
        QFETCH(QString, function);
        QFETCH(QString, shape);
        // The account, the document and the counter are shared by all rows. The counter gives each
        // chat turn a new key; with a repeated one the server would only replay the start and the
        // end of the earlier turn.
        static DevSession d = m->user("shapes@example.test");
        static const QString doc = insert(d, "library_items", {{"kind", "doc"}, {"title", "Notes"}, {"body_text", "First line.\nSecond line."}});
        static int turn = 0;
        QCOMPARE(m->admin("stream-shape", {{"function", function}, {"shape", shape}}).status, 200);
        const QJsonObject body = function == "agent-chat"
                                     ? QJsonObject{{"query", "hello"}, {"idempotency_key", QString("S-%1").arg(++turn)}, {"locale", "en"}}
                                     : QJsonObject{{"doc_id", doc.toUpper()}, {"instruction", "continue"}, {"selection_markdown", ""},
                                                   {"anchor_markdown", "Second line."}, {"structure", ""}, {"mode", ""},
                                                   {"reference_item_ids", QJsonArray()}, {"locale", "en"}, {"idempotency_key", "X"}};
        const DevReply r = m->json("POST", "/functions/v1/" + function, body, d.accessToken, {{"Accept", "text/event-stream"}});
        // These shapes answer with a JSON error where a stream was asked for, one of them even
        // with status 200. A client must therefore look at the content type and not at the status
        // alone.
        if (shape.startsWith("error_")) {
            QCOMPARE(r.status, shape == "error_200" ? 200 : 500);
            QVERIFY(r.header("Content-Type").startsWith("application/json"));
            QVERIFY(r.json().toObject().value("error").toObject().value("message").isString());
            return;
        }
        QCOMPARE(r.status, 200);
        const auto events = parseEvents(r.body);
        for (const auto &e : events)
            QVERIFY2(e.first != "<not an object>", r.body);
        // "event:" before every "data:", every event closed by a blank line.
        QByteArray lf = r.body;
        lf.replace("\r\n", "\n").replace('\r', '\n');
        // As many "event:" lines as parsed events means that no event was lost, merged with
        // another or left without its closing line.
        QCOMPARE(lf.count("event:"), events.size());
        QVERIFY(lf.endsWith("\n\n"));
        // Every line feed belongs to a pair, so the two counts are equal. A single bare one would
        // make the second count larger.
        if (shape == "crlf")
            QCOMPARE(r.body.count("\r\n"), r.body.count('\n'));
        if (shape == "cr")
            QVERIFY(!r.body.contains('\n') && r.body.contains('\r'));
        // More data lines than events means that at least one event is spread over several lines.
        if (shape == "multiline")
            QVERIFY(lf.count("data:") > events.size());
        const QString last = events.last().first;
        // The stream stops without its final event. That is the one sign by which a client can
        // tell an interrupted answer from a finished one.
        if (shape == "early_close") {
            QVERIFY(last != "run.completed" && last != "done");
            return;
        }
        if (function == "agent-chat") {
            QCOMPARE(last, QString("run.completed"));
        } else {
            QCOMPARE(last, QString("done"));
            // The final event repeats the whole text, and it has to be the same as the pieces put
            // together.
            QCOMPARE(joined(events, "delta", "delta"), events.last().second.value("content").toString());
        }
    }

    void docAssist_data()
    {
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("expected"); // a line the result must hold
        // Each sentence of the selection becomes a list item with a capital letter. The expected
        // value is only one line of the result, which may hold more.
        QTest::newRow("list") << "make it a list" << "one thing. another thing." << "" << "- One thing.";
        QTest::newRow("shorter") << "shorter please" << "keep this. drop this." << "" << "Keep this.";
        QTest::newRow("restructure") << "restructure the document" << "" << "restructure" << "## Summary";
        // The word "fallback" in the instruction makes the server report that it worked without
        // its usual context. The loop in docAssist() looks for that report and expects it in this
        // row only.
        QTest::newRow("continue with fallback") << "write more, fallback" << "" << "" << "here is a draft to keep editing.";
    }

    void docAssist()
    {
        QFETCH(QString, instruction);
        QFETCH(QString, selection);
        QFETCH(QString, mode);
        QFETCH(QString, expected);
        static DevSession d = m->user("docassist@example.test");
        static const QString doc = insert(d, "library_items", {{"kind", "doc"}, {"title", "Plan"}, {"body_text", "Intro text.\nMore."}});
        const QJsonObject body{{"doc_id", doc.toUpper()}, {"instruction", instruction}, {"selection_markdown", selection},
                               {"anchor_markdown", ""}, {"structure", ""}, {"mode", mode}, {"reference_item_ids", QJsonArray()},
                               {"locale", "en"}, {"idempotency_key", "I"}};
        DevReply r = m->json("POST", "/functions/v1/doc-assist", body, d.accessToken, {{"Accept", "text/event-stream"}});
        const auto events = parseEvents(r.body);
        QCOMPARE(events.last().first, QString("done"));
        const QString content = events.last().second.value("content").toString();
        QVERIFY2(content.contains(expected), qPrintable(content));
        QCOMPARE(joined(events, "delta", "delta"), content);
        bool fallback = false;
        for (const auto &e : events)
            fallback = fallback || (e.first == "context" && e.second.value("status") == QJsonValue("fallback"));
        QCOMPARE(fallback, instruction.contains("fallback"));
        // Someone else's document, or no instruction: a JSON error, no stream.
        r = m->json("POST", "/functions/v1/doc-assist", body, b.accessToken, {{"Accept", "text/event-stream"}});
        QCOMPARE(r.status, 404);
        QJsonObject empty = body;
        // Blanks alone do not count as an instruction.
        empty["instruction"] = "  ";
        QCOMPARE(m->json("POST", "/functions/v1/doc-assist", empty, d.accessToken).status, 400);
    }

    void digest()
    {
        const DevSession d = m->user("digest@example.test");
        // All digest requests go to the same function, and the action in the body decides what it
        // does. The account is a parameter, so B can ask the same question.
        const auto call = [&](const QJsonObject &body, const DevSession &who) { return m->json("POST", "/functions/v1/digest-api", body, who.accessToken); };
        DevReply r = call({{"action", "channels"}, {"lang", "zh"}}, d);
        QCOMPARE(r.json().toObject().value("channels").toArray().size(), 5);
        QCOMPARE(r.json().toObject().value("channels").toArray().first().toObject().value("name").toString(), QString("人工智能 · 模型与工具"));
        QVERIFY(call({{"action", "subscription.get"}}, d).json().toObject().value("subscription").isNull());
        // One unknown channel makes the whole subscription invalid, although the other one exists.
        // The next line does the same with an hour of 24, as hours run from 0 to 23.
        QCOMPARE(call({{"action", "subscription.put"}, {"channelKeys", QJsonArray{"ai", "nope"}}, {"channels", QJsonArray{"in_app"}}}, d).status, 400);
        QCOMPARE(call({{"action", "subscription.put"}, {"channelKeys", QJsonArray{"ai"}}, {"channels", QJsonArray{"in_app"}}, {"deliveryHour", 24}}, d).status, 400);
        r = call({{"action", "subscription.put"}, {"channelKeys", QJsonArray{"ai", "design"}}, {"channels", QJsonArray{"in_app", "email"}}, {"deliveryHour", 7}}, d);
        QCOMPARE(r.json().toObject().value("subscription").toObject().value("channelKeys").toArray(), (QJsonArray{"ai", "design"}));
        QCOMPARE(call({{"action", "subscription.get"}}, d).json().toObject().value("subscription").toObject().value("deliveryHour").toInt(), 7);
        // D's subscription is D's alone: B asks after it was saved and still has none.
        QVERIFY(call({{"action", "subscription.get"}}, b).json().toObject().value("subscription").isNull());

        const QJsonArray list = call({{"action", "digest.list"}}, d).json().toObject().value("digests").toArray();
        // Seven issues with the newest first, and that one carries today's date in UTC.
        QCOMPARE(list.size(), 7);
        const QString date = list.first().toObject().value("issueDate").toString();
        QCOMPARE(date, QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate));
        const QJsonObject issue = call({{"action", "digest.get"}, {"date", date}, {"lang", "en"}}, d).json().toObject().value("digest").toObject();
        // The number announced in the list must be the number of items in the issue. The items may
        // come only from the two subscribed channels.
        QCOMPARE(issue.value("items").toArray().size(), list.first().toObject().value("itemCount").toInt());
        for (const QJsonValue &v : issue.value("items").toArray()) {
            const QJsonObject item = v.toObject();
            QVERIFY(QStringList({"ai", "design"}).contains(item.value("channelKey").toString()));
            QVERIFY(!QUuid::fromString(item.value("id").toString()).isNull());
            QVERIFY(item.value("sourceUrl").toString().startsWith("https://"));
        }
        // The issue is asked for a second time and must be the same to the last field. Items that
        // changed from one call to the next would lose their ids, and with them whatever refers to
        // those.
        QCOMPARE(call({{"action", "digest.get"}, {"date", date}, {"lang", "en"}}, d).json().toObject().value("digest").toObject(), issue);
        QVERIFY(call({{"action", "digest.get"}, {"date", "2001-01-01"}}, d).json().toObject().value("digest").isNull());

        // Collects the ids in a set, so an item that appeared on two pages would count once and
        // the total would fall short. The limit of 20 pages ends the loop if the cursor never runs
        // out.
        QSet<QString> seen;
        QString cursor;
        int pages = 0;
        do {
            QJsonObject request{{"action", "feed"}, {"limit", 5}, {"channel", "ai"}, {"lang", "en"}};
            if (!cursor.isEmpty())
                request.insert("cursor", cursor);
            const QJsonObject page = call(request, d).json().toObject();
            QCOMPARE(page.value("subscribed").toBool(), true);
            for (const QJsonValue &v : page.value("items").toArray())
                seen.insert(v.toObject().value("id").toString());
            cursor = page.value("nextCursor").toString();
            ++pages;
        } while (!cursor.isEmpty() && pages < 20);
        // 28 items at five to a page are five full pages and one of three, six in all.
        QCOMPARE(seen.size(), 28);
        QCOMPARE(pages, 6);
        QCOMPARE(call({{"action", "feed"}, {"limit", 5}, {"channel", "sports"}}, d).json().toObject().value("subscribed").toBool(), false);
        QCOMPARE(call({{"action", "feed"}, {"limit", 5}, {"cursor", "x"}}, d).status, 400);
        QCOMPARE(call({{"action", "nope"}}, d).status, 400);
    }

    void importTableSource_data()
    {
        QTest::addColumn<QString>("kind"); // xlsx: base64 of the bytes; url: a link; stored: a link to an object uploaded first
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected"); // the CSV text, or the error code
        QTest::newRow("xlsx") << "xlsx" << sampleXlsx() << 200 << "Name,Count,\n\"Buy, \"\"milk\"\"\",2.5,\n,,\n,,TRUE";
        QFile xls(QFINDTESTDATA("fixtures/plan.xls")); // a minimal BIFF8 workbook
        QVERIFY(xls.open(QIODevice::ReadOnly));
        QTest::newRow("legacy xls") << "xlsx" << xls.readAll() << 200 << QString::fromUtf8("Name,Count\n\"Buy, \"\"milk\"\"\",2.5\n中文,7");
        QTest::newRow("zip without workbook") << "xlsx" << zipOf({{"word/document.xml", "<w/>"}}) << 400 << "not_a_spreadsheet";
        // The length is given explicitly because the data begins with a zero byte, at which a
        // plain string would end: three control bytes and seven letters make ten.
        QTest::newRow("binary") << "xlsx" << QByteArray("\x00\x01\x02garbage", 10) << 400 << "not_a_spreadsheet";
        // The opening bytes are those of a compound file and the rest is noise. The content is
        // taken for a legacy workbook, and the reader's failure has to come back as an ordinary
        // refusal.
        QTest::newRow("broken xls") << "xlsx" << (QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(600, '\x01')) << 400 << "not_a_spreadsheet";
        // The field takes more than workbooks: plain text is returned as it came. In the stored
        // file below, the byte order mark at its start is dropped.
        QTest::newRow("csv given as bytes") << "xlsx" << QByteArray("a,b\n1,2\n") << 200 << "a,b\n1,2\n";
        QTest::newRow("stored csv by signed link") << "stored" << QByteArray("\xef\xbb\xbfName\nTea\n") << 200 << "Name\nTea\n";
        QTest::newRow("stored xlsx by signed link") << "stored" << sampleXlsx() << 200 << "Name,Count,\n\"Buy, \"\"milk\"\"\",2.5,\n,,\n,,TRUE";
        // A link is accepted only for the server's own storage. One kind of outside link gets a
        // code of its own, and the file scheme is treated as a foreign host.
        QTest::newRow("outside host") << "url" << QByteArray("https://docs.google.com/spreadsheets/d/abc/edit") << 400 << "unsupported_host";
        QTest::newRow("numbers link") << "url" << QByteArray("https://www.icloud.com/numbers/0abc") << 400 << "numbers_link_unsupported";
        QTest::newRow("not a link") << "url" << QByteArray("file:///etc/passwd") << 400 << "unsupported_host";
        // One byte more than 10 MiB. The size counts after the base64 has been decoded.
        QTest::newRow("too large") << "xlsx" << QByteArray(10 * 1024 * 1024 + 1, 'a') << 413 << "too_large";
    }

    void importTableSource()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, payload);
        QFETCH(int, status);
        QFETCH(QString, expected);
        QJsonObject body;
        if (kind == "xlsx") {
            body.insert("xlsx_base64", QString::fromLatin1(payload.toBase64()));
        } else if (kind == "url") {
            body.insert("url", QString::fromUtf8(payload));
        } else {
            // Stores the payload under a random name in B's folder and passes a signed link to it.
            // The link has to be a full address, whereas the signing answer gives only the part
            // after the storage prefix.
            const QString path = b.userId + "/imports/" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".bin";
            QCOMPARE(m->call("POST", "/storage/v1/object/library-assets/" + path, payload, b.accessToken).status, 200);
            const QString signedUrl = m->json("POST", "/storage/v1/object/sign/library-assets/" + path, QJsonObject{{"expiresIn", 3600}}, b.accessToken)
                                          .json().toObject().value("signedURL").toString();
            body.insert("url", QString(m->url() + "/storage/v1" + signedUrl));
        }
        const DevReply r = m->json("POST", "/functions/v1/import-table-source", body, b.accessToken);
        QCOMPARE(r.status, status);
        if (status == 200)
            QCOMPARE(r.json().toObject().value("text").toString(), expected);
        else
            QCOMPARE(r.json().toObject().value("error").toObject().value("code").toString(), expected);
    }

    void importExpansionIsBounded_data()
    {
        QTest::addColumn<QByteArray>("workbook");
        QTest::addColumn<QString>("limit"); // what the refusal names
        const QByteArray one = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
        // A few hundred bytes each, declaring sheets far larger than themselves.
        QTest::newRow("rows") << sheetXlsx(one + "<row r=\"10001\"><c r=\"A10001\"><v>1</v></c></row>") << "10,000 rows";
        // GS is column 201, from 7 * 26 + 19, and thus one more than allowed. Two cells in a
        // single row are enough to declare that width.
        QTest::newRow("columns") << sheetXlsx("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"GS1\"><v>1</v></c></row>") << "200 columns";
        // GR is column 200 and 5,001 rows are within their limit too. Only the product is too
        // large: 5,001 * 200 = 1,000,200 cells.
        QTest::newRow("cells") << sheetXlsx(one + "<row r=\"5001\"><c r=\"GR5001\"><v>1</v></c></row>") << "1,000,000 cells";
        QTest::newRow("last cell of the format") << sheetXlsx(one + "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>")
                                                 << "10,000 rows or 200 columns";
        // A hundred cells name one string of 200,000 characters, which makes 20,000,000 characters
        // of text out of a small file. That is more than 16 MB, although the rows, columns and
        // cells are all few.
        QByteArray repeated;
        for (int i = 1; i <= 100; ++i)
            repeated += "<row r=\"" + QByteArray::number(i) + "\"><c r=\"A" + QByteArray::number(i) + "\" t=\"s\"><v>0</v></c></row>";
        QTest::newRow("text") << sheetXlsx(repeated, "<si><t>" + QByteArray(200 * 1000, 'x') + "</t></si>") << "16 MB";
    }

    void importExpansionIsBounded()
    {
        QFETCH(QByteArray, workbook);
        QFETCH(QString, limit);
        const DevReply r = m->json("POST", "/functions/v1/import-table-source",
                                   QJsonObject{{"xlsx_base64", QString::fromLatin1(workbook.toBase64())}}, b.accessToken);
        QCOMPARE(r.status, 413);
        const QJsonObject error = r.json().toObject().value("error").toObject();
        QCOMPARE(error.value("code").toString(), QString("too_large"));
        QVERIFY2(error.value("message").toString().contains(limit), qPrintable(error.value("message").toString()));
    }

    void importIsReadOffTheServingThread()
    {
        // The import is held inside its reading; meanwhile other requests are answered.
        QSemaphore release;
        std::atomic<bool> reading = false;
        // The hook runs in the worker, in front of the actual reading. It reports that the worker
        // got there and then blocks until this thread releases the semaphore.
        m->backend().setWorkerHook([&] {
            reading = true;
            release.acquire();
        });
        auto unhook = qScopeGuard([&] { m->backend().setWorkerHook({}); });
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(m->url() + "/functions/v1/import-table-source"));
        request.setRawHeader("apikey", m->backend().anonKey().toLatin1());
        request.setRawHeader("Authorization", "Bearer " + b.accessToken.toLatin1());
        request.setRawHeader("Content-Type", "application/json");
        QNetworkReply *reply = nam.post(request, QJsonDocument(QJsonObject{{"xlsx_base64", QString::fromLatin1(sampleXlsx().toBase64())}}).toJson());
        bool released = false;
        // Declared after the other guard and therefore run before it: the worker is let go first,
        // and only then is the hook removed. The semaphore and the flag are declared earlier still
        // and outlive both.
        auto cleanup = qScopeGuard([&] {
            if (!released) // a failed check must not leave the worker held
                release.release();
            reply->deleteLater();
        });
        QVERIFY(QTest::qWaitFor([&] { return reading.load(); }, 10000));
        // The worker is blocked at this moment, so an answer here proves that the import does not
        // occupy the thread that serves requests. The import itself must still be open on the next
        // line.
        QCOMPARE(m->call("GET", "/rest/v1/profiles?select=id", {}, a.accessToken).status, 200);
        QVERIFY(!reply->isFinished());
        released = true;
        release.release();
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value("text").toString(),
                 QString("Name,Count,\n\"Buy, \"\"milk\"\"\",2.5,\n,,\n,,TRUE"));
    }

    void importOfMissingOrForeignObject()
    {
        const QString path = a.userId + "/item/original.png";
        // A correctly signed token for an object that was never uploaded. The link is valid and
        // the reading fails, which gives 502.
        const QString token = QString::fromLatin1(DevJwt::sign(QJsonObject{{"url", QString("library-assets/" + a.userId + "/gone.csv")},
                                                                           {"exp", QDateTime::currentSecsSinceEpoch() + 60}}, m->backend().jwtSecret()));
        DevReply r = m->json("POST", "/functions/v1/import-table-source",
                             QJsonObject{{"url", QString(m->url() + "/storage/v1/object/sign/library-assets/" + a.userId + "/gone.csv?token=" + token)}}, b.accessToken);
        QCOMPARE(r.status, 502);
        QCOMPARE(r.json().toObject().value("error").toObject().value("code").toString(), QString("fetch_failed"));
        // The same token, now in a link to an object that does exist. It does not fit the path, so
        // the link counts as not accessible.
        r = m->json("POST", "/functions/v1/import-table-source",
                    QJsonObject{{"url", QString(m->url() + "/storage/v1/object/sign/library-assets/" + path + "?token=" + token)}}, b.accessToken);
        QCOMPARE(r.json().toObject().value("error").toObject().value("code").toString(), QString("sheet_not_public"));
    }

    // A run held before its answer, and one held once its answer has begun.
    void stoppingARun_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("answerBegun");
        QTest::newRow("before the answer") << "hold" << false;
        QTest::newRow("inside the answer") << "hold_reply" << true;
    }
    void stoppingARun()
    {
        QFETCH(QString, shape);
        QFETCH(bool, answerBegun);
        const DevSession d = m->user("stop-" + shape + "@example.test");
        // The question in this test matches this note, so the answer has something to say and
        // there is a piece of text to stop in.
        insert(d, "library_items", {{"kind", "note"}, {"title", "Stop words"}, {"body_text", "Something to say about stopping."}});
        QCOMPARE(m->admin("stream-shape", {{"function", "agent-chat"}, {"shape", shape}}).status, 200);
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(m->url() + "/functions/v1/agent-chat"));
        request.setRawHeader("apikey", m->backend().anonKey().toLatin1());
        request.setRawHeader("Authorization", "Bearer " + d.accessToken.toLatin1());
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Accept", "text/event-stream");
        QNetworkReply *reply = nam.post(request, QJsonDocument(QJsonObject{{"query", "stopping"}, {"idempotency_key", QString("STOP-" + shape)}, {"locale", "en"}}).toJson());
        QByteArray received;
        QEventLoop loop;
        connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            received += reply->readAll();
            // Waits for a whole event: the first one at all, or the first piece of the answer. The
            // blank line at the end makes sure that the event is complete before it is parsed.
            if (received.contains(answerBegun ? "event: message.delta\n" : "\n\n") && received.endsWith("\n\n"))
                loop.quit();
        });
        loop.exec();
        const auto started = parseEvents(received);
        QCOMPARE(started.first().first, QString("run.started"));
        const QString run = started.first().second.value("run_id").toString();
        const QString thread = started.first().second.value("thread_id").toString();
        // The run must be stored as running while the stream is held, since the cancel request
        // finds it by this id.
        QCOMPARE(m->call("GET", "/rest/v1/agent_runs?select=status&id=eq." + run, {}, d.accessToken).json().toArray().first().toObject().value("status").toString(),
                 QString("running"));
        DevReply r = m->json("POST", "/rest/v1/rpc/request_agent_run_cancel", QJsonObject{{"p_run_id", run}}, d.accessToken);
        QCOMPARE(r.json().toObject().value("status").toString(), QString("cancelled"));
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The reply may have ended already while the cancel request was waiting in its own loop.
        // Its signal would then have come before anybody listened for it, so the state is checked
        // first.
        if (!reply->isFinished())
            loop.exec();
        received += reply->readAll();
        QVERIFY(!received.contains("run.completed"));
        // The text stops where the run was held: one piece if the answer had begun and none
        // otherwise. Nothing may be sent after the cancellation.
        QCOMPARE(received.count("event: message.delta"), answerBegun ? 1 : 0);
        r = m->call("GET", "/rest/v1/agent_runs?thread_id=eq." + thread + "&select=id,status,outcome&order=created_at.desc&limit=1", {}, d.accessToken);
        QCOMPARE(r.json().toArray().first().toObject().value("status").toString(), QString("cancelled"));
        r = m->call("GET", "/rest/v1/agent_messages?select=role,content&thread_id=eq." + thread + "&order=sequence.asc", {}, d.accessToken);
        // A cancelled run also leaves an assistant message, so the thread does not end with an
        // unanswered question.
        QCOMPARE(r.json().toArray().size(), 2);
        QCOMPARE(r.json().toArray().at(1).toObject().value("role").toString(), QString("assistant"));
        reply->deleteLater();
    }

    void adminHooks()
    {
        QCOMPARE(m->admin("reset", {}, "wrong").status, 403);
        // A hook called with no secret at all is refused just like one with a wrong secret.
        QCOMPARE(m->call("POST", "/__admin/reset", "{}", {}, {}, false).status, 403);
        // The injected answer serves one matching request. The second request for the same path
        // gets through to the real handler.
        QCOMPARE(m->admin("inject", {{"method", "GET"}, {"path", "/rest/v1/profiles"}, {"status", 503},
                                     {"body", QJsonObject{{"message", "down"}}}}).status, 200);
        DevReply r = m->call("GET", "/rest/v1/profiles?select=id", {}, b.accessToken);
        QCOMPARE(r.status, 503);
        QCOMPARE(r.json().toObject().value("message").toString(), QString("down"));
        QCOMPARE(m->call("GET", "/rest/v1/profiles?select=id", {}, b.accessToken).status, 200);
        // The path ends in a wildcard and only a delay is given, so the answer itself stays the
        // real one.
        QCOMPARE(m->admin("inject", {{"path", "/rest/v1/*"}, {"delay_ms", 20}}).status, 200);
        QCOMPARE(m->call("GET", "/rest/v1/profiles?select=id", {}, b.accessToken).status, 200);
    }

    void fullDiskIsNeverAcknowledged()
    {
        FullDisk::install();
        // The second argument asks for a database file. One in memory would not write through the
        // file system, and the flag would have no effect on it.
        DevTestBackend disk(false, false);
        // The database is open by now and keeps the wrapper. Everything opened later gets the
        // ordinary file system again.
        FullDisk::restoreDefault();
        const DevSession u = disk.user("disk@example.test");
        // Counts this user's rows directly in the database, past the server's answers. Stored
        // objects name their user in a column called owner. The table name is compared as a
        // QByteArray, hence by content and not by pointer.
        const auto stored = [&](const char *table) {
            return disk.backend().db().scalar(QString("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, table == QByteArray("storage_objects") ? "owner" : "user_id"),
                                              {u.userId}).toInt();
        };
        QCOMPARE(disk.json("POST", "/rest/v1/deferred_items", QJsonObject{{"item_type", "task"}, {"title", "kept"}}, u.accessToken).status, 201);

        FullDisk::full = true;
        DevReply r = disk.json("POST", "/rest/v1/deferred_items", QJsonObject{{"item_type", "task"}, {"title", "lost"}}, u.accessToken);
        QVERIFY2(r.status == 507, r.body);
        QCOMPARE(r.code(), QString("53100"));
        // Three ways of writing fail here: a row, a procedure and an upload. Each must answer 507,
        // since a success would promise data that is not there.
        r = disk.json("POST", "/rest/v1/rpc/record_user_consent", QJsonObject{{"p_consent_key", "k"}, {"p_consent_version", "1"}, {"p_granted", true}}, u.accessToken);
        QCOMPARE(r.status, 507);
        QCOMPARE(r.code(), QString("53100"));
        r = disk.call("POST", "/storage/v1/object/library-assets/" + u.userId + "/i/original.txt", "bytes", u.accessToken);
        QCOMPARE(r.status, 507);
        QCOMPARE(r.json().toObject().value("statusCode").toString(), QString("507"));
        FullDisk::full = false;

        // Only the row from before remains. The refused writes left nothing, not even in part.
        QCOMPARE(stored("deferred_items"), 1);
        QCOMPARE(stored("user_consents"), 0);
        QCOMPARE(stored("storage_objects"), 0);
        // Room again: the next write goes through on its own, with nothing of the refused ones.
        QCOMPARE(disk.json("POST", "/rest/v1/deferred_items", QJsonObject{{"item_type", "task"}, {"title", "later"}}, u.accessToken).status, 201);
        // The kept row and the new one. A transaction left open by the refused writes would have
        // made this insert fail or brought the lost row along.
        QCOMPARE(stored("deferred_items"), 2);
        QCOMPARE(disk.backend().db().scalar("SELECT COUNT(*) FROM deferred_items WHERE title = 'lost'").toInt(), 0);
    }

    void listenerOutlivesAbandonedHandshakes()
    {
        // A backend of its own, so the many half-open connections do not burden the shared one.
        DevTestBackend own;
        // A complete request with a new handshake where needed. It is made after each wave of bad
        // connections and shows that the server still accepts and answers.
        const auto answered = [&] { return own.call("GET", "/rest/v1/profiles?select=id").status == 200; };
        // Opens plain TCP connections and waits until all of them stand. No TLS is spoken, so to
        // the server they are clients that never begin their handshake.
        const auto connectAll = [&](std::vector<std::unique_ptr<QTcpSocket>> &sockets, int n) {
            for (int i = 0; i < n; ++i) {
                sockets.push_back(std::make_unique<QTcpSocket>());
                sockets.back()->connectToHost(QHostAddress::LocalHost, own.backend().port());
            }
            return QTest::qWaitFor([&] {
                return std::all_of(sockets.begin(), sockets.end(), [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; });
            }, 5000);
        };

        // Plain connections that close before any handshake.
        std::vector<std::unique_ptr<QTcpSocket>> plain;
        QVERIFY(connectAll(plain, 40));
        for (auto &s : plain)
            s->abort();
        QVERIFY(answered());

        // Clients that refuse the certificate and hang up mid-handshake.
        std::vector<std::unique_ptr<QSslSocket>> refusing;
        QSslConfiguration noTrust = QSslConfiguration::defaultConfiguration();
        // With no authorities to trust, the client itself rejects the server's certificate and
        // ends the connection during the handshake.
        noTrust.setCaCertificates({});
        int ended = 0;
        for (int i = 0; i < 60; ++i) {
            refusing.push_back(std::make_unique<QSslSocket>());
            refusing.back()->setSslConfiguration(noTrust);
            QObject::connect(refusing.back().get(), &QSslSocket::disconnected, [&] { ++ended; });
            refusing.back()->connectToHostEncrypted(QStringLiteral("127.0.0.1"), own.backend().port());
        }
        QVERIFY(QTest::qWaitFor([&] { return ended == 60; }, 10000));
        QVERIFY(answered());

        // Idle connections that never start a handshake hold up nobody, and nobody needs them dropped first.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        QVERIFY(connectAll(idle, 40));
        QVERIFY(answered());
        // The idle connections are still open after the request was answered. So they were not
        // dropped to make room; the server coped with them.
        for (const auto &s : idle)
            QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
    }

    void deepFilterNesting_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("status");
        // The bound is read from the engine, so the first two rows move along if it is changed.
        // The last row is far beyond it, where following the nesting by recursion could exhaust
        // the stack.
        QTest::newRow("at the bound") << DevRestEngine::kMaxLogicDepth << 200;
        QTest::newRow("one above") << DevRestEngine::kMaxLogicDepth + 1 << 400;
        QTest::newRow("fifteen thousand") << 15000 << 400;
    }

    void deepFilterNesting()
    {
        QFETCH(int, levels);
        QFETCH(int, status);
        const DevReply r = m->call("GET", "/rest/v1/library_items?select=title&" + nestedOr(levels, "title.eq.alpha"), {}, g.accessToken);
        QCOMPARE(r.status, status);
        if (status == 200)
            QCOMPARE(titles(r.json()), QStringList{"alpha"});
        else
            QCOMPARE(r.code(), QString("PGRST100"));
    }

    void deepFolderChainDeletes_data()
    {
        QTest::addColumn<bool>("procedure");
        QTest::newRow("delete of the top row") << false;
        QTest::newRow("folder deletion procedure") << true;
    }

    void deepFolderChainDeletes()
    {
        QFETCH(bool, procedure);
        const DevSession u = m->user(QString("chain-%1@example.test").arg(procedure));
        // The chain goes straight into the database, in one statement: building it is not what is under test.
        DevDb &db = m->backend().db();
        const int depth = 20000;
        // Folder number n of this row's user as a UUID: "0000000p-0000-4000-8000-<n in twelve digits>".
        const auto id = [&](const QString &n) {
            // Builds an SQL expression and not a finished id, because the statement below needs it
            // for every row. The number is padded with zeros on the left and cut to its last
            // twelve characters: 42 becomes 000000000042. A 1 or 2 in the first group separates
            // the two data rows.
            return QString("'0000000%1-0000-4000-8000-' || substr('000000000000' || (%2), -12)").arg(procedure ? "1" : "2", n);
        };
        // Numbers from 1 to 20,000 become the folders. Number 1 has no parent, and each later one
        // has the folder before it, which makes a single chain 20,000 deep.
        db.run(QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO favorite_folders (id, user_id, name, parent_id, color_key, hue, sort_order, is_default, created_at, updated_at) "
                       "SELECT %2, ?, 'f', CASE WHEN i = 1 THEN NULL ELSE %3 END, 'custom', 38, 0, 0, ?, ? FROM n")
                   .arg(depth).arg(id("i"), id("i - 1")),
               {u.userId, "2026-01-01T00:00:00.000000+00:00", "2026-01-01T00:00:00.000000+00:00"});
        // The ids of the top and the bottom folder come from the same expression, evaluated by
        // SQLite, so they cannot differ from the inserted ones.
        const QStringList ids{db.scalar("SELECT " + id("1")).toString(), db.scalar("SELECT " + id(QString::number(depth))).toString()};
        const QString item = insert(u, "library_items", {{"kind", "note"}, {"title", "deep"}});
        // The item lies in the deepest folder. Its link disappears only if the deletion really
        // gets to the end of the chain.
        QCOMPARE(m->json("POST", "/rest/v1/library_folder_items", QJsonObject{{"folder_id", ids.last()}, {"item_id", item}}, u.accessToken).status, 201);

        const DevReply r = procedure ? m->json("POST", "/rest/v1/rpc/delete_favorite_folder", QJsonObject{{"p_folder_id", ids.first()}}, u.accessToken)
                                     : m->call("DELETE", "/rest/v1/favorite_folders?id=eq." + ids.first(), {}, u.accessToken);
        QCOMPARE(r.status, 204);
        // The whole chain goes; the account's default folder is no part of it and stays.
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM favorite_folders WHERE user_id = ? AND is_default = 0", {u.userId}).toInt(), 0);
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM favorite_folders WHERE user_id = ? AND is_default = 1", {u.userId}).toInt(), 1);
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM library_folder_items WHERE user_id = ?", {u.userId}).toInt(), 0);
        // The item survives both ways of deleting. The query does not exclude trashed items, so it
        // also finds one that went to the trash with its folder.
        QCOMPARE(m->call("GET", "/rest/v1/library_items?select=id&id=eq." + item, {}, u.accessToken).json().toArray().size(), 1);
    }

    void deletedAccountsTokenIsRefused()
    {
        const DevSession c = m->user("gone@example.test");
        insert(c, "library_items", {{"kind", "note"}, {"title", "before"}});
        QCOMPARE(m->json("POST", "/functions/v1/delete-account", QJsonObject(), c.accessToken).status, 200);

        const Headers json{{"Content-Type", "application/json"}};
        // The token's signature and its expiry are still good; only the account is gone. A read,
        // an insert, a procedure, an upload and a chat turn all have to notice that.
        const struct { QByteArray method; QString path; QByteArray body; } calls[] = {
            {"GET", "/rest/v1/library_items?select=id", {}},
            {"POST", "/rest/v1/library_items", R"({"kind":"note","title":"orphan"})"},
            {"POST", "/rest/v1/rpc/update_library_ai_settings", R"({"p_enabled":false})"},
            {"POST", "/storage/v1/object/library-assets/" + c.userId + "/i/orphan.txt", "orphan"},
            {"POST", "/functions/v1/agent-chat", R"({"query":"hello","idempotency_key":"gone-1"})"},
        };
        for (const auto &call : calls) {
            const DevReply r = m->call(call.method, call.path, call.body, c.accessToken, json);
            QVERIFY2(r.status == 401, qPrintable(call.path + ": " + QString::number(r.status) + " " + r.body));
        }
        DevDb &db = m->backend().db();
        // Nothing may have been stored for the missing account on the way to the refusal. Profiles
        // and objects are checked below by their own owner columns.
        for (const char *table : {"library_items", "agent_threads", "agent_runs"})
            QCOMPARE(db.scalar(QString("SELECT COUNT(*) FROM %1 WHERE user_id = ?").arg(table), {c.userId}).toInt(), 0);
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM profiles WHERE id = ?", {c.userId}).toInt(), 0);
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM storage_objects WHERE owner = ?", {c.userId}).toInt(), 0);
    }

    void uploadPathNamesItsOwnerExactly()
    {
        const DevSession c = m->user("usage@example.test");
        const QByteArray bytes(100000, 'x');
        // Filters accept an id in either case, but a storage path is compared as text. In upper
        // case the folder is a different name, and uploading there would put the object outside
        // the user's own folder.
        DevReply r = m->call("POST", "/storage/v1/object/library-assets/" + c.userId.toUpper() + "/i/original.bin", bytes, c.accessToken);
        QCOMPARE(r.status, 403);
        QCOMPARE(r.code(), QString("AccessDenied"));
        QCOMPARE(m->call("POST", "/storage/v1/object/library-assets/" + c.userId + "/i/original.bin", bytes, c.accessToken).status, 200);
        QCOMPARE(m->call("POST", "/storage/v1/object/library-assets/" + c.userId + "/i/small.txt", "35 bytes of something else entirely", c.accessToken).status, 200);
        r = m->call("POST", "/rest/v1/rpc/get_my_storage_usage", "{}", c.accessToken, {{"Content-Type", "application/json"}});
        // 100,000 and 35 bytes. The refused upload is not counted.
        QCOMPARE(r.json().toArray().first().toObject().value("storage_used_bytes").toInteger(), 100035);
    }

    void usageIsWrittenByTheServerOnly()
    {
        const DevSession c = m->user("credits@example.test");
        // Usage is kept by month, under the first day of the month in UTC.
        const QString month = QDateTime::currentDateTimeUtc().toString("yyyy-MM-01");
        // Negative usage would be a credit for the user. The table can be read through the API,
        // but creating, changing and deleting rows is refused to its owner as well.
        DevReply r = m->json("POST", "/rest/v1/ai_usage_monthly", QJsonObject{{"month_start", month}, {"credits_used", -1000}}, c.accessToken);
        QCOMPARE(r.status, 403);
        QCOMPARE(r.code(), QString("42501"));
        const QString item = insert(c, "library_items", {{"kind", "note"}, {"title", "t"}, {"body_text", "Some text."}});
        QCOMPARE(m->json("POST", "/functions/v1/process-library-item", QJsonObject{{"item_id", item}}, c.accessToken).status, 200);
        const QString mine = "/rest/v1/ai_usage_monthly?month_start=eq." + month;
        QCOMPARE(m->json("PATCH", mine, QJsonObject{{"credits_used", -1000}}, c.accessToken).status, 403);
        QCOMPARE(m->call("DELETE", mine, {}, c.accessToken).status, 403);
        r = m->call("GET", mine + "&select=credits_used", {}, c.accessToken);
        // Processing one item costs one credit, which the server wrote itself. The report below
        // then has 500 - 1 = 499 left.
        QCOMPARE(r.json().toArray(), (QJsonArray{QJsonObject{{"credits_used", 1}}}));
        QCOMPARE(m->call("GET", mine, {}, b.accessToken).json().toArray().size(), 0);
        r = m->call("POST", "/rest/v1/rpc/get_my_agent_usage", "{}", c.accessToken, {{"Content-Type", "application/json"}});
        QCOMPARE(r.json().toArray().first().toObject().value("credits_remaining").toInteger(), 499);
    }

    void storagePathsAreUniquePerOwner()
    {
        const DevSession owner = m->user("path-owner@example.test");
        const DevSession other = m->user("path-squatter@example.test");
        const QString path = owner.userId + "/item/original/photo.png";
        // Another user records a path that lies in the owner's folder. That is allowed, and it
        // must not keep the owner from recording the same path.
        const QJsonObject asset{{"item_id", insert(other, "library_items", {{"kind", "image"}})}, {"storage_path", path}, {"asset_role", "original"}};
        QCOMPARE(m->json("POST", "/rest/v1/library_item_assets", asset, other.accessToken).status, 201);
        QJsonObject own = asset;
        own["item_id"] = insert(owner, "library_items", {{"kind", "image"}});
        QCOMPARE(m->json("POST", "/rest/v1/library_item_assets", own, owner.accessToken).status, 201);
        // For the same owner a second record of the path is a duplicate.
        const DevReply again = m->json("POST", "/rest/v1/library_item_assets", own, owner.accessToken);
        QCOMPARE(again.status, 409);
        QCOMPARE(again.code(), QString("23505"));
    }

    void framingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<int>("responses");
        const QByteArray key = "apikey: " + m->backend().anonKey().toLatin1() + "\r\n";
        const QByteArray get = "GET /rest/v1/profiles?select=id HTTP/1.1\r\nHost: x\r\n" + key;
        // Asks the server to close after the answer, so wire() need not wait for its time to run
        // out.
        const QByteArray recover = "POST /auth/v1/recover HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + key;
        const QByteArray body = R"({"email":"x@example.test"})";
        const QByteArray length = QByteArray::number(body.size());
        const QByteArray ok = "HTTP/1.1 200 OK", bad = "HTTP/1.1 400 Bad Request";

        QTest::newRow("plain") << QByteArray(get + "Connection: close\r\n\r\n") << ok << 1;
        // The body has 26 bytes, sent as 5 and 21; the second length is written in hexadecimal, as
        // 15. The good case shows that the server joins chunks correctly, and gives the refused
        // ones below something to compare with.
        QTest::newRow("chunked") << QByteArray(recover + "Transfer-Encoding: chunked\r\n\r\n5\r\n" + body.left(5) + "\r\n" +
                                               QByteArray::number(body.size() - 5, 16) + "\r\n" + body.mid(5) + "\r\n0\r\n\r\n")
                                 << ok << 1;
        // Both lengths are right and equal, and the request is refused anyway: a length may be
        // given once.
        QTest::newRow("length twice") << QByteArray(recover + "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n\r\n" + body) << bad << 1;
        // Kept open after the first answer, so that a body read as a request of its own would be answered too.
        const QByteArray smuggled = get + "Connection: close\r\n\r\n";
        QTest::newRow("real length, then zero") << QByteArray("POST /auth/v1/recover HTTP/1.1\r\nHost: x\r\n" + key + "Content-Length: " +
                                                              QByteArray::number(smuggled.size()) + "\r\nContent-Length: 0\r\n\r\n" + smuggled)
                                                << bad << 1;
        QTest::newRow("signed length") << QByteArray(recover + "Content-Length: +" + length + "\r\n\r\n" + body) << bad << 1;
        // Each of these bodies would read as a good request if the framing were taken loosely.
        const QByteArray oneChunk = QByteArray::number(body.size(), 16) + "\r\n" + body;
        QTest::newRow("unknown coding") << QByteArray(recover + "Transfer-Encoding: xchunkedx\r\n\r\n" + oneChunk + "\r\n0\r\n\r\n") << bad << 1;
        // Either way of framing would do by itself. Together they contradict each other about
        // where the body ends, so the server may not choose one.
        QTest::newRow("coding and length") << QByteArray(recover + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n" + oneChunk + "\r\n0\r\n\r\n")
                                           << bad << 1;
        QTest::newRow("space before colon") << QByteArray(recover + "Content-Length : " + length + "\r\n\r\n" + body) << bad << 1;
        QTest::newRow("folded header") << QByteArray(recover + "X-Note: one\r\n two\r\nContent-Length: " + length + "\r\n\r\n" + body) << bad << 1;
        // Two other bytes stand where the line break after a chunk belongs. A reader that skipped
        // two bytes unseen would accept this.
        QTest::newRow("chunk without its CRLF") << QByteArray(recover + "Transfer-Encoding: chunked\r\n\r\n" + oneChunk + "XX0\r\n\r\n") << bad << 1;
        // The whole request uses bare line feeds. The key line ends in both characters, so they
        // are cut off and a single line feed takes their place.
        QTest::newRow("bare LF") << QByteArray("GET /rest/v1/profiles?select=id HTTP/1.1\nHost: x\n" + key.chopped(2) + "\n\n") << bad << 1;
        // A header line of 70 KiB. No end of the headers is needed for the refusal, which may come
        // as soon as the limit is passed.
        QTest::newRow("header too large") << QByteArray(get + "X-Big: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n")
                                          << QByteArray("HTTP/1.1 431 Request Header Fields Too Large") << 1;
    }

    void framingIsStrict()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        QFETCH(int, responses);
        const QByteArray reply = m->wire(request);
        QCOMPARE(statusLine(reply), status);
        QCOMPARE(responseCount(reply), responses);
    }

    void unknownProcedureIsNotFound_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signedIn");
        // A raw string, so the backslash reaches the server and it is the JSON parser that turns
        // the escape into a control character. The name of the argument must not upset the error
        // message that reports it.
        QTest::newRow("control character argument") << "no_such_procedure" << QByteArray(R"({"\u0001":1})") << true;
        QTest::newRow("no arguments") << "no_such_procedure" << QByteArray("{}") << true;
        QTest::newRow("anonymous") << "no_such_procedure" << QByteArray(R"({"\u0001":1})") << false;
        // The beginning of an existing name is not that name; the lookup must compare the whole of
        // it.
        QTest::newRow("a known name's prefix") << "search_library" << QByteArray(R"({"p_query":"x"})") << true;
    }

    void unknownProcedureIsNotFound()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, body);
        QFETCH(bool, signedIn);
        // Counted over all users, before and after, to show that a call which found no procedure
        // changed nothing.
        const int before = m->backend().db().scalar("SELECT COUNT(*) FROM library_items").toInt();
        const DevReply r = m->call("POST", "/rest/v1/rpc/" + name, body, signedIn ? a.accessToken : QString(), {{"Content-Type", "application/json"}});
        QCOMPARE(r.status, 404);
        QCOMPARE(r.code(), QString("PGRST202"));
        QCOMPARE(m->backend().db().scalar("SELECT COUNT(*) FROM library_items").toInt(), before);
    }

    void chunkedBodyIsReadOnce()
    {
        const DevSession u = m->user("chunks@example.test");
        const QByteArray head = "POST /storage/v1/object/library-assets/" + u.userId.toLatin1() + "/c/big.bin HTTP/1.1\r\nHost: x\r\napikey: " +
                                m->backend().anonKey().toLatin1() + "\r\nAuthorization: Bearer " + u.accessToken.toLatin1() +
                                "\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
        QByteArray body, chunked;
        // 4,096 chunks of 1,024 bytes, hexadecimal 400, make a body of 4 MiB. Each begins with
        // dots and ends in its own number, so a chunk that was lost, doubled or misplaced would
        // change the comparison below.
        for (int i = 0; i < 4096; ++i) {
            const QByteArray chunk = QByteArray::number(i).rightJustified(1024, '.');
            body += chunk;
            chunked += "400\r\n" + chunk + "\r\n";
        }
        chunked += "0\r\n\r\n";
        const DevHttpStats before = m->backend().httpStats();
        // In pieces, as a network delivers them: the parser sees many reads of one body.
        const QByteArray reply = m->wire(head + chunked, 20000, 32 * 1024);
        QCOMPARE(statusLine(reply), QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(m->backend().db().scalar("SELECT content FROM storage_objects WHERE owner = ?", {u.userId}).toByteArray(), body);
        const DevHttpStats after = m->backend().httpStats();
        const qint64 received = after.receivedBytes - before.receivedBytes;
        const qint64 parsed = after.parsedBytes - before.parsedBytes;
        // The body arrives in about 129 pieces. A parser that began again at the start with each
        // piece would go over the data some 65 times; one that remembers its place stays near
        // once, and twice is allowed.
        QVERIFY2(parsed <= 2 * received, qPrintable(QString("%1 bytes parsed for %2 received").arg(parsed).arg(received)));

        // The size bound is the same whichever way the body is framed.
        const DevHttpLimits saved = m->backend().httpLimits();
        auto restore = qScopeGuard([&] { m->backend().setHttpLimits(saved); });
        DevHttpLimits small = saved;
        // 64 KiB is enough for the cases below to exceed it with little data.
        small.maxBodyBytes = 64 * 1024;
        m->backend().setHttpLimits(small);
        // Everything up to the framing header, so the same upload can be sent with either kind of
        // framing.
        const QByteArray upload = head.left(head.indexOf("Transfer-Encoding"));
        // 82,400 bytes of chunks without a final one. A chunked body does not announce its size,
        // so the server has to notice the excess while it reads and cannot wait for the end.
        QCOMPARE(statusLine(m->wire(upload + "Transfer-Encoding: chunked\r\n\r\n" + chunked.left(80 * 1030))),
                 QByteArray("HTTP/1.1 413 Payload Too Large"));
        QCOMPARE(statusLine(m->wire(upload + "Content-Length: " + QByteArray::number(80 * 1024) + "\r\n\r\n" + body.left(80 * 1024))),
                 QByteArray("HTTP/1.1 413 Payload Too Large"));
    }

    void unfinishedRequestsAreBounded()
    {
        const DevHttpLimits saved = m->backend().httpLimits();
        auto restore = qScopeGuard([&] { m->backend().setHttpLimits(saved); });
        DevHttpLimits limits = saved;
        // Room for 1 MiB over all connections. Two clients with their 400 KB fit into it and a
        // third does not, so some are refused and the others are left waiting.
        limits.maxBufferedBytes = 1024 * 1024;
        limits.idleTimeoutMs = 300;
        m->backend().setHttpLimits(limits);

        // Four clients each announce 600 KB, send 400 KB of it and wait: together more than the server holds.
        const QByteArray head = "POST /auth/v1/recover HTTP/1.1\r\nHost: x\r\napikey: " + m->backend().anonKey().toLatin1() +
                                "\r\nContent-Length: " + QByteArray::number(600 * 1024) + "\r\n\r\n";
        std::vector<std::unique_ptr<QSslSocket>> clients;
        QList<QByteArray> replies(4);
        int closed = 0;
        for (int i = 0; i < 4; ++i) {
            clients.push_back(std::make_unique<QSslSocket>());
            QSslSocket *socket = clients.back().get();
            // The socket and the index are captured by value, as both change with each turn of the
            // loop. The list was made with four entries and is not resized while the handlers
            // write to it.
            QObject::connect(socket, &QSslSocket::readyRead, [&replies, socket, i] { replies[i] += socket->readAll(); });
            QObject::connect(socket, &QSslSocket::disconnected, [&closed] { ++closed; });
            QObject::connect(socket, &QSslSocket::encrypted, [socket, head] { socket->write(head + QByteArray(400 * 1024, 'x')); });
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m->backend().port());
        }
        // Refused at once when there is no room, timed out when they stop sending.
        QVERIFY(QTest::qWaitFor([&] { return closed == 4; }, 10000));
        QStringList statuses;
        for (const QByteArray &reply : replies)
            statuses << QString::fromLatin1(statusLine(reply));
        // Both answers must occur: 503 for a client that found no room, and 408 for one that was
        // let in and then sent no more. Which client gets which is left open.
        QVERIFY2(statuses.contains("HTTP/1.1 503 Service Unavailable"), qPrintable(statuses.join(", ")));
        QVERIFY2(statuses.contains("HTTP/1.1 408 Request Timeout"), qPrintable(statuses.join(", ")));
        QVERIFY(m->backend().httpStats().peakBufferedBytes <= limits.maxBufferedBytes);
        // All memory is given back once the connections are gone, after a refusal as well as after
        // a timeout.
        QCOMPARE(m->backend().httpStats().bufferedBytes, 0);
        QCOMPARE(m->call("GET", "/rest/v1/profiles?select=id").status, 200);
    }

    void stalledConnectionsTimeOut()
    {
        const DevHttpLimits saved = m->backend().httpLimits();
        auto restore = qScopeGuard([&] { m->backend().setHttpLimits(saved); });
        DevHttpLimits limits = saved;
        limits.handshakeTimeoutMs = 300;
        limits.idleTimeoutMs = 300;
        m->backend().setHttpLimits(limits);

        // A TCP connection that never begins TLS. The handshake limit applies to it, and being
        // dropped is all that it sees, since no answer can be sent before encryption.
        QTcpSocket plain;
        plain.connectToHost(QHostAddress::LocalHost, m->backend().port());
        QVERIFY(QTest::qWaitFor([&] { return plain.state() == QAbstractSocket::ConnectedState; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return plain.state() == QAbstractSocket::UnconnectedState; }, 5000));

        // Announces 100 bytes and sends 8 of them. The next request stops even earlier, inside its
        // first line. The idle limit has to cover both, and each gets a proper answer.
        const QByteArray half = "POST /auth/v1/recover HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"email\"";
        QCOMPARE(statusLine(m->wire(half, 5000)), QByteArray("HTTP/1.1 408 Request Timeout"));
        QCOMPARE(statusLine(m->wire("GET /rest/v1/profi", 5000)), QByteArray("HTTP/1.1 408 Request Timeout"));
    }

    void unreadAnswersHoldBackTheNextRequest()
    {
        const DevHttpLimits saved = m->backend().httpLimits();
        // Recording is switched off here too, as it is global to the backend and would otherwise
        // go on collecting the requests of later slots.
        auto restore = qScopeGuard([&] {
            m->backend().setHttpLimits(saved);
            m->backend().setRecording(false);
            m->backend().clearRecorded();
        });
        DevHttpLimits limits = saved;
        limits.maxUnsentBytes = 128 * 1024;
        m->backend().setHttpLimits(limits);
        const DevSession u = m->user("unread@example.test");
        const QByteArray path = "/storage/v1/object/library-assets/" + u.userId.toLatin1() + "/big/object.bin";
        const QByteArray object(512 * 1024, 'o');
        QCOMPARE(m->call("POST", QString::fromLatin1(path), object, u.accessToken).status, 200);
        const QByteArray get = "GET " + path + " HTTP/1.1\r\nHost: x\r\napikey: " + m->backend().anonKey().toLatin1() +
                               "\r\nAuthorization: Bearer " + u.accessToken.toLatin1() + "\r\n\r\n";
        // More answers than the kernel's socket buffers on both sides can take: the server can never have
        // written them all while the client reads nothing.
        constexpr int kRequests = 48;
        m->backend().clearRecorded();
        m->backend().setRecording(true);

        // A client that sends all its requests at once and reads none of the answers.
        QSslSocket client;
        // Limits what the socket takes in by itself. Without a limit Qt would go on reading into
        // memory, and to the server the client would look like one that reads.
        client.setReadBufferSize(64 * 1024);
        QObject::connect(&client, &QSslSocket::encrypted, [&] { client.write(get.repeated(kRequests)); });
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m->backend().port());
        // Its unsent answers count among what the server holds, and its later requests wait for it to read.
        QVERIFY(QTest::qWaitFor([&] { return m->backend().httpStats().bufferedBytes > limits.maxUnsentBytes; }, 10000));
        QTest::qWait(200); // the server goes on as far as the sockets take its answers
        // Recorded requests are those that the server has begun to handle. Fewer than were sent
        // means that the rest still wait behind the unread answers.
        const qsizetype served = m->backend().recordedRequests().size();
        QVERIFY2(served < kRequests, qPrintable(QString("%1 requests served to a client that reads nothing").arg(served)));

        // Once it reads, every answer comes.
        qint64 received = 0;
        QObject::connect(&client, &QSslSocket::readyRead, [&] { received += client.readAll().size(); });
        // Zero lifts the limit. The data already in the buffer is fetched by hand, because no new
        // signal would announce it, and from then on the handler does the reading.
        client.setReadBufferSize(0);
        received += client.readAll().size();
        // Compares with the bodies alone, 48 * 512 KiB = 25,165,824 bytes. The headers come on
        // top, so the total may be larger.
        QVERIFY(QTest::qWaitFor([&] { return received >= kRequests * object.size(); }, 30000));
        QCOMPARE(m->backend().recordedRequests().size(), kRequests);
        QVERIFY(QTest::qWaitFor([&] { return m->backend().httpStats().bufferedBytes == 0; }, 10000));
    }

    void functionTextIsBounded_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("length");
        // The writing assistant's instruction field takes 32,767 characters, a selection to rewrite 8,000.
        QTest::newRow("instruction") << "doc-assist" << "instruction" << 32768;
        // Each length is one more than its field allows. The fields have different limits, and a
        // list of ids is checked entry by entry.
        QTest::newRow("selection") << "doc-assist" << "selection_markdown" << 8001;
        QTest::newRow("anchor") << "doc-assist" << "anchor_markdown" << 100001;
        QTest::newRow("outline") << "doc-assist" << "structure" << 100001;
        QTest::newRow("search query") << "search-library-items" << "query" << 8001;
        QTest::newRow("item id") << "process-library-item" << "item_id" << 8001;
        QTest::newRow("reference id") << "doc-assist" << "reference_item_ids" << 8001;
    }

    void functionTextIsBounded()
    {
        QFETCH(QString, function);
        QFETCH(QString, key);
        QFETCH(int, length);
        static DevSession d = m->user("texts@example.test");
        static const QString doc = insert(d, "library_items", {{"kind", "doc"}, {"title", "Texts"}, {"body_text", "Text."}});
        // One body that has what each of the functions needs. The field under test is replaced, so
        // its length is the only thing wrong with the request.
        QJsonObject body{{"doc_id", doc.toUpper()}, {"instruction", "continue"}, {"selection_markdown", ""}, {"anchor_markdown", ""},
                         {"structure", ""}, {"mode", ""}, {"reference_item_ids", QJsonArray()}, {"locale", "en"}, {"idempotency_key", "T"}};
        const QString text(length, QLatin1Char('w'));
        body.insert(key, key == "reference_item_ids" ? QJsonValue(QJsonArray{text}) : QJsonValue(text));
        const DevReply r = m->json("POST", "/functions/v1/" + function, body, d.accessToken, {{"Accept", "text/event-stream"}});
        QCOMPARE(r.status, 413);
        const QJsonObject error = r.json().toObject().value("error").toObject();
        QCOMPARE(error.value("code").toString(), QString("too_large"));
        // The message begins with the name of the field, so the client can say which input was too
        // long.
        QVERIFY2(error.value("message").toString().startsWith(key), qPrintable(error.value("message").toString()));
    }

    // A user who declined sharing with outside AI providers gets none of the functions that would share;
    // one who never answered is left to the app, and agreeing later opens them again.
    void outsideAiFunctionsNeedConsent_data()
    {
        QTest::addColumn<QString>("function");
        QTest::newRow("chat") << "agent-chat";
        QTest::newRow("writing assistant") << "doc-assist";
        QTest::newRow("ranked search") << "search-library-items";
    }
    void outsideAiFunctionsNeedConsent()
    {
        QFETCH(QString, function);
        // A decision about consent stays with its account, so each function gets an account of its
        // own, with an address derived from the function's name.
        const DevSession d = m->user(QStringLiteral("declined-%1@example.test").arg(QString::number(qHash(function))));
        const QString doc = insert(d, "library_items", {{"kind", "doc"}, {"title", "Fruits"}, {"body_text", "Apple 3."}});
        const QJsonObject body{{"doc_id", doc.toUpper()}, {"instruction", "continue"}, {"selection_markdown", ""},
                               {"anchor_markdown", ""}, {"structure", ""}, {"mode", ""}, {"reference_item_ids", QJsonArray()},
                               {"query", "fruits"}, {"limit", 8}, {"offset", 0}, {"locale", "en"}, {"idempotency_key", QString("C-" + function)}};
        // Records the decision through the same procedure that the app calls. A check that fails
        // in here leaves only the lambda, and the slot itself goes on.
        const auto decide = [&](bool granted) {
            QCOMPARE(m->json("POST", "/rest/v1/rpc/record_user_consent",
                             QJsonObject{{"p_consent_key", "third_party_ai"}, {"p_consent_version", "2026-11-30"}, {"p_granted", granted}},
                             d.accessToken).status, 204);
        };
        const auto post = [&] { return m->json("POST", "/functions/v1/" + function, body, d.accessToken, {{"Accept", "text/event-stream"}}); };

        const auto storedMessages = [&] {
            return m->call("GET", "/rest/v1/agent_messages?select=id", {}, d.accessToken).json().toArray().size();
        };
        // No decision has been recorded yet, and the function answers.
        QCOMPARE(post().status, 200);
        const qsizetype messages = storedMessages();
        decide(false);
        const DevReply refused = post();
        QCOMPARE(refused.status, 403);
        QCOMPARE(refused.json().toObject().value("error").toObject().value("code").toString(), QString("consent_required"));
        // A refused chat turn must not have stored its question either, so the number of messages
        // is the same as before.
        QCOMPARE(storedMessages(), messages);
        decide(true);
        QCOMPARE(post().status, 200);
    }

    void streamsEndAtTheirLifetime()
    {
        const DevHttpLimits saved = m->backend().httpLimits();
        auto restore = qScopeGuard([&] { m->backend().setHttpLimits(saved); });
        DevHttpLimits limits = saved;
        // A tenth of a second, so that the end of a held stream can be waited for.
        limits.streamLifetimeMs = 100;
        m->backend().setHttpLimits(limits);
        const DevSession d = m->user("lifetime@example.test");
        const QString doc = insert(d, "library_items", {{"kind", "doc"}, {"title", "Held"}, {"body_text", "Held text."}});
        // Held after its first event: without a lifetime it would never end.
        QCOMPARE(m->admin("stream-shape", {{"function", "doc-assist"}, {"shape", "hold"}}).status, 200);
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(m->url() + "/functions/v1/doc-assist"));
        request.setRawHeader("apikey", m->backend().anonKey().toLatin1());
        request.setRawHeader("Authorization", "Bearer " + d.accessToken.toLatin1());
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Accept", "text/event-stream");
        const QJsonObject body{{"doc_id", doc.toUpper()}, {"instruction", "continue"}, {"selection_markdown", ""}, {"anchor_markdown", ""},
                               {"structure", ""}, {"mode", ""}, {"reference_item_ids", QJsonArray()}, {"locale", "en"}, {"idempotency_key", "H"}};
        QNetworkReply *reply = nam.post(request, QJsonDocument(body).toJson());
        auto cleanup = qScopeGuard([&] { reply->deleteLater(); });
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 15000));
        const QByteArray received = reply->readAll();
        // The first event was sent and the final one was not: the stream was cut at its lifetime
        // and did not run to its regular end.
        QVERIFY2(received.contains("event: context"), received.constData());
        QVERIFY2(!received.contains("event: done"), received.constData());
    }

    void referenceIdsAreBounded_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("key");
        QTest::newRow("chat items") << "agent-chat" << "reference_item_ids";
        QTest::newRow("chat folders") << "agent-chat" << "reference_folder_ids";
        QTest::newRow("chat deferred") << "agent-chat" << "reference_deferred_ids";
        QTest::newRow("writing assistant items") << "doc-assist" << "reference_item_ids";
    }

    void referenceIdsAreBounded()
    {
        QFETCH(QString, function);
        QFETCH(QString, key);
        static const DevSession d = m->user("references@example.test");
        static const QString doc = insert(d, "library_items", {{"kind", "doc"}, {"title", "Refs"}, {"body_text", "Text."}});
        static const QString item = insert(d, "library_items", {{"kind", "note"}, {"title", "Cited once"}, {"body_text", "Only once."}});
        QJsonObject body = function == "agent-chat"
                               ? QJsonObject{{"query", "what do I have"}, {"locale", "en"}}
                               : QJsonObject{{"doc_id", doc}, {"instruction", "continue"}, {"mode", ""}, {"locale", "en"}};
        // One id more than the bound is refused before any is read, naming the field.
        QJsonArray tooMany;
        // Counts from 0 up to and including 1,000, so it makes 1,001 ids. None of them exists, and
        // the answer must be about their number and not about missing items.
        for (int i = 0; i <= 1000; ++i)
            tooMany.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
        body.insert(key, tooMany);
        DevReply r = m->json("POST", "/functions/v1/" + function, body, d.accessToken, {{"Accept", "text/event-stream"}});
        QCOMPARE(r.status, 413);
        const QJsonObject error = r.json().toObject().value("error").toObject();
        QCOMPARE(error.value("code").toString(), QString("too_large"));
        QVERIFY2(error.value("message").toString().startsWith(key), qPrintable(error.value("message").toString()));
        // The remaining part is about items; folders and deferred entries are only checked for
        // their limit.
        if (key != "reference_item_ids")
            return;
        // At the bound, the same item named a thousand times in either case is read and cited once.
        QJsonArray same;
        // Every second id is in upper case. Duplicates therefore have to be found after the ids
        // are brought to one form, not by comparing them as they were sent.
        for (int i = 0; i < 1000; ++i)
            same.append(i % 2 ? item.toUpper() : item);
        body.insert(key, same);
        r = m->json("POST", "/functions/v1/" + function, body, d.accessToken, {{"Accept", "text/event-stream"}});
        QCOMPARE(r.status, 200);
        if (function == "agent-chat")
            QCOMPARE(r.body.count("event: citation"), 1);
        else
            QCOMPARE(parseEvents(r.body).last().second.value("content").toString().count("Cited once"), 1);
    }

    void importTextIsCountedCellByCell_data()
    {
        QTest::addColumn<QByteArray>("workbook");
        QTest::addColumn<int>("headroomMb");
        // One row of 200 cells, each naming the same 2 MB shared string: a few kilobytes of workbook that
        // would make 400 MB of text.
        QByteArray row = "<row r=\"1\">";
        // Column names for the numbers 0 to 199: one letter up to 25, which is Z, then two
        // letters. 26 gives AA, and 199 gives GR, from 199 / 26 = 7 and a remainder of 17.
        for (int c = 0; c < 200; ++c) {
            const QByteArray column = (c < 26 ? QByteArray() : QByteArray(1, char('A' + c / 26 - 1))) + char('A' + c % 26);
            row += "<c r=\"" + column + "1\" t=\"s\"><v>0</v></c>";
        }
        row += "</row>";
        QTest::newRow("xlsx") << sheetXlsx(row, "<si><t>" + QByteArray(2 * 1024 * 1024, 'x') + "</t></si>") << 512;
        // 20,000 cells naming one string of 16,000 characters: 300 KB of file, 640 MB as text.
        QTest::newRow("xls") << sharedStringXls(100, 200, 16000) << 256;
    }

    void importTextIsCountedCellByCell()
    {
        QFETCH(QByteArray, workbook);
        QFETCH(int, headroomMb);
        // The input has to be small, or its own size would already be the reason for a refusal.
        QVERIFY(workbook.size() < 512 * 1024);
        if (!workbook.startsWith("PK")) { // the generated legacy workbook reads as one
            // First a tiny workbook from the same generator, to show that its output is readable
            // at all. Otherwise the large one might be refused for its form, and the test would
            // say nothing about memory.
            const auto small = DevSpreadsheet::xlsToCsv(sharedStringXls(2, 2, 3));
            QVERIFY(small);
            QCOMPARE(*small, QString("xxx,xxx\nxxx,xxx"));
        }
        // The reading runs in a child held to a little more memory than it starts with: counted cell by cell
        // it is refused at the 16 MB long before that; expanded first it runs out of memory.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            QFile status("/proc/self/status");
            qint64 vmKb = 0;
            // VmSize is what the process has reserved already, in kB. The limit is set above it by
            // the given headroom, so it does not depend on how large the test program has become.
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray &line : status.readAll().split('\n'))
                    if (line.startsWith("VmSize:"))
                        vmKb = line.mid(7).trimmed().split(' ').first().toLongLong();
            const rlim_t bytes = rlim_t(vmKb + headroomMb * 1024) * 1024;
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
            // The exit codes tell the outcomes apart. 0 is the expected refusal that names the 16
            // MB, 1 means that the text was built without any refusal, 2 is another exception such
            // as failed memory allocation, and 3 is a refusal for another reason.
            int code = 1;
            try {
                if (workbook.startsWith("PK"))
                    DevSpreadsheet::xlsxToCsv(workbook);
                else
                    DevSpreadsheet::xlsToCsv(workbook);
            } catch (const DevError &e) {
                code = e.status == 413 && e.body.value("error").toObject().value("message").toString().contains("16 MB") ? 0 : 3;
            } catch (...) {
                code = 2; // out of memory
            }
            // Leaves at once, without destructors or exit handlers. The child has copies of the
            // parent's backend and sockets, and an orderly end would try to close them.
            _exit(code);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // A process killed by a signal has no exit code, so this is checked before the code is
        // read.
        QVERIFY2(WIFEXITED(status), "the reading died");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void unsentAnswersCountInTheCap()
    {
        const DevSession u = m->user("unsent-cap@example.test");
        const QByteArray object = "/storage/v1/object/library-assets/" + u.userId.toLatin1() + "/cap/object.bin";
        QCOMPARE(m->call("POST", QString::fromLatin1(object), QByteArray(12 * 1024 * 1024, 'o'), u.accessToken).status, 200);
        const QString sheetPath = u.userId + "/cap/sheet.csv";
        QByteArray csv = "a,b\n";
        // About 9.5 MiB: large enough to matter beside the held answer, and still below the 10 MiB
        // that an import may have.
        while (csv.size() < 9 * 1024 * 1024 + 512 * 1024)
            csv += "some text,more text\n";
        QCOMPARE(m->call("POST", "/storage/v1/object/library-assets/" + sheetPath, csv, u.accessToken).status, 200);
        const QString signedUrl = m->json("POST", "/storage/v1/object/sign/library-assets/" + sheetPath, QJsonObject{{"expiresIn", 3600}}, u.accessToken)
                                      .json().toObject().value("signedURL").toString();
        const QByteArray importBody = QJsonDocument(QJsonObject{{"url", QString(m->url() + "/storage/v1" + signedUrl)}}).toJson(QJsonDocument::Compact);

        const DevHttpLimits saved = m->backend().httpLimits();
        auto restore = qScopeGuard([&] { m->backend().setHttpLimits(saved); });
        DevHttpLimits limits = saved;
        // The cap for everything together is 16 MiB. The limit for a single connection is set to
        // 32 MiB, above the cap, so that only the cap can be what refuses the later answers. Both
        // are set after the uploads, which are not what is tested.
        limits.maxBufferedBytes = 16 * 1024 * 1024;
        limits.maxUnsentBytes = 32 * 1024 * 1024;
        m->backend().setHttpLimits(limits);
        const QByteArray auth = "apikey: " + m->backend().anonKey().toLatin1() + "\r\nAuthorization: Bearer " + u.accessToken.toLatin1() + "\r\n";
        const QByteArray get = "GET " + object + " HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n";
        const QByteArray import = "POST /functions/v1/import-table-source HTTP/1.1\r\nHost: x\r\n" + auth +
                                  "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(importBody.size()) + "\r\n\r\n" + importBody;

        // Clients that ask and read no more than the first bytes of the answer: what the kernel does not
        // take of it stays with the server.
        std::vector<std::unique_ptr<QSslSocket>> clients;
        // Sends one request on a new connection and returns the first 12 bytes of the answer, just
        // enough for "HTTP/1.1 200". They are only peeked at, so they stay in the buffer, and the
        // connection stays open in the list. Without an answer in time the result is empty.
        const auto ask = [&](const QByteArray &request) {
            clients.push_back(std::make_unique<QSslSocket>());
            QSslSocket *socket = clients.back().get();
            socket->setReadBufferSize(16 * 1024);
            QObject::connect(socket, &QSslSocket::connected, [socket] { socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024); });
            QObject::connect(socket, &QSslSocket::encrypted, [socket, request] { socket->write(request); });
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m->backend().port());
            if (!QTest::qWaitFor([socket] { return socket->bytesAvailable() >= 12; }, 20000))
                return QByteArray();
            return socket->peek(12);
        };
        // The 12 MiB object fits under the cap by itself. What the kernel does not take of it
        // stays counted, as this client does not read on.
        QCOMPARE(ask(get), QByteArray("HTTP/1.1 200"));
        // The first answer is still held: neither a second object nor an import's answer fits beside it.
        QCOMPARE(ask(get), QByteArray("HTTP/1.1 503"));
        // The import would add 9.5 MiB to the 12 MiB, which is 5.5 MiB over the cap. Even with
        // some of the first answer already in the kernel's buffers there is no room for it.
        QCOMPARE(ask(import), QByteArray("HTTP/1.1 503"));
        QVERIFY2(m->backend().httpStats().peakBufferedBytes <= limits.maxBufferedBytes,
                 qPrintable(QString::number(m->backend().httpStats().peakBufferedBytes)));
        // Destroying the sockets closes the connections, and the server must then let go of the
        // answers that nobody will fetch.
        clients.clear();
        QVERIFY(QTest::qWaitFor([&] { return m->backend().httpStats().bufferedBytes == 0; }, 10000));
    }

    void unreadAnswerIsDroppedWhenIdle_data()
    {
        QTest::addColumn<QByteArray>("connection");
        QTest::newRow("kept open") << QByteArray("keep-alive");
        QTest::newRow("closed after") << QByteArray("close");
    }

    void unreadAnswerIsDroppedWhenIdle()
    {
        QFETCH(QByteArray, connection);
        // The account and the object are made once and used by both rows. The upload's status is
        // kept as well, so each row can check that the object is really there.
        static const DevSession u = m->user("idle-unread@example.test");
        static const QByteArray object = "/storage/v1/object/library-assets/" + u.userId.toLatin1() + "/idle/object.bin";
        static const int uploaded = m->call("POST", QString::fromLatin1(object), QByteArray(12 * 1024 * 1024, 'o'), u.accessToken).status;
        QCOMPARE(uploaded, 200);
        const DevHttpLimits saved = m->backend().httpLimits();
        auto restore = qScopeGuard([&] { m->backend().setHttpLimits(saved); });
        DevHttpLimits limits = saved;
        // Set only after the upload, which is large and should not run under so short a limit.
        limits.idleTimeoutMs = 300;
        m->backend().setHttpLimits(limits);

        // One request, one answer larger than the kernel takes, and a client that never reads it.
        QSslSocket client;
        client.setReadBufferSize(16 * 1024);
        QObject::connect(&client, &QSslSocket::connected, [&] { client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024); });
        QObject::connect(&client, &QSslSocket::encrypted, [&] {
            client.write("GET " + object + " HTTP/1.1\r\nHost: x\r\nConnection: " + connection + "\r\napikey: " +
                         m->backend().anonKey().toLatin1() + "\r\nAuthorization: Bearer " + u.accessToken.toLatin1() + "\r\n\r\n");
        });
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m->backend().port());
        // Some data has arrived, so the answer has begun. From here on the client takes nothing
        // more, and the next line makes sure that the server really holds a rest of it.
        QVERIFY(QTest::qWaitFor([&] { return client.bytesAvailable() > 0; }, 10000));
        QVERIFY(m->backend().httpStats().bufferedBytes > 0);
        // Idle past the limit: the server drops it and frees what the answer held.
        QVERIFY(QTest::qWaitFor([&] { return m->backend().httpStats().bufferedBytes == 0; }, 10000));
    }

    void restructuringPlansOffTheServingThreadFromABoundedText()
    {
        const DevSession d = m->user("restructure@example.test");
        QString text;
        // More than a megabyte of numbered paragraphs. The numbers later show which part of the
        // text was used.
        for (int i = 0; text.size() < 1024 * 1024; ++i)
            text += QStringLiteral("Paragraph %1 says something.\n").arg(i);
        const QString doc = insert(d, "library_items", {{"kind", "doc"}, {"title", "Long"}, {"body_text", text}});
        // Only the first 1,000 characters may go into the plan. The guard below puts the limit
        // back to 100,000.
        m->backend().setStreamPlanLimit(1000);
        QSemaphore release;
        std::atomic<bool> planning = false;
        m->backend().setWorkerHook([&] {
            planning = true;
            release.acquire();
        });
        auto unhook = qScopeGuard([&] {
            m->backend().setWorkerHook({});
            m->backend().setStreamPlanLimit(100000);
        });
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(m->url() + "/functions/v1/doc-assist"));
        request.setRawHeader("apikey", m->backend().anonKey().toLatin1());
        request.setRawHeader("Authorization", "Bearer " + d.accessToken.toLatin1());
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Accept", "text/event-stream");
        const QJsonObject body{{"doc_id", doc}, {"instruction", "restructure"}, {"mode", "restructure"}, {"locale", "en"}};
        QNetworkReply *reply = nam.post(request, QJsonDocument(body).toJson());
        bool released = false;
        // Runs before the guard above it, being declared later, so a worker that is still held is
        // released before the hook is taken away.
        auto cleanup = qScopeGuard([&] {
            if (!released)
                release.release();
            reply->deleteLater();
        });
        // Held inside its planning, the server answers others.
        QVERIFY(QTest::qWaitFor([&] { return planning.load(); }, 10000));
        QCOMPARE(m->call("GET", "/rest/v1/profiles?select=id", {}, d.accessToken).status, 200);
        QVERIFY(!reply->isFinished());
        released = true;
        release.release();
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 30000));
        const auto events = parseEvents(reply->readAll());
        QVERIFY(!events.isEmpty());
        QCOMPARE(events.last().first, QString("done"));
        const QString content = events.last().second.value("content").toString();
        QVERIFY(content.startsWith("# Long"));
        // 1,000 characters of text and a little for the headings. The full document would be a
        // thousand times as long.
        QVERIFY2(content.size() < 1200, qPrintable(QString::number(content.size())));
        QVERIFY(content.contains("Paragraph 1 says"));
    }

    void webSignInStoresNothingUnchecked_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("fields");
        // Each row has one field that is too long or an address that is none, beside a valid
        // request id and challenge. The refusal therefore has to come from the field in question.
        QTest::newRow("long client") << QByteArray("GET") << QByteArray("&client=" + QByteArray(1000, 'c') + "&lang=en");
        QTest::newRow("long language") << QByteArray("GET") << QByteArray("&client=macos&lang=" + QByteArray(100, 'l'));
        QTest::newRow("bad address, long client") << QByteArray("POST") << QByteArray("&client=" + QByteArray(1024 * 1024, 'c') + "&email=nope");
        QTest::newRow("bad address") << QByteArray("POST") << QByteArray("&client=macos&lang=en&email=nope");
    }

    void webSignInStoresNothingUnchecked()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, fields);
        const QByteArray requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toLatin1();
        const QByteArray form = "request_id=" + requestId + "&challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM" + fields;
        // The same fields go into the query or into a form body, depending on the method, as the
        // page accepts both.
        const DevReply r = method == "GET" ? m->call("GET", "/auth/connect?" + QString::fromLatin1(form), {}, {}, {}, false)
                                           : m->call("POST", "/auth/connect", form, {}, {{"Content-Type", "application/x-www-form-urlencoded"}}, false);
        QCOMPARE(r.status, 400);
        // The status alone is not enough: the request must not have been stored before its fields
        // were checked.
        QCOMPARE(m->backend().db().scalar("SELECT COUNT(*) FROM web_login_requests WHERE request_id = ?", {QString::fromLatin1(requestId)}).toInt(), 0);
    }

    void unexchangedWebSignInsExpire()
    {
        const QString stale = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        // The column counts microseconds, so the clock's milliseconds are multiplied by 1,000. 31
        // minutes are 1,860,000,000 of them, which makes the request old enough to be cleared.
        const qint64 longAgo = QDateTime::currentMSecsSinceEpoch() * 1000 - 31LL * 60 * 1000000;
        m->backend().db().run("INSERT INTO web_login_requests (request_id, challenge, client, created_us) VALUES (?, 'x', 'macos', ?)", {stale, longAgo});
        const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        // A new request is what clears the old ones; nothing else is triggered here. The fresh
        // request itself must stay, which the last line checks.
        QCOMPARE(m->call("GET", "/auth/connect?request_id=" + fresh + "&challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&client=macos&lang=en",
                         {}, {}, {}, false).status, 200);
        QCOMPARE(m->backend().db().scalar("SELECT COUNT(*) FROM web_login_requests WHERE request_id = ?", {stale}).toInt(), 0);
        QCOMPARE(m->backend().db().scalar("SELECT COUNT(*) FROM web_login_requests WHERE request_id = ?", {fresh}).toInt(), 1);
    }

    void storageQuotaIsEnforced()
    {
        const DevSession q = m->user("quota@example.test");
        m->backend().setStorageLimit(1024 * 1024);
        // 1 << 30 bytes are 1 GiB, the limit that the other slots work with.
        auto restore = qScopeGuard([&] { m->backend().setStorageLimit(qint64(1) << 30); });
        const QString base = "/storage/v1/object/library-assets/" + q.userId;
        QCOMPARE(m->call("POST", base + "/one.bin", QByteArray(600 * 1024, '1'), q.accessToken).status, 200);
        // 600 KiB are stored and 600 more would make 1,200, over the 1,024 allowed.
        DevReply r = m->call("POST", base + "/two.bin", QByteArray(600 * 1024, '2'), q.accessToken);
        QCOMPARE(r.status, 413);
        QCOMPARE(r.json().toObject().value("statusCode").toString(), QString("413"));
        QCOMPARE(r.json().toObject().value("error").toString(), QString("Payload too large"));
        // A replaced object gives its own size back.
        QCOMPARE(m->call("POST", base + "/one.bin", QByteArray(900 * 1024, '1'), q.accessToken, {{"x-upsert", "true"}}).status, 200);
        // The replaced object now takes 900 KiB. Had its old 600 stayed in the count, the
        // replacement would have been refused; with 200 more the sum is 1,100, and this one is
        // refused.
        QCOMPARE(m->call("POST", base + "/three.bin", QByteArray(200 * 1024, '3'), q.accessToken).status, 413);
        r = m->json("POST", "/rest/v1/rpc/get_my_storage_usage", QJsonObject{}, q.accessToken);
        QCOMPARE(r.json().toArray().first().toObject().value("storage_limit_bytes").toInteger(), 1024 * 1024);
        QCOMPARE(r.json().toArray().first().toObject().value("storage_used_bytes").toInteger(), 900 * 1024);
    }

    void clientInputIsRefusedNotFailed_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        // 1,250 pairs and one more column name only three columns, over and over. Such input is
        // legal however long it is, so it must be answered and not run into a limit of the
        // database.
        QTest::newRow("order of 2,500 terms") << QByteArray("GET") << "/rest/v1/library_items?select=title&order=" + QString("title.asc,id.desc,").repeated(1250) + "created_at"
                                              << 200;
        QTest::newRow("or of 1,500 conditions") << QByteArray("GET") << "/rest/v1/library_items?select=title&or=(" + QString("title.eq.x,").repeated(1499) + "title.eq.y)"
                                                << 200;
        // 9,999 values that match nothing and "alpha" as the last, 10,000 in all. Finding that row
        // shows that the end of the list is used too. The next row has 10,001 values and is
        // refused.
        QTest::newRow("in list at its bound") << QByteArray("GET") << "/rest/v1/library_items?select=title&title=in.(" + QString("x,").repeated(9999) + "alpha)" << 200;
        QTest::newRow("in list past its bound") << QByteArray("GET") << "/rest/v1/library_items?select=title&title=in.(" + QString("x,").repeated(10000) + "y)" << 400;
        QTest::newRow("conflict target named 2,500 times") << QByteArray("POST") << "/rest/v1/profiles?on_conflict=" + QString("id,").repeated(2499) + "id" << 201;
    }

    void clientInputIsRefusedNotFailed()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        // Only the upsert row has a body. It names the account's own id, so it creates or merges
        // that account's profile.
        const QByteArray body = method == "POST" ? QJsonDocument(QJsonObject{{"id", g.userId}, {"display_name", "G"}}).toJson() : QByteArray();
        const DevReply r = m->call(method, path, body, g.accessToken, {{"Content-Type", "application/json"}, {"Prefer", "resolution=merge-duplicates"}});
        QCOMPARE(r.status, status);
        if (status == 400)
            QCOMPARE(r.code(), QString("PGRST100"));
        if (path.contains("alpha"))
            QCOMPARE(titles(r.json()), QStringList{"alpha"});
    }

    void servedAsTheHostedServiceAnswers()
    {
        const DevSession p = m->user("protocol@example.test");
        for (const char *t : {"p1", "p2", "p3", "p4"})
            insert(p, "library_items", {{"kind", "note"}, {"title", t}});
        const Headers count{{"Prefer", "count=exact"}};
        // An exact count with a range short of it is partial content; a range past the end is not satisfiable.
        DevReply r = m->call("GET", "/rest/v1/library_items?select=title&order=title&offset=1&limit=2", {}, p.accessToken, count);
        // Two of four rows, beginning with the second: positions 1 to 2, counted from 0. The
        // status says that there is more, while the complete list below gets a plain 200.
        QCOMPARE(r.status, 206);
        QCOMPARE(r.header("Content-Range"), QByteArray("1-2/4"));
        r = m->call("GET", "/rest/v1/library_items?select=title&order=title", {}, p.accessToken, count);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Range"), QByteArray("0-3/4"));
        r = m->call("GET", "/rest/v1/library_items?select=title&offset=9&limit=2", {}, p.accessToken, count);
        QCOMPARE(r.status, 416);
        QCOMPARE(r.code(), QString("PGRST103"));
        QCOMPARE(r.header("Content-Range"), QByteArray("*/4"));
        // Writes and procedures report their count when asked.
        r = m->json("POST", "/rest/v1/library_items", QJsonArray{QJsonObject{{"kind", "note"}, {"title", "p5"}}, QJsonObject{{"kind", "note"}, {"title", "p6"}}},
                    p.accessToken, count);
        QCOMPARE(r.status, 201);
        // The inserted rows have no position in a list, so only their number is given.
        QCOMPARE(r.header("Content-Range"), QByteArray("*/2"));
        // Three titles are named and two exist. The count is that of the rows deleted and not of
        // the values in the filter.
        r = m->call("DELETE", "/rest/v1/library_items?title=in.(p5,p6,p7)", {}, p.accessToken, count);
        QCOMPARE(r.status, 204);
        QCOMPARE(r.header("Content-Range"), QByteArray("0-1/2"));
        r = m->json("POST", "/rest/v1/rpc/search_library_items_with_confidence", QJsonObject{{"p_query", "p1"}, {"p_limit", 8}, {"p_offset", 0}},
                    p.accessToken, count);
        QVERIFY(!r.json().toArray().isEmpty());
        QCOMPARE(r.header("Content-Range"), "0-" + QByteArray::number(r.json().toArray().size() - 1) + "/" + QByteArray::number(r.json().toArray().size()));
        // A password sign-in: no account here has one.
        r = m->json("POST", "/auth/v1/token?grant_type=password", QJsonObject{{"email", "protocol@example.test"}, {"password", "wrong"}}, {});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.code(), QString("invalid_credentials"));
        // A form upload stores the file part with its type and caching.
        const QByteArray form = "--XyZ\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n3600\r\n"
                                "--XyZ\r\nContent-Disposition: form-data; name=\"\"; filename=\"blob\"\r\nContent-Type: text/plain\r\n\r\nform bytes\r\n--XyZ--\r\n";
        const QString object = p.userId + "/form/note.txt";
        QCOMPARE(m->call("POST", "/storage/v1/object/library-assets/" + object, form, p.accessToken, {{"Content-Type", "multipart/form-data; boundary=XyZ"}}).status, 200);
        r = m->call("GET", "/storage/v1/object/authenticated/library-assets/" + object, {}, p.accessToken);
        QCOMPARE(r.body, QByteArray("form bytes"));
        QCOMPARE(r.header("Content-Type"), QByteArray("text/plain"));
        QCOMPARE(r.header("Cache-Control"), QByteArray("max-age=3600"));
        // A signed link asked for as a download names the file to save.
        const QString signedUrl = m->json("POST", "/storage/v1/object/sign/library-assets/" + object, QJsonObject{{"expiresIn", 60}}, p.accessToken)
                                      .json().toObject().value("signedURL").toString();
        // The name contains a letter outside ASCII. The header gives it twice: once with an
        // underscore in its place for simple clients, and once in full as encoded UTF-8.
        r = m->call("GET", "/storage/v1" + signedUrl + "&download=Plan%20%C3%A9.txt", {}, {}, {}, false);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Disposition"), QByteArray("attachment; filename=\"Plan _.txt\"; filename*=UTF-8''Plan%20%C3%A9.txt"));
        r = m->call("GET", "/storage/v1" + signedUrl, {}, {}, {}, false);
        QVERIFY(r.header("Content-Disposition").isEmpty());
        // What the app never uses answers as a path the service has no route for.
        const QList<QPair<QByteArray, QString>> unserved{{"POST", "/auth/v1/signup"}, {"POST", "/auth/v1/otp"},
                                                          {"POST", "/storage/v1/object/list/library-assets"},
                                                          {"POST", "/storage/v1/object/move"}, {"POST", "/storage/v1/object/copy"},
                                                          {"GET", "/storage/v1/object/info/library-assets/" + object},
                                                          {"POST", "/storage/v1/object/upload/sign/library-assets/" + object},
                                                          {"GET", "/rest/v1/library_items?select=name:title"},
                                                          {"GET", "/rest/v1/library_items?select=title::text"},
                                                          {"GET", "/nothing/here"}};
        for (const auto &[method, path] : unserved) {
            // Asked with a user token and without one. The answer is the same both times, so a
            // missing route is not reported as a missing permission.
            for (const QString &token : {p.accessToken, QString()}) {
                r = m->call(method, path, "{}", token, {{"Content-Type", "application/json"}});
                QCOMPARE(r.status, 404);
                QCOMPARE(r.json().toObject(), QJsonObject({{"message", "no Route matched with those values"}}));
            }
        }
        r = m->call("GET", "/rest/v1/library_items?select=title", {}, p.accessToken, {{"Accept", "text/csv"}});
        QCOMPARE(r.status, 404);
    }

    // Has to remain the last slot before the cleanup: it removes every account, and the tokens and
    // ids kept in the members are worthless afterwards. A's token is still correctly signed, yet
    // it is refused because its user no longer exists.
    void resetIsLast()
    {
        QCOMPARE(m->admin("reset", {}).status, 200);
        QCOMPARE(m->backend().db().scalar("SELECT COUNT(*) FROM auth_users").toInt(), 0);
        QCOMPARE(m->call("GET", "/auth/v1/user", {}, a.accessToken).status, 403);
    }
};

// Runs the slots with a core application, so no display is needed, and with an event loop for the
// sockets. The class is declared in a source file, so its generated meta-object code has to be
// included at the end.
QTEST_GUILESS_MAIN(TstDevBackend)
#include "tst_devbackend.moc"
