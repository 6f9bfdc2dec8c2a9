/*
 * Gives the user a field to write in, a list for picking "@" references and one button that sends
 * or stops. The room holds the draft, the references and the search results; edits are written to
 * it, and its signals rebuild the widgets. m_applyingDraft marks text that comes from the room, so
 * it is not taken for typing. m_mentionQuery decides whether the list is open, and while it is,
 * eventFilter gives the list first claim on the arrow, Return and Escape keys. refreshBusy alone
 * decides whether the button can be pressed.
 */
#include "AgentComposerView.h"

#include "AgentChat/NativeChatRoom.h"
#include "ChatModeTrack.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitIconButton.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"
#include "DesignSystem/PartText.h"
#include "Workspace/WorkspaceVM.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>

namespace {

// The limit applies to typed text and to the wrapped placeholder alike; fitEditor uses it for
// both.
constexpr int kEditorLines = 6; // the field grows to this many lines, then scrolls

// A missing key and a value of another type both give an empty string; a number is not converted
// to text. pickMention relies on this to notice an absent target_type.
QString str(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Round Send button that turns into Stop while a turn runs.
class SendButton : public KitButton {
public:
    explicit SendButton(QWidget *parent) : KitButton(parent) { setFixedSize(32, 32); }
    // Icon, accessible name and tooltip change together here. Calling it with the unchanged state
    // is useful too: it renews the texts after a language change.
    void setBusy(bool busy)
    {
        m_busy = busy;
        setAccessibleName(AC::t(busy ? AC::Key::stop : AC::Key::send));
        setToolTip(accessibleName());
        update();
    }
    bool busy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addEllipse(QRectF(rect()));
        // The colours follow whether the button can be pressed, the icon whether a turn is
        // running, so Stop appears in the strong accent because refreshBusy keeps the button
        // enabled during a turn.
        const bool active = isEnabled();
        p.fillPath(shape, (active ? DS::agentAccentStrong() : DS::surfaceMuted()).resolve(dark));
        IconRenderer::paint(p, QRectF(rect()), m_busy ? AppIcon::Stop : AppIcon::ArrowUp, 16,
                            (active ? DS::onAction() : DS::tertiary()).resolve(dark), QFont::Normal, m_busy);
        paintFocusRing(p, shape);
    }

private:
    bool m_busy = false;
};

// One reference picked with "@": its title and a remove button.
class ReferenceChip : public QWidget {
public:
    ReferenceChip(const QString &title, std::function<void()> remove, QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 2, 2, 2);
        row->setSpacing(2);
        auto *text = new PartText(DS::metaMedium(), DS::agentAccentInk(), this);
        text->setText(QStringLiteral("@") + title);
        // Long titles are cut at this width, and the tooltip then gives the full text.
        text->setMaximumTextWidth(180);
        text->setToolTipFollowsText(true);
        row->addWidget(text);
        auto *close = new KitIconButton(AppIcon::Close, 9, QSize(18, 18), DS::agentAccentInk(), this);
        close->setAccessibleName(AC::t(AC::Key::removeReference));
        close->setToolTip(AC::t(AC::Key::removeReference));
        // The chip is the context of the connection, so the callback is dropped together with the
        // chip.
        connect(close, &QAbstractButton::clicked, this, std::move(remove));
        row->addWidget(close);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(shape, DS::agentAccentSoft().current());
    }
};

// A row of the mention list: kind icon and title, highlighted when chosen.
class MentionRow : public KitButton {
public:
    MentionRow(const QString &title, const QString &kind, QWidget *parent) : KitButton(parent), m_title(title), m_kind(kind)
    {
        setFixedHeight(30);
        setAccessibleName(title);
    }
    void setHighlighted(bool on)
    {
        m_highlighted = on;
        update();
    }
    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Hovering paints the same tint as the keyboard choice but does not move it: Return picks
        // the row set through setHighlighted, a click the row under the pointer.
        if (m_highlighted || isHovering()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()).adjusted(2, 0, -2, 0), 6, 6);
            p.fillPath(shape, DS::hover().resolve(dark));
        }
        // Folders and deferred targets have icons of their own; any other kind, an empty one
        // included, gets the bookmark.
        const AppIcon icon = m_kind == QLatin1String("folder") ? AppIcon::Folder
            : m_kind == QLatin1String("deferred")             ? AppIcon::Clock
                                                              : AppIcon::BookmarkSimple;
        IconRenderer::paint(p, QRectF(8, 5, 20, 20), icon, 14, DS::secondary().resolve(dark));
        p.setFont(DS::bodySm());
        p.setPen(DS::ink().resolve(dark));
        // The text starts to the right of the icon and ends 8 pixels before the edge: in a row 300
        // wide it runs from 34 to 292, and a longer title is elided there.
        const QRectF text(34, 0, width() - 42, height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(m_title, Qt::ElideRight, text.width()));
    }

private:
    QString m_title;
    QString m_kind;
    bool m_highlighted = false;
};

// The composer's face: a raised rounded field.
class ComposerFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
        p.fillPath(shape, DS::surfaceRaised().resolve(dark));
        p.strokePath(shape, QPen(DS::inputBorder().resolve(dark), 1));
    }
};

// The message field. Its placeholder is drawn over every line the field has: Qt's own is
// cut to the height of the empty first line, so a long one lost its second line.
class ComposerEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

    // The hint is drawn by paintEvent and is not part of the document, so a changed hint has to
    // ask the viewport for a repaint itself.
    void setHint(const QString &hint)
    {
        m_hint = hint;
        viewport()->update();
    }
    QString hint() const { return m_hint; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPlainTextEdit::paintEvent(event);
        // The base class has painted first; the hint is added just while the document holds no
        // text at all, so a single space already removes it.
        if (m_hint.isEmpty() || !document()->isEmpty())
            return;
        QPainter p(viewport());
        p.setPen(palette().placeholderText().color());
        p.setFont(font());
        const int margin = int(document()->documentMargin());
        // The first block's position puts the hint where typed text would begin. A margin is taken
        // off on both sides, as fitEditor does when measuring: a 300-wide viewport with a margin
        // of 4 leaves 292 for wrapping.
        const QRectF first = blockBoundingGeometry(document()->firstBlock()).translated(contentOffset());
        p.drawText(QRectF(first.left() + margin, first.top(), viewport()->width() - first.left() - 2 * margin,
                          viewport()->height() - first.top()),
                   Qt::AlignTop | Qt::TextWordWrap, m_hint);
    }

private:
    QString m_hint;
};

} // namespace

AgentComposerView::AgentComposerView(WorkspaceVM &vm, NativeChatRoom &room, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_room(room)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new ComposerFrame(this);
    outer->addWidget(frame);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 10, 10, 10);
    column->setSpacing(6);

    // The list stands above the chips and the field inside the frame, so opening it makes the
    // composer taller instead of covering the text.
    m_mentionPanel = new QWidget(frame);
    m_mentionList = new QVBoxLayout(m_mentionPanel);
    m_mentionList->setContentsMargins(0, 0, 0, 4);
    m_mentionList->setSpacing(0);
    m_mentionPanel->hide();
    column->addWidget(m_mentionPanel);

    m_chips = new QWidget(frame);
    m_chipsLayout = new QHBoxLayout(m_chips);
    m_chipsLayout->setContentsMargins(0, 0, 0, 0);
    m_chipsLayout->setSpacing(6);
    m_chips->hide();
    column->addWidget(m_chips);

    auto *edit = new ComposerEdit(frame);
    // m_edit must stay a ComposerEdit: fitEditor casts it back without a check to read the hint.
    m_edit = edit;
    m_edit->setFrameShape(QFrame::NoFrame);
    edit->setHint(AC::t(AC::Key::placeholder));
    m_edit->setAccessibleName(AC::t(AC::Key::placeholder));
    m_edit->setFont(DS::font(14));
    // Tab moves the focus on instead of putting a tab character into the message.
    m_edit->setTabChangesFocus(true);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->viewport()->setAutoFillBackground(false);
    // The filter sees key presses before the field does, which is what lets Return send and the
    // arrows walk the list.
    m_edit->installEventFilter(this);
    column->addWidget(m_edit);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    m_track = new ChatModeTrack(WorkspaceCopy::t(L::chatMode, NativeLocalization::currentLanguage()), 24, 14, frame);
    // The track stands at chat for as long as this composer exists; a click on it leaves chat mode
    // through the view model.
    m_track->setChatOn(true);
    bottom->addWidget(m_track);
    auto *hint = new PartText(DS::cardMeta(), DS::tertiary(), frame);
    hint->setText(QStringLiteral("@ ") + AC::t(AC::Key::mentionHint));
    hint->setToolTipFollowsText(true); // cut between the mode and Send where the column is narrow
    bottom->addWidget(hint);
    bottom->addStretch();
    auto *send = new SendButton(frame);
    // refreshBusy casts m_send back to SendButton without a check, so nothing else may be stored
    // here.
    m_send = send;
    bottom->addWidget(send);
    column->addLayout(bottom);
    Kit::followLanguage(this, [this, edit, hint, send] {
        edit->setHint(AC::t(AC::Key::placeholder));
        m_edit->setAccessibleName(AC::t(AC::Key::placeholder));
        const QString mode = WorkspaceCopy::t(L::chatMode, NativeLocalization::currentLanguage());
        m_track->setAccessibleName(mode);
        m_track->setToolTip(mode);
        hint->setText(QStringLiteral("@ ") + AC::t(AC::Key::mentionHint));
        // Same state, new language: the call is made for the name and tooltip that setBusy sets.
        send->setBusy(send->busy());
        // The placeholder in another language may wrap to a different number of lines, and the
        // empty field is as tall as its placeholder.
        fitEditor();
    });

    connect(m_track, &QAbstractButton::clicked, this, [this] { m_vm.closeChat(); });
    // What the click does is decided by the room's state at that moment, not by the icon last
    // painted.
    connect(m_send, &QAbstractButton::clicked, this, [this] {
        if (m_room.busy())
            m_room.stop();
        else
            submit();
    });
    connect(m_edit, &QPlainTextEdit::textChanged, this, &AgentComposerView::draftEdited);
    // The query depends on the text before the cursor, so moving the cursor without typing can
    // open or close the list too.
    connect(m_edit, &QPlainTextEdit::cursorPositionChanged, this, &AgentComposerView::updateMentionQuery);
    connect(&m_room, &NativeChatRoom::draftChanged, this, &AgentComposerView::refreshDraft);
    connect(&m_room, &NativeChatRoom::busyChanged, this, &AgentComposerView::refreshBusy);
    connect(&m_room, &NativeChatRoom::loadingChanged, this, &AgentComposerView::refreshBusy);
    connect(&m_room, &NativeChatRoom::referencesChanged, this, &AgentComposerView::refreshReferences);
    connect(&m_room, &NativeChatRoom::mentionResultsChanged, this, &AgentComposerView::refreshMentions);
    // The signals report later changes only, so the room's present draft, references and state are
    // read once by hand.
    refreshDraft();
    refreshReferences();
    refreshBusy();
    fitEditor();
}

// Both the button and Return end here. Return is not held back by a disabled button, so the
// conditions are tested again. One reference is enough to send without any text.
void AgentComposerView::submit()
{
    if (m_room.busy() || m_room.loading())
        return;
    if (TextUtil::trimmed(m_room.draft()).isEmpty() && m_room.references().isEmpty())
        return;
    closeMentions();
    m_room.send(false);
}

void AgentComposerView::draftEdited()
{
    // Comes before the early return because text set by the room changes the needed height as
    // well.
    fitEditor();
    if (m_applyingDraft)
        return;
    const QString text = m_edit->toPlainText();
    if (text != m_room.draft())
        m_room.setDraft(text);
    // Whether Send is enabled depends on the draft, so each edit evaluates it again.
    refreshBusy();
}

// Brings the room's draft into the field. After a keystroke the room's signal comes back with the
// text the field already has; stopping there spares the cursor and the undo history, which
// setPlainText would reset.
void AgentComposerView::refreshDraft()
{
    if (m_edit->toPlainText() == m_room.draft())
        return;
    // setPlainText emits textChanged before it returns, so draftEdited runs inside this call; the
    // flag makes it stop after fitting the height. That skips its refreshBusy, which is why this
    // method calls it at the end.
    m_applyingDraft = true;
    m_edit->setPlainText(m_room.draft());
    m_edit->moveCursor(QTextCursor::End);
    m_applyingDraft = false;
    refreshBusy();
}

void AgentComposerView::refreshBusy()
{
    auto *send = static_cast<SendButton *>(m_send);
    const bool busy = m_room.busy();
    send->setBusy(busy);
    // A running turn can be stopped at any time. Otherwise the thread must be loaded and there
    // must be something to send: a draft of two spaces leaves the button disabled, while the same
    // draft with one reference enables it.
    const bool enabled = busy || (!m_room.loading()
                                  && (!TextUtil::trimmed(m_room.draft()).isEmpty() || !m_room.references().isEmpty()));
    // A turn sent or stopped from the button has ended: the message field takes the keyboard back.
    if (!enabled)
        Kit::passKeyboardBefore(send, m_edit);
    // Disabled last: Qt moves the focus off a widget as it is disabled, so handing the keyboard
    // over afterwards would come too late.
    send->setEnabled(enabled);
}

// Rebuilds all the chips from the room's references. The closing stretch is a layout item without
// a widget, so the loop removes it too and it is added anew each time.
void AgentComposerView::refreshReferences()
{
    while (QLayoutItem *item = m_chipsLayout->takeAt(0)) {
        // A chip's own remove button is what asked for this: it goes after its click.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const QList<QJsonObject> refs = m_room.references();
    for (int i = 0; i < refs.size(); ++i) {
        const QString id = str(refs.at(i), "id");
        // The chip remembers the id, not its position, and reads the list again when clicked, so
        // it removes the right entry even if the list has changed since. setReferences then leads
        // back here through the room's signal.
        m_chipsLayout->addWidget(new ReferenceChip(str(refs.at(i), "title"), [this, id] {
            QList<QJsonObject> next = m_room.references();
            next.erase(std::remove_if(next.begin(), next.end(), [&](const QJsonObject &r) { return str(r, "id") == id; }),
                       next.end());
            m_room.setReferences(next);
        }, m_chips));
    }
    m_chipsLayout->addStretch();
    m_chips->setVisible(!refs.isEmpty());
    // References count as something to send, so adding the first or removing the last can change
    // the button.
    refreshBusy();
}

QStringList AgentComposerView::referenceTitles() const
{
    QStringList out;
    for (const QJsonObject &r : m_room.references())
        out << str(r, "title");
    return out;
}

// Works out the word being typed after "@" and passes it to the room's search. With the cursor at
// the end, "see @ro" gives "ro", a lone "@" gives an empty query that still opens the list, and
// "a@b" gives none. No query means the list is closed.
void AgentComposerView::updateMentionQuery()
{
    // "@" at the start or after white space, then the word up to the cursor. Shift+Return breaks the
    // line inside the block with U+2028, which only the Unicode meaning of \s counts as white space.
    static const QRegularExpression mention(QStringLiteral("(?:^|\\s)@([^\\s@]*)$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QTextCursor cursor = m_edit->textCursor();
    const QString before = cursor.block().text().left(cursor.positionInBlock());
    const auto match = mention.match(before);
    std::optional<QString> query;
    // While text is selected there is no query, since picking a row replaces the text just before
    // a plain cursor.
    if (match.hasMatch() && !cursor.hasSelection())
        query = match.captured(1);
    // Cursor signals often leave the query as it was; stopping here avoids repeating the search.
    if (query == m_mentionQuery)
        return;
    // The choice starts at the first row just when the list opens. While the word grows it stays
    // where it is, and refreshMentions brings it back into range.
    const bool opened = !m_mentionQuery && query;
    m_mentionQuery = query;
    if (opened)
        m_highlight = 0;
    m_room.searchMentions(query);
    // Closing takes effect at once. With a query, the list is drawn when the room announces its
    // results.
    if (!query)
        refreshMentions();
}

// Rebuilds the list from m_mentionQuery and the room's results. Without a query the panel is
// hidden whatever results the room still holds; with one but no results, a single line says so.
void AgentComposerView::refreshMentions()
{
    while (QLayoutItem *item = m_mentionList->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (!m_mentionQuery) {
        m_mentionPanel->hide();
        return;
    }
    const QList<QJsonObject> rows = m_room.mentionResults();
    // Fewer results pull the choice back: row 5 of a list that now has 3 entries becomes row 2. An
    // empty list is handled apart, because std::clamp must not be given an upper bound of -1.
    m_highlight = rows.isEmpty() ? 0 : std::clamp(m_highlight, 0, int(rows.size()) - 1);
    if (rows.isEmpty()) {
        auto *none = new PartText(DS::cardMeta(), DS::tertiary(), m_mentionPanel);
        none->setText(AC::t(AC::Key::noMentions));
        m_mentionList->addWidget(none);
    }
    for (int i = 0; i < rows.size(); ++i) {
        auto *row = new MentionRow(str(rows.at(i), "title"), str(rows.at(i), "target_type"), m_mentionPanel);
        row->setHighlighted(i == m_highlight);
        connect(row, &QAbstractButton::clicked, this, [this, i] { pickMention(i); });
        m_mentionList->addWidget(row);
    }
    m_mentionPanel->show();
}

QStringList AgentComposerView::mentionTitles() const
{
    QStringList out;
    // The room may still hold results of an earlier search; a closed list shows none of them.
    if (!m_mentionQuery)
        return out;
    for (const QJsonObject &r : m_room.mentionResults())
        out << str(r, "title");
    return out;
}

// Turns a result into a reference and takes the typed "@word" out of the draft. Row clicks and
// Return both call it.
void AgentComposerView::pickMention(int row)
{
    const QList<QJsonObject> rows = m_room.mentionResults();
    // Return pressed before results arrive ends here: the room has no rows yet, so even row 0 is
    // out of range and nothing changes.
    if (row < 0 || row >= rows.size())
        return;
    const QJsonObject target = rows.at(row);
    QString kind = str(target, "target_type");
    if (kind.isEmpty())
        kind = QStringLiteral("item");
    QList<QJsonObject> refs = m_room.references();
    const QString id = str(target, "id");
    // A target already among the references is not added twice, but the typed word is still
    // removed and the list closed.
    if (std::none_of(refs.begin(), refs.end(), [&](const QJsonObject &r) { return str(r, "id") == id; }))
        refs.append(QJsonObject{{"id", id}, {"title", str(target, "title")}, {"target_type", kind}});
    // The "@word" typed to find it leaves the draft.
    QTextCursor cursor = m_edit->textCursor();
    // The extra one is the "@" itself: for the query "ro" three characters are selected to the
    // left and removed. The length is read before the edit, because the moving cursor can reset
    // m_mentionQuery through updateMentionQuery.
    const int typed = int(m_mentionQuery.value_or(QString()).size()) + 1;
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, typed);
    cursor.removeSelectedText();
    m_edit->setTextCursor(cursor);
    closeMentions();
    m_room.setReferences(refs);
}

// Closes the list but leaves the draft alone. If "@ro" still stands before the cursor, the next
// letter typed makes a new query and opens the list again.
void AgentComposerView::closeMentions()
{
    if (!m_mentionQuery)
        return;
    // Reset before the calls below, because refreshMentions hides the panel on the strength of
    // this value.
    m_mentionQuery.reset();
    m_room.searchMentions(std::nullopt);
    refreshMentions();
}

// Sets the field's height from its content. It has to run again whenever the text, the width or
// the placeholder changes.
void AgentComposerView::fitEditor()
{
    const QFontMetrics fm(m_edit->font());
    // A QPlainTextEdit document gives its height in lines, not pixels. With a line spacing of 18,
    // three lines make 54 pixels and nine are held at six, so 108; the margins and two more pixels
    // are added at the end.
    const int lines = std::clamp(int(m_edit->document()->size().height()), 1, kEditorLines);
    int height = lines * fm.lineSpacing();
    // Empty, the field shows its placeholder wrapped at its width: as tall as that (taller lines
    // of a fallback font included), up to the lines it grows to.
    const int margin = int(m_edit->document()->documentMargin());
    // Before the first layout the viewport may be narrower than the margins, so the placeholder is
    // measured just for a width above zero.
    const int width = m_edit->viewport()->width() - 2 * margin;
    const QString hint = static_cast<ComposerEdit *>(m_edit)->hint();
    if (m_edit->document()->isEmpty() && width > 0 && !hint.isEmpty()) {
        const QRect needed = fm.boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX), Qt::AlignTop | Qt::TextWordWrap, hint);
        // The placeholder can make the empty field taller, never shorter: wrapped to 36 pixels it
        // raises a one-line height of 18 to 36, but not beyond six lines.
        height = std::max(height, std::min(needed.height(), kEditorLines * fm.lineSpacing()));
    }
    m_edit->setFixedHeight(height + 2 * margin + 2);
}

// Reacts to a new width alone. fitEditor changes the field's height and with it the composer's,
// which brings another resize event; without the width test that one would start the fitting
// again.
void AgentComposerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The layouts have given the field its new width by now: the placeholder wraps anew. (From the
    // field's own resize the scroll area would not hand its viewport the height.)
    if (event->oldSize().width() != width())
        fitEditor();
}

// Sorts key presses before the message field gets them; returning true keeps a key from the field.
// An open list is asked first, then Escape and Return have their usual meaning.
bool AgentComposerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const int rows = int(m_room.mentionResults().size());
        if (m_mentionQuery) {
            switch (key->key()) {
            case Qt::Key_Down:
                // The choice wraps at both ends: with 3 rows, Down goes from 2 to 0 and Up from 0
                // to 2. The test for rows prevents a remainder by zero while there are no results.
                if (rows > 0)
                    m_highlight = (m_highlight + 1) % rows;
                refreshMentions();
                return true;
            case Qt::Key_Up:
                if (rows > 0)
                    m_highlight = (m_highlight + rows - 1) % rows;
                refreshMentions();
                return true;
            case Qt::Key_Escape:
                closeMentions();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // An open list takes Return, even before its results arrive: never a send.
                pickMention(m_highlight);
                return true;
            // Other keys go on to the field, so typing narrows the search while the list stays
            // open.
            default:
                break;
            }
        }
        if (key->key() == Qt::Key_Escape) {
            // Announces the key so the chat view can hide its usage card; returning false still
            // lets the field have it.
            emit escapePressed();
            return false;
        }
        // Return is consumed even when submit declines, so it adds no empty line to the draft.
        // With Shift held it passes to the field and breaks the line.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            submit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
