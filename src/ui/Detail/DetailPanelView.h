#pragma once

#include "Workspace/WorkspaceTypes.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>

class WorkspaceVM;
class WorkspaceShellState;
class KitButton;
class QHBoxLayout;
class QVBoxLayout;
class DetailTabStrip;
class DetailRecordPane;

// Selecting, opening and closing tabs switch the panel at once; the shell's
// chrome animations check this to stay still while such a step runs.
namespace DetailMotion {
void withoutAnimation(const std::function<void()> &action);
bool animationsDisabled();
} // namespace DetailMotion

// The right-hand panel of the signed-in window: a header with the tab strip and
// the panel's window buttons, a divider, and the selected tab's pane. The tabs,
// the selection and the expanded and fullscreen flags live in the view model.
class DetailPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultCompactThreshold = 520;

    // Folding and the expanded width go through the shell's state.
    DetailPanelView(WorkspaceVM &vm, WorkspaceShellState &state, QWidget *parent = nullptr);
    // Without the shell: `onToggleExpanded` empty toggles the view model's flag itself.
    DetailPanelView(WorkspaceVM &vm, std::function<void()> onCollapse, std::function<void()> onToggleExpanded,
                    int compactThreshold = defaultCompactThreshold, QWidget *parent = nullptr);

    int compactThreshold() const { return m_compactThreshold; }

    // Room kept free at the header's leading edge for the window's controls floating over it
    // (the panel covering the row in full screen); 0 for the header's own padding.
    void setLeadingClearance(int clearance);
    // Likewise at the trailing end, for the window buttons a desktop puts at the window's right.
    void setTrailingClearance(int clearance);

    // Closes a tab as the chip's close button and a middle click do.
    void closeTabFromStrip(const QUuid &id);

    // For tests and the screens tour.
    QWidget *header() const { return m_header; }
    DetailTabStrip *tabStrip() const { return m_strip; }
    KitButton *expandToggle() const { return m_expandToggle; }
    KitButton *newTabButton() const { return m_newTab; }
    KitButton *fullscreenButton() const { return m_fullscreen; }
    KitButton *collapseButton() const { return m_collapse; }
    // The widget under the divider; none when nothing is shown.
    QWidget *activePane() const { return m_pane; }
    // Whether the pane belongs to a web tab.
    bool activePaneIsBrowser() const { return m_pane && m_paneIsBrowser; }

signals:
    // A doc's export and print buttons: the document export answers them.
    void exportMarkdownRequested(const WorkspaceRecord &record);
    void printRequested(const WorkspaceRecord &record);
    // The page that had the keyboard went and no other took its place (the last tab closed):
    // whatever the window shows beside the panel takes it.
    void keyboardLeft();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void refreshButtons();
    void refreshPane();
    // `browser`: the pane of a web tab (the browser, or why it is missing).
    void setPane(QWidget *pane, const QUuid &identity, bool browser = false);

    WorkspaceVM &m_vm;
    std::function<void()> m_onCollapse;
    std::function<void()> m_onToggleExpanded;
    int m_compactThreshold;

    QWidget *m_header = nullptr;
    class QHBoxLayout *m_headerRow = nullptr;
    DetailTabStrip *m_strip = nullptr;
    KitButton *m_expandToggle = nullptr;
    KitButton *m_newTab = nullptr;
    KitButton *m_fullscreen = nullptr;
    KitButton *m_collapse = nullptr;
    QVBoxLayout *m_paneLayout = nullptr;
    QPointer<QWidget> m_pane;
    QUuid m_paneIdentity; // the tab a blank page or browser belongs to
    bool m_paneIsRecord = false;
    bool m_paneIsBrowser = false;
};
