#pragma once

#include "Library/Sheets/CsvPreview.h"
#include "Office/OfficeReader.h"
#include "Texts/AppIcon.h"
#include "Workspace/WorkspaceRecord.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <memory>

class WorkspaceVM;
class CancellationToken;
class QVBoxLayout;

// The preview of an uploaded document: the stored file, downloaded from its
// asset address, shown by type (PDF, CSV, Word, Excel), else the text the backend
// extracted, else a note. A stale address (400, 403, 404) asks the workspace once
// for a reload, which brings fresh addresses and so a new attempt.
class DocumentPreviewPane : public QWidget {
    Q_OBJECT
public:
    enum class LoadState { loading, ready, failed };
    // What the ready surface shows.
    enum class Surface { none, pdf, csv, csvEmpty, officeText, officeSheet, officeUnreadable, bodyText, note };

    DocumentPreviewPane(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent = nullptr);
    ~DocumentPreviewPane() override;

    // A newer copy of the same record (a reload): another stored file starts a new
    // load; the same file under a newly signed address keeps the preview as it is.
    void setRecord(const WorkspaceRecord &record);
    const WorkspaceRecord &record() const { return m_record; }

    LoadState state() const { return m_state; }
    Surface surface() const { return m_surface; }
    bool isEmpty() const { return m_isEmpty; }
    int autoRefreshUsed() const { return m_autoRefreshUsed; }
    QString taskKey() const;
    // The texts on screen, in order (tests and the screens tour).
    QStringList shownTexts() const;
    bool processingShown() const;
    // Raises the retry key: a new download even for the same address.
    void retry();
    // Writes the copy for another application and opens it there.
    void openWithDefaultApplication();

    // The copy's name for another application.
    QString copyName() const;

signals:
    // A load finished (ready or failed).
    void settled();

private:
    static QCoro::Task<void> loadPreview(QPointer<DocumentPreviewPane> self, quint64 generation,
                                         std::shared_ptr<CancellationToken> token);
    static QCoro::Task<std::optional<QByteArray>> fetchAssetData(QPointer<DocumentPreviewPane> self, QUrl url,
                                                                 std::shared_ptr<CancellationToken> token);
    void startLoad();
    void handleAssetFailure(int status);
    void setState(LoadState state);
    void rebuild();
    QString shownKey() const;
    QUrl signedAddress() const;
    QWidget *readySurface();
    QWidget *remarks();
    QWidget *message(std::optional<AppIcon> icon, const QString &text, bool retry);

    WorkspaceVM &m_vm;
    WorkspaceRecord m_record;
    LoadState m_state = LoadState::loading;
    Surface m_surface = Surface::none;
    QByteArray m_pdfData;
    std::optional<CsvPreview::Rows> m_csvRows;
    QByteArray m_officeBytes;
    std::optional<QStringList> m_officeParagraphs;
    std::optional<OfficeReader::Sheet> m_officeSheet;
    bool m_isEmpty = false;
    int m_retryKey = 0;
    int m_autoRefreshUsed = 0;
    QString m_runningKey;
    QString m_shownKey;
    QUrl m_runningAddress;
    quint64 m_generation = 0;
    std::shared_ptr<CancellationToken> m_token;

    QVBoxLayout *m_layout;
    QWidget *m_processing;
    QPointer<QWidget> m_body;
    // The PDF view reads the document from this buffer, which outlives it.
    QPointer<QObject> m_pdfDocument;
};
