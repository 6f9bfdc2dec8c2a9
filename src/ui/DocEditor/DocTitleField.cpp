/*
 * Shows a title as plain text in one paragraph whose height follows the wrapped text. Text set by
 * code, pasted text and any other edit each reach their own replacement of line breaks by spaces;
 * the last of these runs in the textChanged handler, before textEdited goes out. m_settingText
 * silences that handler while the class rewrites the text itself, and m_lastHeight spares the
 * layout a new pass when the height has not changed.
 */
#include "DocTitleField.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextDocument>
#include <QtMath>

namespace {

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

} // namespace

DocTitleField::DocTitleField(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(2);
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    connect(this, &QTextEdit::textChanged, this, [this] {
        if (m_settingText) return;
        keepOneLine();
        emit textEdited(toPlainText());
    });
    // A wrap gained or lost changes the height the header asks for.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        const int h = heightForWidth(width());
        if (h != m_lastHeight) {
            m_lastHeight = h;
            updateGeometry();
        }
    });
}

void DocTitleField::setText(const QString &text)
{
    // setPlainText() emits textChanged before it returns, and the raised flag keeps that from
    // going out as a user edit.
    QScopedValueRollback guard(m_settingText, true);
    QString oneLine = text;
    for (QChar &c : oneLine)
        if (isBreak(c)) c = u' ';
    setPlainText(oneLine);
    moveCursor(QTextCursor::End);
}

void DocTitleField::setCursorPosition(int position)
{
    QTextCursor c = textCursor();
    // A stale position is pulled into range: with five characters, -3 becomes 0 and 20 becomes 5.
    c.setPosition(std::clamp(position, 0, int(toPlainText().size())));
    setTextCursor(c);
}

int DocTitleField::heightForWidth(int width) const
{
    // Measured on a copy, since setting the width on the live document would lay it out anew and
    // come back here through documentSizeChanged.
    std::unique_ptr<QTextDocument> probe(document()->clone());
    const QMargins m = contentsMargins();
    probe->setTextWidth(std::max(1, width - m.left() - m.right()));
    return qCeil(probe->size().height()) + m.top() + m.bottom();
}

QSize DocTitleField::sizeHint() const
{
    return {QTextEdit::sizeHint().width(), heightForWidth(width() > 0 ? width() : 400)};
}

QSize DocTitleField::minimumSizeHint() const
{
    return {0, heightForWidth(width() > 0 ? width() : 400)};
}

void DocTitleField::keyPressEvent(QKeyEvent *event)
{
    // Return with or without modifiers never breaks the title.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void DocTitleField::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText()) return;
    QString text = source->text();
    for (QChar &c : text)
        if (isBreak(c)) c = u' ';
    // Replaces any selection. Each break character gives its own space, so "a\r\nb" arrives as "a
    // b".
    textCursor().insertText(text);
}

void DocTitleField::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    const int h = heightForWidth(width());
    if (h != m_lastHeight) {
        m_lastHeight = h;
        updateGeometry();
    }
}

void DocTitleField::keepOneLine()
{
    QTextDocument *doc = document();
    // toPlainText() turns line separators into newlines, so this also finds a break inside a
    // single block.
    const bool breaks = doc->blockCount() > 1 || toPlainText().contains(u'\n');
    if (!breaks) return;
    QScopedValueRollback guard(m_settingText, true);
    QTextCursor c(doc);
    // Joins the undo step that brought the break, so one undo takes back both.
    c.joinPreviousEditBlock();
    // Join the paragraphs with a space, then turn any line separator into one.
    while (doc->blockCount() > 1) {
        // A block's length counts its separator: for "ab" over "cd" this is 0 + 3 - 1 = 2, and
        // deleting there joins the two.
        c.setPosition(doc->firstBlock().position() + doc->firstBlock().length() - 1);
        c.deleteChar();
        c.insertText(QStringLiteral(" "));
    }
    for (QTextCursor hit = doc->find(QString(QChar::LineSeparator)); !hit.isNull();
         hit = doc->find(QString(QChar::LineSeparator), hit))
        hit.insertText(QStringLiteral(" "));
    c.endEditBlock();
}
