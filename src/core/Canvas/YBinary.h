#pragma once

#include "YAny.h"

#include <QByteArray>
#include <QString>
#include <algorithm>

// Reads the lib0 binary encoding front to back. Every read throws CanvasYError on short or
// invalid input; after a failure the reader is not used again.
class YBinaryReader {
public:
    explicit YBinaryReader(const QByteArray &bytes);

    quint64 readVarUint();
    qint64 readVarInt();
    double readFloat64();
    QByteArray readVarBytes();
    // UTF-8 with repair: an invalid sequence becomes U+FFFD and the read does not fail.
    QString readVarString();
    // The bytes of a var string, pointing into the input; valid while the reader lives.
    QByteArrayView readVarStringBytes();
    YAny readAny();
    quint8 readUint8();

    qsizetype position() const { return m_pos; }
    qsizetype remaining() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos >= m_size; }

private:
    YAny readAnyAt(int depth);
    float readFloat32();
    qint64 readBigInt64();
    quint64 readLength(); // a var uint count that must fit the remaining input

    QByteArray m_bytes;
    const uchar *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

class YBinaryWriter {
public:
    YBinaryWriter() = default;

    void writeUint8(quint8 value)
    {
        *tail(1) = char(value);
        ++m_size;
    }
    void writeVarUint(quint64 value);
    void writeVarInt(qint64 value);
    void writeFloat64(double value);
    void writeVarBytes(const QByteArray &bytes);
    // Lone surrogates go out as U+FFFD, like a standard UTF-8 encoder.
    void writeVarString(const QString &text);
    void writeAny(const YAny &value);

    QByteArray bytes() const { return m_buffer.left(m_size); }
    QByteArray take();
    void reserve(qsizetype size);

private:
    // Room for n more bytes at the end; the caller writes there and then counts them in m_size.
    // The buffer grows in doublings and is cut to size once, when taken.
    char *tail(qsizetype n)
    {
        if (m_size + n > m_buffer.size()) reserve(std::max(m_buffer.size() * 2, m_size + n + 64));
        return m_out + m_size;
    }

    QByteArray m_buffer;
    char *m_out = nullptr;
    qsizetype m_size = 0;
};
