/*
 * Replaces a table with the content of a file or link, puts images into cells and writes the table
 * out as CSV. Text files are decoded here, while workbooks and links go through the importer,
 * which gives back CSV; both routes end in applyImport, which compares the session's document with
 * the parsed one to learn whether it was taken. File work runs on worker threads that get copies
 * of their input, and the coroutines check that the controller and session still exist after each
 * wait. Failures are told through the session's error text, and m_importing holds back a second
 * file or link import.
 */
#include "TableImport.h"

#include "TablePartsKit.h"

#include "Backend/NativeSupabaseClient.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"
#include "Tables/QuorTableText.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

using TableParts::copy;

namespace {

// An iCloud share link of a Numbers sheet has no data behind it to fetch.
const QString kNumbersShareHost = QStringLiteral("icloud.com");

// The outcome starts as Failed, so an early return needs to set nothing to report a failure.
struct FileRead {
    enum class Outcome { Read, Empty, TooLarge, Failed };
    Outcome outcome = Outcome::Failed;
    QByteArray bytes;
};

// Runs on a worker thread and touches only its argument and constants. A file of exactly 8388608
// bytes is read; one byte more is TooLarge.
FileRead readBounded(const QString &path)
{
    FileRead out;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return out;
    if (info.size() > TableImportController::kMaxFileBytes) {
        out.outcome = FileRead::Outcome::TooLarge;
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // Read one byte past the limit: a file that grew since the size check is still refused.
    out.bytes = file.read(TableImportController::kMaxFileBytes + 1);
    // Checked before the size, so the part that arrived ahead of a read error is not taken for the
    // whole file.
    if (file.error() != QFileDevice::NoError)
        return out;
    if (out.bytes.size() > TableImportController::kMaxFileBytes)
        out.outcome = FileRead::Outcome::TooLarge;
    else if (out.bytes.isEmpty())
        out.outcome = FileRead::Outcome::Empty;
    else
        out.outcome = FileRead::Outcome::Read;
    return out;
}

std::optional<QString> utf8(const QByteArray &bytes)
{
    // Stateless makes a character cut off at the end of the bytes an error, where the decoder
    // would otherwise wait for more input. The conversion takes place when the result becomes a
    // QString, so hasError is asked only after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

TableImportController::TableImportController(QuorTableSession *session, Importer importer, QObject *parent)
    : QObject(parent), m_session(session), m_importer(std::move(importer))
{
    if (session)
        connect(session, &QuorTableSession::readOnlyChanged, this, &TableImportController::readOnlyChanged);
}

bool TableImportController::readOnly() const
{
    // Either source is enough. readOnlyChanged is sent for both, so it may arrive while the
    // combined answer stays the same; listeners have to ask again.
    return m_readOnly || (m_session && m_session->isReadOnly());
}

void TableImportController::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    emit urlChanged();
}

void TableImportController::setShowImport(bool show)
{
    if (show == m_showImport)
        return;
    m_showImport = show;
    emit showImportChanged();
}

void TableImportController::setReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    emit readOnlyChanged();
}

void TableImportController::setImporting(bool importing)
{
    if (importing == m_importing)
        return;
    m_importing = importing;
    emit importingChanged();
}

void TableImportController::setError(const QString &text)
{
    if (m_session)
        m_session->setError(text);
}

QString TableImportController::messageForSentence(const QString &sentence)
{
    if (sentence == u"sheet_not_public")
        return copy(L::tableSheetPrivate);
    if (sentence == u"numbers_link_unsupported")
        return copy(L::tableNumbersHint);
    if (sentence == u"too_large")
        return copy(L::tableTooBig);
    return copy(L::tableImportFailed);
}

QString TableImportController::message(const std::exception_ptr &error)
{
    return messageForSentence(NativeSupabaseClient::userFacingMessage(error));
}

QString TableImportController::suggestedExportName(const QString &title)
{
    QString name = title;
    name.remove(u'/');
    // Tested after the slashes are gone: "Q1/Q2" gives "Q1Q2.csv", while a title of "/" gives
    // "table.csv".
    if (name.isEmpty())
        name = QStringLiteral("table");
    return name + QStringLiteral(".csv");
}

std::optional<QString> TableImportController::droppedLocalFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return std::nullopt;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return std::nullopt;
}

QString TableImportController::cleanedLink(const QString &typed)
{
    // Trimmed first, so that surrounding spaces do not use up the length limit.
    return QuorTableText::cut(typed.trimmed(), kMaxLinkLength);
}

std::optional<QString> TableImportController::linkRefusal(const QString &link)
{
    // The scheme may be typed in any case. An empty link fails here too, which gives an import
    // started with nothing typed its message.
    if (!link.toLower().startsWith(u"https://"))
        return copy(L::tableImportFailed);
    if (link.contains(kNumbersShareHost))
        return copy(L::tableNumbersHint);
    return std::nullopt;
}

bool TableImportController::applyImport(const QString &text)
{
    if (!m_session)
        return false;
    // Cleared first, so that any text found after the replacement comes from this import. The
    // fallback below relies on it.
    m_session->setError(QString());
    const QJsonObject doc = QuorTableDoc::document(QuorTableDoc::CsvCells::read(text));
    m_session->replace(doc, true);
    m_session->syncQuery();
    // Judged by the document itself: a refusal leaves no text when the screen has set none.
    if (m_session->document() == doc)
        return true;
    if (m_session->error().isEmpty())
        setError(copy(L::tableTooBig));
    return false;
}

// The path is taken by value: the coroutine goes on after its caller has returned, when a
// reference could be dangling.
QCoro::Task<bool> TableImportController::importFile(QString path)
{
    if (m_importing || readOnly() || !m_session)
        co_return false;
    const QFileInfo info(path);
    const QString ext = info.suffix().toLower();
    if (ext == u"numbers") {
        setError(copy(L::tableNumbersHint));
        co_return false;
    }
    // From here on, an exit with the controller and session still alive has to reach
    // setImporting(false), or every later file and link import is turned away.
    setImporting(true);
    // Made before the first wait. Afterwards self must be tested ahead of m_session, which is
    // itself a member of the object that may be gone.
    QPointer<TableImportController> self(this);
    auto reading = [path] { return readBounded(path); };
    QFuture<FileRead> future = QtConcurrent::run(reading);
    const FileRead read = co_await future;
    // The screen may have closed while the file was read.
    if (!self || !m_session)
        co_return false;

    std::optional<QString> text;
    switch (read.outcome) {
    case FileRead::Outcome::TooLarge:
        setError(copy(L::tableTooBig));
        break;
    case FileRead::Outcome::Empty:
    case FileRead::Outcome::Failed:
        setError(copy(L::tableImportFailed));
        break;
    case FileRead::Outcome::Read:
        // The extension alone picks the route: workbooks go to the importer as bytes, anything
        // else is taken as UTF-8 text. A failure on either route leaves text unset, which skips
        // the import below.
        if (ext == u"xlsx" || ext == u"xls") {
            try {
                const std::optional<QString> noLink;
                const std::optional<QByteArray> workbook = read.bytes;
                QCoro::Task<QString> call = m_importer(noLink, workbook);
                const QString csv = co_await std::move(call);
                if (!self || !m_session)
                    co_return false;
                text = csv;
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                if (!self || !m_session)
                    co_return false;
                setError(message(error));
            }
        } else {
            text = utf8(read.bytes);
            if (!text)
                setError(copy(L::tableImportFailed));
        }
        break;
    }
    bool applied = false;
    if (text && applyImport(*text)) {
        applied = true;
        // A title the user has given is kept. A blank one takes the file name without its last
        // suffix, so "sales.north.csv" becomes "sales.north".
        if (m_session->title().trimmed().isEmpty())
            m_session->setTitle(QuorTableText::cut(info.completeBaseName(), kMaxTitleLength));
        emit saveRequested();
        setShowImport(false);
    }
    setImporting(false);
    co_return applied;
}

QCoro::Task<bool> TableImportController::importURL()
{
    if (m_importing || readOnly() || !m_session)
        co_return false;
    // The link is fixed before the wait, so typing in the panel meanwhile does not alter the
    // request.
    const QString link = cleanedLink(m_url);
    if (const auto refusal = linkRefusal(link)) {
        setError(*refusal);
        co_return false;
    }
    setImporting(true);
    QPointer<TableImportController> self(this);
    QString csv;
    try {
        const std::optional<QString> sent = link;
        const std::optional<QByteArray> noWorkbook;
        QCoro::Task<QString> call = m_importer(sent, noWorkbook);
        csv = co_await std::move(call);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A late answer for a closed screen is dropped.
        if (!self || !m_session)
            co_return false;
        setError(message(error));
        setImporting(false);
        co_return false;
    }
    if (!self || !m_session)
        co_return false;
    const bool applied = applyImport(csv);
    if (applied) {
        emit saveRequested();
        // Only a successful import empties the link; after a failure it stays in place for the
        // user to correct.
        setUrl(QString());
        setShowImport(false);
    }
    setImporting(false);
    co_return applied;
}

std::optional<TableImportController::EncodedImage> TableImportController::encodeImage(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.size() > kMaxFileBytes)
        return std::nullopt;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size as stored, before any rotation the file asks for. The scaled size below is meant in
    // the same orientation, so a 4000 by 3000 photo is decoded at 960 by 720 and may come out as
    // 720 by 960. That is why flat takes its size from the decoded image.
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return std::nullopt;
    // The cap of 1.0 keeps small images from being enlarged. The lower bound of 1 below matters
    // for thin ones: 5000 by 2 gives a factor of 0.192, and a height of 0.384 would round to 0.
    const double factor = std::min(1.0, double(kMaxImageSide) / double(std::max(full.width(), full.height())));
    const QSize target(std::max(1, int(std::lround(full.width() * factor))),
                       std::max(1, int(std::lround(full.height() * factor))));
    // Decoding straight to the smaller size: a large photo never sits in memory at full size.
    reader.setScaledSize(target);
    const QImage decoded = reader.read();
    if (decoded.isNull())
        return std::nullopt;
    QImage flat(decoded.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        // The block ends the painter before flat is encoded.
        QPainter p(&flat);
        p.drawImage(0, 0, decoded);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(flat) || jpeg.isEmpty())
        return std::nullopt;
    return EncodedImage{QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()), flat.size()};
}

QCoro::Task<bool> TableImportController::importImage(QString recordId, QString fieldId, QString path)
{
    if (readOnly() || !m_session)
        co_return false;
    QPointer<TableImportController> self(this);
    auto encoding = [path] { return encodeImage(path); };
    QFuture<std::optional<EncodedImage>> future = QtConcurrent::run(encoding);
    const std::optional<EncodedImage> image = co_await future;
    // readOnly is asked again because the table may have become read-only during the encoding.
    if (!self || !m_session || !image || readOnly())
        co_return false;
    // Base64 turns three bytes into four characters and the prefix takes 23, so the largest JPEG
    // that fits has 359982 bytes.
    if (image->dataURL.size() > kMaxImageDataURL) {
        setError(copy(L::tableTooBig));
        co_return false;
    }
    const QJsonObject value{{QStringLiteral("name"), QuorTableText::cut(QFileInfo(path).fileName(), kMaxTitleLength)},
                            {QStringLiteral("src"), image->dataURL}};
    m_session->mutate(std::nullopt,
                      [&](QJsonObject &doc) { QuorTableDoc::setCell(doc, recordId, fieldId, value); });
    emit saveRequested();
    co_return true;
}

QCoro::Task<bool> TableImportController::exportCSV(QString path)
{
    // Only the session is required: a read-only table can still be exported.
    if (!m_session)
        co_return false;
    // Whatever the save state: the local content is what the user sees.
    const QJsonObject doc = m_session->document();
    QPointer<TableImportController> self(this);
    // Returns the reason for a failure, or an empty string on success. The document is captured by
    // value, so edits made during the writing do not reach the file. QSaveFile replaces the target
    // only on commit, so a failed export leaves an existing file as it was.
    auto writing = [doc, path]() -> QString {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return file.errorString();
        const QByteArray bytes = QuorTableDoc::csv(doc).toUtf8();
        if (file.write(bytes) != bytes.size()) {
            // Read before cancelWriting, which puts an error text of its own in place.
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason;
        }
        if (!file.commit())
            return file.errorString();
        return QString();
    };
    QFuture<QString> future = QtConcurrent::run(writing);
    const QString failure = co_await future;
    if (!self)
        co_return false;
    if (!failure.isEmpty()) {
        setError(copy(L::docSaveError) + QStringLiteral(" (") + failure + u')');
        co_return false;
    }
    co_return true;
}
