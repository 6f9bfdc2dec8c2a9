// libFuzzer target: Markdown import, export of the result and import again,
// the stored-tree conversions, and the pasted plain-text table readers.
#include "Documents/DocDocEditorModel.h"
#include "Documents/DocDocMarkdown.h"
#include "Documents/DocDocToMarkdown.h"
#include "Documents/DocInlineCodec.h"
#include "Documents/Helpers/DocClipboard.h"
#include "Documents/Helpers/DocEditorStats.h"
#include "Documents/Helpers/DocHeadingSections.h"

#include <cstddef>
#include <cstdint>

// The results are thrown away: an input counts as a finding only when a call crashes, hangs or
// trips a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Invalid UTF-8 becomes replacement characters, so arbitrary bytes still give a string.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    DocDocMarkdown::looksLikeMarkdown(text);
    const auto blocks = DocDocMarkdown::blocksFromMarkdown(text);
    // Stands in for a title lookup by returning the id itself, so mentions export without any
    // store.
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
        // The fixed range is tried on runs of whatever length the input produced, including ones
        // too short to hold it.
        DocDocModel::removing(1, 3, b.inline_);
    }
    DocClipboard::tableRowsFromPlainText(text);
    return 0;
}
