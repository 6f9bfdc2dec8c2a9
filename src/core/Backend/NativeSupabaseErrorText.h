#pragma once

#include "NativeSupabaseError.h"
#include "Texts/NativeLocalization.h"

// An error's sentence in a given interface language; `errorDescription()` gives it in the current one.
QString describeSupabaseError(const NativeSupabaseError &error, NativeAppLanguage language);
