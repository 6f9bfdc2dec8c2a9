/*
 * Builds the sticker page and carries each edit from its two fields to a save queue. Typed text is
 * first cut to the length limit, then kept as the shown title and body, and both go to the queue
 * together. The queue comes from a keeper that hangs on the view model, so it is not tied to the
 * widget's life; its status signal returns to the status line and the retry button. The
 * constructor takes the queue before it chooses the starting texts, since a change still waiting
 * there outranks the stored row, and the destructor gives the queue back.
 */
#include "DetailStickerEditor.h"

#include "DesignSystem/Cards.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/LinkGate.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Documents/Helpers/DocEditorStats.h"
#include "RecordRules.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"
#include "Workspace/WorkspaceRules.h"
#include "Workspace/WorkspaceVM.h"

#include <QFrame>
#include <QJsonObject>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The language is read at each call, so a label filled from here keeps its old wording until a
// Kit::followLanguage callback asks again.
QString text(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

// A plain text button in one token colour (the chip's retry).
class StickerTextButton : public KitButton {
public:
    StickerTextButton(const QString &label, const ThemedColor &color, QWidget *parent)
        : KitButton(parent), m_color(color)
    {
        setText(label);
        setFont(DS::font(11));
        setAccessibleName(label);
    }
    // Measured from the current font and text, with 2 pixels to spare each way. A change of text
    // therefore changes the wanted size.
    QSize sizeHint() const override { return QFontMetrics(font()).size(0, text()) + QSize(2, 2); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        // The colour is looked up at each paint, so after a theme change a repaint is enough.
        p.setPen(m_color.current());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    ThemedColor m_color;
};

// A text button that speaks the interface's language, a new one too.
void followLanguage(KitButton *button, L key)
{
    Kit::followLanguage(button, [button, key] {
        button->setText(text(key));
        button->setAccessibleName(button->text());
        // The size hint follows the text, so a translation of another width needs a new place in
        // the row.
        button->updateGeometry();
    });
}

// A 1 × 10 bar of DS.line between the status and the counts.
QWidget *separator(QWidget *parent)
{
    auto *bar = new QFrame(parent);
    bar->setFixedSize(1, 10);
    bar->setAutoFillBackground(true);
    Kit::followThemeColor(bar, QPalette::Window, DS::line());
    return bar;
}

// Sets the colour of the current theme once and does not follow later changes. The status label
// therefore gets its colour anew from refreshStatus() when the theme changes.
void paintWith(QWidget *widget, const ThemedColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color.current());
    widget->setPalette(palette);
}

QLabel *countLabelWith(const QString &shown, QWidget *parent);

QLabel *countLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = DS::font(11);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.22);
    label->setFont(font);
    Kit::followThemeColor(label, QPalette::WindowText, DS::tertiary());
    return label;
}

QLabel *countLabelWith(const QString &shown, QWidget *parent)
{
    QLabel *label = countLabel(parent);
    label->setText(shown);
    return label;
}

// Whether the store keeps a sticker with this text; it keeps none without text.
bool storableText(const QString &body)
{
    // Measured after trimming: a body of three spaces counts as no text, and blank lines at the
    // end do not use up the limit.
    const QString trimmed = TextUtil::trimmed(body);
    return !trimmed.isEmpty() && TextUtil::graphemeCount(trimmed) <= NativeAppState::stickerTextLimit;
}

// The save of one sticker: the library item as it was when the queue was made.
StickerSaveQueue::Save saveOperation(QPointer<WorkspaceVM> vm, SharedPayload<NativeLibraryItem> item)
{
    using Result = StickerSaveQueue::SaveResult;
    // The payload is a parameter taken by value, so the coroutine keeps its own copy of the texts
    // while the write is awaited.
    return [vm, item](StickerSaveQueue::Payload payload) -> QCoro::Task<Result> {
        // A record without a library item has no row to write to. Reporting a failure keeps the
        // queue from taking the text for stored.
        if (!vm || !item)
            co_return Result::failed;
        // The store replaces the saved row in place; nothing else needs a reload.
        using Write = NativeAppState::ItemWrite;
        const Write written = co_await vm->appState().writeLibraryItem(*item, payload.title, payload.body,
                                                                       std::nullopt, std::nullopt, std::nullopt);
        // A refusal by the store stays apart from a failure; any outcome other than saved or
        // refused counts as failed.
        co_return written == Write::saved ? Result::saved : written == Write::refused ? Result::refused : Result::failed;
    };
}

} // namespace

// Made on the first call and found again by its object name, so pages on the same view model share
// one set of queues. As a child of the view model it is deleted with it.
StickerSaveKeeper &StickerDetailHost::keeper(WorkspaceVM &vm)
{
    static const QString name = QStringLiteral("stickerSaveKeeper");
    if (auto *found = vm.findChild<StickerSaveKeeper *>(name, Qt::FindDirectChildrenOnly))
        return *found;
    auto *keeper = new StickerSaveKeeper(&vm);
    // Without the name the next call would not find this keeper and would make a second one with
    // queues of its own.
    keeper->setObjectName(name);
    keeper->setUnsavedWork(&UnsavedWork::of(vm.appState()));
    // The message goes out as a toast of the view model because it has to work without a page and
    // its status line.
    QObject::connect(keeper, &StickerSaveKeeper::unsavedAfterClose, &vm, [vmp = QPointer<WorkspaceVM>(&vm)](const QUuid &id) {
        if (!vmp)
            return;
        QString title;
        // The signal carries only the id, so the title is looked up among the library records.
        // When none matches it stays empty and the toast shows the message alone.
        for (const WorkspaceRecord &record : vmp->libraryRecords())
            if (record.id() == id)
                title = record.title().value_or(QString());
        // A change the store cannot take until text is typed says why, and names the title typed.
        const StickerSaveQueue *queue = StickerDetailHost::keeper(*vmp).queue(id);
        const std::optional<StickerSaveQueue::Payload> latest = queue ? queue->latest() : std::nullopt;
        // With an empty body and the typed title "Milk", the toast shows the text limit message
        // followed by " · Milk", even if the stored row has another title or none.
        const bool textless = latest && !storableText(latest->body);
        if (textless && !TextUtil::trimmed(latest->title).isEmpty())
            title = TextUtil::trimmed(latest->title);
        const QString message = text(textless ? L::errNoteTextLimit : L::docSaveError);
        vmp->showToast(title.isEmpty() ? message : message + QStringLiteral(" · ") + title);
    });
    return *keeper;
}

StickerDetailHost::StickerDetailHost(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent)
    : QWidget(parent), m_vm(&vm), m_record(record)
{
    setObjectName(QStringLiteral("stickerDetailHost"));
    // Taken under the record's id, which the destructor uses again to release it.
    m_queue = keeper(vm).acquire(record.id(), saveOperation(m_vm, record.library));
    if (const auto latest = m_queue->latest()) {
        // A change to this sticker is still on its way: start from it, not from the older stored row.
        m_shownTitle = latest->title;
        m_shownBody = latest->body;
    } else if (record.library) {
        // The name the sticker goes by everywhere else, also when it was stored without one:
        // the field shows what the list and the tab show, and the next save keeps it.
        m_shownTitle = TextUtil::graphemeLeft(record.title().value_or(QString()), titleLimit);
        // The title above is cut to titleLimit at once, so the field starts within the bound
        // titleEdited() keeps. The body is shown as stored, whatever its length. Without a library
        // item both stay empty.
        m_shownBody = record.library->bodyText.value_or(QString());
    }
    m_hue = WorkspaceRules::libraryNoteHue(record.id());
    if (const auto url = record.url()) {
        // Any other kind of address leaves m_sourceURL empty: build() then makes no source line
        // and eventFilter() has nothing to open.
        const QUrl parsed(*url);
        if (LinkGate::isWebAddress(parsed))
            m_sourceURL = parsed;
    }
    // The shown texts and the source address must be settled by now, as build() fills the widgets
    // from them. The connections follow it because refreshStatus() writes to labels that build()
    // makes.
    build();
    connect(m_queue, &StickerSaveQueue::statusChanged, this, &StickerDetailHost::refreshStatus);
    // The status colour is set for one theme only and the card's gradient depends on dark or
    // light, so both are renewed here.
    connect(&Theme::shared(), &Theme::changed, this, [this] {
        refreshStatus();
        update();
    });
    refreshStatus();
    refreshCounts();
}

StickerDetailHost::~StickerDetailHost()
{
    // If the view model went first, its child, the keeper, went with it and there is nothing left
    // to release.
    if (m_vm)
        keeper(*m_vm).release(m_record.id());
}

QString StickerDetailHost::title() const
{
    return m_titleField->text();
}

QString StickerDetailHost::bodyText() const
{
    return m_body->toPlainText();
}

// Runs once, from the constructor, and stacks the page from top to bottom: source line if there is
// an address, title, status and counts, recovery offer if there is one, text.
void StickerDetailHost::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hiding the bars does not stop the scrolling: a page taller than the window still moves with
    // the wheel.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The card's tint shows through every layer above it.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget "
                                         "{ background: transparent; }"));
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(48, 40, 16, 16);
    column->setSpacing(0);

    if (m_sourceURL) {
        m_source = new BookmarkSourceLine(content);
        const QString host = m_sourceURL->host();
        std::optional<QUrl> favicon;
        if (m_record.deferred && m_record.deferred->faviconURL)
            favicon = m_record.deferred->faviconURL;
        // The address, icon and host are captured by copy, as this runs again at each language
        // change. An address without a host is labelled with a translated text, so the whole label
        // has to be set anew.
        Kit::followLanguage(m_source, [source = m_source, url = m_sourceURL, favicon, host] {
            const QString label = host.isEmpty() ? text(L::external) : host;
            source->set(url, favicon, label, std::nullopt);
            source->setAccessibleName(label);
        });
        // A link: Tab reaches it and Return or Space opens it, as a click does.
        m_source->setFocusPolicy(Qt::TabFocus);
        Kit::setPointingHandCursor(m_source);
        // The clicks, keys and focus changes of the source line are handled in eventFilter() of
        // this page.
        m_source->installEventFilter(this);
        // With this attribute Qt repaints the line when the pointer enters or leaves it.
        m_source->setAttribute(Qt::WA_Hover);
        column->addWidget(m_source, 0, Qt::AlignLeft);
        column->addSpacing(12);
    }

    m_titleField = new QLineEdit(content);
    m_titleField->setObjectName(QStringLiteral("stickerTitle"));
    m_titleField->setFrame(false);
    QFont titleFont = DS::pageTitle();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.9);
    m_titleField->setFont(titleFont);
    // The prompt is the field's name too: a screen reader says which of the two fields has the keyboard.
    Kit::followLanguage(m_titleField, [field = m_titleField] {
        field->setPlaceholderText(text(L::titlePlaceholder));
        field->setAccessibleName(text(L::titlePlaceholder));
    });
    m_titleField->setText(m_shownTitle);
    m_titleField->setAutoFillBackground(false);
    m_titleField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    Kit::followThemeColor(m_titleField, QPalette::Text, DS::ink());
    Kit::followThemeColor(m_titleField, QPalette::PlaceholderText, DS::tertiary());
    // textEdited comes for the user's typing but not for setText(). The correction made in
    // titleEdited() therefore does not call it again, and the recovery offer has to schedule its
    // own save.
    connect(m_titleField, &QLineEdit::textEdited, this, &StickerDetailHost::titleEdited);
    m_titleField->installEventFilter(this);
    column->addWidget(m_titleField);

    auto *status = new QHBoxLayout;
    status->setSpacing(8);
    m_status = countLabel(content);
    m_retry = new StickerTextButton(text(L::retry), DS::danger(), content);
    followLanguage(m_retry, L::retry);
    // Retry hands over no text: the queue already got title and body from scheduleSave().
    connect(m_retry, &QAbstractButton::clicked, this, [this] {
        if (m_queue)
            m_queue->flush();
    });
    auto *chip = new QHBoxLayout;
    chip->setSpacing(4);
    chip->addWidget(m_status);
    chip->addWidget(m_retry);
    status->addLayout(chip);
    status->addWidget(separator(content));
    m_words = countLabel(content);
    status->addWidget(m_words);
    status->addWidget(separator(content));
    m_read = countLabel(content);
    status->addWidget(m_read);
    status->addStretch(1);
    column->addSpacing(6);
    column->addLayout(status);
    buildRecoveryOffer(content, column);
    column->addSpacing(28);

    m_body = new QTextEdit(content);
    // A rich text editor that takes plain text only: its layout, unlike the plain one, keeps a fixed line distance.
    m_body->setAcceptRichText(false);
    m_body->setObjectName(QStringLiteral("stickerBody"));
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setFont(DS::font(14));
    m_body->setMinimumHeight(260);
    Kit::followLanguage(m_body, [body = m_body] {
        body->setPlaceholderText(text(L::notePlaceholder));
        body->setAccessibleName(text(L::notePlaceholder));
    });
    m_body->viewport()->setAutoFillBackground(false);
    m_body->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // Qt's own document margin would indent the text and add room above its first line.
    m_body->document()->setDocumentMargin(0);
    setBodyText(m_shownBody);
    Kit::followThemeColor(m_body, QPalette::Text, DS::ink().withAlpha(0.84));
    Kit::followThemeColor(m_body, QPalette::PlaceholderText, DS::ink().withAlpha(0.38));
    // Connected after the first text: showing the stored text is no edit.
    connect(m_body, &QTextEdit::textChanged, this, &StickerDetailHost::bodyChanged);
    column->addWidget(m_body, 1);
    column->addSpacing(8);

    scroll->setWidget(content);
    // What the editor says of its state speaks a new language at once.
    Kit::followLanguage(content, [this] {
        refreshStatus();
        refreshCounts();
    });
}

// Adds nothing when no user is known or when no recovery is kept for this user and sticker.
// m_recoveryBar then stays null, so whoever asks for recoveryBar() must test it.
void StickerDetailHost::buildRecoveryOffer(QWidget *content, QVBoxLayout *column)
{
    const std::optional<QUuid> user = m_vm ? m_vm->appState().profileUserID() : std::nullopt;
    if (!user)
        return;
    const std::optional<QJsonObject> recovered = UnsavedWork::readRecovery(*user, UnsavedWork::sticker, m_record.id());
    if (!recovered)
        return;
    m_recoveryBar = new QWidget(content);
    m_recoveryBar->setObjectName(QStringLiteral("stickerRecoveryBar"));
    auto *row = new QHBoxLayout(m_recoveryBar);
    row->setContentsMargins(0, 10, 0, 0);
    row->setSpacing(10);
    QLabel *recoveredLabel = countLabelWith(text(L::unsavedRecovered), content);
    Kit::followLanguage(recoveredLabel, [recoveredLabel] { recoveredLabel->setText(text(L::unsavedRecovered)); });
    row->addWidget(recoveredLabel);
    const QUuid userID = *user;
    const QUuid itemID = m_record.id();
    auto *restore = new StickerTextButton(text(L::unsavedRestore), DS::ink(), m_recoveryBar);
    restore->setObjectName(QStringLiteral("stickerRecoveryRestore"));
    followLanguage(restore, L::unsavedRestore);
    // The recovered values are captured by copy, so the kept recovery can be dropped first and the
    // texts are still at hand.
    connect(restore, &QAbstractButton::clicked, this, [this, recovered = *recovered, userID, itemID] {
        UnsavedWork::discardRecovery(userID, UnsavedWork::sticker, itemID);
        m_recoveryBar->hide();
        // setText() does not pass through titleEdited(), so the title is cut to its limit here.
        m_shownTitle = TextUtil::graphemeLeft(recovered.value(QStringLiteral("title")).toString(), titleLimit);
        m_titleField->setText(m_shownTitle);
        // Through the text's own change, so it is bounded, counted and saved like typing.
        setBodyText(recovered.value(QStringLiteral("body")).toString());
        // setBodyText() has already run bodyChanged(), which schedules a save only when the body
        // differs. A recovery that changes the title alone depends on this call.
        scheduleSave();
    });
    auto *discard = new StickerTextButton(text(L::unsavedDiscard), DS::secondary(), m_recoveryBar);
    discard->setObjectName(QStringLiteral("stickerRecoveryDiscard"));
    followLanguage(discard, L::unsavedDiscard);
    connect(discard, &QAbstractButton::clicked, this, [this, userID, itemID] {
        UnsavedWork::discardRecovery(userID, UnsavedWork::sticker, itemID);
        // Only hidden: the plain pointer m_recoveryBar stays valid, and the pressed button is not
        // deleted inside its own signal.
        m_recoveryBar->hide();
    });
    row->addWidget(restore);
    row->addWidget(discard);
    row->addStretch(1);
    column->addWidget(m_recoveryBar);
}

void StickerDetailHost::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The hue is kept in degrees and handed on as a part of the circle: 90 becomes 0.25.
    p.fillRect(rect(), NoteCardStyle::gradient(m_hue / 360.0, Theme::shared().isDark(), QRectF(rect())));
}

void StickerDetailHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // exchange() returns the old value and sets the flag, so the text takes the focus at the first
    // show only; a page shown again leaves the focus alone. The timer waits until the show has
    // been handled.
    if (!std::exchange(m_focusedOnce, true))
        QTimer::singleShot(0, m_body, [body = QPointer<QTextEdit>(m_body)] {
            if (body)
                body->setFocus(Qt::OtherFocusReason);
        });
}

bool StickerDetailHost::eventFilter(QObject *watched, QEvent *event)
{
    // The title is one line: Return, and Down at its end, go on into the text, at its start,
    // where the writing continues (as from a document's title).
    if (watched == m_titleField && event->type() == QEvent::KeyPress && m_body) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad carries the keypad modifier, and so do the arrow keys on macOS,
        // so it must not count as a held key. Shift with Return still differs from no modifier and
        // stays with the field.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        // In a title of five characters Down moves on with the caret at position 5; at position 3
        // the field handles the key itself.
        const bool onward = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
            || (key->key() == Qt::Key_Down && m_titleField->cursorPosition() == m_titleField->text().size());
        if (onward && mods == Qt::NoModifier) {
            QTextCursor start = m_body->textCursor();
            start.movePosition(QTextCursor::Start);
            m_body->setTextCursor(start);
            m_body->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    // The click opens the address on release and the event still goes on to the line. The key
    // press below is consumed instead.
    if (watched == m_source && m_sourceURL && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        LinkGate::openInBrowser(*m_sourceURL);
    if (watched == m_source && m_sourceURL && event->type() == QEvent::KeyPress
        && pressesLikeAClick(static_cast<QKeyEvent *>(event))) {
        LinkGate::openInBrowser(*m_sourceURL);
        return true;
    }
    if (watched == m_source && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_source->update();
    return QWidget::eventFilter(watched, event);
}

void StickerDetailHost::setBodyText(const QString &text)
{
    // Once build() has connected textChanged, this call runs bodyChanged() before it returns.
    m_body->setPlainText(text);
    // The replaced text comes in without the line distance, so it has to be set again each time.
    spaceBodyLines();
    // The spacing is how the text looks, not an edit: an Undo that only took it back would
    // change nothing the user can see, and the new text's history starts after it.
    m_body->document()->clearUndoRedoStacks();
}

void StickerDetailHost::spaceBodyLines()
{
    // Lines 24.5 points apart, top to top, whatever the font's own line height. New
    // paragraphs take the format of the one they are split from.
    QTextBlockFormat spaced;
    spaced.setLineHeight(bodyLineDistance, QTextBlockFormat::FixedHeight);
    QTextCursor all(m_body->document());
    all.select(QTextCursor::Document);
    // A change of block format makes the editor report changed text too. The signals are blocked
    // until the end of this method so that it is not taken for typing.
    const QSignalBlocker quiet(m_body);
    all.mergeBlockFormat(spaced);
}

void StickerDetailHost::titleEdited(const QString &typed)
{
    qsizetype caret = 0;
    // m_shownTitle still holds the title before this edit, so the bound can be worked out from the
    // old and the new text together.
    const QString bounded = RecordRules::boundedEdit(m_shownTitle, typed, titleLimit, &caret);
    if (bounded != typed) {
        m_titleField->setText(bounded);
        // setText() leaves the caret at the end, which would pull it away from an edit in the
        // middle of the title.
        m_titleField->setCursorPosition(int(caret));
    }
    // An extra character that the bound took back leaves the title as it was, so there is nothing
    // to save.
    if (bounded == m_shownTitle)
        return;
    m_shownTitle = bounded;
    scheduleSave();
}

void StickerDetailHost::bodyChanged()
{
    // The correction below replaces the text and so triggers this method again. The inner call
    // returns here and the outer one finishes the work.
    if (m_applying)
        return;
    const QString typed = m_body->toPlainText();
    // textChanged also comes for changes of format, which leave the plain text the same.
    if (typed == m_shownBody)
        return;
    qsizetype caret = 0;
    const QString bounded = RecordRules::boundedEdit(m_shownBody, typed, bodyLimit, &caret);
    if (bounded != typed) {
        m_applying = true;
        // Replacing the text sends the view back to the top, so the position is kept and restored.
        // It is restored after the caret, as setting the caret may scroll too.
        const int scroll = m_body->verticalScrollBar()->value();
        setBodyText(bounded);
        QTextCursor cursor = m_body->textCursor();
        // The caret is an index into the string, not a count of visible characters: an emoji made
        // of two units counts once for the limit but moves the caret by 2. The smaller value keeps
        // it inside the text.
        cursor.setPosition(int(std::min<qsizetype>(caret, bounded.size())));
        m_body->setTextCursor(cursor);
        m_body->verticalScrollBar()->setValue(scroll);
        m_applying = false;
    }
    if (bounded == m_shownBody)
        return;
    // Must be set before the two calls below, which both read the body from here and not from the
    // editor.
    m_shownBody = bounded;
    refreshCounts();
    scheduleSave();
}

void StickerDetailHost::scheduleSave()
{
    // Title and body travel together even when one of them changed, so the newest payload alone
    // describes the whole sticker.
    if (m_queue)
        m_queue->schedule({m_shownTitle, m_shownBody});
}

void StickerDetailHost::refreshStatus()
{
    // Without a queue no save can be pending, so the line shows the saved state.
    const auto status = m_queue ? m_queue->status() : StickerSaveQueue::Status::saved;
    // True for an empty body and also for one over the store's limit, as both fail storableText().
    const bool textless = !storableText(m_shownBody);
    switch (status) {
    case StickerSaveQueue::Status::saved:
        m_status->setText(text(L::docSaved));
        paintWith(m_status, DS::tertiary());
        break;
    case StickerSaveQueue::Status::saving:
        m_status->setText(text(L::docSaving));
        paintWith(m_status, DS::secondary());
        break;
    case StickerSaveQueue::Status::error:
        // Without text no retry can store the sticker: say what it needs instead.
        m_status->setText(text(textless ? L::errNoteTextLimit : L::docSaveError));
        paintWith(m_status, DS::danger());
        break;
    }
    // Shown only where another try can help: after an error with a storable text. With an empty
    // body the same text would be sent again in vain.
    m_retry->setVisible(status == StickerSaveQueue::Status::error && !textless);
}

void StickerDetailHost::refreshCounts()
{
    const DocDocStats::Counts counts = DocDocStats::count(m_shownBody);
    // The translated text holds a {n} where the number belongs, so each language can put it in its
    // own place: with 12 words, "{n} words" becomes "12 words".
    m_words->setText(text(L::docStatsWords).replace(QStringLiteral("{n}"), QString::number(counts.words)));
    m_read->setText(text(L::docStatsReadTime).replace(QStringLiteral("{n}"), QString::number(counts.minutes)));
}
