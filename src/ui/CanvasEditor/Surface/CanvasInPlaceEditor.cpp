/*
 * A plain text editor laid over the canvas that scales with its zoom, limits its text length and
 * reports its content size through callbacks. Typed keys, input method commits and pastes all pass
 * through fitted(), which cuts an insertion down to the room left. Return, Escape and loss of
 * focus end in onCommit or onEscape, and the owner decides what happens to the editor. The
 * background is painted here, beneath the text that the base class draws.
 */
#include "CanvasInPlaceEditor.h"

#include "CanvasText.h"
#include "DesignSystem/KeyMap.h"
#include "Support/TextUtil.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <cmath>

CanvasInPlaceEditor::CanvasInPlaceEditor(const QRect &frame, const QString &placeholder, double baseFontSize,
                                         QFont::Weight baseWeight, bool baseItalic, QSizeF baseInset, QWidget *parent)
    : QPlainTextEdit(parent), m_baseFontSize(baseFontSize), m_baseWeight(baseWeight), m_baseItalic(baseItalic),
      m_baseInset(baseInset)
{
    setGeometry(frame);
    setPlaceholderText(placeholder);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAnywhere);
    setTabChangesFocus(false);
    setUndoRedoEnabled(true);
    // Neither the viewport nor the widget may fill itself, or the canvas would not show through
    // where no background is set.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setBackgroundColor(std::nullopt);
    applyFont(1);
    document()->setDocumentMargin(baseInset.width());
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        reportHeight();
        reportWidth();
    });
}

double CanvasInPlaceEditor::inset() const { return document()->documentMargin(); }

void CanvasInPlaceEditor::setTextColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    QColor faint = color;
    // The placeholder keeps 35% of the text's own opacity: a text alpha of 0.8 gives 0.28.
    faint.setAlphaF(0.35 * color.alphaF());
    p.setColor(QPalette::PlaceholderText, faint);
    setPalette(p);
    setCursorWidth(2);
}

void CanvasInPlaceEditor::setBackgroundColor(const std::optional<QColor> &color)
{
    m_background = color;
    QPalette p = palette();
    // The base colour stays transparent whatever the colour given; paintEvent does the filling
    // from m_background.
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    viewport()->update();
}

void CanvasInPlaceEditor::applyFont(double zoom)
{
    m_zoom = zoom;
    // Scaled from the base size, not the current one, so repeated zooming does not add up: 16 at
    // zoom 1.5 is 24, and back at 1 it is 16 again.
    QFont font = CanvasText::viewFont(m_baseFontSize * zoom, m_baseWeight, m_baseItalic);
    font.setUnderline(baseUnderline);
    setFont(font);
}

void CanvasInPlaceEditor::applyZoom(double zoom)
{
    applyFont(zoom);
    document()->setDocumentMargin(m_baseInset.width() * zoom);
    viewport()->update();
    reportWidth();
}

QSizeF CanvasInPlaceEditor::contentSize() const
{
    // The width is that of the widest wrapped line, the height the sum of all blocks. Both are
    // rounded up so nothing is cut off: a width of 80.3 with a margin of 8 gives 81 + 16 = 97.
    double height = 0, width = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        if (!layout)
            continue;
        for (int i = 0; i < layout->lineCount(); ++i)
            width = std::max(width, layout->lineAt(i).naturalTextWidth());
        height += blockBoundingRect(block).height();
    }
    const double margin = document()->documentMargin();
    return {std::ceil(width) + 2 * margin, std::ceil(height) + 2 * margin};
}

void CanvasInPlaceEditor::reportWidth()
{
    if (onContentWidthChanged)
        onContentWidthChanged(contentSize().width());
}

void CanvasInPlaceEditor::reportHeight()
{
    if (onContentHeightChanged)
        onContentHeightChanged(contentSize().height());
}

QString CanvasInPlaceEditor::fitted(const QString &insert) const
{
    if (maxLength <= 0 || insert.isEmpty())
        return insert;
    const QTextCursor cursor = textCursor();
    const QString text = toPlainText();
    // The limit is measured on the text as it would be after the insertion, with the selection
    // replaced. With a limit of 10, 9 graphemes of which 2 are selected, and 5 inserted, the
    // result has 12; that is 2 over, so 3 are kept.
    const QString result = text.left(cursor.selectionStart()) + insert + text.mid(cursor.selectionEnd());
    const qsizetype over = TextUtil::graphemeCount(result) - maxLength;
    if (over <= 0)
        return insert;
    const qsizetype keep = TextUtil::graphemeCount(insert) - over;
    return keep > 0 ? TextUtil::graphemeLeft(insert, keep) : QString();
}

void CanvasInPlaceEditor::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers commandMods = KeyMap::qtModifiers(KeyMap::Command);
    if (event->key() == Qt::Key_Escape) {
        // Only a frame title gets its earlier text back; in other modes the text stays as typed
        // when onEscape runs.
        if (mode == QStringLiteral("frameTitle"))
            setPlainText(originalText);
        if (onEscape)
            onEscape();
        return;
    }
    if (isReturn && (event->modifiers() & commandMods) == commandMods) {
        if (onCommit)
            onCommit();
        return;
    }
    // Shift+Return goes on to the ordinary handling, and during a composition Return belongs to
    // the input method.
    if (isReturn && mode == QStringLiteral("frameTitle") && !(event->modifiers() & Qt::ShiftModifier) && !m_composing) {
        if (onCommit)
            onCommit();
        return;
    }
    // Printable keys go through the same limit as pastes; Qt inserts them itself otherwise.
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && std::all_of(typed.cbegin(), typed.cend(), [](QChar c) {
        return c.unicode() >= 32 && c.unicode() != 127;
    });
    // Keys with Control, Alt or Meta are left to the base class, so that shortcuts are not taken
    // for typed text.
    if (printable && maxLength > 0 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        const QString allowed = fitted(typed);
        if (allowed != typed) {
            if (!allowed.isEmpty())
                insertPlainText(allowed);
            event->accept();
            return;
        }
    }
    // Return's text is a control character and so not printable above; its line break is checked
    // against the limit here.
    if (isReturn && maxLength > 0 && fitted(QStringLiteral("\n")).isEmpty()) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
    reportHeight();
    reportWidth();
}

void CanvasInPlaceEditor::inputMethodEvent(QInputMethodEvent *event)
{
    m_composing = !event->preeditString().isEmpty();
    const QString commit = event->commitString();
    // Only committed text is limited. The rebuilt event keeps the preedit text and attributes, so
    // a composition in progress goes on undisturbed.
    const QString allowed = fitted(commit);
    if (allowed == commit) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent trimmed(event->preeditString(), event->attributes());
    trimmed.setCommitString(allowed, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&trimmed);
    event->accept();
}

void CanvasInPlaceEditor::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText())
        return;
    // Only the plain text of a paste is taken, cut to the room left; with no room nothing is
    // inserted and the selection stays.
    const QString allowed = fitted(source->text());
    if (!allowed.isEmpty())
        insertPlainText(allowed);
}

void CanvasInPlaceEditor::focusOutEvent(QFocusEvent *event)
{
    // Switching windows or opening a popup (the note bar's size list) does not end the edit.
    const Qt::FocusReason reason = event->reason();
    // The callback may itself move the focus, for instance by hiding the editor; m_committing
    // stops that from committing a second time.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !m_committing) {
        m_committing = true;
        if (onCommit)
            onCommit();
        m_committing = false;
    }
    QPlainTextEdit::focusOutEvent(event);
}

void CanvasInPlaceEditor::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before the base class paints on the same viewport,
        // since a device takes only one active painter. A gradient takes precedence over the flat
        // background.
        QPainter painter(viewport());
        const QRectF r = viewport()->rect();
        if (gradient) {
            QLinearGradient fill(r.topLeft(), r.bottomLeft());
            fill.setColorAt(0, gradient->first);
            fill.setColorAt(1, gradient->second);
            painter.fillRect(r, fill);
        } else if (m_background) {
            painter.fillRect(r, *m_background);
        }
    }
    QPlainTextEdit::paintEvent(event);
}
