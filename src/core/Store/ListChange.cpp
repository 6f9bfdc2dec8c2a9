#include "Store/ListChange.h"

#include <cstring>
#include <tuple>

namespace {

struct SameField {
    bool operator()(const QString &x, const QString &y) const
    {
        return (x.size() == y.size() && x.constData() == y.constData()) || x == y;
    }
    bool operator()(const QUrl &x, const QUrl &y) const
    {
        return const_cast<QUrl &>(x).data_ptr() == const_cast<QUrl &>(y).data_ptr() || x == y;
    }
    bool operator()(const QDateTime &x, const QDateTime &y) const
    {
        // A copy holds the same bits (its short form or its shared data).
        return std::memcmp(static_cast<const void *>(&x), static_cast<const void *>(&y), sizeof(QDateTime)) == 0 || x == y;
    }
    template <class T> bool operator()(const std::optional<T> &x, const std::optional<T> &y) const
    {
        return x.has_value() == y.has_value() && (!x || (*this)(*x, *y));
    }
    template <class T> bool operator()(const T &x, const T &y) const { return x == y; }
};

// Every field of an item, in order: a field added to the item stops this binding
// compiling, and a field replaced is compared as what it now is, so the comparison
// cannot quietly miss one.
auto itemFields(const NativeLibraryItem &item)
{
    const auto &[a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q] = item;
    return std::tie(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q);
}

} // namespace

bool sameLibraryItem(const NativeLibraryItem &a, const NativeLibraryItem &b)
{
    if (&a == &b)
        return true;
    return std::apply(
        [&](const auto &...x) {
            return std::apply([&](const auto &...y) { return (SameField{}(x, y) && ...); }, itemFields(b));
        },
        itemFields(a));
}
