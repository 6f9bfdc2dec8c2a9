#pragma once

#include "Workspace/WorkspaceRecord.h"

#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

class WorkspaceVM;
class QLabel;
class QVBoxLayout;

// The pane of a record tab. A doc opens in its editor host (DocDetailView), an
// uploaded document in its preview (DocumentPreviewPane); the viewer of every
// other record is still to come and shows as a placeholder with the title.
// One pane serves all record tabs: a new record replaces what it hosts only when
// the record's identity (id and content version) changes.
class DetailRecordPane : public QWidget {
    Q_OBJECT
public:
    DetailRecordPane(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent = nullptr);

    void setRecord(const WorkspaceRecord &record);
    const WorkspaceRecord &record() const { return m_record; }
    int contentVersion() const { return m_contentVersion; }
    QWidget *content() const { return m_content; }

    // The identity of the hosted document preview: "<ID>-<version>".
    static QString previewIdentity(const WorkspaceRecord &record, int contentVersion);

signals:
    // From a doc's floating buttons.
    void exportMarkdownRequested(const WorkspaceRecord &record);
    void printRequested(const WorkspaceRecord &record);

private:
    void rebuild();

    WorkspaceVM &m_vm;
    WorkspaceRecord m_record;
    int m_contentVersion = 0;
    QString m_identity;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
};

// The placeholder of the record viewer, until it lands.
class DetailRecordViewerPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit DetailRecordViewerPlaceholder(QWidget *parent = nullptr);
    void setRecord(const WorkspaceRecord &record);
    QString shownTitle() const;

private:
    QLabel *m_title;
};

// The browser pane of a web tab. The inner browser itself is still to come: the
// placeholder shows the address and keeps the tab's page in the page pool, so
// that closing the tab frees it as the browser's page will be.
class InnerBrowserView : public QWidget {
    Q_OBJECT
public:
    InnerBrowserView(WorkspaceVM &vm, const QUuid &tabID, const QUrl &url, QWidget *parent = nullptr);
    const QUuid &tabID() const { return m_tabID; }
    const QUrl &url() const { return m_url; }

private:
    QUuid m_tabID;
    QUrl m_url;
};
