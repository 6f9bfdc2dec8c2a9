#pragma once

#include <QString>
#include <functional>

class QWidget;

// Prints Markdown text after the print dialog (opened without blocking):
// the text in a document that loads no resource, at the printer's page width.
// `done` gets whether anything was printed.
void docPrintMarkdown(const QString &markdown, QWidget *parent, std::function<void(bool printed)> done = {});
