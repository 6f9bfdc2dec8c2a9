#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QVariant>
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

// A list model over plain records that takes each new list a state object
// publishes and turns it into row-level changes: removals, moves, insertions and
// `dataChanged` for the rows whose record changed, matched by each record's key.
// A view bound to it keeps its selection, scroll position and editors across
// updates, because nothing is ever reset: the first fill is one insertion and
// clearing is one removal.
//
// `Rows` names the record's identity and its short title:
//
//     struct LibraryItemRows {
//         static QUuid key(const NativeLibraryItem &item) { return item.id; }
//         static QString title(const NativeLibraryItem &item) { return item.displayTitle(); }
//     };
//
// `Rows` may also give `sameKey(a, b)`, a quicker way to tell two records' keys equal
// (read for every row a change leaves in place).
//
// The key needs `==` and `qHash`; the record needs `==`. A key repeated within
// one list (a damaged snapshot) is matched by its occurrence, so a duplicate
// never confuses two rows.
//
// Cost for n rows: one pass over keys and records, O(n), changed or not; only
// the part between the first and last rows whose key moved is hashed. The rows
// are the model's own copy, never sharing the published list's data, so a
// change costs no copy of the whole list. Rows that changed place are found by
// a longest increasing run (O(n log n)); up to `moveLimit` of them move one by
// one (`rowsMoved`), more become one layout change that carries the persistent
// indexes (a sort or a shuffle), never a reset.
// Removed and inserted rows go out as one signal per contiguous run.

namespace RowList {
// The record itself as a QVariant, for delegates that paint more than the title.
inline constexpr int RecordRole = Qt::UserRole + 1;
// Above this many rows changing place at once, one layout change replaces the
// single moves, each of which costs a pass over the list.
inline constexpr qsizetype moveLimit = 32;
} // namespace RowList

template <class T, class Rows>
class RowListModel : public QAbstractListModel {
public:
    using Record = T;
    using Key = std::decay_t<decltype(Rows::key(std::declval<const T &>()))>;

    explicit RowListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const T &row = m_rows.at(index.row());
        if (role == Qt::DisplayRole)
            return Rows::title(row);
        if (role == RowList::RecordRole)
            return QVariant::fromValue(row);
        return {};
    }

    QHash<int, QByteArray> roleNames() const override
    {
        QHash<int, QByteArray> names = QAbstractListModel::roleNames();
        names.insert(RowList::RecordRole, QByteArrayLiteral("record"));
        return names;
    }

    // For C++ delegates: the record of a row in range.
    const T &record(int row) const { return m_rows.at(row); }
    const QList<T> &rows() const { return m_rows; }

    // Brings the rows to `next`, announcing each change as it is made: the
    // model is consistent with what was announced at every signal.
    void apply(const QList<T> &next)
    {
        const qsizetype oldCount = m_rows.size();
        const qsizetype newCount = next.size();

        if (oldCount == 0) {
            // Nothing to match, move or compare: the first fill is the new rows in one insertion.
            if (newCount == 0)
                return;
            beginInsertRows({}, 0, int(newCount - 1));
            m_rows = QList<T>(next.cbegin(), next.cend()); // its own copy, as every later change keeps
            endInsertRows();
            return;
        }

        // Keys that stay in place at both ends need no hashing.
        qsizetype head = 0;
        while (head < oldCount && head < newCount && sameKey(m_rows.at(head), next.at(head)))
            ++head;
        qsizetype tail = 0;
        while (tail < oldCount - head && tail < newCount - head
               && sameKey(m_rows.at(oldCount - 1 - tail), next.at(newCount - 1 - tail)))
            ++tail;
        const qsizetype oldEnd = oldCount - tail;
        const qsizetype newEnd = newCount - tail;

        if (head < oldEnd || head < newEnd) {
            // Each old row in the middle finds the new row that carries its key
            // (the k-th old occurrence of a key takes the k-th new one).
            const std::vector<qsizetype> match = matchMiddle(next, head, oldEnd, newEnd);
            std::vector<bool> kept(size_t(newEnd - head), false);
            std::vector<qsizetype> order; // new positions of the kept rows, in their current order
            order.reserve(match.size());
            for (qsizetype target : match)
                if (target >= 0) {
                    kept[size_t(target - head)] = true;
                    order.push_back(target);
                }
            removeUnmatched(match, head);
            reorder(order, head, newEnd - head);
            insertUnmatched(next, kept, head);
        }
        refreshChanged(next);
    }

private:
    static bool sameKey(const T &a, const T &b)
    {
        if constexpr (requires { Rows::sameKey(a, b); })
            return Rows::sameKey(a, b);
        else
            return Rows::key(a) == Rows::key(b);
    }

    std::vector<qsizetype> matchMiddle(const QList<T> &next, qsizetype head, qsizetype oldEnd, qsizetype newEnd) const
    {
        // key -> first unclaimed new position; `later` chains the positions of a repeated key.
        QHash<Key, qsizetype> first;
        first.reserve(newEnd - head);
        std::vector<qsizetype> later(size_t(newEnd - head), -1);
        for (qsizetype j = newEnd - 1; j >= head; --j) {
            auto it = first.find(Rows::key(next.at(j)));
            if (it == first.end()) {
                first.insert(Rows::key(next.at(j)), j);
            } else {
                later[size_t(j - head)] = *it;
                *it = j;
            }
        }
        std::vector<qsizetype> match(size_t(oldEnd - head), -1);
        for (qsizetype i = head; i < oldEnd; ++i) {
            auto it = first.find(Rows::key(m_rows.at(i)));
            if (it == first.end() || *it < 0)
                continue;
            match[size_t(i - head)] = *it;
            *it = later[size_t(*it - head)];
        }
        return match;
    }

    void removeUnmatched(const std::vector<qsizetype> &match, qsizetype head)
    {
        // From the end, so that the rows still to remove keep their numbers.
        qsizetype i = qsizetype(match.size()) - 1;
        while (i >= 0) {
            if (match[size_t(i)] >= 0) {
                --i;
                continue;
            }
            const qsizetype last = i;
            while (i >= 0 && match[size_t(i)] < 0)
                --i;
            const qsizetype firstRow = head + i + 1;
            beginRemoveRows({}, int(firstRow), int(head + last));
            m_rows.remove(firstRow, last - i);
            endRemoveRows();
        }
    }

    // Puts the kept middle rows (now at head.., holding new positions `order`)
    // into ascending order of their new positions.
    void reorder(std::vector<qsizetype> &order, qsizetype head, qsizetype span)
    {
        const std::vector<bool> stays = longestIncreasing(order);
        std::vector<qsizetype> movers;
        for (size_t k = 0; k < order.size(); ++k)
            if (!stays[k])
                movers.push_back(order[k]);
        if (movers.empty())
            return;
        if (qsizetype(movers.size()) > RowList::moveLimit) {
            relayout(order, head, span);
            return;
        }
        // Taking the movers by ascending new position, each one's predecessor
        // is already where it belongs: place the mover right after it.
        std::sort(movers.begin(), movers.end());
        for (qsizetype value : movers) {
            qsizetype from = -1;
            qsizetype after = -1; // position of the largest value below `value`
            for (size_t k = 0; k < order.size(); ++k) {
                if (order[k] == value)
                    from = qsizetype(k);
                else if (order[k] < value && (after < 0 || order[size_t(after)] < order[k]))
                    after = qsizetype(k);
            }
            const qsizetype to = after + 1; // before this row, counted before the move
            if (to == from || to == from + 1)
                continue;
            if (!beginMoveRows({}, int(head + from), int(head + from), {}, int(head + to)))
                continue;
            const qsizetype landing = to > from ? to - 1 : to;
            m_rows.move(head + from, head + landing);
            if (to > from)
                std::rotate(order.begin() + from, order.begin() + from + 1, order.begin() + landing + 1);
            else
                std::rotate(order.begin() + landing, order.begin() + from, order.begin() + from + 1);
            endMoveRows();
        }
    }

    void relayout(std::vector<qsizetype> &order, qsizetype head, qsizetype span)
    {
        // The rank of each kept row among the kept rows is its row after the
        // change; new positions are distinct and below head + span.
        std::vector<qsizetype> rank(size_t(span), -1);
        for (qsizetype value : order)
            rank[size_t(value - head)] = 0;
        std::vector<qsizetype> sorted;
        sorted.reserve(order.size());
        for (qsizetype v = 0; v < span; ++v)
            if (rank[size_t(v)] == 0) {
                rank[size_t(v)] = qsizetype(sorted.size());
                sorted.push_back(head + v);
            }
        const auto rankOf = [&](qsizetype value) { return rank[size_t(value - head)]; };

        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<qsizetype> byRank(order.size());
        for (size_t k = 0; k < order.size(); ++k)
            byRank[size_t(rankOf(order[k]))] = qsizetype(k);
        QList<T> placed;
        placed.reserve(m_rows.size());
        std::move(m_rows.begin(), m_rows.begin() + head, std::back_inserter(placed));
        for (qsizetype k : byRank)
            placed.append(std::move(m_rows[head + k]));
        std::move(m_rows.begin() + head + qsizetype(order.size()), m_rows.end(), std::back_inserter(placed));
        m_rows = std::move(placed);

        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &index : from) {
            const qsizetype k = index.row() - head;
            to.append(k >= 0 && k < qsizetype(order.size()) ? this->index(int(head + rankOf(order[size_t(k)])), index.column())
                                                            : index);
        }
        changePersistentIndexList(from, to);
        order = std::move(sorted);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    void insertUnmatched(const QList<T> &next, const std::vector<bool> &kept, qsizetype head)
    {
        // Ascending: every row before a run already sits at its new position.
        qsizetype j = 0;
        const qsizetype n = qsizetype(kept.size());
        while (j < n) {
            if (kept[size_t(j)]) {
                ++j;
                continue;
            }
            const qsizetype firstNew = j;
            while (j < n && !kept[size_t(j)])
                ++j;
            beginInsertRows({}, int(head + firstNew), int(head + j - 1));
            m_rows.insert(head + firstNew, j - firstNew, T{});
            std::copy(next.begin() + head + firstNew, next.begin() + head + j, m_rows.begin() + head + firstNew);
            endInsertRows();
        }
    }

    void refreshChanged(const QList<T> &next)
    {
        const qsizetype n = m_rows.size();
        qsizetype i = 0;
        while (i < n) {
            if (m_rows.at(i) == next.at(i)) {
                ++i;
                continue;
            }
            const qsizetype firstChanged = i;
            while (i < n && !(m_rows.at(i) == next.at(i))) {
                m_rows[i] = next.at(i);
                ++i;
            }
            emit dataChanged(index(int(firstChanged)), index(int(i - 1)));
        }
    }

    // Marks one longest strictly increasing subsequence: the rows that can stay.
    static std::vector<bool> longestIncreasing(const std::vector<qsizetype> &values)
    {
        const size_t n = values.size();
        std::vector<bool> stays(n, false);
        if (n == 0)
            return stays;
        std::vector<qsizetype> tails;         // index of the smallest tail of each length
        std::vector<qsizetype> before(n, -1); // the previous index in the run ending here
        for (size_t k = 0; k < n; ++k) {
            auto pos = std::lower_bound(tails.begin(), tails.end(), values[k],
                                        [&](qsizetype index, qsizetype v) { return values[size_t(index)] < v; });
            if (pos != tails.begin())
                before[k] = *(pos - 1);
            if (pos == tails.end())
                tails.push_back(qsizetype(k));
            else
                *pos = qsizetype(k);
        }
        for (qsizetype k = tails.back(); k >= 0; k = before[size_t(k)])
            stays[size_t(k)] = true;
        return stays;
    }

    QList<T> m_rows;
};
