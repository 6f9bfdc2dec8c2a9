#pragma once

#include "DocDocEditorModel.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <functional>
#include <optional>

// The on/off traits of a text run, in the order of the format toolbar's buttons.
enum class DocFormatTrait { bold, italic, underline, strike, code };

namespace DocFormatTraits {
const QList<DocFormatTrait> &all();
QString name(DocFormatTrait trait);
// Only the five names above; anything else is no trait.
std::optional<DocFormatTrait> fromName(QStringView name);
bool get(const DocRunFormat &format, DocFormatTrait trait);
void set(DocRunFormat &format, DocFormatTrait trait, bool on);
} // namespace DocFormatTraits

// A stretch of a block's text in storage units: UTF-16 units of text runs plus
// one unit per mention chip (the positions of the block's text view).
struct DocFormatRange {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    friend bool operator==(const DocFormatRange &, const DocFormatRange &) = default;
};

// The ranges a format change applies to: one per block taking part, never empty.
struct DocFormatRanges {
    QUuid blockID;                          // the block whose view reported it
    QHash<QUuid, DocFormatRange> ranges;
    QUuid anchorBlockID;                    // first block, in document order, with a range
    DocFormatRange anchorRange;
    friend bool operator==(const DocFormatRanges &, const DocFormatRanges &) = default;
};

// One end of a selection across blocks: a block index and an offset in it.
struct DocFormatPoint {
    qsizetype index = 0;
    qsizetype offset = 0;
};

namespace DocInlineFormat {

using Transform = std::function<void(DocRunFormat &)>;

qsizetype unitCount(const DocInlineRuns &runs);
// Code, image, divider and table blocks have no formattable text.
qsizetype formatLength(const DocBlockModel &block);

DocInline withFormat(DocInline run, const DocRunFormat &format);

// The format of the first text run the selection overlaps, in document order;
// none when it covers only mention chips.
std::optional<DocRunFormat> selectionFormat(const QList<DocBlockModel> &blocks, const DocFormatRanges &selection);

// What a selection in a block's text view (or across blocks, `low` never after
// `high`) formats. `textLength` is the view's length in storage units. A cross
// selection whose indices no longer fit falls back to the view's own range.
std::optional<DocFormatRanges> makeSelection(const QList<DocBlockModel> &blocks, const QUuid &blockID,
                                                DocFormatRange selected, qsizetype textLength,
                                                std::optional<std::pair<DocFormatPoint, DocFormatPoint>> cross);

// The runs with `transform` applied to each text run the range overlaps; an
// overlapped run is cut at UTF-16 offsets into the parts before, inside and
// after the range. Runs whose format does not change stay as they are.
DocInlineRuns apply(const DocInlineRuns &runs, DocFormatRange range, const Transform &transform);
// Applies to every block with a range; true when any block changed.
bool apply(QList<DocBlockModel> &blocks, const DocFormatRanges &selection, const Transform &transform);

// Each run flips its own value (a half-bold selection swaps halves).
Transform toggle(DocFormatTrait trait);
// Trimmed; an empty text removes the link. A bare web address ("example.com/page")
// becomes an https link, as an address typed anywhere else in the app does, so it
// opens like every other link instead of showing as plain text.
Transform setLink(const QString &link);
// The target a typed link text stands for: trimmed, with https:// before a bare web address.
QString typedLink(const QString &text);
// Text colour, or the highlight when `background`; none removes it.
Transform setColor(const std::optional<QString> &key, bool background);

// The editor's formatting keys ("b", "i", "u", "shift-s", "k").
struct ShortcutAction {
    std::optional<DocFormatTrait> trait;
    bool link = false;
};
std::optional<ShortcutAction> shortcutAction(QStringView key);

} // namespace DocInlineFormat
