/*
 * Lets the user type the formula of one field and stores it once the engine has accepted it. Typed
 * text and menu insertions both pass through setSource, which drops the last refusal and updates
 * the button; save hands the text to the engine and writes the source it returns into the
 * document. Session revisions lead to fieldsMaybeChanged, which renews the expression and the menu
 * when the fields differ. Two texts are kept apart: m_source is the user's draft, m_expression the
 * formula the document holds in its editable form.
 */
#include "TableFormulaEditor.h"

#include "TablePartsKit.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/ProductDropdown.h"
#include "Library/Sheets/SheetParts.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableFormula.h"
#include "Tables/QuorTableSession.h"

#include <QEvent>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using TableParts::copy;

TableFormulaEditor::TableFormulaEditor(QuorTableSession *session, const QJsonObject &field, const QString &fieldId,
                                       QuorTableFormulaEngine &engine, QWidget *parent)
    : QWidget(parent), m_session(session), m_field(field), m_fieldId(fieldId), m_engine(engine)
{
    setFont(DS::caption());
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);

    // The kit's rounded field, as the column's name above it in the same menu.
    m_edit = new SheetTextField(copy(L::tableFormulaExample), {DS::surface(), 10, 12, 36, false}, this);
    m_edit->setFont(DS::caption());
    // A resize or a font change alters the room for the example, and QLineEdit has no signal for
    // either.
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, &TableFormulaEditor::fitExample);
    m_edit->setAccessibleName(copy(L::tableTypeFormula));
    m_layout->addWidget(m_edit);

    m_errorLabel = TableParts::label(QString(), DS::caption(), DS::danger(), this);
    m_errorLabel->hide();
    m_layout->addWidget(m_errorLabel);

    m_save = new TableParts::ToolbarButton(copy(L::save), std::nullopt, this);
    m_layout->addWidget(m_save, 0, Qt::AlignLeft);

    // textEdited fires for the user's own edits only, so the setText calls in this class do not
    // come back through setSource.
    connect(m_edit, &QLineEdit::textEdited, this, &TableFormulaEditor::setSource);
    connect(m_edit, &QLineEdit::returnPressed, this, &TableFormulaEditor::save);
    connect(m_save, &QAbstractButton::clicked, this, &TableFormulaEditor::save);
    if (session)
        connect(session, &QuorTableSession::revisionChanged, this, &TableFormulaEditor::fieldsMaybeChanged);

    // Comes after the widgets are made, since it may insert the menu into the layout and refresh
    // the label and button. It fills m_expression, which then becomes the first draft; the refresh
    // inside it still saw an empty draft, so a last one follows.
    fieldsMaybeChanged();
    m_source = m_expression;
    m_edit->setText(m_source);
    refresh();
}

bool TableFormulaEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        fitExample();
    return QWidget::eventFilter(watched, event);
}

// The example is longer than the column menu is wide in most fonts: the empty field elides it,
// and its tooltip then holds it whole.
void TableFormulaEditor::fitExample()
{
    const QString example = m_edit->placeholderText();
    const QMargins margins = m_edit->textMargins();
    // The line edit keeps 2 px of its own on each side of the text.
    const int room = m_edit->contentsRect().width() - margins.left() - margins.right() - 4;
    // With a contents width of 200 and text margins of 12 on each side, room is 172: an example
    // 180 wide gets the tooltip, one of 170 does not.
    const bool cut = m_edit->text().isEmpty() && m_edit->fontMetrics().horizontalAdvance(example) > room;
    m_edit->setToolTip(cut ? example : QString());
}

void TableFormulaEditor::fieldsMaybeChanged()
{
    if (!m_session)
        return;
    const QJsonArray fields = m_session->document().value(u"fields").toArray();
    // m_fieldsSeen has no value before the first call, so that call gets through even when the
    // fields array is empty.
    if (m_fieldsSeen && *m_fieldsSeen == fields)
        return;
    m_fieldsSeen = fields;
    const QList<QJsonObject> list = QuorTableDoc::fields(m_session->document());
    // Only m_expression moves here. m_source stays as typed, so a draft survives changes to other
    // fields and is then compared with the new expression.
    m_expression = m_engine.expression(m_field, list);
    const QList<QMap<QString, QString>> refs = m_engine.fieldReferences(list, m_fieldId);
    // Rebuilding hides the old menu, so equal references must leave it alone or an open menu would
    // close under the user.
    if (refs != m_references) {
        m_references = refs;
        rebuildMenu();
    }
    refresh();
}

void TableFormulaEditor::rebuildMenu()
{
    if (m_menu) {
        // deleteLater leaves the old menu alive until control returns to the event loop; hiding it
        // keeps it from showing beside its replacement.
        m_menu->hide();
        m_menu->deleteLater();
        m_menu = nullptr;
    }
    if (m_references.isEmpty())
        return;
    m_menu = new ProductDropdown(240, 8, false, this);
    auto *face = new QWidget;
    auto *faceLayout = new QHBoxLayout(face);
    faceLayout->setContentsMargins(12, 8, 12, 8);
    faceLayout->addWidget(TableParts::label(copy(L::tableInsertFormulaField), DS::caption(), DS::ink(), face));
    m_menu->setLabel(face);
    m_menu->setAccessibleName(copy(L::tableInsertFormulaField));
    // Each row keeps an index, not the reference itself, so the rows are right only while they
    // match m_references. Whoever changes that list must call this method.
    for (int i = 0; i < m_references.size(); ++i)
        m_menu->addRow(m_references.at(i).value(QStringLiteral("name")), [this, i] { insertReference(i); });
    m_layout->insertWidget(1, m_menu, 0, Qt::AlignLeft);
}

void TableFormulaEditor::setSource(const QString &source)
{
    m_source = source;
    // A keystroke arrives with the field already holding this text. Setting it again would throw
    // the caret to the end and clear the field's undo history.
    if (m_edit->text() != source)
        m_edit->setText(source);
    m_error.reset();
    refresh();
}

void TableFormulaEditor::insertReference(int index)
{
    if (index < 0 || index >= m_references.size())
        return;
    // Appended at the end: the caret's place plays no part.
    setSource(m_source + m_references.at(index).value(QStringLiteral("reference")));
}

QString TableFormulaEditor::refusalText(const QMap<QString, QString> &answer)
{
    static const QHash<QString, L> reasons{
        {QStringLiteral("openReference"), L::tableFormulaOpenReference},
        {QStringLiteral("storedReference"), L::tableFormulaStoredReference},
        {QStringLiteral("openText"), L::tableFormulaOpenText},
        {QStringLiteral("unexpectedCharacter"), L::tableFormulaUnexpectedCharacter},
        {QStringLiteral("unexpected"), L::tableFormulaUnexpected},
        {QStringLiteral("endsEarly"), L::tableFormulaEndsEarly},
        {QStringLiteral("unknownName"), L::tableFormulaUnknownName},
        {QStringLiteral("ownField"), L::tableFormulaOwnField},
        {QStringLiteral("unknownField"), L::tableFormulaUnknownField},
        {QStringLiteral("unknownFunction"), L::tableFormulaUnknownFunction},
        {QStringLiteral("argumentCount"), L::tableFormulaArgumentCount},
        {QStringLiteral("cycle"), L::tableFormulaCycle}};
    const auto known = reasons.constFind(answer.value(QStringLiteral("reason")));
    // A reason that is absent or not in the table falls back to the engine's own text. For a known
    // one, a detail of "Price" takes the place of "{detail}" in the wording.
    if (known == reasons.cend())
        return answer.value(QStringLiteral("error"));
    return copy(*known).replace(QStringLiteral("{detail}"), answer.value(QStringLiteral("detail")));
}

bool TableFormulaEditor::canSave() const
{
    // An exact comparison: one added space already counts as a change. Whether the formula is
    // valid is found out only in save.
    return m_source != m_expression;
}

void TableFormulaEditor::save()
{
    if (!m_session)
        return;
    const QMap<QString, QString> answer =
        m_engine.prepare(m_source, QuorTableDoc::fields(m_session->document()), m_fieldId);
    if (answer.contains(QStringLiteral("error")))
        m_error = refusalText(answer);
    else
        m_error.reset();
    refresh();
    // The "source" key alone decides whether anything is written; without it neither the document
    // nor the host hears of the attempt.
    if (!answer.contains(QStringLiteral("source")))
        return;
    const QString stored = answer.value(QStringLiteral("source"));
    m_session->mutate(std::nullopt, [&](QJsonObject &doc) {
        QList<QJsonObject> fields = QuorTableDoc::fields(doc);
        for (QJsonObject &f : fields) {
            // The field is looked up again by id and type, so one that has been removed or turned
            // into another type is not written to. The loop edits a copy of the list, hence the
            // whole array is put back.
            if (f.value(u"id").toString() == m_fieldId && f.value(u"type").toString() == u"formula") {
                f.insert(QStringLiteral("formula"), stored);
                doc.insert(QStringLiteral("fields"), QuorTableDoc::toArray(fields));
                return;
            }
        }
    });
    emit changed();
}

void TableFormulaEditor::refresh()
{
    m_save->setEnabled(canSave());
    if (m_error) {
        const QString invalid = copy(L::tableFormulaInvalid);
        m_errorLabel->setText(invalid + u' ' + u'(' + *m_error + u')');
        // The accessible name leaves out the brackets that the visible text puts around the
        // reason.
        m_errorLabel->setAccessibleName(invalid + u' ' + *m_error);
    }
    m_errorLabel->setVisible(m_error.has_value());
}
