/*
 * Shows the choices of a select cell and lets the user edit them: a trigger paints the cell's
 * chips, a popover lists the choices, and a host puts that popover into a dropdown panel. Trigger
 * and popover read the session's document afresh each time they paint or rebuild, and pass user
 * edits to the shared TableChoiceController. The way back is by signals: a new revision, draft or
 * option editor rebuilds the popover, while a drag only reorders its rows. The host must open the
 * controller before it builds the popover, because the popover's constructor already reads the
 * controller's draft, editor and drag.
 */
#include "TableChoicePopover.h"

#include "TableChoiceStyle.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/ViewUtilities.h"
#include "DesignSystem/DropdownPanel.h"
#include "DesignSystem/KitIconButton.h"
#include "DesignSystem/Theme.h"
#include "Tables/QuorTableSession.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Scans the fields in order and returns the first match. An unknown id gives an empty object,
// which callers use like a field without a name or choices instead of testing for it.
QJsonObject fieldById(const QJsonObject &doc, const QString &fieldId)
{
    for (const QJsonObject &f : QuorTableDoc::fields(doc))
        if (f.value(u"id").toString() == fieldId)
            return f;
    return {};
}

// Shared by the token input and the rename input. The frame, background and macOS focus ring are
// switched off because the rounded Surface around the input draws the box.
QLineEdit *choiceInput(const QString &label, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setFont(DS::caption());
    edit->setAccessibleName(label);
    edit->setMinimumHeight(24);
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    Kit::followThemeColor(edit, QPalette::Text, DS::ink());
    return edit;
}

// A row that tints itself under the pointer.
class HoverRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // QWidget does not repaint by itself when the pointer enters or leaves, so both events ask for
    // a repaint and paintEvent decides from underMouse().
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
    // underMouse() stays true while the pointer is over a child such as the grip or the pick
    // button, so the whole row keeps its tint as the pointer crosses its parts.
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(path, DS::surfaceMuted().resolve(Theme::shared().isDark()));
    }
};

// The grip of an option row. The drop row follows the pointer's travel since
// the press, measured on the screen, so the row moving under the grip does not
// feed back into the travel.
class ChoiceHandle : public QWidget {
public:
    // index and count describe the full choice list at the time the row was built. They stay the
    // drag's fixed starting point because a drag moves the row widgets without creating new ones.
    ChoiceHandle(TableChoiceController *controller, QString id, QString fieldId, int index, int count, QWidget *parent)
        : QWidget(parent), m_controller(controller), m_id(std::move(id)), m_fieldId(std::move(fieldId)), m_index(index),
          m_count(count)
    {
        setFixedSize(20, 20);
        setCursor(Qt::OpenHandCursor);
        setToolTip(TableParts::copy(L::tableChoiceReorder));
        setAccessibleName(TableParts::copy(L::tableChoiceReorder));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        IconRenderer::paint(p, QRectF(rect()), AppIcon::DotsSixVertical, 12,
                            DS::tertiary().resolve(Theme::shared().isDark()));
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        m_start = e->globalPosition();
        m_moving = false;
    }
    // Travel below 2 px is taken as a shaky click: (1, 1) measures about 1.41 and is ignored, (0,
    // 2) starts the drag. Once started, every move is reported, even back at the start point, so
    // the preview can return to the original order. Only the vertical part reaches the controller.
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!m_start || !m_controller)
            return;
        const QPointF d = e->globalPosition() - *m_start;
        if (!m_moving && std::hypot(d.x(), d.y()) < 2)
            return;
        m_moving = true;
        m_controller->dragMoved(m_id, m_index, m_count, d.y());
    }
    // The flag is copied and the press state cleared before dragEnded runs, since that call can
    // change the document and so replace the row this grip sits in. A press that did not become a
    // drag ends without an edit.
    void mouseReleaseEvent(QMouseEvent *) override
    {
        const bool moving = m_moving;
        m_start.reset();
        m_moving = false;
        if (moving && m_controller)
            m_controller->dragEnded(m_fieldId);
    }

private:
    QPointer<TableChoiceController> m_controller;
    QString m_id;
    QString m_fieldId;
    int m_index;
    int m_count;
    std::optional<QPointF> m_start;
    bool m_moving = false;
};

// A colour swatch of the option editor; the current colour wears a ring 3 px outside it.
class Swatch : public KitButton {
public:
    Swatch(const QString &color, bool current, QWidget *parent) : KitButton(parent), m_color(color), m_current(current)
    {
        setFixedSize(22, 22);
        setAccessibleName(tableChoiceColorLabel(color));
        setToolTip(tableChoiceColorLabel(color));
        setCheckable(true);
        setChecked(current);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    // Left empty so that a click does not toggle the button. The checked state keeps meaning "this
    // is the choice's current colour", while clicked is still emitted and starts the recolouring.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 16 px disc sits centred in the 22 px widget, from 3 to 19. Insetting its outline by
        // 0.5 keeps the 1 px pen inside those bounds. The ring runs from 1 to 21 with a 2 px pen,
        // so it covers 0 to 2 at the edge, touches the widget's border without being cut, and
        // leaves a 1 px gap to the disc.
        const QRectF swatch(3, 3, 16, 16);
        p.setBrush(tableChoiceAccent(m_color).resolve(dark));
        p.setPen(QPen(DS::line().resolve(dark), 1));
        p.drawEllipse(swatch.adjusted(0.5, 0.5, -0.5, -0.5));
        if (m_current) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(DS::action().resolve(dark), 2));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    QString m_color;
    bool m_current;
};

} // namespace

// ---- TableChoiceTrigger ------------------------------------------------------------

TableChoiceTrigger::TableChoiceTrigger(QuorTableSession *session, const QString &recordId, const QString &fieldId,
                                       QWidget *parent)
    : KitButton(parent), m_session(session), m_recordId(recordId), m_fieldId(fieldId)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (session) {
        // The trigger keeps no copy of the cell, so each revision needs a repaint. The accessible
        // name is the exception: it is stored in the widget and has to be set again in case the
        // field was renamed.
        connect(session, &QuorTableSession::revisionChanged, this, [this] {
            setAccessibleName(accessibleLabel(fieldById(m_session->document(), m_fieldId)));
            updateGeometry();
            update();
        });
        setAccessibleName(accessibleLabel(fieldById(session->document(), fieldId)));
    }
}

// A missing field or a name that is not a string falls back to the general select hint, so the
// trigger still has a label for screen readers.
QString TableChoiceTrigger::accessibleLabel(const QJsonObject &field)
{
    const QJsonValue name = field.value(u"name");
    return name.isString() ? name.toString() : TableParts::copy(L::tableSelectHint);
}

// Takes the field and value as arguments and uses no widget state, so a caller needs only a
// painter and a rectangle. With no selected ids it draws the placeholder; otherwise it measures
// the chips, lets WrapLayout place them within the width and paints them clipped to the rectangle.
void TableChoiceTrigger::paintCell(QPainter &painter, const QRectF &rect, const QJsonObject &field,
                                   const QJsonValue &value, bool dark)
{
    const QStringList ids = TableChoiceController::selectedChoiceIds(field, value);
    painter.save();
    if (ids.isEmpty()) {
        painter.setFont(DS::caption());
        painter.setPen(DS::tertiary().resolve(dark));
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         TableParts::copy(L::tableSelectPlaceholder));
        painter.restore();
        return;
    }
    // The chips follow the order of the selected ids, not that of the field's choices. An id
    // without a matching choice is dropped here, before measuring, so that sizes, frames and shown
    // stay parallel and one index serves all of them.
    const QList<QuorTableChoice> choices = QuorTableDoc::choices(field);
    QList<QuorTableChoice> shown;
    for (const QString &id : ids)
        for (const QuorTableChoice &c : choices)
            if (c.id == id) {
                shown.append(c);
                break;
            }
    QList<QSizeF> sizes;
    for (const QuorTableChoice &c : std::as_const(shown))
        sizes.append(TableChoiceChip::measure(c.name, false));
    // Frames come back relative to the arrangement's own origin and are moved into the cell when
    // painted. In a 32 px high cell, an arrangement 20 px high starts (32 − 20) / 2 = 6 px below
    // the top; one 44 px high starts at the top and is clipped at the bottom.
    const WrapLayout::Arrangement a = WrapLayout::arrange(sizes, rect.width(), 4);
    // Chips sit centred in a one-row cell and start at the top once they wrap.
    const qreal top = a.size.height() < rect.height() ? rect.top() + (rect.height() - a.size.height()) / 2 : rect.top();
    painter.setClipRect(rect);
    for (qsizetype i = 0; i < shown.size(); ++i)
        TableChoiceChip::paint(painter, a.frames.at(i).translated(rect.left(), top), shown.at(i).name,
                               tableChoiceAccent(shown.at(i).color), dark);
    painter.restore();
}

// The hint is the same however many chips the cell holds; paintCell clips whatever does not fit
// the size the widget is given.
QSize TableChoiceTrigger::sizeHint() const
{
    return {120, 32};
}

void TableChoiceTrigger::paintEvent(QPaintEvent *)
{
    if (!m_session)
        return;
    QPainter p(this);
    const QJsonObject field = fieldById(m_session->document(), m_fieldId);
    // Starting from Undefined makes a record that is not found look the same as a record without a
    // value for this field, because QJsonObject::value also returns Undefined for a missing key.
    QJsonValue value(QJsonValue::Undefined);
    for (const QJsonObject &r : QuorTableDoc::records(m_session->document()))
        if (r.value(u"id").toString() == m_recordId) {
            value = r.value(u"cells").toObject().value(m_fieldId);
            break;
        }
    paintCell(p, QRectF(rect()), field, value, Theme::shared().isDark());
}

// ---- TableChoicePopover --------------------------------------------------------------

TableChoicePopover::TableChoicePopover(TableChoiceController *controller, const QString &recordId,
                                       const QString &fieldId, bool multiple, QWidget *parent)
    : TableParts::Surface(DS::surface(), DS::line(), 12, parent), m_controller(controller), m_recordId(recordId),
      m_fieldId(fieldId), m_multiple(multiple)
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(4);

    m_tokenBox = new TableParts::Surface(DS::surface(), DS::line(), 12, this);
    m_tokens = new WrapLayout(4, m_tokenBox);
    m_tokens->setContentsMargins(4, 4, 4, 4);
    m_input = choiceInput(TableParts::copy(L::tableSelectHint), m_tokenBox);
    // The fixed width lets the input flow through the wrap layout like one more chip, moving to
    // the next line when the current one is full.
    m_input->setFixedWidth(64);
    // The filter lets eventFilter see Backspace before the line edit handles it.
    m_input->installEventFilter(this);
    root->addWidget(m_tokenBox);

    m_hint = TableParts::label(TableParts::copy(L::tableSelectHint), DS::caption(), DS::secondary(), this);
    m_hint->setContentsMargins(4, 8, 4, 8);
    root->addWidget(m_hint);

    m_rowsBox = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    // This spacing and the 32 px minimum height set in makeRow add up to the 36 px of
    // TableChoiceController::kRowPitch. Change them together, or the drop position drifts away
    // from the pointer during a drag.
    m_rowsLayout->setSpacing(4);
    root->addWidget(m_rowsBox);

    m_create = new TableParts::RowButton(this);
    m_create->setMinimumHeight(32);
    auto *createRow = new QHBoxLayout(m_create);
    createRow->setContentsMargins(8, 0, 8, 0);
    createRow->setSpacing(8);
    auto *plus = new AppIconView(AppIcon::Plus, 12, m_create);
    plus->setColor(DS::secondary());
    plus->setAttribute(Qt::WA_TransparentForMouseEvents);
    createRow->addWidget(plus);
    m_createLabel = TableParts::label(QString(), DS::caption(), DS::secondary(), m_create);
    m_createLabel->setWordWrap(false);
    m_createLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    createRow->addWidget(m_createLabel, 1);
    root->addWidget(m_create);
    connect(m_create, &QAbstractButton::clicked, this, [this] {
        if (!m_controller)
            return;
        // createChoice has no parameter for the name, so the trimmed text has to be in the draft
        // before the call.
        m_controller->setDraft(m_controller->draft().trimmed());
        m_controller->createChoice(m_recordId, m_fieldId);
    });

    // textEdited fires for the user's typing but not for setText, so the draftChanged handler
    // below can write to the input without sending the text back to the controller.
    connect(m_input, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_controller)
            m_controller->setDraft(text);
    });
    connect(m_input, &QLineEdit::returnPressed, this, [this] {
        if (m_controller)
            m_controller->submitDraft(m_recordId, m_fieldId, m_multiple, selected());
    });
    connect(controller, &TableChoiceController::draftChanged, this, [this] {
        // setText moves the cursor to the end. Skipping it when the texts already agree lets the
        // user type in the middle of the word, since each keystroke comes back here through
        // draftChanged.
        if (m_input->text() != m_controller->draft())
            m_input->setText(m_controller->draft());
        rebuild();
    });
    connect(controller, &TableChoiceController::editingChanged, this, &TableChoicePopover::rebuild);
    // Dragging is wired to orderRows and not to rebuild, because a rebuild would discard the grip
    // that is receiving the mouse events.
    connect(controller, &TableChoiceController::dragChanged, this, &TableChoicePopover::orderRows);
    if (QuorTableSession *session = controller->session())
        connect(session, &QuorTableSession::revisionChanged, this, &TableChoicePopover::rebuild);
    rebuild();
}

QJsonObject TableChoicePopover::field() const
{
    return m_controller && m_controller->session() ? fieldById(m_controller->session()->document(), m_fieldId)
                                                   : QJsonObject();
}

QJsonObject TableChoicePopover::record() const
{
    if (!m_controller || !m_controller->session())
        return {};
    for (const QJsonObject &r : QuorTableDoc::records(m_controller->session()->document()))
        if (r.value(u"id").toString() == m_recordId)
            return r;
    return {};
}

// Computed from the document on each call. The click handlers call it when they run, so they pass
// on the selection of that moment and not the one from when the row was built. A missing record
// ends in an Undefined cell value.
QStringList TableChoicePopover::selected() const
{
    return TableChoiceController::selectedChoiceIds(field(), record().value(u"cells").toObject().value(m_fieldId));
}

// Reads the ids back from the widgets in layout order, so the result reflects both the filter and
// the preview order of a drag in progress.
QStringList TableChoicePopover::shownChoiceIds() const
{
    QStringList out;
    for (int i = 0; i < m_rowsLayout->count(); ++i)
        if (QWidget *w = m_rowsLayout->itemAt(i)->widget())
            out.append(w->property("choiceId").toString());
    return out;
}

bool TableChoicePopover::createRowShown() const
{
    // isHidden reports the widget's own flag, while isVisible would also be false as long as the
    // popover itself is not on screen.
    return !m_create->isHidden();
}

bool TableChoicePopover::hintShown() const
{
    return !m_hint->isHidden();
}

// The chips wrap, so the height depends on the width and is asked of the layout instead of being
// taken from the size hint.
int TableChoicePopover::heightForWidth(int width) const
{
    return layout() ? layout()->totalHeightForWidth(width) : sizeHint().height();
}

// Brings the whole popover in line with the document and the controller: chips, rows or option
// editor, hint and create row. The widgets are replaced rather than updated, so anything the user
// has half typed must live in the controller or in m_input to survive.
void TableChoicePopover::rebuild()
{
    if (!m_controller)
        return;
    const QJsonObject f = field();
    const QStringList sel = selected();
    const QList<QuorTableChoice> choices = QuorTableDoc::choices(f);
    const QString query = m_controller->query();

    // Tokens: the chips of the cell, then the input, which survives every rebuild.
    while (QLayoutItem *item = m_tokens->takeAt(0)) {
        // takeAt hands over the layout item but not the widget, so the two are disposed of
        // separately. The input is spared because hiding it would take away the keyboard focus in
        // the middle of typing; it goes back in after the last chip.
        if (item->widget() && item->widget() != m_input) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    for (const QString &id : sel) {
        for (const QuorTableChoice &c : choices) {
            if (c.id != id)
                continue;
            // The id is copied into the callback because c refers to the local list, which is gone
            // by the time the chip is clicked.
            auto *chip = new TableChoiceChip(c.name, tableChoiceAccent(c.color), TableParts::copy(L::tableChoiceRemove),
                                             [this, id = c.id] {
                                                 if (m_controller)
                                                     m_controller->removeChoice(id, selected(), m_recordId, m_fieldId,
                                                                                m_multiple);
                                             },
                                             m_tokenBox);
            m_tokens->addWidget(chip);
            break;
        }
    }
    m_tokens->addWidget(m_input);

    m_hint->setVisible(query.isEmpty());

    // Rows are rebuilt whole; the old ones go later, since one of them may be sending the signal.
    for (QWidget *w : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    m_rows.clear();
    // The old editor is on its way out, so its input must no longer be reachable from here;
    // makeEditor sets the pointer again if an option is still being edited.
    m_renameInput = nullptr;
    QList<QuorTableChoice> shown = TableChoiceController::reorderPreview(choices, m_controller->drag());
    if (!query.isEmpty())
        shown.erase(std::remove_if(shown.begin(), shown.end(),
                                   [&](const QuorTableChoice &c) { return !c.name.toLower().contains(query); }),
                    shown.end());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QuorTableChoice &c = shown.at(i);
        // Grips are offered only without a filter. With choices A, B, C and a query that matches
        // only C, its row index would be 0 while its place in the list is 2, and a drag would
        // start from the wrong position.
        QWidget *w = m_controller->editingId() == c.id ? makeEditor(c)
                                                       : makeRow(c, int(i), int(choices.size()), sel, query.isEmpty());
        w->setProperty("choiceId", c.id);
        m_rows.insert(c.id, w);
        m_rowsLayout->addWidget(w);
    }
    m_rowsBox->setVisible(!shown.isEmpty());

    // Compared with all choices, ignoring case: typing "done" when "Done" exists offers no create
    // row, while "don" still does, although it also lists "Done". The label uses the trimmed draft
    // and not the query, because the query is lower-cased.
    const bool exact = std::any_of(choices.begin(), choices.end(),
                                   [&](const QuorTableChoice &c) { return c.name.toLower() == query; });
    m_create->setVisible(!query.isEmpty() && !exact);
    const QString label = TableParts::copy(L::tableCreateChoice) + u' ' + QChar(0x201C) + m_controller->draft().trimmed()
                          + QChar(0x201D);
    m_createLabel->setText(label);
    m_create->setAccessibleName(label);
    orderRows();
    relayoutPanel();
}

// Sorts the existing row widgets into the preview order and fades the dragged one. Rebuild ends
// with it too, so fresh rows get the same treatment.
void TableChoicePopover::orderRows()
{
    if (!m_controller)
        return;
    // During a drag the rows are moved, never rebuilt: the grip under the pointer must live on.
    const QList<QuorTableChoice> order =
        TableChoiceController::reorderPreview(QuorTableDoc::choices(field()), m_controller->drag());
    // Counts only choices that have a row, so filtered ones leave no gap: with B filtered out of
    // A, B, C, row C belongs at 1. Everything before this slot is already in place, so going from
    // A, B, C to C, A, B moves only C; A and B are then found at 1 and 2.
    int at = 0;
    for (const QuorTableChoice &c : order) {
        QWidget *w = m_rows.value(c.id);
        if (!w)
            continue;
        if (m_rowsLayout->indexOf(w) != at) {
            m_rowsLayout->removeWidget(w);
            m_rowsLayout->insertWidget(at, w);
        }
        ++at;
        const bool dragged = m_controller->drag() && m_controller->drag()->id == c.id;
        // The effect doubles as the mark of a faded row, so repeated drag moves neither create a
        // second one nor reset it. The widget owns its effect, and setting null deletes it.
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
        if (dragged && !effect) {
            effect = new QGraphicsOpacityEffect(w);
            effect->setOpacity(0.5);
            w->setGraphicsEffect(effect);
        } else if (!dragged && effect) {
            w->setGraphicsEffect(nullptr);
        }
    }
}

QWidget *TableChoicePopover::makeRow(const QuorTableChoice &choice, int index, int count, const QStringList &sel,
                                     bool handles)
{
    auto *row = new HoverRow(m_rowsBox);
    row->setMinimumHeight(32);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(4, 0, 4, 0);
    h->setSpacing(4);
    if (handles)
        h->addWidget(new ChoiceHandle(m_controller, choice.id, m_fieldId, index, count, row));

    auto *pick = new TableParts::RowButton(row);
    // The HoverRow behind the button already tints the full width; a second tint would show as a
    // patch inside it.
    pick->setHoverTint(false);
    pick->setAccessibleName(choice.name);
    auto *pickLayout = new QHBoxLayout(pick);
    pickLayout->setContentsMargins(0, 0, 0, 0);
    auto *chip = new TableChoiceChip(choice.name, tableChoiceAccent(choice.color), std::nullopt, {}, pick);
    // Mouse events pass through the chip to the pick button beneath, so clicking the name itself
    // picks the choice.
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    pickLayout->addWidget(chip);
    pickLayout->addStretch(1);
    pick->setMinimumHeight(28);
    connect(pick, &QAbstractButton::clicked, this, [this, id = choice.id] {
        if (m_controller)
            m_controller->pickChoice(id, selected(), m_recordId, m_fieldId, m_multiple);
    });
    h->addWidget(pick, 1);

    if (sel.contains(choice.id)) {
        auto *check = new AppIconView(AppIcon::Check, 12, row);
        check->setColor(DS::ink());
        h->addWidget(check);
    }
    auto *more = new KitIconButton(AppIcon::More, 12, QSize(20, 20), DS::tertiary(), row);
    more->setAccessibleName(TableParts::copy(L::tableManageOptions));
    more->setToolTip(TableParts::copy(L::tableManageOptions));
    // Captures a copy of the choice as it was when the row was built; a new revision rebuilds the
    // rows and so renews the copy.
    connect(more, &QAbstractButton::clicked, this, [this, choice] {
        if (m_controller)
            m_controller->startEditing(choice);
    });
    h->addWidget(more);
    return row;
}

QWidget *TableChoicePopover::makeEditor(const QuorTableChoice &choice)
{
    auto *box = new TableParts::Surface(DS::surfaceMuted(), std::nullopt, 12, m_rowsBox);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(8);

    auto *nameBox = new TableParts::Surface(DS::surface(), DS::line(), 8, box);
    auto *nameLayout = new QHBoxLayout(nameBox);
    nameLayout->setContentsMargins(4, 4, 4, 4);
    auto *name = choiceInput(TableParts::copy(L::tableOptionName), nameBox);
    // Filled from the controller's rename draft and not from choice.name, because a rebuild, for
    // instance after recolouring, creates a new editor and would otherwise throw away the text
    // typed so far.
    name->setText(m_controller->renameDraft());
    nameLayout->addWidget(name);
    // setRenameDraft only stores the text and emits nothing, so typing here does not rebuild the
    // editor under the cursor.
    connect(name, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (m_controller)
            m_controller->setRenameDraft(t);
    });
    connect(name, &QLineEdit::returnPressed, this, [this, choice] {
        if (m_controller)
            m_controller->commitRename(choice, m_fieldId);
    });
    v->addWidget(nameBox);
    m_renameInput = name;
    // The editor is not in the rows layout yet, so focusing waits for the next turn of the event
    // loop. With name as the context object, the call is dropped if another rebuild has deleted
    // the input by then.
    QTimer::singleShot(0, name, [name] { name->setFocus(Qt::OtherFocusReason); });

    auto *swatches = new QHBoxLayout;
    swatches->setSpacing(8);
    for (const QString &color : tableChoicePalette()) {
        auto *s = new Swatch(color, color == choice.color, box);
        connect(s, &QAbstractButton::clicked, this, [this, id = choice.id, color] {
            if (m_controller)
                m_controller->recolour(id, m_fieldId, color);
        });
        swatches->addWidget(s);
    }
    swatches->addStretch(1);
    v->addLayout(swatches);

    auto *del = new TableParts::RowButton(box);
    del->setMinimumHeight(32);
    del->setAccessibleName(TableParts::copy(L::tableDeleteOption));
    auto *delRow = new QHBoxLayout(del);
    delRow->setContentsMargins(0, 0, 0, 0);
    delRow->setSpacing(8);
    auto *trash = new AppIconView(AppIcon::Trash, 12, del);
    trash->setColor(DS::danger());
    trash->setAttribute(Qt::WA_TransparentForMouseEvents);
    delRow->addWidget(trash);
    auto *delLabel = TableParts::label(TableParts::copy(L::tableDeleteOption), DS::caption(), DS::danger(), del);
    delLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    delRow->addWidget(delLabel, 1);
    connect(del, &QAbstractButton::clicked, this, [this, id = choice.id] {
        if (m_controller)
            m_controller->deleteChoice(id, m_fieldId);
    });
    v->addWidget(del);
    return box;
}

// Waits one turn of the event loop so that rows added or hidden just now are counted when the
// panel sizes itself. Outside a panel it does nothing, as during the popover's construction.
void TableChoicePopover::relayoutPanel()
{
    if (DropdownPanel *panel = DropdownPanel::containing(this))
        QTimer::singleShot(0, panel, [p = QPointer<DropdownPanel>(panel)] {
            if (p)
                p->relayout();
        });
}

// The key is swallowed only if the controller reports that it used it to take a choice off the
// cell. In other cases, including Backspace with a modifier, the line edit gets the event and
// deletes text as usual.
bool TableChoicePopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress && m_controller) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier
            && m_controller->backspace(m_recordId, m_fieldId, m_multiple, selected()))
            return true;
    }
    return TableParts::Surface::eventFilter(watched, event);
}

void TableChoicePopover::showEvent(QShowEvent *event)
{
    TableParts::Surface::showEvent(event);
    // Deferred so that the input takes the focus after the panel has finished showing itself; the
    // call is dropped if the input is destroyed first.
    QTimer::singleShot(0, m_input, [input = m_input] { input->setFocus(Qt::OtherFocusReason); });
}

// ---- TableChoicePopoverHost --------------------------------------------------------

TableChoicePopoverHost::TableChoicePopoverHost(TableChoiceController *controller, QObject *parent)
    : QObject(parent), m_controller(controller)
{
    // Closes the panel when the controller is closed or opened for a different cell. The host's
    // own opening passes this test because openWith stores m_key before it calls open().
    connect(controller, &TableChoiceController::openKeyChanged, this, [this] {
        if (m_panel && m_controller->openKey() != m_key)
            dismiss();
    });
}

// Prepares a presenter that attaches a real DropdownPanel to the anchor and leaves the common
// steps to openWith. A cellRect, in the anchor's coordinates, is for an anchor that holds many
// cells; without it the panel is placed by the anchor alone.
void TableChoicePopoverHost::openFor(QWidget *anchor, std::optional<QRect> cellRect, const QString &recordId,
                                     const QString &fieldId, bool multiple)
{
    if (!anchor)
        return;
    // Closing the previous panel and opening the controller both run signal handlers before the
    // presenter is called, so the anchor is tracked in case one of them deletes it.
    QPointer<QWidget> target(anchor);
    openWith(
        [this, target, cellRect](QWidget *content, DropdownPanel::Options options) -> DropdownPanel * {
            if (!target)
                return nullptr;
            if (cellRect && target->window())
                options.anchorPoint =
                    QPointF(target->mapTo(target->window(), cellRect->bottomLeft() + QPoint(0, 1)));
            auto *panel = new DropdownPanel(target, content, options, this);
            // The panel removes itself once it closes. deleteLater is needed because the panel is
            // still emitting this very signal.
            connect(panel, &DropdownPanel::presentedChanged, panel, [panel](bool presented) {
                if (!presented)
                    panel->deleteLater();
            });
            panel->setPresented(true);
            return panel;
        },
        recordId, fieldId, multiple);
}

// The order matters. The old panel is dismissed while the old key is still open, m_key is set
// before open() signals the change, and the initial text follows open(), which resets the draft.
// The popover comes last, so its first rebuild already filters by that text.
void TableChoicePopoverHost::openWith(const Presenter &present, const QString &recordId, const QString &fieldId,
                                      bool multiple, const QString &initial)
{
    if (!m_controller)
        return;
    const QString key = TableChoiceController::popoverKey(recordId, fieldId, multiple);
    dismiss();
    m_key = key;
    m_controller->open(key);
    if (!initial.isEmpty())
        m_controller->setDraft(initial);
    auto *content = new TableChoicePopover(m_controller, recordId, fieldId, multiple);
    // The popover did not exist yet when the draft was set, so it missed draftChanged, and its
    // constructor does not copy the draft into the input. setText emits no textEdited, so nothing
    // is sent back.
    if (!initial.isEmpty())
        content->input()->setText(initial);
    DropdownPanel::Options options;
    options.width = 240;
    options.hasWindowShadow = true;
    options.maxHeight = 256;
    options.gap = 8;
    options.takesKey = true;
    options.onEscape = [c = m_controller] { return c && c->escape(); };
    m_popover = content;
    m_panel = present(content, options);
    // The controller already counts this cell as open, so a presenter that yields no panel has to
    // give the key back; otherwise the controller would keep naming a cell without a popover.
    if (!m_panel) {
        m_controller->closedByPanel(key);
        return;
    }
    // Captures the key of this opening instead of reading m_key, which may name the next cell when
    // a late close arrives. closedByPanel can then tell whether the key is still its own.
    connect(m_panel, &DropdownPanel::presentedChanged, this, [this, key](bool presented) {
        if (!presented && m_controller)
            m_controller->closedByPanel(key);
    });
}

void TableChoicePopoverHost::dismiss()
{
    // The members are cleared before the panel is told to close. Closing can lead through
    // closedByPanel to openKeyChanged, whose handler calls dismiss again only while m_panel is
    // set.
    if (DropdownPanel *panel = m_panel) {
        m_panel = nullptr;
        m_popover = nullptr;
        panel->dismiss();
    }
}
