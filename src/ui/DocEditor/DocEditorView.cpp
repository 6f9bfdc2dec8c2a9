/*
 * Shows one document as a title and status row over a list of blocks, with a loading and a failed
 * page in the same stack and overlay layers above them. User input is passed to the DocDocEditor,
 * and its signals bring the results back to the title, labels, pages and image sheet. The view is
 * built and connected before loading starts, because the first state change already needs the
 * pages. Keyboard focus works as a request: a flag is set when the view is shown, and the focus is
 * taken later, once the view is visible and the document is ready.
 */
#include "DocEditorView.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/GeneratedColors.h"
#include "DesignSystem/LoadingDots.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "DocBlockListView.h"
#include "DocBlockRowFactory.h"
#include "DocEditorCopy.h"
#include "DocEditorHooks.h"
#include "DocSaveCenter.h"
#include "DocTitleField.h"
#include "DocWorkspaceBackend.h"
#include "Texts/NativeLocalization.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Reads the current language at the moment of the call. A widget keeps the string it was given, so
// texts that must change with the language are set again through Kit::followLanguage.
QString text(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

QFont chipFont()
{
    QFont f = DS::font(11);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.22);
    return f;
}

QWidget *metaDivider(QWidget *parent)
{
    auto *d = new QWidget(parent);
    d->setFixedSize(1, 10);
    // The line is nothing but the widget's background in the Window colour, so without the fill
    // there would be nothing to see.
    d->setAutoFillBackground(true);
    Kit::followThemeColor(d, QPalette::Window, DS::line());
    return d;
}

// Title and meta row above the blocks; its height follows its width.
class DocEditorHeader : public QWidget {
public:
    using QWidget::QWidget;
    // Passes the question on to the layout, so a title that wraps onto more lines in a narrow view
    // makes the header taller. Without a layout the answer is 0.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout() ? layout()->heightForWidth(width) : 0; }
};

// The image address sheet: a title, the address field, Cancel and Save.
class ImagePromptSheet : public QDialog {
public:
    // The draft address lives in the editor, not here: the field starts from it and writes typed
    // changes back. The sheet keeps a reference to the editor and so must not outlive it.
    ImagePromptSheet(DocDocEditor &editor, QWidget *parent) : QDialog(parent), m_editor(editor)
    {
        setWindowModality(Qt::WindowModal);
        setObjectName(u"docImagePromptSheet"_qs);
        setFixedWidth(380);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        auto *title = new QLabel(text(L::addImage), this);
        title->setTextFormat(Qt::PlainText);
        title->setFont(DS::font(14, GeneratedFontWeights::semibold));
        column->addWidget(title);
        m_field = new QLineEdit(editor.imageURLDraft(), this);
        m_field->setPlaceholderText(u"https://…"_qs);
        m_field->setAccessibleName(text(L::addImage));
        column->addWidget(m_field);
        m_error = new QLabel(this);
        m_error->setTextFormat(Qt::PlainText);
        m_error->setWordWrap(true);
        m_error->setFont(DS::font(11));
        Kit::followThemeColor(m_error, QPalette::WindowText, DS::danger());
        m_error->hide();
        column->addWidget(m_error);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new CompactButton(CompactButton::Kind::Secondary, text(L::cancel), std::nullopt, this);
        auto *save = new CompactButton(CompactButton::Kind::Primary, text(L::save), std::nullopt, this);
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        column->addLayout(buttons);
        // textEdited reports changes by the user only, so text set from code would not be written
        // back to the draft.
        connect(m_field, &QLineEdit::textEdited, this, [this](const QString &t) { m_editor.setImageURLDraft(t); });
        // The buttons do not close the sheet themselves. They tell the editor, and
        // syncImageSheet() closes the sheet once the editor has no prompt any more. A save that
        // leaves the prompt set therefore leaves the sheet open.
        connect(cancel, &QAbstractButton::clicked, this, [this] { m_editor.cancelImagePrompt(); });
        connect(save, &QAbstractButton::clicked, this, [this] { submit(); });
        connect(m_field, &QLineEdit::returnPressed, this, [this] { submit(); });
        // While the sheet exists, the editor's notices are also shown under the field. The label
        // is hidden until the first one and takes no room before that.
        connect(&m_editor, &DocDocEditor::notice, this, [this](const QString &message) {
            m_error->setText(message);
            m_error->show();
        });
    }

protected:
    // Escape and the window's close: the editor forgets the prompt, and the
    // sheet goes with it (a reject that stays open would refuse every close,
    // quitting included).
    void reject() override
    {
        // Clearing the prompt can run syncImageSheet() at once, which already ends this dialog
        // through done(). Delete-on-close is deferred to the event loop, so the object is still
        // alive for the call below.
        m_editor.cancelImagePrompt();
        QDialog::reject();
    }

private:
    void submit() { m_editor.saveImagePrompt(); }

    DocDocEditor &m_editor;
    QLineEdit *m_field;
    QLabel *m_error;
};

} // namespace

// Finds the save centre and the document that belong to the workspace record, then leaves all
// building to the constructor below.
DocEditorView::DocEditorView(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent)
    : DocEditorView(DocWorkspaceBackend::saveCenter(vm), DocWorkspaceBackend::documentOf(record), &vm, parent)
{
}

DocEditorView::DocEditorView(DocSaveCenter &saves, const DocEditorDocument &document, WorkspaceVM *vm,
                             QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"docEditorView"_qs);
    m_editor = new DocDocEditor(saves, document, vm, this);
    build();
    // Must stay after build(): the load state signals act on the pages, title and labels made
    // there.
    m_editor->load();
}

DocEditorView::~DocEditorView()
{
    // Runs first, while the widgets still exist. The editor is a child of this view and is deleted
    // only after this body, by the base class.
    m_editor->disappear();
    // Rows and layers hold the editor; they go before it does.
    for (const QPointer<QWidget> &overlay : m_overlays) delete overlay.data();
    // Takes the header, title and block list with it.
    delete m_ready;
    // The sheet refers to the editor as well. The pointer is null when no sheet is open, and
    // deleting null does nothing.
    delete m_imageSheet.data();
}

void DocEditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Read now: by the time the queued step runs, the page switch may have put the
    // focus on whatever came next in the chain (the title, a button of the window).
    m_resumeFocus = m_lastFocus;
    // Only a request. If the document is still loading, takeKeyboard() leaves the flag set, and
    // the later change to ready answers it.
    m_wantsKeyboard = true;
    QMetaObject::invokeMethod(this, &DocEditorView::takeKeyboard, Qt::QueuedConnection);
}

void DocEditorView::takeKeyboardSoon()
{
    // A request that is still waiting keeps the widget it noted first. Reading m_lastFocus again
    // could replace it with one that the focus merely passed through in between.
    if (!m_wantsKeyboard) m_resumeFocus = m_lastFocus;
    m_wantsKeyboard = true;
    QMetaObject::invokeMethod(this, &DocEditorView::takeKeyboard, Qt::QueuedConnection);
}

void DocEditorView::takeKeyboard()
{
    // Returning here leaves the flag as it is, so a request made while hidden or loading can still
    // be met by a later call. Without a request, as on a reload, the focus is left alone.
    if (!m_wantsKeyboard || !isVisible() || m_editor->loadState() != DocLoadState::ready) return;
    // From here on the request is used up, even if a modal window or a field elsewhere keeps the
    // keyboard. Otherwise a later load could pull the focus away unexpectedly.
    m_wantsKeyboard = false;
    if (QApplication::activeModalWidget()) return;
    // Typing that goes on elsewhere (a search field, a sheet) keeps its keyboard.
    if (QWidget *f = QApplication::focusWidget(); f && !isAncestorOf(f)) {
        // Focus in another window is left there whatever holds it. In this window only text fields
        // and spin boxes keep it, so a focused button outside the view gives it up.
        if (f->window() != window()) return;
        if (qobject_cast<QLineEdit *>(f) || qobject_cast<QTextEdit *>(f) || qobject_cast<QPlainTextEdit *>(f)
            || qobject_cast<QAbstractSpinBox *>(f))
            return;
    }
    // First choice is the widget the user last worked in. It may have been deleted, moved out or
    // hidden since, so it is checked before use.
    if (m_resumeFocus && isAncestorOf(m_resumeFocus) && m_resumeFocus->isVisible()) {
        m_resumeFocus->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Next choice is the blocks, provided at least one of them holds text. An empty document, or
    // one made only of images, dividers and tables, falls through to the title.
    for (int i = 0; i < m_editor->blockCount(); ++i) {
        const auto type = m_editor->blockAt(i).type;
        if (type != DocBlockModel::BlockType::image && type != DocBlockModel::BlockType::divider
            && type != DocBlockModel::BlockType::table) {
            m_editor->enterFirstBlock();
            return;
        }
    }
    m_title->setFocus(Qt::OtherFocusReason);
}

void DocEditorView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the screen saves what waits, as closing does.
    m_editor->flushPendingSave();
}

// Makes the three pages first, then the connections, then the overlays. Signals are connected only
// after the widgets they act on exist, and showLoadState() near the end picks the page for the
// state the editor already has.
void DocEditorView::build()
{
    m_stack = new QStackedLayout(this);
    m_stack->setStackingMode(QStackedLayout::StackOne);

    // Loading.
    m_loading = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(m_loading);
    auto *dots = new LoadingDots(15, DS::action(), m_loading);
    Kit::followLanguage(dots, [dots] { dots->setAccessibleName(text(L::dataLoading)); });
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(dots, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    m_stack->addWidget(m_loading);

    // Failed.
    m_failed = new QWidget(this);
    auto *failedLayout = new QVBoxLayout(m_failed);
    failedLayout->setSpacing(10);
    failedLayout->addStretch(1);
    auto *icon = new AppIconView(AppIcon::Warning, 16, m_failed);
    icon->setColor(DS::danger());
    failedLayout->addWidget(icon, 0, Qt::AlignCenter);
    auto *message = new QLabel(m_failed);
    Kit::followLanguage(message, [message] { message->setText(text(L::dataError)); });
    message->setTextFormat(Qt::PlainText);
    message->setFont(DS::font(13));
    Kit::followThemeColor(message, QPalette::WindowText, DS::danger());
    failedLayout->addWidget(message, 0, Qt::AlignCenter);
    auto *retry = new CompactButton(CompactButton::Kind::Secondary, text(L::retry), std::nullopt, m_failed);
    Kit::followLanguage(retry, [retry] { retry->setTitle(text(L::retry)); });
    // Only starts a new load. The page changes when the editor reports its new state through
    // loadStateChanged.
    connect(retry, &QAbstractButton::clicked, this, [this] { m_editor->load(); });
    failedLayout->addWidget(retry, 0, Qt::AlignCenter);
    failedLayout->addStretch(1);
    m_stack->addWidget(m_failed);

    // Ready: outline (when the block views provide one) beside the scroll view.
    m_ready = new QWidget(this);
    auto *row = new QHBoxLayout(m_ready);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_scroll = new QScrollArea(m_ready);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is hidden but still in use: its range and value are what scrollBlockToTop() reads
    // and moves.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The keyboard belongs to the blocks: a click on a row's box, caret or gap leaves it where the user was typing
    // instead of handing it to the list around the rows, where the next letter would be lost.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // With an empty hook, or one that returns null, the scroll view fills the row alone.
    if (const auto &outline = docEditorHooks().outline) {
        m_outline = outline(
            *m_editor, [this](const QUuid &id) { scrollBlockToTop(id); }, m_ready);
        if (m_outline) row->addWidget(m_outline);
    }
    row->addWidget(m_scroll, 1);

    auto *header = new DocEditorHeader;
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    m_title = new DocTitleField(header);
    m_title->setObjectName(u"docTitleField"_qs);
    QFont titleFont = DS::pageTitle();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.9);
    m_title->setFont(titleFont);
    Kit::followLanguage(m_title, [this] {
        m_title->setPlaceholderText(text(L::docUntitled));
        m_title->setAccessibleName(text(L::docUntitled));
    });
    // Three colour roles share one palette, so they are written together and again on each theme
    // change. The transparent base lets the panel's ground show through the field.
    const auto paintTitle = [this] {
        QPalette p = m_title->palette();
        p.setColor(QPalette::Text, DS::ink().current());
        p.setColor(QPalette::PlaceholderText, DS::tertiary().current());
        p.setColor(QPalette::Base, Qt::transparent);
        m_title->setPalette(p);
    };
    paintTitle();
    // With the title as context, the connection ends when the title is deleted together with
    // m_ready.
    connect(&Theme::shared(), &Theme::changed, m_title, paintTitle);
    auto *titleBox = new QHBoxLayout;
    titleBox->setContentsMargins(48, 40, 24, 0);
    titleBox->addWidget(m_title);
    headerLayout->addLayout(titleBox);
    auto *meta = new QHBoxLayout;
    meta->setContentsMargins(48, 8, 24, 28);
    meta->setSpacing(8);
    m_saveLabel = new QLabel(header);
    m_saveLabel->setTextFormat(Qt::PlainText);
    m_saveLabel->setFont(chipFont());
    meta->addWidget(m_saveLabel);
    auto *retrySave = new CompactButton(CompactButton::Kind::Secondary, text(L::retry), std::nullopt, header);
    retrySave->setFont(chipFont());
    Kit::followLanguage(retrySave, [retrySave] { retrySave->setTitle(text(L::retry)); });
    // Takes the same path as leaving the screen. refreshSaveChip() shows this button only after a
    // failed save.
    connect(retrySave, &QAbstractButton::clicked, this, [this] { m_editor->flushPendingSave(); });
    m_retry = retrySave;
    meta->addWidget(m_retry);
    meta->addWidget(metaDivider(header));
    m_statsLabel = new QLabel(header);
    m_statsLabel->setTextFormat(Qt::PlainText);
    m_statsLabel->setFont(chipFont());
    Kit::followThemeColor(m_statsLabel, QPalette::WindowText, DS::tertiary());
    meta->addWidget(m_statsLabel);
    m_readDivider = metaDivider(header);
    meta->addWidget(m_readDivider);
    m_readLabel = new QLabel(header);
    m_readLabel->setTextFormat(Qt::PlainText);
    m_readLabel->setFont(chipFont());
    Kit::followThemeColor(m_readLabel, QPalette::WindowText, DS::tertiary());
    meta->addWidget(m_readLabel);
    meta->addStretch(1);
    headerLayout->addLayout(meta);

    m_recoveryBar = new QWidget(header);
    m_recoveryBar->setObjectName(u"docRecoveryBar"_qs);
    auto *recovery = new QHBoxLayout(m_recoveryBar);
    recovery->setContentsMargins(48, 0, 24, 20);
    recovery->setSpacing(8);
    auto *recoveryText = new QLabel(m_recoveryBar);
    Kit::followLanguage(recoveryText, [recoveryText] { recoveryText->setText(text(L::unsavedRecovered)); });
    recoveryText->setTextFormat(Qt::PlainText);
    recoveryText->setFont(chipFont());
    recovery->addWidget(recoveryText);
    auto *restore = new CompactButton(CompactButton::Kind::Secondary, text(L::unsavedRestore), std::nullopt, m_recoveryBar);
    restore->setObjectName(u"docRecoveryRestore"_qs);
    restore->setFont(chipFont());
    Kit::followLanguage(restore, [restore] { restore->setTitle(text(L::unsavedRestore)); });
    connect(restore, &QAbstractButton::clicked, this, [this] { m_editor->restoreRecovery(); });
    recovery->addWidget(restore);
    auto *discard = new CompactButton(CompactButton::Kind::Secondary, text(L::unsavedDiscard), std::nullopt, m_recoveryBar);
    discard->setObjectName(u"docRecoveryDiscard"_qs);
    discard->setFont(chipFont());
    Kit::followLanguage(discard, [discard] { discard->setTitle(text(L::unsavedDiscard)); });
    connect(discard, &QAbstractButton::clicked, this, [this] { m_editor->discardRecovery(); });
    recovery->addWidget(discard);
    recovery->addStretch(1);
    // Read once here, because a recovery may already be there before the first signal; after that
    // recoveryChanged keeps the bar up to date.
    m_recoveryBar->setVisible(m_editor->hasRecovery());
    connect(m_editor, &DocDocEditor::recoveryChanged, m_recoveryBar,
            [this] { m_recoveryBar->setVisible(m_editor->hasRecovery()); });
    headerLayout->addWidget(m_recoveryBar);

    m_list = new DocBlockListView(*m_editor, header, m_scroll);
    m_scroll->setWidget(m_list);
    // setWidget turns filling on; the rows sit on the panel's own ground.
    m_list->setAutoFillBackground(false);
    m_stack->addWidget(m_ready);

    // Undo and redo where the keys are not taken by a block's own text view come through
    // the window's Edit actions (performEditCommand).

    connect(m_title, &DocTitleField::textEdited, m_editor, &DocDocEditor::setTitle);
    m_title->installEventFilter(this);
    // Typing comes back here: the field sets the editor's title, and the editor announces it. The
    // comparison ends that round trip, since setting the same text again could move the caret
    // while the user types.
    connect(m_editor, &DocDocEditor::titleChanged, this, [this] {
        if (m_title->text() != m_editor->title()) m_title->setText(m_editor->title());
    });
    connect(m_editor, &DocDocEditor::loadStateChanged, this, &DocEditorView::showLoadState);
    // Queued, so that showLoadState(), connected directly above, has made the ready page current
    // before a widget on it is given the focus.
    connect(m_editor, &DocDocEditor::loadStateChanged, this, &DocEditorView::takeKeyboard, Qt::QueuedConnection);
    // Remembers the last focused widget inside this view for showEvent() and takeKeyboard(). Focus
    // that goes elsewhere or to nothing does not erase it. isAncestorOf() is true only within one
    // window, so the field of the image sheet is not remembered.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && isAncestorOf(now)) m_lastFocus = now;
    });
    connect(m_editor, &DocDocEditor::saveStateChanged, this, &DocEditorView::refreshSaveChip);
    connect(&Theme::shared(), &Theme::changed, this, &DocEditorView::refreshSaveChip);
    // Merges bursts of changes into one count. Three signals during the same event set the flag
    // once and queue one call. The call clears the flag before it counts, so a change that arrives
    // during the count queues another.
    const auto queueStats = [this] {
        if (m_statsQueued) return;
        m_statsQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_statsQueued = false;
                refreshStats();
            },
            Qt::QueuedConnection);
    };
    connect(m_editor, &DocDocEditor::blocksChanged, this, queueStats);
    connect(m_editor, &DocDocEditor::blockChanged, this, queueStats);
    connect(m_editor, &DocDocEditor::menuChanged, this, queueStats);
    connect(m_list, &DocBlockListView::rowFramesMoved, this, &DocEditorView::publishRowFrames);
    connect(m_editor, &DocDocEditor::imagePromptForChanged, this, &DocEditorView::syncImageSheet);
    // The signal also has to be expected without a zoom set, in which case there is nothing to
    // open. Closing a sheet that is already open is not done here.
    connect(m_editor, &DocDocEditor::imageZoomChanged, this, [this] {
        if (!m_editor->imageZoom()) return;
        if (const auto &zoom = docEditorHooks().openImageZoom) zoom(*m_editor, *m_editor->imageZoom(), window());
    });
    connect(m_editor, &DocDocEditor::agentChanged, this, [this] {
        // While the assistant writes, the editing surface takes no clicks.
        m_scroll->setAttribute(Qt::WA_TransparentForMouseEvents, m_editor->isStreaming());
    });

    const DocEditorHooks &hooks = docEditorHooks();
    // The order sets the stacking: placeOverlays() raises the layers in list order, so the drag
    // preview lies lowest and the agent panel on top. Empty hooks and null results are left out,
    // so the list starts with real widgets only.
    for (const auto *hook : {&hooks.dragPreview, &hooks.formatToolbar, &hooks.menuList, &hooks.agentPanel})
        if (*hook)
            if (QWidget *overlay = (*hook)(*m_editor, this)) m_overlays.append(overlay);

    showLoadState();
    // The chips are written from the editor's state in the language of the moment: again on a switch.
    Kit::followLanguage(this, [this] {
        refreshSaveChip();
        refreshStats();
    });
}

void DocEditorView::showLoadState()
{
    switch (m_editor->loadState()) {
    case DocLoadState::loading:
        m_stack->setCurrentWidget(m_loading);
        break;
    case DocLoadState::failed:
        m_stack->setCurrentWidget(m_failed);
        break;
    case DocLoadState::ready:
        m_stack->setCurrentWidget(m_ready);
        if (m_title->text() != m_editor->title()) m_title->setText(m_editor->title());
        refreshStats();
        break;
    }
    // QStackedLayout raises the page it switches to. The overlays are siblings of the pages and
    // would end up behind it if they were not raised again.
    placeOverlays();
}

// Returns what the label shows at this moment rather than working it out from the save state.
QString DocEditorView::saveChipText() const
{
    return m_saveLabel->text();
}

QString DocEditorView::statsText() const
{
    // isHidden() asks whether the label itself was hidden, so the result is the same while the
    // whole view is off screen. isVisible() would be false then and drop the reading time.
    return m_readLabel->isHidden() ? m_statsLabel->text() : m_statsLabel->text() + u" · "_qs + m_readLabel->text();
}

void DocEditorView::refreshSaveChip()
{
    const DocSaveState state = m_editor->saveState();
    QString label;
    // A pointer, so that each case can choose another colour. current() below reads the colour for
    // the present theme only, which is why Theme::changed also runs this method.
    const ThemedColor *color = &DS::tertiary();
    switch (state) {
    case DocSaveState::saving:
        label = text(L::docSaving);
        color = &DS::secondary();
        break;
    case DocSaveState::error:
        label = text(L::docSaveError);
        color = &DS::danger();
        break;
    case DocSaveState::gone:
        label = docEditorText(DocEditorCopyKey::saveGone);
        color = &DS::danger();
        break;
    // Nothing waiting to be saved reads the same as saved, so both states share the label and keep
    // the default colour.
    case DocSaveState::idle:
    case DocSaveState::saved:
        label = text(L::docSaved);
        break;
    }
    m_saveLabel->setText(label);
    QPalette p = m_saveLabel->palette();
    p.setColor(QPalette::WindowText, color->current());
    m_saveLabel->setPalette(p);
    // Trying again makes sense only after an error. In the `gone` state saving has stopped, so the
    // button stays hidden although the label has the same colour.
    m_retry->setVisible(state == DocSaveState::error);
}

void DocEditorView::refreshStats()
{
    const DocDocEditor::Stats stats = m_editor->stats();
    // The number is grouped the English way in every language, so 12345 words appear as 12,345.
    // The minutes are written without grouping.
    QLocale grouping(QLocale::English);
    const QString words = text(L::docStatsWords).replace(u"{n}"_qs, grouping.toString(stats.words));
    const QString minutes = text(L::docStatsReadTime).replace(u"{n}"_qs, QString::number(stats.minutes));
    m_statsLabel->setText(words);
    m_readLabel->setText(minutes);
    // Nothing written yet takes no time to read: the reading time shows once there are words.
    m_readDivider->setVisible(stats.words > 0);
    m_readLabel->setVisible(stats.words > 0);
}

// Gives the editor the place of each row in this view's coordinates. The overlays are made with
// this view as parent, so they can use the frames without converting them.
void DocEditorView::publishRowFrames()
{
    // Built from nothing each time, so rows that no longer exist drop out instead of leaving an
    // old frame behind.
    QHash<QUuid, QRectF> frames;
    for (auto it = m_list->rows().constBegin(); it != m_list->rows().constEnd(); ++it)
        frames.insert(it.key(), QRectF(it.value()->mapTo(this, QPoint(0, 0)), QSizeF(it.value()->size())));
    m_editor->setRowFrames(frames);
}

bool DocEditorView::eventFilter(QObject *watched, QEvent *event)
{
    // The title is one line that wraps: Return, Tab and Down at its end go on into the
    // document's first block, where the writing continues, not to the controls
    // that follow in the window.
    if (watched == m_title && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter and the arrows on the number pad carry the keypad flag. Without removing it they
        // would fail the test for no modifiers below. Shift, Ctrl and the like still fail it and
        // go on to the field.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        // Down counts only with the caret at the very end of the text; anywhere else it stays an
        // ordinary caret move within the wrapped title.
        const bool onward = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab
            || (key->key() == Qt::Key_Down && m_title->cursorPosition() == m_title->text().size());
        if (onward && mods == Qt::NoModifier && m_editor->loadState() == DocLoadState::ready) {
            m_editor->enterFirstBlock();
            // The key is used up here, so the field does not act on it as well and Tab does not
            // also move the focus on.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DocEditorView::syncImageSheet()
{
    if (m_editor->imagePromptFor()) {
        // A prompt that changes while the sheet is open keeps using that sheet, so there is never
        // a second one for the same prompt.
        if (!m_imageSheet) {
            m_imageSheet = new ImagePromptSheet(*m_editor, this);
            // Once closed, the sheet frees itself, and the guarded pointer m_imageSheet then
            // becomes null without further work.
            m_imageSheet->setAttribute(Qt::WA_DeleteOnClose);
        }
        m_imageSheet->open();
    } else if (m_imageSheet) {
        // Closed without asking reject() again: the prompt is already gone. It
        // deletes itself; a prompt opened meanwhile gets a sheet of its own.
        QDialog *sheet = m_imageSheet;
        m_imageSheet = nullptr;
        sheet->done(QDialog::Rejected);
    }
}

void DocEditorView::scrollBlockToTop(const QUuid &id)
{
    // Must come before the position is read: it makes the rows on the way, and their real heights
    // decide where the block's top lies.
    m_list->reveal(id);
    // Rows made on the way replace estimated heights, so the top is read again at the end.
    const auto topOf = [this, id]() -> std::optional<int> {
        // The index is looked up on each call, because blocks can be moved or deleted while the
        // glide runs. A deleted block gives no position.
        const int i = m_editor->indexOfBlock(id);
        if (i < 0) return std::nullopt;
        const QScrollBar *bar = m_scroll->verticalScrollBar();
        // Keeps the target within the scroll range. With a range of 0 to 900, a block whose top is
        // at 1200 gives 900, so blocks near the end stop below the top edge.
        return std::clamp(m_list->blockTop(i), bar->minimum(), bar->maximum());
    };
    const auto target = topOf();
    if (!target) return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    if (Theme::shared().reduceMotion()) {
        bar->setValue(*target);
        return;
    }
    // No start value is set, so the glide begins wherever reveal() left the bar. The bar owns the
    // animation, which frees itself when it stops.
    auto *glide = new QPropertyAnimation(bar, "value", bar);
    glide->setDuration(240);
    glide->setEasingCurve(QEasingCurve::InOutQuad);
    glide->setEndValue(*target);
    // Corrects the end position if heights changed during the glide. If the block is gone by then,
    // the bar stays where the glide ended.
    connect(glide, &QPropertyAnimation::finished, this, [bar, topOf] {
        if (const auto top = topOf()) bar->setValue(*top);
    });
    glide->start(QAbstractAnimation::DeleteWhenStopped);
}

// Changes the stacking order only, not the position or size of a layer. Raising in list order
// keeps the last layer on top, and a layer deleted elsewhere is null and skipped.
void DocEditorView::placeOverlays()
{
    for (const QPointer<QWidget> &overlay : m_overlays)
        if (overlay) overlay->raise();
}

void DocEditorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

bool DocEditorView::canPerformEditCommand(EditCommand command) const
{
    // One entry in past() is not enough for an undo; it is offered from the second on. A redo
    // needs just one entry in future().
    if (command == EditCommand::undo)
        return m_editor->history().past().size() > 1;
    if (command == EditCommand::redo)
        return !m_editor->history().future().isEmpty();
    return false;
}

// The result says whether the command belongs to this view, not whether anything changed: undo and
// redo return true even when no step is left. Other commands return false, so the caller can
// handle them.
bool DocEditorView::performEditCommand(EditCommand command)
{
    if (command != EditCommand::undo && command != EditCommand::redo)
        return false;
    m_editor->stepHistory(command == EditCommand::redo);
    return true;
}
