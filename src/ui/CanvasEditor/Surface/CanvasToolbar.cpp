/*
 * Builds and paints the floating bar and its buttons. Clicks go out to the CanvasEditorVM,
 * directly or through its zoomCommander callback. The state comes back through the view model's
 * signals to refresh(), which marks the active tool and rewrites the zoom figure; a click itself
 * changes neither. The bar paints its shadow, body and separators, and the buttons paint
 * themselves on top.
 */
#include "CanvasToolbar.h"

#include "CanvasText.h"
#include "DesignSystem/ViewUtilities.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/Theme.h"
#include "Texts/NativeLocalization.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

// Room around the bar's body for its shadow; the bar's geometry includes it.
constexpr int kShadowMargin = 8;

QString copyText(L key) { return WorkspaceCopy::t(key, NativeLocalization::currentLanguage()); }

} // namespace

CanvasToolButton::CanvasToolButton(AppIcon icon, const QString &help, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setFixedSize(30, 30);
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    // A click must not pull the keyboard focus onto the button.
    setFocusPolicy(Qt::NoFocus);
}

void CanvasToolButton::setActive(bool active)
{
    // refresh() calls this for all tools on each change, so buttons whose state stays the same
    // skip the repaint.
    if (m_active == active)
        return;
    m_active = active;
    update();
}

void CanvasToolButton::setLabel(const QString &label)
{
    m_label = label;
    // Must be the font paintEvent() draws with, or the text would not match its box. The label is
    // centred with 8 to spare on both sides: a 28 wide text gives a 44 wide button.
    const QFontMetrics metrics(CanvasText::viewFont(11, QFont::DemiBold));
    setFixedSize(metrics.horizontalAdvance(label) + 16, 26);
    update();
}

void CanvasToolButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CanvasToolButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CanvasToolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::shared().isDark();
    // A labelled button gets no background, even under the pointer. For icon buttons the active
    // colour wins over the hover colour.
    if (m_label.isEmpty() && (m_active || m_hovering)) {
        p.setPen(Qt::NoPen);
        p.setBrush((m_active ? DS::actionMuted() : DS::hover()).resolve(dark));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QColor ink = (m_active || m_hovering || !m_label.isEmpty() ? DS::ink() : DS::secondary()).resolve(dark);
    if (!m_label.isEmpty()) {
        QFont font = CanvasText::viewFont(11, QFont::DemiBold);
        font.setStyleStrategy(QFont::PreferAntialias);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(rect(), Qt::AlignCenter, m_label);
        return;
    }
    IconRenderer::paint(p, QRectF(rect()), m_icon, 15, ink);
}

CanvasToolbar::CanvasToolbar(CanvasEditorVM &vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    setAttribute(Qt::WA_TranslucentBackground);
    Kit::keepClearOfNotices(this);
    m_row = new QHBoxLayout(this);
    // The first 8 are room for the shadow and the other 6 are padding inside the painted body.
    m_row->setContentsMargins(kShadowMargin + 6, kShadowMargin + 6, kShadowMargin + 6, kShadowMargin + 6);
    m_row->setSpacing(2);
    // Ties the bar's size to its content, so it grows or shrinks by itself when the zoom label
    // changes width.
    m_row->setSizeConstraint(QLayout::SetFixedSize);

    struct ToolRow {
        CanvasEditorVM::Tool tool;
        AppIcon icon;
        L help;
    };
    using Tool = CanvasEditorVM::Tool;
    const QList<ToolRow> tools{{Tool::select, AppIcon::Cursor, L::canvasToolSelect},
                               {Tool::pan, AppIcon::Hand, L::canvasToolHand},
                               {Tool::sticky, AppIcon::Sticker, L::canvasToolSticker},
                               {Tool::text, AppIcon::TextAa, L::canvasToolText},
                               {Tool::pen, AppIcon::Edit, L::canvasToolPen},
                               {Tool::eraser, AppIcon::Eraser, L::canvasToolEraser},
                               {Tool::frame, AppIcon::FrameCorners, L::canvasToolFrame}};
    for (const ToolRow &row : tools) {
        const Tool tool = row.tool;
        // The lambda captures the tool by value because the table and its rows are gone once the
        // constructor ends.
        m_tools.insert(tool, add(row.icon, row.help, CanvasEditorVM::toolName(tool), [this, tool] { m_vm.setTool(tool); }));
    }
    addSeparator();
    auto zoom = [this](CanvasEditorVM::ZoomCommand command) {
        // The callback is looked up at click time, so it may be set or replaced after the bar is
        // built. While it is unset, the zoom buttons do nothing but return the focus.
        if (m_vm.zoomCommander)
            m_vm.zoomCommander(command);
    };
    add(AppIcon::Crosshair, L::canvasZoomSelection, QStringLiteral("zoomSelection"),
        [zoom] { zoom(CanvasEditorVM::ZoomCommand::selection()); });
    add(AppIcon::Undo, L::canvasUndo, QStringLiteral("undo"), [this] { m_vm.undo(); });
    add(AppIcon::Redo, L::canvasRedo, QStringLiteral("redo"), [this] { m_vm.redo(); });
    addSeparator();
    add(AppIcon::Minus, L::graphZoomOut, QStringLiteral("zoomOut"),
        [zoom] { zoom(CanvasEditorVM::ZoomCommand::step(1 / 1.1)); });
    // The icon is just a starting value: refresh() puts the percentage in its place before the
    // constructor ends. The button must exist by then, as refresh() uses m_zoom without a check.
    m_zoom = add(AppIcon::Fit, L::canvasZoomFit, QStringLiteral("zoomReset"),
                 [zoom] { zoom(CanvasEditorVM::ZoomCommand::reset()); });
    add(AppIcon::Plus, L::graphZoomIn, QStringLiteral("zoomIn"), [zoom] { zoom(CanvasEditorVM::ZoomCommand::step(1.1)); });
    add(AppIcon::Fit, L::canvasZoomFit, QStringLiteral("zoomFit"), [zoom] { zoom(CanvasEditorVM::ZoomCommand::fit()); });

    connect(&m_vm, &CanvasEditorVM::toolChanged, this, &CanvasToolbar::refresh);
    connect(&m_vm, &CanvasEditorVM::zoomPercentChanged, this, &CanvasToolbar::refresh);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    refresh();
}

// Creates a button owned by the bar and appends it to the row, so the order of calls is the order
// on screen. The name is what button() searches for.
CanvasToolButton *CanvasToolbar::add(AppIcon icon, L help, const QString &name, std::function<void()> action)
{
    auto *button = new CanvasToolButton(icon, copyText(help), this);
    button->setObjectName(name);
    // Remembers which text was used, so that changeEvent() can look it up again in another
    // language.
    button->setProperty("helpKey", int(help));
    connect(button, &QAbstractButton::clicked, this, [this, action] {
        action();
        // Comes after the action, so the surface has the last word on the focus even if the action
        // moved it.
        if (m_vm.focusCommander)
            m_vm.focusCommander();
    });
    m_row->addWidget(button, 0, Qt::AlignVCenter);
    return button;
}

void CanvasToolbar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // Separators are plain widgets and are not matched here. The zoom figure is a number and
        // needs no new text; its tooltip is renewed like the others.
        for (CanvasToolButton *button : findChildren<CanvasToolButton *>(Qt::FindDirectChildrenOnly)) {
            const QVariant key = button->property("helpKey");
            if (!key.isValid()) continue;
            const QString help = copyText(L(key.toInt()));
            button->setToolTip(help);
            button->setAccessibleName(help);
        }
    }
    QWidget::changeEvent(event);
}

void CanvasToolbar::addSeparator()
{
    auto *line = new QWidget(this);
    line->setFixedSize(9, 18); // 1 wide, padded 4 on both sides; painted by the bar
    // All separators share this name, by which paintEvent() finds them; the widget itself just
    // reserves space.
    line->setObjectName(QStringLiteral("separator"));
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->addWidget(line, 0, Qt::AlignVCenter);
}

void CanvasToolbar::refresh()
{
    // A current tool that has no button here leaves all of them inactive.
    for (auto it = m_tools.cbegin(); it != m_tools.cend(); ++it)
        it.value()->setActive(m_vm.tool() == it.key());
    m_zoom->setLabel(QStringLiteral("%1%").arg(m_vm.zoomPercent()));
    update();
}

void CanvasToolbar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::shared().isDark();
    const QRectF body = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    ShadowPainter::paint(p, body, 12, ShadowToken{QColor(0, 0, 0, int(0.045 * 255)), 6, 2});
    p.setBrush(DS::surface().resolve(dark));
    p.setPen(QPen(DS::lineStrong().resolve(dark), 1));
    // Half a pixel inwards, the 1 wide outline falls within the body's edge instead of straddling
    // it.
    p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(DS::line().resolve(dark));
    for (QWidget *line : findChildren<QWidget *>(QStringLiteral("separator")))
        p.drawRect(QRectF(line->geometry().center().x(), line->geometry().top(), 1, 18));
}
