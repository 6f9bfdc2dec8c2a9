#include "DocBlockTextView.h"

#include "DocCodeHighlight.h"
#include "DocCodeLanguages.h"

#include "DocBlockEditing.h"
#include "DocBlockStyle.h"
#include "DocDrops.h"
#include "DocMentionPreview.h"
#include "DocEditor/Format/DocHighlightPainter.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KeyMap.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/LinkGate.h"
#include "DesignSystem/Theme.h"
#include "Documents/DocDocMarkdown.h"
#include "Documents/DocDocToMarkdown.h"
#include "Documents/DocInlineCodec.h"
#include "Documents/Helpers/DocBlockTypography.h"
#include "Documents/Helpers/DocClipboard.h"
#include "Texts/NativeLocalization.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>
#include <cmath>

using BlockType = DocBlockModel::BlockType;

namespace {

constexpr QChar kObject = QChar::ObjectReplacementCharacter;

bool hasMention(const DocInlineRuns &runs)
{
    return std::any_of(runs.cbegin(), runs.cend(), [](const DocInline &r) { return r.isMention(); });
}

QImage swatch(const QColor &color)
{
    QImage image(QSize(14, 14) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(1, 1, 12, 12), 3, 3);
    p.fillPath(path, color);
    return image;
}

} // namespace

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
    document()->setDocumentMargin(0);

    m_chips = new DocMentionChipHandler(this);
    m_chips->setLookFor([this](const QString &id) -> std::optional<DocMentionChip::Look> {
        if (!m_callbacks.chipLook) return std::nullopt;
        return m_callbacks.chipLook(id);
    });
    m_chips->install(document());

    connect(this, &QTextEdit::textChanged, this, &DocBlockTextView::textDidChange);
    connect(this, &QTextEdit::selectionChanged, this, [this] {
        if (m_composing || m_programmatic) return;
        if (m_callbacks.onSelection) m_callbacks.onSelection(this);
    });
    connect(this, &QTextEdit::cursorPositionChanged, this, &DocBlockTextView::clearObjectTyping);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { reportHeight(); });
    connect(&Theme::shared(), &Theme::changed, this, [this] {
        applyLook();
        // Palette colours of runs are baked into the text's formats.
        if (!m_composing && !m_first) renderNow();
    });
}

DocBlockTextView::~DocBlockTextView()
{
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
    return std::max(0, document()->characterCount() - 1);
}

DocTextRange DocBlockTextView::selectedRange() const
{
    const QTextCursor c = textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

void DocBlockTextView::setSelectedRange(const DocTextRange &range)
{
    selectRange(int(range.location), int(range.length));
}

void DocBlockTextView::focusAt(std::optional<qsizetype> offset)
{
    setFocus(Qt::OtherFocusReason);
    setCaret(int(std::min<qsizetype>(offset.value_or(0), textLength())));
}

qsizetype DocBlockTextView::offsetAt(const QPoint &point) const
{
    return std::clamp(cursorForPosition(viewport()->mapFrom(this, point)).position(), 0, textLength());
}

void DocBlockTextView::setCaret(int offset)
{
    QTextCursor c = textCursor();
    c.setPosition(std::clamp(offset, 0, textLength()));
    setTextCursor(c);
}

void DocBlockTextView::selectRange(int location, int length)
{
    const int len = textLength();
    const int from = std::clamp(location, 0, len);
    QTextCursor c = textCursor();
    c.setPosition(from);
    c.setPosition(std::clamp(from + length, 0, len), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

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
    p.setColor(QPalette::HighlightedText, DocBlockStyle::baseInk(block).current());
    setPalette(p);
    m_chips->setDark(Theme::shared().isDark());
    const QFont f = DocBlockStyle::font(block);
    if (font() != f) {
        setFont(f);
        document()->setDefaultFont(f);
        document()->markContentsDirty(0, document()->characterCount());
        QTextCursor c = textCursor();
        if (!c.hasSelection()) {
            c.setCharFormat(DocBlockStyle::baseFormat(block));
            const bool was = m_programmatic;
            m_programmatic = true;
            setTextCursor(c);
            m_programmatic = was;
        }
    }
}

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
    if (m_inputs.pendingEdit && !m_inputs.pendingEdit->focusOnly && m_inputs.pendingEdit != m_lastAppliedEdit) {
        m_lastAppliedEdit = m_inputs.pendingEdit;
        applyEdit(*m_inputs.pendingEdit);
    }
    render(false);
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
    if (m_isEditing && m_inputs.renderRevision == m_lastRenderRevision) return;
    const bool revisionMoved = m_inputs.renderRevision != m_lastRenderRevision;
    m_lastRenderRevision = m_inputs.renderRevision;
    const RenderKey key = renderKeyOf(m_inputs.block);
    if (!revisionMoved && m_lastRenderKey == key) return;
    renderNow();
    m_lastRenderKey = key;
}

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
    const DocCodeSegments pieces = segments ? *segments : DocCodeSegments{{block.code, QString()}};
    QTextCharFormat base;
    base.setFont(DocBlockStyle::font(block), QTextCharFormat::FontPropertiesAll);
    base.setFontFixedPitch(true);
    const int length = textLength();
    m_programmatic = true;
    QTextCursor cursor(document());
    int at = 0;
    for (const DocCodeSegment &piece : pieces) {
        const int end = std::min(length, at + int(piece.text.size()));
        if (end > at) {
            QTextCharFormat f = base;
            const QColor colour = DocCodeHighlight::bucketColor(DocCodeHighlight::bucket(piece.cls));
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
    const QString code = block.code;
    const QString language = DocCodeLanguages::normalize(block.language);
    bool known = false;
    DocCodeHighlight::shared().cached(code, language, &known);
    if (known) return;
    DocCodeHighlight::shared().request(code, language, this, [this, code, language] {
        // Typing since the request makes the colours stale: leave them for the next render.
        const DocBlockModel &now = m_inputs.block;
        if (now.type == BlockType::codeBlock && now.code == code && DocCodeLanguages::normalize(now.language) == language)
            renderNow();
    });
}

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

void DocBlockTextView::textDidChange()
{
    if (m_programmatic) return;
    hidePreview();
    if (m_composing) {
        reportHeight();
        return;
    }
    readBack(DocBlockStyle::monoMeansCode(m_inputs.block));
    if (m_inputs.block.type == BlockType::codeBlock) recolourCode();
    if (applyMarkdownPrefix() || applyInlineMarkdown()) {
        if (m_callbacks.onChange) m_callbacks.onChange(false);
    } else {
        if (m_callbacks.onChange) m_callbacks.onChange(true);
        detectTrigger();
    }
    reportHeight();
}

bool DocBlockTextView::applyMarkdownPrefix()
{
    if (!convertsBlockType()) return false;
    const QTextCursor c = textCursor();
    const int caret = c.selectionStart();
    const QString text = plainText();
    if (caret < 1 || caret > text.size()) return false;
    const auto match = DocBlockEditing::matchPrefix(text.left(caret));
    if (!match || !DocBlockEditing::mayConvert(m_inputs.block, match->type)) return false;
    m_programmatic = true;
    QTextCursor cut(document());
    cut.setPosition(0);
    cut.setPosition(caret, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    m_programmatic = false;
    DocBlockModel &block = m_inputs.block;
    const DocInlineRuns runs = DocBlockTypography::runs(*document(), true);
    DocBlockEditing::applyPrefix(block, *match);
    if (match->type == BlockType::codeBlock) {
        block.code = plainText();
        block.inline_.clear();
    } else {
        block.inline_ = runs;
    }
    if (m_callbacks.writeBlock) m_callbacks.writeBlock(block);
    applyLook();
    m_programmatic = true;
    DocBlockStyle::renderBlock(*document(), block);
    ++m_renderCount;
    setCaret(textLength());
    m_programmatic = false;
    return true;
}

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
        f.setFont(DocBlockStyle::monoFont(13), QTextCharFormat::FontPropertiesAll);
        f.setFontFixedPitch(true);
        f.setBackground(DS::surfaceRaised().current());
        break;
    }
    }
    inner.mergeCharFormat(f);
    QTextCursor cut(document());
    cut.setPosition(int(text.size()) - m->delimiterLength);
    cut.setPosition(int(text.size()), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cut.setPosition(m->innerStart - m->delimiterLength);
    cut.setPosition(m->innerStart, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    setCaret(textLength());
    m_programmatic = false;
    readBack(DocBlockStyle::monoMeansCode(m_inputs.block));
    return true;
}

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

std::pair<DocInlineRuns, DocInlineRuns> DocBlockTextView::headAndTail() const
{
    const QTextCursor c = textCursor();
    const int len = textLength();
    const int start = std::min(len, c.selectionStart());
    const int end = std::min(len, c.selectionEnd());
    return {runsOf(0, start, true), runsOf(end, len, true)};
}

void DocBlockTextView::splitBlock()
{
    const bool mono = DocBlockStyle::monoMeansCode(m_inputs.block);
    const int len = textLength();
    const int position = std::min(len, textCursor().selectionStart());
    const DocInlineRuns head = runsOf(0, position, mono);
    const DocInlineRuns tail = runsOf(position, len, mono);
    if (m_callbacks.onEnter) m_callbacks.onEnter(head, tail);
}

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
    m_lastHeight = h;
    if (m_callbacks.onHeight) m_callbacks.onHeight(h);
}

void DocBlockTextView::applyCrossSelectionPaint()
{
    QList<QTextEdit::ExtraSelection> paint;
    const auto &cross = m_inputs.crossSelection;
    const int index = m_inputs.blockIndex;
    if (cross && index >= cross->low.index && index <= cross->high.index) {
        const int len = textLength();
        int from = 0;
        int to = len;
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

void DocBlockTextView::applyEdit(const DocPendingEdit &edit)
{
    if (edit.focusOnly) {
        QPointer<DocBlockTextView> self(this);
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
    const int count = int(std::clamp<qsizetype>(edit.deleteRange.length, 0, len - location));
    QTextCursor c(document());
    if (count > 0) {
        c.setPosition(location);
        c.setPosition(location + count, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    if (edit.insertMention) {
        const QFont base = DocBlockStyle::font(block);
        c.setPosition(location);
        c.insertText(QString(kObject), DocBlockStyle::mentionFormat(*edit.insertMention, base));
        QTextCharFormat space;
        space.setFont(base, QTextCharFormat::FontPropertiesAll);
        c.insertText(QStringLiteral(" "), space);
        DocBlockModel shaped = block;
        shaped.inline_ = {DocInline::mention(*edit.insertMention)};
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        all.setBlockFormat(DocBlockStyle::blockFormat(shaped));
    }
    m_programmatic = false;
    block.inline_ = DocBlockTypography::runs(*document(), DocBlockStyle::monoMeansCode(block));
    if (m_callbacks.writeBlock) m_callbacks.writeBlock(block);
    setFocus(Qt::OtherFocusReason);
    len = textLength();
    const int caret = edit.caret ? int(std::clamp<qsizetype>(*edit.caret, 0, len)) : edit.selectEnd ? len : 0;
    m_programmatic = true;
    setCaret(caret);
    m_programmatic = false;
    if (m_callbacks.onChange) m_callbacks.onChange(false);
    if (m_callbacks.onPendingEditDone) m_callbacks.onPendingEditDone(edit.token);
    reportHeight();
}

void DocBlockTextView::clearObjectTyping()
{
    // Typing right after a chip must not inherit the chip's object format.
    QTextCursor c = textCursor();
    if (c.hasSelection() || c.charFormat().objectType() == QTextFormat::NoObject) return;
    c.setCharFormat(DocBlockStyle::baseFormat(m_inputs.block));
    const bool was = m_programmatic;
    m_programmatic = true;
    setTextCursor(c);
    m_programmatic = was;
}

bool DocBlockTextView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the text edit would take for its own history, select all and
        // clipboard, and the format keys, go to the document instead of any
        // window shortcut.
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (mods == KeyMap::qtModifiers(KeyMap::Command)) {
            switch (key->key()) {
            case Qt::Key_Z: case Qt::Key_Y: case Qt::Key_A: case Qt::Key_B: case Qt::Key_I: case Qt::Key_U:
            case Qt::Key_K: case Qt::Key_S: case Qt::Key_C: case Qt::Key_X: case Qt::Key_V:
                event->accept();
                return true;
            default:
                break;
            }
        }
    }
    return QTextEdit::event(event);
}

bool DocBlockTextView::handleShortcut(QKeyEvent *event)
{
    if (m_composing || !window() || !hasFocus()) return false;
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods != KeyMap::qtModifiers(KeyMap::Command)) return false;
    if (event->key() < Qt::Key_A || event->key() > Qt::Key_Z) return false;
    const QString key = QString(QChar(u'a' + (event->key() - Qt::Key_A)));
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo.
    if ((key == u"z" || (key == u"y" && !shift)) && m_callbacks.historyAction) {
        m_callbacks.historyAction(shift || key == u"y");
        return true;
    }
    if (!m_callbacks.onFormatKey) return false;
    return m_callbacks.onFormatKey(shift ? QStringLiteral("shift-") + key : key, this);
}

bool DocBlockTextView::handleCommand(QKeyEvent *event)
{
    if (m_composing) return false;
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool plain = (mods & ~Qt::ShiftModifier) == Qt::NoModifier;
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;

    if (m_inputs.menuActive && plain && !shift) {
        std::optional<DocMenuKey> menuKey;
        if (key == Qt::Key_Down) menuKey = DocMenuKey::down;
        else if (key == Qt::Key_Up) menuKey = DocMenuKey::up;
        else if (isReturn) menuKey = DocMenuKey::enter;
        else if (key == Qt::Key_Escape) menuKey = DocMenuKey::escape;
        // An unconsumed key does what it does in text (Return inserts a line break).
        if (menuKey) return m_callbacks.onMenuKey && m_callbacks.onMenuKey(*menuKey);
    }
    if (event->matches(QKeySequence::Copy)) return m_callbacks.copyCrossBlock && m_callbacks.copyCrossBlock();
    if (event->matches(QKeySequence::Cut)) return cutCrossSelection();
    if (event->matches(QKeySequence::SelectAll)) {
        if (m_callbacks.selectAllDoc) m_callbacks.selectAllDoc();
        return true;
    }
    if (!plain) return false;
    if (isReturn) {
        // With a selection across blocks every Return only deletes it.
        if (m_callbacks.replaceCrossSelection && m_callbacks.replaceCrossSelection()) return true;
        if (shift && !isCodeBlock()) {
            // A line break that stays inside the block.
            insertAtCursor(QStringLiteral("\n"));
            return true;
        }
        if (isCodeBlock()) {
            const QString text = plainText();
            if (shift || textCursor().selectionStart() < text.size() || !text.endsWith(QStringLiteral("\n\n")))
                return false;
            if (m_callbacks.onExitCode) m_callbacks.onExitCode(true);
            return true;
        }
        splitBlock();
        return true;
    }
    if (key == Qt::Key_Delete && !shift && m_callbacks.replaceCrossSelection && m_callbacks.replaceCrossSelection())
        return true;
    if (key == Qt::Key_Backspace && !shift) {
        if (m_callbacks.replaceCrossSelection && m_callbacks.replaceCrossSelection()) return true;
        const QTextCursor c = textCursor();
        if (c.hasSelection() || c.position() != 0) return false;
        if (isCodeBlock() && !plainText().isEmpty()) return true;
        if (m_callbacks.onBackspaceAtStart) m_callbacks.onBackspaceAtStart();
        return true;
    }
    if (key == Qt::Key_Tab && !shift) {
        if (isCodeBlock()) insertAtCursor(QStringLiteral("  "));
        else if (m_callbacks.onIndent) m_callbacks.onIndent(1);
        return true;
    }
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && shift)) {
        if (!isCodeBlock() && m_callbacks.onIndent) m_callbacks.onIndent(-1);
        return true;
    }
    // Typing over a selection across blocks deletes it and drops the character.
    if (!event->text().isEmpty() && event->text().at(0).isPrint() && m_callbacks.replaceCrossSelection
        && m_callbacks.replaceCrossSelection())
        return true;
    return false;
}

void DocBlockTextView::keyPressEvent(QKeyEvent *event)
{
    if (handleShortcut(event) || handleCommand(event)) {
        event->accept();
        return;
    }
    // The history lives in the document; the view's own keys must not act.
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool DocBlockTextView::cutCrossSelection()
{
    if (!m_callbacks.copyCrossBlock || !m_callbacks.copyCrossBlock()) return false;
    if (m_callbacks.replaceCrossSelection) m_callbacks.replaceCrossSelection();
    return true;
}

void DocBlockTextView::inputMethodEvent(QInputMethodEvent *event)
{
    // Composed text over a selection across blocks deletes it and is dropped,
    // as a typed character is.
    const bool carriesText = !event->commitString().isEmpty() || !event->preeditString().isEmpty();
    if (!m_composing && carriesText && m_callbacks.replaceCrossSelection && m_callbacks.replaceCrossSelection()) {
        event->accept();
        return;
    }
    // The composition stays out of the model; its commit arrives as one change.
    m_composing = !event->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(event);
    viewport()->update();
}

void DocBlockTextView::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    m_isEditing = true;
    if (m_callbacks.onFocus) m_callbacks.onFocus();
}

void DocBlockTextView::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    // The context menu takes the focus only while it is open.
    if (event->reason() == Qt::PopupFocusReason) return;
    m_isEditing = false;
    if (m_callbacks.onBlur) m_callbacks.onBlur();
}

std::optional<QString> DocBlockTextView::mentionAt(const QPoint &pos, QRect *anchor) const
{
    const QPoint docPos = pos + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int hit = document()->documentLayout()->hitTest(docPos, Qt::FuzzyHit);
    if (hit < 0) return std::nullopt;
    for (int p : {hit, hit - 1}) {
        if (p < 0 || p >= textLength() || document()->characterAt(p) != kObject) continue;
        QTextCursor c(document());
        c.setPosition(p);
        c.setPosition(p + 1, QTextCursor::KeepAnchor);
        const QTextCharFormat f = c.charFormat();
        if (f.objectType() != DocBlockTypography::MentionObjectType) continue;
        const QTextBlock b = document()->findBlock(p);
        const QTextLayout *layout = b.layout();
        if (!layout) continue;
        const QTextLine line = layout->lineForTextPosition(p - b.position());
        if (!line.isValid()) continue;
        const QPointF origin = document()->documentLayout()->blockBoundingRect(b).topLeft();
        const qreal x0 = line.cursorToX(p - b.position());
        const qreal x1 = line.cursorToX(p + 1 - b.position());
        const QRectF r(origin.x() + x0, origin.y() + line.y(), x1 - x0, line.height());
        if (!r.contains(docPos)) continue;
        if (anchor) {
            const QRect inViewport = r.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value()).toAlignedRect();
            *anchor = QRect(viewport()->mapTo(window(), inViewport.topLeft()), inViewport.size());
        }
        return f.stringProperty(DocBlockTypography::MentionItemIdProperty);
    }
    return std::nullopt;
}

std::optional<QString> DocBlockTextView::anchorAt(const QPoint &pos) const
{
    const QString href = QTextEdit::anchorAt(pos);
    if (href.isEmpty()) return std::nullopt;
    return href;
}

void DocBlockTextView::hidePreview()
{
    DocMentionPreviewPanel::shared().hideNow();
}

void DocBlockTextView::mousePressEvent(QMouseEvent *event)
{
    // A right press opens the menu over the selection; it must not end it.
    if (event->button() == Qt::RightButton) {
        hidePreview();
        QTextEdit::mousePressEvent(event);
        return;
    }
    if (m_callbacks.onMouseDown) m_callbacks.onMouseDown();
    hidePreview();
    m_pressOffset = cursorForPosition(event->position().toPoint()).position();
    m_pressedChip = event->button() == Qt::LeftButton ? mentionAt(event->position().toPoint()) : std::nullopt;
    m_multiClick = false;
    QTextEdit::mousePressEvent(event);
}

void DocBlockTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_multiClick = true;
    QTextEdit::mouseDoubleClickEvent(event);
}

void DocBlockTextView::mouseReleaseEvent(QMouseEvent *event)
{
    QTextEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    const bool click = !textCursor().hasSelection() && !m_multiClick;
    if (m_pressedChip && click && mentionAt(pos) == m_pressedChip) {
        const QString id = *m_pressedChip;
        m_pressedChip.reset();
        const auto look = m_callbacks.chipLook ? m_callbacks.chipLook(id) : std::nullopt;
        // A chip of a missing or trashed item opens nothing.
        if (!(look && look->unavailable) && m_callbacks.onOpenMention) m_callbacks.onOpenMention(id);
        return;
    }
    m_pressedChip.reset();
    if (click) {
        if (const auto href = anchorAt(pos)) {
            // Stored links are not filtered: the document's link rule decides at the click.
            if (const auto safe = docSafeLinkHref(*href)) {
                const QUrl url(*safe);
                if (LinkGate::isWebAddress(url)) LinkGate::openInBrowser(url);
                else if (url.scheme().compare(u"mailto", Qt::CaseInsensitive) == 0) QDesktopServices::openUrl(url);
            }
        }
    }
    if (!m_multiClick && !m_composing && window() && m_callbacks.onDragCommit) {
        const QPoint windowPoint = viewport()->mapTo(window(), pos);
        m_callbacks.onDragCommit(std::min(std::max(0, m_pressOffset), textLength()), windowPoint);
    }
}

void DocBlockTextView::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
    if (event->buttons() != Qt::NoButton) return;
    QRect anchor;
    const auto id = mentionAt(event->position().toPoint(), &anchor);
    if (!id || !window() || !m_callbacks.previewContent) {
        hidePreview();
        return;
    }
    if (const auto content = m_callbacks.previewContent(*id))
        DocMentionPreviewPanel::shared().hover(*content, anchor, window());
    else
        hidePreview();
}

void DocBlockTextView::leaveEvent(QEvent *event)
{
    hidePreview();
    QTextEdit::leaveEvent(event);
}

void DocBlockTextView::wheelEvent(QWheelEvent *event)
{
    hidePreview();
    // The block never scrolls itself; the document's scroll area does.
    event->ignore();
}

void DocBlockTextView::hideEvent(QHideEvent *event)
{
    hidePreview();
    QTextEdit::hideEvent(event);
}

void DocBlockTextView::contextMenuEvent(QContextMenuEvent *event)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The document's own edit commands: they act on a selection across blocks
    // as the keys do, which the text edit's stock menu cannot see.
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    const auto title = [language](const QString &english) {
        return NativeLocalization::translation(english, language).value_or(english);
    };
    const bool crossSelection = m_inputs.crossSelection.has_value();
    const bool selected = crossSelection || textCursor().hasSelection();
    const bool editable = !isReadOnly();
    QPointer<DocBlockTextView> self(this);
    QAction *cut = menu->addAction(title(QStringLiteral("Cut")), this, [self] {
        if (self && !self->cutCrossSelection()) self->cut();
    });
    cut->setShortcut(QKeySequence::Cut);
    cut->setEnabled(selected && editable);
    QAction *copy = menu->addAction(title(QStringLiteral("Copy")), this, [self] {
        if (!self) return;
        if (!(self->m_callbacks.copyCrossBlock && self->m_callbacks.copyCrossBlock())) self->copy();
    });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(selected);
    QAction *paste = menu->addAction(title(QStringLiteral("Paste")), this, [self] {
        if (self) self->paste();
    });
    paste->setShortcut(QKeySequence::Paste);
    paste->setEnabled(editable && canPaste());
    menu->addSeparator();
    QAction *all = menu->addAction(title(QStringLiteral("Select All")), this, [self] {
        if (!self) return;
        if (self->m_callbacks.selectAllDoc && !self->m_composing) self->m_callbacks.selectAllDoc();
        else self->selectAll();
    });
    all->setShortcut(QKeySequence::SelectAll);
    if (const auto &config = m_inputs.calloutColor) {
        auto *colours = new QMenu(config->title, menu);
        const bool dark = Theme::shared().isDark();
        for (const auto &entry : config->entries) {
            QAction *action = colours->addAction(entry.label);
            action->setCheckable(true);
            action->setChecked(entry.current);
            const QString lookup = entry.key == u"default" ? QStringLiteral("gray") : entry.key;
            if (const auto c = TextColorPalette::color(lookup, true))
                action->setIcon(QIcon(QPixmap::fromImage(swatch(c->resolve(dark)))));
            const QString key = entry.key;
            const auto onPick = config->onPick;
            connect(action, &QAction::triggered, this, [onPick, key] {
                if (onPick) onPick(key);
            });
        }
        menu->addSeparator();
        menu->addMenu(colours);
    }
    // No nested event loop: the menu answers through its actions.
    menu->popup(event->globalPos());
}

void DocBlockTextView::paintEvent(QPaintEvent *event)
{
    DocHighlightPainter::paintBehind(*this, event->rect());
    QTextEdit::paintEvent(event);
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
    reportHeight();
}

QString DocBlockTextView::mentionTitle(const QString &itemId) const
{
    if (!m_callbacks.chipLook) return {};
    const auto look = m_callbacks.chipLook(itemId);
    return look ? look->title : QString();
}

QMimeData *DocBlockTextView::createMimeDataFromSelection() const
{
    auto *mime = new QMimeData;
    const QTextCursor c = textCursor();
    if (!c.hasSelection()) return mime;
    // Chips leave as their titles, not as object characters.
    QString plain;
    for (int p = c.selectionStart(); p < c.selectionEnd(); ++p) {
        const QChar ch = document()->characterAt(p);
        if (ch == kObject) {
            QTextCursor one(document());
            one.setPosition(p);
            one.setPosition(p + 1, QTextCursor::KeepAnchor);
            plain += mentionTitle(one.charFormat().stringProperty(DocBlockTypography::MentionItemIdProperty));
        } else if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator) {
            plain += u'\n';
        } else {
            plain += ch;
        }
    }
    mime->setText(plain);
    QString markdown;
    if (fixedPitchView()) {
        markdown = plain;
    } else {
        QPointer<const DocBlockTextView> self(this);
        markdown = DocDocToMarkdown::inlineMarkdown(runsOf(c.selectionStart(), c.selectionEnd(), true),
                                                    [self](const QString &id) {
                                                        return self ? self->mentionTitle(id) : QString();
                                                    });
    }
    mime->setData(markdownMime(), markdown.toUtf8());
    if (!fixedPitchView()) {
        const DocBlockModel copied(BlockType::paragraph, runsOf(c.selectionStart(), c.selectionEnd(), true));
        mime->setData(DocClipboard::blocksMime(), DocClipboard::blocksData(DocBlockModel::toStored({copied})));
    }
    return mime;
}

bool DocBlockTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasImage() || source->hasText() || source->hasHtml();
}

void DocBlockTextView::insertFromMimeData(const QMimeData *source)
{
    if (!source) return;
    if (m_callbacks.replaceCrossSelection && m_callbacks.replaceCrossSelection()) return;
    if (fixedPitchView()) {
        insertAtCursor(source->text());
        return;
    }
    if (const auto copied = DocClipboard::blocksFromData(source->data(DocClipboard::blocksMime()))) {
        // A copy from a document: text within one block joins the text at the
        // caret; several blocks stay blocks.
        const QList<DocBlockModel> blocks = DocBlockModel::fromStored(*copied);
        if (blocks.size() == 1 && blocks.first().type == BlockType::paragraph) {
            insertRuns(blocks.first().inline_);
        } else if (!blocks.isEmpty()) {
            const auto [head, tail] = headAndTail();
            if (m_callbacks.onPasteMarkdown) m_callbacks.onPasteMarkdown(*copied, head, tail);
        }
        return;
    }
    if (source->hasImage() && m_callbacks.onPasteImageDataUrl) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (!image.isNull()) {
            if (const auto url = m_callbacks.onPasteImageDataUrl(image)) {
                if (m_callbacks.onPasteImage) m_callbacks.onPasteImage(*url);
                return;
            }
        }
    }
    const QString text = source->text();
    if (DocDocMarkdown::looksLikeMarkdown(text)) {
        const QList<NativeDocBlock> blocks = DocDocMarkdown::blocksFromMarkdown(text);
        if (!blocks.isEmpty()) {
            const auto [head, tail] = headAndTail();
            if (m_callbacks.onPasteMarkdown) m_callbacks.onPasteMarkdown(blocks, head, tail);
            return;
        }
    }
    auto rows = DocClipboard::tableRowsFromHTML(source->hasHtml() ? std::optional<QString>(source->html()) : std::nullopt);
    if (!rows || rows->isEmpty())
        rows = DocClipboard::tableRowsFromPlainText(source->hasText() ? std::optional<QString>(text) : std::nullopt);
    if (rows && !rows->isEmpty()) {
        const auto [head, tail] = headAndTail();
        if (m_callbacks.onPasteTable) m_callbacks.onPasteTable(*rows, head, tail);
        return;
    }
    if (source->hasHtml()) {
        insertRuns(runsFromHtml(source->html()));
        return;
    }
    insertAtCursor(text);
}

DocInlineRuns DocBlockTextView::runsFromHtml(const QString &htmlText)
{
    // Outside HTML is read into a document that loads nothing, then drawn
    // again in the block's own type.
    DocSafeHtmlDocument html;
    html.setHtml(htmlText);
    DocInlineRuns runs;
    for (DocInline run : DocBlockTypography::runs(html, true)) {
        // Pictures and other objects of the HTML have no place in block text.
        if (run.isText()) run.text.remove(kObject);
        if (run.isMention() || !run.text.isEmpty()) runs.append(run);
    }
    return runs;
}

void DocBlockTextView::insertRuns(const DocInlineRuns &runs)
{
    QTextDocument shaped;
    DocBlockStyle::renderRuns(shaped, runs, DocBlockStyle::font(m_inputs.block), DocBlockStyle::blockFormat(m_inputs.block));
    QTextCursor all(&shaped);
    all.select(QTextCursor::Document);
    QTextCursor c = textCursor();
    c.insertFragment(all.selection());
    setTextCursor(c);
}

void DocBlockTextView::dragEnterEvent(QDragEnterEvent *event)
{
    // Taken whole, without placing a caret: it becomes blocks, not text.
    if (m_callbacks.onDocumentDrop && DocDrops::isDocumentDrop(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

void DocBlockTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_callbacks.onDocumentDrop && DocDrops::isDocumentDrop(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

void DocBlockTextView::dropEvent(QDropEvent *event)
{
    if (m_callbacks.onDocumentDrop && DocDrops::isDocumentDrop(event->mimeData())) {
        m_callbacks.onDocumentDrop(event->mimeData());
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dropEvent(event);
}

void DocBlockTextView::insertAtCursor(const QString &text)
{
    QTextCursor c = textCursor();
    c.insertText(text, DocBlockStyle::baseFormat(m_inputs.block));
    setTextCursor(c);
}

bool DocBlockTextView::canPerformEditCommand(EditCommand command) const
{
    switch (command) {
    case EditCommand::undo:
    case EditCommand::redo: return bool(m_callbacks.historyAction);
    case EditCommand::selectAll: return bool(m_callbacks.selectAllDoc) || !document()->isEmpty();
    default: return EditCommands::canPerformInTextField(const_cast<DocBlockTextView *>(this), command) ||
                    (command == EditCommand::copy && m_callbacks.copyCrossBlock);
    }
}

bool DocBlockTextView::performEditCommand(EditCommand command)
{
    switch (command) {
    case EditCommand::undo:
    case EditCommand::redo:
        if (m_callbacks.historyAction)
            m_callbacks.historyAction(command == EditCommand::redo);
        return true;
    case EditCommand::copy:
        if (m_callbacks.copyCrossBlock && m_callbacks.copyCrossBlock())
            return true;
        break;
    case EditCommand::selectAll:
        if (m_callbacks.selectAllDoc) {
            m_callbacks.selectAllDoc();
            return true;
        }
        break;
    default: break;
    }
    return EditCommands::performInTextField(this, command);
}
