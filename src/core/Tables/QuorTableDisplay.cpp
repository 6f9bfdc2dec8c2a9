/*
 * Turns a cell's stored JSON value into the text people read. The constructor reads the field's
 * type, id and choices once, and text() then works from those copies for each cell, so later
 * changes to the field need a new object.
 */
#include "QuorTableDisplay.h"

QuorTableFieldDisplay::QuorTableFieldDisplay(const QJsonObject &field)
    : m_field(field), m_type(QuorTableDoc::fieldType(field))
{
    const QJsonValue id = field.value(u"id");
    m_id = id.isString() ? id.toString() : QString();
    if (m_type == u"select" || m_type == u"multiSelect") {
        m_choices = QuorTableDoc::choices(field);
        for (qsizetype i = 0; i < m_choices.size(); ++i) {
            if (!m_choiceIndex.contains(m_choices[i].id))
                m_choiceIndex.insert(m_choices[i].id, i);
        }
    }
}

QString QuorTableFieldDisplay::text(const QJsonValue &value) const
{
    if (value.isUndefined())
        return {};
    // A plain string shows as stored, even under multiSelect or image; select needs its id looked
    // up first, and checkbox shows only "true" or nothing.
    if (value.isString() && m_type != u"select" && m_type != u"checkbox")
        return value.toString();
    if (m_type == u"checkbox")
        return QuorTableDoc::truth(value) ? QStringLiteral("true") : QString();
    if (m_type == u"select") {
        if (const auto id = QuorTableDoc::text(value)) {
            const auto it = m_choiceIndex.constFind(*id);
            return it == m_choiceIndex.constEnd() ? QString() : m_choices[*it].name;
        }
    } else if (m_type == u"multiSelect") {
        if (const auto ids = QuorTableDoc::stringList(value)) {
            QStringList names;
            // Walking the choices, not the cell's ids, gives names in the field's order and drops
            // ids that name no choice.
            for (const QuorTableChoice &c : m_choices) {
                if (ids->contains(c.id))
                    names.append(c.name);
            }
            return names.join(QStringLiteral(", "));
        }
    } else if (m_type == u"image") {
        if (value.isObject()) {
            const QJsonValue name = value.toObject().value(u"name");
            return name.isString() ? name.toString() : QString();
        }
    }
    if (value.isObject() || value.isArray())
        return {};
    return QuorTableDoc::text(value).value_or(QString());
}
