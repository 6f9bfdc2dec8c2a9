#include "DetailPanes.h"

#include "DocDetailView.h"
#include "DocumentPreviewPane.h"
#include "Record/DetailEditorHosts.h"
#include "Record/DetailRecordViewer.h"
#include "Record/DetailStickerEditor.h"
#include "Record/ImageSheets.h"
#include "Record/RecordRules.h"

#include <QApplication>
#include <QVBoxLayout>

namespace DetailKeyboard {

bool isIn(const QWidget *page)
{
    const QWidget *focus = QApplication::focusWidget();
    return page && focus && (focus == page || page->isAncestorOf(focus));
}

void handTo(QWidget *page)
{
    // Queued behind the layout's showing the page, and behind anything the page does on
    // being shown (a blank tab's field, a document's caret).
    QMetaObject::invokeMethod(page, [page = QPointer<QWidget>(page)] {
        if (!page || !page->isVisible() || QApplication::activeModalWidget())
            return;
        if (isIn(page))
            return;
        // A record pane is a frame: what it hosts is the page.
        QWidget *target = page;
        if (auto *record = qobject_cast<DetailRecordPane *>(page); record && record->content())
            target = record->content();
        target->setFocus(Qt::OtherFocusReason);
    }, Qt::QueuedConnection);
}

} // namespace DetailKeyboard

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
    // Another record closes an open image preview; an update of the same one leaves it.
    if (record.id() != m_record.id())
        closeImagePreview();
    m_record = record;
    rebuild();
}

void DetailRecordPane::rebuild()
{
    using RecordRules::Content;
    const Content kind = RecordRules::contentFor(m_record);
    const QString id = m_record.id().toString(QUuid::WithoutBraces).toUpper();
    QString identity;
    switch (kind) {
    case Content::doc:
        identity = id + QStringLiteral("-doc");
        break;
    case Content::table:
        identity = id + QStringLiteral("-table");
        break;
    case Content::canvas:
        // Keyed by the record too: a canvas host builds its model for one canvas,
        // and reusing it for another would edit the first under the second's tab.
        identity = id + QStringLiteral("-canvas");
        break;
    case Content::sticker:
        identity = id + QStringLiteral("-sticker");
        break;
    case Content::documentPreview:
        identity = QStringLiteral("preview-") + previewIdentity(m_record, m_contentVersion);
        break;
    case Content::viewer:
        // Per record: another record starts at the top, an update of this one keeps its place.
        identity = id + QStringLiteral("-viewer");
        break;
    }

    if (identity == m_identity && m_content) {
        // Same identity: the hosted view keeps its state and reads the new record.
        if (auto *preview = qobject_cast<DocumentPreviewPane *>(m_content))
            preview->setRecord(m_record);
        else if (auto *viewer = qobject_cast<DetailRecordViewer *>(m_content))
            viewer->setRecord(m_record);
        return;
    }
    m_identity = identity;
    const bool hadKeyboard = DetailKeyboard::isIn(m_content);
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    QWidget *content = nullptr;
    switch (kind) {
    case Content::doc: {
        auto *doc = new DocDetailView(m_vm, m_record, this);
        connect(doc, &DocDetailView::exportMarkdownRequested, this, &DetailRecordPane::exportMarkdownRequested);
        connect(doc, &DocDetailView::printRequested, this, &DetailRecordPane::printRequested);
        content = doc;
        break;
    }
    case Content::table:
        content = DetailEditorHosts::makeTableEditor(m_vm, m_record, this);
        break;
    case Content::canvas:
        content = DetailEditorHosts::makeCanvasEditor(m_vm, m_record, this);
        break;
    case Content::sticker:
        content = new StickerDetailHost(m_vm, m_record, this);
        break;
    case Content::documentPreview:
        content = new DocumentPreviewPane(m_vm, m_record, this);
        break;
    case Content::viewer: {
        auto *viewer = new DetailRecordViewer(m_vm, m_record, this);
        connect(viewer, &DetailRecordViewer::imagePressed, this, &DetailRecordPane::openImagePreview);
        content = viewer;
        break;
    }
    }
    m_content = content;
    m_layout->addWidget(content);
    if (hadKeyboard)
        DetailKeyboard::handTo(content);
}

void DetailRecordPane::openImagePreview()
{
    if (m_preview)
        return;
    auto *sheet = new LibraryImagePreviewSheet(m_vm, m_record, m_record.fullPreviewImageURL(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_preview = sheet;
    sheet->open();
}

void DetailRecordPane::closeImagePreview()
{
    if (m_preview)
        m_preview->done(QDialog::Rejected);
}
