/*
 * Keeps at most one of Qt's own translation catalogs installed. apply() compares the wanted
 * catalog's name with the recorded one and swaps translators only when the two differ. Translator
 * and name live in one static record and must change together, as the next comparison goes by the
 * name alone.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace {

struct Installed {
    std::unique_ptr<QTranslator> translator;
    QString name;
};

Installed &installedCatalog()
{
    static Installed installed;
    return installed;
}

} // namespace

QString QtTranslations::catalogName(NativeAppLanguage language)
{
    switch (language) {
    case NativeAppLanguage::english: return {};
    case NativeAppLanguage::chinese: return QStringLiteral("qtbase_zh_CN");
    case NativeAppLanguage::traditionalChinese: return QStringLiteral("qtbase_zh_TW");
    case NativeAppLanguage::japanese: return QStringLiteral("qtbase_ja");
    case NativeAppLanguage::german: return QStringLiteral("qtbase_de");
    case NativeAppLanguage::french: return QStringLiteral("qtbase_fr");
    case NativeAppLanguage::spanish: return QStringLiteral("qtbase_es");
    // Qt ships Portuguese as spoken in Brazil only; it reads far closer than English does.
    case NativeAppLanguage::portuguese: return QStringLiteral("qtbase_pt_BR");
    }
    return {};
}

QString QtTranslations::installed()
{
    return installedCatalog().name;
}

void QtTranslations::apply(NativeAppLanguage language)
{
    Installed &current = installedCatalog();
    const QString name = catalogName(language);
    // Two empty names match as well, so English over no catalog ends here. From German to English
    // an empty name meets "qtbase_de": the load is skipped and the old translator goes.
    if (name == current.name)
        return;
    auto next = std::make_unique<QTranslator>();
    // A machine without Qt's catalogs keeps Qt's English rather than another language's texts.
    const bool loaded = !name.isEmpty() && next->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (current.translator)
        QCoreApplication::removeTranslator(current.translator.get());
    current.translator.reset();
    // Stays empty after a failed load, so the next call for that language tries again.
    current.name.clear();
    if (!loaded)
        return;
    QCoreApplication::installTranslator(next.get());
    current.translator = std::move(next);
    current.name = name;
}
