#pragma once

#include "Texts/NativeLocalization.h"

#include <QString>
#include <exception>

// The detail line under the graph's load error. The backend client words its
// sentences in Chinese only; in any other interface language the line says what
// kind of failure it was in words of that language instead of showing Chinese.
QString graphLoadErrorDetail(const std::exception_ptr &error, NativeAppLanguage language);
