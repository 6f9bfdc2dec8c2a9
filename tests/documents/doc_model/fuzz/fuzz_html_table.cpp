// libFuzzer target: the pasted HTML table reader (own tag scanner, then the
// resource-free styled-text reader per cell).
#include "Documents/Helpers/DocClipboard.h"

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    DocClipboard::tableRowsFromHTML(html);
    DocClipboard::tableRowsFromHTML(QStringLiteral("<table><tr><td>") + html + QStringLiteral("</td><td>x</td></tr></table>"));
    return 0;
}
