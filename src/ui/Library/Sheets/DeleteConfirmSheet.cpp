#include "DeleteConfirmSheet.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "Workspace/WorkspaceVM.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using SheetParts::text;

namespace {

// The 40 × 40 danger tile with the trash icon.
class DangerTile : public QWidget {
public:
    explicit DangerTile(QWidget *parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DS::dangerMuted().current());
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        IconRenderer::paint(p, QRectF(rect()), AppIcon::Trash, 16, DS::danger().current());
    }
};

} // namespace

DeleteConfirmSheet::DeleteConfirmSheet(WorkspaceVM &vm, WorkspaceRecord record, QWidget *parent)
    : LibrarySheet(sheetWidth, parent), m_vm(&vm), m_record(std::move(record))
{
    setAccessibleName(text(L::permanentDeleteConfirmTitle));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new DangerTile(this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(SheetParts::label(text(L::permanentDeleteConfirmTitle), 16, GeneratedFontWeights::semibold,
                                       DS::ink(), this));
    QLabel *title = SheetParts::label(m_record.title().value_or(QString()), 13, GeneratedFontWeights::semibold,
                                      DS::ink(), this);
    title->setWordWrap(true);
    texts->addWidget(title);
    QLabel *explanation = SheetParts::label(text(L::permanentDeleteConfirmText), 12, GeneratedFontWeights::regular,
                                            DS::secondary(), this);
    explanation->setWordWrap(true);
    texts->addWidget(explanation);
    header->addLayout(texts, 1);
    layout->addLayout(header);

    auto *remove = new SheetFilledButton(AppIcon::Trash, text(L::permanentlyDelete), DS::danger(), DS::danger(),
                                         DS::onAction(), this);
    m_cancel = addFooter(layout, remove);
    m_delete = remove;
    // Nothing undoes this: Return and the first focus belong to Cancel, deleting takes a click.
    setPrimaryButton(m_cancel);
    setTabOrder(m_cancel, remove);
    m_cancel->setFocus();

    connect(remove, &QAbstractButton::clicked, this, &DeleteConfirmSheet::confirmDelete);
    connect(this, &QDialog::finished, this, [this] {
        if (m_vm && m_vm->deleteTarget() && m_vm->deleteTarget()->id() == m_record.id())
            m_vm->setDeleteTarget(std::nullopt);
    });
    connect(&vm, &WorkspaceVM::deleteTargetChanged, this, [this] {
        if (m_vm && (!m_vm->deleteTarget() || m_vm->deleteTarget()->id() != m_record.id()) && isVisible())
            reject();
    });
}

void DeleteConfirmSheet::confirmDelete()
{
    // Closed first, so the cleared target does not close it a second time.
    const QPointer<WorkspaceVM> vm = m_vm;
    const WorkspaceRecord record = m_record;
    accept();
    if (vm)
        vm->permanentlyDelete(record);
}
