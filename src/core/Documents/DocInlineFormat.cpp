/*
 * Works out which parts of which blocks a selection covers and rewrites the runs there with a new
 * format. A selection is first turned into per-block ranges, then a transform, built separately as
 * a small function on a run's format, is applied to each text run those ranges overlap. Positions
 * count UTF-16 units plus one per mention, and each step must count the same way or ranges would
 * drift. Formatting changes neither text nor unit count, so ranges stay valid after it.
 */
#include "DocInlineFormat.h"

#include <QUrl>
#include <algorithm>

// Built once on first use, so the returned reference stays valid for later callers. fromName
// searches this list, so a trait missing here could not be found by name.
const QList<DocFormatTrait> &DocFormatTraits::all()
{
    static const QList<DocFormatTrait> traits{DocFormatTrait::bold, DocFormatTrait::italic, DocFormatTrait::underline,
                                              DocFormatTrait::strike, DocFormatTrait::code};
    return traits;
}

QString DocFormatTraits::name(DocFormatTrait trait)
{
    switch (trait) {
    case DocFormatTrait::bold: return QStringLiteral("bold");
    case DocFormatTrait::italic: return QStringLiteral("italic");
    case DocFormatTrait::underline: return QStringLiteral("underline");
    case DocFormatTrait::strike: return QStringLiteral("strike");
    case DocFormatTrait::code: return QStringLiteral("code");
    }
    return {};
}

// Reverses name() by comparing against each trait, which keeps the spelling in one place. The
// match is case-sensitive. The call is qualified because the parameter hides the function.
std::optional<DocFormatTrait> DocFormatTraits::fromName(QStringView name)
{
    for (DocFormatTrait t : all())
        if (DocFormatTraits::name(t) == name)
            return t;
    return std::nullopt;
}

// Returns a pointer to the member, so get and set share one mapping and cannot disagree about
// which flag a trait means.
static bool DocRunFormat::*traitField(DocFormatTrait trait)
{
    switch (trait) {
    case DocFormatTrait::bold: return &DocRunFormat::bold;
    case DocFormatTrait::italic: return &DocRunFormat::italic;
    case DocFormatTrait::underline: return &DocRunFormat::underline;
    case DocFormatTrait::strike: return &DocRunFormat::strike;
    case DocFormatTrait::code: return &DocRunFormat::code;
    }
    return &DocRunFormat::bold;
}

bool DocFormatTraits::get(const DocRunFormat &format, DocFormatTrait trait) { return format.*traitField(trait); }
void DocFormatTraits::set(DocRunFormat &format, DocFormatTrait trait, bool on) { format.*traitField(trait) = on; }

// For runs "ab", a mention and "c" the count is 2 + 1 + 1 = 4.
qsizetype DocInlineFormat::unitCount(const DocInlineRuns &runs)
{
    qsizetype n = 0;
    for (const DocInline &run : runs)
        n += run.isMention() ? 1 : run.text.size();
    return n;
}

qsizetype DocInlineFormat::formatLength(const DocBlockModel &block)
{
    using T = DocBlockModel::BlockType;
    switch (block.type) {
    case T::codeBlock:
    case T::image:
    case T::divider:
    case T::table:
        return 0;
    default:
        return unitCount(block.inline_);
    }
}

// Takes the run by value and overwrites every format field, clearing those unset in f; the text is
// kept.
DocInline DocInlineFormat::withFormat(DocInline run, const DocRunFormat &f)
{
    run.bold = f.bold;
    run.italic = f.italic;
    run.underline = f.underline;
    run.strike = f.strike;
    run.code = f.code;
    run.link = f.link;
    run.textColor = f.textColor;
    run.backgroundColor = f.backgroundColor;
    return run;
}

std::optional<DocRunFormat> DocInlineFormat::selectionFormat(const QList<DocBlockModel> &blocks, const DocFormatRanges &selection)
{
    for (const DocBlockModel &block : blocks) {
        const auto it = selection.ranges.constFind(block.id);
        if (it == selection.ranges.constEnd())
            continue;
        const qsizetype lo = it->location, hi = it->end();
        qsizetype start = 0;
        for (const DocInline &run : block.inline_) {
            const qsizetype end = start + (run.isMention() ? 1 : run.text.size());
            // Both ranges are half-open, so merely touching is no overlap: a selection from 3 to 5
            // skips a run that ends at 3 and one that starts at 5.
            if (run.isText() && lo < end && start < hi)
                return DocRunFormat::of(run);
            start = end;
        }
    }
    return std::nullopt;
}

std::optional<DocFormatRanges> DocInlineFormat::makeSelection(const QList<DocBlockModel> &blocks, const QUuid &blockID,
                                                                 DocFormatRange selected, qsizetype textLength,
                                                                 std::optional<std::pair<DocFormatPoint, DocFormatPoint>> cross)
{
    QHash<QUuid, DocFormatRange> ranges;
    const qsizetype count = blocks.size();
    // The indices are checked against the current list because blocks.at() needs them in range.
    // Once they fit, this branch decides alone: if it yields no ranges, the view's own selection
    // is not tried.
    if (cross && cross->first.index >= 0 && cross->first.index < count && cross->second.index >= 0 && cross->second.index < count) {
        const DocFormatPoint low = cross->first, high = cross->second;
        {
            // With block lengths 5, 0 and 8, and a selection from offset 3 in the first to offset
            // 4 in the last, the ranges are {3, 2} for the first, none for the empty one and {0,
            // 4} for the last.
            const qsizetype n = formatLength(blocks.at(low.index));
            const qsizetype end = low.index == high.index ? std::min(high.offset, n) : n;
            if (low.offset < end)
                ranges.insert(blocks.at(low.index).id, {low.offset, end - low.offset});
        }
        for (qsizetype i = low.index + 1; i <= high.index; ++i) {
            const qsizetype n = formatLength(blocks.at(i));
            const qsizetype end = i == high.index ? std::min(high.offset, n) : n;
            // Leaves out blocks without formattable text, and a last block that the selection
            // enters only at offset 0.
            if (end >= 1)
                ranges.insert(blocks.at(i).id, {0, end});
        }
    } else if (selected.length >= 1 && selected.location >= 0 && selected.end() <= textLength) {
        const auto block = std::find_if(blocks.cbegin(), blocks.cend(), [&](const DocBlockModel &b) { return b.id == blockID; });
        if (block != blocks.cend() && formatLength(*block) >= 1)
            ranges.insert(blockID, selected);
    }
    if (ranges.isEmpty())
        return std::nullopt;
    DocFormatRanges sel;
    sel.blockID = blockID;
    sel.ranges = ranges;
    // The hash has no document order, so the anchor is found by walking the blocks.
    for (const DocBlockModel &b : blocks) {
        if (const auto it = ranges.constFind(b.id); it != ranges.constEnd()) {
            sel.anchorBlockID = b.id;
            sel.anchorRange = *it;
            break;
        }
    }
    // Ranges that reach only mention chips have no format to show or change, so they count as no
    // selection.
    if (!selectionFormat(blocks, sel))
        return std::nullopt;
    return sel;
}

// Splits runs but never joins them: neighbours that end up with equal formats stay separate.
DocInlineRuns DocInlineFormat::apply(const DocInlineRuns &runs, DocFormatRange range, const Transform &transform)
{
    DocInlineRuns out;
    // One continuous range can cut only at its two ends, so at most two runs are added.
    out.reserve(runs.size() + 2);
    qsizetype p = 0;
    for (const DocInline &run : runs) {
        if (run.isMention()) {
            p += 1;
            out.append(run);
            continue;
        }
        const qsizetype start = p, n = run.text.size();
        p += n;
        // Clips the range to this run's own offsets. For "hello" starting at 3 and a range at 5 of
        // length 10, lo is 2 and hi is min(12, 5) = 5, giving "he" and "llo" with no tail.
        const qsizetype lo = std::max<qsizetype>(range.location - start, 0);
        const qsizetype hi = std::min<qsizetype>(range.end() - start, n);
        if (lo >= hi) {
            out.append(run);
            continue;
        }
        // Mentions have already been passed over, so the format is dereferenced without a check.
        const DocRunFormat old = *DocRunFormat::of(run);
        DocRunFormat next = old;
        transform(next);
        // Without this test, setting a value the run already has would still cut it into pieces.
        if (next == old) {
            out.append(run);
            continue;
        }
        if (range.location - start >= 1) {
            DocInline head = run;
            head.text = run.text.left(lo);
            out.append(head);
        }
        DocInline middle = withFormat(run, next);
        middle.text = run.text.mid(lo, hi - lo);
        out.append(middle);
        if (hi < n) {
            DocInline tail = run;
            tail.text = run.text.mid(hi);
            out.append(tail);
        }
    }
    return out;
}

bool DocInlineFormat::apply(QList<DocBlockModel> &blocks, const DocFormatRanges &selection, const Transform &transform)
{
    bool changed = false;
    for (DocBlockModel &block : blocks) {
        const auto it = selection.ranges.constFind(block.id);
        if (it == selection.ranges.constEnd())
            continue;
        DocInlineRuns next = apply(block.inline_, *it, transform);
        // Comparing first leaves unaffected blocks untouched and makes the result tell whether
        // anything really changed.
        if (next != block.inline_) {
            block.inline_ = std::move(next);
            changed = true;
        }
    }
    return changed;
}

DocInlineFormat::Transform DocInlineFormat::toggle(DocFormatTrait trait)
{
    // The trait is captured by value, so the transform can outlive this call.
    return [trait](DocRunFormat &f) { DocFormatTraits::set(f, trait, !DocFormatTraits::get(f, trait)); };
}

QString DocInlineFormat::typedLink(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Only a bare web address gets a scheme: anything with one (mailto:, ftp://), or text
    // that is no address, is kept as typed.
    if (trimmed.isEmpty() || trimmed.contains(u"://") || trimmed.startsWith(u"mailto:", Qt::CaseInsensitive)
        || std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.isSpace(); }))
        return trimmed;
    const QString candidate = QStringLiteral("https://") + trimmed;
    const QUrl url(candidate, QUrl::StrictMode);
    // Lower case is used only for the checks; the returned candidate keeps the typed case.
    const QString host = url.host().toLower();
    if (!url.isValid() || host.isEmpty() || !host.contains(u'.') || host.startsWith(u'.') || host.endsWith(u'.'))
        return trimmed;
    return candidate;
}

DocInlineFormat::Transform DocInlineFormat::setLink(const QString &link)
{
    // Resolved once when the transform is built, so every run it is applied to gets the same
    // target.
    const QString trimmed = typedLink(link);
    return [trimmed](DocRunFormat &f) {
        if (trimmed.isEmpty())
            f.link.reset();
        else
            f.link = trimmed;
    };
}

DocInlineFormat::Transform DocInlineFormat::setColor(const std::optional<QString> &key, bool background)
{
    // The conditional picks the field itself, not a copy, so the assignment writes into f; an
    // empty key clears that field and leaves the other alone.
    return [key, background](DocRunFormat &f) { (background ? f.backgroundColor : f.textColor) = key; };
}

// Keys must match exactly, in lower case. For "k" the trait is empty and link is true, so callers
// must check trait before using it. The code trait has no key here.
std::optional<DocInlineFormat::ShortcutAction> DocInlineFormat::shortcutAction(QStringView key)
{
    if (key == u"b") return ShortcutAction{DocFormatTrait::bold, false};
    if (key == u"i") return ShortcutAction{DocFormatTrait::italic, false};
    if (key == u"u") return ShortcutAction{DocFormatTrait::underline, false};
    if (key == u"shift-s") return ShortcutAction{DocFormatTrait::strike, false};
    if (key == u"k") return ShortcutAction{std::nullopt, true};
    return std::nullopt;
}
