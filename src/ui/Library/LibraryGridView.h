#pragma once

#include "Library/LibraryRecordsModel.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class LibraryListView;
class LibraryMasonryView;
class LibraryViewActions;
class QAbstractScrollArea;
class QVariantAnimation;
class WorkspaceVM;

// The library's records as a grid of cards, or as a list of rows when the width
// holds fewer than two card columns. The form follows the view's own width with a
// little hysteresis, and the incoming form fades up. The records arrive ready to
// show (filtered and sorted) and become row-level changes, so neither form loses
// its scroll position or its measured cards when a list is published again.
class LibraryGridView : public QWidget {
    Q_OBJECT
public:
    explicit LibraryGridView(WorkspaceVM &vm, QWidget *parent = nullptr);
    ~LibraryGridView() override;

    void setRecords(const QList<WorkspaceRecord> &records);
    LibraryRecordsModel *records() const { return m_records; }

    // On (the library section): the showing form is the scroller, and `margins`
    // (the content column's paddings and top inset) are kept inside it. Off (search
    // results): nothing scrolls and the view is as tall as its content.
    void setScrolls(bool scrolls);
    void setContentMargins(const QMargins &margins);
    QMargins contentMargins() const { return m_margins; }

    // None until the first width above 1 px; the list shows meanwhile.
    std::optional<bool> isList() const { return m_isList; }
    // The form showing, for the window's overlay scroll thumb.
    QAbstractScrollArea *scrollArea() const;
    LibraryMasonryView *grid() const { return m_grid; }
    LibraryListView *list() const { return m_list; }
    // The incoming form's opacity while it fades up (1 at rest).
    qreal fadeOpacity() const { return m_fadeOpacity; }
    bool isFading() const;

signals:
    void formChanged(bool isList);
    void imageDownloadRequested(const WorkspaceRecord &record);
    void imageCopyRequested(const WorkspaceRecord &record);
    void moveToFolderRequested(const WorkspaceRecord &record);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void measure();
    void showForm(bool isList, bool animated);

    LibraryRecordsModel *m_records;
    LibraryViewActions *m_actions;
    LibraryMasonryView *m_grid;
    LibraryListView *m_list;
    QMargins m_margins;
    std::optional<bool> m_isList;
    qreal m_fadeOpacity = 1;
    QPointer<QVariantAnimation> m_fade;
};
