/*
 * Builds the dialog that creates a library item or edits a stored read-later or to-do record, and
 * sends the result to the view model. The item type decides through sheetFields which widgets
 * exist, and the QuickAddRules functions supply names, icons, file filters and the test for a
 * complete form. Field changes lead to refresh, which updates the button, and to SheetUnsaved,
 * which tracks input not yet saved. On submit, request collects the fields and a coroutine waits
 * for the view model; success closes the sheet, while failure shows a reason and leaves the input
 * in place.
 */
#include "QuickAddSheet.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/DateField.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/SettingsSelect.h"
#include "FolderAppearancePicker.h"
#include "SheetUnsaved.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QVBoxLayout>

using SheetParts::text;

namespace QuickAddRules {

// The least input each type needs. An address of blanks counts as none; types outside the four
// named here pass with every field empty.
bool canCreate(AddItemType type, const QString &url, bool hasFile)
{
    switch (type) {
    case AddItemType::later:
    case AddItemType::link: return !url.trimmed().isEmpty();
    case AddItemType::image:
    case AddItemType::document: return hasFile;
    default: return true;
    }
}

// A chosen file's name wins over the type: "/home/u/a.pdf" gives "a.pdf" for whatever type. A link
// without a file gets an empty title.
QString defaultTitle(AddItemType type, const std::optional<QString> &filePath)
{
    if (filePath)
        return QFileInfo(*filePath).fileName();
    // Fixed names, the same in every interface language.
    switch (type) {
    case AddItemType::later: return QStringLiteral("New Later");
    case AddItemType::todo: return QStringLiteral("New Todo");
    case AddItemType::folder: return QStringLiteral("New Folder");
    default: return QString();
    }
}

L headingKey(AddItemType type)
{
    switch (type) {
    case AddItemType::link: return L::newLink;
    case AddItemType::image: return L::newImage;
    case AddItemType::document: return L::newDocument;
    case AddItemType::folder: return L::newFolder;
    default: return L::newItem;
    }
}

AppIcon icon(AddItemType type)
{
    switch (type) {
    case AddItemType::later: return AppIcon::BookmarkSimple;
    case AddItemType::todo: return AppIcon::Check;
    case AddItemType::folder: return AppIcon::Folder;
    default: return LibraryTypeVisual::kind(rawValue(type)).icon;
    }
}

L fileHintKey(AddItemType type, bool hasFile)
{
    if (hasFile)
        return L::replaceFile;
    return type == AddItemType::image ? L::fileHintImage : L::fileHintDocument;
}

QStringList fileMimeTypes(AddItemType type)
{
    if (type == AddItemType::image) {
        // The kinds the sheet names under "Choose a file", each stored as it is.
        return {QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/webp"),
                QStringLiteral("image/gif")};
    }
    return {QStringLiteral("application/pdf"),
            QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
            QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
            QStringLiteral("text/csv")};
}

// Turns the accepted MIME types into dialog filters: one entry per type, preceded by one that
// joins all their patterns, such as "label (*.png *.gif)".
QStringList fileNameFilters(AddItemType type, const QString &allLabel)
{
    const QMimeDatabase mimes;
    QStringList filters;
    QStringList all;
    for (const QString &name : fileMimeTypes(type)) {
        const QMimeType mime = mimes.mimeTypeForName(name);
        // The MIME database differs between systems; a type it does not know, or knows without a
        // file pattern, cannot form a filter.
        if (!mime.isValid() || mime.globPatterns().isEmpty())
            continue;
        // Two types may share a pattern, and the combined filter should list it once.
        for (const QString &glob : mime.globPatterns())
            if (!all.contains(glob))
                all.append(glob);
        filters.append(mime.filterString());
    }
    // First every accepted type at once, so that no accepted file is hidden at the start.
    filters.prepend(QStringLiteral("%1 (%2)").arg(allLabel, all.join(QLatin1Char(' '))));
    return filters;
}

// Tries the last used folder, then the user's pictures or documents folder, then home. Each
// candidate is checked on disk, since a remembered folder may have been removed or unmounted in
// the meantime.
QString startFolder(AddItemType type, const QString &lastFolder)
{
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        return lastFolder;
    const QString kept = QStandardPaths::writableLocation(
        type == AddItemType::image ? QStandardPaths::PicturesLocation : QStandardPaths::DocumentsLocation);
    if (!kept.isEmpty() && QFileInfo(kept).isDir())
        return kept;
    return QDir::homePath();
}

} // namespace QuickAddRules

namespace {

// The folder of the last file chosen, for the next sheet's dialog in this run.
QString &lastChosenFolder()
{
    // One string for the whole process, shared by all sheets. It starts empty, which startFolder
    // treats as no earlier choice.
    static QString folder;
    return folder;
}

} // namespace

namespace {

// The file row: a dashed, rounded button with the chosen file's name and a hint.
class FileRow : public KitButton {
public:
    FileRow(AppIcon icon, QWidget *parent) : KitButton(parent), m_icon(icon)
    {
        setMinimumHeight(64);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The name doubles as the accessible name, as the painted text is invisible to screen readers.
    void setTexts(const QString &name, const QString &hint)
    {
        m_name = name;
        m_hint = hint;
        setAccessibleName(name);
        update();
    }
    QSize sizeHint() const override { return QSize(400, 64); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moving in by half a pixel centres the 1-pixel line on whole pixels, so the border stays
        // sharp and inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(r, 12, 12);
        p.fillPath(shape, DS::surfaceRaised().current());
        QPen dashed(DS::lineStrong().current(), 1);
        // Dash lengths count in pen widths; with a pen of 1 that means 4 pixels drawn and 4 left
        // out.
        dashed.setDashPattern({4, 4});
        p.setPen(dashed);
        p.drawPath(shape);

        // At the row's height of 64 the tile's top is (64 - 36) / 2 = 14, the same as its left
        // inset.
        const QRectF tile(14, (height() - 36) / 2.0, 36, 36);
        p.setPen(Qt::NoPen);
        p.setBrush(DS::surfaceMuted().current());
        p.drawRoundedRect(tile, 12, 12);
        IconRenderer::paint(p, tile, m_icon, 18, DS::secondary().current());

        const QFont browseFont = DS::font(11, GeneratedFontWeights::semibold);
        const QString browse = SheetParts::text(L::browse);
        // The capsule grows with the translated word; 24 leaves 12 pixels on either side of it.
        const qreal browseWidth = QFontMetricsF(browseFont).horizontalAdvance(browse) + 24;
        const QRectF capsule(width() - 14 - browseWidth, (height() - 22) / 2.0, browseWidth, 22);
        p.setPen(QPen(DS::lineStrong().current(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
        p.setFont(browseFont);
        p.setPen(DS::secondary().current());
        p.drawText(capsule, Qt::AlignCenter, browse);

        const qreal textLeft = tile.right() + 12;
        // The text takes what remains between tile and capsule, with gaps of 12. In a row 400 wide
        // with a capsule of 64, the capsule starts at 322 and the text at 62, which leaves 248.
        const qreal textWidth = capsule.left() - 12 - textLeft;
        const QFont nameFont = DS::font(12, GeneratedFontWeights::semibold);
        const QFont hintFont = DS::font(11);
        const qreal nameHeight = QFontMetricsF(nameFont).height();
        const qreal hintHeight = QFontMetricsF(hintFont).height();
        // The two lines and the 2-pixel gap between them are centred as one block.
        const qreal top = (height() - nameHeight - 2 - hintHeight) / 2;
        p.setFont(nameFont);
        p.setPen(DS::ink().current());
        // Cutting a long name in the middle keeps both its start and its file extension readable.
        p.drawText(QRectF(textLeft, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(nameFont).elidedText(m_name, Qt::ElideMiddle, textWidth));
        p.setFont(hintFont);
        p.setPen(DS::tertiary().current());
        p.drawText(QRectF(textLeft, top + nameHeight + 2, textWidth, hintHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(hintFont).elidedText(m_hint, Qt::ElideRight, textWidth));
    }

private:
    AppIcon m_icon;
    QString m_name;
    QString m_hint;
};

// The notes editor on its rounded fill.
class NotesFrame : public QWidget {
public:
    // Adding the editor to the layout makes it a child of this frame, whatever parent it was
    // created with.
    explicit NotesFrame(QPlainTextEdit *editor, QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(editor);
        editor->setMinimumHeight(70);
        // The editor's 70 plus the layout's margins of 8 above and below; change them together.
        setFixedHeight(70 + 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(DS::line().current(), 1));
        p.setBrush(DS::surfaceRaised().current());
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

SheetTextField::Style fieldStyle()
{
    SheetTextField::Style style;
    style.fill = DS::surfaceRaised();
    return style;
}

AddItemType editedType(const WorkspaceRecord &record)
{
    return record.kind == WorkspaceRecord::Kind::todo ? AddItemType::todo : AddItemType::later;
}

} // namespace

// No record means create mode; the private constructor below tells the two modes apart by that
// alone.
QuickAddSheet::QuickAddSheet(WorkspaceVM &vm, AddItemType type, QWidget *parent)
    : QuickAddSheet(vm, type, std::nullopt, parent)
{
}

QuickAddSheet::QuickAddSheet(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent)
    : QuickAddSheet(vm, editedType(record), record, parent)
{
}

// Widgets are created only for the fields the type has, so the other methods test each field
// pointer before using it. The order of the steps matters: the button must exist before the fields
// are filled, and the fields must be filled before the starting values are taken.
QuickAddSheet::QuickAddSheet(WorkspaceVM &vm, AddItemType type, std::optional<WorkspaceRecord> record, QWidget *parent)
    : LibrarySheet(sheetWidth, parent), m_vm(&vm), m_type(type), m_record(std::move(record))
{
    const bool editing = m_record.has_value();
    const L heading = editing ? L::edit : QuickAddRules::headingKey(type);
    setAccessibleName(text(heading));
    const WorkspaceVM::SheetFields fields = WorkspaceVM::sheetFields(type);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    auto *header = new QHBoxLayout;
    header->addWidget(new SheetChip(QuickAddRules::icon(type), text(addItemLabelKey(type)), this));
    header->addStretch(1);
    auto *close = new SheetCloseButton(text(L::close), this);
    header->addWidget(close);
    layout->addLayout(header);

    layout->addWidget(SheetParts::label(text(heading), 16, GeneratedFontWeights::semibold, DS::ink(), this));
    if (!editing)
        layout->addWidget(SheetParts::label(text(L::newItemText), 12, GeneratedFontWeights::regular, DS::secondary(), this));

    if (fields.file) {
        auto *row = new FileRow(type == AddItemType::image ? AppIcon::Image : AppIcon::Document, this);
        m_fileRow = row;
        layout->addWidget(row);
        connect(row, &QAbstractButton::clicked, this, &QuickAddSheet::browse);
    }
    if (fields.title) {
        layout->addWidget(SheetParts::caption(text(L::title), this));
        m_title = new SheetTextField(text(L::titlePlaceholder), fieldStyle(), this);
        m_title->setAccessibleName(text(L::title));
        layout->addWidget(m_title);
    }
    if (fields.emojiAndHue) {
        layout->addWidget(SheetParts::caption(text(L::folderColor), this));
        m_appearance = new FolderAppearancePicker(this);
        m_appearance->setHue(initialHue);
        layout->addWidget(m_appearance);
    }
    if (fields.url) {
        layout->addWidget(SheetParts::caption(text(L::url), this));
        m_url = new SheetTextField(text(L::urlPlaceholder), fieldStyle(), this);
        m_url->setAccessibleName(text(L::url));
        layout->addWidget(m_url);
        // The address decides whether a link or read-later item can be created, so each keystroke
        // re-evaluates the button.
        connect(m_url, &QLineEdit::textChanged, this, &QuickAddSheet::refresh);
    }
    if (fields.reminder) {
        auto *row = new QHBoxLayout;
        row->setSpacing(16);
        auto *reminderColumn = new QVBoxLayout;
        reminderColumn->setSpacing(4);
        reminderColumn->addWidget(SheetParts::caption(text(L::reminder), this));
        m_reminder = new ProductDateField(text(L::reminder), ProductDatePickerMode::DateTime,
                                          [](L key) { return text(key); }, this);
        reminderColumn->addWidget(m_reminder);
        row->addLayout(reminderColumn);
        // The selector sits beside the reminder and appears only for a to-do. For other types
        // request keeps the priority of the record being edited.
        if (fields.priority && type == AddItemType::todo) {
            auto *priorityColumn = new QVBoxLayout;
            priorityColumn->setSpacing(4);
            priorityColumn->addWidget(SheetParts::caption(text(L::priority), this));
            // The priorities are stored as plain ints; fillFromRecord and request convert the same
            // way, and a different type here would break the match.
            m_priority = new SettingsSelect({{QVariant::fromValue(int(TaskPriority::normal)), text(L::normalPriority)},
                                             {QVariant::fromValue(int(TaskPriority::high)), text(L::highPriority)}},
                                            QVariant::fromValue(int(TaskPriority::normal)), false,
                                            text(L::priority), this);
            m_priority->setSelectorWidth(160);
            priorityColumn->addWidget(m_priority);
            row->addLayout(priorityColumn);
        }
        row->addStretch(1);
        layout->addLayout(row);
    }
    if (fields.notes) {
        layout->addWidget(SheetParts::caption(text(L::notes), this));
        m_notes = new QPlainTextEdit(this);
        m_notes->setAccessibleName(text(L::notes));
        m_notes->setFont(DS::font(13));
        m_notes->setFrameShape(QFrame::NoFrame);
        m_notes->setTabChangesFocus(true);
        QPalette p = m_notes->palette();
        // The editor paints no background of its own, so the rounded fill drawn by NotesFrame
        // shows through.
        p.setColor(QPalette::Base, Qt::transparent);
        m_notes->setPalette(p);
        m_notes->viewport()->setAutoFillBackground(false);
        layout->addWidget(new NotesFrame(m_notes, this));
    }

    m_error = SheetParts::errorLine(this);
    layout->addWidget(m_error);

    auto *create = editing ? new CompactButton(CompactButton::Kind::Primary, text(L::save), AppIcon::Check, this)
                           : new CompactButton(CompactButton::Kind::Primary, text(L::create), AppIcon::Plus, this);
    m_cancel = addFooter(layout, create);
    // This has to be set before fillFromRecord: filling the address fires textChanged, which runs
    // refresh, and refresh uses m_create without a test.
    m_create = create;

    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(create, &QAbstractButton::clicked, this, &QuickAddSheet::submit);
    if (editing) {
        fillFromRecord();
        // The edited record is the shell's reason to show this sheet: both go together.
        connect(this, &QDialog::finished, this, [this] {
            // The ids are compared because the property may have moved on to another record, whose
            // sheet must not lose its reason to be open.
            if (m_vm && m_vm->deferredEditorRecord() && m_vm->deferredEditorRecord()->id() == m_record->id())
                m_vm->setDeferredEditorRecord(std::nullopt);
        });
        connect(&vm, &WorkspaceVM::deferredEditorRecordChanged, this, [this] {
            const auto &shown = m_vm ? m_vm->deferredEditorRecord() : std::nullopt;
            // During a save the sheet stays until submit's coroutine closes it or shows the error.
            // The visibility test ends the circle in which closing clears the property and the
            // property's change would close the sheet again.
            if ((!shown || shown->id() != m_record->id()) && isVisible() && !m_creating)
                reject();
        });
    } else {
        // The composer is the shell's reason to show this sheet: both go together.
        connect(this, &QDialog::finished, this, [this] {
            if (m_vm && m_vm->composer() == m_type)
                m_vm->setComposer(std::nullopt);
        });
        connect(&vm, &WorkspaceVM::composerChanged, this, [this] {
            // Both a cleared composer and another kind close the sheet, except while a create is
            // running.
            if (m_vm && m_vm->composer() != m_type && isVisible() && !m_creating)
                reject();
        });
    }
    // The baseline for edited. It is taken after fillFromRecord and through request, so it has had
    // the same trimming as later readings, and a trailing blank line in stored notes does not
    // count as an edit.
    m_started = request();
    // What is typed waits like any editor's change until the item exists or the sheet is cancelled:
    // leaving the app presses Create for it.
    SheetUnsaved::Hooks hooks;
    hooks.edited = [this] { return edited(); };
    // The typed title comes first. An edit then falls back to the record's title or the type's
    // label, a new item to its default title or, where that is empty as for a link, to the
    // heading.
    hooks.title = [this] {
        const QString typed = m_title ? m_title->text().trimmed() : QString();
        if (!typed.isEmpty())
            return typed;
        if (m_record)
            return m_record->title().value_or(text(addItemLabelKey(m_type)));
        return !defaultTitle().isEmpty() ? defaultTitle() : text(QuickAddRules::headingKey(m_type));
    };
    // The result tells whether a save is under way. It is false when submit refuses the form, for
    // instance a link with a blank address.
    hooks.save = [this] {
        submit();
        return m_creating;
    };
    m_unsaved = new SheetUnsaved(UnsavedWork::of(vm.appState()), QUuid::createUuid(), std::move(hooks), this);
    // A type without one of these fields leaves a null pointer in the list, so each is tested
    // before connecting.
    for (QLineEdit *field : {m_title, m_url})
        if (field)
            connect(field, &QLineEdit::textChanged, m_unsaved, &SheetUnsaved::refresh);
    if (m_notes)
        connect(m_notes, &QPlainTextEdit::textChanged, m_unsaved, &SheetUnsaved::refresh);
    if (m_reminder)
        connect(m_reminder, &ProductDateField::valueChanged, m_unsaved, &SheetUnsaved::refresh);
    if (m_priority)
        connect(m_priority, &SettingsSelect::selectionChanged, m_unsaved, &SheetUnsaved::refresh);
    connect(this, &QDialog::finished, m_unsaved, &SheetUnsaved::finished);
    // Gives the button its first state and the file row its first texts, neither of which has been
    // set so far.
    refresh();
    if (m_title)
        m_title->setFocus();
}

// Runs only in edit mode, as it reads m_record without a test. A missing payload or value empties
// the field instead of leaving it as it was.
void QuickAddSheet::fillFromRecord()
{
    const WorkspaceRecord &record = *m_record;
    const SharedPayload<DeferredItem> &item = record.deferred;
    if (m_title)
        m_title->setText(item && item->title ? *item->title : QString());
    if (m_url)
        m_url->setText(item && item->url ? item->url->toString() : QString());
    if (m_notes)
        m_notes->setPlainText(item && item->notes ? *item->notes : QString());
    if (m_reminder)
        m_reminder->setValue(item ? item->remindAt : std::nullopt);
    if (m_priority)
        m_priority->setSelection(QVariant::fromValue(int(item ? item->priority : TaskPriority::normal)));
}

// An edit counts as changed when a value differs from m_started, so typing something and taking it
// back leaves it unchanged. A new item counts as soon as it has a non-blank text, a reminder or a
// file; its priority and folder appearance alone do not count.
bool QuickAddSheet::edited() const
{
    if (m_record) {
        const WorkspaceVM::CreateRequest now = request();
        return now.title != m_started.title || now.url != m_started.url || now.notes != m_started.notes
               || now.priority != m_started.priority || now.remindAt != m_started.remindAt;
    }
    const auto typed = [](const QString &text) { return !text.trimmed().isEmpty(); };
    // A title that chooseFile filled in is not typed input, but the file behind it counts through
    // m_filePath.
    return (m_title && typed(m_title->text()) && m_title->text() != m_filledTitle.value_or(QString()))
           || (m_url && typed(m_url->text())) || (m_notes && typed(m_notes->toPlainText()))
           || (m_reminder && m_reminder->value()) || m_filePath;
}

bool QuickAddSheet::canCreate() const
{
    // A sheet without an address field passes an empty string, which the rule reads only for later
    // and link items.
    return QuickAddRules::canCreate(m_type, m_url ? m_url->text() : QString(), m_filePath.has_value());
}

QString QuickAddSheet::defaultTitle() const
{
    return QuickAddRules::defaultTitle(m_type, m_filePath);
}

QString QuickAddSheet::errorText() const
{
    return m_error->text();
}

void QuickAddSheet::refresh()
{
    // Testing m_creating here keeps the button off during a save even if the user goes on typing.
    m_create->setEnabled(canCreate() && !m_creating);
    // The cast holds because the constructor stores nothing but a FileRow in m_fileRow. Types
    // without a file leave it unset.
    if (auto *row = static_cast<FileRow *>(m_fileRow))
        row->setTexts(m_filePath ? QFileInfo(*m_filePath).fileName() : text(L::chooseFile),
                      text(QuickAddRules::fileHintKey(m_type, m_filePath.has_value())));
}

void QuickAddSheet::chooseFile(const QString &path)
{
    // An empty path leaves an earlier choice as it was.
    if (path.isEmpty())
        return;
    m_filePath = path;
    // Remembered at the moment of choosing, so it also serves the next sheet when this one is
    // cancelled.
    lastChosenFolder() = QFileInfo(path).absolutePath();
    // Only a title with no characters at all is filled, or the one an earlier choice filled in:
    // blanks and anything else count as typed.
    const QString name = QFileInfo(path).fileName();
    // With an empty title, choosing a.pdf fills in "a.pdf", and choosing b.pdf next changes it to
    // "b.pdf". Once the user has typed "Report", later choices leave it alone.
    if (m_title && (m_title->text().isEmpty() || (m_filledTitle && m_title->text() == *m_filledTitle))) {
        m_title->setText(name);
        m_filledTitle = name;
    }
    // The error was about the file the user just replaced.
    SheetParts::showError(m_error, QString());
    refresh();
    // Needed besides the title's own signal, which does not fire when a typed title stays and only
    // the file changes.
    m_unsaved->refresh();
}

void QuickAddSheet::browse()
{
    // One file dialog at a time: another click while it exists does nothing.
    if (m_dialog)
        return;
    auto *dialog = new QFileDialog(this);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(QuickAddRules::fileNameFilters(m_type, text(QuickAddRules::headingKey(m_type))));
    dialog->setDirectory(QuickAddRules::startFolder(m_type, lastChosenFolder()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    connect(dialog, &QFileDialog::fileSelected, this, &QuickAddSheet::chooseFile);
    // open returns at once; the answer arrives later through fileSelected, and a cancelled dialog
    // changes nothing.
    dialog->open();
}

// A snapshot of the fields with texts trimmed, used both to save and to detect edits. Fields the
// type lacks come out empty, apart from the priority and hue rules below.
WorkspaceVM::CreateRequest QuickAddSheet::request() const
{
    WorkspaceVM::CreateRequest r;
    const QString typed = m_title ? m_title->text().trimmed() : QString();
    // An edit sends what is typed: the item keeps no fixed name to fall back on.
    r.title = typed.isEmpty() && !m_record ? defaultTitle() : typed;
    r.url = m_url ? m_url->text().trimmed() : QString();
    r.notes = m_notes ? m_notes->toPlainText().trimmed() : QString();
    // Without a selector the stored priority is passed on, so saving an edit does not reset a
    // value the sheet never showed.
    if (m_priority)
        r.priority = TaskPriority(m_priority->selection().toInt());
    else if (m_record && m_record->deferred)
        r.priority = m_record->deferred->priority;
    if (m_reminder)
        r.remindAt = m_reminder->value();
    r.filePath = m_filePath;
    // Only a folder type with the picker has its own colour and emoji; other requests carry the
    // starting hue.
    if (m_appearance) {
        r.emoji = m_appearance->emoji();
        r.hue = m_appearance->hue();
    } else {
        r.hue = initialHue;
    }
    return r;
}

// Starts one create or save and returns without waiting for it. Calls with an incomplete form,
// during a running save or after the view model is gone do nothing, which matters because the
// unsaved-work hook calls this as well as the button.
void QuickAddSheet::submit()
{
    if (!canCreate() || m_creating || !m_vm)
        return;
    // Set before refresh, which reads it to disable the button.
    m_creating = true;
    m_unsaved->saveStarted();
    SheetParts::showError(m_error, QString());
    refresh();
    // The lambda captures nothing, because run is destroyed when submit returns while the
    // coroutine may still be waiting. Parameters are copied into the coroutine's frame and stay
    // valid; captures would not.
    auto run = [](QPointer<QuickAddSheet> self, QPointer<WorkspaceVM> vm, AddItemType type,
                  std::optional<WorkspaceRecord> record, WorkspaceVM::CreateRequest request) -> QCoro::Task<void> {
        const bool ok = record ? co_await vm->saveDeferred(*record, std::move(request))
                               : co_await vm->create(type, std::move(request));
        // The sheet may have been closed, or the window with it, meanwhile.
        if (!self)
            co_return;
        // The state is settled before accept, since closing emits finished, whose handlers clear
        // the view model's property and notify m_unsaved.
        self->m_creating = false;
        self->m_unsaved->saveEnded(ok);
        if (ok) {
            self->accept();
            co_return;
        }
        // create toasts every refusal; the same sentence stays under the fields.
        const QString reason = vm && !vm->toast().isEmpty() ? vm->toast() : text(L::dataError);
        // The general message stands in when the view model is gone or shows no toast.
        SheetParts::showError(self->m_error, reason);
        // Enables the button again with the input still in place, so the user can correct it and
        // retry.
        self->refresh();
    };
    // request is evaluated before the coroutine starts, so typing during the save does not alter
    // what is sent.
    run(QPointer<QuickAddSheet>(this), m_vm, m_type, m_record, request());
}

QFileDialog *QuickAddSheet::fileDialog() const
{
    return m_dialog.data();
}
