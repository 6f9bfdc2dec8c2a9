/*
 * Builds a menu button, the list it opens and the rows in that list. A click on the button flips
 * the open state, which the panel alone holds. Rows added through the button go into the menu's
 * layout, and the panel is then asked to lay itself out again. A chosen row finds its enclosing
 * panel, runs its action and dismisses the panel. Measuring and painting a row share one text
 * width, and the arrow keys walk the layout's order with wraparound.
 */
#include "ProductDropdown.h"
#include "ButtonLabel.h"

#include "AppIconView.h"
#include "DropdownPanel.h"
#include "DS.h"
#include "Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

namespace {
constexpr qreal kRowMinHeight = 32;
constexpr qreal kRowVPadding = 8;
constexpr qreal kCheckSize = 16;
constexpr qreal kIconSize = 16;
constexpr qreal kSpacing = 8;

// Return and Enter on a menu button open its list as a click does (Space is the button's own).
class ReturnClicks : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true keeps the key from the button, also for auto-repeats and a disabled button,
    // so holding Return does not toggle the list again and again. Install the filter on a
    // QAbstractButton only, as the cast to it is unchecked.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the numeric keypad carries KeypadModifier, so that one is allowed; Shift+Return
        // or Ctrl+Return is left to the button.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & ~Qt::KeypadModifier)
            return false;
        auto *button = static_cast<QAbstractButton *>(watched);
        if (button->isEnabled() && !key->isAutoRepeat())
            button->click();
        return true;
    }
};
} // namespace

DropdownRow::DropdownRow(const QString &title, std::function<void()> action, QWidget *parent)
    : KitButton(parent), m_action(std::move(action))
{
    setText(buttonLabel(title));
    setFont(DS::font(13));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The action may close or rebuild the menu; the dropdown is found before it runs.
        QPointer<DropdownPanel> panel = DropdownPanel::containing(this);
        if (m_action)
            m_action();
        // The guarded pointer turns null if the action deleted the panel, and dismiss() is then
        // skipped.
        if (panel)
            panel->dismiss();
    });
}

void DropdownRow::setChoice(bool selected)
{
    m_selected = selected;
    update();
}

void DropdownRow::setDestructive(bool destructive)
{
    m_destructive = destructive;
    update();
}

void DropdownRow::setIcon(std::optional<AppIcon> icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

void DropdownRow::setCompact(bool compact)
{
    m_compact = compact;
    updateGeometry();
    update();
}

void DropdownRow::setTitle(const QString &title)
{
    setText(buttonLabel(title));
    updateGeometry();
    update();
}

// Selection outranks hover for the background, and destructive outranks selected for the text: a
// selected destructive row under the pointer gets danger text on actionMuted. A disabled row
// ignores hover and is drawn at half opacity.
DropdownRow::Look DropdownRow::look(bool destructive, bool selected, bool hoverOrFocus, bool enabled, bool dark)
{
    Look l;
    l.text = destructive ? DS::danger().resolve(dark) : selected ? DS::action().resolve(dark) : DS::ink().resolve(dark);
    if (selected)
        l.background = DS::actionMuted().resolve(dark);
    else if (hoverOrFocus && enabled)
        l.background = DS::hover().resolve(dark);
    else
        l.background = Qt::transparent;
    l.opacity = enabled ? 1.0 : 0.5;
    return l;
}

// Room left for the title once padding, icon and check mark are taken off. A 200 px row that is
// not compact, with icon and check, leaves 200 − 16 − 24 − 24 = 136. The floor of 1 keeps a very
// narrow row from wrapping in a zero or negative width.
qreal DropdownRow::textWidth(qreal rowWidth) const
{
    qreal w = rowWidth - 2 * padding();
    if (m_icon)
        w -= kIconSize + kSpacing;
    if (m_selected)
        w -= kCheckSize + kSpacing;
    return qMax<qreal>(w, 1);
}

QSize DropdownRow::sizeHint() const
{
    const QFontMetricsF fm(font());
    qreal w = fm.horizontalAdvance(shownText()) + 2 * padding();
    if (m_icon)
        w += kIconSize + kSpacing;
    if (m_selected)
        w += kCheckSize + kSpacing;
    return {qCeil(w), qCeil(qMax(kRowMinHeight, fm.height() + 2 * kRowVPadding))};
}

QSize DropdownRow::minimumSizeHint() const
{
    return {0, int(kRowMinHeight)};
}

int DropdownRow::heightForWidth(int width) const
{
    const QFontMetricsF fm(font());
    // The wrap flag and text width match those in paintEvent, so the height fits the lines drawn
    // there; 1e6 leaves wrapped text free to grow downwards. Text 40 high gives 40 + 16 = 56, and
    // text up to 16 high gives the minimum of 32.
    const QRectF r = fm.boundingRect(QRectF(0, 0, textWidth(width), 1e6), Qt::TextWordWrap, shownText());
    return qCeil(qMax(kRowMinHeight, r.height() + 2 * kRowVPadding));
}

void DropdownRow::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    const Look l = look(m_destructive, m_selected, isHovering() || hasFocus(), isEnabled(), dark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(l.opacity);
    const QRectF r(rect());
    const qreal radius = m_compact ? 6 : 8;
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    if (l.background.alpha() > 0)
        p.fillPath(shape, l.background);
    qreal x = padding();
    if (m_icon) {
        IconRenderer::paint(p, QRectF(x, 0, kIconSize, r.height()), *m_icon, kIconSize, l.text);
        x += kIconSize + kSpacing;
    }
    p.setPen(l.text);
    p.setFont(font());
    p.drawText(QRectF(x, kRowVPadding, textWidth(r.width()), r.height() - 2 * kRowVPadding),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, shownText());
    if (m_selected) {
        IconRenderer::paint(p, QRectF(r.width() - padding() - kCheckSize, 0, kCheckSize, r.height()), AppIcon::Check,
                            kCheckSize, DS::action().resolve(dark));
    }
}

void DropdownRow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (isEnabled())
            click();
        event->accept();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (auto *menu = qobject_cast<DropdownMenuContent *>(parentWidget())) {
            menu->moveFocus(this, event->key() == Qt::Key_Down ? 1 : -1);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    KitButton::keyPressEvent(event);
}

void DropdownRow::focusInEvent(QFocusEvent *event)
{
    KitButton::focusInEvent(event);
    update();
}

void DropdownRow::focusOutEvent(QFocusEvent *event)
{
    KitButton::focusOutEvent(event);
    update();
}

DropdownMenuContent::DropdownMenuContent(bool compact, QWidget *parent) : QWidget(parent), m_compact(compact)
{
    m_layout = new QVBoxLayout(this);
    const int pad = compact ? 6 : 4;
    m_layout->setContentsMargins(pad, pad, pad, pad);
    m_layout->setSpacing(0);
}

void DropdownMenuContent::addRow(DropdownRow *row)
{
    row->setCompact(m_compact);
    m_layout->addWidget(row);
}

void DropdownMenuContent::addWidget(QWidget *widget)
{
    m_layout->addWidget(widget);
}

void DropdownMenuContent::addDivider()
{
    m_layout->addWidget(new DropdownDivider(this));
}

DropdownDivider::DropdownDivider(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dropdownDivider"));
    setFixedHeight(9);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DropdownDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Integer division puts the line at y 4 of 9, with 4 px free above and below.
    p.fillRect(QRectF(8, height() / 2, width() - 16, 1), DS::line().current());
}

QList<DropdownRow *> DropdownMenuContent::rows() const
{
    return findChildren<DropdownRow *>(Qt::FindDirectChildrenOnly);
}

// Takes the order from the layout, not from the list of children, and skips disabled rows,
// dividers and other widgets.
bool DropdownMenuContent::moveFocus(DropdownRow *from, int delta)
{
    QList<DropdownRow *> focusable;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto *row = qobject_cast<DropdownRow *>(m_layout->itemAt(i)->widget()); row && row->isEnabled())
            focusable.append(row);
    }
    if (focusable.isEmpty())
        return false;
    const int at = focusable.indexOf(from);
    // Adding the size before the remainder keeps it from going negative: with 3 rows, Up from 0
    // gives (0 − 1 + 3) % 3 = 2, and Down from 2 gives 0. A null or unlisted `from` starts at the
    // first row going down and at the last going up.
    const int next = at < 0 ? (delta > 0 ? 0 : focusable.size() - 1) : (at + delta + focusable.size()) % focusable.size();
    focusable[next]->setFocus(delta > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

int DropdownMenuContent::heightForWidth(int width) const
{
    return m_layout->heightForWidth(width);
}

void DropdownMenuContent::keyPressEvent(QKeyEvent *event)
{
    // Rows in this menu consume their own arrows, so here no row is the starting point and null
    // picks an end of the list.
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        moveFocus(nullptr, event->key() == Qt::Key_Down ? 1 : -1);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DropdownMenuContent::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintDropdownSurface(p, QRectF(rect()), !m_compact);
}

ProductDropdown::ProductDropdown(qreal width, qreal panelGap, bool centeredAbove, QWidget *parent)
    : KitButton(parent), m_centeredAbove(centeredAbove)
{
    m_menu = new DropdownMenuContent(centeredAbove);
    DropdownPanel::Options o;
    o.width = width;
    o.hasWindowShadow = true;
    o.maxHeight = 256;
    o.gap = panelGap;
    o.centeredAbove = centeredAbove;
    o.drawsSurfaceShadow = centeredAbove;
    o.takesKey = true;
    m_panel = new DropdownPanel(this, m_menu, o, this);
    // Relayed from the panel rather than emitted in setPresented, since a row can dismiss the
    // panel without going through this button.
    connect(m_panel, &DropdownPanel::presentedChanged, this, &ProductDropdown::presentedChanged);
    connect(this, &QAbstractButton::clicked, this, [this] { setPresented(!isPresented()); });
    installEventFilter(new ReturnClicks(this));
    // Made empty here because setLabel() adds to it without checking that it exists.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Replaces the trigger's face; `label` must not be null. The old one is deleted only once control
// returns to the event loop.
void ProductDropdown::setLabel(QWidget *label)
{
    if (m_label)
        m_label->deleteLater();
    m_label = label;
    // Mouse events pass through the label to the button, so clicks count across the whole face.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout()->addWidget(label);
    updateGeometry();
}

DropdownRow *ProductDropdown::addRow(const QString &title, std::function<void()> action)
{
    auto *row = new DropdownRow(title, std::move(action));
    addRow(row);
    return row;
}

DropdownRow *ProductDropdown::addChoice(const QString &title, bool selected, std::function<void()> action)
{
    DropdownRow *row = addRow(title, std::move(action));
    row->setChoice(selected);
    return row;
}

// The other overload and addChoice() both end here. A row put straight into menu() does not
// trigger this relayout.
void ProductDropdown::addRow(DropdownRow *row)
{
    m_menu->addRow(row);
    m_panel->relayout();
}

bool ProductDropdown::isPresented() const
{
    return m_panel->isPresented();
}

void ProductDropdown::setPresented(bool presented)
{
    m_panel->setPresented(presented);
}

QSize ProductDropdown::sizeHint() const
{
    return m_label ? m_label->sizeHint() : QSize(32, 32);
}

void ProductDropdown::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    paintFocusRing(p, shape);
}
