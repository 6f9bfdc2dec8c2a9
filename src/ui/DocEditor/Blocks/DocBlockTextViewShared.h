// What the block text view's source files share and nothing else needs: the
// character that stands for a mention chip inside the text.
#pragma once

#include <QChar>

namespace DocBlockTextViewShared {

constexpr QChar kObject = QChar::ObjectReplacementCharacter;

} // namespace DocBlockTextViewShared
