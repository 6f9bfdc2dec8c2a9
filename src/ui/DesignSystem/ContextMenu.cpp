/*
 * Opens a list of entries as a dropdown panel when its target widget gets a right press, or when
 * openAt or openOver is called. An event filter on the target catches the press, and openAt builds
 * a new panel of rows and dividers from the stored entries and presents it at that point. A picked
 * row first dismisses the panel and then runs its own copy of the entry's action. A closed panel
 * deletes itself, so each opening starts from the entries as they stand then.
 */
#include "ContextMenu.h"
#include "ButtonLabel.h"

#include "AppIconView.h"
#include "DropdownPanel.h"
#include "DS.h"
#include "ProductDropdown.h"
#include "Shadow.h"
#include "Theme.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

// Not necessarily unique: two entries alike in title, icon and destructive flag give the same
// string, whatever their actions do.
QString QuorrelMenuItem::id() const
{
    return title + u'-' + AppIcons::caseName(icon) + u'-' + (destructive ? u"true" : u"false");
}

DropdownRow *QuorrelMenuItem::button() const
{
    // The row is created without a parent, so the caller has to place it or delete it.
    auto *row = new DropdownRow(title, action);
    row->setIcon(icon);
    row->setDestructive(destructive);
    row->setEnabled(!disabled);
    return row;
}

QuorrelContextMenuItemRow::QuorrelContextMenuItemRow(const QuorrelMenuItem &item, std::function<void()> onPick,
                                                     QWidget *parent)
    : KitButton(parent), m_item(item)
{
    setText(buttonLabel(item.title));
    setFont(DS::cardMeta());
    setFocusPolicy(Qt::StrongFocus);
    setEnabled(!item.disabled);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A mouse click, Space and the click() call in keyPressEvent all arrive here, so an entry is
    // picked in one place.
    connect(this, &QAbstractButton::clicked, this, [onPick = std::move(onPick)] { onPick(); });
}

void QuorrelContextMenuItemRow::keyPressEvent(QKeyEvent *event)
{
    // The arrows walk the entries as buttons do; Return or Enter chooses the one reached, as a
    // menu's entry is chosen (Space is the button's own).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & ~Qt::KeypadModifier)) {
        // Enter on the numeric keypad carries KeypadModifier, which is why that modifier alone is
        // let through. Auto-repeat is swallowed without a click, so a key held down does not pick
        // an entry again and again.
        if (isEnabled() && !event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    KitButton::keyPressEvent(event);
}

QuorrelContextMenuItemRow::Look QuorrelContextMenuItemRow::look(bool destructive, bool hovering, bool disabled, bool dark)
{
    Look l;
    // A disabled entry never lights up. A destructive one keeps its danger colour even then, and
    // only the opacity shows that it is disabled.
    const bool hot = hovering && !disabled;
    l.foreground = destructive ? DS::danger().resolve(dark) : hot ? DS::ink().resolve(dark) : DS::secondary().resolve(dark);
    l.background = !hot ? QColor(Qt::transparent)
                        : destructive ? DS::dangerMuted().resolve(dark) : DS::hover().resolve(dark);
    l.opacity = disabled ? 0.45 : 1.0;
    return l;
}

QSize QuorrelContextMenuItemRow::sizeHint() const
{
    const QFontMetricsF fm(font());
    // The sum matches the 40 px that paintEvent keeps free: 8 before the icon, 16 for it, 8 after
    // it and 8 at the end. A 100 px title asks for 140 and gets a 100 px text rectangle, so it is
    // not elided.
    return {qCeil(16 + 8 + fm.horizontalAdvance(shownText()) + 16), 34};
}

void QuorrelContextMenuItemRow::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    // Keyboard focus counts as hovering, so the entry reached with the arrows is highlighted like
    // the one under the pointer.
    const Look l = look(m_item.destructive, isHovering() || hasFocus(), !isEnabled(), dark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(l.opacity);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    if (l.background.alpha() > 0)
        p.fillPath(shape, l.background);
    IconRenderer::paint(p, QRectF(8, 0, 16, height()), m_item.icon, 16, l.foreground);
    p.setPen(l.foreground);
    p.setFont(font());
    const QRectF textRect(8 + 16 + 8, 0, width() - 8 - 16 - 8 - 8, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(font()).elidedText(shownText(), Qt::ElideRight, textRect.width()));
}

namespace {

// The menu's surface with its shadow, inside a 20 px margin that leaves the shadow room.
class ContextMenuPanel : public QWidget {
public:
    ContextMenuPanel()
    {
        auto *l = new QVBoxLayout(this);
        // 20 + 6 = 26 px: the surface is painted 20 px in from the widget's edge, and the rows
        // start 6 px inside the surface.
        const int m = int(QuorrelContextMenu::kShadowMargin) + 6;
        l->setContentsMargins(m, m, m, m);
        l->setSpacing(2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal m = QuorrelContextMenu::kShadowMargin;
        const QRectF surface = QRectF(rect()).adjusted(m, m, -m, -m);
        // The shadow goes first, so that the surface then covers the part of it that lies
        // underneath.
        ShadowPainter::paint(p, surface, 12, DS::shadowEmphasized());
        QPainterPath shape;
        shape.addRoundedRect(surface, 12, 12);
        p.fillPath(shape, DS::surface().current());
    }
};

// The hairline between two groups of entries, inset like the rows' text.
class ContextMenuDivider : public QWidget {
public:
    ContextMenuDivider()
    {
        setObjectName(QStringLiteral("contextMenuDivider"));
        setFixedHeight(9);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // With a height of 9 the integer division gives 4, leaving 4 px above and 4 px below the
        // line.
        p.fillRect(QRectF(8, height() / 2, width() - 16, 1), DS::line().current());
    }
};

} // namespace

// The menu is a child of its target and is destroyed with it. The target must not be null, as it
// is used at once.
QuorrelContextMenu::QuorrelContextMenu(QWidget *target, QList<QuorrelMenuItem> items)
    : QObject(target), m_target(target), m_items(std::move(items))
{
    // Under this policy Qt delivers right presses to the widget as mouse events instead of turning
    // them into a context menu request, and the event filter relies on that.
    target->setContextMenuPolicy(Qt::PreventContextMenu);
    target->installEventFilter(this);
}

void QuorrelContextMenu::setItems(QList<QuorrelMenuItem> items)
{
    // An open panel keeps the rows it was built with; the new entries show at the next opening.
    m_items = std::move(items);
}

bool QuorrelContextMenu::isOpen() const
{
    return m_panel && m_panel->isPresented();
}

QWidget *QuorrelContextMenu::buildPanel()
{
    auto *panel = new ContextMenuPanel;
    bool first = true;
    for (const QuorrelMenuItem &item : std::as_const(m_items)) {
        if (item.dividerAbove && !first)
            panel->layout()->addWidget(new ContextMenuDivider);
        first = false;
        // The row keeps a guarded pointer to the menu and a copy of the action, so the action can
        // still run when the menu is gone or its entries have been replaced.
        QPointer<QuorrelContextMenu> self(this);
        const std::function<void()> action = item.action;
        // The menu closes before the action runs, so an action that opens something new is not covered.
        panel->layout()->addWidget(new QuorrelContextMenuItemRow(item, [self, action] {
            if (self && self->m_panel)
                self->m_panel->dismiss();
            if (action)
                action();
        }));
    }
    return panel;
}

void QuorrelContextMenu::openAt(QPoint targetPoint)
{
    if (!m_target || m_items.isEmpty())
        return;
    // A second right press replaces the panel still open. The signal handler below may also ask
    // for its deletion, which is harmless, since repeated deleteLater() calls delete an object
    // once.
    if (m_panel) {
        m_panel->dismiss();
        m_panel->deleteLater();
    }
    QWidget *content = buildPanel();
    // The width includes both 26 px margins. A widest row of 240 px gives 240 + 52 = 292, while
    // rows up to 176 px stay at the minimum of 228.
    DropdownPanel::Options o;
    // Wide enough for its longest entry: a longer language must not cut an entry short.
    o.width = std::max<qreal>(kWidth, content->sizeHint().width());
    // The point is converted from the target's coordinates to those of its window.
    o.anchorPoint = QPointF(m_target->mapTo(m_target->window(), targetPoint));
    o.hasWindowShadow = false;
    // No height cap of its own: a menu shows all its entries whenever the window has the room, and only
    // a window too short for it makes the panel scroll.
    o.gap = 8;
    o.takesKey = true;
    m_panel = new DropdownPanel(m_target, content, o, this);
    // The handler holds the panel it was made for and not m_panel, so a late signal from a
    // replaced panel cannot delete its successor.
    QPointer<DropdownPanel> panel = m_panel;
    // Closing removes the panel, like the menu that is placed only while open.
    connect(m_panel, &DropdownPanel::presentedChanged, this, [panel](bool presented) {
        if (!presented && panel)
            panel->deleteLater();
    });
    m_panel->setPresented(true);
}

void QuorrelContextMenu::openOver(const QRect &entry)
{
    // Half the entry's size caps the inset, so the point stays within a small entry: 200 by 34
    // gives (24, 17).
    openAt(entry.topLeft() + QPoint(std::min(24, entry.width() / 2), std::min(24, entry.height() / 2)));
}

bool QuorrelContextMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_target)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            // The position is already in the target's own coordinates, as openAt expects.
            // Returning true keeps the press from the target, while other buttons pass through
            // untouched.
            openAt(mouse->position().toPoint());
            return true;
        }
    }
    return false;
}
