/*
 * Shows and edits a record's image in three surfaces: a preview dialog, a sheet for title and
 * notes, and a lightbox laid over the overlay. The preview and the lightbox both leave the picture
 * and its buttons to an image stage and share the download and copy actions. A presenter opens and
 * closes the sheet and the lightbox by following two records in the view model. The lightbox
 * closes by clearing its record, and the presenter then takes the widget away. The sheet saves
 * through a coroutine and cannot be closed while that runs.
 */
#include "ImageSheets.h"
#include "RaisedBox.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "ImageStage.h"
#include "Library/Sheets/LibraryImageActions.h"
#include "Library/Sheets/SheetUnsaved.h"
#include "Store/UnsavedWork.h"
#include "Store/NativeAppState.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString text(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

// Puts its own layout on the field, so the field must come without one. The editor is see-through
// so that the field's own ground shows.
QPlainTextEdit *notesEditor(QWidget *field)
{
    auto *layout = new QVBoxLayout(field);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *edit = new QPlainTextEdit(field);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setBackgroundVisible(false);
    edit->viewport()->setAutoFillBackground(false);
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    edit->document()->setDocumentMargin(0);
    edit->setFont(DS::font(13));
    edit->setMinimumHeight(100);
    // Tab goes on to the next control instead of putting a tab character into the note.
    edit->setTabChangesFocus(true);
    Kit::followThemeColor(edit, QPalette::Text, DS::ink());
    layout->addWidget(edit);
    return edit;
}

ImageStage::Action downloadAction(QPointer<WorkspaceVM> vm, const WorkspaceRecord &record, QWidget *window)
{
    // The action holds a copy of the record and guarded pointers, as it may be pressed long after
    // this call. The top-level window is looked up at the press, so a lightbox inside the main
    // window yields the main window.
    return {AppIcon::Download, text(L::downloadImage), [vm, record, window = QPointer<QWidget>(window)] {
                if (vm)
                    LibraryImageActions::download(record, *vm, window ? window->window() : nullptr);
            }};
}

ImageStage::Action copyAction(QPointer<WorkspaceVM> vm, const WorkspaceRecord &record)
{
    return {AppIcon::Copy, text(L::copyImage), [vm, record] {
                if (vm)
                    LibraryImageActions::copy(record, vm);
            }};
}

} // namespace

// ---- Preview sheet ----

LibraryImagePreviewSheet::LibraryImagePreviewSheet(WorkspaceVM &vm, const WorkspaceRecord &record,
                                                   const std::optional<QUrl> &url, QWidget *parent)
    : QDialog(parent), m_vm(&vm), m_record(record)
{
    setObjectName(QStringLiteral("imagePreviewSheet"));
    // The modality is set first: setModal(true) keeps a chosen one and would otherwise block the
    // whole application instead of the parent window alone.
    setWindowModality(Qt::WindowModal);
    setModal(true);
    setMinimumSize(640, 480);
    resize(980, 700);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ImageStage::Style style;
    style.ground = Qt::black;
    style.sideRoom = 46;
    style.buttonSize = 34;
    style.iconSize = 16;
    style.roundButtons = true;
    style.columnShift = 46;
    // The stage's close button ends the dialog by reject(), as Escape does.
    m_stage = new ImageStage(style, {AppIcon::Close, text(L::close), [this] { reject(); }},
                             {downloadAction(m_vm, record, this), copyAction(m_vm, record)}, this);
    layout->addWidget(m_stage);
    m_stage->load(url);
}

// ---- Info sheet ----

LibraryImageInfoSheet::LibraryImageInfoSheet(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent)
    : LibrarySheet(440, parent), m_vm(&vm), m_record(record)
{
    setObjectName(QStringLiteral("imageInfoSheet"));
    // Read out as the sheet and the fields its captions name, as the other sheets are.
    setAccessibleName(text(L::edit));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *icon = new AppIconView(AppIcon::Image, 14, this);
    icon->setColor(DS::ink());
    header->addWidget(icon);
    header->addWidget(SheetParts::label(text(L::edit), 16, GeneratedFontWeights::semibold, DS::ink(), this));
    header->addStretch(1);
    auto *close = new SheetCloseButton(text(L::close), this);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    m_close = close;
    header->addWidget(close);
    column->addLayout(header);

    column->addWidget(SheetParts::caption(text(L::title), this));
    // The name the image goes by everywhere else, also when it was stored without one.
    const QString fallback = record.title().value_or(QString());
    m_title = new SheetTextField(text(L::titlePlaceholder), {DS::surfaceRaised()}, this);
    m_title->setText(fallback);
    m_title->setAccessibleName(text(L::title));
    column->addWidget(m_title);

    column->addWidget(SheetParts::caption(text(L::notes), this));
    auto *notesField = new RaisedBox(this);
    m_notes = notesEditor(notesField);
    m_notes->setAccessibleName(text(L::notes));
    column->addWidget(notesField);
    // Without a library item the note starts empty.
    if (record.library)
        m_notes->setPlainText(record.library->metadata.value(QStringLiteral("user_note")));

    m_error = SheetParts::errorLine(this);
    m_error->setFont(DS::font(11));
    column->addWidget(m_error);

    auto *save = new CompactButton(CompactButton::Kind::Primary, text(L::save), std::nullopt, this);
    m_save = save;
    connect(save, &QAbstractButton::clicked, this, &LibraryImageInfoSheet::save);
    m_cancel = addFooter(column, save);

    // What the fields held when the sheet opened: a change from it waits like any editor's.
    const QString startTitle = m_title->text();
    // Read back from the editor rather than from the record, because the editor may turn line ends
    // into its own form, and that must not look like an edit.
    const QString startNote = m_notes->toPlainText();
    SheetUnsaved::Hooks hooks;
    // Compared with the start and not marked at the first key: "Cat" changed to "Cats" and back to
    // "Cat" counts as unedited.
    hooks.edited = [this, startTitle, startNote] {
        return m_title->text() != startTitle || m_notes->toPlainText() != startNote;
    };
    // A title of spaces only is trimmed to nothing, and the sheet then goes by the name it opened
    // with.
    hooks.title = [this, fallback] {
        const QString typed = m_title->text().trimmed();
        return typed.isEmpty() ? fallback : typed;
    };
    // Answers whether a save is running once save() has returned.
    hooks.save = [this] {
        this->save();
        return m_saving;
    };
    m_unsaved = new SheetUnsaved(UnsavedWork::of(vm.appState()), record.id(), std::move(hooks), this);
    connect(m_title, &QLineEdit::textChanged, m_unsaved, &SheetUnsaved::refresh);
    connect(m_notes, &QPlainTextEdit::textChanged, m_unsaved, &SheetUnsaved::refresh);
    connect(this, &QDialog::finished, m_unsaved, &SheetUnsaved::finished);
}

void LibraryImageInfoSheet::showEvent(QShowEvent *event)
{
    LibrarySheet::showEvent(event);
    // The focus is set from the event loop, once the show has been handled. The guard covers a
    // field deleted before that.
    QTimer::singleShot(0, m_title, [field = QPointer<QLineEdit>(m_title)] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
}

// Switches the three buttons and the save label together. reject() and closeEvent() read m_saving
// for the ways out that use no button, such as Escape.
void LibraryImageInfoSheet::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setEnabled(!saving);
    m_cancel->setEnabled(!saving);
    m_close->setEnabled(!saving);
    // The cast holds because the constructor puts a CompactButton into m_save.
    static_cast<CompactButton *>(m_save)->setTitle(text(saving ? L::syncing : L::save));
}

void LibraryImageInfoSheet::save()
{
    // A second request during a running save is dropped, so two writes of one sheet never overlap.
    if (m_saving)
        return;
    setSaving(true);
    m_unsaved->saveStarted();
    // The empty text clears the error of an earlier try before the new one starts.
    SheetParts::showError(m_error, QString());
    runSave(QPointer<LibraryImageInfoSheet>(this), m_vm, m_record, m_title->text(), m_notes->toPlainText());
}

// Takes its arguments by value and the sheet and view model as guarded pointers, since either may
// be gone when the awaited save returns. References to the fields' texts could dangle by then.
QCoro::Task<void> LibraryImageInfoSheet::runSave(QPointer<LibraryImageInfoSheet> self, QPointer<WorkspaceVM> vm,
                                                 WorkspaceRecord record, QString title, QString note)
{
    if (!vm)
        co_return;
    const bool ok = co_await vm->saveAsset(record, title, note);
    // The sheet may have been taken away by the workspace meanwhile.
    if (!self)
        co_return;
    // Unlocked before accept(): with m_saving still set, closeEvent() would refuse a close.
    self->setSaving(false);
    self->m_unsaved->saveEnded(ok);
    if (ok) {
        self->accept();
        co_return;
    }
    // The view model is tested again because it may have gone during the save. Without a message
    // from the app state, or with an empty one, a general error text is shown and the sheet stays
    // open for another try.
    const auto message = vm ? vm->appState().errorMessage() : std::nullopt;
    SheetParts::showError(self->m_error, message && !message->isEmpty() ? *message : text(L::dataError));
}

void LibraryImageInfoSheet::reject()
{
    if (m_saving) // no way out while the save runs
        return;
    LibrarySheet::reject();
}

void LibraryImageInfoSheet::closeEvent(QCloseEvent *event)
{
    // Catches the window's own close button, which does not have to pass through reject().
    // Ignoring the event keeps the sheet open.
    if (m_saving) {
        event->ignore();
        return;
    }
    LibrarySheet::closeEvent(event);
}

// ---- Lightbox ----

ImageLightboxView::ImageLightboxView(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent)
    : QWidget(parent), m_vm(&vm), m_record(record)
{
    setObjectName(QStringLiteral("imageLightbox"));
    // The view needs the keyboard focus for Escape to reach keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    ImageStage::Style style;
    style.ground = Qt::transparent;
    style.inset = 20;
    // Room for the column beside the picture: without it a picture that fills
    // the width pushes the buttons off the window.
    style.sideRoom = 28;
    style.buttonSize = 36;
    style.iconSize = 20;
    style.roundButtons = false;
    style.buttonRadius = 8;
    style.columnShift = 48;
    style.fallbackTile = true;
    // This is the view's own close(), which clears the record in the view model, not the one of
    // QWidget.
    m_stage = new ImageStage(style, {AppIcon::Close, text(L::close), [this] { close(); }},
                             {downloadAction(m_vm, record, this), copyAction(m_vm, record)}, this);
    for (KitButton *button : m_stage->buttons())
        Kit::setPointingHandCursor(button);
    connect(m_stage, &ImageStage::pictureClicked, this, &ImageLightboxView::close);
    if (const auto title = caption(record)) {
        m_caption = new QLabel(*title, this);
        m_caption->setTextFormat(Qt::PlainText);
        m_caption->setObjectName(QStringLiteral("lightboxCaption"));
        m_caption->setFont(DS::font(13, GeneratedFontWeights::semibold));
        QPalette palette = m_caption->palette();
        palette.setColor(QPalette::WindowText, QColor(255, 255, 255, 235));
        m_caption->setPalette(palette);
    }
    m_stage->load(record.fullPreviewImageURL());
}

std::optional<QString> ImageLightboxView::caption(const WorkspaceRecord &record)
{
    // A deferred item decides alone: with an empty title it gives no caption, even if the record
    // has a library item too. A library item without a title lets the trash entry speak.
    QString title;
    if (record.deferred)
        title = record.deferred->displayTitle();
    else if (record.library && !record.library->displayTitle().isEmpty())
        title = record.library->displayTitle();
    else if (record.trash)
        title = record.trash->displayTitle();
    title = title.trimmed();
    const QString lower = title.toLower();
    if (title.isEmpty() || lower.startsWith(u"http://") || lower.startsWith(u"https://"))
        return std::nullopt;
    return title;
}

void ImageLightboxView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // 0.82 × 255 is 209.1, cut to 209, so the page below shines through faintly. The stage's
    // ground is transparent and lets this shade show.
    p.fillRect(rect(), QColor(0, 0, 0, int(0.82 * 255)));
}

void ImageLightboxView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // There is no layout, so the stage and the caption are placed by hand at each change of size.
    m_stage->setGeometry(rect());
    if (m_caption) {
        // Leaves 16 pixels on either side: a view 800 wide gives the caption up to 768. The lower
        // bound of 0 covers a view narrower than 32.
        m_caption->setMaximumWidth(std::max(0, width() - 32));
        m_caption->adjustSize();
        // In a view 600 high a caption of 18 sits at 566, which leaves 16 below it.
        m_caption->move(16, height() - 16 - m_caption->height());
        // The stage fills the whole view and would otherwise cover the caption.
        m_caption->raise();
    }
}

void ImageLightboxView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// While the pointer is over the lightbox, a pending close of the deferred panel is called off.
// Leaving schedules it again if a panel is active.
void ImageLightboxView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (m_vm)
        m_vm->deferredPanelHoverModel().cancelClose();
}

void ImageLightboxView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (m_vm && m_vm->activeDeferredPanel())
        m_vm->scheduleDeferredPanelClose();
}

// Does not hide the widget itself. The changed record brings the presenter's syncLightbox() into
// play, which hides and deletes it.
void ImageLightboxView::close()
{
    if (m_vm)
        m_vm->setImageLightboxRecord(std::nullopt);
}

// ---- Presenter ----

ImageSurfacesPresenter::ImageSurfacesPresenter(WorkspaceVM &vm, QWidget *window, QWidget *overlay)
    : QObject(window), m_vm(&vm), m_window(window), m_overlay(overlay)
{
    connect(&vm, &WorkspaceVM::imageInfoEditorRecordChanged, this, &ImageSurfacesPresenter::syncInfo);
    connect(&vm, &WorkspaceVM::imageLightboxRecordChanged, this, &ImageSurfacesPresenter::syncLightbox);
    if (overlay)
        overlay->installEventFilter(this);
    // The records may have been set before the connections above existed, so both are looked at
    // once now.
    syncInfo();
    syncLightbox();
}

bool ImageSurfacesPresenter::eventFilter(QObject *watched, QEvent *event)
{
    // The lightbox covers the whole overlay layer, whatever its size.
    if (watched == m_overlay && event->type() == QEvent::Resize && m_lightbox)
        m_lightbox->setGeometry(m_overlay->rect());
    return QObject::eventFilter(watched, event);
}

void ImageSurfacesPresenter::syncInfo()
{
    const auto record = m_vm ? m_vm->imageInfoEditorRecord() : std::nullopt;
    if (!record) {
        if (m_info)
            m_info->done(QDialog::Rejected);
        return;
    }
    // The sheet for this record is already open. Leaving it alone keeps what was typed in it.
    if (m_info && m_info->record().id() == record->id())
        return;
    if (m_info)
        m_info->done(QDialog::Rejected);
    auto *sheet = new LibraryImageInfoSheet(*m_vm, *record, m_window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // A sheet closed by its own buttons has to clear the record too, or the view model would go on
    // naming an editor that is no longer on screen.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_vm && m_info == sheet)
            m_vm->setImageInfoEditorRecord(std::nullopt);
    });
    m_info = sheet;
    // open() returns at once and blocks only the parent window, so the result comes through the
    // finished signal.
    sheet->open();
}

// Works in two steps: a lightbox whose record is gone or has another id is removed, then one is
// built if a record is set and none is left. Going from one image to another does both in one
// call; the same id again does nothing.
void ImageSurfacesPresenter::syncLightbox()
{
    const auto record = m_vm ? m_vm->imageLightboxRecord() : std::nullopt;
    if (m_lightbox && (!record || m_lightbox->record().id() != record->id())) {
        QWidget *focus = QApplication::focusWidget();
        // Asked before hide(), because hiding a widget moves the focus away from it.
        const bool hadFocus = focus && (focus == m_lightbox || m_lightbox->isAncestorOf(focus));
        m_lightbox->hide();
        // Deleted later, as this call may come out of the lightbox's own key or click handler.
        m_lightbox->deleteLater();
        m_lightbox = nullptr;
        // Hidden with the keyboard, it would leave it to whatever comes next in the focus chain.
        if (hadFocus && !record && m_focusBefore && m_focusBefore->isVisible())
            m_focusBefore->setFocus(Qt::OtherFocusReason);
    }
    if (!record || m_lightbox || !m_overlay)
        return;
    // Remembered so that the focus can go back when the lightbox closes. A widget in another
    // window is not kept.
    if (QWidget *focus = QApplication::focusWidget(); focus && focus->window() == m_overlay->window())
        m_focusBefore = focus;
    auto *lightbox = new ImageLightboxView(*m_vm, *record, m_overlay);
    // Sized before it is shown, so it appears at once over the whole overlay.
    lightbox->setGeometry(m_overlay->rect());
    m_lightbox = lightbox;
    lightbox->show();
    lightbox->raise();
    // Gives the lightbox the keyboard, so that Escape closes it without a click first.
    lightbox->setFocus(Qt::OtherFocusReason);
    emit lightboxShown();
}
