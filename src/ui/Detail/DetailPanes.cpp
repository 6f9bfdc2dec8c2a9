#include "DetailPanes.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/ViewUtilities.h"
#include "DocDetailView.h"
#include "DocumentPreviewPane.h"
#include "InnerBrowserPagePool.h"

#include <QLabel>
#include <QVBoxLayout>

DetailRecordPane::DetailRecordPane(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_record(record)
{
    setObjectName(QStringLiteral("detailRecordPane"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

QString DetailRecordPane::previewIdentity(const WorkspaceRecord &record, int contentVersion)
{
    return record.id().toString(QUuid::WithoutBraces).toUpper() + u'-' + QString::number(contentVersion);
}

void DetailRecordPane::setRecord(const WorkspaceRecord &record)
{
    m_record = record;
    rebuild();
}

void DetailRecordPane::rebuild()
{
    const bool library = m_record.kind == WorkspaceRecord::Kind::library && m_record.library;
    const QString kind = library ? m_record.library->kind : QString();
    QString identity;
    if (kind == u"doc")
        identity = m_record.id().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("-doc");
    else if (kind == u"document")
        identity = QStringLiteral("preview-") + previewIdentity(m_record, m_contentVersion);
    else
        identity = QStringLiteral("viewer");

    if (identity == m_identity && m_content) {
        // Same identity: the hosted view keeps its state and reads the new record.
        if (auto *preview = qobject_cast<DocumentPreviewPane *>(m_content))
            preview->setRecord(m_record);
        else if (auto *viewer = qobject_cast<DetailRecordViewerPlaceholder *>(m_content))
            viewer->setRecord(m_record);
        return;
    }
    m_identity = identity;
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    QWidget *content = nullptr;
    if (kind == u"doc") {
        auto *doc = new DocDetailView(m_vm, m_record, this);
        connect(doc, &DocDetailView::exportMarkdownRequested, this, &DetailRecordPane::exportMarkdownRequested);
        connect(doc, &DocDetailView::printRequested, this, &DetailRecordPane::printRequested);
        content = doc;
    } else if (kind == u"document") {
        content = new DocumentPreviewPane(m_vm, m_record, this);
    } else {
        auto *viewer = new DetailRecordViewerPlaceholder(this);
        viewer->setRecord(m_record);
        content = viewer;
    }
    m_content = content;
    m_layout->addWidget(content);
}

DetailRecordViewerPlaceholder::DetailRecordViewerPlaceholder(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("recordViewerPlaceholder"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(DS::font(18, GeneratedFontWeights::semibold));
    Kit::followThemeColor(m_title, QPalette::WindowText, DS::ink());
    layout->addWidget(m_title);
    layout->addStretch(1);
}

void DetailRecordViewerPlaceholder::setRecord(const WorkspaceRecord &record)
{
    m_title->setText(record.title().value_or(QString()));
}

QString DetailRecordViewerPlaceholder::shownTitle() const
{
    return m_title->text();
}

InnerBrowserView::InnerBrowserView(WorkspaceVM &, const QUuid &tabID, const QUrl &url, QWidget *parent)
    : QWidget(parent), m_tabID(tabID), m_url(url)
{
    setObjectName(QStringLiteral("innerBrowserPlaceholder"));
    auto &pool = InnerBrowserPagePool::shared();
    if (!pool.page(tabID)) {
        auto *page = new QObject;
        page->setObjectName(QStringLiteral("browserPagePlaceholder"));
        pool.keep(tabID, page);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    auto *address = new QLabel(url.toDisplayString(), this);
    address->setTextFormat(Qt::PlainText);
    address->setWordWrap(true);
    address->setFont(DS::font(13));
    Kit::followThemeColor(address, QPalette::WindowText, DS::secondary());
    layout->addWidget(address);
    layout->addStretch(1);
}
