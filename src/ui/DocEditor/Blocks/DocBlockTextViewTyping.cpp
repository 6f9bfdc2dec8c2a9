// What typing does to the block: the text read back into the model, Markdown
// shortcuts, menu triggers, splitting at Return and the editor's queued edits.
#include "DocBlockTextView.h"

#include "DocBlockEditing.h"
#include "DocBlockStyle.h"
#include "DocBlockTextViewShared.h"
#include "DesignSystem/DS.h"
#include "Documents/Helpers/DocBlockTypography.h"

#include <QPointer>
#include <QTextDocumentFragment>
#include <QTimer>

using BlockType = DocBlockModel::BlockType;

using DocBlockTextViewShared::kObject;

// Code goes into code and clears the runs, so the model does not keep the text in both places. For
// other types monoMeansCode is passed on to the reader of the runs. The changed model is then
// handed to writeBlock.
void DocBlockTextView::readBack(bool monoMeansCode)
{
    DocBlockModel &block = m_inputs.block;
    if (block.type == BlockType::codeBlock) {
        block.code = plainText();
        block.inline_.clear();
    } else {
        block.inline_ = DocBlockTypography::runs(*document(), monoMeansCode);
    }
    if (m_callbacks.writeBlock) m_callbacks.writeBlock(block);
}

// The model is read back first, since the shortcuts and callbacks after it work from the current
// block. onChange gets true for ordinary typing and false when a Markdown shortcut changed the
// block. Changes made while m_programmatic is set are skipped, and their authors must update the
// model themselves.
void DocBlockTextView::textDidChange()
{
    if (m_programmatic) return;
    hidePreview();
    // Until the composition is committed the model stays as it was; only the height may need to
    // follow.
    if (m_composing) {
        reportHeight();
        return;
    }
    readBack(DocBlockStyle::monoMeansCode(m_inputs.block));
    if (m_inputs.block.type == BlockType::codeBlock) recolourCode();
    // The first shortcut that applies ends the search, so one change makes at most one conversion,
    // and no trigger is looked for after it.
    if (applyMarkdownPrefix() || applyInlineMarkdown()) {
        if (m_callbacks.onChange) m_callbacks.onChange(false);
    } else {
        if (m_callbacks.onChange) m_callbacks.onChange(true);
        detectTrigger();
    }
    reportHeight();
}

// The matcher sees everything before the caret, and on a match all of it is removed: with a
// two-character prefix and the caret at 2, characters 0 and 1 go and the rest becomes the new
// block's content.
bool DocBlockTextView::applyMarkdownPrefix()
{
    if (!convertsBlockType()) return false;
    const QTextCursor c = textCursor();
    const int caret = c.selectionStart();
    const QString text = plainText();
    if (caret < 1 || caret > text.size()) return false;
    const auto match = DocBlockEditing::matchPrefix(text.left(caret));
    if (!match || !DocBlockEditing::mayConvert(m_inputs.block, match->type)) return false;
    // Without the flag this removal would enter textDidChange again while the block is half
    // converted.
    m_programmatic = true;
    QTextCursor cut(document());
    cut.setPosition(0);
    cut.setPosition(caret, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    m_programmatic = false;
    DocBlockModel &block = m_inputs.block;
    // Read after the prefix is gone but before the block is converted and drawn again, so the
    // marks in the remaining text are kept.
    const DocInlineRuns runs = DocBlockTypography::runs(*document(), true);
    DocBlockEditing::applyPrefix(block, *match);
    if (match->type == BlockType::codeBlock) {
        // A code block takes only the plain text, so marks and formats are dropped here.
        block.code = plainText();
        block.inline_.clear();
    } else {
        block.inline_ = runs;
    }
    if (m_callbacks.writeBlock) m_callbacks.writeBlock(block);
    // The model has to be converted and written by now, because the look and the rendering below
    // are drawn from the new type.
    applyLook();
    m_programmatic = true;
    DocBlockStyle::renderBlock(*document(), block);
    ++m_renderCount;
    setCaret(textLength());
    m_programmatic = false;
    return true;
}

// Works only with the caret at the end of the text, so a closing delimiter typed in the middle
// converts nothing. For "**ab**" matched with a two-character delimiter, the inner text starts at
// 2 with length 2: characters 2 and 3 get the format, then 4 to 6 and 0 to 2 are cut, leaving
// "ab".
bool DocBlockTextView::applyInlineMarkdown()
{
    if (isCodeBlock()) return false;
    const QTextCursor c = textCursor();
    const QString text = plainText();
    if (c.hasSelection() || c.position() != text.size() || text.size() <= 2) return false;
    const auto m = DocBlockEditing::matchInline(text);
    if (!m) return false;
    m_programmatic = true;
    QTextCursor inner(document());
    inner.setPosition(m->innerStart);
    inner.setPosition(m->innerStart + m->innerLength, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    switch (m->mark) {
    case DocBlockEditing::Mark::Bold:
        f.setFontWeight(QFont::Bold);
        break;
    case DocBlockEditing::Mark::Strike:
        f.setFontStrikeOut(true);
        break;
    case DocBlockEditing::Mark::Code: {
        // Every font property comes from the mono font, so the merge does not leave the size or
        // weight of the surrounding text on the code.
        f.setFont(DocBlockStyle::monoFont(13), QTextCharFormat::FontPropertiesAll);
        f.setFontFixedPitch(true);
        f.setBackground(DS::surfaceRaised().current());
        break;
    }
    }
    // Merging changes only the properties set above, so a link or another mark already on the text
    // stays.
    inner.mergeCharFormat(f);
    QTextCursor cut(document());
    // The closing delimiter goes first: cutting the opening one would shift the text and make the
    // later positions wrong.
    cut.setPosition(int(text.size()) - m->delimiterLength);
    cut.setPosition(int(text.size()), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cut.setPosition(m->innerStart - m->delimiterLength);
    cut.setPosition(m->innerStart, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    setCaret(textLength());
    m_programmatic = false;
    // textDidChange skipped the edits above because of the flag, so the model is brought up to
    // date here.
    readBack(DocBlockStyle::monoMeansCode(m_inputs.block));
    return true;
}

// A caret at the start, a selection or a code block counts as no trigger. The end is reported on
// each such change, so onTriggerEnd must cope with being called when no trigger was open.
void DocBlockTextView::detectTrigger()
{
    const QTextCursor c = textCursor();
    std::optional<DocBlockEditing::Trigger> t;
    if (!isCodeBlock() && !c.hasSelection() && c.position() > 0) t = DocBlockEditing::matchTrigger(plainText(), c.position());
    if (t) {
        if (m_callbacks.onTrigger) m_callbacks.onTrigger(t->character, t->query, t->location, t->length);
    } else if (m_callbacks.onTriggerEnd) {
        m_callbacks.onTriggerEnd();
    }
}

// Copies the range into a scratch document so that the runs cover just that part. An empty or
// reversed range gives no runs, so a caret at the end of the text yields an empty tail.
DocInlineRuns DocBlockTextView::runsOf(int from, int to, bool monoMeansCode) const
{
    if (to <= from) return {};
    QTextCursor c(document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    QTextDocument part;
    QTextCursor(&part).insertFragment(c.selection());
    return DocBlockTypography::runs(part, monoMeansCode);
}

// With "cd" selected in "abcdef" the selection is 2 to 4, so the head is "ab" and the tail "ef".
// With no selection the two together hold the whole text.
std::pair<DocInlineRuns, DocInlineRuns> DocBlockTextView::headAndTail() const
{
    const QTextCursor c = textCursor();
    const int len = textLength();
    const int start = std::min(len, c.selectionStart());
    const int end = std::min(len, c.selectionEnd());
    return {runsOf(0, start, true), runsOf(end, len, true)};
}

// The document is not touched here. Both halves go to onEnter, which has to do the split; with the
// caret at 3 in "abcdef" it receives "abc" and "def".
void DocBlockTextView::splitBlock()
{
    const bool mono = DocBlockStyle::monoMeansCode(m_inputs.block);
    const int len = textLength();
    const int position = std::min(len, textCursor().selectionStart());
    const DocInlineRuns head = runsOf(0, position, mono);
    const DocInlineRuns tail = runsOf(position, len, mono);
    if (m_callbacks.onEnter) m_callbacks.onEnter(head, tail);
}

// The steps build on each other: the replacement is drawn first, the range is deleted from that
// new text, and a mention goes in where the range began. The model is written before focus and
// caret are set, and the callbacks come after that.
void DocBlockTextView::applyEdit(const DocPendingEdit &edit)
{
    if (edit.focusOnly) {
        QPointer<DocBlockTextView> self(this);
        // Focus waits for the next turn of the event loop. The edit is captured by value, since
        // the reference need not live that long.
        QTimer::singleShot(0, this, [self, edit] {
            // An edit the editor replaced or cleared meanwhile is dropped.
            if (!self || self->m_inputs.pendingEdit != edit) return;
            self->setFocus(Qt::OtherFocusReason);
            self->setCaret(int(std::min<qsizetype>(self->textLength(), edit.caret.value_or(0))));
            if (self->m_callbacks.onPendingEditDone) self->m_callbacks.onPendingEditDone(edit.token);
        });
        return;
    }
    DocBlockModel &block = m_inputs.block;
    m_programmatic = true;
    if (edit.replacement) {
        DocBlockModel shaped = block;
        shaped.inline_ = *edit.replacement;
        DocBlockStyle::renderRuns(*document(), *edit.replacement, DocBlockStyle::font(block),
                                  DocBlockStyle::blockFormat(shaped));
    }
    int len = textLength();
    const int location = int(std::clamp<qsizetype>(edit.deleteRange.location, 0, len));
    // The range is cut to the text: in ten characters, location 8 with length 5 deletes only the
    // last two.
    const int count = int(std::clamp<qsizetype>(edit.deleteRange.length, 0, len - location));
    QTextCursor c(document());
    if (count > 0) {
        c.setPosition(location);
        c.setPosition(location + count, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    if (edit.insertMention) {
        const QFont base = DocBlockStyle::font(block);
        // After deleting four characters at 5, the chip lands at 5 and the space at 6, so the
        // default caret is 7.
        c.setPosition(location);
        c.insertText(QString(kObject), DocBlockStyle::mentionFormat(*edit.insertMention, base));
        // The space gets a format of its own; with the chip's format it would count as part of an
        // object.
        QTextCharFormat space;
        space.setFont(base, QTextCharFormat::FontPropertiesAll);
        c.insertText(QStringLiteral(" "), space);
        // The block format is worked out from a copy whose only run is the new chip, because the
        // real model is not read back until later.
        DocBlockModel shaped = block;
        shaped.inline_ = {DocInline::mention(*edit.insertMention)};
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        all.setBlockFormat(DocBlockStyle::blockFormat(shaped));
    }
    m_programmatic = false;
    // An edit that only places the caret leaves the runs as the editor made them:
    // read back, runs the editor joined (Backspace at a block's start) would come
    // out as one, and that would be a second step of the history for a change the
    // user cannot see.
    const bool changesText = edit.replacement || count > 0 || edit.insertMention;
    if (changesText) {
        block.inline_ = DocBlockTypography::runs(*document(), DocBlockStyle::monoMeansCode(block));
        if (m_callbacks.writeBlock) m_callbacks.writeBlock(block);
    }
    if (!edit.leavesFocus) setFocus(Qt::OtherFocusReason);
    len = textLength();
    // After a mention put in, the caret stands past its chip and space, where typing goes on.
    const int caret = edit.caret             ? int(std::clamp<qsizetype>(*edit.caret, 0, len))
                      : edit.insertMention ? std::min(location + 2, len)
                      : edit.selectEnd     ? len
                                           : 0;
    m_programmatic = true;
    setCaret(caret);
    m_programmatic = false;
    if (changesText && m_callbacks.onChange) m_callbacks.onChange(false);
    // Reported even when the edit changed nothing, and only once text and caret are in place; the
    // token names the edit that is done.
    if (m_callbacks.onPendingEditDone) m_callbacks.onPendingEditDone(edit.token);
    reportHeight();
}

void DocBlockTextView::clearObjectTyping()
{
    // Typing right after a chip must not inherit the chip's object format.
    QTextCursor c = textCursor();
    if (c.hasSelection() || c.charFormat().objectType() == QTextFormat::NoObject) return;
    // With no selection this sets only the format for what is typed next; the chip keeps its own.
    c.setCharFormat(DocBlockStyle::baseFormat(m_inputs.block));
    // The earlier value is restored, not false, so a caller that had the flag set keeps its
    // protection.
    const bool was = m_programmatic;
    m_programmatic = true;
    setTextCursor(c);
    m_programmatic = was;
}

// Replaces any selection and uses the block's base format, so the new text takes no marks from its
// neighbours. The flag is not set here, so textDidChange does not skip the change.
void DocBlockTextView::insertAtCursor(const QString &text)
{
    QTextCursor c = textCursor();
    c.insertText(text, DocBlockStyle::baseFormat(m_inputs.block));
    setTextCursor(c);
}
