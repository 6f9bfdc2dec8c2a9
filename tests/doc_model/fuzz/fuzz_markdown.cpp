// libFuzzer target: Markdown import, export of the result and import again,
// the stored-tree conversions, and the pasted plain-text table readers.
#include "DocEditor/DocDocEditorModel.h"
#include "DocEditor/DocDocMarkdown.h"
#include "DocEditor/DocDocToMarkdown.h"
#include "DocEditor/DocInlineCodec.h"
#include "DocEditor/Helpers/DocClipboard.h"
#include "DocEditor/Helpers/DocEditorStats.h"
#include "DocEditor/Helpers/DocHeadingSections.h"

#include <cstddef>
#include <cstdint>

// Drives each conversion with the output of the one before, so later stages also see trees the
// importer built. Results are discarded: a finding is a crash, a hang or a sanitizer report, not a
// wrong value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Invalid UTF-8 becomes replacement characters, so arbitrary bytes still give a string to
    // parse.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    DocDocMarkdown::looksLikeMarkdown(text);
    const auto blocks = DocDocMarkdown::blocksFromMarkdown(text);
    const auto title = [](const QString &id) { return id; };
    const QString md = DocDocToMarkdown::convert(blocks, title);
    DocDocMarkdown::blocksFromMarkdown(md);
    const auto flat = DocBlockModel::fromStored(blocks);
    const auto stored = DocBlockModel::toStored(flat);
    DocBlockModel::fromStored(stored);
    DocDocStats::count(DocDocModel::plainText(flat));
    DocHeadingSections sections(flat);
    for (const auto &b : flat) {
        DocDocToMarkdown::inlineMarkdown(b.inline_, title);
        // The same arguments are used for every block, whatever the length of its text.
        DocDocModel::removing(1, 3, b.inline_);
    }
    DocClipboard::tableRowsFromPlainText(text);
    return 0;
}
