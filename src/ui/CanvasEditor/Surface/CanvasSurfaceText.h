// The user-visible texts the canvas surface's files share, in the language the app shows now.
// Internal to the surface: the painting, pointer and editing files each read from it.
#pragma once

#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

namespace CanvasSurfaceText {

inline QString copyText(L key) { return WorkspaceCopy::t(key, NativeLocalization::currentLanguage()); }

} // namespace CanvasSurfaceText
