/*
 * Turns plain values (a navigation request, a clock reading, usage figures, a stored setting) into
 * the pages, labels, option lists and addresses the settings view shows. The functions share no
 * state and can be called in any order; the clock reading and the language come in as arguments.
 * An empty optional tells the caller to show the menu, leave a label out or open nothing. Option
 * values are what gets stored or sent to the backend, while their labels are only for display.
 */
#include "Settings/SettingsRules.h"

#include "AgentChat/AgentUsage.h"
#include "DesignSystem/LinkGate.h"
#include "Texts/AppCopy.h"

#include <QLocale>
#include <QTimeZone>

namespace SettingsRules {

std::optional<Subpage> pageFor(SettingsNavRequest request)
{
    switch (request) {
    case SettingsNavRequest::profile: return Subpage::profile;
    case SettingsNavRequest::account: return Subpage::account;
    case SettingsNavRequest::root: return std::nullopt;
    }
    // Reached only by a value outside the enumerators; it opens the menu too.
    return std::nullopt;
}

QString monthlyResetLabel(const QDateTime &now, NativeAppLanguage language)
{
    const QDateTime utc = now.toUTC();
    // Counting from the 1st keeps the result on a 1st, across a year's end too: 31 December gives
    // 1 December, then 1 January. The UTC date decides the month, so 31 March 20:00 at UTC−5 is
    // already April and gives 1 May.
    const QDate start(utc.date().year(), utc.date().month(), 1);
    const QDate reset = start.isValid() ? start.addMonths(1) : utc.date();
    const QLocale locale = language.locale();
    // Month and day as each language writes them ("Apr 1", "4月1日", "1. Apr.", "1 de abr.", "1 avr.").
    QString text;
    if (language == NativeAppLanguage::english)
        text = locale.toString(reset, QStringLiteral("MMM d"));
    else if (language == NativeAppLanguage::chinese || language == NativeAppLanguage::traditionalChinese
             || language == NativeAppLanguage::japanese)
        text = locale.toString(reset, QStringLiteral("M月d日"));
    else if (language == NativeAppLanguage::german)
        text = locale.toString(reset, QStringLiteral("d. MMM"));
    else if (language == NativeAppLanguage::portuguese)
        text = locale.toString(reset, QStringLiteral("d 'de' MMM"));
    else
        text = locale.toString(reset, QStringLiteral("d MMM"));
    return WorkspaceCopy::t(L::creditResetsOn, language).replace(QStringLiteral("{n}"), text);
}

std::optional<QString> windowLabel(const AgentCreditUsage &usage, NativeAppLanguage language)
{
    if (!usage.windowCreditLimit || *usage.windowCreditLimit < 1)
        return std::nullopt;
    const qint64 limit = *usage.windowCreditLimit;
    // A reported remainder is shown as it came. Only one worked out here is held at zero: limit
    // 200 with 230 used gives −30, shown as 0 / 200.
    qint64 remaining = usage.windowCreditsRemaining ? *usage.windowCreditsRemaining
                                                    : limit - usage.windowCreditsUsed.value_or(0);
    if (!usage.windowCreditsRemaining && remaining < 1)
        remaining = 0;
    QString label = WorkspaceCopy::t(L::creditWindow, language) + QStringLiteral(": ")
        + QString::number(remaining) + QStringLiteral(" / ") + QString::number(limit);
    if (const auto reset = agentUsageWindowResetDate(usage)) {
        // Local time, unlike the monthly reset, which goes by the UTC date.
        label += QStringLiteral(" · ")
            + WorkspaceCopy::t(L::creditWindowResetsAt, language)
                  .replace(QStringLiteral("{n}"), reset->toLocalTime().toString(QStringLiteral("HH:mm")));
    }
    return label;
}

QList<SettingsSelectOption> retentionOptions(std::optional<qint64> stored, NativeAppLanguage language)
{
    QList<qint64> days{7, 14, 30, 60, 90, 180};
    if (stored && !days.contains(*stored) && *stored > 0) {
        // The search needs the list in ascending order, and inserting at its result keeps it so:
        // 45 lands between 30 and 60, 365 at the end.
        auto at = std::lower_bound(days.begin(), days.end(), *stored);
        days.insert(at, *stored);
    }
    QList<SettingsSelectOption> options;
    const QString pattern = WorkspaceCopy::t(L::days, language);
    for (qint64 n : days)
        options.append({QVariant::fromValue(n), QString(pattern).replace(QStringLiteral("{n}"), QString::number(n))});
    return options;
}

QList<SettingsSelectOption> languageOptions()
{
    QList<SettingsSelectOption> options;
    for (const NativeAppLanguage language : NativeAppLanguage::allCases()) {
        QString name;
        // A language added to allCases() needs a case here, or its row has an empty label.
        switch (language) {
        case NativeAppLanguage::english: name = QStringLiteral("English"); break;
        case NativeAppLanguage::chinese: name = QStringLiteral("简体中文"); break;
        case NativeAppLanguage::traditionalChinese: name = QStringLiteral("繁體中文"); break;
        case NativeAppLanguage::japanese: name = QStringLiteral("日本語"); break;
        case NativeAppLanguage::german: name = QStringLiteral("Deutsch"); break;
        case NativeAppLanguage::french: name = QStringLiteral("Français"); break;
        case NativeAppLanguage::spanish: name = QStringLiteral("Español"); break;
        case NativeAppLanguage::portuguese: name = QStringLiteral("Português"); break;
        }
        options.append({language.rawValue(), name});
    }
    return options;
}

QList<SettingsSelectOption> themeOptions(NativeAppLanguage language)
{
    // The settings page saves these values and falls back to "system" when none is stored, so
    // renaming one would orphan saved choices.
    return {{QStringLiteral("system"), WorkspaceCopy::t(L::system, language)},
            {QStringLiteral("light"), WorkspaceCopy::t(L::light, language)},
            {QStringLiteral("dark"), WorkspaceCopy::t(L::dark, language)}};
}

std::optional<QUrl> siteAddress(const QString &host, const QString &path)
{
    if (host.trimmed().isEmpty())
        return std::nullopt;
    // The path must bring its own leading slash, or it would run into the host name. Strict mode
    // rejects malformed input instead of repairing it.
    const QUrl url(QStringLiteral("https://") + host + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace SettingsRules
