/*
 * Fills one JSON object or array by one of two routes: elements and string bytes written straight
 * into a QCborContainerPrivate, or QJsonValues inserted into a QJsonObject or QJsonArray. The
 * constructor settles the route, and the calls that add keys and values branch on m_storage. In
 * place, a key or value appends one element; a string also appends a length header and its bytes
 * to a second buffer, and its element stores the offset. An object's elements alternate key and
 * value, so a key must be followed by exactly one value. finish() trims both buffers before the
 * container is taken, nested or dropped.
 */
#include "QuorTableJsonBuild.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

#if QUORREL_QT_JSON_INTERNALS
#include <QtCore/private/qcborvalue_p.h>
#include <QtCore/private/qjson_p.h>
#endif

namespace {

// The rounding below masks with this value minus one, which works only for a power of two.
constexpr qsizetype kByteDataAlign = 8;

// With an 8-byte qsizetype, a payload of 3 gives (8 + 3 + 7) & ~7 = 16 and an empty string still
// takes 8 for its header.
constexpr qsizetype alignedBytes(qsizetype payload)
{
    // Each string is a length header followed by its bytes, the next one aligned.
    return (qsizetype(sizeof(qsizetype)) + payload + kByteDataAlign - 1) & ~(kByteDataAlign - 1);
}

bool isAscii(QStringView text)
{
    return QtPrivate::isAscii(text);
}

} // namespace

#if QUORREL_QT_JSON_INTERNALS

// These tie the layout computed here to Qt's own: the same alignment, and a header that is just
// one qsizetype. The middle one keeps the header's stringBytes(), which has its own literal 7, in
// step with alignedBytes(); three UTF-16 units count as six bytes.
static_assert(alignof(QtCbor::ByteData) == kByteDataAlign);
static_assert(QuorTableJsonBuild::stringBytes(3, true) == alignedBytes(3) && QuorTableJsonBuild::stringBytes(3, false) == alignedBytes(6));
static_assert(sizeof(QtCbor::ByteData) == sizeof(qsizetype));

bool QuorTableJsonBuild::available()
{
    return true;
}

#else

bool QuorTableJsonBuild::available()
{
    return false;
}

#endif

QuorTableJsonBuild::Storage QuorTableJsonBuild::fastest()
{
    return available() ? Storage::InPlace : Storage::QtInterface;
}

// Scans the whole text to learn whether it will be stored as one or two bytes a character. A
// caller that already knows uses the other overload and saves the scan.
qsizetype QuorTableJsonBuild::stringBytes(QStringView text)
{
    return stringBytes(text.size(), isAscii(text));
}


QuorTableJsonBuild::SharedAscii::SharedAscii(QByteArrayView ascii) : m_size(ascii.size())
{
    Q_ASSERT(QtPrivate::isAscii(QLatin1StringView(ascii)));
#if QUORREL_QT_JSON_INTERNALS
    // As nextBytes() lays a string out, padded: copied a word at a time.
    m_laidOut = QByteArray(alignedBytes(ascii.size()), '\0');
    // The header holds the true length, not the padded one, so the zeros after the text never
    // become part of the string.
    new (m_laidOut.data()) QtCbor::ByteData{ascii.size()};
    if (!ascii.isEmpty())
        memcpy(m_laidOut.data() + sizeof(QtCbor::ByteData), ascii.data(), ascii.size());
#else
    m_laidOut = ascii.toByteArray();
#endif
}

QByteArrayView QuorTableJsonBuild::SharedAscii::bytes() const
{
#if QUORREL_QT_JSON_INTERNALS
    // A view into m_laidOut past the header, without the padding. It holds only as long as this
    // object does.
    return QByteArrayView(m_laidOut.constData() + sizeof(QtCbor::ByteData), m_size);
#else
    return m_laidOut;
#endif
}

// A request for InPlace quietly becomes QtInterface when the internal headers are not built in, so
// later code tests m_storage and not what the caller asked for.
QuorTableJsonBuild::QuorTableJsonBuild(Kind kind, Storage storage, qsizetype members, qsizetype bytes)
    : m_kind(kind), m_storage(available() ? storage : Storage::QtInterface)
{
#if QUORREL_QT_JSON_INTERNALS
    if (m_storage == Storage::InPlace) {
        m_d = new QCborContainerPrivate;
        // A new container starts unowned; m_owner holds the one reference.
        m_d->ref.storeRelaxed(1);
        // MoveContainer makes m_owner adopt the reference set above instead of adding a second
        // one, which would keep the container from ever being freed.
        m_owner = QCborContainerPrivate::makeValue(kind == Kind::Object ? QCborValue::Map : QCborValue::Array, -1, m_d,
                                                   QCborContainerPrivate::MoveContainer);
        // Sized up front and written by position: appending one element at a
        // time through QList costs more than the rest of the work together.
        // Allocated at exactly that size and left unset: resizing an empty list
        // rounds its room up to a power of two and sets every element, once more
        // than it is written (finish() drops what was never written).
        if (const qsizetype count = kind == Kind::Object ? members * 2 : members; count > 0)
            m_d->elements = QList<QtCbor::Element>(QArrayDataPointer<QtCbor::Element>(QTypedArrayData<QtCbor::Element>::allocate(count), count));
        if (bytes > 0)
            m_d->data = QByteArray(bytes, Qt::Uninitialized);
        // Raw pointers into both buffers, so that writing skips the containers' own checks.
        // Anything that resizes a buffer must fetch its pointer and capacity again.
        m_elements = m_d->elements.data();
        m_elementsCapacity = m_d->elements.size();
        m_bytes = m_d->data.data();
        m_bytesCapacity = m_d->data.size();
    }
#else
    Q_UNUSED(members);
    Q_UNUSED(bytes);
#endif
}

// Leaves other with a null m_d, so its destructor does not finish a container that now belongs to
// this builder.
QuorTableJsonBuild::QuorTableJsonBuild(QuorTableJsonBuild &&other) noexcept
    : m_kind(other.m_kind), m_storage(other.m_storage), m_d(std::exchange(other.m_d, nullptr)),
      m_owner(std::move(other.m_owner)), m_elements(std::exchange(other.m_elements, nullptr)),
      m_bytes(std::exchange(other.m_bytes, nullptr)), m_elementsCapacity(std::exchange(other.m_elementsCapacity, 0)),
      m_bytesCapacity(std::exchange(other.m_bytesCapacity, 0)), m_count(std::exchange(other.m_count, 0)),
      m_used(std::exchange(other.m_used, 0)), m_object(std::move(other.m_object)), m_array(std::move(other.m_array)),
      m_key(std::move(other.m_key))
{
}

// The body runs before m_owner is destroyed, so the unset elements are cut off before releasing
// the container walks over them. After a take or a move m_d is null and nothing is left to do.
QuorTableJsonBuild::~QuorTableJsonBuild()
{
#if QUORREL_QT_JSON_INTERNALS
    // A container dropped before it is taken: its elements past those written were never set.
    if (m_d)
        finish();
#endif
}

// Through Qt's interface the key waits in m_key for the next value; in place it is written at once
// as an element of its own.
void QuorTableJsonBuild::asciiKey(QByteArrayView ascii)
{
    Q_ASSERT(m_kind == Kind::Object);
    if (m_storage == Storage::QtInterface)
        m_key = QString::fromLatin1(ascii);
    else
        appendAscii(ascii);
}

void QuorTableJsonBuild::insert(const QJsonValue &value)
{
    if (m_kind == Kind::Object)
        m_object.insert(m_key, value);
    else
        m_array.append(value);
}

// Builds the object with QJsonObject's own calls, by one of two routes: trimming a copy of
// everyKey, or inserting the members one at a time.
QuorTableJsonBuild QuorTableJsonBuild::objectThroughInterface(const Member *members, qsizetype count,
                                                              const QJsonObject &everyKey)
{
    auto valueOf = [](const Member &m) {
        switch (m.type) {
        case Member::Type::Number:
            return QJsonValue(m.number);
        case Member::Type::Boolean:
            return QJsonValue(m.truth);
        case Member::Type::Text:
            break;
        }
        // The same precedence as in object(): shared text, then ASCII bytes, then UTF-16. Empty
        // ASCII bytes count as not given.
        if (m.sharedText)
            return QJsonValue(QLatin1StringView(m.sharedText->bytes()));
        return m.asciiText.isEmpty() ? QJsonValue(m.text.toString()) : QJsonValue(QLatin1StringView(m.asciiText));
    };
    QuorTableJsonBuild out(Kind::Object, Storage::QtInterface);
    // One member without a slot sends the whole row to plain insertion, since its place among the
    // keys is unknown.
    const bool slotted = !everyKey.isEmpty() && std::all_of(members, members + count, [](const Member &m) { return m.slot >= 0; });
    if (slotted) {
        out.m_object = everyKey;
        qsizetype next = 0, slot = 0;
        // Walks the copy and the members together. With keys a, b, c and members in slots 0 and 2,
        // a takes its value, b is erased and c takes the second value. slot counts places in
        // everyKey, so it advances on an erase too. Members must come in ascending slot order: one
        // whose slot has already been passed never matches, and its key and the rest are erased.
        for (auto it = out.m_object.begin(); it != out.m_object.end(); ++slot) {
            if (next < count && members[next].slot == slot) {
                it.value() = valueOf(members[next++]);
                ++it;
            } else {
                it = out.m_object.erase(it);
            }
        }
        return out;
    }
    for (qsizetype i = 0; i < count; ++i) {
        const Member &m = members[i];
        // Keys as Latin-1 views: no string made for each of them.
        if (m.sharedKey)
            out.m_object.insert(QLatin1StringView(m.sharedKey->bytes()), valueOf(m));
        else if (m.asciiKey.isEmpty())
            out.m_object.insert(m.key, valueOf(m));
        else
            out.m_object.insert(QLatin1StringView(m.asciiKey), valueOf(m));
    }
    return out;
}

void QuorTableJsonBuild::text(QStringView text)
{
    if (m_storage == Storage::QtInterface)
        insert(QJsonValue(text.toString()));
    else
        appendString(text);
}

void QuorTableJsonBuild::asciiText(QByteArrayView ascii)
{
    if (m_storage == Storage::QtInterface)
        insert(QJsonValue(QLatin1StringView(ascii)));
    else
        appendAscii(ascii);
}

#if QUORREL_QT_JSON_INTERNALS

void QuorTableJsonBuild::growElements()
{
    QList<QtCbor::Element> &elements = m_d->elements;
    // Doubles, starting from at least 8, so a builder given no size or too small a one still
    // appends in amortised constant time: 0 becomes 8, 5 becomes 10.
    elements.resize(std::max<qsizetype>(8, elements.size() * 2));
    m_elements = elements.data();
    m_elementsCapacity = elements.size();
}

// The reference is good only until the next call, which may move the elements.
inline QtCbor::Element &QuorTableJsonBuild::nextElement()
{
    if (m_count == m_elementsCapacity)
        growElements();
    return m_elements[m_count++];
}

// Room for a string of `payload` bytes after the last one, laid out as
// addByteData() lays it out: an aligned length header, then the bytes.
inline char *QuorTableJsonBuild::nextBytes(qsizetype payload, qptrdiff &offset)
{
    // m_used stops at the last string's final byte, so the gap is added here: after a 3-byte
    // string at 0, m_used is 11 and the next offset is 16.
    offset = (m_used + kByteDataAlign - 1) & ~(kByteDataAlign - 1);
    const qsizetype increment = qsizetype(sizeof(QtCbor::ByteData)) + payload;
    if (offset + increment > m_bytesCapacity) {
        QByteArray &data = m_d->data;
        data.resize(std::max(offset + increment, data.size() * 2));
        m_bytes = data.data();
        m_bytesCapacity = data.size();
    }
    char *at = m_bytes + offset;
    new (at) QtCbor::ByteData{payload};
    // Counts header and payload without the alignment gap, unlike m_used, which is a position in
    // the buffer.
    m_d->usedData += increment;
    m_used = offset + increment;
    return at + sizeof(QtCbor::ByteData);
}

// Hands the container over exactly as long as what was written: later edits append after it.
void QuorTableJsonBuild::finish()
{
    // Both counts are what was really written, so spare room from a generous estimate or from
    // doubling goes away here.
    m_d->elements.resize(m_count);
    m_d->data.resize(m_used);
    m_elements = nullptr;
    m_bytes = nullptr;
    m_elementsCapacity = m_bytesCapacity = 0;
}

inline void QuorTableJsonBuild::appendAscii(QByteArrayView ascii)
{
    Q_ASSERT(m_d);
    qptrdiff offset = 0;
    char *out = nextBytes(ascii.size(), offset);
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes;
    // the header alone is then the string.
    if (!ascii.isEmpty())
        memcpy(out, ascii.data(), ascii.size());
    nextElement() = QtCbor::Element(offset, QCborValue::String, QtCbor::Element::HasByteData | QtCbor::Element::StringIsAscii);
}

// Copies header, text and padding in one go, so no header is built for each use.
inline void QuorTableJsonBuild::appendShared(const SharedAscii &ascii)
{
    Q_ASSERT(m_d);
    const qsizetype laidOut = ascii.m_laidOut.size(); // a multiple of 8, as every offset is
    const qptrdiff offset = (m_used + kByteDataAlign - 1) & ~(kByteDataAlign - 1);
    // Room is needed for the padding as well, since the loop below writes it: a 3-byte string
    // copies 16 bytes though m_used advances by only 11.
    if (offset + laidOut > m_bytesCapacity) {
        QByteArray &data = m_d->data;
        data.resize(std::max(offset + laidOut, data.size() * 2));
        m_bytes = data.data();
        m_bytesCapacity = data.size();
    }
    // A word at a time: a call to memcpy per key costs more than the copy.
    const char *from = ascii.m_laidOut.constData();
    char *to = m_bytes + offset;
    for (qsizetype k = 0; k < laidOut; k += 8) {
        quint64 word;
        memcpy(&word, from + k, 8);
        memcpy(to + k, &word, 8);
    }
    // Leaves the padding out, so m_used and usedData end up the same as if nextBytes() had laid
    // out the string.
    const qsizetype increment = qsizetype(sizeof(QtCbor::ByteData)) + ascii.m_size;
    m_d->usedData += increment;
    m_used = offset + increment;
    nextElement() = QtCbor::Element(offset, QCborValue::String, QtCbor::Element::HasByteData | QtCbor::Element::StringIsAscii);
}

// As QJsonValue(QString) keeps a string: US-ASCII in bytes, anything else in UTF-16.
void QuorTableJsonBuild::appendString(QStringView text)
{
    Q_ASSERT(m_d);
    if (isAscii(text)) {
        appendNarrowed(text);
        return;
    }
    qptrdiff offset = 0;
    // Payloads are counted in bytes, two for each UTF-16 unit.
    char *out = nextBytes(text.size() * 2, offset);
    memcpy(out, text.utf16(), text.size() * 2);
    nextElement() = QtCbor::Element(offset, QCborValue::String, QtCbor::Element::HasByteData | QtCbor::Element::StringIsUtf16);
}

namespace {

// Keeps the low byte of each unit, so the input must be US-ASCII. __restrict promises that the
// buffers do not overlap, which lets the loop be vectorised.
void narrow(char *__restrict out, const char16_t *__restrict in, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i)
        out[i] = char(in[i]);
}

} // namespace

// For text already known to be US-ASCII: nothing is checked here, and the element is flagged as
// ASCII whatever the text holds.
inline void QuorTableJsonBuild::appendNarrowed(QStringView text)
{
    qptrdiff offset = 0;
    narrow(nextBytes(text.size(), offset), text.utf16(), text.size());
    nextElement() = QtCbor::Element(offset, QCborValue::String, QtCbor::Element::HasByteData | QtCbor::Element::StringIsAscii);
}

// In place, 3.0 is stored as the integer 3 and 2.5 as a double. NaN fails the first test because
// it never equals itself; infinity passes that one and fails the bound.
void QuorTableJsonBuild::number(double number)
{
    if (m_storage == Storage::QtInterface) {
        insert(QJsonValue(number));
        return;
    }
    // What QJsonValue makes of the number, without making one (an import writes
    // one a cell of every number column): a whole number up to 2^53 either way,
    // where every whole number is exact, is kept as an integer, -0 as 0; any
    // other value, infinities and NaN included, as a double.
    if (std::trunc(number) == number && std::abs(number) <= 9007199254740992.0) {
        nextElement() = QtCbor::Element(qint64(number), QCborValue::Integer);
    } else {
        // A double element keeps its bit pattern in the integer field; memcpy carries the bits
        // over without converting the value.
        qint64 bits = 0;
        memcpy(&bits, &number, sizeof(bits));
        nextElement() = QtCbor::Element(bits, QCborValue::Double);
    }
}

void QuorTableJsonBuild::boolean(bool truth)
{
    if (m_storage == Storage::QtInterface) {
        insert(QJsonValue(truth));
        return;
    }
    // The element's type alone tells true from false; the number stored with it carries nothing.
    nextElement() = QtCbor::Element(qint64(0), truth ? QCborValue::True : QCborValue::False);
}

// Nests a filled builder as the next value and leaves it empty. A parent working in place needs a
// child that does too, because it adopts the child's container as it is.
void QuorTableJsonBuild::child(QuorTableJsonBuild &&child)
{
    if (m_storage == Storage::QtInterface) {
        if (child.m_kind == Kind::Object)
            insert(child.takeObject());
        else
            insert(child.takeArray());
        return;
    }
    Q_ASSERT(child.m_d && child.m_storage == Storage::InPlace);
    child.finish();
    // The reference child.m_owner held passes to this container's element.
    nextElement() = QtCbor::Element(std::exchange(child.m_d, nullptr),
                                    child.m_kind == Kind::Object ? QCborValue::Map : QCborValue::Array);
    // Clears the pointer without releasing the reference. Assigning the empty value directly would
    // give up the reference that the new element now holds.
    QCborContainerPrivate::resetValue(child.m_owner);
    child.m_owner = QCborValue();
}

// Can be called once per builder, as finish() needs m_d and it is null afterwards.
// fromTrustedCbor() does not check the content, so key order and the pairing of keys with values
// rest on the caller.
QJsonValue QuorTableJsonBuild::takeFilled()
{
    finish();
    m_d = nullptr;
    return QJsonPrivate::Value::fromTrustedCbor(std::exchange(m_owner, QCborValue()));
}

QJsonObject QuorTableJsonBuild::takeObject()
{
    Q_ASSERT(m_kind == Kind::Object);
    if (m_storage == Storage::QtInterface)
        return std::exchange(m_object, QJsonObject());
    return takeFilled().toObject();
}

QJsonArray QuorTableJsonBuild::takeArray()
{
    Q_ASSERT(m_kind == Kind::Array);
    if (m_storage == Storage::QtInterface)
        return std::exchange(m_array, QJsonArray());
    return takeFilled().toArray();
}

// Works in two passes: the first adds up the string bytes, the second writes. Both must choose
// among the forms of a key or text in the same order, or the size would not match what is written.
// In place, everyKey and the slots are not used.
QuorTableJsonBuild QuorTableJsonBuild::object(Storage storage, const Member *members, qsizetype count,
                                              const QJsonObject &everyKey)
{
    if (!available() || storage == Storage::QtInterface)
        return objectThroughInterface(members, count, everyKey);
    // Padded sizes are summed, so the total covers every gap and the buffer need not grow: a key
    // "id" and a text "abc" take 16 each, 32 together.
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const Member &m = members[i];
        if (m.sharedKey)
            bytes += m.sharedKey->m_laidOut.size();
        else
            bytes += m.asciiKey.isEmpty() ? stringBytes(m.key) : stringBytes(m.asciiKey.size(), true);
        // Numbers and truth values sit in the element itself and need no string bytes.
        if (m.type != Member::Type::Text)
            continue;
        if (m.sharedText)
            bytes += m.sharedText->m_laidOut.size();
        else if (!m.asciiText.isEmpty())
            bytes += stringBytes(m.asciiText.size(), true);
        else
            bytes += m.textIsAscii ? stringBytes(m.text.size(), true) : stringBytes(m.text);
    }
    QuorTableJsonBuild out(Kind::Object, Storage::InPlace, count, bytes);
    for (qsizetype i = 0; i < count; ++i) {
        const Member &m = members[i];
        if (m.sharedKey)
            out.appendShared(*m.sharedKey);
        else if (m.asciiKey.isEmpty())
            out.appendString(m.key);
        else
            out.appendAscii(m.asciiKey);
        switch (m.type) {
        case Member::Type::Number:
            out.number(m.number);
            break;
        case Member::Type::Boolean:
            out.boolean(m.truth);
            break;
        case Member::Type::Text:
            if (m.sharedText)
                out.appendShared(*m.sharedText);
            else if (!m.asciiText.isEmpty())
                out.appendAscii(m.asciiText);
            else if (m.textIsAscii)
                out.appendNarrowed(m.text);
            else
                out.appendString(m.text);
            break;
        }
    }
    return out;
}

#else

// The storage asked for is ignored, since only Qt's interface is available in this build.
QuorTableJsonBuild QuorTableJsonBuild::object(Storage, const Member *members, qsizetype count,
                                              const QJsonObject &everyKey)
{
    return objectThroughInterface(members, count, everyKey);
}

// Never reached: without the internal headers every builder works through Qt's interface.
void QuorTableJsonBuild::appendAscii(QByteArrayView ascii)
{
    insert(QJsonValue(QString::fromLatin1(ascii)));
}

void QuorTableJsonBuild::appendShared(const SharedAscii &ascii)
{
    appendAscii(ascii.bytes());
}

void QuorTableJsonBuild::appendString(QStringView text)
{
    insert(QJsonValue(text.toString()));
}

void QuorTableJsonBuild::appendNarrowed(QStringView text)
{
    insert(QJsonValue(text.toString()));
}

void QuorTableJsonBuild::number(double number)
{
    insert(QJsonValue(number));
}

void QuorTableJsonBuild::boolean(bool truth)
{
    insert(QJsonValue(truth));
}

// Moves the child's finished object or array into this one as a single value, leaving the child
// empty.
void QuorTableJsonBuild::child(QuorTableJsonBuild &&child)
{
    if (child.m_kind == Kind::Object)
        insert(child.takeObject());
    else
        insert(child.takeArray());
}

QJsonObject QuorTableJsonBuild::takeObject()
{
    return std::exchange(m_object, QJsonObject());
}

QJsonArray QuorTableJsonBuild::takeArray()
{
    return std::exchange(m_array, QJsonArray());
}

#endif
