/*
 * Orders object keys and builds, reads and compares the variant-backed value. Arrays and objects
 * move once into shared const storage, which copies of the value then share. The accessors test
 * the kind before touching the variant, so a read of the wrong kind yields an empty value instead
 * of throwing.
 */
#include "YAny.h"

namespace {
// Code units compare like scalar values except that surrogates (which encode the scalars above
// U+FFFF) must sort after U+E000..U+FFFF.
int scalarRank(char16_t u)
{
    // The two shifts swap the blocks without overlap: D800..DFFF becomes F800..FFFF, and
    // E000..FFFF becomes D800..F7FF. So U+FFFF ranks F7FF, below any surrogate.
    if (u >= 0xD800 && u <= 0xDFFF) return int(u) + 0x2000;
    if (u >= 0xE000) return int(u) - 0x800;
    return u;
}
// array() and object() return references, so the fallback for another kind must outlive the call.
const YAnyArray kEmptyArray;
const YAnyObject kEmptyObject;
}

bool YAnyKeyLess::operator()(const QString &a, const QString &b) const
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *pa = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *pb = reinterpret_cast<const char16_t *>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] != pb[i]) return scalarRank(pa[i]) < scalarRank(pb[i]);
    }
    return a.size() < b.size();
}

YAny YAny::fromArray(YAnyArray values)
{
    // The index here must match the position of the case in Kind, since kind() is a cast of the
    // variant index.
    return YAny(Storage(std::in_place_index<4>, std::make_shared<const YAnyArray>(std::move(values))));
}

YAny YAny::fromObject(YAnyObject entries)
{
    return YAny(Storage(std::in_place_index<5>, std::make_shared<const YAnyObject>(std::move(entries))));
}

bool YAny::toBool() const { return kind() == Kind::Bool && std::get<0>(m_value); }
qint64 YAny::toInt() const { return kind() == Kind::Int ? std::get<1>(m_value) : 0; }
double YAny::toDouble() const { return kind() == Kind::Double ? std::get<2>(m_value) : 0.0; }
QString YAny::toString() const { return kind() == Kind::String ? std::get<3>(m_value) : QString(); }
const QString &YAny::stringRef() const
{
    static const QString none;
    return kind() == Kind::String ? std::get<3>(m_value) : none;
}
const YAnyArray &YAny::array() const { return kind() == Kind::Array ? *std::get<4>(m_value) : kEmptyArray; }
const YAnyObject &YAny::object() const { return kind() == Kind::Object ? *std::get<5>(m_value) : kEmptyObject; }
QByteArray YAny::data() const { return kind() == Kind::Data ? std::get<6>(m_value) : QByteArray(); }

std::optional<double> YAny::doubleValue() const
{
    if (kind() == Kind::Double) return std::get<2>(m_value);
    // Integers beyond 2^53 in magnitude can round here, so two different ones may widen to the
    // same double.
    if (kind() == Kind::Int) return double(std::get<1>(m_value));
    return std::nullopt;
}

bool operator==(const YAny &a, const YAny &b)
{
    // Int 1 and Double 1.0 differ here; a caller that wants them equal compares doubleValue()
    // first.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case YAny::Kind::Bool: return a.toBool() == b.toBool();
    case YAny::Kind::Int: return a.toInt() == b.toInt();
    case YAny::Kind::Double: return a.toDouble() == b.toDouble(); // NaN equals nothing, -0 equals 0
    case YAny::Kind::String: return std::get<3>(a.m_value) == std::get<3>(b.m_value);
    // Compares element by element through this same operator, so nesting is followed to its full
    // depth.
    case YAny::Kind::Array: return a.array() == b.array();
    case YAny::Kind::Object: return a.object() == b.object();
    case YAny::Kind::Data: return std::get<6>(a.m_value) == std::get<6>(b.m_value);
    case YAny::Kind::Null:
    case YAny::Kind::Undefined: return true;
    }
    return false;
}
