/*
 * Maps the many ways of writing a language name to one id, and that id to a display label. A fixed
 * table is the single source: on first use a hash is built from its ids, labels and aliases,
 * normalize() looks words up there, and label() goes through normalize() before searching the
 * table.
 */
#include "DocCodeLanguages.h"

#include <QHash>

namespace {

const QHash<QString, QString> &byKey()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        // A block with no language set reads as plain text.
        t.insert(QString(), QStringLiteral("text"));
        t.insert(QStringLiteral("plaintext"), QStringLiteral("text"));
        for (const auto &e : DocCodeLanguages::all()) {
            // Keys are stored in lower case to match what normalize() looks up. A repeated key
            // would replace the earlier one, so names must stay unique across entries.
            t.insert(e.id.toLower(), e.id);
            t.insert(e.label.toLower(), e.id);
            for (const QString &a : e.aliases) t.insert(a.toLower(), e.id);
        }
        return t;
    }();
    return table;
}

} // namespace

const QList<DocCodeLanguages::Entry> &DocCodeLanguages::all()
{
    // The dropdown adds its rows in this order.
    static const QList<Entry> entries = {
        {QStringLiteral("text"), QStringLiteral("Plain Text"), {}},
        {QStringLiteral("bash"), QStringLiteral("Bash / Shell"), {QStringLiteral("sh"), QStringLiteral("zsh"), QStringLiteral("shell")}},
        {QStringLiteral("c"), QStringLiteral("C"), {}},
        {QStringLiteral("cpp"), QStringLiteral("C++"), {}},
        {QStringLiteral("csharp"), QStringLiteral("C#"), {QStringLiteral("cs")}},
        {QStringLiteral("css"), QStringLiteral("CSS"), {}},
        {QStringLiteral("diff"), QStringLiteral("Diff"), {QStringLiteral("patch")}},
        {QStringLiteral("go"), QStringLiteral("Go"), {QStringLiteral("golang")}},
        {QStringLiteral("java"), QStringLiteral("Java"), {}},
        {QStringLiteral("javascript"), QStringLiteral("JavaScript"), {QStringLiteral("js")}},
        {QStringLiteral("json"), QStringLiteral("JSON"), {}},
        {QStringLiteral("kotlin"), QStringLiteral("Kotlin"), {QStringLiteral("kt")}},
        {QStringLiteral("markdown"), QStringLiteral("Markdown"), {QStringLiteral("md")}},
        {QStringLiteral("php"), QStringLiteral("PHP"), {}},
        {QStringLiteral("python"), QStringLiteral("Python"), {QStringLiteral("py")}},
        {QStringLiteral("ruby"), QStringLiteral("Ruby"), {QStringLiteral("rb")}},
        {QStringLiteral("rust"), QStringLiteral("Rust"), {QStringLiteral("rs")}},
        {QStringLiteral("sql"), QStringLiteral("SQL"), {}},
        {QStringLiteral("swift"), QStringLiteral("Swift"), {}},
        {QStringLiteral("typescript"), QStringLiteral("TypeScript"), {QStringLiteral("ts")}},
        {QStringLiteral("xml"), QStringLiteral("HTML / XML"), {QStringLiteral("html"), QStringLiteral("xhtml")}},
        {QStringLiteral("yaml"), QStringLiteral("YAML"), {QStringLiteral("yml")}},
    };
    return entries;
}

QString DocCodeLanguages::normalize(const QString &word)
{
    const QString key = word.trimmed().toLower();
    // The key doubles as the fallback: " Golang " becomes "golang" and then "go", while "Elixir"
    // is in no entry and comes back as "elixir".
    return byKey().value(key, key);
}

QString DocCodeLanguages::label(const QString &word)
{
    const QString id = normalize(word);
    for (const auto &e : all())
        if (e.id == id) return e.label;
    // Reached only for a word outside the table, which is then shown in its trimmed lower-case
    // form.
    return id;
}
