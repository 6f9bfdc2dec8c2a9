/*
 * Turns the bytes of a .docx or .xlsx into paragraphs or rows of cell texts. Both entry points
 * open an Archive over the bytes, take the parts they need by name and walk each one with a
 * streaming XML reader, so no document tree is built. A workbook needs three lookups before its
 * sheet can be read: the first sheet's relationship id, the part that id points at, and the shared
 * strings that cells refer to by index. One Archive serves a whole call, so its count of inflated
 * bytes spans the parts read. Failures come back as values, and the first one ends the call.
 */
#include "OfficeReader.h"

#include <QBuffer>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <variant>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

namespace OfficeReader {

namespace {

// The archive, opened once; parts are inflated on demand and counted against the limits.
class Archive {
public:
    Archive(const QByteArray &bytes, const Limits &limits) : m_bytes(bytes), m_limits(limits)
    {
        m_buffer.setData(m_bytes);
        m_zip.setIoDevice(&m_buffer);
    }

    // Must succeed before read() is used. An archive with exactly maxEntries entries still passes.
    std::optional<Failure> open()
    {
        if (!m_zip.open(QuaZip::mdUnzip))
            return Failure::notAnArchive;
        if (m_zip.getEntriesCount() > m_limits.maxEntries)
            return Failure::tooManyEntries;
        return std::nullopt;
    }

    // The inflated part, or the failure: missing, too large, damaged.
    std::variant<QByteArray, Failure> read(const QString &name)
    {
        // Selects the entry inside m_zip; the QuaZipFile below is built on m_zip and opens
        // whichever entry is selected.
        if (!m_zip.setCurrentFile(name, QuaZip::csSensitive))
            return Failure::missingPart;
        QuaZipFileInfo64 info;
        // The directory's size is only a first filter: a crafted archive can understate it.
        if (m_zip.getCurrentFileInfo(&info) && qint64(info.uncompressedSize) > m_limits.maxPartBytes)
            return Failure::tooLarge;
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::ReadOnly))
            return Failure::notAnArchive;
        QByteArray out;
        char chunk[64 * 1024];
        for (;;) {
            const qint64 n = file.read(chunk, sizeof chunk);
            if (n < 0)
                return Failure::notAnArchive;
            if (n == 0)
                break;
            // Added before the check and never lowered, so the total covers earlier parts too.
            // With the default limits three parts of 32 MiB fill the 96 MiB exactly, and one more
            // byte from a fourth is tooLarge. The check also comes before the append, so `out`
            // never grows past maxPartBytes.
            m_inflated += n;
            if (out.size() + n > m_limits.maxPartBytes || m_inflated > m_limits.maxTotalBytes)
                return Failure::tooLarge;
            out.append(chunk, n);
        }
        // The checksum is compared when the entry is closed, so the error has to be read after
        // close(), not before.
        file.close();
        if (file.getZipError() != UNZ_OK)
            return Failure::notAnArchive; // a checksum that does not match
        return out;
    }

private:
    // Order matters: members are destroyed in reverse, so m_zip goes first, while the m_buffer it
    // reads from still exists.
    QByteArray m_bytes;
    Limits m_limits;
    QBuffer m_buffer;
    QuaZip m_zip;
    qint64 m_inflated = 0;
};

// Relationship targets are relative to the part's folder unless they start at the root.
QString resolveTarget(const QString &baseFolder, const QString &target)
{
    // Entry names in the archive have no leading slash, so "/xl/worksheets/sheet1.xml" only loses
    // its first character. "worksheets/sheet1.xml" with base "xl" gives the same path.
    if (target.startsWith(u'/'))
        return target.mid(1);
    QStringList parts = baseFolder.split(u'/', Qt::SkipEmptyParts);
    for (const QString &piece : target.split(u'/', Qt::SkipEmptyParts)) {
        // A ".." with nothing left to remove is ignored, so the result cannot climb above the
        // archive root: "../../a.xml" from "xl" becomes "a.xml".
        if (piece == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (piece != u".") {
            parts.append(piece);
        }
    }
    return parts.join(u'/');
}

// The path of the first sheet: the workbook's first <sheet>, through its relationship.
std::variant<QString, Failure> firstSheetPath(Archive &archive)
{
    auto workbook = archive.read(QStringLiteral("xl/workbook.xml"));
    if (auto *f = std::get_if<Failure>(&workbook))
        return *f;
    QString relId;
    {
        QXmlStreamReader xml(std::get<QByteArray>(workbook));
        // Stops at the first sheet that yields an id, so whatever follows it in the workbook is
        // not parsed.
        while (!xml.atEnd() && relId.isEmpty()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"sheet") {
                for (const QXmlStreamAttribute &a : xml.attributes())
                    if (a.name() == u"id" && a.prefix() == u"r")
                        relId = a.value().toString();
            }
        }
        if (xml.hasError() && relId.isEmpty())
            return Failure::malformed;
    }
    if (relId.isEmpty())
        return Failure::missingPart;
    auto rels = archive.read(QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (auto *f = std::get_if<Failure>(&rels))
        return *f;
    QXmlStreamReader xml(std::get<QByteArray>(rels));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship"
            && xml.attributes().value(QLatin1String("Id")) == relId)
            return resolveTarget(QStringLiteral("xl"), xml.attributes().value(QLatin1String("Target")).toString());
    }
    // Reached when no relationship carries the id: a broken part is told apart from one that
    // merely lacks the entry.
    return xml.hasError() ? Failure::malformed : Failure::missingPart;
}

// The text of the element the reader stands on, with every <t> below it joined
// (rich text runs); phonetic runs (<rPh>) are left out.
QString joinedText(QXmlStreamReader &xml)
{
    QString text;
    // Counts the element the reader stands on as level 1. The loop ends on that element's end tag,
    // so callers can go on reading right after it.
    int depth = 1;
    int skip = 0;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // For a <t>, readElementText() also consumes the end tag, which this loop then never
            // sees; that is why the level added here is taken back in that branch.
            ++depth;
            if (xml.name() == u"rPh")
                skip = depth;
            else if (xml.name() == u"t" && !skip)
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements), --depth;
            break;
        case QXmlStreamReader::EndElement:
            // `skip` holds the level of the open <rPh>, so it is compared before the level drops.
            // In an <si>, <rPh> opens level 2 and sets skip to 2; its <t> goes to 3 and back
            // without adding text, and </rPh> clears skip at 2.
            if (depth == skip)
                skip = 0;
            --depth;
            break;
        default:
            break;
        }
    }
    return text;
}

// A workbook without shared strings may lack this part, so missingPart becomes an empty list;
// other failures are passed on. Positions in the list are the indexes that cells use, so empty
// strings must keep their place.
std::variant<QStringList, Failure> sharedStrings(Archive &archive, const Limits &limits)
{
    auto part = archive.read(QStringLiteral("xl/sharedStrings.xml"));
    if (auto *f = std::get_if<Failure>(&part))
        return *f == Failure::missingPart ? std::variant<QStringList, Failure>(QStringList()) : *f;
    QStringList strings;
    QXmlStreamReader xml(std::get<QByteArray>(part));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si") {
            if (strings.size() >= limits.maxCells)
                break;
            strings.append(joinedText(xml));
        }
    }
    if (xml.hasError())
        return Failure::malformed;
    return strings;
}

} // namespace

// Letters are digits 1 to 26 in base 26. For "AB7", A gives 1, B gives 1 * 26 + 2 = 28, the 7 ends
// the loop, and the result is 27. Lower case counts as upper case.
std::optional<int> columnOfReference(QStringView reference)
{
    int column = 0;
    int letters = 0;
    for (QChar c : reference) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            break;
        // Three letters reach at most "ZZZ", column 18277, so the int cannot overflow however long
        // the reference is.
        if (++letters > 3)
            return std::nullopt;
        column = column * 26 + (u - u'A' + 1);
    }
    if (letters == 0)
        return std::nullopt;
    return column - 1;
}

Result<QStringList> docxParagraphs(const QByteArray &bytes, const Limits &limits)
{
    Archive archive(bytes, limits);
    if (const auto failure = archive.open())
        return {std::nullopt, *failure};
    auto part = archive.read(QStringLiteral("word/document.xml"));
    if (auto *f = std::get_if<Failure>(&part))
        return {std::nullopt, *f};
    QStringList paragraphs;
    QXmlStreamReader xml(std::get<QByteArray>(part));
    std::optional<QString> current; // inside a <w:p>
    int nested = 0;                 // paragraphs inside text boxes join their outer paragraph
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // The local name without its prefix, so <w:p> is seen here as "p".
            const auto name = xml.name();
            if (name == u"p") {
                if (current)
                    ++nested;
                else
                    current = QString();
            } else if (current && name == u"t") {
                *current += xml.readElementText();
            } else if (current && name == u"tab") {
                *current += u'\t';
            } else if (current && (name == u"br" || name == u"cr")) {
                *current += u'\n';
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"p" && current) {
            // The end of an inner paragraph only lowers the count. Its text has already gone into
            // the outer string, which is stored when its own end tag arrives with nested at 0.
            if (nested > 0) {
                --nested;
                continue;
            }
            paragraphs.append(*current);
            current.reset();
        }
    }
    // A part that breaks off midway gives no paragraphs at all, not the ones read so far.
    if (xml.hasError())
        return {std::nullopt, Failure::malformed};
    return {paragraphs, {}};
}

Result<Sheet> xlsxFirstSheet(const QByteArray &bytes, const Limits &limits)
{
    Archive archive(bytes, limits);
    if (const auto failure = archive.open())
        return {std::nullopt, *failure};
    auto path = firstSheetPath(archive);
    if (auto *f = std::get_if<Failure>(&path))
        return {std::nullopt, *f};
    auto strings = sharedStrings(archive, limits);
    if (auto *f = std::get_if<Failure>(&strings))
        return {std::nullopt, *f};
    const QStringList &shared = std::get<QStringList>(strings);
    auto part = archive.read(std::get<QString>(path));
    if (auto *f = std::get_if<Failure>(&part))
        return {std::nullopt, *f};

    Sheet sheet;
    // Counts the non-empty cells kept over the whole sheet, not per row.
    qint64 cells = 0;
    QXmlStreamReader xml(std::get<QByteArray>(part));
    // Set only between <row> and </row>; a <c> outside a row is ignored.
    std::optional<QStringList> row;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && xml.name() == u"row") {
            // A row keeps its place in the sheet: skipped row numbers read as empty rows.
            bool numbered = false;
            const qint64 number = xml.attributes().value(QLatin1String("r")).toLongLong(&numbered);
            // With two rows stored, row number 5 gives index 4: two empty rows are added and this
            // one becomes the fifth. A missing number, or one already passed, takes the next free
            // place.
            const qint64 index = numbered && number > sheet.rows.size() ? number - 1 : sheet.rows.size();
            // Checked before the filling loop, so a huge row number ends the read instead of
            // adding empty rows up to it.
            if (index >= limits.maxRows) {
                sheet.truncated = true;
                break;
            }
            while (sheet.rows.size() < index)
                sheet.rows.append(QStringList());
            row = QStringList();
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"row" && row) {
            sheet.rows.append(*row);
            row.reset();
        } else if (token == QXmlStreamReader::StartElement && xml.name() == u"c" && row) {
            const auto attributes = xml.attributes();
            const QString type = attributes.value(QLatin1String("t")).toString();
            // A cell without a reference goes after the last one stored in its row; a reference
            // that cannot be read gives no column and the cell is dropped below.
            const std::optional<int> column = attributes.hasAttribute(QLatin1String("r"))
                ? columnOfReference(attributes.value(QLatin1String("r")))
                : std::optional<int>(int(row->size()));
            QString value;
            QString inlineText;
            // Reads up to </c>. The calls for <v> and <is> consume their own end tags, so only
            // other children, such as a formula's <f>, change the depth; their text is not kept.
            int depth = 1;
            while (depth > 0 && !xml.atEnd()) {
                const auto t = xml.readNext();
                if (t == QXmlStreamReader::StartElement) {
                    if (xml.name() == u"v") {
                        value = xml.readElementText();
                    } else if (xml.name() == u"is") {
                        inlineText = joinedText(xml);
                    } else {
                        ++depth;
                    }
                } else if (t == QXmlStreamReader::EndElement) {
                    --depth;
                }
            }
            QString text;
            // The value is a zero-based index into the shared strings: 3 picks the fourth. An
            // index that is no number or out of range reads as empty text.
            if (type == u"s") {
                bool ok = false;
                const int index = value.toInt(&ok);
                text = ok && index >= 0 && index < shared.size() ? shared[index] : QString();
            } else if (type == u"inlineStr") {
                text = inlineText;
            } else if (type == u"b") {
                text = value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else {
                // Numbers and formula results stay as written in <v>; no number format is applied.
                text = value;
            }
            // An empty cell past the limit loses nothing, so only one with text marks the sheet as
            // truncated.
            if (!column || *column >= limits.maxColumns) {
                sheet.truncated = sheet.truncated || !text.isEmpty();
                continue;
            }
            if (text.isEmpty())
                continue;
            // Stopping here also drops the row in progress, since rows are stored at their end
            // tag.
            if (++cells > limits.maxCells) {
                sheet.truncated = true;
                break;
            }
            // Pads the row so the index exists: a first cell in column C gets two empty texts
            // before it.
            while (row->size() <= *column)
                row->append(QString());
            (*row)[*column] = text;
        }
    }
    // Once something was left out the sheet counts as partial, and the rows read so far are
    // returned even if the XML breaks later.
    if (xml.hasError() && !sheet.truncated)
        return {std::nullopt, Failure::malformed};
    // none_of is true for a row without cells as well, so both kinds of blank row go. Blank rows
    // between filled ones stay and keep the numbering.
    while (!sheet.rows.isEmpty()
           && std::none_of(sheet.rows.last().cbegin(), sheet.rows.last().cend(), [](const QString &c) { return !c.isEmpty(); }))
        sheet.rows.removeLast();
    return {sheet, {}};
}

} // namespace OfficeReader
