#pragma once

#include "DesignSystem/EditCommands.h"
#include "InnerBrowserModel.h"
#include "Workspace/WorkspaceRecord.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

class QWebEnginePage;

class LibrarySheet;
class WorkspaceVM;
class KitButton;
class CompactButton;
class QLabel;
class QProgressBar;
class QWebEngineView;

// The pane of a web tab: a slim toolbar (back, forward, reload, "Save as
// Sticker", open externally and the page's host), a banner after a capture, a
// thin progress bar while loading, and the tab's live page from the pool. It
// renames its tab after the page title and turns the text selected on the page
// into a sticker that links to the very passage.
class InnerBrowserView : public QWidget, public EditCommandTarget {
    Q_OBJECT
public:
    InnerBrowserView(WorkspaceVM &vm, const QUuid &tabID, const QUrl &url, QWidget *parent = nullptr);
    ~InnerBrowserView() override;

    // The window's Edit commands (and the keys the engine leaves to the window outside a page's
    // fields, such as Ctrl+A and Ctrl+C on its text) go to the page.
    bool canPerformEditCommand(EditCommand command) const override;
    bool performEditCommand(EditCommand command) override;

    const QUuid &tabID() const { return m_tabID; }
    const QUrl &url() const { return m_url; }
    InnerBrowserModel &model() { return m_model; }

    // The capture of the page's selection as a sticker (the capture button).
    void captureExcerpt();
    bool isSavingSticker() const { return m_saving; }
    const std::optional<WorkspaceRecord> &savedSticker() const { return m_savedSticker; }
    // The host the pill shows.
    QString hostText() const;

    // For tests and the screens tour.
    QWebEngineView *webView() const { return m_web; }
    KitButton *captureButton() const;
    QWidget *banner() const { return m_banner; }
    LibrarySheet *selectionAlert() const;

    // Texts chosen by the interface language's backend code.
    static QString captureLabel();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void refreshToolbar();
    void refuse();
    void finishCapture(const QString &text, const QUrl &page);
    void setSaving(bool saving);
    void setSavedSticker(const std::optional<WorkspaceRecord> &record);
    static QCoro::Task<void> createSticker(QPointer<InnerBrowserView> self, QPointer<WorkspaceVM> vm, QUuid folderID,
                                           QString title, QString text, QString link);

    QPointer<WorkspaceVM> m_vm;
    QUuid m_tabID;
    QUrl m_url;
    InnerBrowserModel m_model;
    std::optional<WorkspaceRecord> m_savedSticker;
    bool m_saving = false;

    QWidget *m_toolbar = nullptr;
    KitButton *m_back = nullptr;
    KitButton *m_forward = nullptr;
    KitButton *m_reload = nullptr;
    CompactButton *m_capture = nullptr;
    KitButton *m_external = nullptr;
    QWidget *m_pill = nullptr;
    QLabel *m_host = nullptr;
    QWidget *m_banner = nullptr;
    QProgressBar *m_progress = nullptr;
    QWebEngineView *m_web = nullptr; // the page's own view (see the constructor)
    QPointer<QWebEnginePage> m_page;
    QPointer<LibrarySheet> m_alert;
};
