/*
 * Builds a table's toolbar in two forms, a full row of buttons and a compact one with a menu, and
 * shows whichever fits the width. Commands from both forms end in the same methods, which edit the
 * session and then emit changed(); import and export only emit a request. The way back is
 * separate: the session's signals run refresh(), which writes the session's state into both forms,
 * the count, the hints and the empty state, and finishes with chooseForm(), because a changed
 * button can change the width needed. The session is held weakly, so the bar can outlive it.
 */
#include "TableCommandBar.h"

#include "TablePartsKit.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/ProductDropdown.h"
#include "DesignSystem/SearchField.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"
#include "Tables/QuorTableText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using TableParts::copy;
using TableParts::ToolbarButton;

namespace {

// The face of the compact form's menu trigger.
class MoreFace : public QWidget {
public:
    explicit MoreFace(QWidget *parent = nullptr) : QWidget(parent) { setFixedSize(36, 36); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset centres the 1-pixel border on whole pixels: the outline runs from
        // 0.5 to 35.5 in the 36-pixel square, and no side is cut off.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(shape, DS::surface().resolve(dark));
        p.setPen(QPen(DS::inputBorder().resolve(dark), 1));
        p.drawPath(shape);
        IconRenderer::paint(p, QRectF(rect()), AppIcon::More, 16, DS::ink().resolve(dark));
    }
};

// A view that yields no list for the key counts the same as one with an empty list.
bool nonEmptyObjectList(const QJsonObject &view, QStringView key)
{
    const auto list = QuorTableDoc::objectList(view, key);
    return list && !list->isEmpty();
}

} // namespace

// Both forms are built once and stay alive; later only their visibility changes, so every state
// and text has to be written to both.
TableCommandBar::TableCommandBar(QuorTableSession *session, QWidget *parent) : QWidget(parent), m_session(session)
{
    setFont(DS::cardMeta());
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(12);

    auto *bars = new QWidget(this);
    auto *barsLayout = new QVBoxLayout(bars);
    barsLayout->setContentsMargins(0, 0, 0, 0);
    barsLayout->setSpacing(0);

    // The full form.
    m_full = new QWidget(bars);
    auto *full = new QHBoxLayout(m_full);
    full->setContentsMargins(0, 0, 0, 0);
    full->setSpacing(8);
    m_fullSearch = new ProductSearchField(copy(L::tableSearch), copy(L::searchClear), m_full);
    full->addWidget(m_fullSearch, 1);
    // No shortcuts here: the undo and redo keys reach the grid and the cell editor,
    // which claim them, and the window's Edit actions forward to them.
    m_undo = new ToolbarButton(copy(L::tableUndo), AppIcon::Undo, m_full);
    m_redo = new ToolbarButton(copy(L::tableRedo), AppIcon::Redo, m_full);
    auto *import = m_import = new ToolbarButton(copy(L::tableImportMenu), std::nullopt, m_full);
    auto *exportButton = m_export = new ToolbarButton(copy(L::tableExport), AppIcon::Download, m_full);
    m_clear = new ToolbarButton(copy(L::tableClearFilters), AppIcon::Close, m_full);
    // The casts give the list one element type, which the loop needs to deduce it.
    for (QWidget *w : {static_cast<QWidget *>(m_undo), static_cast<QWidget *>(m_redo), static_cast<QWidget *>(import),
                       static_cast<QWidget *>(exportButton), static_cast<QWidget *>(m_clear)})
        full->addWidget(w);
    // Width beyond the search field's largest stays after the buttons, which keep to the field.
    full->addStretch();
    connect(m_undo, &QAbstractButton::clicked, this, &TableCommandBar::undo);
    connect(m_redo, &QAbstractButton::clicked, this, &TableCommandBar::redo);
    connect(import, &QAbstractButton::clicked, this, &TableCommandBar::importRequested);
    connect(exportButton, &QAbstractButton::clicked, this, &TableCommandBar::exportRequested);
    connect(m_clear, &QAbstractButton::clicked, this, &TableCommandBar::clearFilters);

    // The compact form's commands sit in the menu.
    m_compact = new QWidget(bars);
    auto *compact = new QHBoxLayout(m_compact);
    compact->setContentsMargins(0, 0, 0, 0);
    compact->setSpacing(8);
    m_compactSearch = new ProductSearchField(copy(L::tableSearch), copy(L::searchClear), m_compact);
    compact->addWidget(m_compactSearch, 1);
    m_more = new ProductDropdown(240, 8, false, m_compact);
    m_more->setLabel(new MoreFace);
    m_more->setToolTip(copy(L::more));
    m_more->setAccessibleName(copy(L::more));
    // The menu rows call the same methods as the full form's buttons, and refresh() enables and
    // hides them together.
    m_moreUndo = m_more->addRow(copy(L::tableUndo), [this] { undo(); });
    m_moreRedo = m_more->addRow(copy(L::tableRedo), [this] { redo(); });
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    Kit::followThemeColor(divider, QPalette::Window, DS::line());
    divider->setAutoFillBackground(true);
    m_more->menu()->addWidget(divider);
    m_moreImport = m_more->addRow(copy(L::tableImportMenu), [this] { emit importRequested(); });
    m_moreExport = m_more->addRow(copy(L::tableExport), [this] { emit exportRequested(); });
    m_moreClear = m_more->addRow(copy(L::tableClearFilters), [this] { clearFilters(); });
    compact->addWidget(m_more);
    compact->addStretch();
    // Starts with exactly one form shown, the state chooseForm() compares against.
    m_compact->hide();

    barsLayout->addWidget(m_full);
    barsLayout->addWidget(m_compact);
    root->addWidget(bars);

    // Both fields lead to the same search; text typed in one reaches the other through refresh(),
    // so it is still there after a change of form.
    for (ProductSearchField *field : {m_fullSearch, m_compactSearch})
        connect(field, &ProductSearchField::textChanged, this, [this, field](const QString &text) {
            // Echoes of our own setText (the session's query coming back) are not edits.
            if (m_session && text != m_session->query())
                search(text);
            Q_UNUSED(field)
        });

    m_count = TableParts::label(QString(), DS::cardMeta(), DS::secondary(), this);
    m_manualOrder = TableParts::label(copy(L::tableManualOrder), DS::cardMeta(), DS::secondary(), this);
    m_filtersActive = TableParts::label(copy(L::tableFiltersActive), DS::cardMeta(), DS::secondary(), this);
    root->addWidget(m_count);
    root->addWidget(m_manualOrder);
    root->addWidget(m_filtersActive);

    m_empty = new QWidget(this);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(8);
    m_emptyMessage = TableParts::label(QString(), DS::cardMeta(), DS::secondary(), m_empty);
    m_emptyAction = new ToolbarButton(QString(), std::nullopt, m_empty);
    empty->addWidget(m_emptyMessage);
    empty->addWidget(m_emptyAction, 0, Qt::AlignLeft);
    root->addWidget(m_empty);
    // One button serves two cases. The case is read at the click from m_filtered, which refresh()
    // sets together with the button's text, so the action matches what the button says.
    connect(m_emptyAction, &QAbstractButton::clicked, this, [this] {
        if (!m_session)
            return;
        if (m_filtered) {
            clearFilters();
        } else {
            m_session->addRecord();
            // Needed only in this branch: clearFilters() emits the signal itself.
            emit changed();
        }
    });

    // The query is held by the session as well as in the document's view, so the bar listens for
    // both kinds of change.
    if (session) {
        connect(session, &QuorTableSession::revisionChanged, this, &TableCommandBar::refresh);
        connect(session, &QuorTableSession::queryChanged, this, &TableCommandBar::refresh);
    }
    Kit::followLanguage(this, [this] { applyLanguage(); });
}

void TableCommandBar::applyLanguage()
{
    setAccessibleName(copy(L::tableToolbar));
    for (ProductSearchField *field : {m_fullSearch, m_compactSearch})
        field->setTitles(copy(L::tableSearch), copy(L::searchClear));
    m_undo->setLabel(copy(L::tableUndo));
    m_redo->setLabel(copy(L::tableRedo));
    m_import->setLabel(copy(L::tableImportMenu));
    m_export->setLabel(copy(L::tableExport));
    m_clear->setLabel(copy(L::tableClearFilters));
    m_more->setToolTip(copy(L::more));
    m_more->setAccessibleName(copy(L::more));
    m_moreUndo->setTitle(copy(L::tableUndo));
    m_moreRedo->setTitle(copy(L::tableRedo));
    m_moreImport->setTitle(copy(L::tableImportMenu));
    m_moreExport->setTitle(copy(L::tableExport));
    m_moreClear->setTitle(copy(L::tableClearFilters));
    m_manualOrder->setText(copy(L::tableManualOrder));
    m_filtersActive->setText(copy(L::tableFiltersActive));
    // Has to come last: labels of another length change the full form's ideal width, and refresh()
    // ends by choosing the form again.
    refresh();
}

bool TableCommandBar::isFiltered(const QJsonObject &doc)
{
    const QJsonObject view = QuorTableDoc::view(doc);
    const QJsonValue query = view.value(u"query");
    // A query that is missing or not a string counts as none. An empty query with one filter is
    // filtered; an empty query with an empty filter list is not.
    return (query.isString() && !query.toString().isEmpty()) || nonEmptyObjectList(view, u"filters");
}

bool TableCommandBar::isSorted(const QJsonObject &doc)
{
    return nonEmptyObjectList(QuorTableDoc::view(doc), u"sorts");
}

QString TableCommandBar::countText() const
{
    return m_count->text();
}

bool TableCommandBar::compact() const
{
    // Asks for visibility relative to the bar, so the answer also holds while the bar itself or
    // its window is not shown.
    return m_compact->isVisibleTo(this) && !m_full->isVisibleTo(this);
}

QWidget *TableCommandBar::importAnchor() const
{
    // The anchor has to be on screen, and the import button is hidden with the full form.
    return compact() ? static_cast<QWidget *>(m_more) : static_cast<QWidget *>(m_import);
}

ProductSearchField *TableCommandBar::searchField() const
{
    return compact() ? m_compactSearch : m_fullSearch;
}

QSize TableCommandBar::minimumSizeHint() const
{
    QSize s = QWidget::minimumSizeHint();
    // The width comes from the compact form alone. With the full form's minimum the parent layout
    // could keep the bar too wide for it ever to switch.
    s.setWidth(m_compact->minimumSizeHint().width());
    return s;
}

void TableCommandBar::refresh()
{
    if (!m_session)
        return;
    const QJsonObject &doc = m_session->document();
    // Set before anything below reads it, and kept for the empty state's button, which needs it at
    // the click.
    m_filtered = isFiltered(doc);
    const qsizetype total = QuorTableDoc::recordCount(doc);
    // Counted without formula values unless the search, a filter or the sort reads them.
    const qsizetype visible = m_session->visibleCount();

    // A field that already shows the query is left alone, so the one being typed in is not
    // rewritten on each keystroke.
    for (ProductSearchField *field : {m_fullSearch, m_compactSearch})
        if (field->text() != m_session->query())
            field->setText(m_session->query());

    const bool canUndo = !m_session->past().isEmpty();
    const bool canRedo = !m_session->future().isEmpty();
    m_undo->setEnabled(canUndo);
    m_redo->setEnabled(canRedo);
    m_moreUndo->setEnabled(canUndo);
    m_moreRedo->setEnabled(canRedo);
    // Showing or hiding this button changes the width the full form needs, one reason the form is
    // chosen at the end.
    m_clear->setVisible(m_filtered);
    m_moreClear->setVisible(m_filtered);

    // The numbers replace named placeholders, so each language can put them where its sentence
    // needs them.
    m_count->setText(copy(L::tableRecordCount)
                         .replace(QStringLiteral("{visible}"), QString::number(visible))
                         .replace(QStringLiteral("{total}"), QString::number(total)));
    m_manualOrder->setVisible(isSorted(doc));
    m_filtersActive->setVisible(m_filtered);
    // Shown whenever no record is visible, for either reason. With 12 records and a search that
    // matches none, it offers to clear the filters; with no records and no filter, it offers to
    // add a row.
    m_empty->setVisible(visible == 0);
    m_emptyMessage->setText(copy(m_filtered ? L::tableNoMatches : L::tableEmpty));
    m_emptyAction->setText(copy(m_filtered ? L::tableClearFilters : L::tableAddRow));
    // The two texts differ in length, so the layout is told to ask for the button's size again.
    m_emptyAction->updateGeometry();
    chooseForm();
}

// Expects a live session: unlike the other commands it does not check, and relies on the text
// handler having done so.
void TableCommandBar::search(const QString &text)
{
    // The session gets the query before the document changes. In the other order, a refresh() set
    // off by the edit would still find the old query and write it over the typed text.
    m_session->setQuery(text);
    m_session->mutate(QStringLiteral("query"), [&](QJsonObject &doc) {
        QJsonObject view = QuorTableDoc::view(doc);
        // The view is a copy, so the change counts only once replaceView() puts it back. The
        // stored text is cut to the document's limit, while the session was given it whole.
        view.insert(QStringLiteral("query"), QuorTableText::cut(text, QuorTableDoc::kMaxFilterText));
        QuorTableDoc::replaceView(view, doc);
    });
    emit changed();
}

void TableCommandBar::undo()
{
    // The weak pointer turns null when the session is destroyed, while the button and the menu row
    // can still be clicked.
    if (!m_session)
        return;
    m_session->undo();
    emit changed();
}

void TableCommandBar::redo()
{
    if (!m_session)
        return;
    m_session->redo();
    emit changed();
}

// Reached from the full form's button, the menu row and the empty state's button.
void TableCommandBar::clearFilters()
{
    if (!m_session)
        return;
    m_session->clearFilters();
    emit changed();
}

void TableCommandBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    chooseForm();
}

void TableCommandBar::chooseForm()
{
    // The full form whenever its ideal width fits; no fixed threshold.
    const bool fits = m_full->sizeHint().width() <= width();
    // Nothing to do when the right form is already the only one shown; most steps of a resize end
    // here, without touching visibility or focus.
    if (fits == m_full->isVisibleTo(this) && fits != m_compact->isVisibleTo(this))
        return;
    // Read before the switch, because hiding a form takes the focus away from the field inside it.
    const bool hadFocus = m_fullSearch->isAncestorOf(focusWidget()) || m_compactSearch->isAncestorOf(focusWidget());
    m_full->setVisible(fits);
    m_compact->setVisible(!fits);
    if (hadFocus)
        searchField()->lineEdit()->setFocus();
}
