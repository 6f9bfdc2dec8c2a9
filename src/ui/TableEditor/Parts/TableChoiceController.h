#pragma once

#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class QuorTableSession;

// The state and edits of the choice popover of select and multi-select cells.
// One controller serves the whole grid, so at most one popover is open: the
// open key names the cell ("s:" or "m:", record id, ":", field id). Every edit
// is its own undo step (no edit key), and `changed` follows each attempt so the
// screen schedules a save.
class TableChoiceController : public QObject {
    Q_OBJECT
public:
    struct Drag {
        QString id;
        int from = 0;
        int to = 0;
        friend bool operator==(const Drag &, const Drag &) = default;
    };

    // Pitch of the option rows: a 32 px row and the 4 px between rows.
    static constexpr qreal kRowPitch = 36;

    explicit TableChoiceController(QuorTableSession *session, QObject *parent = nullptr);

    QuorTableSession *session() const { return m_session; }

    // ---- Reading a cell ----
    static bool isMultiple(const QJsonObject &field);
    static QStringList selectedChoiceIds(const QJsonObject &field, const QJsonValue &value);
    static QString popoverKey(const QString &recordId, const QString &fieldId, bool multiple);
    // Where a handle dragged `dy` px from row `index` would drop, within 0 … count − 1.
    static int reorderTarget(int index, qreal dy, int count);
    // The choices in the order a drag in progress shows; unchanged without one.
    static QList<QuorTableChoice> reorderPreview(const QList<QuorTableChoice> &choices, const std::optional<Drag> &drag);

    // ---- Popover state ----
    QString draft() const { return m_draft; }
    void setDraft(const QString &draft);
    std::optional<QString> openKey() const { return m_openKey; }
    std::optional<Drag> drag() const { return m_drag; }
    std::optional<QString> editingId() const { return m_editingId; }
    QString renameDraft() const { return m_renameDraft; }
    void setRenameDraft(const QString &text) { m_renameDraft = text; }
    // The draft trimmed and lower-cased: what the rows are filtered by.
    QString query() const;

    // Opening resets the draft, the option editor and the drag.
    void open(const QString &key);
    void close();
    // The panel closed itself: forget the key unless another cell took over meanwhile.
    void closedByPanel(const QString &key);
    // Escape in the panel: closes an open option editor and reports it handled.
    bool escape();

    // ---- Edits of a cell ----
    void pickChoice(const QString &id, const QStringList &selected, const QString &recordId, const QString &fieldId,
                    bool multiple);
    void removeChoice(const QString &id, const QStringList &selected, const QString &recordId, const QString &fieldId,
                      bool multiple);
    void submitDraft(const QString &recordId, const QString &fieldId, bool multiple, const QStringList &selected);
    void createChoice(const QString &recordId, const QString &fieldId);
    // Backspace in an empty input takes the last choice off the cell; true when the key was used.
    bool backspace(const QString &recordId, const QString &fieldId, bool multiple, const QStringList &selected);

    // ---- Edits of the field's choices ----
    void startEditing(const QuorTableChoice &choice);
    void commitRename(const QuorTableChoice &choice, const QString &fieldId);
    void recolour(const QString &choiceId, const QString &fieldId, const QString &color);
    void deleteChoice(const QString &choiceId, const QString &fieldId);
    void dragMoved(const QString &id, int index, int count, qreal dy);
    void dragEnded(const QString &fieldId);

signals:
    // After every edit attempt, applied or refused.
    void changed();
    void openKeyChanged();
    void draftChanged();
    void editingChanged();
    void dragChanged();

private:
    void setCell(const QString &recordId, const QString &fieldId, const QJsonValue &value);
    void setOpenKey(const std::optional<QString> &key);
    void setEditing(const std::optional<QString> &id);
    void setDrag(const std::optional<Drag> &drag);

    QPointer<QuorTableSession> m_session;
    QString m_draft;
    std::optional<QString> m_openKey;
    std::optional<Drag> m_drag;
    std::optional<QString> m_editingId;
    QString m_renameDraft;
};
