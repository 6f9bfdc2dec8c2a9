#pragma once

#include "QuorTableDoc.h"

#include <QHash>

// The display text of one field's cells with the field read once: the hot
// paths (search, sorting, export, the body text) show thousands of cells of
// the same field, and re-reading its choices for each would dominate.
class QuorTableFieldDisplay {
public:
    explicit QuorTableFieldDisplay(const QJsonObject &field);

    QString text(const QJsonValue &value) const;
    const QString &type() const { return m_type; }
    const QString &id() const { return m_id; }
    const QJsonObject &field() const { return m_field; }

private:
    QJsonObject m_field;
    QString m_type;
    QString m_id;
    QList<QuorTableChoice> m_choices;
    QHash<QString, qsizetype> m_choiceIndex; // first choice with each id
};
