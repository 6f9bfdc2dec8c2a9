/*
 * Shows an optional moment as text in a button and edits it in a dropdown built for that one
 * opening. Every click goes through toggle(), which copies the value into a ProductDatePanel as
 * its draft; the panel reports back through a callback that calls setValue() and then closes.
 * m_value is therefore untouched while the user edits. m_panel is a QPointer because a dismissed
 * panel deletes itself later, so it may be null, closing or presented.
 */
#include "DateField.h"

#include "AppIconView.h"
#include "DS.h"
#include "DropdownPanel.h"
#include "Support/Clock.h"
#include "Theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

ProductDateField::ProductDateField(const QString &title, ProductDatePickerMode mode, CopyLookup copy, QWidget *parent)
    : KitButton(parent), m_title(title), m_mode(mode), m_copy(std::move(copy))
{
    setFont(DS::caption());
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    setMaximumWidth(DatePicker::width(mode));
    setMinimumHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &ProductDateField::toggle);
}

// Setting an equal value does nothing, so valueChanged is not emitted for it. QDateTime compares
// instants: the same moment given in another time zone counts as equal.
void ProductDateField::setValue(const std::optional<QDateTime> &value)
{
    if (value == m_value)
        return;
    m_value = value;
    // Must follow the assignment, since displayText() reads m_value.
    setAccessibleDescription(displayText());
    update();
    emit valueChanged(value);
}

QString ProductDateField::displayText() const
{
    return m_value ? DatePicker::formatted(m_mode, *m_value, interfaceLocale()) : QString();
}

// A panel that was dismissed but not yet deleted still sits in m_panel, so the pointer alone does
// not tell.
bool ProductDateField::isOpen() const
{
    return m_panel && m_panel->isPresented();
}

ProductDatePanel *ProductDateField::datePanel() const
{
    return m_panel ? qobject_cast<ProductDatePanel *>(m_panel->content()) : nullptr;
}

void ProductDateField::toggle()
{
    if (isOpen()) {
        m_panel->dismiss();
        return;
    }
    // With no value the draft starts at the current time; it stays a draft, and the field remains
    // empty until Apply.
    const QDateTime draft = m_value.value_or(Clock::shared().now());
    // The callbacks below are held by the panel's side, so they check this guarded pointer instead
    // of relying on the field still being alive.
    QPointer<ProductDateField> self(this);
    auto *content = new ProductDatePanel(m_mode, m_copy, draft, [self](std::optional<QDateTime> result) {
        if (!self)
            return;
        self->setValue(result);
        self->closeAndFocus();
    });
    DropdownPanel::Options o;
    o.width = DatePicker::width(m_mode);
    o.hasWindowShadow = true;
    o.onEscape = [self] {
        if (self)
            self->closeAndFocus();
        return true;
    };
    o.gap = 8;
    o.takesKey = true;
    // The panel and its edits are built anew at each opening.
    auto *panel = new DropdownPanel(this, content, o, this);
    // The signal comes from the panel itself, so it is deleted through the event loop and not
    // while its own code is still running.
    connect(panel, &DropdownPanel::presentedChanged, this, [this, panel](bool presented) {
        if (!presented)
            panel->deleteLater();
        update();
    });
    // Reopening can find the previous panel still waiting for deletion; a second deleteLater() on
    // it does no harm.
    if (m_panel)
        m_panel->deleteLater();
    // Stored before presenting, so that isOpen() already looks at the new panel when
    // presentedChanged arrives.
    m_panel = panel;
    panel->setPresented(true);
    update();
}

// Puts the keyboard back on the field after Apply, Clear or Escape. Plain dismissals, as in
// toggle() and changeEvent(), leave the focus alone.
void ProductDateField::closeAndFocus()
{
    if (m_panel)
        m_panel->dismiss();
    setFocus(Qt::OtherFocusReason);
}

void ProductDateField::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled() && m_panel)
        m_panel->dismiss();
    KitButton::changeEvent(event);
}

void ProductDateField::keyPressEvent(QKeyEvent *event)
{
    // click() takes the same path as the mouse and does nothing while the button is disabled.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        event->accept();
        return;
    }
    KitButton::keyPressEvent(event);
}

QSize ProductDateField::sizeHint() const
{
    return {DatePicker::width(m_mode), 36};
}

void ProductDateField::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, 8, 8);
    const ThemedColor &fill = !isEnabled() ? DS::surfaceMuted() : isHovering() ? DS::hover() : DS::surface();
    p.fillPath(shape, fill.resolve(dark));
    QPainterPath border;
    // A 1-pixel pen is centred on its path, so the path is inset by half a pixel to keep the
    // stroke inside the widget; the radius shrinks from 8 to 7.5 to match.
    border.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    p.strokePath(border, QPen(((hasFocus() || isOpen()) ? DS::action() : DS::inputBorder()).resolve(dark), 1));

    const QString shown = displayText();
    const bool hasValue = !shown.isEmpty();
    p.setPen(((hasValue && isEnabled()) ? DS::ink() : DS::tertiary()).resolve(dark));
    p.setFont(font());
    // Leaves 12 at each side, 20 for the icon and 8 between them: at width 320 the text gets 268,
    // ending at 280, and the icon starts at 288.
    const QRectF textRect(12, 0, r.width() - 12 - 12 - 20 - 8, r.height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(font()).elidedText(hasValue ? shown : m_title, Qt::ElideRight, textRect.width()));
    IconRenderer::paint(p, QRectF(r.width() - 12 - 20, 0, 20, r.height()),
                        m_mode == ProductDatePickerMode::Time ? AppIcon::Clock : AppIcon::Calendar, 20,
                        DS::tertiary().resolve(dark));
}
