#pragma once

#include <QString>
#include <functional>

class QWidget;

// Prints Markdown text after the print dialog (opened without blocking):
// the text in a document that loads no resource, at the printer's page width.
// `done` gets whether anything was printed. False, with `error` saying why,
// when printing is not available.
bool docPrintMarkdown(const QString &markdown, QWidget *parent, std::function<void(bool printed)> done = {},
                      QString *error = nullptr);
