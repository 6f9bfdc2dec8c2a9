#include "ToastOverlay.h"

#include "DesignSystem/ViewUtilities.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/PartText.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceVM.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {

QFont undoFont()
{
    return DS::font(12, GeneratedFontWeights::semibold);
}

// The green dot in front of the text.
class ToastDot : public QWidget {
public:
    explicit ToastDot(QWidget *parent) : QWidget(parent) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DS::success().current());
        p.drawEllipse(QRectF(rect()));
    }
};

} // namespace

ToastUndoButton::ToastUndoButton(const QString &title, QWidget *parent) : KitButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &KitButton::hoveringChanged, this, qOverload<>(&QWidget::update));
}

ToastUndoButton::Look ToastUndoButton::look(bool hovering, bool dark)
{
    if (hovering)
        return {DS::surface().resolve(dark), DS::action().resolve(dark)};
    return {DS::action().resolve(dark), DS::actionMuted().resolve(dark)};
}

QSize ToastUndoButton::sizeHint() const
{
    const QFontMetricsF fm(undoFont());
    return {qCeil(fm.horizontalAdvance(text())) + 16, qMax(28, qCeil(fm.height()))};
}

void ToastUndoButton::paintEvent(QPaintEvent *)
{
    const Look l = look(isHovering(), Theme::shared().isDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(shape, l.background);
    p.setFont(undoFont());
    p.setPen(l.text);
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
    paintFocusRing(p, shape);
}

ToastOverlay::ToastOverlay(WorkspaceVM &vm, QWidget *host) : QWidget(host), m_vm(vm), m_host(host)
{
    setObjectName(QStringLiteral("ToastOverlay"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    row->addWidget(new ToastDot(this), 0, Qt::AlignVCenter);
    m_text = new PartText(DS::font(12), DS::ink(), this);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    m_undo = new ToastUndoButton(WorkspaceCopy::t(L::undo, NativeLocalization::currentLanguage()), this);
    row->addWidget(m_undo, 0, Qt::AlignVCenter);
    connect(m_undo, &QAbstractButton::clicked, this, [this] { m_vm.undoDelete(); });
    // A bar it keeps clear of may appear or move while it shows (a new canvas loads after its notice).
    connect(&NoticeClearance::shared(), &NoticeClearance::barsChanged, this, [this] {
        if (m_host && isVisibleTo(m_host))
            place();
    }, Qt::QueuedConnection);

    m_shadow = new ShadowUnderlay(this);
    m_shadow->setCornerRadius(8);
    m_shadow->setToken(ShadowToken{QColor(0, 0, 0, qRound(255 * 0.14)), 20, 12});

    if (host)
        host->installEventFilter(this);
    connect(&m_vm, &WorkspaceVM::toastChanged, this, &ToastOverlay::refresh);
    connect(&m_vm, &WorkspaceVM::toastUndoRecordChanged, this, &ToastOverlay::refresh);
    refresh();
}

void ToastOverlay::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        const QString title = WorkspaceCopy::t(L::undo, NativeLocalization::currentLanguage());
        m_undo->setText(title);
        m_undo->setAccessibleName(title);
        m_undo->updateGeometry();
        refresh();
    }
    QWidget::changeEvent(event);
}

QString ToastOverlay::text() const
{
    return isVisibleTo(parentWidget()) ? m_text->text() : QString();
}

QSize ToastOverlay::sizeHint() const
{
    QSize s = QWidget::sizeHint();
    return {s.width(), qMax(40, s.height())};
}

void ToastOverlay::refresh()
{
    // An empty text means no toast, whatever undo record is still set.
    const QString text = m_vm.toast();
    m_text->setText(text);
    m_undo->setVisible(m_vm.toastUndoRecord().has_value());
    setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        // A notice may be raised while the window takes itself apart (an editor closing reports what it
        // could not store): looking at the bars it keeps clear of waits for the next turn, when the window is
        // either whole or gone, and this notice with it.
        place(false);
        QMetaObject::invokeMethod(this, [this] { place(); }, Qt::QueuedConnection);
        raise();
    }
}

void ToastOverlay::place(bool keepClearOfBars)
{
    if (!m_host)
        return;
    layout()->activate();
    const QSize hint = sizeHint();
    const int width = qMin(hint.width(), qMax(0, m_host->width() - 2 * kTrailingMargin));
    const QRect r(m_host->width() - kTrailingMargin - width, m_host->height() - kBottomMargin - hint.height(), width,
                  hint.height());
    QRect placed = QStyle::visualRect(layoutDirection(), m_host->rect(), r);
    // A floating bar below (a canvas's tools, zoom and fit) keeps its buttons: the notice stands above it.
    const QList<QWidget *> bars = keepClearOfBars ? NoticeClearance::shared().bars() : QList<QWidget *>();
    for (const QWidget *bar : bars) {
        if (!m_host->isAncestorOf(bar) || !bar->isVisibleTo(m_host))
            continue;
        const QRect body = bar->childrenRect().translated(bar->mapTo(m_host, QPoint()));
        if (body.intersects(placed) && body.top() - kGap - placed.height() >= 0)
            placed.moveBottom(body.top() - kGap - 1);
    }
    setGeometry(placed);
}

void ToastOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(shape, DS::surface().current());
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.strokePath(outline, QPen(DS::lineStrong().current(), 1));
}

bool ToastOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize && isVisibleTo(m_host))
        place();
    // Something raised over the window's children later (a column, a panel) must not cover the toast.
    if (watched == m_host && event->type() == QEvent::ChildAdded && isVisibleTo(m_host))
        raise();
    return QWidget::eventFilter(watched, event);
}
