/*
 * Shows a read-only preview of one stored document: a PDF, a table, the text of an office file, or
 * the record's own body text. setRecord() decides between a new load, a mere rebuild and no
 * change. startLoad() runs a coroutine that fetches and parses the file, stores the result in
 * members and calls setState(), whose rebuild() makes a new body widget from those members. Each
 * new load cancels the token of the one before and raises the generation, so a coroutine that
 * resumes late finds itself outdated and leaves the pane alone.
 */
#include "DocumentPreviewPane.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/ViewUtilities.h"
#include "DetailRules.h"
#include "Modules/OfficeFiles.h"
#include "Modules/PdfViewer.h"
#include "Office/OfficeCopies.h"
#include "Platform/NativeNetwork.h"
#include "Support/Cancellation.h"
#include "Support/NetworkAwait.h"
#include "Workspace/WorkspaceVM.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <QCoroFuture>

namespace {

NativeAppLanguage language()
{
    return NativeLocalization::currentLanguage();
}

QString openWithDefaultText()
{
    return copy(L::previewOpenDefault);
}

QLabel *plainLabel(const QString &text, qreal size, const ThemedColor &color, QWidget *parent,
                   QFont::Weight weight = GeneratedFontWeights::regular)
{
    auto *label = new QLabel(text, parent);
    // Otherwise QLabel guesses the format, and a note that contains markup would be rendered as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(DS::font(size, weight));
    Kit::followThemeColor(label, QPalette::WindowText, color);
    return label;
}

// The user's note or the item's notes on a raised, rounded field.
class NoteBlock : public QWidget {
public:
    // Without a title the block holds the text alone.
    NoteBlock(const std::optional<QString> &title, const QString &text, QWidget *parent) : QWidget(parent)
    {
        auto *stack = new QVBoxLayout(this);
        stack->setContentsMargins(12, 12, 12, 12);
        stack->setSpacing(4);
        if (title)
            stack->addWidget(plainLabel(*title, 11, DS::secondary(), this, GeneratedFontWeights::semibold));
        auto *body = plainLabel(text, 13, DS::ink(), this);
        body->setWordWrap(true);
        stack->addWidget(body);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(shape, DS::surfaceRaised().current());
    }
};

// The answers that handleAssetFailure() takes as a sign of an expired address. Others, such as
// 500, do not ask for a reload.
bool isStale(int status)
{
    return status == 400 || status == 403 || status == 404;
}

// What the worker thread hands back. At most one field is set, paragraphs for docx or sheet for
// xlsx; with neither, the file could not be read.
struct OfficeRead {
    std::optional<QStringList> paragraphs;
    std::optional<OfficeReader::Sheet> sheet;
};

} // namespace

DocumentPreviewPane::DocumentPreviewPane(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_record(record)
{
    setObjectName(QStringLiteral("documentPreviewPane"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    // The pill stays in the layout above the body for the life of the pane. setRecord() shows or
    // hides it, and rebuild() replaces only what is below.
    m_processing = new QWidget(this);
    auto *pill = new QHBoxLayout(m_processing);
    pill->setContentsMargins(20, 8, 20, 8);
    pill->setSpacing(6);
    auto *sync = new AppIconView(AppIcon::Sync, 10, m_processing);
    sync->setColor(DS::secondary());
    pill->addWidget(sync);
    pill->addWidget(plainLabel(copy(L::processing), 11, DS::secondary(), m_processing, GeneratedFontWeights::semibold));
    pill->addStretch(1);
    m_layout->addWidget(m_processing);
    // Comes after the pill and the layout, which it uses. A task key has at least its separators,
    // so it differs from the still empty running key and the first load starts.
    setRecord(record);
}

// The coroutine holds its own share of the token, so it can still see the cancellation after the
// pane is gone.
DocumentPreviewPane::~DocumentPreviewPane()
{
    if (m_token)
        m_token->cancel();
}

// Joins record id, file address and retry count. Two addresses that differ only after the question
// mark give the same key, while a retry changes the last part, say from 2 to 3.
QString DocumentPreviewPane::taskKey() const
{
    // The stored object, not its signed address: every data load signs the same
    // file anew (a new token in the query), and that must not download it again.
    QString asset;
    if (m_record.library && m_record.library->assetURL)
        asset = m_record.library->assetURL->adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment)
                    .toString(QUrl::FullyEncoded);
    return m_record.id().toString(QUuid::WithoutBraces).toUpper() + u'|' + asset + u'|' + QString::number(m_retryKey);
}

// The full address with its query, unlike the one in taskKey(); empty if the record has no stored
// file.
QUrl DocumentPreviewPane::signedAddress() const
{
    return m_record.library && m_record.library->assetURL ? *m_record.library->assetURL : QUrl();
}

QString DocumentPreviewPane::shownKey() const
{
    // What the ready surface reads of the record besides the downloaded file.
    QStringList parts{DetailRules::previewType(m_record)};
    if (const NativeLibraryItem *item = m_record.library ? &*m_record.library : nullptr)
        parts << item->metadata.value(QStringLiteral("user_note")) << item->bodyText.value_or(QString())
              << item->processingStatus;
    if (m_record.deferred)
        parts << m_record.deferred->notes.value_or(QString());
    return parts.join(u'\n');
}

// isHidden() reads the pill's own flag, so the answer is right even while the pane itself is not
// on screen.
bool DocumentPreviewPane::processingShown() const
{
    return !m_processing->isHidden();
}

void DocumentPreviewPane::setRecord(const WorkspaceRecord &record)
{
    m_record = record;
    const QString status = record.library ? record.library->processingStatus : QString();
    // Any status other than the two final ones shows the pill, and so does the empty status of a
    // record without a library item.
    m_processing->setVisible(!(status == u"ready" || status == u"failed"));
    // A failed load tries again with a newly signed address: the reload it asked for
    // (an expired address) brings the same file under a new signature.
    const bool renewedAfterFailure = m_state == LoadState::failed && signedAddress() != m_runningAddress;
    // A new file or a renewed address loads again; a change in the displayed text alone rebuilds;
    // anything else leaves the widgets, and with them the reader's scroll position, alone. Text
    // that changes during a load needs no rebuild here, because the end of the load builds from
    // m_record anyway.
    if (taskKey() != m_runningKey || renewedAfterFailure)
        startLoad();
    else if (m_state != LoadState::loading && shownKey() != m_shownKey)
        rebuild(); // the note or the body text changed; the file and its view stay otherwise
}

void DocumentPreviewPane::retry()
{
    // Raised before startLoad(), which stores the new key as the running one. The other way round,
    // the next setRecord() would see a different key and load once more.
    ++m_retryKey;
    startLoad();
}

void DocumentPreviewPane::startLoad()
{
    // Both are noted before the load begins, since setRecord() can be called during it and
    // compares with them.
    m_runningKey = taskKey();
    m_runningAddress = signedAddress();
    if (m_token)
        m_token->cancel();
    // The cancelled token stays with the old coroutine, and the new load gets its own.
    m_token = std::make_shared<CancellationToken>();
    const quint64 generation = ++m_generation;
    // The returned task is not kept: a QCoro task starts at once and runs on without its handle.
    // The part up to the first real wait runs inside this call, so the loading message is already
    // up when it returns.
    loadPreview(QPointer<DocumentPreviewPane>(this), generation, m_token);
}

// The signal comes after the rebuild, so a listener finds the new widgets in place. Loading is not
// reported as settled.
void DocumentPreviewPane::setState(LoadState state)
{
    m_state = state;
    rebuild();
    if (state != LoadState::loading)
        emit settled();
}

// Every task is built into a named local before it is awaited: GCC 12 destroys the
// temporaries of a co_await expression twice.
QCoro::Task<void> DocumentPreviewPane::loadPreview(QPointer<DocumentPreviewPane> self, quint64 generation,
                                                   std::shared_ptr<CancellationToken> token)
{
    // A load replaced by a newer one (new address, retry) or a pane that went away changes nothing.
    auto current = [&] { return self && self->m_generation == generation && !token->isCancelled(); };
    // readySurface() picks a surface by which results are filled, so the table and office results
    // of an earlier load must go first.
    self->m_isEmpty = false;
    self->m_csvRows.reset();
    self->m_officeParagraphs.reset();
    self->m_officeSheet.reset();
    self->m_officeBytes.clear();
    self->setState(LoadState::loading);

    // A copy, because setRecord() can replace m_record during the waits below.
    const WorkspaceRecord record = self->m_record;
    const QString type = DetailRules::previewType(record);
    const std::optional<QUrl> asset = record.library ? record.library->assetURL : std::nullopt;
    const bool hasBody = record.library && record.library->bodyText && !record.library->bodyText->isEmpty();

    if (type == u"pdf" && asset) {
        auto fetch = fetchAssetData(self, *asset, token);
        const std::optional<QByteArray> bytes = co_await std::move(fetch);
        // No bytes means that the load is outdated or that fetchAssetData() has already put the
        // pane in the failed state.
        if (!current() || !bytes)
            co_return;
        self->m_pdfData = *bytes;
        self->setState(LoadState::ready);
        co_return;
    }
    if (type == u"csv" && asset) {
        auto fetch = fetchAssetData(self, *asset, token);
        const std::optional<QByteArray> bytes = co_await std::move(fetch);
        if (!current())
            co_return;
        // The failed fetch has already shown the error. If the record has body text, the ready
        // state replaces it and readySurface(), finding no rows, shows that text.
        if (!bytes) {
            if (hasBody)
                self->setState(LoadState::ready);
            co_return;
        }
        // UTF-8 is tried first, and Latin-1, where every byte is a character, takes over on an
        // error. A lone byte 0xE9 is invalid UTF-8 and becomes é. The Stateless flag makes a
        // sequence cut off at the end count as an error too.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(*bytes);
        if (utf8.hasError())
            text = QString::fromLatin1(*bytes);
        auto parse = CsvPreview::parseInBackground(text);
        CsvPreview::Rows rows = co_await std::move(parse);
        // The load can be replaced during any wait, so the check is repeated before members are
        // written.
        if (!current())
            co_return;
        self->m_csvRows = std::move(rows);
        self->setState(LoadState::ready);
        co_return;
    }
    if (type == u"docx" || type == u"xlsx") {
        if (!asset) {
            // Without a file the pane is ready at once and shows the body text or, failing that, a
            // short message.
            self->m_isEmpty = true;
            self->setState(LoadState::ready);
            co_return;
        }
        auto fetch = fetchAssetData(self, *asset, token);
        const std::optional<QByteArray> bytes = co_await std::move(fetch);
        if (!current())
            co_return;
        if (!bytes) {
            // Keeps the pane from staying at the loading message if the fetch gives nothing
            // without having changed the state.
            if (self->m_state == LoadState::loading)
                self->setState(LoadState::failed);
            co_return;
        }
        // The worker gets its own copies and returns a value, so it never touches the pane.
        // QByteArray shares its data, which makes the copy cheap and keeps the bytes alive if the
        // pane goes away.
        const QByteArray data = *bytes;
        const bool word = type == u"docx";
        // Inflating and parsing stay off the main thread: the file came from anywhere.
        QFuture<OfficeRead> reading = QtConcurrent::run([data, word] {
            OfficeRead r;
            // Without the reader the file reads as unreadable: the preview offers to open it elsewhere.
            OfficeFiles *reader = OfficeModule::reader();
            if (!reader)
                return r;
            if (word) {
                if (auto paragraphs = reader->docxParagraphs(data, {}))
                    r.paragraphs = *paragraphs.value;
            } else if (auto sheet = reader->xlsxFirstSheet(data, {})) {
                r.sheet = *sheet.value;
            }
            return r;
        });
        const OfficeRead read = co_await reading;
        if (!current())
            co_return;
        // Kept even when the reading failed: these bytes make readySurface() offer the open
        // button, and openWithDefaultApplication() writes them out.
        self->m_officeBytes = data;
        self->m_officeParagraphs = read.paragraphs;
        self->m_officeSheet = read.sheet;
        self->setState(LoadState::ready);
        co_return;
    }
    // Reached by types without a branch above and by a pdf or csv without an address. The body
    // text is the preview then.
    if (!hasBody)
        self->m_isEmpty = true;
    self->setState(LoadState::ready);
}

// Returns the content, or nothing after a failure or cancellation. On a failure it sets the pane's
// state itself, so callers need not report it. The guarded pointer is needed because the pane can
// be destroyed during the wait.
QCoro::Task<std::optional<QByteArray>> DocumentPreviewPane::fetchAssetData(QPointer<DocumentPreviewPane> self, QUrl url,
                                                                           std::shared_ptr<CancellationToken> token)
{
    QNetworkRequest request(url);
    // Released through deleteLater(), because the code after the wait may run inside one of the
    // reply's own signals, where a direct delete is not allowed.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(NativeNetwork::session()->get(request),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    co_await awaitReply(reply.get(), token.get());
    if (!self || token->isCancelled())
        co_return std::nullopt;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // With an HTTP answer the status code decides; without one, as when the host cannot be
    // reached, only error() can tell.
    if (status.isValid()) {
        const int code = status.toInt();
        if (code < 200 || code > 299) {
            self->handleAssetFailure(code);
            co_return std::nullopt;
        }
    } else if (reply->error() != QNetworkReply::NoError) {
        self->setState(LoadState::failed);
        co_return std::nullopt;
    }
    co_return reply->readAll();
}

void DocumentPreviewPane::handleAssetFailure(int status)
{
    if (isStale(status) && m_autoRefreshUsed == 0) {
        // The signed address expired: a reload of the user data brings a fresh one,
        // and with it a new load. Only once per pane, so a broken file cannot loop.
        m_autoRefreshUsed = 1;
        m_vm.refresh();
    }
    // Set even when a reload was just asked for: setRecord() accepts a newly signed address for
    // the same file only from the failed state.
    setState(LoadState::failed);
}

QString DocumentPreviewPane::copyName() const
{
    // Stays unset if no name is stored, which previewCopyName() can tell apart from a name that is
    // there.
    std::optional<QString> stored;
    if (m_record.library && m_record.library->metadata.contains(QStringLiteral("file_name")))
        stored = m_record.library->metadata.value(QStringLiteral("file_name"));
    return DetailRules::previewCopyName(stored, DetailRules::previewType(m_record));
}

// Writes the bytes already in memory to a copy and opens that, so nothing is downloaded again. If
// the copy cannot be written, a toast says so.
void DocumentPreviewPane::openWithDefaultApplication()
{
    if (m_officeBytes.isEmpty())
        return;
    const std::optional<QString> path = OfficeCopies::write(m_record.id(), copyName(), m_officeBytes);
    if (!path) {
        m_vm.showToast(copy(L::previewError));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(*path));
}

// The stretches above and below centre the content vertically. A click on the retry button leads
// through retry() to rebuild(), which replaces this very widget.
QWidget *DocumentPreviewPane::message(std::optional<AppIcon> icon, const QString &text, bool retry)
{
    auto *box = new QWidget(this);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(10);
    stack->addStretch(1);
    if (icon) {
        auto *view = new AppIconView(*icon, 22, box);
        view->setColor(DS::tertiary());
        stack->addWidget(view, 0, Qt::AlignHCenter);
    }
    auto *label = plainLabel(text, 13, DS::secondary(), box);
    label->setObjectName(QStringLiteral("previewMessage"));
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    stack->addWidget(label);
    if (retry) {
        auto *button = new CompactButton(CompactButton::Kind::Secondary, copy(L::previewRetry), std::nullopt, box);
        button->setObjectName(QStringLiteral("previewRetry"));
        connect(button, &QAbstractButton::clicked, this, &DocumentPreviewPane::retry);
        stack->addWidget(button, 0, Qt::AlignHCenter);
    }
    stack->addStretch(1);
    return box;
}

// The user's note comes first. The notes of a deferred item appear only if there is no such note
// and no body text. Returns null if there is nothing to show; otherwise the caller moves the block
// from the pane into its own box.
QWidget *DocumentPreviewPane::remarks()
{
    const NativeLibraryItem *item = m_record.library ? &*m_record.library : nullptr;
    const QString note = item ? item->metadata.value(QStringLiteral("user_note")) : QString();
    if (!note.isEmpty())
        return new NoteBlock(copy(L::notes), note, this);
    const bool bodyEmpty = !item || !item->bodyText || item->bodyText->isEmpty();
    if (m_record.deferred && m_record.deferred->notes && !m_record.deferred->notes->isEmpty() && bodyEmpty)
        return new NoteBlock(std::nullopt, *m_record.deferred->notes, this);
    return nullptr;
}

// Tries pdf, csv, office file, body text and a plain message, in that order. A surface whose data
// is absent is passed over, so a csv that failed to load can end as body text. Each branch records
// its choice in m_surface.
QWidget *DocumentPreviewPane::readySurface()
{
    const QString type = DetailRules::previewType(m_record);
    const NativeLibraryItem *item = m_record.library ? &*m_record.library : nullptr;

    // Stacks the content, an optional extra row and the remarks. The content takes all spare
    // height, and the margins apply to the remarks only.
    auto withRemarks = [this](QWidget *content, QMargins margins, QWidget *extra = nullptr) {
        auto *box = new QWidget(this);
        auto *stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        stack->addWidget(content, 1);
        if (extra)
            stack->addWidget(extra);
        if (QWidget *r = remarks()) {
            auto *pad = new QWidget(box);
            auto *l = new QVBoxLayout(pad);
            l->setContentsMargins(margins);
            r->setParent(pad);
            l->addWidget(r);
            stack->addWidget(pad);
        }
        return box;
    };

    // If there is no viewer the pane falls through to the body text or the message.
    PdfViewer *pdf = type == u"pdf" && !m_pdfData.isEmpty() ? PdfModule::viewer() : nullptr;
    if (pdf) {
        m_surface = Surface::pdf;
        QWidget *view = pdf->createView(this);
        QWidget *box = withRemarks(view, QMargins(16, 0, 16, 10));
        // The document is the view's younger sibling, so it goes after the view (its
        // close signals a view that is already gone otherwise).
        m_pdfDocument = pdf->show(view, m_pdfData, box);
        return box;
    }
    if (type == u"csv" && m_csvRows) {
        // A file that was read but has no rows gets a message instead of an empty table.
        if (m_csvRows->isEmpty()) {
            m_surface = Surface::csvEmpty;
            return message(std::nullopt, copy(L::previewEmpty), false);
        }
        m_surface = Surface::csv;
        auto *table = new SpreadsheetPreviewTable(copy(L::previewRowLimit), 150, this);
        table->setRows(*m_csvRows);
        return table;
    }
    // The open button is built before the content is chosen, so it appears for an unreadable file
    // as well.
    if (!m_officeBytes.isEmpty()) {
        auto *open = new QWidget(this);
        auto *row = new QHBoxLayout(open);
        row->setContentsMargins(20, 10, 20, 0);
        auto *button = new CompactButton(CompactButton::Kind::Secondary, openWithDefaultText(), AppIcon::External, open);
        button->setObjectName(QStringLiteral("previewOpenWithDefault"));
        connect(button, &QAbstractButton::clicked, this, &DocumentPreviewPane::openWithDefaultApplication);
        row->addWidget(button);
        row->addStretch(1);
        QWidget *content = nullptr;
        if (m_officeParagraphs) {
            m_surface = Surface::officeText;
            auto *text = new QPlainTextEdit(this);
            text->setObjectName(QStringLiteral("previewOfficeText"));
            text->setReadOnly(true);
            text->setFrameShape(QFrame::NoFrame);
            text->setFont(DS::font(13));
            // The same 20 margin as a note's text: the words never touch the panel's edges,
            // while the scroll bar stays at the edge.
            text->document()->setDocumentMargin(20);
            text->setPlainText(m_officeParagraphs->join(u'\n'));
            Kit::followThemeColor(text, QPalette::Text, DS::ink());
            content = text;
        } else if (m_officeSheet && !m_officeSheet->rows.isEmpty()) {
            m_surface = Surface::officeSheet;
            auto *table = new SpreadsheetPreviewTable(copy(L::previewRowLimit), 150, this);
            table->setRows(m_officeSheet->rows);
            content = table;
        } else {
            // Two cases end here: a sheet that was read but has no rows is called empty, and a
            // file that could not be read is called unavailable.
            m_surface = Surface::officeUnreadable;
            content = message(AppIcon::Document,
                              copy(m_officeSheet ? L::previewEmpty : L::documentPreviewUnavailable), false);
        }
        return withRemarks(content, QMargins(20, 10, 20, 10), open);
    }
    if (item && item->bodyText && !item->bodyText->isEmpty()) {
        m_surface = Surface::bodyText;
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Only the bar is hidden; the text still scrolls with the wheel.
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto *inner = new QWidget;
        auto *stack = new QVBoxLayout(inner);
        stack->setContentsMargins(20, 20, 20, 20);
        stack->setSpacing(12);
        auto *body = plainLabel(*item->bodyText, 13, DS::ink(), inner);
        body->setObjectName(QStringLiteral("previewBodyText"));
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        stack->addWidget(body);
        if (QWidget *r = remarks()) {
            r->setParent(inner);
            stack->addWidget(r);
        }
        // The inner widget is stretched to the viewport, so this takes the spare height and keeps
        // a short text at the top.
        stack->addStretch(1);
        scroll->setWidget(inner);
        return scroll;
    }
    m_surface = Surface::note;
    const QString status = item ? item->processingStatus : QString();
    const bool settledStatus = status == u"ready" || status == u"failed";
    // A record with nothing to show gets no icon. The icon stands for a file that was fetched but
    // has no surface, such as a pdf without a viewer. The text depends on whether processing has
    // reached a final status.
    return message(m_isEmpty ? std::nullopt : std::optional<AppIcon>(AppIcon::Document),
                   copy(settledStatus ? L::documentPreviewUnavailable : L::documentPreviewPending), false);
}

void DocumentPreviewPane::rebuild()
{
    // Later: the retry button that asked for this rebuild is inside the old surface.
    if (m_body) {
        m_layout->removeWidget(m_body);
        // The old surface lives on until the event loop deletes it. Hidden, it does not cover the
        // new one, and shownTexts() leaves it out.
        m_body->hide();
        m_body->deleteLater();
    }
    // Reset here because only readySurface() sets it; the loading and failed messages keep none.
    m_surface = Surface::none;
    // Remembers which texts this body is built from, for the comparison in setRecord().
    m_shownKey = shownKey();
    QWidget *body = nullptr;
    switch (m_state) {
    case LoadState::loading: body = message(AppIcon::Sync, copy(L::previewLoading), false); break;
    case LoadState::failed: body = message(AppIcon::Warning, copy(L::previewError), true); break;
    case LoadState::ready: body = readySurface(); break;
    }
    m_body = body;
    m_layout->addWidget(body, 1);
}

// Lists labels first and then buttons, not in their order on screen. isVisibleTo() ignores whether
// the pane itself is shown, so this also works before it appears. Text in the office text view is
// not included, as that is neither a label nor a button.
QStringList DocumentPreviewPane::shownTexts() const
{
    QStringList texts;
    for (const QLabel *label : findChildren<QLabel *>())
        if (label->isVisibleTo(this) && !label->text().isEmpty())
            texts << label->text();
    for (const QAbstractButton *button : findChildren<QAbstractButton *>())
        if (button->isVisibleTo(this) && !button->text().isEmpty())
            texts << button->text();
    return texts;
}
