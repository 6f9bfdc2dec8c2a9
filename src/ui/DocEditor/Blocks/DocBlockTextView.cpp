// The block text view's state: the row's inputs rendered into the text, code
// colours, the height it reports, and what it paints over the text edit.
#include "DocBlockTextView.h"

#include "DocCodeHighlight.h"
#include "DocCodeLanguages.h"

#include "DocBlockStyle.h"
#include "DocMentionPreview.h"
#include "DocEditor/Format/DocHighlightPainter.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTimer>
#include <cmath>

using BlockType = DocBlockModel::BlockType;

namespace {

// Decides whether a media or mention change calls for a new layout in setInputs; a block without
// chips, or without runs at all, skips it.
bool hasMention(const DocInlineRuns &runs)
{
    return std::any_of(runs.cbegin(), runs.cend(), [](const DocInline &r) { return r.isMention(); });
}

} // namespace

// The view neither scrolls nor picks its own height: text wraps at the widget's width, and the
// height that results goes out through onHeight. Nothing is rendered or reported until the first
// setInputs clears m_first.
DocBlockTextView::DocBlockTextView(QWidget *parent) : QTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setViewportMargins(0, 0, 0, 0);
    // The document's history is the editor's; the view's own would fight it.
    setUndoRedoEnabled(false);
    setAcceptRichText(true);
    setTabChangesFocus(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    setAttribute(Qt::WA_InputMethodEnabled);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without a margin the text starts at the viewport's corner, where paintEvent draws the
    // placeholder, and the document's height is that of its lines alone.
    document()->setDocumentMargin(0);

    m_chips = new DocMentionChipHandler(this);
    // The callback is looked up at each call, so the handler can be installed before setCallbacks
    // has run; until then a chip has no look.
    m_chips->setLookFor([this](const QString &id) -> std::optional<DocMentionChip::Look> {
        if (!m_callbacks.chipLook) return std::nullopt;
        return m_callbacks.chipLook(id);
    });
    m_chips->install(document());

    connect(this, &QTextEdit::textChanged, this, &DocBlockTextView::textDidChange);
    // Selection moves made by an open composition or by the view's own rendering are not the
    // user's and stay unreported.
    connect(this, &QTextEdit::selectionChanged, this, [this] {
        if (m_composing || m_programmatic) return;
        if (m_callbacks.onSelection) m_callbacks.onSelection(this);
    });
    connect(this, &QTextEdit::cursorPositionChanged, this, &DocBlockTextView::clearObjectTyping);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { reportHeight(); });
    // The block itself is unchanged here, so render would stop at its equal key; renderNow goes
    // straight to comparing formats, which do differ when a run's colour has changed.
    connect(&Theme::shared(), &Theme::changed, this, [this] {
        applyLook();
        // Palette colours of runs are baked into the text's formats.
        if (!m_composing && !m_first) renderNow();
    });
}

DocBlockTextView::~DocBlockTextView()
{
    // The panel is shared by all views, so it would outlive this one and stay on screen.
    DocMentionPreviewPanel::shared().hideNow();
}

QString DocBlockTextView::markdownMime()
{
    return QStringLiteral("text/markdown");
}

void DocBlockTextView::setCallbacks(Callbacks callbacks)
{
    m_callbacks = std::move(callbacks);
}

bool DocBlockTextView::isCodeBlock() const
{
    return m_inputs.block.type == BlockType::codeBlock;
}

// Goes by the display font, so it also holds for a box-drawing paragraph, which isCodeBlock does
// not cover.
bool DocBlockTextView::fixedPitchView() const
{
    return DocBlockStyle::font(m_inputs.block).fixedPitch();
}

QString DocBlockTextView::plainText() const
{
    return DocBlockStyle::plainText(*document());
}

int DocBlockTextView::textLength() const
{
    // Qt counts the closing paragraph separator as a character: "abc" has a count of 4 and length
    // 3, an empty document a count of 1 and length 0.
    return std::max(0, document()->characterCount() - 1);
}

DocTextRange DocBlockTextView::selectedRange() const
{
    const QTextCursor c = textCursor();
    // Start and length drop the direction, so a selection made backwards comes back from
    // selectRange with its caret at the end.
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

void DocBlockTextView::setSelectedRange(const DocTextRange &range)
{
    selectRange(int(range.location), int(range.length));
}

void DocBlockTextView::focusAt(std::optional<qsizetype> offset)
{
    setFocus(Qt::OtherFocusReason);
    // No offset means the start. An offset past the text is cut before narrowing to int, and
    // setCaret raises a negative one to 0.
    setCaret(int(std::min<qsizetype>(offset.value_or(0), textLength())));
}

qsizetype DocBlockTextView::offsetAt(const QPoint &point) const
{
    // The point is in the widget's coordinates, while cursorForPosition expects the viewport's.
    return std::clamp(cursorForPosition(viewport()->mapFrom(this, point)).position(), 0, textLength());
}

void DocBlockTextView::setCaret(int offset)
{
    QTextCursor c = textCursor();
    c.setPosition(std::clamp(offset, 0, textLength()));
    setTextCursor(c);
}

// Both ends are clamped, and the length counts from the clamped start: in a text of 10, location 8
// with length 5 selects 8 to 10, and location 12 leaves a bare caret at 10.
void DocBlockTextView::selectRange(int location, int length)
{
    const int len = textLength();
    const int from = std::clamp(location, 0, len);
    QTextCursor c = textCursor();
    c.setPosition(from);
    c.setPosition(std::clamp(from + length, 0, len), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

// Holds the block's fields whose change calls for a new render. Code counts in a code block only,
// so a change to it in another type renders nothing.
DocBlockTextView::RenderKey DocBlockTextView::renderKeyOf(const DocBlockModel &block)
{
    return {block.inline_, block.type, block.level,
            block.type == BlockType::codeBlock ? block.code : QString(), block.language, block.emoji};
}

void DocBlockTextView::applyLook()
{
    const DocBlockModel &block = m_inputs.block;
    QPalette p = palette();
    p.setColor(QPalette::Text, DocBlockStyle::baseInk(block).current());
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Highlight, DS::actionMuted().current());
    // The same ink as unselected text, so selecting changes only the background.
    p.setColor(QPalette::HighlightedText, DocBlockStyle::baseInk(block).current());
    setPalette(p);
    m_chips->setDark(Theme::shared().isDark());
    const QFont f = DocBlockStyle::font(block);
    // Runs at every update, so the costly part, a new layout and a reset typing format, waits for
    // a real font change. With a selection, setCharFormat would reformat the selected text instead
    // of the typing format, hence the check below.
    if (font() != f) {
        setFont(f);
        document()->setDefaultFont(f);
        document()->markContentsDirty(0, document()->characterCount());
        QTextCursor c = textCursor();
        if (!c.hasSelection()) {
            c.setCharFormat(DocBlockStyle::baseFormat(block));
            // The old value is restored rather than false, so a caller that has already set the
            // flag keeps it.
            const bool was = m_programmatic;
            m_programmatic = true;
            setTextCursor(c);
            m_programmatic = was;
        }
    }
}

// The order matters: look, queued text edit, render, focus, focus-only edit, then the cross-block
// paint, whose offsets are clamped to the text as it stands after the render.
void DocBlockTextView::setInputs(const Inputs &inputs)
{
    m_inputs = inputs;
    if (m_first) {
        m_first = false;
        applyLook();
        if (m_callbacks.registerTextView) m_callbacks.registerTextView(inputs.block.id, this);
        renderNow();
        m_lastMentionRevision = inputs.mentionRevision;
        m_lastMediaVersion = inputs.mediaVersion;
        // Measured and focused once the row has laid the view out.
        QTimer::singleShot(0, this, [this] {
            reportHeight();
            if (m_inputs.isActive && window()) setFocus(Qt::OtherFocusReason);
        });
    }
    // The text must not change under an open composition. The remembered versions, edit and active
    // state stay untouched, so the first update after it still sees them as new and catches up.
    if (m_composing) {
        viewport()->update();
        return;
    }
    // Typing keeps the format of the text it continues; only a new look of the
    // block (another type or level) resets it to the block's base.
    applyLook();
    viewport()->update();
    if (m_inputs.mediaVersion != m_lastMediaVersion || m_inputs.mentionRevision != m_lastMentionRevision) {
        m_lastMediaVersion = m_inputs.mediaVersion;
        m_lastMentionRevision = m_inputs.mentionRevision;
        // Chips read their displays when laid out and drawn: a new title needs a
        // new layout, never a rebuild of the text.
        if (hasMention(m_inputs.block.inline_)) document()->markContentsDirty(0, document()->characterCount());
    }
    // A text edit goes in before the render, a focus-only one after it. Each is remembered before
    // it is applied, so an equal edit handed in again is not applied twice.
    if (m_inputs.pendingEdit && !m_inputs.pendingEdit->focusOnly && m_inputs.pendingEdit != m_lastAppliedEdit) {
        m_lastAppliedEdit = m_inputs.pendingEdit;
        applyEdit(*m_inputs.pendingEdit);
    }
    render(false);
    // Focus is taken only when the block turns active, not at every update while it stays so.
    if (m_inputs.isActive != m_wasActive) {
        m_wasActive = m_inputs.isActive;
        if (m_inputs.isActive && window()) setFocus(Qt::OtherFocusReason);
    }
    if (m_inputs.pendingEdit && m_inputs.pendingEdit->focusOnly && m_inputs.pendingEdit != m_lastAppliedEdit) {
        m_lastAppliedEdit = m_inputs.pendingEdit;
        applyEdit(*m_inputs.pendingEdit);
    }
    applyCrossSelectionPaint();
}

void DocBlockTextView::render(bool)
{
    // While editing, the typed text leads and only a new revision renders. The key is not updated
    // on this path, so the first update after editing may differ from it and reach renderNow,
    // which leaves matching text alone.
    if (m_isEditing && m_inputs.renderRevision == m_lastRenderRevision) return;
    const bool revisionMoved = m_inputs.renderRevision != m_lastRenderRevision;
    m_lastRenderRevision = m_inputs.renderRevision;
    const RenderKey key = renderKeyOf(m_inputs.block);
    // A moved revision renders even for an equal key, because the view's text may have left the
    // block that was last rendered.
    if (!revisionMoved && m_lastRenderKey == key) return;
    renderNow();
    m_lastRenderKey = key;
}

// Renders into a scratch document first and replaces the live one only if the two differ, so an
// unneeded call costs neither selection nor layout.
void DocBlockTextView::renderNow()
{
    QTextDocument fresh;
    DocBlockStyle::renderBlock(fresh, m_inputs.block);
    if (DocBlockStyle::sameContent(fresh, *document())) return;
    const DocTextRange before = selectedRange();
    const int location = int(before.location);
    const int length = int(before.length);
    m_programmatic = true;
    DocBlockStyle::renderBlock(*document(), m_inputs.block);
    const int len = textLength();
    // Keeps the selection as far as the new text reaches: location 8 with length 4 in a text now
    // 10 long becomes 8 with length 2.
    const int from = std::min(len, location);
    selectRange(from, std::min(len - from, length));
    m_programmatic = false;
    ++m_renderCount;
    reportHeight();
    requestLongHighlight();
}

void DocBlockTextView::recolourCode()
{
    // Typing does not re-render the view, so the colours follow the code here,
    // in place: the text, the caret and the selection stay as they are.
    const DocBlockModel &block = m_inputs.block;
    if (DocCodeHighlight::isLong(block.code)) {
        requestLongHighlight();
        return;
    }
    const auto segments = DocCodeHighlight::shared().segments(block.code, DocCodeLanguages::normalize(block.language));
    // Without segments the whole code is one piece, so colours left from an earlier pass are still
    // replaced.
    const DocCodeSegments pieces = segments ? *segments : DocCodeSegments{{block.code, QString()}};
    QTextCharFormat base;
    base.setFont(DocBlockStyle::font(block), QTextCharFormat::FontPropertiesAll);
    base.setFontFixedPitch(true);
    const int length = textLength();
    m_programmatic = true;
    QTextCursor cursor(document());
    int at = 0;
    for (const DocCodeSegment &piece : pieces) {
        // Pieces follow each other without gaps: "int", " ", "x" cover 0 to 3, 3 to 4 and 4 to 5.
        // The end is capped because a position past the document's text is invalid.
        const int end = std::min(length, at + int(piece.text.size()));
        if (end > at) {
            QTextCharFormat f = base;
            const QColor colour = DocCodeHighlight::bucketColor(DocCodeHighlight::bucket(piece.cls));
            // A piece without a valid colour gets no foreground and shows the palette's text ink
            // set by applyLook.
            if (colour.isValid()) f.setForeground(colour);
            cursor.setPosition(at);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            cursor.setCharFormat(f);
        }
        at += int(piece.text.size());
    }
    m_programmatic = false;
}

void DocBlockTextView::requestLongHighlight()
{
    const DocBlockModel &block = m_inputs.block;
    if (block.type != BlockType::codeBlock || !DocCodeHighlight::isLong(block.code)) return;
    // Copies, since the block may have changed by the time the answer arrives and is compared with
    // them.
    const QString code = block.code;
    const QString language = DocCodeLanguages::normalize(block.language);
    bool known = false;
    DocCodeHighlight::shared().cached(code, language, &known);
    // The answer's renderNow comes back through here; a cached result ends that round instead of
    // asking again.
    if (known) return;
    DocCodeHighlight::shared().request(code, language, this, [this, code, language] {
        // Typing since the request makes the colours stale: leave them for the next render.
        const DocBlockModel &now = m_inputs.block;
        if (now.type == BlockType::codeBlock && now.code == code && DocCodeLanguages::normalize(now.language) == language)
            renderNow();
    });
}

// Rounded up so that no part of the last line is cut off: 51.2 gives 52. The lower bound keeps an
// empty block one line high.
qreal DocBlockTextView::neededHeight() const
{
    const qreal used = std::ceil(document()->documentLayout()->documentSize().height());
    return std::max(used, DocBlockStyle::lineHeight(m_inputs.block));
}

void DocBlockTextView::reportHeight()
{
    if (m_first) return;
    const qreal h = neededHeight();
    if (h == m_lastHeight) return;
    // Stored before the callback: if onHeight resizes the view, resizeEvent reports again and
    // stops at the equal height.
    m_lastHeight = h;
    if (m_callbacks.onHeight) m_callbacks.onHeight(h);
}

void DocBlockTextView::applyCrossSelectionPaint()
{
    // Starts empty at each update, so a block that has left the selection loses its old paint.
    QList<QTextEdit::ExtraSelection> paint;
    const auto &cross = m_inputs.crossSelection;
    const int index = m_inputs.blockIndex;
    if (cross && index >= cross->low.index && index <= cross->high.index) {
        const int len = textLength();
        int from = 0;
        int to = len;
        // With low at block 1, offset 3, and high at block 3, offset 2, block 1 is painted from 3
        // to its end, block 2 whole and block 3 from 0 to 2.
        if (cross->low.index == cross->high.index) {
            from = int(std::min<qsizetype>(len, cross->low.offset));
            to = int(std::min<qsizetype>(len, cross->high.offset));
        } else if (index == cross->low.index) {
            from = int(std::min<qsizetype>(len, cross->low.offset));
        } else if (index == cross->high.index) {
            to = int(std::min<qsizetype>(len, cross->high.offset));
        }
        if (to > from) {
            QTextEdit::ExtraSelection s;
            s.cursor = QTextCursor(document());
            s.cursor.setPosition(from);
            s.cursor.setPosition(to, QTextCursor::KeepAnchor);
            s.format.setBackground(DS::actionMuted().current());
            paint.append(s);
        }
    }
    // Extra selections never enter the text, so the runs stay as they are.
    setExtraSelections(paint);
}

void DocBlockTextView::paintEvent(QPaintEvent *event)
{
    // Painted first so the text lands on top; the transparent base and the unfilled viewport let
    // it show through.
    DocHighlightPainter::paintBehind(*this, event->rect());
    QTextEdit::paintEvent(event);
    // Composition text is not yet part of the document, so an empty count alone would draw the
    // hint beneath it.
    if (m_composing || m_inputs.placeholderHint.isEmpty() || document()->characterCount() > 1) return;
    QPainter p(viewport());
    QFont f = DocBlockStyle::font(m_inputs.block);
    f.setItalic(true);
    p.setFont(f);
    p.setPen(isCodeBlock() ? DocCodePanel::muted() : DS::tertiary().current());
    const qreal baseline = DocBlockStyle::lineBaseline(f, DocBlockStyle::lineHeight(m_inputs.block));
    const QString text = QFontMetricsF(f).elidedText(m_inputs.placeholderHint, Qt::ElideRight, viewport()->width());
    p.drawText(QPointF(0, baseline), text);
}

void DocBlockTextView::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // A new width wraps the lines anew, so the height is measured after the base class has laid
    // them out.
    reportHeight();
}
