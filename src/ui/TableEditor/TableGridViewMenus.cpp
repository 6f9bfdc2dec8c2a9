// The table grid's menus and popups: the cell menu, the date panel, the column menu
// and the invisible anchors that place a popup over a painted cell.
#include "TableGridView.h"
#include "TableGridViewParts.h"

#include "TableEditorScreen.h"
#include "TableGridRules.h"
#include "DesignSystem/ContextMenu.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/DatePanel.h"
#include "Library/Sheets/SheetParts.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"

#include <QLineEdit>
#include <utility>
#include <QPushButton>
#include <QVBoxLayout>

using namespace TableGridViewParts;

namespace {

// An invisible child that stands where a popup's anchor should be: the kit's
// panel anchors to widgets, and a cell is painted, not a widget.
class PopupAnchor : public QWidget {
public:
    explicit PopupAnchor(QWidget *parent) : QWidget(parent)
    {
        // Presses and moves pass through to the viewport beneath, so the grid still gets pointer
        // input where an anchor lies over its cells.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // Painting nothing, with the system background switched off above, leaves the painted cells
    // below the anchor visible.
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

// Edits a date cell in a popup. The stored text becomes the draft the panel starts from, the
// chosen day is written back through commit, and m_dateCell marks the cell for as long as its
// panel is open.
void TableGridView::openDatePanel(const TableCellRef &cell)
{
    // The old panel goes before m_dateCell is set below, so its close handler cannot clear the
    // mark of the new opening.
    if (m_datePanel)
        m_datePanel->dismiss();
    const int r = rowIndexOf(cell.recordId), c = columnIndexOf(cell.fieldId);
    const QJsonValue value = cellValue(r, c);
    const std::optional<QDate> day = TableGridRules::dateFromText(value.isString() ? value.toString() : QString());
    // A stored day opens at midnight, and a cell without a readable date starts from the current
    // moment. The time of day is not kept: only chosen->date() is written back.
    const QDateTime draft = day ? QDateTime(*day, QTime(0, 0)) : QDateTime::currentDateTime();
    // The callbacks run long after this method returns, when the grid may already be destroyed;
    // the guarded pointer then reads as null.
    QPointer<TableGridView> self(this);
    auto *panel = new ProductDatePanel(
        ProductDatePickerMode::Date, [](L key) { return copy(key); }, draft,
        [self, cell](std::optional<QDateTime> chosen) {
            if (!self)
                return;
            // No chosen date becomes Undefined, which in Qt's JSON types means a missing value and
            // differs from Null.
            const QJsonValue v = chosen ? QJsonValue(TableGridRules::dateText(chosen->date())) : QJsonValue(QJsonValue::Undefined);
            // The edit captures v by reference, so it relies on commit running it before
            // returning.
            self->commit(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::setCell(doc, cell.recordId, cell.fieldId, v); });
            self->m_dateCell.reset();
            if (self->m_datePanel)
                self->m_datePanel->dismiss();
        });
    DropdownPanel::Options options;
    options.width = 320;
    options.hasWindowShadow = true;
    options.gap = 8;
    // Set before presenting, so whatever runs while the panel opens already finds the marked cell.
    m_dateCell = cell;
    m_datePanel = presentAnchored(gridCellRect(r, c), panel, options);
    if (m_datePanel) {
        // The cell is compared because another date panel may have been opened meanwhile: a late
        // close of this one must not clear the newer mark.
        connect(m_datePanel, &DropdownPanel::presentedChanged, this, [this, cell](bool presented) {
            if (!presented && m_dateCell && *m_dateCell == cell)
                m_dateCell.reset();
        });
    }
}

// ---- Menus and popups -----------------------------------------------------------

void TableGridView::openCellMenu(const TableCellRef &cell, const QPoint &globalPos)
{
    // A read-only grid has no cell menu at all, freezing included, while the column menu still
    // opens there with its controls disabled.
    if (m_readOnly)
        return;
    // Clear, insert above and the two deletes hold the record and field ids. Insert below, the
    // column inserts, moves and freezes hold these indexes as they were when the menu opened.
    const int rowIndex = std::max(0, rowIndexOf(cell.recordId));
    const int colIndex = std::max(0, columnIndexOf(cell.fieldId));
    const int m = int(m_rows.size()), n = int(m_fields.size());
    QList<QuorrelMenuItem> items;
    bool groupStarts = false;
    // A divider is only noted here and attached to the next entry added, so a group whose optional
    // entries are left out gets no stray line.
    auto divider = [&] { groupStarts = true; };
    auto item = [&](L key, AppIcon icon, bool disabled, std::function<void()> action, bool destructive = false) {
        QuorrelMenuItem it;
        // Reads the flag and clears it in one step, so only the first entry of a group carries the
        // divider.
        it.dividerAbove = std::exchange(groupStarts, false);
        it.title = copy(key);
        it.icon = icon;
        it.disabled = disabled;
        it.destructive = destructive;
        it.action = std::move(action);
        items.append(it);
    };
    QPointer<TableGridView> self(this);
    // Stays in the menu but disabled for a formula column, whose cells show computed results.
    item(L::tableClearCell, AppIcon::Close, fieldType(colIndex) == u"formula", [self, cell] {
        if (self)
            self->clearCell(cell.recordId, cell.fieldId);
    });
    item(L::tableInsertRowAbove, AppIcon::ArrowUp, false, [self, cell] {
        if (!self)
            return;
        // This goes to the session directly and not through commit, so onChange is called here by
        // hand.
        self->m_session.addRecord(cell.recordId);
        if (self->onChange)
            self->onChange();
    });
    item(L::tableInsertRowBelow, AppIcon::ArrowDown, false, [self, rowIndex] {
        if (!self)
            return;
        // Inserting below means inserting before the following record, looked up when the entry is
        // chosen. Below the last row there is no following id, and nullopt is passed.
        const QString next = self->recordIdAt(rowIndex + 1);
        self->m_session.addRecord(next.isEmpty() ? std::nullopt : std::optional<QString>(next));
        if (self->onChange)
            self->onChange();
    });
    divider();
    item(L::tableInsertColumnLeft, AppIcon::ArrowLeft, false, [self, colIndex] {
        if (!self)
            return;
        // The new column takes this column's index and pushes it right; the entry below uses the
        // index after it.
        self->m_session.addField(newFieldName(), colIndex);
        if (self->onChange)
            self->onChange();
    });
    item(L::tableInsertColumnRight, AppIcon::ArrowRight, false, [self, colIndex] {
        if (!self)
            return;
        self->m_session.addField(newFieldName(), colIndex + 1);
        if (self->onChange)
            self->onChange();
    });
    // Move targets are boundaries between rows, counted with the row still in place. Row 3 moves
    // up to boundary 2 and down to boundary 5; boundary 4 is its own lower edge and would leave it
    // where it is. Columns work the same way.
    item(L::tableMoveUp, AppIcon::ArrowUp, rowIndex == 0, [self, rowIndex] {
        if (self)
            self->moveRow(rowIndex, rowIndex - 1);
    });
    item(L::tableMoveDown, AppIcon::ArrowDown, rowIndex + 1 >= m, [self, rowIndex] {
        if (self)
            self->moveRow(rowIndex, rowIndex + 2);
    });
    item(L::tableMoveLeft, AppIcon::ArrowLeft, colIndex == 0, [self, colIndex] {
        if (self)
            self->moveColumn(colIndex, colIndex - 1);
    });
    item(L::tableMoveRight, AppIcon::ArrowRight, colIndex + 1 >= n, [self, colIndex] {
        if (self)
            self->moveColumn(colIndex, colIndex + 2);
    });
    divider();
    // The setter takes a count, not an index: freezing through column 2 passes 3 and holds columns
    // 0 to 2.
    item(L::tableFreezeThroughColumn, AppIcon::Pin, false, [self, colIndex] {
        if (self)
            self->setFrozenColumns(colIndex + 1);
    });
    if (m_frozenColumns >= 1)
        item(L::tableUnfreezeColumns, AppIcon::Pin, false, [self] {
            if (self)
                self->setFrozenColumns(0);
        });
    item(L::tableFreezeThroughRow, AppIcon::Pin, false, [self, rowIndex] {
        if (self)
            self->setFrozenRows(rowIndex + 1);
    });
    if (m_frozenRows >= 1)
        item(L::tableUnfreezeRows, AppIcon::Pin, false, [self] {
            if (self)
                self->setFrozenRows(0);
        });
    divider();
    item(L::tableDeleteRow, AppIcon::Trash, false, [self, cell] {
        if (self)
            self->commit(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::deleteRecord(doc, cell.recordId); });
    }, true);
    item(L::tableDeleteField, AppIcon::Trash, false, [self, cell] {
        if (self)
            self->commit(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::deleteField(doc, cell.fieldId); });
    }, true);
    // The menu hangs from an anchor of its own that takes no pointer input, made for this opening and
    // removed with it: a menu on the viewport itself would keep catching the viewport's right presses and
    // reopen this cell's entries over any other cell.
    auto *anchor = new PopupAnchor(viewport());
    // The anchor has the viewport's exact geometry, so a point mapped into it equals the
    // viewport's own coordinates.
    anchor->setGeometry(viewport()->rect());
    anchor->show();
    auto *menu = new QuorrelContextMenu(anchor, items);
    menu->openAt(anchor->mapFromGlobal(globalPos));
    // The anchor is removed when the panel reports that it closed. If no panel came up, no such
    // report will follow, so the other branch removes the anchor at once.
    if (DropdownPanel *panel = menu->panel(); panel && panel->isPresented())
        connect(panel, &DropdownPanel::presentedChanged, anchor, [anchor](bool presented) {
            if (!presented)
                anchor->deleteLater();
        });
    else
        anchor->deleteLater();
}

// Shared path for popups over the grid. It takes a rectangle in grid coordinates, builds an anchor
// there, presents the content in a panel and records both for closePopups.
DropdownPanel *TableGridView::presentAnchored(const QRectF &gridRect, QWidget *content, DropdownPanel::Options options)
{
    auto *anchor = new PopupAnchor(viewport());
    // The gutters turn grid coordinates into viewport ones. Rounding goes outward, so edges at
    // 10.4 and 30.6 become 10 and 31 and the anchor covers the whole cell.
    anchor->setGeometry(gridRect.translated(kGutterLeft, kGutterTop).toAlignedRect());
    // A child added to a visible parent stays hidden until it is shown.
    anchor->show();
    auto *panel = new DropdownPanel(anchor, content, options, anchor);
    // Connected before presenting, so a close at any later moment is heard. Deletion is deferred
    // because the panel is still emitting its signal.
    connect(panel, &DropdownPanel::presentedChanged, anchor, [anchor](bool presented) {
        if (!presented)
            anchor->deleteLater();
    });
    // The two lists grow together: index i in one belongs to index i in the other, and closePopups
    // depends on that.
    m_popups.append(panel);
    m_anchors.append(anchor);
    panel->setPresented(true);
    return panel;
}

void TableGridView::closePopups(const QPointer<DropdownPanel> &keep)
{
    // The loop runs over copies because dismissing a panel fires handlers that may reach these
    // lists again.
    const auto popups = m_popups;
    const auto anchors = m_anchors;
    m_popups.clear();
    m_anchors.clear();
    for (qsizetype i = 0; i < popups.size(); ++i) {
        const QPointer<DropdownPanel> &panel = popups[i];
        // The kept popup goes back with its anchor, so the lists stay paired. With a null keep,
        // every live panel is dismissed.
        if (panel && keep && panel == keep) {
            m_popups.append(panel);
            m_anchors.append(anchors.value(i));
        } else if (panel) {
            panel->dismiss();
        }
    }
}

// Takes over the content widget: it is either presented or deleted here. An empty record id asks
// for the column's header instead of a cell.
DropdownPanel *TableGridView::openPopup(const QString &recordId, const QString &fieldId, QWidget *content,
                                        DropdownPanel::Options options)
{
    const int c = columnIndexOf(fieldId);
    const int r = recordId.isEmpty() ? -1 : rowIndexOf(recordId);
    // An unknown field fails in both uses, an unknown record only when one was named.
    if (c < 0 || (!recordId.isEmpty() && r < 0)) {
        delete content;
        return nullptr;
    }
    return presentAnchored(r < 0 ? gridHeaderRect(c) : gridCellRect(r, c), content, std::move(options));
}

void TableGridView::openColumnMenu(const QString &fieldId, TableColumnSection section, bool nameSelected)
{
    const int c = columnIndexOf(fieldId);
    if (c < 0)
        return;
    closePopups();
    auto *content = new DropdownSurface;
    auto *box = new QVBoxLayout(content);
    box->setContentsMargins(12, 12, 12, 12);
    box->setSpacing(8);
    QPointer<TableGridView> self(this);
    auto *name = new SheetTextField(copy(L::tableFieldName), {DS::surface(), 10, 12, 36, false}, content);
    name->setFont(DS::caption());
    name->setText(m_fields[c].value(u"name").toString());
    name->setAccessibleName(copy(L::tableFieldName));
    name->setReadOnly(m_readOnly);
    // textEdited fires for typing but not for setText, so filling the field above commits nothing.
    // The key holds the field id, so all keystrokes in one name share it.
    connect(name, &QLineEdit::textEdited, this, [self, fieldId](const QString &text) {
        if (self)
            self->commit(QStringLiteral("field-name:") + fieldId,
                         [&](QJsonObject &doc) { QuorTableDoc::renameField(doc, fieldId, text); });
    });
    box->addWidget(name);
    // The name section is absent because its field is built above. The factory may return null for
    // a section, which is then skipped.
    const QList<TableColumnSection> sections{TableColumnSection::type, TableColumnSection::numberFormat,
                                             TableColumnSection::choices, TableColumnSection::filter,
                                             TableColumnSection::formula};
    if (columnSectionFactory && !m_readOnly) {
        for (TableColumnSection s : sections) {
            if (QWidget *w = columnSectionFactory(fieldId, s)) {
                w->setParent(content);
                box->addWidget(w);
            }
        }
    }
    auto action = [&](const QString &title, bool enabled, std::function<void()> run) {
        auto *button = new QPushButton(title, content);
        button->setFlat(true);
        button->setEnabled(enabled && !m_readOnly);
        connect(button, &QPushButton::clicked, this, [self, run] {
            if (!self)
                return;
            // The menu closes before the action runs, so a column is not moved or deleted under
            // its own open menu. The check of self above also serves the run callbacks, which use
            // it unchecked.
            self->closePopups();
            run();
        });
        box->addWidget(button);
    };
    const int n = int(m_fields.size());
    action(copy(L::tableSortAsc), true, [self, fieldId] {
        self->commit(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::setSort(doc, fieldId, QStringLiteral("asc")); });
    });
    action(copy(L::tableSortDesc), true, [self, fieldId] {
        self->commit(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::setSort(doc, fieldId, QStringLiteral("desc")); });
    });
    action(copy(L::tableMoveLeft), c > 0, [self, c] { self->moveColumn(c, c - 1); });
    action(copy(L::tableMoveRight), c + 1 < n, [self, c] { self->moveColumn(c, c + 2); });
    action(copy(L::tableDeleteField), true, [self, fieldId] {
        self->commit(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::deleteField(doc, fieldId); });
    });
    DropdownPanel::Options options;
    options.width = 280;
    options.hasWindowShadow = true;
    options.gap = 8;
    // Opened under the header's lower edge; where the window lacks the room there for all of it
    // (a formula column's menu in a small window), it slides up over the header and shows whole,
    // as a menu opened at a point does.
    const QRectF header = gridHeaderRect(c).translated(kGutterLeft, kGutterTop);
    // The anchor point is given in window coordinates, hence the mapping from the viewport.
    options.anchorPoint = QPointF(viewport()->mapTo(viewport()->window(), header.bottomLeft().toPoint()));
    DropdownPanel *panel = presentAnchored(gridHeaderRect(c), content, options);
    // The requested section matters only here: name gets the focus, any other value opens the same
    // menu without moving it.
    if (section == TableColumnSection::name) {
        m_nameMenu = panel;
        name->setFocus();
        if (nameSelected)
            name->selectAll();
    }
}
