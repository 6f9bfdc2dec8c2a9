#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QCoroTask>
#include <exception>
#include <functional>
#include <optional>

class QMimeData;
class QuorTableSession;

// Bringing data into a table and taking it out: a CSV, tab-separated or
// workbook file, a spreadsheet link converted by the backend, an image put
// into an image cell, and the table written as a CSV file. Files are
// size-checked before they are read, and read, decoded and written off the
// main thread. One file or link import runs at a time.
class TableImportController : public QObject {
    Q_OBJECT
public:
    // The backend's conversion: a link or workbook bytes in, CSV text out; throws the client's errors.
    using Importer = std::function<QCoro::Task<QString>(std::optional<QString> url, std::optional<QByteArray> xlsx)>;

    static constexpr qint64 kMaxFileBytes = 8388608;
    static constexpr int kMaxLinkLength = 2048;
    static constexpr int kMaxTitleLength = 120;
    static constexpr int kMaxImageSide = 960;
    static constexpr int kJpegQuality = 72;
    static constexpr qsizetype kMaxImageDataURL = 480000;

    TableImportController(QuorTableSession *session, Importer importer, QObject *parent = nullptr);

    bool importing() const { return m_importing; }
    QString url() const { return m_url; }
    void setUrl(const QString &url);
    bool showImport() const { return m_showImport; }
    void setShowImport(bool show);
    // A table that cannot be saved (a conflict, or never loaded) takes no import:
    // the imported content could never be written.
    bool readOnly() const;
    void setReadOnly(bool readOnly);

    // Each gives true when the table was replaced (or was already equal).
    QCoro::Task<bool> importFile(QString path);
    QCoro::Task<bool> importURL();
    bool applyImport(const QString &text);
    // True when the cell took the image.
    QCoro::Task<bool> importImage(QString recordId, QString fieldId, QString path);
    // True when the file was written; a failure is shown in the session's error line.
    QCoro::Task<bool> exportCSV(QString path);

    // The text shown for a failed import.
    static QString message(const std::exception_ptr &error);
    static QString messageForSentence(const QString &sentence);
    // "Title.csv", or "table.csv" for an empty title; a "/" would make the name a path.
    static QString suggestedExportName(const QString &title);
    // The first local file of a drop; remote addresses are not fetched.
    static std::optional<QString> droppedLocalFile(const QMimeData *mime);
    // Whether the link is one the panel sends to the backend, and the text to show when it is not.
    static std::optional<QString> linkRefusal(const QString &link);
    static QString cleanedLink(const QString &typed);

    struct EncodedImage {
        QString dataURL;
        QSize size;
    };
    // Scaled so the longer side is at most 960, laid on white (Qt keeps the
    // hidden colour of transparent pixels), JPEG at quality 72. Runs on any thread.
    static std::optional<EncodedImage> encodeImage(const QString &path);

signals:
    void importingChanged();
    void urlChanged();
    void showImportChanged();
    void readOnlyChanged();
    // A successful import or image: the screen schedules a save.
    void saveRequested();

private:
    void setImporting(bool importing);
    void setError(const QString &text);

    QPointer<QuorTableSession> m_session;
    Importer m_importer;
    bool m_importing = false;
    QString m_url;
    bool m_showImport = false;
    bool m_readOnly = false;
};
