// Safe readers of loosely typed cell, option and view values.
#include "QuorTableDoc.h"

#include "QuorTableText.h"
#include "Support/JsonNumber.h"
#include "Support/TextUtil.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <charconv>
#include <cmath>

namespace QuorTableDoc {

// Fills `out` with 36 characters, 32 lowercase hex digits and 4 hyphens, and writes no terminating
// null: the caller supplies the room and must know the length, as newId does through kIdLength.
void newAsciiId(char *out)
{
    // A random (version 4) id from the process's generator, which the system's
    // source seeds: QUuid::createUuid asks that source itself for every id, some
    // 2 µs apiece, a fifth of an import of 2,000 records. Written as QUuid writes
    // it without braces, straight from the bytes: an import writes one a record.
    quint64 words[2];
    QRandomGenerator::global()->fillRange(words);
    uchar bytes[16];
    memcpy(bytes, words, sizeof bytes);
    // The high half of byte 6 becomes 4, the version digit, and the top two bits of byte 8 become
    // 10, the variant, so that digit is 8, 9, a or b. A random 0xF7 turns into 0x47 in the first
    // place and 0xB7 in the second.
    bytes[6] = uchar((bytes[6] & 0x0F) | 0x40);
    bytes[8] = uchar((bytes[8] & 0x3F) | 0x80);
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // Hyphens go in before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = '-';
        *out++ = kDigits[bytes[i] >> 4];
        *out++ = kDigits[bytes[i] & 0x0F];
    }
}

QString newId()
{
    char id[kIdLength];
    newAsciiId(id);
    return QString::fromLatin1(id, kIdLength);
}

// A missing or non-string type reads as "text", so coerce treats such a field as free text.
QString fieldType(const QJsonObject &field)
{
    const QJsonValue t = field.value(u"type");
    return t.isString() ? t.toString() : QStringLiteral("text");
}

// Checks the whole text by hand first: an optional sign, digits with at most one point, then an
// optional exponent. Only text that passes is converted, by one division when it is short and
// plain, otherwise by from_chars.
std::optional<double> readNumber(QStringView text)
{
    // QLocale::c().toDouble takes "1,000", blanks and "inf"; the reader here takes none of them.
    const qsizetype n = text.size();
    // The upper bound keeps the copy further down inside its 401-character buffer.
    if (n == 0 || n > 400)
        return std::nullopt;
    char buffer[401];
    qsizetype i = 0, digits = 0;
    auto isDigit = [&](qsizetype k) { return k < n && text[k] >= u'0' && text[k] <= u'9'; };
    if (text[0] == u'+' || text[0] == u'-')
        ++i;
    // from_chars accepts a leading minus but not a plus, so a plus is left out of the copy.
    const qsizetype start = text[0] == u'+' ? 1 : 0;
    while (isDigit(i)) { ++i; ++digits; }
    if (i < n && text[i] == u'.') {
        ++i;
        while (isDigit(i)) { ++i; ++digits; }
    }
    // Digits on both sides of the point count together: ".5" and "5." pass, while "-" and "." are
    // refused.
    if (digits == 0)
        return std::nullopt;
    if (i == n && digits <= 15) {
        // Up to 15 digits and no exponent: the digits as a whole number and a
        // power of ten are both exact doubles, and one division rounds their
        // quotient correctly, to the double from_chars gives. Imports read
        // every number cell; this is several times faster.
        static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        // "-12.50" gives whole = 1250 and fraction = 2, so 1250 / 100 = 12.5, negated at the end.
        // With at most 15 digits, fraction never runs past the last entry of kTens.
        quint64 whole = 0;
        int fraction = 0;
        bool afterPoint = false;
        for (qsizetype k = (text[0] == u'+' || text[0] == u'-') ? 1 : 0; k < n; ++k) {
            const char16_t c = text[k].unicode();
            if (c == u'.') {
                afterPoint = true;
                continue;
            }
            whole = whole * 10 + (c - u'0');
            fraction += afterPoint ? 1 : 0;
        }
        const double value = double(whole) / kTens[fraction];
        // The sign is applied to the double, not to the integer, so "-0" keeps its negative zero
        // as from_chars would.
        return text[0] == u'-' ? -value : value;
    }
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        // An exponent mark needs at least one digit after it: "1e" and "1e+" are refused.
        if (!isDigit(i))
            return std::nullopt;
        while (isDigit(i))
            ++i;
    }
    if (i != n)
        return std::nullopt;
    // The text now holds only ASCII digits, signs, a point and an exponent letter, so narrowing
    // each unit to char loses nothing.
    for (qsizetype k = start; k < n; ++k)
        buffer[k - start] = char(text[k].unicode());
    const char *end = buffer + (n - start);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(buffer, end, value);
    // from_chars reports out-of-range magnitudes instead of giving infinity; both are refused.
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Among numbers only exactly 1 is true, and a string is false even when it reads "true"; turning
// words into a checkbox value is left to coerce.
bool truth(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() == 1.0;
    return false;
}

// Null, undefined, arrays and objects give nullopt, which keeps them apart from a string that is
// empty.
std::optional<QString> text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: return JsonNumber::toText(value.toDouble());
    default: return std::nullopt;
    }
}

std::optional<QStringList> stringList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QStringList out;
    out.reserve(array.size());
    // The condition names the same three types text() has a value for, so the dereference holds.
    // Other elements are dropped, so positions in the result may differ from those in the array.
    for (const QJsonValue &v : array) {
        if (v.isString() || v.isBool() || v.isDouble())
            out.append(*text(v));
    }
    return out;
}

// Only the string "" counts; null, undefined, false and 0 do not.
bool isEmpty(const QJsonValue &value)
{
    return value.isString() && value.toString().isEmpty();
}

// A choice without a string id is skipped, while a missing name or color gets a default. One
// element that is not an object makes objectList fail, and then the field has no choices at all.
QList<QuorTableChoice> choices(const QJsonObject &field)
{
    QList<QuorTableChoice> out;
    const QJsonValue options = field.value(u"options");
    if (!options.isObject())
        return out;
    const auto list = objectList(options.toObject(), u"choices");
    if (!list)
        return out;
    out.reserve(list->size());
    for (const QJsonObject &c : *list) {
        const QJsonValue id = c.value(u"id");
        if (!id.isString())
            continue;
        const QJsonValue name = c.value(u"name");
        const QJsonValue color = c.value(u"color");
        out.append({id.toString(), name.isString() ? name.toString() : QStringLiteral("Option"),
                    color.isString() ? color.toString() : QStringLiteral("gray")});
    }
    return out;
}

// Swaps the first view and leaves the others in place. If the list is absent, empty or malformed,
// it is replaced by a list holding just this view.
void replaceView(const QJsonObject &view, QJsonObject &doc)
{
    const auto views = objectList(doc, u"views");
    QJsonArray out;
    if (!views || views->isEmpty()) {
        out.append(view);
    } else {
        out = doc.value(u"views").toArray();
        out[0] = view;
    }
    doc.insert(QStringLiteral("views"), out);
}

// Spreadsheet-style letters: 0 is A, 25 is Z, 26 is AA, and a negative index counts as 0.
QString columnLabel(qsizetype index)
{
    QString out;
    qsizetype n = index < 0 ? 0 : index;
    for (;;) {
        out.prepend(QChar(u'A' + int(n % 26)));
        if (n <= 25)
            break;
        // The minus one is there because no letter stands for zero. For 27, the remainder 1 gives
        // B, then 27 / 26 - 1 = 0 gives A, so the label is AB.
        n = n / 26 - 1;
    }
    return out;
}

// Turns typed or imported text into the value stored for the field's type. An unreadable number
// becomes 0, and a select text that matches no choice becomes Undefined, which removes the key if
// it is inserted into a QJsonObject.
QJsonValue coerce(const QJsonObject &field, const QString &text)
{
    const QString type = fieldType(field);
    if (type == u"number")
        return readNumber(text).value_or(0.0);
    if (type == u"checkbox") {
        const QString lower = text.toLower();
        return lower == u"true" || lower == u"yes" || lower == u"y" || lower == u"1" || lower == u"是";
    }
    // Keeps the first ten characters, which drops a time after a full date, and turns slashes into
    // hyphens; the text is otherwise kept as written.
    if (type == u"date")
        return QuorTableText::cut(text, 10).replace(u'/', u'-');
    if (type == u"url")
        return QuorTableText::cut(text, kMaxUrl);
    if (type == u"select") {
        // The cell gets the choice's id, not its name. Names must match exactly, case included,
        // and the first of two equal names wins.
        for (const QuorTableChoice &c : choices(field)) {
            if (c.name == text)
                return c.id;
        }
        return QJsonValue(QJsonValue::Undefined);
    }
    return QuorTableText::cut(text, kMaxText);
}

// An absent key gives an empty list, but a value that is not an array, or one element that is not
// an object, gives nullopt, so callers can tell missing from malformed.
std::optional<QList<QJsonObject>> objectList(const QJsonObject &object, QStringView key)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined())
        return QList<QJsonObject>{};
    if (!v.isArray())
        return std::nullopt;
    const QJsonArray array = v.toArray();
    QList<QJsonObject> out;
    out.reserve(array.size());
    for (const QJsonValue &e : array) {
        if (!e.isObject())
            return std::nullopt;
        out.append(e.toObject());
    }
    return out;
}

// True exactly when objectList would return a list, found without building that list.
bool isObjectList(const QJsonObject &object, QStringView key)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined())
        return true;
    if (!v.isArray())
        return false;
    const QJsonArray array = v.toArray();
    for (const auto e : array) {
        if (!e.isObject())
            return false;
    }
    return true;
}

QJsonArray toArray(const QList<QJsonObject> &objects)
{
    QJsonArray out;
    for (const QJsonObject &o : objects)
        out.append(o);
    return out;
}

// Counts UTF-8 bytes, not characters, and serialises the whole object on each call.
qint64 jsonSize(const QJsonObject &doc)
{
    return QJsonDocument(doc).toJson(QJsonDocument::Compact).size();
}

} // namespace QuorTableDoc
