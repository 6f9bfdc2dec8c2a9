#pragma once

#include <QString>
#include <optional>

// Stacking keys of blocks and elements, compared as plain text. New keys follow the fractional
// indexing scheme that other clients of the board schema use (base-62 digits, an integer part
// whose length the head letter gives, a fraction without trailing zero), so that "a9" is
// followed by "aA" rather than by "a10", which sorts before it.
namespace CanvasFractionalIndex {

bool isValidKey(const QString &key);

// A key strictly between two valid keys (either bound may be open); nothing when a bound is not
// a valid key, the bounds are out of order, or the key space is exhausted.
std::optional<QString> keyBetween(const std::optional<QString> &lower, const std::optional<QString> &upper);

// A valid key that sorts after the given text, whatever its form: stored canvases hold keys that
// the scheme rejects ("a10", "a-5", "b3"). Nothing when no valid key can sort after it (the text
// starts with a character above "z").
std::optional<QString> keyAfter(const QString &text);

} // namespace CanvasFractionalIndex
