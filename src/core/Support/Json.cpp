#include "Json.h"
#include "JsonRanges.h"
#include "Clock.h"
#include "WorkerTime.h"
#include "JsonThreadCaches.h"

#include <QJsonParseError>
#include <QThread>
#include <QThreadPool>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

namespace {

using Element = simdjson::dom::element;
static_assert(sizeof(Element) == sizeof(JsonValueRef::FastElement));
static_assert(std::is_trivially_copyable_v<Element>);

// An element is the document and the position of its value on the tape. The
// position's top byte is always clear (no tape reaches 2^56 words): the opaque
// element carries the value's type there, so that a value is made without
// looking at the tape again (see JsonValueRef::fast).
static_assert(std::endian::native == std::endian::little);
constexpr size_t kTypeByte = sizeof(JsonValueRef::FastElement) - 1;

JsonValueRef::Type fastType(const Element &e);

Element element(const JsonValueRef::FastElement &e)
{
    JsonValueRef::FastElement plain = e;
    plain.bytes[kTypeByte] = 0;
    Element out;
    std::memcpy(static_cast<void *>(&out), plain.bytes, sizeof out);
    return out;
}

JsonValueRef::FastElement opaque(const Element &e)
{
    JsonValueRef::FastElement out;
    std::memcpy(out.bytes, static_cast<const void *>(&e), sizeof e);
    out.bytes[kTypeByte] = static_cast<unsigned char>(fastType(e));
    return out;
}

QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Whether UTF-16 text holds exactly the given ASCII bytes. The texts are short
// (kinds, states, sites) and compared for every row: eight units at a time
// where the processor has the instructions (the last eight overlapping
// the loop's when the length is no multiple of eight).
bool sameAscii(const QString &t, std::string_view bytes)
{
    const size_t n = bytes.size();
    if (t.size() != qsizetype(n))
        return false;
    const char16_t *u = reinterpret_cast<const char16_t *>(t.constData());
#if defined(__SSE2__)
    if (n >= 8) {
        const auto same = [u, &bytes](size_t i) {
            const __m128i narrow = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes.data() + i));
            const __m128i wide = _mm_unpacklo_epi8(narrow, _mm_setzero_si128());
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i));
            return _mm_movemask_epi8(_mm_cmpeq_epi16(wide, units)) == 0xFFFF;
        };
        for (size_t i = 0; i + 8 <= n; i += 8)
            if (!same(i))
                return false;
        return same(n - 8);
    }
#endif
    for (size_t i = 0; i < n; ++i)
        if (u[i] != char16_t(uchar(bytes[i])))
            return false;
    return true;
}

// The first and the last eight bytes of a text as words (the whole text, zero
// filled, when shorter): fixed-size loads, where a copy of a variable length
// would call out to memcpy.
inline quint64 headWord(const char *p, size_t n)
{
    if (n >= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        return w;
    }
    if (n >= 4) { // two overlapping four-byte loads
        quint32 lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        return lo | (quint64(hi) << (8 * (n - 4)));
    }
    if (n == 0)
        return 0;
    return uchar(p[0]) | (quint64(uchar(p[n / 2])) << 8) | (quint64(uchar(p[n - 1])) << 16);
}

inline quint64 tailWord(const char *p, size_t n)
{
    if (n < 8)
        return headWord(p, n);
    quint64 w;
    std::memcpy(&w, p + n - 8, 8);
    return w;
}

// A cheap slot number for the caches below: the length and the first and last
// eight bytes. Texts that differ only in between share a slot; the full compare
// on a hit keeps that a miss, never a wrong answer.
size_t bytesHash(std::string_view bytes)
{
    const size_t n = bytes.size();
    const quint64 head = headWord(bytes.data(), n), tail = tailWord(bytes.data(), n);
    const quint64 h = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ (n * 0x165667B19E3779F9ull);
    return size_t(h >> 32);
}

bool isAscii(std::string_view bytes)
{
    const size_t n = bytes.size();
#if defined(__SSE2__)
    // Sixteen bytes a step, the last sixteen overlapping: bodies and titles run to hundreds.
    if (n >= 16) {
        __m128i any = _mm_setzero_si128();
        for (size_t i = 0; i + 16 <= n; i += 16)
            any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes.data() + i)));
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes.data() + n - 16)));
        return _mm_movemask_epi8(any) == 0;
    }
#endif
    quint64 any = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, bytes.data() + i, 8);
        any |= w;
    }
    for (; i < bytes.size(); ++i)
        any |= uchar(bytes[i]);
    return (any & 0x8080808080808080ull) == 0;
}

// Short texts recur across rows (keys, kinds, states, languages, sites, the ids
// of a chat stream's thread and run): the text kept in each slot is handed out
// again, shared, instead of a new copy each time. Shared QStrings are values like
// any other, so the records are the same. A text is kept only when it comes back
// (each slot remembers the hash of the last text that missed there): texts seen
// once, such as file names, would otherwise push out the ones that recur.
// Two texts to a slot, the one used less lately making way for a new one: a
// hundred texts that recur (a library's sites) share some slots, and one text to a
// slot had them push each other out at every row.
struct RecentText {
    std::array<QString, 2> texts;
    size_t lastMiss = 0;
    quint8 older = 0; // the text that makes way
};

std::array<RecentText, 256> &recentTexts()
{
    thread_local std::unique_ptr<std::array<RecentText, 256>> recent;
    return JsonDetail::threadCache(recent);
}

// The keys last written at the first places of an object (see visitMembersAsWritten).
std::array<QString, 16> &lastMemberKeys()
{
    thread_local std::unique_ptr<std::array<QString, 16>> keys;
    return JsonDetail::threadCache(keys);
}

QString sharedText(std::string_view s)
{
    constexpr size_t kLongest = 40; // ids written as text (36) included
    if (s.empty())
        return text(s);
    if (s.size() > kLongest)
        // Widening ASCII costs less than decoding UTF-8 into the same text.
        return isAscii(s) ? QString::fromLatin1(s.data(), qsizetype(s.size())) : text(s);
    auto &recent = recentTexts();
    const size_t hash = bytesHash(s);
    RecentText &slot = recent[hash % recent.size()];
    // Slots hold ASCII text only, which bytes past ASCII never match: a text
    // that comes back is handed out without checking its bytes first.
    for (quint8 way = 0; way < 2; ++way) {
        if (sameAscii(slot.texts[way], s)) {
            slot.older = way ^ 1;
            return slot.texts[way];
        }
    }
    if (!isAscii(s))
        return text(s);
    QString made = QString::fromLatin1(s.data(), qsizetype(s.size()));
    if (slot.lastMiss == hash) {
        slot.texts[slot.older] = made;
        slot.older ^= 1;
    }
    slot.lastMiss = hash;
    return made;
}

const char *typeName(JsonValueRef::Type t)
{
    switch (t) {
    case JsonValueRef::Type::Null: return "null";
    case JsonValueRef::Type::Bool: return "Boolean";
    case JsonValueRef::Type::Number: return "number";
    case JsonValueRef::Type::String: return "text";
    case JsonValueRef::Type::Array: return "list";
    case JsonValueRef::Type::Object: return "object";
    default: return "nothing";
    }
}

// Qt's tree for a fast value: for the records that keep free-form JSON. An
// object or a list is handed to Qt's own reader in its compact form: Qt has no
// public way to build an object but inserting key by key, which reallocates at
// every key and costs about three times as much as its reader. Both keep the
// last of equal keys and read every number to the same value.
QJsonValue toQt(const Element &e)
{
    switch (e.type()) {
    case simdjson::dom::element_type::ARRAY:
    case simdjson::dom::element_type::OBJECT: {
        const std::string json = simdjson::minify(e);
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), qsizetype(json.size())));
        return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    }
    case simdjson::dom::element_type::INT64: return QJsonValue(qint64(int64_t(e)));
    case simdjson::dom::element_type::UINT64: return QJsonValue(double(uint64_t(e)));
    case simdjson::dom::element_type::DOUBLE: return QJsonValue(double(e));
    case simdjson::dom::element_type::STRING: return text(std::string_view(e));
    case simdjson::dom::element_type::BOOL: return QJsonValue(bool(e));
    case simdjson::dom::element_type::NULL_VALUE: return QJsonValue(QJsonValue::Null);
    }
    return QJsonValue(QJsonValue::Null);
}

// Wire keys are ASCII; a key with other characters is compared as text.
bool keyEquals(QStringView key, const char *bytes, qsizetype length, bool asciiKey)
{
    if (!asciiKey)
        return QString::fromUtf8(bytes, length) == key;
    if (key.size() != length)
        return false;
    const char16_t *k = key.utf16();
    for (qsizetype i = 0; i < length; ++i)
        if (k[i] != char16_t(uchar(bytes[i])))
            return false;
    return true;
}

} // namespace

// ---- JsonValueRef ----

const QJsonValue &JsonValueRef::qtValue() const
{
    static const QJsonValue undefined(QJsonValue::Undefined);
    return m_source == Source::Qt ? m_qt : undefined;
}

JsonValueRef::Type JsonValueRef::qtType() const
{
    if (m_source != Source::Qt)
        return Type::Undefined;
    switch (m_qt.type()) {
    case QJsonValue::Null: return Type::Null;
    case QJsonValue::Bool: return Type::Bool;
    case QJsonValue::Double: return Type::Number;
    case QJsonValue::String: return Type::String;
    case QJsonValue::Array: return Type::Array;
    case QJsonValue::Object: return Type::Object;
    default: return Type::Undefined;
    }
}

namespace {
// The parser names its types by characters: one look-up instead of a switch, for
// every value a record reads.
constexpr auto kFastTypes = [] {
    using Type = JsonValueRef::Type;
    using simdjson::dom::element_type;
    std::array<Type, 128> t{}; // Undefined
    t[size_t(element_type::ARRAY)] = Type::Array;
    t[size_t(element_type::OBJECT)] = Type::Object;
    t[size_t(element_type::INT64)] = Type::Number;
    t[size_t(element_type::UINT64)] = Type::Number;
    t[size_t(element_type::DOUBLE)] = Type::Number;
    t[size_t(element_type::STRING)] = Type::String;
    t[size_t(element_type::BOOL)] = Type::Bool;
    t[size_t(element_type::NULL_VALUE)] = Type::Null;
    return t;
}();

JsonValueRef::Type fastType(const Element &e)
{
    return kFastTypes[size_t(uchar(e.type())) & 127];
}
} // namespace

QString JsonValueRef::toString() const
{
    if (m_source != Source::Fast)
        return qtValue().toString();
    std::string_view s;
    if (element(m_element).get_string().get(s))
        return {};
    return sharedText(s);
}

bool JsonValueRef::toBool() const
{
    if (m_source != Source::Fast)
        return qtValue().toBool();
    bool b = false;
    if (element(m_element).get_bool().get(b))
        return false;
    return b;
}

double JsonValueRef::toDouble() const
{
    if (m_source != Source::Fast)
        return qtValue().toDouble();
    const Element e = element(m_element);
    switch (e.type()) {
    case simdjson::dom::element_type::INT64: return double(int64_t(e));
    case simdjson::dom::element_type::UINT64: return double(uint64_t(e));
    case simdjson::dom::element_type::DOUBLE: return double(e);
    default: return 0;
    }
}

std::optional<qint64> JsonValueRef::toInteger() const
{
    if (m_source != Source::Fast)
        return JsonNumber::toInteger(m_qt);
    const Element e = element(m_element);
    switch (e.type()) {
    case simdjson::dom::element_type::INT64: return qint64(int64_t(e));
    case simdjson::dom::element_type::UINT64: return std::nullopt; // past qint64
    case simdjson::dom::element_type::DOUBLE: {
        const double d = double(e);
        if (!JsonNumber::isWhole(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    default: return std::nullopt;
    }
}

QJsonValue JsonValueRef::toQJsonValue() const
{
    return m_source == Source::Fast ? toQt(element(m_element)) : qtValue();
}

qsizetype JsonValueRef::arraySize() const
{
    if (m_source != Source::Fast)
        return qtValue().isArray() ? qtValue().toArray().size() : 0;
    simdjson::dom::array a;
    if (element(m_element).get_array().get(a))
        return 0;
    return qsizetype(a.size());
}

void JsonValueRef::visitElements(void (*fn)(void *, const JsonValueRef &), void *context) const
{
    if (m_source != Source::Fast) {
        const QJsonArray a = qtValue().toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            fn(context, JsonValueRef(a.at(i), m_style));
        return;
    }
    simdjson::dom::array a;
    if (element(m_element).get_array().get(a))
        return;
    for (const Element child : a)
        fn(context, fast(opaque(child), m_style));
}

void JsonValueRef::visitMembers(void (*fn)(void *, const QString &, const JsonValueRef &), void *context) const
{
    if (m_source != Source::Fast) {
        const QJsonObject o = qtValue().toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            fn(context, it.key(), JsonValueRef(it.value(), m_style));
        return;
    }
    simdjson::dom::object o;
    if (element(m_element).get_object().get(o))
        return;
    // In Qt's order (by key, the last of equal keys), so both sources visit alike.
    QVarLengthArray<std::pair<QString, Element>, 16> members;
    for (const auto field : o)
        members.append({text(field.key), field.value});
    std::stable_sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].first == members[i].first)
            continue;
        fn(context, members[i].first, fast(opaque(members[i].second), m_style));
    }
}

void JsonValueRef::visitMembersAsWritten(void (*fn)(void *, const QString &, const JsonValueRef &), void *context) const
{
    if (m_source != Source::Fast) {
        visitMembers(fn, context);
        return;
    }
    simdjson::dom::object o;
    if (element(m_element).get_object().get(o))
        return;
    // Objects of the same kind (each row's metadata) write the same keys in the
    // same order: the text of the key last written at each place is handed out
    // again when the bytes there are the same. Only ASCII keys are kept there, which
    // bytes past ASCII never match.
    auto &last = lastMemberKeys();
    size_t at = 0;
    for (const auto field : o) {
        if (at < last.size()) {
            QString &known = last[at++];
            if (known.isEmpty() || !sameAscii(known, field.key)) {
                known = sharedText(field.key);
                if (!isAscii(field.key))
                    known = QString();
            }
            if (!known.isEmpty()) {
                fn(context, known, fast(opaque(field.value), m_style));
                continue;
            }
        }
        fn(context, sharedText(field.key), fast(opaque(field.value), m_style));
    }
}

void JsonValueRef::visitMembersAsWrittenUtf8(void (*fn)(void *, QByteArrayView, const JsonValueRef &), void *context) const
{
    if (m_source != Source::Fast) {
        const QJsonObject o = qtValue().toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QByteArray key = it.key().toUtf8();
            fn(context, key, JsonValueRef(it.value(), m_style));
        }
        return;
    }
    simdjson::dom::object o;
    if (element(m_element).get_object().get(o))
        return;
    for (const auto field : o)
        fn(context, QByteArrayView(field.key.data(), qsizetype(field.key.size())), fast(opaque(field.value), m_style));
}

std::optional<QByteArrayView> JsonValueRef::fastText() const
{
    if (m_source != Source::Fast)
        return std::nullopt;
    std::string_view s;
    if (element(m_element).get_string().get(s))
        return std::nullopt;
    return QByteArrayView(s.data(), qsizetype(s.size()));
}

bool JsonValueRef::textEquals(QStringView s) const
{
    if (m_source != Source::Fast)
        return qtValue().isString() && qtValue().toString() == s;
    std::string_view bytes;
    if (element(m_element).get_string().get(bytes))
        return false;
    // UTF-8 past ASCII takes more bytes than UTF-16 units: bytes as many as the
    // units are equal only as ASCII, and other lengths only past it. Records
    // compare a state with each of its names, most of them of another length.
    const char16_t *units = s.utf16();
    if (qsizetype(bytes.size()) == s.size()) {
        for (size_t i = 0; i < bytes.size(); ++i)
            if (units[i] != char16_t(uchar(bytes[i])) || units[i] >= 0x80)
                return false;
        return true;
    }
    for (const char16_t c : std::u16string_view(units, size_t(s.size())))
        if (c >= 0x80)
            return keyEquals(s, bytes.data(), qsizetype(bytes.size()), false);
    return false;
}

QList<JsonValueRef::FastElement> JsonDetail::fastElements(const JsonValueRef &array)
{
    QList<JsonValueRef::FastElement> out;
    simdjson::dom::array a;
    if (!array.isFast() || element(array.fastElement()).get_array().get(a))
        return out;
    out.reserve(qsizetype(a.size()));
    for (const Element child : a)
        out.append(opaque(child));
    return out;
}

namespace {

// The ranges of one `runInRanges`, shared with the workers that join it. A worker
// that starts after the last range was taken finds nothing to do and leaves
// without touching the caller's data, which may be gone by then.
struct RangeRun {
    qsizetype count = 0;
    qsizetype perRange = 0;
    qsizetype ranges = 0;
    void (*range)(void *, qsizetype, qsizetype) = nullptr;
    void *context = nullptr;
    std::atomic<qsizetype> next{0};
    // No range past the earliest that threw is started: its work would be dropped.
    std::atomic<qsizetype> firstFailed{std::numeric_limits<qsizetype>::max()};
    std::mutex mutex;
    std::condition_variable finished;
    qsizetype done = 0;                      // guarded by mutex
    std::vector<std::exception_ptr> errors;  // one per range, each written by the range's runner

    void work()
    {
        for (;;) {
            const qsizetype r = next.fetch_add(1);
            if (r >= ranges)
                return;
            if (r < firstFailed.load()) {
                try {
                    range(context, r * perRange, std::min(count, (r + 1) * perRange));
                } catch (...) {
                    errors[size_t(r)] = std::current_exception();
                    qsizetype failed = firstFailed.load();
                    while (r < failed && !firstFailed.compare_exchange_weak(failed, r)) {
                    }
                }
            }
            std::lock_guard lock(mutex);
            if (++done == ranges)
                finished.notify_all();
        }
    }
};

} // namespace

void JsonDetail::runInRanges(qsizetype count, qsizetype perRange, void (*range)(void *, qsizetype, qsizetype),
                             void *context)
{
    if (count <= 0)
        return;
    auto run = std::make_shared<RangeRun>();
    run->count = count;
    run->perRange = std::max<qsizetype>(1, perRange);
    run->ranges = (count + run->perRange - 1) / run->perRange;
    run->range = range;
    run->context = context;
    run->errors.resize(size_t(run->ranges));
    const qsizetype helpers = std::min<qsizetype>(run->ranges, QThread::idealThreadCount()) - 1;
    for (qsizetype i = 0; i < helpers; ++i) {
        QThreadPool::globalInstance()->start([run] {
            // A worker's first read would set up its caches under the dynamic loader's
            // lock (see prepareThreadCaches): done before taking a range, so a worker
            // that waits for a library load holds up no range.
            Json::prepareThreadCaches();
            run->work();
        });
    }
    run->work();
    {
        std::unique_lock lock(run->mutex);
        run->finished.wait(lock, [&] { return run->done == run->ranges; });
    }
    for (const std::exception_ptr &error : run->errors)
        if (error)
            std::rethrow_exception(error);
}

void JsonDetail::typeMismatch(const char *expected, const JsonValueRef &got)
{
    throw JsonDecodeError(QStringLiteral("expected %1, found %2")
                              .arg(QLatin1String(expected), QLatin1String(typeName(got.type()))));
}

// ---- JsonReader ----

namespace {

using JsonDetail::signatureOf;

quint64 keySignature(const char *bytes, size_t n)
{
    return signatureOf(headWord(bytes, n), tailWord(bytes, n), n);
}

// Keys are short: up to sixteen bytes, the first and last eight cover them all.
inline bool sameBytes(const char *a, const char *b, size_t n)
{
    if (n > 16)
        return std::memcmp(a, b, n) == 0;
    if (n >= 8)
        return headWord(a, n) == headWord(b, n) && tailWord(a, n) == tailWord(b, n);
    if (n >= 4) {
        quint32 a0, a1, b0, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&a1, a + n - 4, 4);
        std::memcpy(&b1, b + n - 4, 4);
        return a0 == b0 && a1 == b1;
    }
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// An ASCII key's bytes, for keys short enough to convert on the stack.
struct AsciiKey {
    static constexpr qsizetype kLongest = 64;
    char bytes[kLongest];
    qsizetype length = -1; // -1: not ASCII or too long

    explicit AsciiKey(QStringView key)
    {
        if (key.size() > kLongest)
            return;
        // One pass without an early exit, so that the compiler can vectorise it.
        const char16_t *k = key.utf16();
        char16_t any = 0;
        for (qsizetype i = 0; i < key.size(); ++i) {
            any |= k[i];
            bytes[i] = char(k[i]);
        }
        if (any < 0x80)
            length = key.size();
    }
};

// Four UTF-16 units as the bytes they narrow to, for ASCII units (little-endian:
// each unit's low byte, the high bytes gathered in `any` for the ASCII test).
inline quint32 narrowFour(const char16_t *units, quint64 &any)
{
    quint64 w;
    std::memcpy(&w, units, 8);
    any |= w;
    w = (w | (w >> 8)) & 0x0000FFFF0000FFFFull;
    return quint32(w | (w >> 16));
}

// The words keySignature reads from a key's bytes, taken straight from a key of
// up to sixteen ASCII units: every record reads a dozen keys, and narrowing each
// one into a buffer first cost more than finding it. False for any other key.
inline bool shortAsciiWords(QStringView key, quint64 &head, quint64 &tail)
{
    if constexpr (std::endian::native != std::endian::little)
        return false;
    const qsizetype n = key.size();
    const char16_t *k = key.utf16();
    quint64 any = 0;
    if (n >= 8 && n <= 16) {
        head = narrowFour(k, any) | (quint64(narrowFour(k + 4, any)) << 32);
        tail = narrowFour(k + n - 8, any) | (quint64(narrowFour(k + n - 4, any)) << 32);
    } else if (n >= 4 && n < 8) { // headWord's two overlapping four-byte loads
        head = narrowFour(k, any) | (quint64(narrowFour(k + n - 4, any)) << (8 * (n - 4)));
        tail = head;
    } else if (n > 0 && n < 4) {
        any = k[0] | k[n / 2] | k[n - 1];
        head = tail = quint64(k[0]) | (quint64(k[n / 2]) << 8) | (quint64(k[n - 1]) << 16);
    } else if (n == 0) {
        head = tail = 0;
    } else {
        return false;
    }
    return (any & 0xFF80FF80FF80FF80ull) == 0;
}

} // namespace

// The keys of an object in written order, with the table that finds a key's
// position, shared by the objects that write the same keys in the same order.
struct JsonDetail::ReaderShape : ReaderMemos {
    struct Key {
        quint64 signature;
        quint32 length;
        quint32 offset; // of its bytes in `bytes`
    };
    int refs = 0; // readers holding it, and the cache (one thread's, see shapeCache)
    QVarLengthArray<Key, 24> keys;
    QVarLengthArray<char, 512> bytes;
    // Slots of keys' positions plus one (0: free), a power of two at least twice
    // their count; a repeated key's slot holds its last member.
    QVarLengthArray<quint32, 64> table;

    const char *keyBytes(const Key &k) const { return bytes.constData() + k.offset; }

    // The literal key's position, from its memo, or found by `find` and noted in
    // the first free of a few memos from the one its address picks.
    template <class Find>
    qsizetype memoized(const JsonKey &key, Find &&find)
    {
        const char16_t *literal = key.text().utf16();
        const qsizetype length = key.text().size();
        const size_t at = first(literal);
        for (size_t probe = 0; probe < 4; ++probe) {
            Memo &memo = memos[(at + probe) % kMemos];
            if (memo.key == literal && memo.length == length)
                return memo.index;
            if (memo.key == nullptr) {
                memo = {literal, length, find()};
                return memo.index;
            }
        }
        return find();
    }

    // Whether the object writes exactly these keys in this order; its values are
    // written to `values` (sized to the keys) on the way.
    bool matches(simdjson::dom::object o, QVarLengthArray<JsonValueRef::FastElement, 24> &values) const
    {
        qsizetype i = 0;
        for (const auto field : o) {
            if (i == keys.size())
                return false;
            const Key &k = keys[i];
            if (k.length != field.key.size() || !sameBytes(keyBytes(k), field.key.data(), k.length))
                return false;
            values[i++] = opaque(field.value);
        }
        return i == keys.size();
    }

    // Takes the object's keys as this shape's, its values appended to `values`.
    void build(simdjson::dom::object o, size_t count, QVarLengthArray<JsonValueRef::FastElement, 24> &values)
    {
        keys.clear();
        bytes.clear();
        memos.fill({});
        size_t tableSize = 8;
        while (tableSize < 2 * count)
            tableSize *= 2;
        table.resize(qsizetype(tableSize));
        std::fill(table.begin(), table.end(), 0u);
        const size_t mask = tableSize - 1;
        for (const auto field : o) {
            const size_t n = field.key.size();
            const quint64 sig = keySignature(field.key.data(), n);
            const quint32 index = quint32(keys.size());
            keys.append({sig, quint32(n), quint32(bytes.size())});
            bytes.append(field.key.data(), qsizetype(n));
            values.append(opaque(field.value));
            // The last of equal keys takes the slot, as in Qt's parse.
            for (size_t s = size_t(sig >> 32) & mask;; s = (s + 1) & mask) {
                quint32 &slot = table[qsizetype(s)];
                if (slot == 0) {
                    slot = index + 1;
                    break;
                }
                const Key &m = keys[slot - 1];
                if (m.signature == sig && m.length == n && sameBytes(keyBytes(m), field.key.data(), n)) {
                    slot = index + 1;
                    break;
                }
            }
        }
    }
};

namespace {

using JsonDetail::ReaderShape;

void release(ReaderShape *shape)
{
    if (shape && --shape->refs == 0)
        delete shape;
}

// The shapes last seen on this thread. A reply's rows share one; a row's nested
// records, a few more.
struct ShapeCache {
    std::array<ReaderShape *, 4> shapes{};
    size_t last = 0; // the one that matched last
    size_t next = 0; // the one a new shape replaces
    ~ShapeCache()
    {
        for (ReaderShape *s : shapes)
            release(s);
    }
};

ShapeCache &shapeCache()
{
    thread_local ShapeCache cache;
    return cache;
}

// Objects with more members than this get a shape of their own: they are not rows.
constexpr size_t kLargestSharedShape = 64;

ReaderShape *shapeFor(simdjson::dom::object o, size_t count, QVarLengthArray<JsonValueRef::FastElement, 24> &values)
{
    if (count > kLargestSharedShape) {
        auto *own = new ReaderShape;
        own->refs = 1;
        own->build(o, count, values);
        return own;
    }
    ShapeCache &cache = shapeCache();
    values.resize(qsizetype(count));
    for (size_t k = 0; k < cache.shapes.size(); ++k) {
        const size_t at = (cache.last + k) % cache.shapes.size();
        ReaderShape *s = cache.shapes[at];
        if (!s || s->keys.size() != qsizetype(count))
            continue;
        if (s->matches(o, values)) {
            cache.last = at;
            ++s->refs;
            return s;
        }
    }
    values.clear();
    // A new shape takes the place seen longest ago, in the memory of the shape
    // there when no reader holds that any more.
    const size_t at = cache.next;
    cache.next = (at + 1) % cache.shapes.size();
    ReaderShape *&place = cache.shapes[at];
    if (!place || place->refs > 1) {
        release(place);
        place = new ReaderShape;
        place->refs = 1;
    }
    place->build(o, count, values);
    cache.last = at;
    ++place->refs;
    return place;
}

} // namespace

JsonReader::JsonReader(const JsonValueRef &object) : m_style(object.dateStyle())
{
    if (!object.isFast()) {
        m_qt = object.toQJsonValue().toObject();
        return;
    }
    m_fast = true;
    simdjson::dom::object o;
    if (element(object.fastElement()).get_object().get(o))
        return;
    // The parser's count saturates at 0xFFFFFF; past that the members are counted.
    size_t count = o.size();
    if (count >= 0xFFFFFF)
        count = size_t(std::distance(o.begin(), o.end()));
    if (count == 0)
        return;
    m_shape = shapeFor(o, count, m_values);
    m_memos = m_shape;
}

JsonReader::JsonReader(const JsonReader &other)
    : m_qt(other.m_qt), m_shape(other.m_shape), m_memos(other.m_memos), m_values(other.m_values), m_fast(other.m_fast),
      m_style(other.m_style)
{
    if (m_shape)
        ++m_shape->refs;
}

JsonReader &JsonReader::operator=(const JsonReader &other)
{
    if (this != &other) {
        if (other.m_shape)
            ++other.m_shape->refs;
        release(m_shape);
        m_qt = other.m_qt;
        m_shape = other.m_shape;
        m_memos = other.m_memos;
        m_values = other.m_values;
        m_fast = other.m_fast;
        m_style = other.m_style;
    }
    return *this;
}

JsonReader::~JsonReader()
{
    release(m_shape);
}

qsizetype JsonReader::indexOf(const JsonKey &name) const
{
    const ReaderShape &shape = *m_shape;
    const QStringView key = name.text();
    const size_t mask = size_t(shape.table.size()) - 1;
    const qsizetype length = key.size();
    quint64 head = name.head(), tail = name.tail();
    if (name.hasWords() || shortAsciiWords(key, head, tail)) {
        // Up to sixteen bytes, the key's two words hold all of them.
        const quint64 sig = name.hasWords() ? name.signature() : signatureOf(head, tail, size_t(length));
        for (size_t s = size_t(sig >> 32) & mask;; s = (s + 1) & mask) {
            const quint32 slot = shape.table[qsizetype(s)];
            if (slot == 0)
                return -1;
            const ReaderShape::Key &m = shape.keys[slot - 1];
            if (m.signature == sig && m.length == length && headWord(shape.keyBytes(m), size_t(length)) == head
                && tailWord(shape.keyBytes(m), size_t(length)) == tail)
                return slot - 1;
        }
    }
    const AsciiKey ascii(key);
    if (ascii.length < 0) {
        // Wire keys are ASCII; any other key is compared as text, the last of equal keys winning.
        for (qsizetype i = shape.keys.size() - 1; i >= 0; --i) {
            const ReaderShape::Key &m = shape.keys[i];
            if (keyEquals(key, shape.keyBytes(m), m.length, false))
                return i;
        }
        return -1;
    }
    const quint64 sig = keySignature(ascii.bytes, size_t(ascii.length));
    for (size_t s = size_t(sig >> 32) & mask;; s = (s + 1) & mask) {
        const quint32 slot = shape.table[qsizetype(s)];
        if (slot == 0)
            return -1;
        const ReaderShape::Key &m = shape.keys[slot - 1];
        if (m.signature == sig && m.length == ascii.length && sameBytes(shape.keyBytes(m), ascii.bytes, size_t(ascii.length)))
            return slot - 1;
    }
}

JsonValueRef JsonReader::lookUp(const JsonKey &name) const
{
    if (!m_fast)
        return JsonValueRef(m_qt.value(name.text()), m_style);
    if (!m_shape)
        return JsonValueRef::absent(m_style);
    qsizetype index;
    if (name.isLiteral()) {
        // A literal's address names its text: its position in this shape is found once.
        index = m_shape->memoized(name, [this, &name] { return indexOf(name); });
    } else {
        index = indexOf(name);
    }
    return index < 0 ? JsonValueRef::absent(m_style) : JsonValueRef::fast(m_values[index], m_style);
}

// ---- JsonFastParser ----

namespace {

// Parsers handed back by finished JsonFastParsers, per thread. A parser's
// buffers grow to its largest document (the tape alone is eight bytes per input
// byte); a fresh parser per decode allocates them anew and touches every page
// again, which cost more than the parse itself. Buffers for inputs past the
// bound are let go rather than kept for the life of the thread.
constexpr size_t kKeptParserCapacity = 16 * 1024 * 1024;
constexpr qsizetype kKeptParsers = 2;
// A parser that read a large document (a whole library) holds several times its
// size, pages of it resident. It is kept only while large documents come often on
// its thread (reloads of the library): a one-off read, such as the offline
// snapshot at start, gives its buffers back at once.
constexpr size_t kSmallParserCapacity = 1024 * 1024;
constexpr qint64 kReloadWindowMs = 10'000;

struct IdleParsers {
    std::vector<std::unique_ptr<simdjson::dom::parser>> parsers;
    std::optional<qint64> lastLargeMs; // when this thread last finished a large document
};

IdleParsers &idleParsers()
{
    thread_local IdleParsers idle;
    return idle;
}

} // namespace

struct JsonFastParser::Private {
    std::unique_ptr<simdjson::dom::parser> owned;
    simdjson::dom::parser &parser;

    Private() : owned(takeIdle()), parser(*owned) {}
    ~Private()
    {
        auto &idle = idleParsers();
        const size_t capacity = owned->capacity();
        if (capacity > kSmallParserCapacity) {
            const qint64 now = workerMonotonicMs();
            const bool often = idle.lastLargeMs && now - *idle.lastLargeMs <= kReloadWindowMs;
            idle.lastLargeMs = now;
            if (!often || capacity > kKeptParserCapacity)
                return;
        }
        if (qsizetype(idle.parsers.size()) < kKeptParsers)
            idle.parsers.push_back(std::move(owned));
    }

    static std::unique_ptr<simdjson::dom::parser> takeIdle()
    {
        auto &idle = idleParsers().parsers;
        if (idle.empty())
            return std::make_unique<simdjson::dom::parser>();
        auto p = std::move(idle.back());
        idle.pop_back();
        return p;
    }
};

JsonFastParser::JsonFastParser() : d(std::make_unique<Private>()) {}
JsonFastParser::~JsonFastParser() = default;

static_assert(Json::readPadding >= qsizetype(simdjson::SIMDJSON_PADDING));

std::optional<JsonValueRef> JsonFastParser::parse(QByteArrayView bytes, JsonDateStyle style, Bytes kind)
{
    Element root;
    if (d->parser.parse(bytes.data(), size_t(bytes.size()), kind == Bytes::copied).get(root))
        return std::nullopt;
    return JsonValueRef::fast(opaque(root), style);
}

QString uuidText(const QUuid &id, UuidCase c)
{
    const QString s = id.toString(QUuid::WithoutBraces);
    return c == UuidCase::Upper ? s.toUpper() : s;
}

namespace {

constexpr int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// 8-4-4-4-12 hex digits; the text's units are read as char16_t, so a UTF-8
// byte past ASCII is never a digit or a dash.
template <class Text>
std::optional<QUuid> uuidFrom(const Text &text)
{
    if (text.size() != 36)
        return std::nullopt;
    uchar bytes[16];
    int n = 0;
    for (qsizetype i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (char16_t(text[i]) != u'-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hexDigit(char16_t(text[i])), lo = hexDigit(char16_t(text[i + 1]));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[n++] = uchar(hi << 4 | lo);
        i += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(bytes), 16));
}

struct Utf8Units {
    QByteArrayView bytes;
    qsizetype size() const { return bytes.size(); }
    char16_t operator[](qsizetype i) const { return char16_t(uchar(bytes[i])); }
};

struct Utf16Units {
    QStringView text;
    qsizetype size() const { return text.size(); }
    char16_t operator[](qsizetype i) const { return text[i].unicode(); }
};

} // namespace

std::optional<QUuid> parseUuid(QStringView text)
{
    return uuidFrom(Utf16Units{text});
}

namespace {
// Each byte's hex digit value; -1 for any other byte (UTF-8 past ASCII included).
constexpr std::array<signed char, 256> kHexDigits = [] {
    std::array<signed char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = static_cast<signed char>(hexDigit(char16_t(c)));
    return t;
}();
} // namespace

std::optional<QUuid> parseUuidUtf8(QByteArrayView text)
{
    // Every row holds an id or two: the digits are looked up by table, without a
    // branch per digit.
    if (text.size() != 36)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(text.data());
    if (p[8] != '-' || p[13] != '-' || p[18] != '-' || p[23] != '-')
        return std::nullopt;
    static constexpr uchar kDigitsAt[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    uchar b[16];
    int any = 0;
    for (int i = 0; i < 16; ++i) {
        const int hi = kHexDigits[p[kDigitsAt[i]]], lo = kHexDigits[p[kDigitsAt[i] + 1]];
        any |= hi | lo;
        b[i] = uchar(hi << 4 | lo);
    }
    if (any < 0)
        return std::nullopt;
    return QUuid(uint(b[0]) << 24 | uint(b[1]) << 16 | uint(b[2]) << 8 | b[3], ushort(b[4] << 8 | b[5]),
                 ushort(b[6] << 8 | b[7]), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

namespace {

// A date text and the instant it reads as (see JsonCodec<QDateTime>::decode).
struct RecentDate {
    static constexpr size_t kLongest = 39;
    quint8 length = 0xFF; // none kept
    char bytes[kLongest];
    QDateTime time;
};
constexpr size_t kRecentDates = 64;

std::array<RecentDate, kRecentDates> &recentDates()
{
    thread_local std::unique_ptr<std::array<RecentDate, kRecentDates>> dates;
    return JsonDetail::threadCache(dates);
}

} // namespace

QUuid JsonCodec<QUuid>::decode(const JsonValueRef &v)
{
    if (!v.isString()) JsonDetail::typeMismatch("UUID text", v);
    const auto bytes = v.fastText();
    const auto id = bytes ? parseUuidUtf8(*bytes) : parseUuid(v.toString());
    if (!id) throw JsonDecodeError(QStringLiteral("invalid UUID \"%1\"").arg(v.toString()));
    return *id;
}

QDateTime JsonCodec<QDateTime>::decode(const JsonValueRef &v)
{
    if (v.dateStyle() == JsonDateStyle::ReferenceSeconds) {
        if (!v.isNumber()) JsonDetail::typeMismatch("number of seconds", v);
        return IsoDate::fromReferenceSeconds(v.toDouble());
    }
    if (!v.isString()) JsonDetail::typeMismatch("date text", v);
    const auto bytes = v.fastText();
    if (!bytes) {
        const auto t = IsoDate::parse(v.toString());
        if (!t) throw JsonDecodeError(QStringLiteral("Invalid ISO-8601 date"));
        return *t;
    }
    // The rows of a reply often carry the same instant (an update applied to
    // many at once, a default expiry): a date read again is handed out from its
    // slot. Only dates that read are kept, so refusals are decided as before.
    const std::string_view b(bytes->data(), size_t(bytes->size()));
    RecentDate *slot = nullptr;
    if (b.size() <= RecentDate::kLongest) {
        slot = &recentDates()[bytesHash(b) % kRecentDates];
        if (slot->length == b.size() && std::memcmp(slot->bytes, b.data(), b.size()) == 0)
            return slot->time;
    }
    const auto t = IsoDate::parseUtf8(*bytes);
    if (!t) throw JsonDecodeError(QStringLiteral("Invalid ISO-8601 date"));
    if (slot) {
        std::memcpy(slot->bytes, b.data(), b.size());
        slot->length = quint8(b.size());
        slot->time = *t;
    }
    return *t;
}

QJsonValue JsonCodec<QDateTime>::encode(const QDateTime &t, JsonDateStyle style)
{
    if (style == JsonDateStyle::ReferenceSeconds)
        return IsoDate::toReferenceSeconds(t);
    return IsoDate::format(t);
}

namespace {

struct ParsedAddress {
    QString text;
    QUrl url;
};

// An address remembered in a slot of seenAddresses, with the hash of the last
// address that missed there: an address is kept only when it comes back, so a
// library of addresses each seen once (most of them) pays for no copy of each.
struct SeenAddress {
    ParsedAddress address;
    size_t lastMiss = 0;
};

QString latin1(std::string_view s)
{
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// A library holds many addresses on few sites, and reading "scheme://authority"
// is most of QUrl's parse. So the parsed start of each site is kept and the path,
// query and fragment are set onto a copy of it through QUrl's strict setters,
// which read each part exactly as the full parse does. The split below follows
// the full parse: the scheme ends at the first ':', the authority at the first
// '/', '?' or '#', the query starts at the first '?' before any '#'. Anything
// else (no authority, no scheme, an empty authority) and any result that is not
// valid is left to the full parse, so what is accepted and refused is unchanged.
// Two sites to a slot, the one used less lately making way for a new one (see
// RecentText).
struct KnownSites {
    std::array<ParsedAddress, 2> sites;
    quint8 older = 0;
};

std::array<KnownSites, 256> &knownSites()
{
    thread_local std::unique_ptr<std::array<KnownSites, 256>> sites;
    return JsonDetail::threadCache(sites);
}

// The last address kept in each slot (see JsonCodec<QUrl>::decode).
std::array<SeenAddress, 64> &seenAddresses()
{
    thread_local std::unique_ptr<std::array<SeenAddress, 64>> seen;
    return JsonDetail::threadCache(seen);
}

inline bool isSchemeStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isSchemeChar(char c)
{
    return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Whether QUrl's strict setters could find fault with a part of an address: a
// percent sign (which must start two hex digits), a control character, a space or
// one of the characters an address never holds unencoded. A part without any of
// them passes the strict check, so it is set without it: the setters store a part
// alike in strict and tolerant mode, the check on its own costs half the setter.
bool strictCheckMatters(std::string_view part)
{
    static constexpr auto kSuspect = [] {
        std::array<bool, 256> t{};
        for (int c = 0; c <= 0x20; ++c)
            t[size_t(c)] = true;
        for (int c = 0x7F; c < 256; ++c)
            t[size_t(c)] = true;
        for (const char c : std::string_view("%\"<>\\^`{|}"))
            t[uchar(c)] = true;
        return t;
    }();
    bool any = false;
    for (const char c : part)
        any |= kSuspect[uchar(c)];
    return any;
}

QUrl::ParsingMode setterMode(std::string_view part)
{
    return strictCheckMatters(part) ? QUrl::StrictMode : QUrl::TolerantMode;
}

std::optional<QUrl> onKnownSite(std::string_view b)
{
    // The scheme: letters, digits, '+', '-' and '.' after a letter, then "://".
    // Addresses are short: plain loops here, where the library's searches call
    // out once per character.
    const size_t n = b.size();
    if (n == 0 || !isSchemeStart(b[0]))
        return std::nullopt;
    size_t sep = 1;
    while (sep < n && isSchemeChar(b[sep]))
        ++sep;
    if (sep + 3 > n || b[sep] != ':' || b[sep + 1] != '/' || b[sep + 2] != '/')
        return std::nullopt;
    size_t end = sep + 3;
    while (end < n && b[end] != '/' && b[end] != '?' && b[end] != '#')
        ++end;
    if (end == n || end == sep + 3)
        return std::nullopt;
    const std::string_view site = b.substr(0, end);
    auto &sites = knownSites();
    KnownSites &slot = sites[bytesHash(site) % sites.size()];
    const ParsedAddress *found = nullptr;
    for (quint8 way = 0; way < 2 && !found; ++way) {
        if (!slot.sites[way].text.isEmpty() && sameAscii(slot.sites[way].text, site)) {
            found = &slot.sites[way];
            slot.older = way ^ 1;
        }
    }
    if (!found) {
        QString text = latin1(site);
        QUrl url(text, QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        ParsedAddress &place = slot.sites[slot.older];
        slot.older ^= 1;
        place = {std::move(text), std::move(url)};
        found = &place;
    }
    const ParsedAddress &known = *found;
    // The path runs to the first '?' or '#', the query from that '?' to the first '#'.
    size_t pathEnd = end;
    while (pathEnd < n && b[pathEnd] != '?' && b[pathEnd] != '#')
        ++pathEnd;
    size_t hash = pathEnd;
    while (hash < n && b[hash] != '#')
        ++hash;
    QUrl url = known.url;
    if (pathEnd != end)
        url.setPath(latin1(b.substr(end, pathEnd - end)), setterMode(b.substr(end, pathEnd - end)));
    // An empty query or fragment is present all the same ("?" and "#" written
    // without anything after them), so the setters get an empty, not a null, text.
    if (pathEnd < n && b[pathEnd] == '?') {
        const std::string_view query = b.substr(pathEnd + 1, hash - pathEnd - 1);
        url.setQuery(query.empty() ? QStringLiteral("") : sharedText(query), setterMode(query));
    }
    if (hash < n) {
        const std::string_view fragment = b.substr(hash + 1);
        url.setFragment(fragment.empty() ? QStringLiteral("") : latin1(fragment), setterMode(fragment));
    }
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace

QUrl JsonCodec<QUrl>::decode(const JsonValueRef &v)
{
    if (!v.isString()) JsonDetail::typeMismatch("URL text", v);
    if (auto url = tryDecode(v))
        return *std::move(url);
    throw JsonDecodeError(QStringLiteral("invalid URL \"%1\"").arg(v.toString()));
}

std::optional<QUrl> JsonCodec<QUrl>::tryDecode(const JsonValueRef &v)
{
    if (!v.isString())
        return std::nullopt;
    // Addresses recur (site icons, hosts' placeholders): an address read again
    // is handed out from its slot when the same text comes back, skipping QUrl's
    // parse. Only addresses that parsed are kept.
    auto &seen = seenAddresses();
    const auto bytes = v.fastText();
    SeenAddress *slot = nullptr;
    size_t hash = 0;
    if (bytes && isAscii(std::string_view(bytes->data(), size_t(bytes->size())))) {
        const std::string_view b(bytes->data(), size_t(bytes->size()));
        hash = bytesHash(b);
        slot = &seen[hash % seen.size()];
        if (!slot->address.text.isEmpty() && sameAscii(slot->address.text, b))
            return slot->address.url;
        if (auto url = onKnownSite(b)) {
            if (slot->lastMiss == hash)
                slot->address = {latin1(b), *url};
            slot->lastMiss = hash;
            return url;
        }
    }
    const QString s = v.toString();
    const QUrl url(s, QUrl::StrictMode);
    if (s.isEmpty() || !url.isValid())
        return std::nullopt;
    if (slot) {
        if (slot->lastMiss == hash)
            slot->address = {s, url};
        slot->lastMiss = hash;
    }
    return url;
}

namespace Json {

size_t keptParserCapacity()
{
    size_t total = 0;
    for (const auto &parser : idleParsers().parsers)
        total += parser->capacity();
    return total;
}

void prepareThreadCaches()
{
    recentTexts();
    recentDates();
    lastMemberKeys();
    JsonNumber::prepareThreadCache();
    idleParsers();
    knownSites();
    seenAddresses();
    shapeCache();
}

QJsonValue parse(const QByteArray &bytes)
{
    // QJsonDocument takes only objects and arrays at the top; wrapping admits the
    // bare numbers, texts and null that some procedures answer with.
    QJsonParseError error{};
    qsizetype first = 0;
    while (first < bytes.size() && QChar::isSpace(uchar(bytes.at(first))))
        ++first;
    if (first < bytes.size() && (bytes.at(first) == '{' || bytes.at(first) == '[')) {
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error == QJsonParseError::NoError)
            return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        throw JsonDecodeError(QStringLiteral("The reply is not valid JSON: %1").arg(error.errorString()));
    }
    const QByteArray wrapped = QByteArrayLiteral("[") + bytes + QByteArrayLiteral("]");
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw JsonDecodeError(bytes.trimmed().isEmpty()
                                  ? QStringLiteral("The reply body is empty")
                                  : QStringLiteral("The reply is not valid JSON: %1").arg(error.errorString()));
    return doc.array().at(0);
}

QByteArray encodeScalar(const QJsonValue &v)
{
    QByteArray out = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return out.mid(1, out.size() - 2);
}

} // namespace Json
