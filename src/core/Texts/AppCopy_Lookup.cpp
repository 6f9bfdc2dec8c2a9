/*
 * Resolves a text key to the string for a given language. The built-in rows are gathered on first
 * use into two hashes, one for the connection texts and one for the rest. WorkspaceCopy::t finds
 * the key's row there, then asks the translation catalogs, and falls back to the row's own English
 * or Chinese. copy() does the same for the language currently set.
 */
#include "AppCopy_Rows.h"

namespace {

void addRows(QHash<L, CopyPair> &table, std::span<const CopyRow> rows)
{
    for (const CopyRow &row : rows) {
        // A key listed twice would silently lose one text; the tests hold every key to one row.
        Q_ASSERT(!table.contains(row.key));
        // QHash::insert replaces an existing value, so where asserts are compiled out the later
        // row wins.
        table.insert(row.key, CopyPair{QString::fromUtf16(row.en), QString::fromUtf16(row.zh)});
    }
}

// The sign-in gate keys are overridden by the entry catalog only.
std::optional<QString> gateCatalogKey(L key)
{
    switch (key) {
    case L::authConfig: return QStringLiteral("auth.gate.config");
    case L::authNetworkError: return QStringLiteral("auth.gate.network");
    case L::authRetry: return QStringLiteral("auth.gate.retry");
    default: return std::nullopt;
    }
}

} // namespace

const QHash<L, CopyPair> &AIConnectionCopy::table()
{
    static const QHash<L, CopyPair> table = [] {
        QHash<L, CopyPair> rows;
        rows.reserve(qsizetype(connectionCopyRows().size()));
        addRows(rows, connectionCopyRows());
        return rows;
    }();
    return table;
}

const QHash<L, CopyPair> &WorkspaceCopy::table()
{
    static const QHash<L, CopyPair> table = [] {
        const std::span<const CopyRow> parts[] = {
            shellCopyRows(), libraryGraphCanvasCopyRows(), trashSettingsCopyRows(), documentsAddCopyRows(),
            digestFoldersCopyRows(), tablesCopyRows(), assistantSignInCopyRows(), editorsPreviewsCopyRows(),
        };
        qsizetype count = 0;
        for (const auto &part : parts)
            count += qsizetype(part.size());
        QHash<L, CopyPair> rows;
        rows.reserve(count);
        for (const auto &part : parts)
            addRows(rows, part);
        return rows;
    }();
    return table;
}

QString copy(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

void WorkspaceCopy::readAheadInOtherLanguages(L key, NativeAppLanguage shown)
{
    // The keys `t` reads from another catalog than the workspace family's are not read ahead.
    if (AIConnectionCopy::table().contains(key) || gateCatalogKey(key))
        return;
    // Keeps this one key for the languages not shown, so a later t() in one of them finds the
    // workspace answer in memory.
    NativeLocalization::readWorkspaceKeyAhead(QStringLiteral("workspace.") + rawValue(key), shown);
}

QString WorkspaceCopy::t(L key, NativeAppLanguage language)
{
    const QHash<L, CopyPair> &connections = AIConnectionCopy::table();
    auto row = connections.constFind(key);
    if (row == connections.constEnd()) {
        row = table().constFind(key);
        // A key with no row in either table comes back as its raw name before any catalog is
        // asked, so a catalog entry alone is not enough.
        if (row == table().constEnd())
            return rawValue(key);
    }
    if (const auto gateKey = gateCatalogKey(key)) {
        if (auto text = NativeLocalization::entryTranslation(*gateKey, language))
            return *text;
        // Gate keys skip the catalogs keyed by English wording. Japanese has the API code "en" and
        // gets the English text here; zh-TW has "zh" and gets the Chinese one.
        return language.apiCode() == u"zh" ? row->zh : row->en;
    }
    if (auto text = NativeLocalization::workspaceTranslation(QStringLiteral("workspace.") + rawValue(key), language))
        return *text;
    return NativeLocalization::interfaceCopy(row->en, row->zh, language);
}
