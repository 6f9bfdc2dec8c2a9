#pragma once

// Choosing the interface language as a user does: Settings, the appearance page, the
// language list opened and walked with the keys.

#include "Journey.h"
#include "DesignSystem/SettingsSelect.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

namespace journey {

// Opens the settings on the page with the language list, from any language and from any
// page (the chat lies over the page it leaves in place, so Settings is always chosen); the
// settings open on their menu or on the page last shown.
[[nodiscard]] inline SettingsSelect *openLanguageList()
{
    const NativeAppLanguage current = NativeLocalization::currentLanguage();
    const QString settings = WorkspaceCopy::t(L::navSettings, current);
    const QString appearance = WorkspaceCopy::t(L::settingsAppearance, current);
    const auto shown = [] {
        return findShown<SettingsSelect>([](SettingsSelect *s) { return s->objectName() == QLatin1String("language"); });
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        clickNamed(settings);
        if (!QTest::qWaitFor([&] { return shown() || findNamed<QAbstractButton>(appearance); }, 3000))
            continue;
        settle(300);
        if (!shown())
            clickNamed(appearance);
        if (QTest::qWaitFor(shown, 3000))
            break;
    }
    settle(300);
    return shown();
}

// Chooses the language at `index` of the list with the keys; true once the interface speaks it.
[[nodiscard]] inline bool chooseLanguage(int index)
{
    SettingsSelect *select = openLanguageList();
    if (!select)
        return false;
    click(select);
    if (!QTest::qWaitFor([select] { return select->isOpen(); }, 3000))
        return false;
    key(Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        key(Qt::Key_Down);
    key(Qt::Key_Return);
    const NativeAppLanguage chosen = NativeAppLanguage::allCases().at(index);
    return QTest::qWaitFor([&] {
        return NativeLocalization::currentLanguage() == chosen &&
               findNamed<QWidget>(WorkspaceCopy::t(L::navSettings, chosen)) != nullptr;
    }, 5000);
}

} // namespace journey
