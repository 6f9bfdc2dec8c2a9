#pragma once

#include "Backend/NativeModels.h"
#include "DesignSystem/SettingsSelect.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceTypes.h"

#include <QDateTime>
#include <optional>

// The settings pages' decisions that need no widget, kept apart so they can be
// checked against a fixed clock and language.
namespace SettingsRules {

enum class Subpage { updates, profile, account, later, search, connections, appearance };

// The page a request from elsewhere in the workspace opens; nothing means the menu.
std::optional<Subpage> pageFor(SettingsNavRequest request);

// "Resets Apr 1": the first day of next month in UTC, in the interface language.
QString monthlyResetLabel(const QDateTime &now, NativeAppLanguage language);

// "5-hour window: 120 / 200 · resets 14:30"; nothing without a usable window limit.
std::optional<QString> windowLabel(const AgentCreditUsage &usage, NativeAppLanguage language);

// The retention choices; a stored value outside them is offered too, so the
// select shows what the account really keeps instead of another figure.
QList<SettingsSelectOption> retentionOptions(std::optional<qint64> stored, NativeAppLanguage language);

// Interface languages under their own names; themes in the interface language.
QList<SettingsSelectOption> languageOptions();
QList<SettingsSelectOption> themeOptions(NativeAppLanguage language);

// "https://" + host + path; nothing when that is no web address.
std::optional<QUrl> siteAddress(const QString &host, const QString &path);

} // namespace SettingsRules
