/*
 * Shows the choices of one table field as rows that can be renamed, recoloured or deleted, and
 * supplies starter names for a field that has none. Edits run in a loop: a row's control calls
 * rename(), recolour() or remove(), which changes the session's document, and the session's
 * revisionChanged signal brings sync() to match the rows to what is now stored. The document is
 * thus the one source of truth; the rows keep no copy of the choices beyond what their widgets
 * display. The choice id ties a row to its choice, since names may repeat or be empty.
 */
#include "TableOptionEditor.h"

#include "TableChoiceStyle.h"
#include "TablePartsKit.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/ViewUtilities.h"
#include "DesignSystem/KitIconButton.h"
#include "DesignSystem/SettingsSelect.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QVBoxLayout>

using TableParts::copy;

namespace {

// The field's stored choices as they are, entries without a text id left out.
QList<QJsonObject> storedChoices(const QJsonObject &doc, const QString &fieldId)
{
    QList<QJsonObject> out;
    // A field that visibleFields() does not return gives an empty list, and sync() then drops its
    // rows.
    for (const QJsonObject &f : QuorTableDoc::visibleFields(doc)) {
        // The isString() test matters when fieldId is empty: toString() turns a missing id into an
        // empty string, which would otherwise match.
        if (f.value(u"id").toString() != fieldId || !f.value(u"id").isString())
            continue;
        // Missing or mistyped options become an empty object and then an empty array, so the loop
        // simply does not run.
        const QJsonValue choices = f.value(u"options").toObject().value(u"choices");
        for (const QJsonValue &c : choices.toArray())
            if (c.isObject() && c.toObject().value(u"id").isString())
                out.append(c.toObject());
        break;
    }
    return out;
}

} // namespace

TableOptionEditor::TableOptionEditor(QuorTableSession *session, const QString &fieldId, QWidget *parent)
    : QWidget(parent), m_session(session), m_fieldId(fieldId)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
    // The connection ends with either object, and the QPointer member covers calls made after the
    // session is gone.
    if (session)
        connect(session, &QuorTableSession::revisionChanged, this, &TableOptionEditor::sync);
    // The signal reports later changes only, so the first rows are built here.
    sync();
}

QStringList TableOptionEditor::starterOptionNames(const QJsonObject &field)
{
    static const QStringList statusNames{QStringLiteral("status"), QStringLiteral("状态"), QStringLiteral("狀態"),
                                         QStringLiteral("进度"), QStringLiteral("進度")};
    const QJsonValue name = field.value(u"name");
    // Trimmed and lowercased, so " Status " matches "status"; a name that is not text becomes
    // empty and gets the numbered names.
    const QString key = (name.isString() ? name.toString() : QString()).trimmed().toLower();
    if (statusNames.contains(key))
        return {copy(L::tableOptionTodo), copy(L::tableOptionDoing), copy(L::tableOptionDone)};
    // Each name is made from a fresh copy because replace() changes its string in place; on the
    // pattern itself the first call would use up {n} and leave three names ending up as number 1.
    const QString pattern = copy(L::tableOptionDefault);
    return {QString(pattern).replace(QStringLiteral("{n}"), QStringLiteral("1")),
            QString(pattern).replace(QStringLiteral("{n}"), QStringLiteral("2")),
            QString(pattern).replace(QStringLiteral("{n}"), QStringLiteral("3"))};
}

QStringList TableOptionEditor::rowIds() const
{
    QStringList out;
    // Read from the layout rather than from m_rows, whose hash order is arbitrary.
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget *w = m_layout->itemAt(i)->widget())
            out.append(w->property("choiceId").toString());
    return out;
}

void TableOptionEditor::rename(const QString &choiceId, const QString &name)
{
    // The absent colour and the false leave the colour alone and keep the choice. With the session
    // gone nothing is edited, but changed() is still emitted.
    if (m_session)
        m_session->mutate(std::nullopt, [&](QJsonObject &doc) {
            QuorTableDoc::editChoice(doc, m_fieldId, choiceId, name, std::nullopt, false);
        });
    emit changed();
}

void TableOptionEditor::recolour(const QString &choiceId, const QString &color)
{
    if (m_session)
        m_session->mutate(std::nullopt, [&](QJsonObject &doc) {
            QuorTableDoc::editChoice(doc, m_fieldId, choiceId, std::nullopt, color, false);
        });
    emit changed();
}

void TableOptionEditor::remove(const QString &choiceId)
{
    // The click comes from inside the row that is about to go, which is why sync() retires rows
    // with deleteLater() instead of deleting them at once.
    if (m_session)
        m_session->mutate(std::nullopt, [&](QJsonObject &doc) {
            QuorTableDoc::editChoice(doc, m_fieldId, choiceId, std::nullopt, std::nullopt, true);
        });
    emit changed();
}

QWidget *TableOptionEditor::makeRow(const QString &choiceId)
{
    auto *row = new QWidget(this);
    // rowIds() reads this property back.
    row->setProperty("choiceId", choiceId);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);

    auto *nameBox = new TableParts::Surface(DS::surface(), DS::line(), 12, row);
    nameBox->setMinimumHeight(32);
    auto *nameLayout = new QHBoxLayout(nameBox);
    nameLayout->setContentsMargins(8, 0, 8, 0);
    auto *name = new QLineEdit(nameBox);
    name->setObjectName(QStringLiteral("name"));
    name->setFrame(false);
    name->setFont(DS::caption());
    name->setPlaceholderText(copy(L::tableOptionName));
    name->setAccessibleName(copy(L::tableOptionName));
    name->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    Kit::followThemeColor(name, QPalette::Text, DS::ink());
    nameLayout->addWidget(name);
    // textEdited fires for typing but not for setText(), so the names sync() fills in are not
    // written back as edits.
    connect(name, &QLineEdit::textEdited, this, [this, choiceId](const QString &text) { rename(choiceId, text); });
    h->addWidget(nameBox, 1);

    QList<SettingsSelectOption> options;
    for (const QString &c : tableChoicePalette())
        options.append({c, tableChoiceColorLabel(c)});
    // Gray is a placeholder; sync() sets the stored colour right after it creates the row.
    auto *color = new SettingsSelect(options, QStringLiteral("gray"), false, std::nullopt, row);
    color->setObjectName(QStringLiteral("color"));
    color->setSelectorWidth(88);
    connect(color, &SettingsSelect::selectionChanged, this,
            [this, choiceId](const QVariant &v) { recolour(choiceId, v.toString()); });
    h->addWidget(color);

    auto *trash = new KitIconButton(AppIcon::Trash, 12, QSize(24, 24), DS::danger(), row);
    trash->setToolTip(copy(L::tableDeleteOption));
    trash->setAccessibleName(copy(L::tableDeleteOption));
    connect(trash, &QAbstractButton::clicked, this, [this, choiceId] { remove(choiceId); });
    h->addWidget(trash);
    return row;
}

void TableOptionEditor::sync()
{
    // Rows are kept by choice id, so a name field being typed in keeps its focus across edits.
    const QList<QJsonObject> choices = m_session ? storedChoices(m_session->document(), m_fieldId) : QList<QJsonObject>();
    // Ids in document order without repeats: a, b, a gives a, b, so two choices sharing an id
    // share one row.
    QStringList order;
    for (const QJsonObject &c : choices) {
        const QString id = c.value(u"id").toString();
        if (!order.contains(id))
            order.append(id);
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!order.contains(it.key())) {
            // Deletion waits for the event loop, so the row leaves the layout and is hidden now;
            // otherwise it would linger on screen.
            m_layout->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < order.size(); ++i) {
        const QString &id = order.at(i);
        QWidget *row = m_rows.value(id);
        if (!row) {
            row = makeRow(id);
            m_rows.insert(id, row);
        }
        // After pass i, positions 0 to i are final. With rows b, a, c and order a, b, c, the first
        // pass moves a to 0 and the other two rows already fit, so they are not touched. A new row
        // has index -1 and is always inserted.
        if (m_layout->indexOf(row) != i) {
            m_layout->removeWidget(row);
            m_layout->insertWidget(i, row);
        }
        // The first choice with the id speaks for it.
        QJsonObject choice;
        for (const QJsonObject &c : choices)
            if (c.value(u"id").toString() == id) {
                choice = c;
                break;
            }
        auto *name = row->findChild<QLineEdit *>(QStringLiteral("name"));
        const QJsonValue storedName = choice.value(u"name");
        const QString nameText = storedName.isString() ? storedName.toString() : QString();
        // A field being typed in keeps what was typed: an emptied name is not stored, yet must stay empty on screen.
        if (name && !name->hasFocus() && name->text() != nameText)
            name->setText(nameText);
        auto *color = row->findChild<SettingsSelect *>(QStringLiteral("color"));
        const QJsonValue storedColor = choice.value(u"color");
        const QString colorName = storedColor.isString() ? storedColor.toString() : QStringLiteral("gray");
        if (color && color->selection().toString() != colorName) {
            // Without the blocker, showing a stored colour could look like a user's pick and come
            // back through recolour().
            const QSignalBlocker block(color);
            color->setSelection(colorName);
        }
    }
}
