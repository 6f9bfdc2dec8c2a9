#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The languages a code block can be set to. Blocks store the canonical key;
// any label, alias or key in any case reads as that key, and a word that names
// no language is kept as its trimmed lower-case self.
namespace DocCodeLanguages {

struct Entry {
    QString id;
    QString label;
    QStringList aliases;
    friend bool operator==(const Entry &, const Entry &) = default;
};

const QList<Entry> &all();
QString normalize(const QString &word);
QString label(const QString &word);

} // namespace DocCodeLanguages
