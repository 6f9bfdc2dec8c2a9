#pragma once

#include <QString>

// Word count and reading time of a document's plain text or a sticker's text.
namespace DocDocStats {

struct Counts {
    int words = 0;
    int minutes = 1;
    friend bool operator==(const Counts &, const Counts &) = default;
};

// Each Hangul syllable, CJK ideograph and kana is a word; otherwise an ASCII
// letter or digit starts a word that apostrophes and hyphens continue.
// Reading time at 220 words a minute, at least one minute.
Counts count(const QString &text);

} // namespace DocDocStats
