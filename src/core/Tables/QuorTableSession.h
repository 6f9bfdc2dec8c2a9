#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

class QuorTableFormulaCache;

// The live state of one open table: the document being edited, its undo and
// redo history and the values the table screen shows. Main thread only.
class QuorTableSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool ready READ ready WRITE setReady NOTIFY readyChanged)
    // Empty when no field is to be brought into view.
    Q_PROPERTY(QString focusField READ focusFieldText NOTIFY focusFieldChanged)
    // "recordId:fieldId", or empty when no cell is to be focused.
    Q_PROPERTY(QString focusCell READ focusCellText NOTIFY focusCellChanged)

public:
    struct HistoryEntry {
        QJsonObject doc;
        qint64 bytes = 0;
    };
    using Edit = std::function<void(QJsonObject &)>;

    static constexpr qint64 kMaxDocumentBytes = 2000000;
    static constexpr qint64 kMaxHistoryBytes = 8000000;
    static constexpr int kMaxHistoryEntries = 50;
    static constexpr qint64 kMergeWindowMs = 1000;

    explicit QuorTableSession(QObject *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &v) { m_title = v; emit titleChanged(); }
    qint64 revision() const { return m_revision; }
    QString status() const { return m_status; }
    void setStatus(const QString &v) { m_status = v; emit statusChanged(); }
    QString error() const { return m_error; }
    void setError(const QString &v) { m_error = v; emit errorChanged(); }
    QString query() const { return m_query; }
    void setQuery(const QString &v) { m_query = v; emit queryChanged(); }
    bool ready() const { return m_ready; }
    void setReady(bool v) { m_ready = v; emit readyChanged(); }
    std::optional<QString> focusField() const { return m_focusField; }
    void setFocusField(const std::optional<QString> &v) { m_focusField = v; emit focusFieldChanged(); }
    QString focusFieldText() const { return m_focusField.value_or(QString()); }
    std::optional<QString> focusCell() const { return m_focusCell; }
    void setFocusCell(const std::optional<QString> &v) { m_focusCell = v; emit focusCellChanged(); }
    QString focusCellText() const { return m_focusCell.value_or(QString()); }

    const QJsonObject &document() const { return m_document; }
    const QList<HistoryEntry> &past() const { return m_past; }
    const QList<HistoryEntry> &future() const { return m_future; }
    qint64 pastBytes() const { return m_pastBytes; }
    qint64 futureBytes() const { return m_futureBytes; }
    qint64 currentBytes() const { return m_currentBytes; }
    std::optional<QString> lastEditKey() const { return m_lastEditKey; }
    QDateTime lastEditTime() const { return m_lastEditTime; }

    // The one way to change the document as an undoable step; true when applied.
    bool mutate(const std::optional<QString> &key, const Edit &edit);
    void undo();
    void redo();
    void addField(const QString &name, std::optional<qsizetype> boundary = std::nullopt);
    void addRecord(const std::optional<QString> &beforeId = std::nullopt,
                   const std::optional<QString> &fieldId = std::nullopt);
    void replace(const QJsonObject &document, bool remember);
    void syncQuery();
    void clearFilters();
    const QList<QJsonObject> &visibleRecords();
    // How many records the view shows, counted without formula values unless the
    // view's filters, search or sort read them.
    qsizetype visibleCount();
    // This table's formula values from earlier runs: they go when the session does.
    const std::shared_ptr<QuorTableFormulaCache> &formulaCache() const { return m_formulaCache; }

    // While read-only every edit, undo and redo is refused: the table screen sets
    // it when nothing could be written (a save conflict, a failed first load).
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    // Kept by the table screen's save logic between saves; the session only starts them empty.
    std::optional<QCoro::Task<>> writeQueue;
    std::optional<QByteArray> queuedFingerprint;
    std::optional<QByteArray> savedFingerprint;
    std::optional<QString> remoteRevision;
    bool saveConflicted = false;
    QString navigationTitle;
    // Texts a refused edit shows; filled by the table screen in the current language.
    QString limitErrorText;
    QString statusErrorText;

signals:
    void titleChanged();
    void revisionChanged();
    void statusChanged();
    void errorChanged();
    void queryChanged();
    void readyChanged();
    void readOnlyChanged();
    void focusFieldChanged();
    void focusCellChanged();

private:
    void bumpRevision();
    // The document's compact JSON size, with each record's size kept from the
    // last measure: an edit of one cell serialises that one record, not the table.
    qint64 measuredSize(const QJsonObject &doc);
    void step(QList<HistoryEntry> &source, qint64 &sourceTotal, QList<HistoryEntry> &target, qint64 &targetTotal);

    QString m_title;
    qint64 m_revision = 0;
    QString m_status;
    QString m_error;
    QString m_query;
    bool m_ready = false;
    std::optional<QString> m_focusField;
    std::optional<QString> m_focusCell;
    QJsonObject m_document;
    std::optional<QList<QJsonObject>> m_cachedVisibleRecords;
    std::optional<qsizetype> m_cachedVisibleCount;
    std::shared_ptr<QuorTableFormulaCache> m_formulaCache;
    QList<HistoryEntry> m_past;
    QList<HistoryEntry> m_future;
    qint64 m_pastBytes = 0;
    qint64 m_currentBytes = 0;
    std::optional<QString> m_lastEditKey;
    QDateTime m_lastEditTime;
    qint64 m_futureBytes = 0;
    bool m_readOnly = false;
    struct RecordSize {
        QJsonObject record;
        qint64 bytes = 0;
        bool isObject = true;
    };
    QList<RecordSize> m_recordSizes; // by position, as last measured
    QJsonObject m_shell;               // the document without its records, as last measured
    qint64 m_shellBytes = -1;
};
