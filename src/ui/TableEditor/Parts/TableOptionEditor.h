#pragma once

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QuorTableSession;
class QVBoxLayout;

// The choices of a select or multi-select field as editable rows (name,
// colour, delete), for the column menu. Each change is an undo step of its own
// and is written at once; the rows follow the document.
class TableOptionEditor : public QWidget {
    Q_OBJECT
public:
    TableOptionEditor(QuorTableSession *session, const QString &fieldId, QWidget *parent = nullptr);

    // The three choices a field gets when it becomes a choice field with no texts to draw them from.
    static QStringList starterOptionNames(const QJsonObject &field);

    QStringList rowIds() const;
    QWidget *rowFor(const QString &choiceId) const { return m_rows.value(choiceId); }

    void rename(const QString &choiceId, const QString &name);
    void recolour(const QString &choiceId, const QString &color);
    void remove(const QString &choiceId);

signals:
    // After every edit, applied or refused.
    void changed();

private:
    void sync();
    QWidget *makeRow(const QString &choiceId);

    QPointer<QuorTableSession> m_session;
    QString m_fieldId;
    QVBoxLayout *m_layout = nullptr;
    QHash<QString, QWidget *> m_rows;
};
