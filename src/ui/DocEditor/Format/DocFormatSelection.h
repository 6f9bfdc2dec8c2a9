/*
 * Says which stretch of text in which blocks a format change covers, and converts that to and from
 * the form the format rules take. Both conversions copy field by field, so a new field has to be
 * added to each.
 */
#pragma once

#include "DocEditor/DocEditorTypes.h"
#include "Documents/DocInlineFormat.h"

#include <QHash>
#include <QUuid>

// The ranges an inline format change applies to, by block.
struct DocFormatSelection {
    QUuid blockID;
    QHash<QUuid, DocTextRange> ranges;
    // The block whose row and text widget the bar is placed by; anchorRange is the part measured
    // there.
    QUuid anchorBlockID;
    DocTextRange anchorRange;

    // Lets the toolbar tell whether the editor's selection is still the one it stored.
    friend bool operator==(const DocFormatSelection &, const DocFormatSelection &) = default;

    // The same ranges in the form the format rules take.
    DocFormatRanges toRanges() const
    {
        DocFormatRanges r;
        r.blockID = blockID;
        for (auto it = ranges.cbegin(); it != ranges.cend(); ++it)
            r.ranges.insert(it.key(), {it->location, it->length});
        r.anchorBlockID = anchorBlockID;
        r.anchorRange = {anchorRange.location, anchorRange.length};
        return r;
    }
    static DocFormatSelection fromRanges(const DocFormatRanges &r)
    {
        DocFormatSelection s;
        s.blockID = r.blockID;
        for (auto it = r.ranges.cbegin(); it != r.ranges.cend(); ++it)
            s.ranges.insert(it.key(), {it->location, it->length});
        s.anchorBlockID = r.anchorBlockID;
        s.anchorRange = {r.anchorRange.location, r.anchorRange.length};
        return s;
    }
};
