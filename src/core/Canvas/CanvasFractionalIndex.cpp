#include "CanvasFractionalIndex.h"

#include <cmath>

namespace {
constexpr QStringView kDigits = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kBase = 62;

int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'Z') return 10 + (u - u'A');
    if (u >= u'a' && u <= u'z') return 36 + (u - u'a');
    return -1;
}

QChar digitChar(int value)
{
    return kDigits.at(value);
}

// The smallest digit above a character that is not a digit, or nothing above "z".
std::optional<QChar> digitAbove(QChar c)
{
    for (int d = 0; d < kBase; ++d) {
        if (digitChar(d) > c) return digitChar(d);
    }
    return std::nullopt;
}

int integerLength(QChar head)
{
    const char16_t u = head.unicode();
    if (u >= u'a' && u <= u'z') return u - u'a' + 2;
    if (u >= u'A' && u <= u'Z') return u'Z' - u + 2;
    return 0;
}

const QString &smallestInteger()
{
    static const QString value = u'A' + QString(26, u'0');
    return value;
}

bool allDigits(QStringView text)
{
    for (QChar c : text) {
        if (digitValue(c) < 0) return false;
    }
    return true;
}

// The integer one above; nothing past the largest ("z" followed by 26 "z").
std::optional<QString> incrementInteger(const QString &x)
{
    QChar head = x.at(0);
    QString digits = x.mid(1);
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        const int d = digitValue(digits.at(i)) + 1;
        if (d < kBase) {
            digits[i] = digitChar(d);
            return head + digits;
        }
        digits[i] = u'0';
    }
    if (head == u'Z') return QStringLiteral("a0");
    if (head == u'z') return std::nullopt;
    const QChar next(head.unicode() + 1);
    if (next > u'a') digits.append(u'0');
    else digits.chop(1);
    return next + digits;
}

// A fraction between two fractions (upper open when absent); neither ends in "0".
QString midpoint(QStringView a, std::optional<QStringView> b)
{
    if (b) {
        qsizetype n = 0;
        while (n < b->size() && (n < a.size() ? a.at(n) : QChar(u'0')) == b->at(n)) ++n;
        if (n > 0) return b->left(n).toString() + midpoint(a.mid(qMin(n, a.size())), b->mid(n));
    }
    const int digitA = a.isEmpty() ? 0 : digitValue(a.at(0));
    const int digitB = b ? digitValue(b->at(0)) : kBase;
    if (digitB - digitA > 1) {
        // Halves round up, as the other clients' implementation rounds them.
        return QString(digitChar(int(std::floor(0.5 * (digitA + digitB) + 0.5))));
    }
    if (b && b->size() > 1) return b->left(1).toString();
    return digitChar(digitA) + midpoint(a.isEmpty() ? a : a.mid(1), std::nullopt);
}

// A fraction that sorts after any text (all of whose leading "z"s it keeps), or nothing when the
// text's first character that is not "z" lies above "z".
std::optional<QString> fractionAfter(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'z') continue;
        if (c > u'z') return std::nullopt;
        const int d = digitValue(c);
        QChar above = d >= 0 ? digitChar(d + 1) : *digitAbove(c);
        if (above == u'0') above = u'1'; // no trailing zero
        return text.left(i).toString() + above;
    }
    return text.toString() + midpoint(u"", std::nullopt);
}
}

namespace CanvasFractionalIndex {

bool isValidKey(const QString &key)
{
    if (key.isEmpty() || key == smallestInteger()) return false;
    const int length = integerLength(key.at(0));
    if (length == 0 || key.size() < length || !allDigits(QStringView(key).mid(1))) return false;
    return !(key.size() > length && key.endsWith(u'0'));
}

std::optional<QString> keyBetween(const std::optional<QString> &lower, const std::optional<QString> &upper)
{
    if ((lower && !isValidKey(*lower)) || (upper && !isValidKey(*upper))) return std::nullopt;
    if (lower && upper && *lower >= *upper) return std::nullopt;
    if (!lower) {
        if (!upper) return QStringLiteral("a0");
        const QString ib = upper->left(integerLength(upper->at(0)));
        const QStringView fb = QStringView(*upper).mid(ib.size());
        if (ib == smallestInteger()) return ib + midpoint(u"", fb);
        if (ib < *upper) return ib;
        // One below: the mirror of incrementInteger.
        QChar head = ib.at(0);
        QString digits = ib.mid(1);
        for (qsizetype i = digits.size() - 1; i >= 0; --i) {
            const int d = digitValue(digits.at(i)) - 1;
            if (d >= 0) {
                digits[i] = digitChar(d);
                return head + digits;
            }
            digits[i] = u'z';
        }
        if (head == u'a') return QStringLiteral("Zz");
        if (head == u'A') return std::nullopt;
        const QChar previous(head.unicode() - 1);
        if (previous < u'Z') digits.append(u'z');
        else digits.chop(1);
        return previous + digits;
    }
    const QString ia = lower->left(integerLength(lower->at(0)));
    const QStringView fa = QStringView(*lower).mid(ia.size());
    if (!upper) {
        const std::optional<QString> next = incrementInteger(ia);
        return next ? *next : ia + midpoint(fa, std::nullopt);
    }
    const QString ib = upper->left(integerLength(upper->at(0)));
    const QStringView fb = QStringView(*upper).mid(ib.size());
    if (ia == ib) return ia + midpoint(fa, fb);
    const std::optional<QString> next = incrementInteger(ia);
    if (!next) return std::nullopt;
    if (*next < *upper) return *next;
    return ia + midpoint(fa, std::nullopt);
}

std::optional<QString> keyAfter(const QString &text)
{
    if (isValidKey(text)) return keyBetween(text, std::nullopt);
    const QChar head = text.isEmpty() ? QChar(u'\0') : text.at(0);
    if (head > u'z') return std::nullopt;
    const int length = integerLength(head);
    if (length == 0) return QStringLiteral("a0"); // below "A", or between "Z" and "a"

    // Make an integer of the head's length that sorts after the text: pad a short one, lift
    // the first character that is not a digit, or carry past a prefix that cannot be lifted.
    auto validOrNext = [](const QString &integer) -> std::optional<QString> {
        return integer == smallestInteger() ? incrementInteger(integer) : std::optional<QString>(integer);
    };
    for (qsizetype j = 1; j < length; ++j) {
        if (j >= text.size()) return validOrNext(text.left(j) + QString(length - j, u'0'));
        const QChar c = text.at(j);
        if (digitValue(c) >= 0) continue;
        if (c > u'z') return incrementInteger(text.left(j) + QString(length - j, u'z'));
        return validOrNext(text.left(j) + *digitAbove(c) + QString(length - j - 1, u'0'));
    }
    const QString integer = text.left(length);
    if (const std::optional<QString> next = incrementInteger(integer)) return next;
    const std::optional<QString> fraction = fractionAfter(QStringView(text).mid(length));
    if (!fraction) return std::nullopt;
    return integer + *fraction;
}

} // namespace CanvasFractionalIndex
