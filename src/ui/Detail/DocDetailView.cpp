/*
 * Hosts the block editor of one document and floats an export and a print button over its
 * bottom-right corner. The editor fills the layout, while the button bar is placed by hand in
 * placeButtons() and raised above it. Scrolling, moved rows and resizing all end in
 * stepAsideIfCovering(), which asks contentUnder() whether text or table cells lie beneath the
 * circles and hides or shows the bar. The rectangles compared there are first mapped to this
 * widget's coordinates. Title edits go from the editor to the view model, which renames the tab.
 */
#include "DocDetailView.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/ViewUtilities.h"
#include "DocEditor/Blocks/DocBlockEditorHost.h"
#include "DocEditor/Blocks/DocBlockTextView.h"
#include "DocEditor/Blocks/DocTableView.h"
#include "DocEditor/DocBlockListView.h"
#include "DocEditor/DocBlockRowFactory.h"
#include "DocEditor/DocBlockDragPreview.h"
#include "DocEditor/DocDocExport.h"
#include "DocEditor/DocEditorView.h"
#include "DocEditor/DocHeadingOutline.h"
#include "DocEditor/Format/DocFormatOverlays.h"
#include "Workspace/WorkspaceVM.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

constexpr int fabSide = 36;
constexpr int fabMargin = 16;
constexpr int fabSpacing = 8;

// A round floating button: the icon on DS.surface in a DS.line ring; only the
// circle takes clicks.
class FabButton : public KitButton {
public:
    FabButton(AppIcon icon, QWidget *parent) : KitButton(parent), m_icon(icon) { setFixedSize(fabSide, fabSide); }

    // Its name, and its tooltip, in the language of the moment.
    void setHelp(const QString &help)
    {
        setToolTip(help);
        setAccessibleName(help);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF c(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(DS::surface().current());
        p.drawEllipse(c);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(DS::line().current(), 1));
        // Half a pixel inwards: the 1 px pen is centred on its path, so the ring would otherwise
        // be cut at the widget's edge.
        p.drawEllipse(c.adjusted(0.5, 0.5, -0.5, -0.5));
        IconRenderer::paint(p, c, m_icon, 16, DS::secondary().current());
        QPainterPath shape;
        shape.addEllipse(c);
        paintFocusRing(p, shape);
    }
    // Compares squared distances, so no root is needed: 36 * 36 / 4 = 324 is the squared radius of
    // 18. The point (2, 2) gives 256 + 256 = 512 and misses; (18, 3) gives 225 and hits.
    bool hitButton(const QPoint &pos) const override
    {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return d.x() * d.x() + d.y() * d.y() <= fabSide * fabSide / 4.0;
    }

private:
    AppIcon m_icon;
};

// The row of floating buttons, with room around them for the shadows it paints.
class FabBar : public QWidget {
public:
    explicit FabBar(QWidget *parent) : QWidget(parent) {}

protected:
    // The bar paints the shadows because a child widget cannot paint outside its own rectangle.
    // Each shadow follows its button's geometry.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        for (const QObject *child : children())
            if (const auto *button = qobject_cast<const QWidget *>(child))
                ShadowPainter::paint(p, QRectF(button->geometry()), fabSide / 2.0, DS::shadowEmphasized());
    }
};

} // namespace

DocDetailView::DocDetailView(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_record(record)
{
    setObjectName(QStringLiteral("docDetailView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The block views and the format layers are installed once, before the first editor.
    static const bool installed = [] {
        installDocBlockRows();
        installDocFormatOverlays();
        installDocDragPreview();
        installDocHeadingOutline();
        return true;
    }();
    // The flag exists only for its initialiser, which runs when the first host is built and is
    // skipped for later ones.
    Q_UNUSED(installed);
    m_editor = new DocEditorView(vm, record, this);
    layout->addWidget(m_editor);
    // Opened again from a list while already on screen: the keys go into the document, not the list.
    connect(&vm, &WorkspaceVM::recordOpened, m_editor, [this](const QUuid &id) {
        if (id == m_record.id()) m_editor->takeKeyboardSoon();
    });
    // The tab is named as the document is, while its title is typed.
    connect(&m_editor->editor(), &DocDocEditor::titleChanged, this, [this] {
        const QString title = m_editor->editor().title().trimmed();
        // A blank title is not passed on, so the tab keeps its last name while the user clears the
        // field to type a new one.
        if (!title.isEmpty())
            m_vm.renameTab(m_record.id(), title);
    });
    const int m = fabShadowMargin;
    m_fabBar = new FabBar(this);
    // With the shadow margin of 16 this is 2 * 36 + 8 + 32 = 112 wide and 36 + 32 = 68 high.
    m_fabBar->setFixedSize(2 * fabSide + fabSpacing + 2 * m, fabSide + 2 * m);
    auto *exportButton = new FabButton(AppIcon::FileMd, m_fabBar);
    auto *printButton = new FabButton(AppIcon::Printer, m_fabBar);
    Kit::followLanguage(m_fabBar, [exportButton, printButton] {
        const NativeAppLanguage lang = NativeLocalization::currentLanguage();
        exportButton->setHelp(WorkspaceCopy::t(L::exportMarkdown, lang));
        printButton->setHelp(WorkspaceCopy::t(L::printDoc, lang));
    });
    m_export = exportButton;
    m_print = printButton;
    // The workspace's notices stand above the buttons, never over them.
    Kit::keepClearOfNotices(m_fabBar);
    // Both buttons start inside the shadow margin: export at x = 16, print at 16 + 36 + 8 = 60.
    m_export->move(m, m);
    m_print->move(m + fabSide + fabSpacing, m);
    connect(m_export, &QAbstractButton::clicked, this, [this] {
        DocDocExport::exportSheet(m_vm, m_record, &m_editor->editor(), window());
        emit exportMarkdownRequested(m_record);
    });
    connect(m_print, &QAbstractButton::clicked, this, [this] {
        DocDocExport::printDoc(m_vm, m_record, &m_editor->editor(), window());
        emit printRequested(m_record);
    });
    // Scrolling and every layout of the rows may bring something under the buttons or clear them.
    connect(m_editor->scrollArea()->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &DocDetailView::stepAsideIfCovering);
    connect(m_editor->blockList(), &DocBlockListView::rowFramesMoved, this, &DocDetailView::stepAsideIfCovering);
    // Comes last because it needs both the bar and the editor.
    placeButtons();
}

void DocDetailView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}

void DocDetailView::placeButtons()
{
    // The circles sit 16 px from the right and bottom edges, over the editor.
    const int m = fabShadowMargin;
    // The bar's shadow margin may reach into the 16 px gap, since the circles are what keep the
    // distance. In a width of 600 the bar starts at 600 - 16 - (112 - 16) = 488, and the print
    // circle ends at 488 + 60 + 36 = 584.
    m_fabBar->move(width() - fabMargin - (m_fabBar->width() - m), height() - fabMargin - fabSide - m);
    m_fabBar->raise();
    stepAsideIfCovering();
}

void DocDetailView::stepAsideIfCovering()
{
    const int m = fabShadowMargin;
    // Without the shadow margin, one rectangle of 80 x 36 is left, the gap between the circles
    // included. Text under a shadow alone does not hide the bar.
    const QRect circles = m_fabBar->geometry().adjusted(m, m, -m, -m);
    // A hidden widget keeps its geometry, so the same test can bring the bar back later.
    m_fabBar->setVisible(!contentUnder(circles));
}

bool DocDetailView::contentUnder(const QRect &area) const
{
    const QRect page(m_editor->scrollArea()->viewport()->mapTo(this, QPoint()),
                     m_editor->scrollArea()->viewport()->size());
    // Only what the editor's viewport shows can be covered; if the area lies outside it, nothing
    // is.
    const QRect probe = area.intersected(page);
    if (probe.isEmpty())
        return false;
    for (DocBlockRowView *row : m_editor->blockList()->rows()) {
        // Rows away from the buttons are dropped before their children are searched, as this runs
        // on every scroll step.
        if (!row->isVisible() || !QRect(row->mapTo(this, QPoint()), row->size()).intersects(probe))
            continue;
        for (DocTableView *table : row->findChildren<DocTableView *>()) {
            const QList<qreal> &heights = table->rowHeights();
            const QList<qreal> &widths = table->columnWidths();
            // A table without measured rows or columns has no last cell; the index below would be
            // -1.
            if (heights.isEmpty() || widths.isEmpty())
                continue;
            // The first and the last cell together span the whole grid.
            const QRectF last = table->cellRect(int(heights.size()) - 1, int(widths.size()) - 1);
            const QRect cells = table->cellRect(0, 0).united(last).toAlignedRect();
            // A table can scroll inside its own area, so its cells count only where that viewport
            // shows them.
            QWidget *shown = table->scrollArea()->viewport();
            const QRect visible = QRect(table->grid()->mapTo(this, cells.topLeft()), cells.size())
                                      .intersected(QRect(shown->mapTo(this, QPoint()), shown->size()));
            if (visible.intersects(probe))
                return true;
        }
        for (DocBlockTextView *text : row->findChildren<DocBlockTextView *>()) {
            if (!text->isVisible())
                continue;
            // The lines as laid out, not the whole width of the block: a short line stays clear.
            const QPoint scrolled(text->horizontalScrollBar()->value(), text->verticalScrollBar()->value());
            // The place of the document's own origin in this widget. With the viewport at y = 100
            // and the text scrolled by 30, it is at y = 70.
            const QPoint origin = text->viewport()->mapTo(this, QPoint()) - scrolled;
            QAbstractTextDocumentLayout *layout = text->document()->documentLayout();
            for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
                const QRectF box = layout->blockBoundingRect(block).translated(origin);
                // Skips whole paragraphs before their lines are looked at.
                if (!box.intersects(probe))
                    continue;
                // Line rectangles are relative to their block, hence the shift by the block's
                // corner. A block without a layout has no lines to test.
                const QTextLayout *lines = block.layout();
                for (int i = 0; lines && i < lines->lineCount(); ++i)
                    if (lines->lineAt(i).naturalTextRect().translated(box.topLeft()).toAlignedRect().intersects(probe))
                        return true;
            }
        }
    }
    return false;
}
