#pragma once

#include "Backend/NativeModels.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceRecord.h"
#include "Workspace/WorkspaceTypes.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

class WorkspaceVM;
class ScrollThumb;
class QAbstractScrollArea;

// The area under the toolbar that shows what the current section holds: the graph,
// a searching status, or one centred column with the search results, the library,
// the digest, the trash or the settings. Long content scrolls in the view that
// holds it (the library grid and the trash list are their own scrollers), so the
// column's paddings become that view's viewport margins.
class WorkspaceContent : public QWidget {
    Q_OBJECT
public:
    // Which page the column shows, the first matching rule winning.
    enum class Page {
        graph,
        searching,
        searchResults,
        nothing,        // Later and Todo open as a panel over the library
        libraryLoading, // the skeleton, also before the first load
        libraryFailed,  // the load failed: an error with a retry instead of a skeleton forever
        library,
        digest,
        trash,
        settings,
    };
    static Page pageFor(WorkspaceSection section, bool searchShowing, SearchState searchState,
                        NativeDataLoadState libraryLoadState);

    // The widest the column grows in a window this wide.
    static int columnMaxWidth(int windowWidth);
    // The column's margins inside an area `width` wide: centred at most columnMaxWidth,
    // 16 at the sides, the toolbar's inset + 14 at the top (none for the settings of a
    // full-screen window), 128 at the bottom.
    static QMargins columnMargins(int width, int windowWidth, int topInset, bool noTopPadding);

    explicit WorkspaceContent(WorkspaceVM &vm, QWidget *parent = nullptr);
    ~WorkspaceContent() override;

    void setTopInset(int inset);
    void setWindowWidth(int width);
    void setWindowFullscreen(bool fullscreen);
    void setNarrowContent(bool narrow);

    Page page() const { return m_page; }
    // The widget showing the current page (tests, the screens tour).
    QWidget *pageWidget() const { return m_pageWidget; }
    // The page shown takes the keyboard: the library its cards, another page itself.
    void takeKeyboard();
    // The graph page shows its empty state: a search there has nothing to list.
    bool graphEmptyShown() const;

signals:
    void pageChanged();
    void graphEmptyShownChanged();
    // A card asked for something the window's sheets do.
    void imageDownloadRequested(const WorkspaceRecord &record);
    void imageCopyRequested(const WorkspaceRecord &record);
    void moveToFolderRequested(const WorkspaceRecord &record);
    // The settings asked for the outside-AI data-sharing sheet, which the root view owns.
    void thirdPartyAiConsentRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updatePage();
    QWidget *makePage(Page page);
    void layoutPage();
    NativeAppLanguage language() const;
    class LibraryGridView *makeLibraryGrid();
    void refreshLibraryRecords();
    void placeLibraryEmpty();

    WorkspaceVM &m_vm;
    int m_topInset = 0;
    int m_windowWidth = 0;
    bool m_windowFullscreen = false;
    bool m_narrow = false;
    Page m_page = Page::nothing;
    bool m_hasPage = false;
    bool m_trashEmpty = false;
    QPointer<QWidget> m_pageWidget;
    // The scroller of the current page, whose viewport takes the column's margins.
    QPointer<QAbstractScrollArea> m_scroller;
    QPointer<class LibraryGridView> m_libraryGrid;
    QPointer<QWidget> m_libraryEmpty; // the library's empty state, over the grid
    QPointer<QWidget> m_keptLibrary;  // the library page, hidden while a search shows
    ScrollThumb *m_thumb = nullptr;
};
