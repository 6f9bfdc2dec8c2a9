#pragma once

#include "NativeDocBlocks.h"

#include <QString>
#include <QStringList>
#include <optional>

// The program's own line-oriented Markdown dialect to stored blocks: "#"
// headings, fenced code, dividers, pipe tables, quotes with alert markers
// (callouts), nested bullet/numbered/task lists, stand-alone images and
// paragraphs. Never fails.
namespace DocDocMarkdown {

QList<NativeDocBlock> blocksFromMarkdown(const QString &text);
// Whether pasted plain text has Markdown block syntax worth importing.
bool looksLikeMarkdown(const QString &text);

// Building blocks, exposed for the clipboard and for tests.
struct ListItemStart {
    bool ordered = false;
    bool task = false;
    bool checked = false;
    QString text;
};
std::optional<ListItemStart> listItemStart(QStringView line);
int indentWidth(QStringView line);
QStringList splitTableRow(QStringView trimmedLine);
bool isTableSeparator(QStringView line);
std::optional<NativeDocBlock> blockImage(QStringView trimmedLine);

struct Alert {
    QString emoji;
    QString backgroundColor;
};
// Lower-cased alert kind to its callout look.
const QMap<QString, Alert> &alerts();

} // namespace DocDocMarkdown
