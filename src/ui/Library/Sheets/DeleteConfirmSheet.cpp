/*
 * Builds the sheets that ask for a confirmation or give a notice: a title, texts and a footer
 * whose buttons get the focus and the Return key. The confirming sheets close themselves first and
 * emit confirmed afterwards, so listeners act once the sheet is gone. The sheet for the Trash also
 * follows the workspace's delete target: it deletes its record when confirmed, clears the target
 * when it finishes, and closes when the target moves elsewhere.
 */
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

// The column every sheet here lays its parts in; the sheet sizes itself, not the layout.
QVBoxLayout *sheetColumn(QWidget *sheet)
{
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    return layout;
}

// The 40 × 40 danger tile with the sheet's icon.
class DangerTile : public QWidget {
public:
    DangerTile(AppIcon icon, QWidget *parent) : QWidget(parent), m_icon(icon) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DS::dangerMuted().current());
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        IconRenderer::paint(p, QRectF(rect()), m_icon, 16, DS::danger().current());
    }

private:
    AppIcon m_icon;
};

} // namespace

DangerConfirmSheet::DangerConfirmSheet(const QString &title, const QString &subject, const QString &explanation,
                                       const QString &actionTitle, QWidget *parent, AppIcon icon)
    : LibrarySheet(sheetWidth, parent)
{
    // The visible title is a label inside the sheet, so the dialog needs the name set for
    // assistive technology.
    setAccessibleName(title);
    QVBoxLayout *layout = sheetColumn(this);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new DangerTile(icon, this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(SheetParts::label(title, 16, GeneratedFontWeights::semibold, DS::ink(), this));
    QLabel *name = SheetParts::label(subject, 13, GeneratedFontWeights::semibold, DS::ink(), this);
    name->setWordWrap(true);
    // A hidden label takes neither height nor spacing in the layout, so an empty subject leaves no
    // gap.
    name->setVisible(!subject.isEmpty());
    texts->addWidget(name);
    QLabel *why = SheetParts::label(explanation, 12, GeneratedFontWeights::regular, DS::secondary(), this);
    why->setWordWrap(true);
    texts->addWidget(why);
    header->addLayout(texts, 1);
    layout->addLayout(header);

    auto *remove = new SheetFilledButton(icon, actionTitle, DS::danger(), DS::danger(), DS::onAction(), this);
    // The footer returns its Cancel button, which is then given Return, the first place in the tab
    // order and the focus.
    m_cancel = addFooter(layout, remove);
    m_delete = remove;
    setPrimaryButton(m_cancel);
    setTabOrder(m_cancel, remove);
    m_cancel->setFocus();

    connect(remove, &QAbstractButton::clicked, this, [this] {
        // Closed first: what the deletion changes may close the sheet a second time.
        accept();
        emit confirmed();
    });
}

ConfirmSheet::ConfirmSheet(const QString &title, const QString &explanation, const QString &actionTitle,
                           bool returnConfirms, QWidget *parent)
    : LibrarySheet(sheetWidth, parent)
{
    setAccessibleName(title);
    QVBoxLayout *layout = sheetColumn(this);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *heading = SheetParts::label(title, 16, GeneratedFontWeights::semibold, DS::ink(), this);
    heading->setWordWrap(true);
    texts->addWidget(heading);
    QLabel *what = SheetParts::label(explanation, 12, GeneratedFontWeights::regular, DS::secondary(), this);
    what->setWordWrap(true);
    texts->addWidget(what);
    layout->addLayout(texts);

    auto *go = new CompactButton(CompactButton::Kind::Primary, actionTitle, std::nullopt, this);
    m_cancel = addFooter(layout, go);
    m_confirm = go;
    // One choice decides both Return and the first focus, so the two cannot land on different
    // buttons. The tab order stays Cancel, then the confirming button, in either case.
    QAbstractButton *first = returnConfirms ? m_confirm : m_cancel;
    setPrimaryButton(first);
    setTabOrder(m_cancel, go);
    first->setFocus();

    connect(go, &QAbstractButton::clicked, this, [this] {
        // Same order as in DangerConfirmSheet: handlers of finished run before those of confirmed.
        accept();
        emit confirmed();
    });
}

NoticeSheet::NoticeSheet(const QString &title, const QString &text, QWidget *parent) : LibrarySheet(sheetWidth, parent)
{
    // Without a title the text names the sheet, so that it is not announced without a name.
    setAccessibleName(title.isEmpty() ? text : title);
    QVBoxLayout *layout = sheetColumn(this);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    if (!title.isEmpty()) {
        QLabel *heading = SheetParts::label(title, 16, GeneratedFontWeights::semibold, DS::ink(), this);
        heading->setWordWrap(true);
        texts->addWidget(heading);
    }
    // Without a title the text is what the sheet says, in the title's ink.
    QLabel *what = title.isEmpty() ? SheetParts::label(text, 14, GeneratedFontWeights::medium, DS::ink(), this)
                                   : SheetParts::label(text, 12, GeneratedFontWeights::regular, DS::secondary(), this);
    what->setWordWrap(true);
    texts->addWidget(what);
    layout->addLayout(texts);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    auto *close = new CompactButton(CompactButton::Kind::Primary, SheetParts::text(L::close), std::nullopt, this);
    footer->addWidget(close);
    layout->addLayout(footer);
    m_close = close;
    setPrimaryButton(close);
    close->setFocus();
    // Closing counts as accepted; the sheet has no signal of its own for it.
    connect(close, &QAbstractButton::clicked, this, &QDialog::accept);
}

// The base class is built before the members, so the title is read from `record` before it is
// moved into m_record. A record without a title passes an empty subject, which hides that line.
DeleteConfirmSheet::DeleteConfirmSheet(WorkspaceVM &vm, WorkspaceRecord record, QWidget *parent)
    : DangerConfirmSheet(text(L::permanentDeleteConfirmTitle), record.title().value_or(QString()),
                         text(L::permanentDeleteConfirmText), text(L::permanentlyDelete), parent),
      m_vm(&vm), m_record(std::move(record))
{
    // By the time this runs the sheet has finished and the delete target is already cleared, so
    // the deletion works from the sheet's own copy of the record.
    connect(this, &DangerConfirmSheet::confirmed, this, [this] {
        if (m_vm)
            m_vm->permanentlyDelete(m_record);
    });
    // Clears the target on every way of closing, but only while it still names this record: a
    // target that has moved on to another one is left alone.
    connect(this, &QDialog::finished, this, [this] {
        if (m_vm && m_vm->deleteTarget() && m_vm->deleteTarget()->id() == m_record.id())
            m_vm->setDeleteTarget(std::nullopt);
    });
    // Closes the sheet when its record stops being the target. Its own closing also clears the
    // target, but by then the sheet is hidden, and the isVisible test keeps it from being rejected
    // a second time.
    connect(&vm, &WorkspaceVM::deleteTargetChanged, this, [this] {
        if (m_vm && (!m_vm->deleteTarget() || m_vm->deleteTarget()->id() != m_record.id()) && isVisible())
            reject();
    });
}
