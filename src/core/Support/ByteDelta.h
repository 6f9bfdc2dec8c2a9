#pragma once

#include <QByteArray>
#include <optional>

// One byte string written as the differences from another: runs copied from the base and the bytes
// the base lacks. Two encodings of nearly the same document share all but a few runs, so the delta
// of one against the other is a few hundred bytes where the document is a megabyte.
namespace ByteDelta {

// The delta that turns `base` into `target`.
QByteArray make(const QByteArray &base, const QByteArray &target);

// The target again, from the base the delta was made against; nothing when the delta is damaged
// or belongs to another base (its size and checksum are kept and compared).
std::optional<QByteArray> apply(const QByteArray &base, const QByteArray &delta);

} // namespace ByteDelta
