#pragma once

// The search's result list. The content column puts one SearchResultsView (made
// with the view model) into its scroll area while a search shows and is not
// loading. Library hits are shown by the library's card grid: the shell hands
// that grid over with setLibraryGrid() and feeds it from libraryHitsChanged
// (records in ranked order, each carrying its best-match mark); until then only
// the rows show. Read-later and to-do hits are SearchResultRowViews (at most
// eight hits, so a widget each); a click, or Return or Space on the row that has the
// keyboard, opens the hit through the view model.

#include "Workspace/WorkspaceTypes.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class WorkspaceVM;
class PartText;
class QAbstractButton;
class QVBoxLayout;
class ShadowUnderlay;

// One read-later or to-do hit: scope chip, best-match mark, title and address.
class SearchResultRowView : public QWidget {
    Q_OBJECT
public:
    SearchResultRowView(WorkspaceVM &vm, const SmartSearchResult &result, QWidget *parent = nullptr);

    void setResult(const SmartSearchResult &result);
    const SmartSearchResult &result() const { return m_result; }

    // ---- What tests look at ----
    QString scopeText() const;
    bool showsBestMatch() const;
    QString titleText() const;
    // Empty when the row has no address line.
    QString urlText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void open();

    WorkspaceVM &m_vm;
    SmartSearchResult m_result;
    class ScopeChip *m_chip = nullptr;
    PartText *m_best = nullptr;
    PartText *m_title = nullptr;
    PartText *m_url = nullptr;
    ShadowUnderlay *m_shadow = nullptr;
    bool m_pressed = false;
};

class SearchResultsView : public QWidget {
    Q_OBJECT
public:
    explicit SearchResultsView(WorkspaceVM &vm, QWidget *parent = nullptr);

    // The library's card grid for the library hits; the view takes it over.
    void setLibraryGrid(QWidget *grid);
    QList<WorkspaceRecord> libraryHits() const { return m_libraryHits; }

    // ---- What tests look at ----
    bool showsError() const;
    // The results came from the basic search alone; its button offers the outside-AI choice again.
    bool showsWithoutAi() const;
    QAbstractButton *withoutAiButton() const;
    bool showsEmpty() const;
    bool showsLibraryGrid() const;
    QString emptyDetail() const;
    QList<SearchResultRowView *> rows() const;

signals:
    void libraryHitsChanged(const QList<WorkspaceRecord> &records);

private:
    void refresh();

    WorkspaceVM &m_vm;
    PartText *m_error = nullptr;
    QWidget *m_withoutAi = nullptr;
    class CompactButton *m_withoutAiButton = nullptr;
    QPointer<QWidget> m_grid;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_rowsBox = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QWidget *m_empty = nullptr;
    PartText *m_emptyTitle = nullptr;
    PartText *m_emptyDetail = nullptr;
    QHash<QString, SearchResultRowView *> m_rows;
    QList<WorkspaceRecord> m_libraryHits;
};
