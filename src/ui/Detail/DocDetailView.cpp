#include "DocDetailView.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/ViewUtilities.h"
#include "Workspace/WorkspaceVM.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int fabSide = 36;
constexpr int fabMargin = 16;
constexpr int fabSpacing = 8;

// A round floating button: the icon on DS.surface, a DS.line ring and a soft shadow.
class FabButton : public KitButton {
public:
    FabButton(AppIcon icon, const QString &help, QWidget *parent) : KitButton(parent), m_icon(icon)
    {
        setFixedSize(fabSide + 12, fabSide + 12); // room for the shadow around the circle
        setToolTip(help);
        setAccessibleName(help);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(6, 2, fabSide, fabSide);
        // Shadow: black at 0.1, 4 px down, blurred by a few soft rings.
        for (int i = 5; i >= 1; --i) {
            QColor c(0, 0, 0, int(255 * 0.1 / 5));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(circle.translated(0, 4).adjusted(-i, -i, i, i));
        }
        p.setBrush(DS::surface().current());
        p.drawEllipse(circle);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(DS::line().current(), 1));
        p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        IconRenderer::paint(p, circle, m_icon, 16, DS::secondary().current());
        QPainterPath shape;
        shape.addEllipse(circle);
        paintFocusRing(p, shape);
    }
    bool hitButton(const QPoint &pos) const override
    {
        const QPointF centre(6 + fabSide / 2.0, 2 + fabSide / 2.0);
        const QPointF d = QPointF(pos) - centre;
        return d.x() * d.x() + d.y() * d.y() <= fabSide * fabSide / 4.0;
    }

private:
    AppIcon m_icon;
};

} // namespace

DocEditorPlaceholder::DocEditorPlaceholder(const WorkspaceRecord &record, int autosaveDelayMs, QWidget *parent)
    : QWidget(parent), m_autosaveDelayMs(autosaveDelayMs)
{
    setObjectName(QStringLiteral("docEditorPlaceholder"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    auto *title = new QLabel(record.title().value_or(QString()), this);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(DS::font(24, GeneratedFontWeights::semibold));
    Kit::followThemeColor(title, QPalette::WindowText, DS::ink());
    layout->addWidget(title);
    layout->addStretch(1);
}

DocDetailView::DocDetailView(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_record(record)
{
    setObjectName(QStringLiteral("docDetailView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_editor = new DocEditorPlaceholder(record, autosaveDelayMs, this);
    layout->addWidget(m_editor);
    const NativeAppLanguage lang = NativeLocalization::currentLanguage();
    m_export = new FabButton(AppIcon::FileMd, WorkspaceCopy::t(L::exportMarkdown, lang), this);
    m_print = new FabButton(AppIcon::Printer, WorkspaceCopy::t(L::printDoc, lang), this);
    connect(m_export, &QAbstractButton::clicked, this, [this] { emit exportMarkdownRequested(m_record); });
    connect(m_print, &QAbstractButton::clicked, this, [this] { emit printRequested(m_record); });
    placeButtons();
}

void DocDetailView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}

void DocDetailView::placeButtons()
{
    // The circles sit 16 px from the right and bottom edges, 8 px apart, over the editor.
    const int top = height() - fabMargin - fabSide - 2;
    const int printLeft = width() - fabMargin - fabSide - 6;
    const int exportLeft = printLeft - fabSpacing - fabSide;
    m_print->move(printLeft, top);
    m_export->move(exportLeft, top);
    m_export->raise();
    m_print->raise();
}
