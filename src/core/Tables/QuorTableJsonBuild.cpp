#include "QuorTableJsonBuild.h"

#include <QJsonValue>

#if QUORREL_QT_JSON_INTERNALS
#include <QtCore/private/qcborvalue_p.h>
#include <QtCore/private/qjson_p.h>
#endif

namespace {

constexpr qsizetype kByteDataAlign = 8;

qsizetype alignedBytes(qsizetype payload)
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

static_assert(alignof(QtCbor::ByteData) == kByteDataAlign);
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

qsizetype QuorTableJsonBuild::stringBytes(QStringView text)
{
    return stringBytes(text.size(), isAscii(text));
}

qsizetype QuorTableJsonBuild::stringBytes(qsizetype length, bool ascii)
{
    return alignedBytes(ascii ? length : length * 2);
}

QuorTableJsonBuild::QuorTableJsonBuild(Kind kind, Storage storage, qsizetype members, qsizetype bytes)
    : m_kind(kind), m_storage(available() ? storage : Storage::QtInterface)
{
#if QUORREL_QT_JSON_INTERNALS
    if (m_storage == Storage::InPlace) {
        m_d = new QCborContainerPrivate;
        // A new container starts unowned; m_owner holds the one reference.
        m_d->ref.storeRelaxed(1);
        m_owner = QCborContainerPrivate::makeValue(kind == Kind::Object ? QCborValue::Map : QCborValue::Array, -1, m_d,
                                                   QCborContainerPrivate::MoveContainer);
        // Sized up front and written by position: appending one element at a
        // time through QList costs more than the rest of the work together.
        m_d->elements.resize(kind == Kind::Object ? members * 2 : members);
        m_d->data.resize(bytes);
    }
#else
    Q_UNUSED(members);
    Q_UNUSED(bytes);
#endif
}

QuorTableJsonBuild::QuorTableJsonBuild(QuorTableJsonBuild &&other) noexcept
    : m_kind(other.m_kind), m_storage(other.m_storage), m_d(std::exchange(other.m_d, nullptr)),
      m_count(std::exchange(other.m_count, 0)), m_used(std::exchange(other.m_used, 0)),
      m_owner(std::move(other.m_owner)), m_object(std::move(other.m_object)), m_array(std::move(other.m_array)),
      m_key(std::move(other.m_key))
{
}

QuorTableJsonBuild::~QuorTableJsonBuild() = default;

void QuorTableJsonBuild::key(QStringView key)
{
    Q_ASSERT(m_kind == Kind::Object);
    if (m_storage == Storage::QtInterface)
        m_key = key.toString();
    else
        appendString(key);
}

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

void QuorTableJsonBuild::text(QStringView text)
{
    if (m_storage == Storage::QtInterface)
        insert(QJsonValue(text.toString()));
    else
        appendString(text);
}

void QuorTableJsonBuild::asciiText(QStringView text)
{
    Q_ASSERT(isAscii(text));
    if (m_storage == Storage::QtInterface)
        insert(QJsonValue(text.toString()));
    else
        appendNarrowed(text);
}

#if QUORREL_QT_JSON_INTERNALS

QtCbor::Element &QuorTableJsonBuild::nextElement()
{
    QList<QtCbor::Element> &elements = m_d->elements;
    if (m_count == elements.size())
        elements.resize(std::max<qsizetype>(8, elements.size() * 2));
    return elements.data()[m_count++];
}

// Room for a string of `payload` bytes after the last one, as addByteData() lays it out.
qptrdiff QuorTableJsonBuild::nextBytes(qsizetype payload)
{
    const qptrdiff offset = (m_used + kByteDataAlign - 1) & ~(kByteDataAlign - 1);
    const qsizetype increment = qsizetype(sizeof(QtCbor::ByteData)) + payload;
    QByteArray &data = m_d->data;
    if (offset + increment > data.size())
        data.resize(std::max(offset + increment, data.size() * 2));
    new (data.data() + offset) QtCbor::ByteData{payload};
    m_d->usedData += increment;
    m_used = offset + increment;
    return offset;
}

// Hands the container over exactly as long as what was written: later edits append after it.
void QuorTableJsonBuild::finish()
{
    m_d->elements.resize(m_count);
    m_d->data.resize(m_used);
}

void QuorTableJsonBuild::appendAscii(QByteArrayView ascii)
{
    Q_ASSERT(m_d);
    const qptrdiff offset = nextBytes(ascii.size());
    if (!ascii.isEmpty())
        memcpy(m_d->data.data() + offset + sizeof(QtCbor::ByteData), ascii.data(), ascii.size());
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
    const qptrdiff offset = nextBytes(text.size() * 2);
    memcpy(m_d->data.data() + offset + sizeof(QtCbor::ByteData), text.utf16(), text.size() * 2);
    nextElement() = QtCbor::Element(offset, QCborValue::String, QtCbor::Element::HasByteData | QtCbor::Element::StringIsUtf16);
}

void QuorTableJsonBuild::appendNarrowed(QStringView text)
{
    const qptrdiff offset = nextBytes(text.size());
    char *out = m_d->data.data() + offset + sizeof(QtCbor::ByteData);
    const char16_t *in = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char(in[i]);
    nextElement() = QtCbor::Element(offset, QCborValue::String, QtCbor::Element::HasByteData | QtCbor::Element::StringIsAscii);
}

void QuorTableJsonBuild::number(double number)
{
    if (m_storage == Storage::QtInterface) {
        insert(QJsonValue(number));
        return;
    }
    // What QJsonValue makes of the number (a whole number is kept as an integer).
    nextElement() = QCborContainerPrivate::elementFromValue(QCborValue::fromJsonValue(QJsonValue(number)));
}

void QuorTableJsonBuild::boolean(bool truth)
{
    if (m_storage == Storage::QtInterface) {
        insert(QJsonValue(truth));
        return;
    }
    nextElement() = QtCbor::Element(qint64(0), truth ? QCborValue::True : QCborValue::False);
}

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
    QCborContainerPrivate::resetValue(child.m_owner);
    child.m_owner = QCborValue();
}

QJsonObject QuorTableJsonBuild::takeObject()
{
    Q_ASSERT(m_kind == Kind::Object);
    if (m_storage == Storage::QtInterface)
        return std::exchange(m_object, QJsonObject());
    finish();
    m_d = nullptr;
    const QJsonObject out = QJsonPrivate::Value::fromTrustedCbor(std::exchange(m_owner, QCborValue())).toObject();
    return out;
}

QJsonArray QuorTableJsonBuild::takeArray()
{
    Q_ASSERT(m_kind == Kind::Array);
    if (m_storage == Storage::QtInterface)
        return std::exchange(m_array, QJsonArray());
    finish();
    m_d = nullptr;
    const QJsonArray out = QJsonPrivate::Value::fromTrustedCbor(std::exchange(m_owner, QCborValue())).toArray();
    return out;
}

#else

// Never reached: without the internal headers every builder works through Qt's interface.
void QuorTableJsonBuild::appendAscii(QByteArrayView ascii)
{
    insert(QJsonValue(QString::fromLatin1(ascii)));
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
