/*
 * Encodes and decodes lib0 values: variable-length integers, big-endian floats, length-prefixed
 * bytes and text, and nested any values led by a marker byte. The reader moves one position
 * forward through its input and checks what is left before it touches a byte. The writer appends
 * through tail(), which may move the buffer, so a pointer from it holds only until the next call
 * that writes or reserves. While writing, m_size counts the bytes in use and the buffer's own size
 * is the room. readAnyAt and writeAny recurse once per nesting level and build on the smaller
 * calls.
 */
#include "YBinary.h"

#include "CanvasYError.h"

#include <QStringDecoder>
#include <cmath>
#include <cstring>

namespace {
// Deeper any-values than this are refused: the reader recurses, and no canvas nests so deep.
constexpr int kMaxAnyDepth = 256;

// The byte in front of every any value. The numbers are part of the stored format, so changing one
// makes existing data unreadable. MarkerBigInt and MarkerFloat32 are only read: writeAny emits
// neither.
enum AnyMarker : quint8 {
    MarkerData = 116,
    MarkerArray = 117,
    MarkerObject = 118,
    MarkerString = 119,
    MarkerTrue = 120,
    MarkerFalse = 121,
    MarkerBigInt = 122,
    MarkerFloat64 = 123,
    MarkerFloat32 = 124,
    MarkerInt = 125,
    MarkerNull = 126,
    MarkerUndefined = 127,
};
}

// m_data points into m_bytes, the reader's own share of the array, not into the caller's object.
// The initialisers rely on m_bytes being declared before m_data and m_size.
YBinaryReader::YBinaryReader(const QByteArray &bytes)
    : m_bytes(bytes), m_data(reinterpret_cast<const uchar *>(m_bytes.constData())), m_size(m_bytes.size())
{
}

quint8 YBinaryReader::readUint8()
{
    if (m_pos >= m_size) throw CanvasYError::truncated();
    return m_data[m_pos++];
}

// Seven bits per byte, lowest group first, with the high bit set while more follow: AC 02 gives 44
// | 2 << 7 = 300.
quint64 YBinaryReader::readVarUint()
{
    if (m_pos >= m_size) throw CanvasYError::truncated();
    quint64 result = 0;
    for (int k = 0; k < 10; ++k) {
        if (m_pos >= m_size) throw CanvasYError::truncated();
        const uchar byte = m_data[m_pos++];
        if (k < 9) {
            result |= quint64(byte & 0x7F) << (7 * k);
        } else {
            // Nine bytes have filled 63 bits, so the tenth can add only bit 63, and it must be the
            // last.
            result |= quint64(byte & 0x01) << 63;
            if (byte & 0x80) throw CanvasYError::malformed(QStringLiteral("varUint overflow"));
            return result;
        }
        if (!(byte & 0x80)) return result;
    }
    return result;
}

// The first byte differs from the rest: bit 7 says more follow, bit 6 is the sign, and six bits
// are left for the magnitude. E4 01 gives 36 | 1 << 6 = 100 with the sign set, so -100.
qint64 YBinaryReader::readVarInt()
{
    if (m_pos >= m_size) throw CanvasYError::truncated();
    uchar byte = m_data[m_pos++];
    quint64 magnitude = byte & 0x3F;
    const bool negative = byte & 0x40;
    int shift = 6;
    int count = 1;
    while (byte & 0x80) {
        if (count == 9) {
            // The ninth byte may not announce a tenth.
            if (m_pos >= m_size) throw CanvasYError::truncated();
            // Input that stops here counts as truncated and input that goes on as malformed, so
            // the tenth byte is checked for and consumed before the throw.
            ++m_pos;
            throw CanvasYError::malformed(QStringLiteral("varInt overflow"));
        }
        if (m_pos >= m_size) throw CanvasYError::truncated();
        byte = m_data[m_pos++];
        magnitude |= quint64(byte & 0x7F) << shift;
        shift += 7;
        ++count;
    }
    // Nine bytes carry at most 6 + 8 * 7 = 62 bits, so neither the cast nor the negation can
    // overflow.
    const qint64 value = qint64(magnitude);
    return negative ? -value : value;
}

double YBinaryReader::readFloat64()
{
    if (m_size - m_pos < 8) throw CanvasYError::truncated();
    quint64 bits = 0;
    // Assembles the big-endian bytes by shifting, which gives the same bits on any host byte
    // order; memcpy then reinterprets them without breaking aliasing rules.
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | m_data[m_pos + i];
    m_pos += 8;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float YBinaryReader::readFloat32()
{
    if (m_size - m_pos < 4) throw CanvasYError::truncated();
    quint32 bits = 0;
    for (int i = 0; i < 4; ++i) bits = (bits << 8) | m_data[m_pos + i];
    m_pos += 4;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

qint64 YBinaryReader::readBigInt64()
{
    if (m_size - m_pos < 8) throw CanvasYError::truncated();
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | m_data[m_pos + i];
    m_pos += 8;
    return qint64(bits);
}

quint64 YBinaryReader::readLength()
{
    const quint64 length = readVarUint();
    // Compared as unsigned before any cast, so a huge length cannot turn negative. Callers rely on
    // this to convert it to qsizetype and to advance m_pos by it unchecked.
    if (length > quint64(m_size - m_pos)) {
        throw CanvasYError::truncated();
    }
    return length;
}

QByteArray YBinaryReader::readVarBytes()
{
    const quint64 length = readLength();
    // A deep copy, so the result outlives the reader, unlike the view from readVarStringBytes.
    QByteArray result(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(length));
    m_pos += qsizetype(length);
    return result;
}

QByteArrayView YBinaryReader::readVarStringBytes()
{
    const quint64 length = readLength();
    const QByteArrayView view(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(length));
    m_pos += qsizetype(length);
    return view;
}

QString YBinaryReader::readVarString()
{
    const quint64 length = readLength();
    const char *start = reinterpret_cast<const char *>(m_data + m_pos);
    // Advances by the encoded byte count; the decoded text may have a different length.
    m_pos += qsizetype(length);
    return QString::fromUtf8(start, qsizetype(length));
}

YAny YBinaryReader::readAny()
{
    return readAnyAt(0);
}

// Depth counts the containers around this value. An array or object is refused at depth 256, while
// a scalar there still reads, so 256 nested containers pass and the next one throws.
YAny YBinaryReader::readAnyAt(int depth)
{
    const quint8 marker = readUint8();
    switch (marker) {
    case MarkerData:
        return YAny::fromData(readVarBytes());
    case MarkerArray: {
        if (depth >= kMaxAnyDepth) throw CanvasYError::malformed(QStringLiteral("any value nested too deep"));
        const quint64 count = readVarUint();
        YAnyArray values;
        // Every element takes at least one byte, so the remaining input bounds what to set aside.
        values.reserve(size_t(std::min<quint64>(count, quint64(remaining()))));
        // A count larger than the input can hold ends in a truncated error from the first element
        // that finds no bytes.
        for (quint64 i = 0; i < count; ++i) values.push_back(readAnyAt(depth + 1));
        return YAny::fromArray(std::move(values));
    }
    case MarkerObject: {
        if (depth >= kMaxAnyDepth) throw CanvasYError::malformed(QStringLiteral("any value nested too deep"));
        const quint64 count = readVarUint();
        YAnyObject entries;
        for (quint64 i = 0; i < count; ++i) {
            // The key is read in a statement of its own because C++ does not fix the order in
            // which arguments are evaluated, and the key's bytes come before the value's. When a
            // key repeats, the last value wins.
            QString key = readVarString();
            entries.insert_or_assign(std::move(key), readAnyAt(depth + 1));
        }
        return YAny::fromObject(std::move(entries));
    }
    case MarkerString:
        return YAny::fromString(readVarString());
    case MarkerTrue:
        return YAny::fromBool(true);
    case MarkerFalse:
        return YAny::fromBool(false);
    case MarkerBigInt:
        return YAny::fromInt(readBigInt64());
    case MarkerFloat64:
        return YAny::fromDouble(readFloat64());
    case MarkerFloat32:
        // Widening a float to a double is exact, so the value is unchanged, but it is no longer
        // known to have been 32 bits wide.
        return YAny::fromDouble(double(readFloat32()));
    case MarkerInt:
        return YAny::fromInt(readVarInt());
    case MarkerNull:
        return YAny::null();
    case MarkerUndefined:
        return YAny::undefined();
    default:
        throw CanvasYError::malformed(QStringLiteral("unknown any marker ") + QString::number(marker));
    }
}

// Resizes the buffer rather than only its capacity, because tail() measures room by the buffer's
// size. m_out has to be fetched again, since resizing can move the data.
void YBinaryWriter::reserve(qsizetype size)
{
    if (size <= m_buffer.size()) return;
    m_buffer.resize(size);
    m_out = m_buffer.data();
}

QByteArray YBinaryWriter::take()
{
    // Drops the spare room so that only written bytes are handed out. The writer is left empty,
    // and its next write allocates a new buffer.
    m_buffer.truncate(m_size);
    m_out = nullptr;
    m_size = 0;
    return std::move(m_buffer);
}

void YBinaryWriter::writeVarUint(quint64 value)
{
    // Ten bytes are the most a 64-bit value needs at seven bits each. Asking for them at once lets
    // the loop write without further checks.
    char *out = tail(10);
    qsizetype n = 0;
    while (value > 0x7F) {
        out[n++] = char(0x80 | (value & 0x7F));
        value >>= 7;
    }
    out[n++] = char(value);
    m_size += n;
}

void YBinaryWriter::writeVarInt(qint64 value)
{
    const bool negative = value < 0;
    // Computed without negating, so the most negative value does not overflow.
    quint64 magnitude = negative ? quint64(-(value + 1)) + 1 : quint64(value);
    char *out = tail(10);
    qsizetype n = 0;
    // Written even for zero, so there is always at least one byte. 63 fits as 3F; 64 needs a
    // second byte and becomes 80 01.
    out[n++] = char((magnitude > 0x3F ? 0x80 : 0) | (negative ? 0x40 : 0) | (magnitude & 0x3F));
    magnitude >>= 6;
    while (magnitude > 0) {
        out[n++] = char((magnitude > 0x7F ? 0x80 : 0) | (magnitude & 0x7F));
        magnitude >>= 7;
    }
    m_size += n;
}

void YBinaryWriter::writeFloat64(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    char out[8];
    // Fills from the last byte backwards, lowest bits first, which gives the big-endian order that
    // readFloat64 expects.
    for (int i = 7; i >= 0; --i) {
        out[i] = char(bits & 0xFF);
        bits >>= 8;
    }
    std::memcpy(tail(8), out, 8);
    m_size += 8;
}

void YBinaryWriter::writeVarBytes(const QByteArray &bytes)
{
    writeVarUint(quint64(bytes.size()));
    // The pointer is taken after the length is written, because writing the length may move the
    // buffer.
    std::memcpy(tail(bytes.size()), bytes.constData(), size_t(bytes.size()));
    m_size += bytes.size();
}

// The length prefix counts bytes and comes first, so the text is walked twice: once to measure,
// once to encode. Both passes must treat surrogates alike, or the prefix would not match the bytes
// behind it.
void YBinaryWriter::writeVarString(const QString &text)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    // First pass: the UTF-8 length, with a lone surrogate counted as U+FFFD (three bytes).
    quint64 length = 0;
    bool ascii = true;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = units[i];
        if (u < 0x80) {
            length += 1;
            continue;
        }
        ascii = false;
        if (u < 0x800) {
            length += 2;
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            length += 4;
            ++i;
        } else {
            length += 3;
        }
    }
    writeVarUint(length);
    char *out = tail(qsizetype(length));
    // Counted before the bytes are there; nothing below calls tail(), so out stays valid until
    // they are filled in.
    m_size += qsizetype(length);
    if (ascii) {
        for (qsizetype i = 0; i < n; ++i) out[i] = char(units[i]);
        return;
    }
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                // Joins a surrogate pair: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600 in hex,
                // which takes four bytes.
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        }
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else {
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
}

void YBinaryWriter::writeAny(const YAny &value)
{
    switch (value.kind()) {
    case YAny::Kind::Bool:
        writeUint8(value.toBool() ? MarkerTrue : MarkerFalse);
        return;
    case YAny::Kind::Int: {
        const qint64 n = value.toInt();
        // Integers within 32 signed bits use the compact form. Wider ones go out as a double,
        // which holds whole numbers exactly up to 2^53, and read back as Double.
        if (n >= -2147483648LL && n <= 2147483647LL) {
            writeUint8(MarkerInt);
            writeVarInt(n);
        } else {
            writeUint8(MarkerFloat64);
            writeFloat64(double(n));
        }
        return;
    }
    case YAny::Kind::Double: {
        const double d = value.toDouble();
        // Whole doubles in the 32-bit range are stored as integers, so 5.0 reads back as an Int
        // while 5.5 stays a double. NaN and the infinities fail the first comparison and go out as
        // floats.
        if (std::fabs(d) < 1e15 && d >= -2147483648.0 && d <= 2147483647.0 && d == std::round(d)) {
            writeUint8(MarkerInt);
            writeVarInt(qint64(d));
        } else {
            writeUint8(MarkerFloat64);
            writeFloat64(d);
        }
        return;
    }
    case YAny::Kind::String:
        writeUint8(MarkerString);
        writeVarString(value.toString());
        return;
    case YAny::Kind::Array:
        writeUint8(MarkerArray);
        writeVarUint(value.array().size());
        for (const YAny &element : value.array()) writeAny(element);
        return;
    case YAny::Kind::Object:
        writeUint8(MarkerObject);
        writeVarUint(value.object().size());
        for (const auto &[key, element] : value.object()) {
            writeVarString(key);
            writeAny(element);
        }
        return;
    case YAny::Kind::Data:
        writeUint8(MarkerData);
        writeVarBytes(value.data());
        return;
    case YAny::Kind::Null:
        writeUint8(MarkerNull);
        return;
    case YAny::Kind::Undefined:
        writeUint8(MarkerUndefined);
        return;
    }
}
