#include "Journey.h"
#include "LayoutChecks.h"

#include "DesignSystem/SettingsSelect.h"
#include "Sidebar/DeferredPanel.h"
#include "TableEditor/TableGridView.h"

#include <QAccessible>
#include <QClipboard>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextLayout>

using namespace journey;

// A table as a user works it: cells typed, chosen from the cell's menu, copied
// and pasted with the keys, the history by Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y, a
// formula column, the rows filtered, and a number column's format in its column menu.
class JourneyTable : public QObject {
    Q_OBJECT

    TableGridView *m_grid = nullptr;

    // The grid as assistive technology reads it: rows of cells, each with its rectangle on screen and its text.
    QAccessibleTableInterface *table()
    {
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(m_grid);
        return grid ? grid->tableInterface() : nullptr;
    }
    QAccessibleInterface *cell(int row, int column)
    {
        QAccessibleTableInterface *t = table();
        return t ? t->cellAt(row, column) : nullptr;
    }
    QString textAt(int row, int column)
    {
        QAccessibleInterface *c = cell(row, column);
        return c ? c->text(QAccessible::Value) : QStringLiteral("<no cell>");
    }
    // Whole on screen, as a user waits for it before pointing at it: the screen lays itself
    // out after it opens and after rows and columns come.
    bool cellShown(int row, int column)
    {
        QAccessibleInterface *c = cell(row, column);
        if (!c || c->rect().isEmpty())
            return false;
        QWidget *viewport = m_grid->viewport();
        const QRect local(viewport->mapFromGlobal(c->rect().topLeft()), c->rect().size());
        return viewport->visibleRegion().contains(local) && m_grid->window()->rect().contains(QRect(viewport->mapTo(m_grid->window(), local.topLeft()), local.size()));
    }
    // Still as well, with nothing over it: the command bar lays out after the grid's first frame
    // and can move the grid under a pointer that aimed before.
    QPoint pointOf(int row, int column)
    {
        const std::optional<Spot> spot = stillSpot([&]() -> std::optional<Spot> {
            if (!cellShown(row, column))
                return std::nullopt;
            return Spot{m_grid, m_grid->mapFromGlobal(cell(row, column)->rect().center())};
        });
        if (!spot)
            qWarning() << "cell" << row << column << "never came on screen still and uncovered";
        QAccessibleInterface *c = cell(row, column);
        return c ? m_grid->mapFromGlobal(c->rect().center()) : QPoint(-1, -1);
    }
    int rowCount()
    {
        QAccessibleTableInterface *t = table();
        return t ? t->rowCount() : -1;
    }
    int columnCount()
    {
        QAccessibleTableInterface *t = table();
        return t ? t->columnCount() : -1;
    }
    QStringList column(int c)
    {
        QStringList texts;
        for (int r = 0; r < rowCount(); ++r)
            texts.append(textAt(r, c));
        return texts;
    }
    void clickCell(int row, int column) { click(m_grid, pointOf(row, column)); }
    // A row of the menu that a right click on the cell opened, chosen with the mouse.
    bool chooseInCellMenu(int row, int column, const QString &entry)
    {
        rightClick(m_grid, pointOf(row, column));
        return clickWhenShown<QuorrelContextMenuItemRow>(entry, 3000);
    }
    void typeInto(int row, int column, const QString &text)
    {
        doubleClick(m_grid, pointOf(row, column));
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->inherits("TableCellEditor"));
        type(text);
        key(Qt::Key_Return);
    }
    // The column's menu, opened by a click on its header.
    void openColumnMenu(int c)
    {
        const QString id = m_grid->visibleFields().at(c).value(u"id").toString();
        click(m_grid->viewport(), m_grid->headerRect(id).center());
    }
    // The stored table as the backend keeps it.
    QByteArray stored()
    {
        return QJsonDocument(m_journey.rows(QStringLiteral("library_items"), QStringLiteral("select=table_document&kind=eq.table")))
            .toJson(QJsonDocument::Compact);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("tables@example.com"), &error), qPrintable(error));
        QAccessible::setActive(true);
        QVERIFY(chooseFrom(QStringLiteral("Add"), QStringLiteral("Quor Table")));
        QTRY_VERIFY_WITH_TIMEOUT((m_grid = findShown<TableGridView>([](TableGridView *) { return true; })), 15000);
        QTRY_COMPARE(rowCount(), 1);
    }

    void cleanupTestCase() { m_journey.stop(); }

    void init()
    {
        if (rowCount() < 1)
            QSKIP("no table on screen: an earlier step failed");
    }

    // A screen reader tells the grid from the bar above it: each has a name of its own.
    void theGridAndItsToolbarAreNamedApart()
    {
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(m_grid);
        QVERIFY(grid);
        QCOMPARE(grid->text(QAccessible::Name), QStringLiteral("Table records"));
        // The bar is laid out behind the grid's first frame: its filter comes a moment later.
        QLineEdit *search = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((search = findNamed<QLineEdit>(QStringLiteral("Filter rows"))), 10000);
        QWidget *bar = search->parentWidget();
        while (bar && bar->accessibleName() != u"Table toolbar")
            bar = bar->parentWidget();
        QVERIFY2(bar, "the command bar does not carry the toolbar's name");
        QVERIFY(!bar->isAncestorOf(m_grid));
    }

    // The caret moved from a cell to the table's title: the cell's frame and its column's tint go,
    // so nothing on screen says the keys still act on the cell.
    void theCellFrameGoesWhenTheTitleTakesTheCaret()
    {
        QLineEdit *title = findShown<QLineEdit>([this](QLineEdit *e) {
            return e->accessibleName() == u"Untitled" && m_grid->window()->isAncestorOf(e);
        });
        QVERIFY(title);
        clickCell(0, 0);
        QTRY_VERIFY(m_grid->selectedCell());
        // A click on a selected cell edits it: Escape ends the edit, then lets go of the cell.
        for (int i = 0; i < 3 && m_grid->selectedCell(); ++i)
            key(Qt::Key_Escape);
        QVERIFY(!m_grid->selectedCell());
        click(title);
        settle(300);
        const QImage unselected = looks(m_grid->viewport());

        clickCell(0, 0);
        QTRY_VERIFY(m_grid->selectedCell());
        moveTo(title);
        settle(300);
        QVERIFY2(looks(m_grid->viewport()) != unselected, "a selected cell shows no frame");
        click(title);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(title));
        settle(300);
        QVERIFY2(looks(m_grid->viewport()) == unselected, "the cell's frame stays with the caret in the title");
    }

    void typeCopyPasteAndStepTheHistory()
    {
        typeInto(0, 0, QStringLiteral("Alpha"));
        QTRY_COMPARE(textAt(0, 0), QStringLiteral("Alpha"));
        QVERIFY(chooseInCellMenu(0, 0, QStringLiteral("Insert row below")));
        QTRY_COMPARE(rowCount(), 2);
        clickCell(0, 0);
        QGuiApplication::clipboard()->clear();
        key(Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Alpha"));
        clickCell(1, 0);
        key(Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(textAt(1, 0), QStringLiteral("Alpha"));

        key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(textAt(1, 0), QString());
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(textAt(1, 0), QStringLiteral("Alpha"));
        key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(textAt(1, 0), QString());
        key(Qt::Key_Y, Qt::ControlModifier);
        QTRY_COMPARE(textAt(1, 0), QStringLiteral("Alpha"));

        // Inside a cell edit the keys step the table's history as well.
        doubleClick(m_grid, pointOf(1, 0));
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->inherits("TableCellEditor"));
        key(Qt::Key_A, Qt::ControlModifier);
        type(QStringLiteral("Beta"));
        key(Qt::Key_Return);
        QTRY_COMPARE(textAt(1, 0), QStringLiteral("Beta"));
        doubleClick(m_grid, pointOf(0, 0));
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->inherits("TableCellEditor"));
        key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(textAt(1, 0), QStringLiteral("Alpha"));
        key(Qt::Key_Y, Qt::ControlModifier);
        QTRY_COMPARE(textAt(1, 0), QStringLiteral("Beta"));
        key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(stored().contains("Beta"), 10000);
    }

    // Each right click opens the menu of the cell under the pointer, and its entries act there.
    void theCellMenuActsOnTheCellClicked()
    {
        QVERIFY(chooseInCellMenu(1, 0, QStringLiteral("Insert row below")));
        QTRY_COMPARE(rowCount(), 3);
        typeInto(2, 0, QStringLiteral("Gamma"));
        QTRY_COMPARE(column(0), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
        QVERIFY(chooseInCellMenu(2, 0, QStringLiteral("Clear cell")));
        QTRY_COMPARE(column(0), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QString()}));
        QVERIFY(chooseInCellMenu(2, 0, QStringLiteral("Move row up")));
        QTRY_COMPARE(column(0), (QStringList{QStringLiteral("Alpha"), QString(), QStringLiteral("Beta")}));
        // Undone step by step: the move, the clearing, the typing, the new row.
        key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(column(0), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QString()}));
        key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(column(0), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
        key(Qt::Key_Z, Qt::ControlModifier);
        key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(column(0), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    }

    // A formula column computes from the row's other cells.
    void aFormulaColumn()
    {
        const QString name = table()->columnDescription(0);
        QVERIFY(chooseInCellMenu(0, 0, QStringLiteral("Insert column right")));
        QTRY_COMPARE(columnCount(), 2);
        openColumnMenu(1);
        SettingsSelect *kind = nullptr;
        QTRY_VERIFY((kind = findShown<SettingsSelect>([](SettingsSelect *s) { return s->accessibleName() == u"Text"; })));
        click(kind);
        QTRY_VERIFY(kind->isOpen());
        key(Qt::Key_End); // the last type is the formula
        key(Qt::Key_Return);
        QLineEdit *formula = nullptr;
        QTRY_VERIFY((formula = findNamed<QLineEdit>(QStringLiteral("Formula"))));
        settle(200);
        // The empty field's example reads whole, or cut with the whole of it in the field's tooltip.
        const QList<layoutchecks::TextRun> example = layoutchecks::paintedTexts(formula);
        QVERIFY(!example.isEmpty());
        for (const layoutchecks::TextRun &run : example)
            if (run.text.trimmed().endsWith(QChar(0x2026)))
                QVERIFY2(formula->toolTip() == formula->placeholderText(),
                         qPrintable(QStringLiteral("the example is cut to '%1' without a tooltip").arg(run.text)));
        click(formula);
        type(QStringLiteral("UPPER({%1})").arg(name));
        key(Qt::Key_Return);
        key(Qt::Key_Escape);
        QTRY_COMPARE(column(1), (QStringList{QStringLiteral("ALPHA"), QStringLiteral("BETA")}));
        // It follows an edit of the cell it reads.
        doubleClick(m_grid, pointOf(1, 0));
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->inherits("TableCellEditor"));
        key(Qt::Key_End);
        type(QStringLiteral("d"));
        key(Qt::Key_Return);
        QTRY_COMPARE(textAt(1, 1), QStringLiteral("BETAD"));
    }

    // A rejected formula: the reason appears under the field in the open column menu, which
    // grows to hold it, so the reason is read whole and nothing of the menu hides behind it.
    void aRejectedFormulaShowsItsWholeReason()
    {
        openColumnMenu(1);
        QLineEdit *formula = nullptr;
        QTRY_VERIFY((formula = findNamed<QLineEdit>(QStringLiteral("Formula"))));
        click(formula);
        key(Qt::Key_A, Qt::ControlModifier);
        type(QStringLiteral("UPPER({"));
        key(Qt::Key_Return);
        QLabel *reason = nullptr;
        QTRY_VERIFY((reason = findShown<QLabel>([](QLabel *l) { return l->text().startsWith(u"Check the formula ("); })));
        settle(300);
        // Every widget of the menu is as tall as its text needs and not cut by the panel's edge.
        QWidget *panel = reason->parentWidget();
        while (panel && !qobject_cast<QScrollArea *>(panel))
            panel = panel->parentWidget();
        QVERIFY(panel);
        QWidget *menu = static_cast<QScrollArea *>(panel)->widget();
        const auto whole = [](QWidget *w) {
            const int needed = w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->sizeHint().height();
            return w->height() >= needed && w->visibleRegion() == QRegion(w->rect());
        };
        QVERIFY2(whole(reason), qPrintable(QStringLiteral("the reason is cut: %1 px of %2, shown %3")
                                               .arg(reason->height())
                                               .arg(reason->heightForWidth(reason->width()))
                                               .arg(reason->visibleRegion().boundingRect().height())));
        for (QAbstractButton *b : menu->findChildren<QAbstractButton *>())
            if (b->isVisibleTo(menu))
                QVERIFY2(whole(b), qPrintable(QStringLiteral("'%1' is cut").arg(b->text())));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!findNamed<QLineEdit>(QStringLiteral("Formula")));
        QCOMPARE(textAt(0, 1), QStringLiteral("ALPHA")); // the stored formula is kept
    }

    void filterTheRows()
    {
        // The bar is laid out behind the grid's first frame: its filter comes a moment later.
        QLineEdit *search = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((search = findNamed<QLineEdit>(QStringLiteral("Filter rows"))), 10000);
        click(search);
        type(QStringLiteral("Alpha"));
        QTRY_VERIFY(shows(QStringLiteral("1 of 2 records")));
        QTRY_COMPARE(column(0), QStringList{QStringLiteral("Alpha")});
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Backspace);
        QTRY_COMPARE(rowCount(), 2);
    }

    // A number column's menu has its number format; the chosen format shows in the cells.
    void numberFormatInTheColumnMenu()
    {
        QVERIFY(chooseInCellMenu(0, 0, QStringLiteral("Insert column left")));
        QTRY_COMPARE(columnCount(), 3);
        openColumnMenu(0);
        SettingsSelect *kind = nullptr;
        QTRY_VERIFY((kind = findShown<SettingsSelect>([](SettingsSelect *s) { return s->accessibleName() == u"Text"; })));
        click(kind);
        QTRY_VERIFY(kind->isOpen());
        key(Qt::Key_Down);
        key(Qt::Key_Return);
        QTRY_VERIFY(shows(QStringLiteral("Number format")));
        SettingsSelect *places = nullptr;
        QTRY_VERIFY((places = findObject<SettingsSelect>(QStringLiteral("numberFormatPlaces"))));
        click(places);
        QTRY_VERIFY(places->isOpen());
        key(Qt::Key_Home);
        key(Qt::Key_Return);
        QTRY_VERIFY(showsPart(QStringLiteral("1,235"))); // the format's preview
        key(Qt::Key_Escape);
        typeInto(0, 0, QStringLiteral("1234.5"));
        QTRY_COMPARE(textAt(0, 0), QStringLiteral("1,235"));
    }

    // The Later panel opened over the table by the pointer resting on its sidebar entry: Escape on a
    // selected (not edited) cell lets go of the selection and leaves the panel; the next one closes it.
    void escapeLetsGoOfTheCellBeforeThePanel()
    {
        const auto panel = [] { return findShown<DeferredPanelView>([](DeferredPanelView *) { return true; }); };
        clickCell(0, 0);
        QTRY_VERIFY(m_grid->selectedCell());
        QAbstractButton *later = findShown<QAbstractButton>([](QAbstractButton *b) { return named(b, QStringLiteral("Read Later")); });
        QVERIFY(later);
        moveTo(later);
        QTRY_VERIFY_WITH_TIMEOUT(panel(), 5000);
        moveTo(panel(), QPoint(panel()->width() / 2, 120)); // on the panel: it stays while the pointer does
        settle(600);
        QVERIFY(panel());
        QVERIFY(QApplication::focusWidget() == m_grid || m_grid->isAncestorOf(QApplication::focusWidget()));

        key(Qt::Key_Escape);
        settle(300);
        QVERIFY(!m_grid->selectedCell());
        QVERIFY2(panel(), "the first Escape closed the panel instead of letting go of the cell");
        key(Qt::Key_Escape);
        settle(300);
        QVERIFY(!panel());
    }

    // Full screen gives the bar more width than its search field takes: the buttons stay beside
    // the field, 8 px apart, and the room left over stays after them.
    void theCommandBarKeepsItsButtonsTogetherWhenWide()
    {
        QVERIFY(clickNamed(QStringLiteral("Fullscreen")));
        // The bar is laid out behind the grid's first frame: its filter comes a moment later.
        QLineEdit *search = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((search = findNamed<QLineEdit>(QStringLiteral("Filter rows"))), 10000);
        QWidget *field = search->parentWidget();
        const auto button = [](const QString &name) {
            return findShown<QAbstractButton>([&](QAbstractButton *b) { return named(b, name); });
        };
        QTRY_VERIFY(button(QStringLiteral("Undo")) && button(QStringLiteral("Export CSV")));
        QWidget *bar = field->parentWidget();
        QTRY_VERIFY(bar->width() > field->maximumWidth() + 300);
        settle(300);
        QList<QWidget *> row{field, button(QStringLiteral("Undo")), button(QStringLiteral("Redo")),
                             button(QStringLiteral("Import")), button(QStringLiteral("Export CSV"))};
        for (qsizetype i = 1; i < row.size(); ++i) {
            QVERIFY(row[i] && row[i]->parentWidget() == bar);
            const int gap = row[i]->geometry().left() - row[i - 1]->geometry().right() - 1;
            QVERIFY2(gap <= 8, qPrintable(QStringLiteral("%1 px before %2").arg(gap).arg(row[i]->accessibleName())));
        }
        QVERIFY(clickNamed(QStringLiteral("Exit fullscreen")));
    }

    // A long text in a narrow column: once the edit ends, the cell shows the lines its editor
    // showed, broken between words (a word wider than the column alone is broken where it
    // reaches the edge), and its row is tall enough for all of them.
    void aLongTextKeepsTheLinesOfItsEditor()
    {
        QVERIFY(chooseInCellMenu(1, 1, QStringLiteral("Insert row below")));
        QTRY_COMPARE(rowCount(), 3);
        doubleClick(m_grid, pointOf(2, 1));
        QPlainTextEdit *editor = nullptr;
        QTRY_VERIFY((editor = qobject_cast<QPlainTextEdit *>(QApplication::focusWidget())));
        type(QStringLiteral("The lighthouse keeper writes careful notes about every passing ship: "
                             "Pneumonoultramicroscopicsilicovolcanoconiosis"));
        settle(200);
        QStringList edited;
        for (QTextBlock b = editor->document()->firstBlock(); b.isValid(); b = b.next())
            for (int i = 0; b.layout() && i < b.layout()->lineCount(); ++i) {
                const QTextLine line = b.layout()->lineAt(i);
                edited.append(b.text().mid(line.textStart(), line.textLength()).trimmed());
            }
        QVERIFY2(edited.size() >= 3, qPrintable(edited.join(u'|')));
        key(Qt::Key_Return);
        QTRY_VERIFY(!editor->isVisible());
        settle(200);

        QAccessibleInterface *c = cell(2, 1);
        QVERIFY(c);
        const QRect box(m_grid->viewport()->mapFromGlobal(c->rect().topLeft()), c->rect().size());
        // The painted runs inside the cell, joined into lines from top to bottom (runs whose
        // middles lie within a few pixels of each other share a line).
        QList<layoutchecks::TextRun> runs;
        for (const layoutchecks::TextRun &run : layoutchecks::paintedTexts(m_grid->viewport()))
            if (box.contains(run.box.center().toPoint()))
                runs.append(run);
        std::sort(runs.begin(), runs.end(), [](const auto &a, const auto &b) { return a.box.center().y() < b.box.center().y(); });
        QList<QList<layoutchecks::TextRun>> lines;
        for (const auto &run : runs) {
            if (lines.isEmpty() || run.box.center().y() - lines.last().first().box.center().y() > 6)
                lines.append(QList<layoutchecks::TextRun>());
            lines.last().append(run);
        }
        QStringList shown;
        for (auto &line : lines) {
            std::sort(line.begin(), line.end(), [](const auto &a, const auto &b) { return a.box.left() < b.box.left(); });
            QString text;
            for (const auto &run : line) {
                text += run.text;
                QVERIFY2(box.contains(run.box.toAlignedRect()), qPrintable(QStringLiteral("'%1' is cut by the row's edge").arg(run.text)));
            }
            shown.append(text.trimmed());
        }
        QCOMPARE(shown, edited);
    }

private:
    Journey m_journey;
};

QTEST_MAIN(JourneyTable)
#include "tst_journey_table.moc"
