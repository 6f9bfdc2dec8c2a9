#include "DevSpreadsheet.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QtEndian>
#include <freexl.h>
#include <zlib.h>

namespace DevSpreadsheet {

namespace {
// Every part together may not inflate beyond this: a small file must not expand without bound.
constexpr qint64 kMaxInflated = 64LL * 1024 * 1024;

quint16 u16(const QByteArray &b, qsizetype at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint32 u32(const QByteArray &b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }

class Zip {
public:
    explicit Zip(const QByteArray &bytes) : m_bytes(bytes)
    {
        if (bytes.size() < 22)
            return;
        qsizetype eocd = -1;
        for (qsizetype i = bytes.size() - 22; i >= qMax<qsizetype>(0, bytes.size() - 65557); --i)
            if (u32(bytes, i) == 0x06054b50) {
                eocd = i;
                break;
            }
        if (eocd < 0)
            return;
        const quint16 count = u16(bytes, eocd + 10);
        qsizetype at = u32(bytes, eocd + 16);
        for (int n = 0; n < count; ++n) {
            if (at < 0 || at + 46 > bytes.size() || u32(bytes, at) != 0x02014b50)
                return;
            Entry e;
            e.method = u16(bytes, at + 10);
            e.compressed = u32(bytes, at + 20);
            e.size = u32(bytes, at + 24);
            const quint16 nameLength = u16(bytes, at + 28);
            const quint16 extra = u16(bytes, at + 30);
            const quint16 comment = u16(bytes, at + 32);
            e.local = u32(bytes, at + 42);
            if (at + 46 + nameLength > bytes.size())
                return;
            m_entries.insert(QString::fromUtf8(bytes.mid(at + 46, nameLength)), e);
            at += 46 + nameLength + extra + comment;
        }
        m_valid = true;
    }
    bool valid() const { return m_valid; }
    bool contains(const QString &name) const { return m_entries.contains(name); }

    std::optional<QByteArray> read(const QString &name)
    {
        const auto it = m_entries.constFind(name);
        if (it == m_entries.constEnd())
            return std::nullopt;
        const Entry &e = *it;
        if (e.local + 30 > m_bytes.size() || u32(m_bytes, e.local) != 0x04034b50)
            return std::nullopt;
        const qsizetype start = e.local + 30 + u16(m_bytes, e.local + 26) + u16(m_bytes, e.local + 28);
        if (start + qint64(e.compressed) > m_bytes.size() || (m_inflated += e.size) > kMaxInflated)
            return std::nullopt;
        const QByteArray data = m_bytes.mid(start, e.compressed);
        if (e.method == 0)
            return data;
        if (e.method != 8)
            return std::nullopt;
        QByteArray out(qsizetype(e.size), Qt::Uninitialized);
        z_stream s{};
        if (inflateInit2(&s, -MAX_WBITS) != Z_OK)
            return std::nullopt;
        s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        s.avail_in = uInt(data.size());
        s.next_out = reinterpret_cast<Bytef *>(out.data());
        s.avail_out = uInt(out.size());
        const int rc = inflate(&s, Z_FINISH);
        const uLong produced = s.total_out;
        inflateEnd(&s);
        if (rc != Z_STREAM_END || produced != e.size)
            return std::nullopt;
        return out;
    }

private:
    struct Entry {
        quint16 method = 0;
        quint32 compressed = 0, size = 0, local = 0;
    };
    QByteArray m_bytes;
    QHash<QString, Entry> m_entries;
    qint64 m_inflated = 0;
    bool m_valid = false;
};

int columnIndex(const QString &ref)
{
    int col = 0;
    for (const QChar c : ref) {
        if (!c.isLetter())
            break;
        col = col * 26 + (c.toUpper().unicode() - 'A' + 1);
    }
    return col - 1;
}

QString rowsToCsv(const QList<QMap<int, QString>> &rows)
{
    int width = 0;
    for (const auto &r : rows)
        if (!r.isEmpty())
            width = qMax(width, r.lastKey() + 1);
    QStringList lines;
    for (const auto &r : rows) {
        QStringList fields;
        for (int c = 0; c < width; ++c)
            fields << csvField(r.value(c));
        lines << fields.join(QLatin1Char(','));
    }
    while (!lines.isEmpty() && lines.last().count(QLatin1Char(',')) == lines.last().size())
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

QString textOf(QXmlStreamReader &xml, const QString &until)
{
    // Concatenates every <t> inside the element (rich text comes in runs).
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("t"))
            text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else if (xml.isEndElement() && xml.name() == until)
            break;
    }
    return text;
}
} // namespace

QString csvField(const QString &value)
{
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\n')) &&
        !value.contains(QLatin1Char('\r')))
        return value;
    QString v = value;
    v.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

std::optional<QString> xlsxToCsv(const QByteArray &bytes)
{
    Zip zip(bytes);
    if (!zip.valid() || !zip.contains(QStringLiteral("xl/workbook.xml")))
        return std::nullopt;
    // The first sheet of the workbook, through the workbook's relationships.
    QString sheetPath = QStringLiteral("xl/worksheets/sheet1.xml");
    const auto workbook = zip.read(QStringLiteral("xl/workbook.xml"));
    const auto rels = zip.read(QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (workbook && rels) {
        QString firstId;
        QXmlStreamReader wb(*workbook);
        while (!wb.atEnd() && firstId.isEmpty())
            if (wb.readNext() == QXmlStreamReader::StartElement && wb.name() == QLatin1String("sheet"))
                for (const auto &attr : wb.attributes())
                    if (attr.name() == QLatin1String("id"))
                        firstId = attr.value().toString();
        QXmlStreamReader rx(*rels);
        while (!rx.atEnd())
            if (rx.readNext() == QXmlStreamReader::StartElement && rx.name() == QLatin1String("Relationship") &&
                rx.attributes().value(QLatin1String("Id")) == firstId) {
                QString target = rx.attributes().value(QLatin1String("Target")).toString();
                sheetPath = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
            }
    }
    QStringList shared;
    if (const auto sst = zip.read(QStringLiteral("xl/sharedStrings.xml"))) {
        QXmlStreamReader xml(*sst);
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("si"))
                shared << textOf(xml, QStringLiteral("si"));
        if (xml.hasError())
            return std::nullopt;
    }
    const auto sheet = zip.read(sheetPath);
    if (!sheet)
        return std::nullopt;
    QList<QMap<int, QString>> rows;
    QXmlStreamReader xml(*sheet);
    int nextColumn = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("row")) {
            const int r = xml.attributes().value(QLatin1String("r")).toInt();
            while (r > 0 && rows.size() < r - 1)
                rows.append(QMap<int, QString>());
            rows.append(QMap<int, QString>());
            nextColumn = 0;
        } else if (xml.isStartElement() && xml.name() == QLatin1String("c") && !rows.isEmpty()) {
            const QString ref = xml.attributes().value(QLatin1String("r")).toString();
            const QString type = xml.attributes().value(QLatin1String("t")).toString();
            const int col = ref.isEmpty() ? nextColumn : columnIndex(ref);
            nextColumn = col + 1;
            QString value;
            if (type == QLatin1String("inlineStr")) {
                value = textOf(xml, QStringLiteral("c"));
            } else {
                while (!xml.atEnd()) {
                    xml.readNext();
                    if (xml.isStartElement() && xml.name() == QLatin1String("v"))
                        value = xml.readElementText();
                    else if (xml.isEndElement() && xml.name() == QLatin1String("c"))
                        break;
                }
                if (type == QLatin1String("s"))
                    value = shared.value(value.toInt());
                else if (type == QLatin1String("b"))
                    value = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            }
            if (col >= 0 && col < 16384)
                rows.last().insert(col, value);
        }
    }
    if (xml.hasError())
        return std::nullopt;
    return rowsToCsv(rows);
}

std::optional<QString> xlsToCsv(const QByteArray &bytes)
{
    // FreeXL reads from a path only.
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return std::nullopt;
    const void *handle = nullptr;
    if (freexl_open(QFile::encodeName(file.fileName()).constData(), &handle) != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        return std::nullopt;
    }
    std::optional<QString> result;
    unsigned int sheets = 0, rowsCount = 0;
    unsigned short columns = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) == FREEXL_OK && sheets > 0 &&
        freexl_select_active_worksheet(handle, 0) == FREEXL_OK &&
        freexl_worksheet_dimensions(handle, &rowsCount, &columns) == FREEXL_OK) {
        QList<QMap<int, QString>> rows;
        for (unsigned int r = 0; r < rowsCount; ++r) {
            QMap<int, QString> row;
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK)
                    continue;
                switch (cell.type) {
                case FREEXL_CELL_INT: row.insert(c, QString::number(cell.value.int_value)); break;
                case FREEXL_CELL_DOUBLE: row.insert(c, QString::number(cell.value.double_value, 'g', 15)); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: row.insert(c, QString::fromUtf8(cell.value.text_value)); break;
                default: break;
                }
            }
            rows.append(row);
        }
        result = rowsToCsv(rows);
    }
    freexl_close(handle);
    return result;
}

} // namespace DevSpreadsheet
