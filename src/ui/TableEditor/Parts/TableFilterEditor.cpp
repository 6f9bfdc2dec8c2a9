/*
 * Edits the filter of one table column with inputs that fit the column's type, and writes each
 * usable change to the document at once. The constructor reads the stored filter into m_op, m_text
 * and m_choiceIds and builds the inputs from them. From then on an edit goes through a setter,
 * which updates that state, and then, directly or by way of commitText() or commitValue(), to
 * change(), the one place that writes to the session and emits changed(). A filter is a JSON
 * object with "op" and "value"; an empty input removes it.
 */
#include "TableFilterEditor.h"

#include "TableChoiceStyle.h"
#include "TablePartsKit.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/DateField.h"
#include "DesignSystem/SettingsSelect.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"
#include "Tables/QuorTableText.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

using TableParts::copy;

namespace {

// A number as the user would write it back: 5 for 5.0, 2.5 for 2.5.
QString plainNumber(double v)
{
    // Uses the fewest digits that read back as the same double, so 0.1 shows as 0.1 and not with a
    // tail of rounding digits.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// The types that share the single "contains" text field.
const QStringList &textLikeTypes()
{
    static const QStringList types{QStringLiteral("text"), QStringLiteral("url"), QStringLiteral("phone"),
                                   QStringLiteral("email")};
    return types;
}

// A stored "yyyy-MM-dd" as a date; a text that is not three numbers falls back to today.
QDate dateOf(const QString &text)
{
    const QStringList parts = text.split(u'-');
    if (parts.size() == 3) {
        bool a = false, b = false, c = false;
        const int y = parts[0].toInt(&a), m = parts[1].toInt(&b), d = parts[2].toInt(&c);
        // Three numbers are not enough: 2024-02-30 parses but is no date, so it ends at today as
        // well. Unpadded parts are accepted, so 2024-3-5 is the fifth of March.
        if (a && b && c && QDate(y, m, d).isValid())
            return QDate(y, m, d);
    }
    return QDate::currentDate();
}

// The on/off circle beside each choice of a choice filter.
class CheckCircle : public QWidget {
public:
    explicit CheckCircle(bool on, QWidget *parent = nullptr) : QWidget(parent), m_on(on) { setFixedSize(16, 16); }
    void setOn(bool on)
    {
        m_on = on;
        update();
    }

protected:
    // Colors are resolved at each paint, so after a theme change a repaint is enough.
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_on) {
            p.setPen(Qt::NoPen);
            p.setBrush(DS::ink().resolve(dark));
            p.drawEllipse(QRectF(rect()));
            IconRenderer::paint(p, QRectF(rect()), AppIcon::Check, 10, DS::surface().resolve(dark));
        } else {
            p.setPen(QPen(DS::tertiary().resolve(dark), 1));
            p.setBrush(Qt::NoBrush);
            // A 1 px pen is centered on its path. On the 16 px circle the path runs from 0.5 to
            // 15.5, so the line covers 0 to 16 and is not cut off at the edge.
            p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    bool m_on;
};

// A choice row: a clear rounded frame drawn 1 px outside the row.
class ChoiceFilterRow : public TableParts::RowButton {
public:
    using TableParts::RowButton::RowButton;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        // The base row paints first, so that its background can't cover the frame.
        TableParts::RowButton::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(DS::lineStrong().resolve(Theme::shared().isDark()), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

} // namespace

TableFilterEditor::Initial TableFilterEditor::initialState(const std::optional<QJsonObject> &filter)
{
    Initial out;
    const QJsonValue op = filter ? filter->value(u"op") : QJsonValue();
    out.op = op.isString() ? op.toString() : QStringLiteral("eq");
    const QJsonValue value = filter ? filter->value(u"value") : QJsonValue();
    if (value.isBool())
        out.text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    else if (value.isDouble())
        out.text = plainNumber(value.toDouble());
    else if (value.isString())
        out.text = value.toString();
    if (value.isArray())
        out.choiceIds = QuorTableDoc::stringList(value).value_or(QStringList());
    return out;
}

// Builds inputs for the known types only; for others, such as image or formula, the editor stays
// empty.
TableFilterEditor::TableFilterEditor(QuorTableSession *session, const QJsonObject &field, const QString &fieldId,
                                     bool focusValue, QWidget *parent)
    : QWidget(parent), m_session(session), m_field(field), m_fieldId(fieldId), m_focusValue(focusValue)
{
    const QJsonValue type = field.value(u"type");
    // A field without a readable type is treated as text.
    m_type = type.isString() ? type.toString() : QStringLiteral("text");
    // The session may be null; the editor then starts without a filter.
    const Initial initial =
        initialState(session ? QuorTableDoc::columnFilter(session->document(), fieldId) : std::nullopt);
    m_op = initial.op;
    m_text = initial.text;
    m_choiceIds = initial.choiceIds;

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(4);

    if (textLikeTypes().contains(m_type)) {
        m_valueField = new QLineEdit(m_text);
        m_valueField->setPlaceholderText(copy(L::tableFilterContains));
        m_valueField->setAccessibleName(copy(L::tableFilterContains));
        root->addWidget(fieldBox(m_valueField));
    } else if (m_type == u"number" || m_type == u"date") {
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        const QStringList ops = m_type == u"number"
                                    ? QStringList{QStringLiteral("eq"), QStringLiteral("gt"), QStringLiteral("lt")}
                                    : QStringList{QStringLiteral("eq"), QStringLiteral("before"), QStringLiteral("after")};
        const QHash<QString, L> labels{{QStringLiteral("eq"), L::tableFilterEq},
                                       {QStringLiteral("gt"), L::tableFilterGt},
                                       {QStringLiteral("lt"), L::tableFilterLt},
                                       {QStringLiteral("before"), L::tableFilterBefore},
                                       {QStringLiteral("after"), L::tableFilterAfter}};
        QList<SettingsSelectOption> options;
        for (const QString &o : ops)
            options.append({o, copy(labels.value(o))});
        m_opSelect = new SettingsSelect(options, m_op, false, std::nullopt, this);
        m_opSelect->setSelectorWidth(88);
        connect(m_opSelect, &SettingsSelect::selectionChanged, this,
                [this](const QVariant &v) { setOp(v.toString()); });
        row->addWidget(m_opSelect);
        if (m_type == u"number") {
            m_valueField = new QLineEdit(m_text);
            m_valueField->setPlaceholderText(copy(L::tableFilterValue));
            m_valueField->setAccessibleName(copy(L::tableFilterValue));
            row->addWidget(fieldBox(m_valueField), 1);
        } else {
            m_dateField = new ProductDateField(copy(L::pickerDate), ProductDatePickerMode::Date,
                                               [](L key) { return copy(key); }, this);
            // Set before the signal is connected, so showing the stored date doesn't write it
            // back. With no stored date the field is left unset, because dateOf() would turn an
            // empty text into today.
            if (!m_text.isEmpty())
                m_dateField->setValue(QDateTime(dateOf(m_text), QTime(0, 0)));
            connect(m_dateField, &ProductDateField::valueChanged, this,
                    [this](const std::optional<QDateTime> &v) {
                        setDate(v ? std::optional<QDate>(v->date()) : std::nullopt);
                    });
            row->addWidget(m_dateField, 1);
        }
        root->addLayout(row);
    } else if (m_type == u"checkbox") {
        const QList<SettingsSelectOption> options{{QString(), QStringLiteral("–")},
                                                  {QStringLiteral("true"), copy(L::tableFilterChecked)},
                                                  {QStringLiteral("false"), copy(L::tableFilterUnchecked)}};
        // Starts on the dash, which means no filter; the refreshFromDocument() call at the end of
        // the constructor selects the stored state.
        m_checkbox = new SettingsSelect(options, QString(), false, std::nullopt, this);
        m_checkbox->setSelectorWidth(208);
        connect(m_checkbox, &SettingsSelect::selectionChanged, this,
                [this](const QVariant &v) { setCheckbox(v.toString()); });
        root->addWidget(m_checkbox, 0, Qt::AlignLeft);
    } else if (m_type == u"select" || m_type == u"multiSelect") {
        root->addWidget(choiceRows());
    }

    if (m_valueField) {
        // textEdited comes only from the user's typing, not from setText() on the field, so a text
        // set by code doesn't come back here as an edit.
        connect(m_valueField, &QLineEdit::textEdited, this, &TableFilterEditor::setText);
        // Typing has already committed the text; Return commits the same text once more.
        connect(m_valueField, &QLineEdit::returnPressed, this, [this] {
            if (m_type == u"number")
                commitValue();
            else
                commitText();
        });
    }
    if (session)
        connect(session, &QuorTableSession::revisionChanged, this, &TableFilterEditor::refreshFromDocument);
    // Needed even without a session signal, to bring the checkbox from the dash to the stored
    // value.
    refreshFromDocument();
}

// Takes an input made without a parent and gives it to the box, which draws the border and
// background; the input's own frame and background are therefore turned off.
QWidget *TableFilterEditor::fieldBox(QLineEdit *edit)
{
    auto *box = new TableParts::Surface(DS::surface(), DS::line(), 12, this);
    auto *l = new QHBoxLayout(box);
    l->setContentsMargins(12, 0, 12, 0);
    edit->setParent(box);
    edit->setFrame(false);
    edit->setFont(DS::caption());
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    Kit::followThemeColor(edit, QPalette::Text, DS::ink());
    l->addWidget(edit);
    box->setMinimumHeight(36);
    return box;
}

// The rows come from the field object given to the constructor, so choices added to the column
// later appear only in a new editor.
QWidget *TableFilterEditor::choiceRows()
{
    auto *box = new QWidget(this);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(1, 1, 1, 1);
    v->setSpacing(4);
    for (const QuorTableChoice &c : QuorTableDoc::choices(m_field)) {
        auto *row = new ChoiceFilterRow(box);
        row->setMinimumHeight(32);
        row->setAccessibleName(c.name);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(4, 0, 4, 0);
        h->setSpacing(8);
        auto *circle = new CheckCircle(m_choiceIds.contains(c.id), row);
        h->addWidget(circle);
        auto *chip = new TableChoiceChip(c.name, tableChoiceAccent(c.color), std::nullopt, {}, row);
        // Lets clicks on the chip reach the row. The circle needs no such setting, as a plain
        // QWidget ignores mouse presses and they pass on to its parent.
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(chip);
        h->addStretch(1);
        // Kept so that toggleChoice() can find the circle for an id again.
        m_choiceChecks.append({c.id, circle});
        // The id is copied into the lambda, because c refers to an element of a list that is gone
        // after the loop.
        connect(row, &QAbstractButton::clicked, this, [this, id = c.id] { toggleChoice(id); });
        v->addWidget(row);
    }
    return box;
}

void TableFilterEditor::refreshFromDocument()
{
    // Only the checkbox follows the document; the other inputs keep what the user typed.
    if (!m_checkbox || !m_session)
        return;
    const auto filter = QuorTableDoc::columnFilter(m_session->document(), m_fieldId);
    const QJsonValue value = filter ? filter->value(u"value") : QJsonValue();
    const QString selection = value.isBool() ? (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                             : QString();
    // Blocks selectionChanged, which would call setCheckbox() and write the value just read from
    // the document back into it.
    const QSignalBlocker block(m_checkbox);
    m_checkbox->setSelection(selection);
}

void TableFilterEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag is cleared at the first show, so hiding and showing the editor again doesn't pull
    // the focus back.
    if (m_focusValue && m_valueField) {
        m_focusValue = false;
        // Waits until the show is finished. With the field as context, the call is dropped if the
        // field is deleted first.
        QTimer::singleShot(0, m_valueField, [f = m_valueField] { f->setFocus(Qt::OtherFocusReason); });
    }
}

void TableFilterEditor::setText(const QString &text)
{
    m_text = text;
    // While the user types, the texts are already equal. Setting the text anyway would move the
    // cursor to the end in the middle of an edit.
    if (m_valueField && m_valueField->text() != text)
        m_valueField->setText(text);
    if (m_type == u"number" || m_type == u"date")
        commitValue();
    else
        commitText();
}

// An operator picked before there is a value stores no filter, since commitValue() sees an empty
// text, but m_op keeps it for the value that follows.
void TableFilterEditor::setOp(const QString &op)
{
    m_op = op;
    if (m_opSelect && m_opSelect->selection().toString() != op) {
        // Without the block, selecting the entry would call setOp() again and commit twice.
        const QSignalBlocker block(m_opSelect);
        m_opSelect->setSelection(op);
    }
    commitValue();
}

void TableFilterEditor::setDate(const std::optional<QDate> &date)
{
    // Always Gregorian digits: stored dates are compared as ISO text, whatever calendar the desktop uses.
    m_text = date ? date->toString(QStringLiteral("yyyy-MM-dd")) : QString();
    commitValue();
}

// Anything but "true" or "false", like the value of the dash, removes the filter. The op is "is",
// so m_op plays no part here.
void TableFilterEditor::setCheckbox(const QString &value)
{
    if (value == u"true" || value == u"false")
        change(QJsonObject{{QStringLiteral("op"), QStringLiteral("is")}, {QStringLiteral("value"), value == u"true"}});
    else
        change(std::nullopt);
}

// Keeps the ids in the order they were picked: clicking A, B and then A again leaves only B.
void TableFilterEditor::toggleChoice(const QString &id)
{
    if (m_choiceIds.contains(id))
        m_choiceIds.removeAll(id);
    else
        m_choiceIds.append(id);
    // The cast holds because choiceRows(), which fills the list, puts only CheckCircle widgets in
    // it.
    for (const auto &[choiceId, circle] : std::as_const(m_choiceChecks))
        static_cast<CheckCircle *>(circle)->setOn(m_choiceIds.contains(choiceId));
    // With nothing picked the filter is removed, not stored with an empty list.
    if (m_choiceIds.isEmpty()) {
        change(std::nullopt);
        return;
    }
    QJsonArray ids;
    for (const QString &c : std::as_const(m_choiceIds))
        ids.append(c);
    change(QJsonObject{{QStringLiteral("op"), QStringLiteral("any")}, {QStringLiteral("value"), ids}});
}

// A text of blanks only counts as empty and removes the filter.
void TableFilterEditor::commitText()
{
    if (QuorTableText::trimBlanks(m_text).isEmpty()) {
        change(std::nullopt);
        return;
    }
    // The untrimmed text: a leading blank is part of what the user searches for.
    change(QJsonObject{{QStringLiteral("op"), QStringLiteral("contains")}, {QStringLiteral("value"), m_text}});
}

// Commits a number or a date. An empty text removes the filter, but one that can't be read yet
// leaves the stored filter as it was, so the rows don't jump while a value is half typed.
void TableFilterEditor::commitValue()
{
    const QString t = QuorTableText::trimBlanks(m_text);
    if (t.isEmpty()) {
        change(std::nullopt);
        return;
    }
    if (m_type == u"number") {
        const std::optional<double> n = QuorTableDoc::readNumber(t);
        if (!n)
            return;
        // The value is stored as a JSON number and not as the typed text, which is why
        // initialState() has to turn it back into text.
        change(QJsonObject{{QStringLiteral("op"), m_op}, {QStringLiteral("value"), *n}});
        return;
    }
    // Four, two and two digits: 2024-03-05 passes and 2024-3-5 does not. The fixed width is what
    // makes comparing dates as text give their order in time.
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!shape.match(t).hasMatch())
        return;
    change(QJsonObject{{QStringLiteral("op"), m_op}, {QStringLiteral("value"), t}});
}

// An empty optional removes the filter. The signal comes after the mutation, so a listener that
// reads the document finds the new filter, and it is also sent when there is no session to write
// to.
void TableFilterEditor::change(const std::optional<QJsonObject> &filter)
{
    if (m_session)
        m_session->mutate(std::nullopt,
                          [&](QJsonObject &doc) { QuorTableDoc::setFilter(doc, m_fieldId, filter); });
    emit changed();
}
