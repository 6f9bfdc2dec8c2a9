#include "Store/ListChange.h"

#include <QSemaphore>
#include <QThreadPool>

#include <cstring>
#include <memory>
#include <mutex>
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

namespace {

// The two scans of a span, cut into runs that either thread takes next: a run of a
// scan is taken only while no mismatch is known before it, so the first mismatch of
// each is found as a single pass would find it, at the cost of at most a run per
// thread read past it.
struct SharedSpanScan {
    const QList<NativeLibraryItem> &before;
    const QList<NativeLibraryItem> &after;
    qsizetype common = 0; // rows both scans may reach
    qsizetype chunk = 0;
    std::mutex mutex;
    qsizetype next[2] = {0, 0};  // the next run's first distance, from the start and from the end
    qsizetype found[2] = {0, 0}; // the first mismatch known, or `common`

    // Whether the pair `distance` rows from the start (scan 0) or the end (scan 1) differs.
    bool differs(int scan, qsizetype distance) const
    {
        if (scan == 0)
            return !sameLibraryItem(before.at(distance), after.at(distance));
        return !sameLibraryItem(before.at(before.size() - 1 - distance), after.at(after.size() - 1 - distance));
    }

    void work()
    {
        for (;;) {
            int scan = -1;
            qsizetype from = 0;
            {
                const std::lock_guard lock(mutex);
                // The scan with less done first: the two meet wherever the change is.
                for (int s : {0, 1})
                    if (next[s] < found[s] && (scan < 0 || next[s] < next[scan]))
                        scan = s;
                if (scan < 0)
                    return;
                from = next[scan];
                next[scan] = std::min(from + chunk, common);
            }
            const qsizetype to = std::min(from + chunk, common);
            qsizetype distance = from;
            while (distance < to && !differs(scan, distance))
                ++distance;
            if (distance < to) {
                const std::lock_guard lock(mutex);
                found[scan] = std::min(found[scan], distance);
            }
        }
    }
};

} // namespace

ListChangeSpan changedLibrarySpan(const QList<NativeLibraryItem> &before, const QList<NativeLibraryItem> &after,
                                  qsizetype chunk)
{
    const qsizetype b = before.size(), a = after.size();
    const qsizetype common = std::min(a, b);
    chunk = std::max<qsizetype>(chunk, 1);
    if (common <= 2 * chunk || (b == a && before.constData() == after.constData()))
        return changedSpan(before, after, sameLibraryItem);
    auto scan = std::make_shared<SharedSpanScan>(before, after, common, chunk);
    scan->found[0] = scan->found[1] = common;
    // The helper may start late or not at all (the pool busy): this thread takes every
    // run left, and waits only for a run the helper is reading.
    auto finished = std::make_shared<QSemaphore>();
    const bool helped = QThreadPool::globalInstance()->tryStart([scan, finished] {
        scan->work();
        finished->release();
    });
    scan->work();
    if (helped)
        finished->acquire();
    ListChangeSpan span;
    span.head = scan->found[0];
    // The end's scan ran as far as the start's allowed it, or further: what a single
    // pass would have counted stops where the head begins.
    const qsizetype tail = std::min(scan->found[1], common - span.head);
    span.beforeEnd = b - tail;
    span.afterEnd = a - tail;
    return span;
}
