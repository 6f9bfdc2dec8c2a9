#pragma once

#include "Texts/NativeLocalization.h"

#include <QString>

// Qt's own texts (the file dialog, standard buttons, text field menus) in the
// interface language: Qt's translation catalog for that language is installed
// in place of the one before. English needs none.
class QtTranslations {
public:
    // Installs the catalog of `language`, or removes the installed one for
    // English; does nothing when that catalog is already in. Installing tells
    // every window (QEvent::LanguageChange).
    static void apply(NativeAppLanguage language);

    // The catalog's base name for `language` ("qtbase_de"), empty for English.
    static QString catalogName(NativeAppLanguage language);
    // The installed catalog's base name, empty when none is.
    static QString installed();
};
