/*
 * Implements a drop-down choice control that paints itself: a trigger button, a menu hosted by a
 * dropdown panel, and one widget in a scroll area that draws the option rows. The select holds the
 * options, the selection and the highlight; the menu and the rows keep only pointers back and read
 * that state when they need it. Pointer and keyboard input ends in setHighlighted() or choose(),
 * and choose() stores the value, closes the list and returns focus to the trigger. Row geometry is
 * computed in one place and shared by painting, hit testing, scrolling and the accessibility
 * interfaces, so these agree.
 */
#include "SettingsSelect.h"

#include "AppIconView.h"
#include "DS.h"
#include "PaintedPartAccessible.h"
#include "DropdownPanel.h"
#include "ScrollHelpers.h"
#include "Theme.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHash>
#include <QPointer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtMath>

namespace {
constexpr int kRowMin = 32;
constexpr int kListPadding = 4;
// The select's constructor gives the panel the same limit as a literal 256, so the two numbers
// have to change together.
constexpr int kMaxHeight = 256;
constexpr qreal kCheck = 16;

// Measuring and painting both take this font; if they differed, labels would wrap differently from
// the heights reserved for them.
QFont rowFont()
{
    return DS::font(13);
}
} // namespace

// The rows, drawn in one widget inside the list's scroll area.
class SettingsSelectRows : public QWidget {
public:
    explicit SettingsSelectRows(SettingsSelectMenu *menu);

    SettingsSelect *select() const { return m_menu->m_select; }

    // Compares values, not indexes, so options with equal values all show as selected, while
    // selectedIndex() reports the first of them.
    bool isSelected(int i) const { return select()->options().value(i).value == select()->selection(); }

    // A row is inset by the list padding on both sides and its text by 8 more on each side; a
    // selected row also gives up 24 for the check mark and its gap. At a width of 188 that leaves
    // 164, or 140 when selected.
    qreal labelWidth(int i) const { return width() - 2 * kListPadding - 16 - (isSelected(i) ? kCheck + 8 : 0); }

    // The label is wrapped at its width in a rectangle tall enough not to limit it, then 8 is
    // added above and below. The lower bound of 1 keeps the rectangle usable before the widget has
    // a real width. Because the selected label is narrower, a row's height can change with the
    // selection.
    int rowHeight(int i) const
    {
        const QFontMetricsF fm(rowFont());
        const QRectF r = fm.boundingRect(QRectF(0, 0, qMax<qreal>(labelWidth(i), 1), 1e6), Qt::TextWordWrap,
                                         select()->options().value(i).label);
        return qMax(kRowMin, qCeil(r.height()) + 16);
    }

    // Rows have no stored positions: the top is the padding plus the heights of the rows before
    // it. With heights 32, 48 and 32, row 2 starts at 4 + 32 + 48 = 84.
    QRect rowRect(int index) const
    {
        int y = kListPadding;
        for (int i = 0; i < index; ++i)
            y += rowHeight(i);
        return QRect(kListPadding, y, width() - 2 * kListPadding, rowHeight(index));
    }

    int contentHeight() const
    {
        int h = 2 * kListPadding;
        for (int i = 0; i < select()->options().size(); ++i)
            h += rowHeight(i);
        return h;
    }

    // Gives -1 for a point in the padding or outside the rows, which the mouse handlers take as no
    // row.
    int rowAt(QPoint p) const
    {
        for (int i = 0; i < select()->options().size(); ++i) {
            if (rowRect(i).contains(p))
                return i;
        }
        return -1;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(rowFont());
        const auto &options = select()->options();
        for (int i = 0; i < options.size(); ++i) {
            const QRectF r = rowRect(i);
            const bool selected = isSelected(i);
            QColor bg = Qt::transparent;
            // Selection wins over the highlight, so the chosen row keeps its colour while the
            // pointer or keyboard is on it.
            if (selected)
                bg = DS::actionMuted().resolve(dark);
            else if (i == select()->highlighted())
                bg = DS::hover().resolve(dark);
            if (bg.alpha() > 0) {
                QPainterPath shape;
                shape.addRoundedRect(r, 8, 8);
                p.fillPath(shape, bg);
            }
            p.setPen((selected ? DS::action() : DS::ink()).resolve(dark));
            // The inset and width repeat what rowHeight() measured with; changing one side alone
            // would clip or misplace wrapped labels.
            p.drawText(QRectF(r.left() + 8, r.top() + 8, labelWidth(i), r.height() - 16),
                       Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, options[i].label);
            if (selected)
                IconRenderer::paint(p, QRectF(r.right() - 8 - kCheck, r.top(), kCheck, r.height()), AppIcon::Check,
                                    kCheck, DS::action().resolve(dark));
        }
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Leaving a row changes nothing: the highlight stays on the last row hovered.
        const int i = rowAt(event->position().toPoint());
        if (i >= 0)
            select()->setHighlighted(i);
    }

    // The row under the pointer at release is the one chosen, whichever row was pressed. Releasing
    // outside the rows chooses nothing.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const int i = rowAt(event->position().toPoint());
        if (i >= 0 && event->button() == Qt::LeftButton)
            select()->choose(i);
    }

    // The rows hold the menu's keyboard (they are the list a screen reader is in); its keys are the menu's.
    void keyPressEvent(QKeyEvent *event) override { m_menu->keyPressEvent(event); }
    // The highlight is set before the list opens, when announceHighlight() stays silent because
    // the rows lack focus. Announcing it again here lets a screen reader hear the starting row.
    void focusInEvent(QFocusEvent *event) override
    {
        QWidget::focusInEvent(event);
        m_menu->announceHighlight();
    }

private:
    SettingsSelectMenu *m_menu;
};

namespace {

// One option of the open list to screen readers and tests: a list item named by its label,
// selected when it is the chosen option, focused while it is the highlighted one, chosen by
// its press action as a click chooses it.
class SettingsSelectRowInterface : public PressablePartInterface<SettingsSelectRows> {
public:
    SettingsSelectRowInterface(SettingsSelectRows *rows, int index) : PressablePartInterface(rows), m_index(index) {}

    // The index is checked against the current options because setOptions() can shorten the list
    // while a screen reader still holds this interface.
    bool isValid() const override { return m_owner && m_index < m_owner->select()->options().size(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? m_owner->select()->options().at(m_index).label : QString();
    }
    // Accessibility clients expect screen coordinates, so the row's own rectangle is mapped to
    // global ones.
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_owner->rowRect(m_index);
        return QRect(m_owner->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = m_owner->isSelected(m_index);
        s.focusable = true;
        s.focused = m_owner->select()->highlighted() == m_index;
        if (!m_owner->isVisible())
            s.invisible = true;
        return s;
    }
    void press() override { m_owner->select()->choose(m_index); }

private:
    int m_index;
};

// The painted rows as a list whose children are the options.
class SettingsSelectRowsInterface : public QAccessibleWidget {
public:
    explicit SettingsSelectRowsInterface(SettingsSelectRows *rows) : QAccessibleWidget(rows, QAccessible::List) {}

    // The cast holds because rowsFactory() creates this interface only for a widget it has
    // identified as the rows.
    SettingsSelectRows *rows() const { return static_cast<SettingsSelectRows *>(widget()); }
    // The list is named as its select is ("Theme").
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? rows()->select()->accessibleName() : QAccessibleWidget::text(t);
    }
    int childCount() const override { return int(rows()->select()->options().size()); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return m_rowIds.part(index, [&] { return new SettingsSelectRowInterface(rows(), index); });
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return m_rowIds.keyOf(child).value_or(-1);
    }
    // The point arrives in screen coordinates; one over the padding yields no child.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const int index = rows()->rowAt(rows()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }

private:
    mutable PaintedParts<int> m_rowIds;
};

// Returning null for other objects lets Qt go on to its other factories. The dynamic cast is what
// tells the rows apart from plain widgets with the same class name.
QAccessibleInterface *rowsFactory(const QString &className, QObject *object)
{
    // The rows widget has no meta-object of its own: it is met under QWidget's class name.
    if (className == QLatin1String("QWidget") && object && object->isWidgetType())
        if (auto *rows = dynamic_cast<SettingsSelectRows *>(static_cast<QWidget *>(object)))
            return new SettingsSelectRowsInterface(rows);
    return nullptr;
}

} // namespace

SettingsSelectRows::SettingsSelectRows(SettingsSelectMenu *menu) : m_menu(menu)
{
    // Without tracking, moves would arrive only while a button is held and the highlight would not
    // follow a hovering pointer.
    setMouseTracking(true);
    installAccessibleFactoryOnce(rowsFactory);
}

SettingsSelectMenu::SettingsSelectMenu(SettingsSelect *select) : m_select(select)
{
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1); // the border stays visible around the rows
    m_scroll = new QScrollArea;
    // The bars are hidden but still hold the scroll position and range, which scrollToRow() uses.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rows = new SettingsSelectRows(this);
    m_rows->setFocusPolicy(Qt::StrongFocus);
    // Focus given to the menu lands on the rows, which pass their keys back to the menu.
    setFocusProxy(m_rows);
    m_scroll->setWidget(m_rows);
    // This has to follow setWidget(), which turns background filling on for the widget it
    // receives.
    m_rows->setAutoFillBackground(false); // the rows stand on the menu's rounded face
    m_scroll->setWidgetResizable(false);
    layout->addWidget(m_scroll);
    m_thumb = new ScrollThumb(this);
    m_thumb->watch(m_scroll);
}

// The thumb is outside the layout, so it is placed by hand: a strip 7 wide, 1 from the right edge,
// raised above the scroll area.
void SettingsSelectMenu::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_thumb->setGeometry(width() - 8, 4, 7, height() - 8);
    m_thumb->raise();
}

// Counts each row at its minimum height: 3 options give 3 × 32 + 8 = 104, while 8 would give 264
// and are held to 256.
int SettingsSelectMenu::frameHeight(int count)
{
    return qMin(kRowMin * count + 2 * kListPadding, kMaxHeight);
}

QSize SettingsSelectMenu::sizeHint() const
{
    return {qMax(160, int(m_select->selectorWidth())), frameHeight(int(m_select->options().size()))};
}

int SettingsSelectMenu::heightForWidth(int) const
{
    return frameHeight(int(m_select->options().size()));
}

QRect SettingsSelectMenu::rowRect(int index) const
{
    return m_rows->rowRect(index);
}

void SettingsSelectMenu::relayoutRows()
{
    // Before the first layout the viewport may have no width yet; the menu's own width stands in
    // for it.
    const int w = m_scroll->viewport()->width() > 0 ? m_scroll->viewport()->width() : width();
    // contentHeight() is evaluated before this resize takes effect, so the height still belongs to
    // the old width. The second resize measures again at the new one, so both calls are needed.
    m_rows->resize(w, m_rows->contentHeight());
    // With the scroll bar the rows get narrower and may wrap again.
    m_rows->resize(m_scroll->viewport()->width(), m_rows->contentHeight());
    m_rows->update();
}

void SettingsSelectMenu::scrollToRow(int index)
{
    if (index < 0 || index >= m_select->options().size())
        return;
    // The row's rectangle and the scroll range depend on the size of the rows, so they are laid
    // out before either is read.
    relayoutRows();
    // The least scrolling that shows the row with the list's padding around it.
    const QRect r = m_rows->rowRect(index).adjusted(0, -kListPadding, 0, kListPadding);
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int viewport = m_scroll->viewport()->height();
    // QRect's bottom is inclusive, hence the + 1. With rows of 32 and a viewport of 254 at
    // position 0, row 8 spans 256 to 296 with its padding, so the bar moves to 296 - 254 = 42.
    if (r.top() < bar->value())
        bar->setValue(r.top());
    else if (r.bottom() + 1 > bar->value() + viewport)
        bar->setValue(r.bottom() + 1 - viewport);
}

void SettingsSelectMenu::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    relayoutRows();
    // An empty list reports index 0 here, which scrollToRow() turns away.
    scrollToRow(m_select->selectedIndex());
}

void SettingsSelectMenu::announceHighlight()
{
    // The highlighted row is where the keyboard is: screen readers hear of it as they would of a focused row.
    const int index = m_select->highlighted();
    if (!m_rows->hasFocus() || index < 0 || index >= m_select->options().size())
        return;
    QAccessibleEvent event(m_rows, QAccessible::Focus);
    // The child number must match the order of SettingsSelectRowsInterface::child(), which is the
    // option index.
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}

void SettingsSelectMenu::paintEvent(QPaintEvent *)
{
    // Catches a menu resized since the last layout, as resizeEvent() moves only the thumb.
    if (m_rows->width() != m_scroll->viewport()->width())
        relayoutRows();
    QPainter p(this);
    paintDropdownSurface(p, QRectF(rect()));
}

void SettingsSelectMenu::keyPressEvent(QKeyEvent *event)
{
    const int count = int(m_select->options().size());
    switch (event->key()) {
    // Down and Up wrap around: with 5 options, Down from 4 gives 5 % 5 = 0 and Up from 0 gives 4 %
    // 5 = 4. Adding count before subtracting keeps the value from going negative, and the count
    // check avoids a remainder by zero.
    case Qt::Key_Down:
        if (count > 0)
            m_select->setHighlighted((m_select->highlighted() + 1) % count);
        break;
    case Qt::Key_Up:
        if (count > 0)
            m_select->setHighlighted((m_select->highlighted() + count - 1) % count);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // choose() ignores an index outside the options, so an empty list needs no check here.
        m_select->choose(m_select->highlighted());
        break;
    case Qt::Key_Home:
        m_select->setHighlighted(0);
        break;
    case Qt::Key_End:
        m_select->setHighlighted(qMax(count - 1, 0));
        break;
    default:
        // No type-to-select; left and right do nothing.
        event->ignore();
        return;
    }
    event->accept();
}

SettingsSelect::SettingsSelect(QList<SettingsSelectOption> options, const QVariant &selection, bool disabled,
                               std::optional<QString> accessibilityTitle, QWidget *parent)
    : KitButton(parent), m_options(std::move(options)), m_selection(selection), m_disabled(disabled),
      m_accessibilityTitle(std::move(accessibilityTitle))
{
    setPointingHand(false);
    setFocusPolicy(Qt::StrongFocus);
    setFont(DS::font(13));
    m_menu = new SettingsSelectMenu(this);
    DropdownPanel::Options o;
    o.width = m_width;
    o.hasWindowShadow = true;
    o.onEscape = [this] {
        closeAndFocus();
        return true;
    };
    o.maxHeight = 256;
    o.gap = 8;
    o.takesKey = true;
    m_panel = new DropdownPanel(this, m_menu, o, this);
    // The trigger's border depends on whether the list is open, so it is repainted however the
    // panel was opened or closed.
    connect(m_panel, &DropdownPanel::presentedChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Each opening by click starts at the current choice. The field is set directly, so no
        // highlightedChanged is sent.
        m_highlighted = selectedIndex();
        setOpen(!isOpen());
    });
    setFixedSize(int(m_width), 36);
    refresh();
}

// Brings everything derived from the options, selection and disabled flag up to date. With a title
// such as "Theme" and a chosen label "Dark", the accessible name is "Theme" and the description
// "Dark"; without a title the label is the name and the description is empty.
void SettingsSelect::refresh()
{
    setEnabled(!m_disabled && !m_options.isEmpty());
    setAccessibleName(m_accessibilityTitle.value_or(label()));
    setAccessibleDescription(m_accessibilityTitle ? label() : QString());
    // A new selection moves the check mark, which can rewrap two labels and change the content
    // height.
    if (m_menu)
        m_menu->relayoutRows();
    update();
}

// The selection is kept even if no new option carries it; label() and selectedIndex() then fall
// back on the first option. The panel is laid out last because the menu's size hint depends on the
// new count.
void SettingsSelect::setOptions(QList<SettingsSelectOption> options)
{
    m_options = std::move(options);
    refresh();
    m_panel->relayout();
}

// An equal value returns early, so picking the current option again sends no signal. The refresh
// comes before the signal, so listeners see the new label.
void SettingsSelect::setSelection(const QVariant &selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    refresh();
    emit selectionChanged(selection);
}

void SettingsSelect::setDisabled(bool disabled)
{
    m_disabled = disabled;
    if (disabled)
        setOpen(false);
    refresh();
}

void SettingsSelect::setSelectorWidth(qreal width)
{
    m_width = width;
    setFixedSize(qRound(width), 36);
    // The panel's current options are copied and only the width replaced, which keeps the escape
    // handler and the other settings.
    DropdownPanel::Options o = m_panel->options();
    o.width = width;
    m_panel->setOptions(o);
}

// The result is 0 for an empty list too, so callers that index with it must check the range.
int SettingsSelect::selectedIndex() const
{
    for (int i = 0; i < m_options.size(); ++i) {
        if (m_options[i].value == m_selection)
            return i;
    }
    return 0;
}

QString SettingsSelect::label() const
{
    for (const SettingsSelectOption &o : m_options) {
        if (o.value == m_selection)
            return o.label;
    }
    return m_options.isEmpty() ? QString() : m_options.first().label;
}

// The index is stored without a range check; scrolling and announcing each reject one outside the
// options. Moving the pointer within one row stops at the equality test, while entering a partly
// hidden row scrolls it into view.
void SettingsSelect::setHighlighted(int index)
{
    if (index == m_highlighted)
        return;
    m_highlighted = index;
    m_menu->update();
    m_menu->relayoutRows();
    if (isOpen()) {
        m_menu->scrollToRow(index);
        m_menu->announceHighlight();
    }
    emit highlightedChanged(index);
}

bool SettingsSelect::isOpen() const
{
    return m_panel->isPresented();
}

void SettingsSelect::setOpen(bool open)
{
    m_panel->setPresented(open);
    update();
}

bool SettingsSelect::openAtBoundary(int index)
{
    if (m_disabled)
        return false;
    if (index < 0 || index >= m_options.size())
        return false;
    // The highlight moves before the list exists: the list appears scrolled to the selected row.
    m_highlighted = index;
    setOpen(true);
    return true;
}

// The selection is stored first, so selectionChanged is sent while the list is still open.
void SettingsSelect::choose(int index)
{
    if (index < 0 || index >= m_options.size())
        return;
    setSelection(m_options[index].value);
    closeAndFocus();
}

// Focus was in the rows while the list was open; it returns to the trigger so the keyboard keeps
// working there.
void SettingsSelect::closeAndFocus()
{
    setOpen(false);
    setFocus(Qt::OtherFocusReason);
}

QSize SettingsSelect::sizeHint() const
{
    return {qRound(m_width), 36};
}

void SettingsSelect::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!m_disabled && !m_options.isEmpty()) {
            m_highlighted = selectedIndex();
            setOpen(true);
        }
        event->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Taken here because QAbstractButton's own handling of arrow keys moves focus to another
        // widget.
        event->accept();
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
        // With no options Home passes 0 and End passes -1; both are refused and the key is
        // ignored.
        if (openAtBoundary(event->key() == Qt::Key_Home ? 0 : int(m_options.size()) - 1))
            event->accept();
        else
            event->ignore();
        return;
    default:
        KitButton::keyPressEvent(event);
    }
}

void SettingsSelect::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_disabled ? 0.5 : 1.0);
    const QRectF r(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, 8, 8);
    p.fillPath(shape, ((isHovering() && !m_disabled) ? DS::hover() : DS::surface()).resolve(dark));
    QPainterPath border;
    // A pen of width 1 is centred on its path, so the half-pixel inset keeps the whole line inside
    // the widget; the radius shrinks by the same half.
    border.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    p.strokePath(border, QPen(((hasFocus() || isOpen()) ? DS::action() : DS::inputBorder()).resolve(dark), 1));
    p.setFont(font());
    p.setPen(DS::ink().resolve(dark));
    // Reserves 12 at each side, 14 for the caret and 8 between. At a width of 190 the text gets
    // 144, from 12 to 156, and the caret starts at 164.
    const QRectF textRect(12, 0, qMax<qreal>(r.width() - 12 - 12 - 14 - 8, 0), r.height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(font()).elidedText(label(), Qt::ElideRight, textRect.width()));
    IconRenderer::paint(p, QRectF(r.width() - 12 - 14, 0, 14, r.height()), AppIcon::CaretDown, 14,
                        DS::tertiary().resolve(dark));
}
