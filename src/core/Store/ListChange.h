#pragma once

#include "Backend/NativeModels.h"

#include <QList>
#include <functional>

// The rows two versions of a list share at their start and at their end; what lies
// between (`before[head, beforeEnd)` became `after[head, afterEnd)`) is what changed.
struct ListChangeSpan {
    qsizetype head = 0;
    qsizetype beforeEnd = 0;
    qsizetype afterEnd = 0;
    qsizetype size() const { return (beforeEnd - head) + (afterEnd - head); }
    bool isEmpty() const { return size() == 0; }
    friend bool operator==(const ListChangeSpan &, const ListChangeSpan &) = default;
};

template <class T, class Same = std::equal_to<T>>
ListChangeSpan changedSpan(const QList<T> &before, const QList<T> &after, Same same = {})
{
    ListChangeSpan span;
    const qsizetype b = before.size(), a = after.size();
    if (b == a && before.constData() == after.constData()) { // one list shared by both
        span.beforeEnd = span.afterEnd = span.head = b;
        return span;
    }
    while (span.head < b && span.head < a && same(before.at(span.head), after.at(span.head)))
        ++span.head;
    qsizetype tail = 0;
    while (tail < b - span.head && tail < a - span.head && same(before.at(b - 1 - tail), after.at(a - 1 - tail)))
        ++tail;
    span.beforeEnd = b - tail;
    span.afterEnd = a - tail;
    return span;
}

// Whether two versions of a library item read the same, field by field over all of
// them: what `==` says, found sooner for the rows a change leaves alone, which are
// copies sharing their strings, addresses and dates (the bulk of the comparing on
// a large library).
bool sameLibraryItem(const NativeLibraryItem &a, const NativeLibraryItem &b);

// What `changedSpan(before, after, sameLibraryItem)` finds, with the comparing shared
// by this thread and one of the pool's: both lists are read from memory once, by two
// cores, instead of by one (a large library compared row by row costs the memory's
// speed, not the comparing). Each scan (from the start, from the end) is cut into runs
// of `chunk` rows taken in order; lists of up to two runs are compared here alone.
ListChangeSpan changedLibrarySpan(const QList<NativeLibraryItem> &before, const QList<NativeLibraryItem> &after,
                                  qsizetype chunk = 2048);

// One change of the store's library list, as its setter saw it: the list it
// replaced and the list it put in place (known by their storage, which whoever
// follows the store shares), and the rows that differ between them.
struct LibraryItemsChange {
    const NativeLibraryItem *before = nullptr;
    qsizetype beforeSize = -1;
    const NativeLibraryItem *after = nullptr;
    qsizetype afterSize = -1;
    ListChangeSpan span;

    // The span, when this change turned `before` into `after` (both lists as their
    // reader holds them), else none.
    std::optional<ListChangeSpan> between(const QList<NativeLibraryItem> &beforeList,
                                          const QList<NativeLibraryItem> &afterList) const
    {
        if (beforeList.constData() != before || beforeList.size() != beforeSize || afterList.constData() != after
            || afterList.size() != afterSize || before == after)
            return std::nullopt;
        return span;
    }
};

// How many times each of the store's folder, link and library lists has changed: what
// the folders' decoration was made from, told apart without comparing the lists.
struct ListVersions {
    quint64 folders = 0;
    quint64 links = 0;
    quint64 items = 0;
    friend bool operator==(const ListVersions &, const ListVersions &) = default;
};
