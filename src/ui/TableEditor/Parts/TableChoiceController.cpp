/*
 * Holds the state of a choice popover (the open key, the typed draft, the choice being renamed,
 * the running drag) and turns picks, typing and drags into changes of the session's document. The
 * setters signal only real changes. Edits run through the session's mutate, after which changed()
 * is emitted. The cell's selection is not kept here: callers pass it in, and createChoice reads
 * the cell from the document.
 */
#include "TableChoiceController.h"

#include "TablePartsKit.h"

#include "Tables/QuorTableSession.h"

#include <algorithm>
#include <cmath>

namespace {

QString trimmed(const QString &text)
{
    return text.trimmed();
}

QJsonArray toArray(const QStringList &ids)
{
    QJsonArray out;
    for (const QString &id : ids)
        out.append(id);
    return out;
}

// Picking in a multi-select cell toggles: every copy of a held id goes, a new one is appended.
QStringList toggled(QStringList selected, const QString &id)
{
    // From [a, b, a], toggling a gives [b] and toggling c gives [a, b, a, c].
    if (selected.contains(id))
        selected.removeAll(id);
    else
        selected.append(id);
    return selected;
}

} // namespace

TableChoiceController::TableChoiceController(QuorTableSession *session, QObject *parent)
    : QObject(parent), m_session(session)
{
}

bool TableChoiceController::isMultiple(const QJsonObject &field)
{
    return field.value(u"type").toString() == u"multiSelect";
}

// A multi-select value that is no array counts as empty, and nulls, objects and nested arrays in
// the list are skipped. Other fields give one id at most.
QStringList TableChoiceController::selectedChoiceIds(const QJsonObject &field, const QJsonValue &value)
{
    QStringList out;
    if (isMultiple(field)) {
        if (!value.isArray())
            return out;
        for (const QJsonValue &v : value.toArray()) {
            if (v.isBool() || v.isString() || v.isDouble()) {
                if (auto t = QuorTableDoc::text(v))
                    out.append(*t);
            }
        }
        return out;
    }
    if (auto t = QuorTableDoc::text(value))
        out.append(*t);
    return out;
}

// Record r1 and field f2 give "m:r1:f2" or "s:r1:f2", so the key also changes with the kind of
// field.
QString TableChoiceController::popoverKey(const QString &recordId, const QString &fieldId, bool multiple)
{
    return (multiple ? QStringLiteral("m:") : QStringLiteral("s:")) + recordId + u':' + fieldId;
}

// From row 1 of 3, a move of 80 px is 2.2 rows, rounds to 2 and is held at the last index, 2. The
// upper bound is applied last, so an empty list gives -1, which reorderPreview turns away.
int TableChoiceController::reorderTarget(int index, qreal dy, int count)
{
    // std::round takes halves away from zero, so 18 px (half a row) already moves a row.
    int target = index + int(std::round(dy / kRowPitch));
    target = std::max(target, 0);
    target = std::min(target, count - 1);
    return target;
}

// The target is the index in the finished list: [A, B, C, D] from 0 to 2 becomes [B, C, A, D].
// Indexes outside the list return it unchanged, as QList::move needs valid ones.
QList<QuorTableChoice> TableChoiceController::reorderPreview(const QList<QuorTableChoice> &choices,
                                                             const std::optional<Drag> &drag)
{
    if (!drag || drag->from >= choices.size() || drag->to >= choices.size() || drag->from == drag->to
        || drag->from < 0 || drag->to < 0)
        return choices;
    QList<QuorTableChoice> out = choices;
    out.move(drag->from, drag->to);
    return out;
}

void TableChoiceController::setDraft(const QString &draft)
{
    if (draft == m_draft)
        return;
    m_draft = draft;
    emit draftChanged();
}

QString TableChoiceController::query() const
{
    return trimmed(m_draft).toLower();
}

void TableChoiceController::setOpenKey(const std::optional<QString> &key)
{
    if (key == m_openKey)
        return;
    m_openKey = key;
    emit openKeyChanged();
}

void TableChoiceController::setEditing(const std::optional<QString> &id)
{
    if (id == m_editingId)
        return;
    m_editingId = id;
    emit editingChanged();
}

void TableChoiceController::setDrag(const std::optional<Drag> &drag)
{
    if (drag == m_drag)
        return;
    m_drag = drag;
    emit dragChanged();
}

// Draft, rename and drag are dropped even if the key was open already, so nothing typed for one
// cell reaches another.
void TableChoiceController::open(const QString &key)
{
    setOpenKey(key);
    setDraft(QString());
    setEditing(std::nullopt);
    setDrag(std::nullopt);
}

void TableChoiceController::close()
{
    setOpenKey(std::nullopt);
}

// A panel may report its closing after another one has opened; only the key still open is cleared.
void TableChoiceController::closedByPanel(const QString &key)
{
    if (m_openKey == key)
        setOpenKey(std::nullopt);
}

// True means the key was used up by ending a rename; false leaves it to the caller.
bool TableChoiceController::escape()
{
    if (!m_editingId)
        return false;
    setEditing(std::nullopt);
    return true;
}

void TableChoiceController::setCell(const QString &recordId, const QString &fieldId, const QJsonValue &value)
{
    if (m_session)
        m_session->mutate(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::setCell(doc, recordId, fieldId, value); });
}

// A multi-select stays open for further picks. Otherwise picking the current choice clears the
// cell, and either way the popover closes.
void TableChoiceController::pickChoice(const QString &id, const QStringList &selected, const QString &recordId,
                                       const QString &fieldId, bool multiple)
{
    if (multiple) {
        setCell(recordId, fieldId, toArray(toggled(selected, id)));
        emit changed();
        return;
    }
    const bool current = !selected.isEmpty() && selected.first() == id;
    setCell(recordId, fieldId, current ? QJsonValue(QJsonValue::Undefined) : QJsonValue(id));
    emit changed();
    close();
}

void TableChoiceController::removeChoice(const QString &id, const QStringList &selected, const QString &recordId,
                                         const QString &fieldId, bool multiple)
{
    if (multiple) {
        QStringList rest = selected;
        rest.removeAll(id);
        setCell(recordId, fieldId, toArray(rest));
    } else {
        setCell(recordId, fieldId, QJsonValue(QJsonValue::Undefined));
    }
    emit changed();
}

// An existing name is matched without regard to case or outer spaces, so " done " finds "Done" and
// acts like a pick: a choice already held is taken away. The first match wins; without one a new
// choice is created.
void TableChoiceController::submitDraft(const QString &recordId, const QString &fieldId, bool multiple,
                                        const QStringList &selected)
{
    const QString t = trimmed(m_draft);
    if (t.isEmpty() || !m_session)
        return;
    QList<QuorTableChoice> choices;
    for (const QJsonObject &f : QuorTableDoc::fields(m_session->document())) {
        if (f.value(u"id").toString() == fieldId) {
            choices = QuorTableDoc::choices(f);
            break;
        }
    }
    const QString wanted = t.toLower();
    for (const QuorTableChoice &c : std::as_const(choices)) {
        if (c.name.toLower() != wanted)
            continue;
        if (multiple) {
            setCell(recordId, fieldId, toArray(toggled(selected, c.id)));
            emit changed();
        } else {
            const bool current = !selected.isEmpty() && selected.first() == c.id;
            setCell(recordId, fieldId, current ? QJsonValue(QJsonValue::Undefined) : QJsonValue(c.id));
            emit changed();
            close();
        }
        setDraft(QString());
        return;
    }
    createChoice(recordId, fieldId);
}

// Adding the choice and putting it in the cell happen in one mutate call, so a refused choice
// leaves the cell alone. The flags are read right after it, which relies on the function having
// run by then.
void TableChoiceController::createChoice(const QString &recordId, const QString &fieldId)
{
    const QString t = trimmed(m_draft);
    if (t.isEmpty() || !m_session)
        return;
    setDraft(t);
    bool created = false;
    bool multiple = false;
    m_session->mutate(std::nullopt, [&](QJsonObject &doc) {
        const std::optional<QString> id = QuorTableDoc::addChoice(doc, fieldId, t);
        if (!id)
            return;
        for (const QJsonObject &f : QuorTableDoc::fields(doc)) {
            if (f.value(u"id").toString() == fieldId) {
                multiple = isMultiple(f);
                break;
            }
        }
        QJsonValue value(*id);
        if (multiple) {
            // The new id joins what the document holds: ["a", "b"] becomes ["a", "b", new], while
            // ["a", 3] becomes [new].
            QStringList current;
            for (const QJsonObject &r : QuorTableDoc::records(doc)) {
                if (r.value(u"id").toString() == recordId) {
                    // Only a list of texts is kept; anything else starts the cell afresh.
                    const QJsonValue cell = r.value(u"cells").toObject().value(fieldId);
                    const QJsonArray list = cell.toArray();
                    if (cell.isArray() && std::all_of(list.begin(), list.end(), [](const QJsonValue &v) { return v.isString(); }))
                        for (const QJsonValue &v : list)
                            current.append(v.toString());
                    break;
                }
            }
            current.append(*id);
            value = toArray(current);
        }
        QuorTableDoc::setCell(doc, recordId, fieldId, value);
        created = true;
    });
    emit changed();
    // On failure the trimmed draft and the popover stay, so the name can be tried again.
    if (!created) {
        m_session->setError(TableParts::copy(L::tableChoiceFailed));
        return;
    }
    setDraft(QString());
    if (!multiple)
        close();
}

// Takes the last choice only when no text is left to delete; false leaves the key to the text
// field.
bool TableChoiceController::backspace(const QString &recordId, const QString &fieldId, bool multiple,
                                      const QStringList &selected)
{
    if (!m_draft.isEmpty() || selected.isEmpty())
        return false;
    removeChoice(selected.last(), selected, recordId, fieldId, multiple);
    return true;
}

// The name is set first, so a slot on editingChanged already finds it.
void TableChoiceController::startEditing(const QuorTableChoice &choice)
{
    m_renameDraft = choice.name;
    setEditing(choice.id);
}

// An empty or unchanged name writes nothing but still ends the rename. The comparison is exact, so
// a change of case alone is saved.
void TableChoiceController::commitRename(const QuorTableChoice &choice, const QString &fieldId)
{
    const QString n = trimmed(m_renameDraft);
    if (!n.isEmpty() && n != choice.name && m_session) {
        m_session->mutate(std::nullopt, [&](QJsonObject &doc) {
            QuorTableDoc::editChoice(doc, fieldId, choice.id, n, std::nullopt, false);
        });
        emit changed();
    }
    setEditing(std::nullopt);
}

void TableChoiceController::recolour(const QString &choiceId, const QString &fieldId, const QString &color)
{
    if (m_session)
        m_session->mutate(std::nullopt, [&](QJsonObject &doc) {
            QuorTableDoc::editChoice(doc, fieldId, choiceId, std::nullopt, color, false);
        });
    emit changed();
}

void TableChoiceController::deleteChoice(const QString &choiceId, const QString &fieldId)
{
    if (m_session)
        m_session->mutate(std::nullopt, [&](QJsonObject &doc) {
            QuorTableDoc::editChoice(doc, fieldId, choiceId, std::nullopt, std::nullopt, true);
        });
    emit changed();
    setEditing(std::nullopt);
}

// The start index is kept from the first move of this id, and dy counts from there: starting at 1
// in a list of 5, 40 px gives 2 and then 75 px gives 3. Another id starts a new drag.
void TableChoiceController::dragMoved(const QString &id, int index, int count, qreal dy)
{
    Drag d = m_drag && m_drag->id == id ? *m_drag : Drag{id, index, index};
    d.to = reorderTarget(d.from, dy, count);
    setDrag(d);
}

void TableChoiceController::dragEnded(const QString &fieldId)
{
    if (!m_drag)
        return;
    const Drag d = *m_drag;
    // Cleared before the document changes, or the preview would move a row again: [A, B, C] from 0
    // to 2 is stored as [B, C, A] and would show as [C, A, B].
    setDrag(std::nullopt);
    if (d.from == d.to || !m_session)
        return;
    m_session->mutate(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::moveChoice(doc, fieldId, d.id, d.to); });
    emit changed();
}
