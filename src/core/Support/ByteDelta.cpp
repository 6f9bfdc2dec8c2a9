#include "ByteDelta.h"

#include <QHashFunctions>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

// The delta: the base's size and checksum, the target's size and checksum, then runs until the
// target is whole. A run starts with (length << 1 | copy); a copy goes on with where it starts in
// the base, as the distance (zigzag) from where the previous copy ended, so that the copies of a
// mostly unchanged target cost a byte or two each.
//
// Making one indexes the base by a hash of every kBlock-th block and walks the target: it first
// tries to go on where the last copy ended, then looks the rolling hash of the block at the current
// position up; a match is grown backwards over the bytes not yet written and forwards as far as it
// goes. A common run of 2 * kBlock bytes always contains an indexed block, so no such run is missed.

namespace ByteDelta {

namespace {

constexpr qsizetype kBlock = 16;
constexpr quint32 kMultiplier = 0x9E3779B1u;

quint32 power(quint32 base, int exponent)
{
    quint32 result = 1;
    for (int i = 0; i < exponent; ++i) result *= base;
    return result;
}

const quint32 kOutgoing = power(kMultiplier, int(kBlock) - 1);

quint32 blockHash(const uchar *at)
{
    quint32 h = 0;
    for (qsizetype i = 0; i < kBlock; ++i) h = h * kMultiplier + at[i];
    return h;
}

quint32 roll(quint32 h, uchar out, uchar in) { return (h - out * kOutgoing) * kMultiplier + in; }

// Bytes equal from the start of both, up to `limit`.
qsizetype commonLength(const uchar *a, const uchar *b, qsizetype limit)
{
    qsizetype n = 0;
    while (n + 8 <= limit) {
        quint64 x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (const quint64 diff = x ^ y) {
            if constexpr (std::endian::native == std::endian::little) return n + std::countr_zero(diff) / 8;
            else return n + std::countl_zero(diff) / 8;
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

void putNumber(QByteArray &out, quint64 value)
{
    while (value >= 0x80) {
        out.append(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

bool takeNumber(const uchar *&at, const uchar *end, quint64 &value)
{
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at == end) return false;
        const uchar byte = *at++;
        value |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

quint64 checksum(const QByteArray &bytes) { return qHash(QByteArrayView(bytes), size_t(0x5eed)); }

} // namespace

QByteArray make(const QByteArray &base, const QByteArray &target)
{
    const auto *b = reinterpret_cast<const uchar *>(base.constData());
    const auto *t = reinterpret_cast<const uchar *>(target.constData());
    const qsizetype nb = base.size(), nt = target.size();

    QByteArray out;
    out.reserve(64);
    putNumber(out, quint64(nb));
    putNumber(out, checksum(base));
    putNumber(out, quint64(nt));
    putNumber(out, checksum(target));

    // One candidate per slot, the first block that hashed there; a wrong one only costs a lookup.
    const qsizetype blocks = nb / kBlock;
    const int bits = std::max(4, int(std::bit_width(quint64(blocks * 2))));
    const quint32 shift = 32 - quint32(bits);
    std::vector<qint32> table(size_t(1) << bits, -1);
    for (qsizetype p = 0; p + kBlock <= nb; p += kBlock) {
        qint32 &slot = table[blockHash(b + p) * kMultiplier >> shift];
        if (slot < 0) slot = qint32(p);
    }

    qsizetype literalFrom = 0, lastCopyEnd = 0;
    const auto putLiteral = [&](qsizetype to) {
        if (to <= literalFrom) return;
        putNumber(out, quint64(to - literalFrom) << 1);
        out.append(reinterpret_cast<const char *>(t + literalFrom), to - literalFrom);
    };
    const auto putCopy = [&](qsizetype from, qsizetype length) {
        putNumber(out, quint64(length) << 1 | 1);
        const qint64 distance = qint64(from) - qint64(lastCopyEnd);
        putNumber(out, distance < 0 ? (quint64(-distance) << 1) - 1 : quint64(distance) << 1);
        lastCopyEnd = from + length;
    };

    qsizetype i = 0;
    bool hashed = false;
    quint32 h = 0;
    while (i + kBlock <= nt) {
        qsizetype found = -1;
        if (lastCopyEnd + kBlock <= nb && std::memcmp(b + lastCopyEnd, t + i, kBlock) == 0) {
            found = lastCopyEnd;
        } else if (blocks > 0) {
            if (!hashed) {
                h = blockHash(t + i);
                hashed = true;
            }
            const qint32 candidate = table[h * kMultiplier >> shift];
            if (candidate >= 0 && std::memcmp(b + candidate, t + i, kBlock) == 0) found = candidate;
        }
        if (found < 0) {
            if (hashed && i + kBlock < nt) h = roll(h, t[i], t[i + kBlock]);
            else hashed = false;
            ++i;
            continue;
        }
        qsizetype start = i, from = found;
        while (start > literalFrom && from > 0 && t[start - 1] == b[from - 1]) {
            --start;
            --from;
        }
        const qsizetype length =
            (i - start) + kBlock + commonLength(b + found + kBlock, t + i + kBlock, std::min(nb - found, nt - i) - kBlock);
        putLiteral(start);
        putCopy(from, length);
        i = start + length;
        literalFrom = i;
        hashed = false;
    }
    putLiteral(nt);
    return out;
}

std::optional<QByteArray> apply(const QByteArray &base, const QByteArray &delta)
{
    const auto *at = reinterpret_cast<const uchar *>(delta.constData());
    const uchar *end = at + delta.size();
    quint64 baseSize = 0, baseSum = 0, targetSize = 0, targetSum = 0;
    if (!takeNumber(at, end, baseSize) || !takeNumber(at, end, baseSum) || !takeNumber(at, end, targetSize)
        || !takeNumber(at, end, targetSum))
        return std::nullopt;
    if (baseSize != quint64(base.size()) || baseSum != checksum(base) || targetSize > quint64(std::numeric_limits<qsizetype>::max() / 4))
        return std::nullopt;

    QByteArray target(qsizetype(targetSize), Qt::Uninitialized);
    char *out = target.data();
    qsizetype written = 0;
    quint64 lastCopyEnd = 0;
    while (at != end) {
        quint64 head = 0;
        if (!takeNumber(at, end, head)) return std::nullopt;
        const quint64 length = head >> 1;
        if (length > targetSize - quint64(written)) return std::nullopt;
        if (head & 1) {
            quint64 zigzag = 0;
            if (!takeNumber(at, end, zigzag)) return std::nullopt;
            const quint64 from = zigzag & 1 ? lastCopyEnd - ((zigzag + 1) >> 1) : lastCopyEnd + (zigzag >> 1);
            if (from > baseSize || length > baseSize - from) return std::nullopt;
            std::memcpy(out + written, base.constData() + from, size_t(length));
            lastCopyEnd = from + length;
        } else {
            if (length > quint64(end - at)) return std::nullopt;
            std::memcpy(out + written, at, size_t(length));
            at += length;
        }
        written += qsizetype(length);
    }
    if (quint64(written) != targetSize || checksum(target) != targetSum) return std::nullopt;
    return target;
}

} // namespace ByteDelta
