#pragma once

#include <QPointer>
#include <QWidget>

class DropdownRow;
class ProductDropdown;
class ProductSearchField;
class QLabel;
class QuorTableSession;
namespace TableParts {
class ToolbarButton;
}

// The bar between the table's header and its grid: the row search, the
// record count and its hints, undo and redo, import, export and clearing the
// filters, with an empty state when no record shows. It keeps no state of its
// own: everything is read from the session when the session changes.
class TableCommandBar : public QWidget {
    Q_OBJECT
public:
    explicit TableCommandBar(QuorTableSession *session, QWidget *parent = nullptr);

    // The current view searches or filters (a query of blanks counts: the hint must not lie about hidden rows).
    static bool isFiltered(const QJsonObject &doc);
    static bool isSorted(const QJsonObject &doc);
    QString countText() const;
    bool compact() const;
    ProductSearchField *searchField() const;
    QLabel *emptyMessage() const { return m_emptyMessage; }
    TableParts::ToolbarButton *emptyAction() const { return m_emptyAction; }
    TableParts::ToolbarButton *undoButton() const { return m_undo; }
    TableParts::ToolbarButton *redoButton() const { return m_redo; }
    TableParts::ToolbarButton *clearButton() const { return m_clear; }
    ProductDropdown *moreMenu() const { return m_more; }
    // What the import panel hangs under: the import button, or the menu in the compact form.
    QWidget *importAnchor() const;

    QSize minimumSizeHint() const override;

signals:
    // After every edit the bar makes through the session, applied or not.
    void changed();
    void importRequested();
    void exportRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    // The bar's fixed texts in the interface language, then everything refresh() words.
    void applyLanguage();
    void search(const QString &text);
    void undo();
    void redo();
    void clearFilters();
    void chooseForm();

    QPointer<QuorTableSession> m_session;
    QWidget *m_full = nullptr;
    QWidget *m_compact = nullptr;
    ProductSearchField *m_fullSearch = nullptr;
    ProductSearchField *m_compactSearch = nullptr;
    TableParts::ToolbarButton *m_undo = nullptr;
    TableParts::ToolbarButton *m_redo = nullptr;
    TableParts::ToolbarButton *m_clear = nullptr;
    TableParts::ToolbarButton *m_import = nullptr;
    TableParts::ToolbarButton *m_export = nullptr;
    ProductDropdown *m_more = nullptr;
    DropdownRow *m_moreUndo = nullptr;
    DropdownRow *m_moreRedo = nullptr;
    DropdownRow *m_moreClear = nullptr;
    DropdownRow *m_moreImport = nullptr;
    DropdownRow *m_moreExport = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_manualOrder = nullptr;
    QLabel *m_filtersActive = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyMessage = nullptr;
    TableParts::ToolbarButton *m_emptyAction = nullptr;
    bool m_filtered = false;
};
