/*
 * Wraps a frameless QLineEdit in a widget that paints the surface, border and focus ring itself,
 * so the edit contributes only its text. Typed, cleared and assigned text all arrive through the
 * edit's textChanged, which runs refresh() before the signal is passed on. Theme and enabled
 * changes lead to refresh() too, the one place that sets the text colours and shows or hides the
 * clear button. Focus rests on the inner edit, so an event filter tells the outer widget when its
 * ring must be repainted.
 */
#include "SearchField.h"

#include "AppIconView.h"
#include "DS.h"
#include "KitButton.h"
#include "Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

class SearchClearButton : public KitButton {
public:
    explicit SearchClearButton(QWidget *parent) : KitButton(parent)
    {
        setFixedSize(24, 24);
        // Without a focus policy the button is skipped by Tab, and pressing it does not take focus
        // from the edit.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isHovering()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 8, 8);
            p.fillPath(shape, DS::hover().resolve(dark));
        }
        IconRenderer::paint(p, QRectF(rect()), AppIcon::Close, 16,
                            (isHovering() ? DS::ink() : DS::tertiary()).resolve(dark));
    }
};

ProductSearchField::ProductSearchField(const QString &title, const QString &clearLabel, QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The limits apply to the field proper, so the ring margin is added twice: 64 + 8 = 72 wide
    // and 36 + 8 = 44 high.
    setMinimumSize(kMinWidth + 2 * kRingMargin, kMinHeight + 2 * kRingMargin);
    setMaximumWidth(kMaxWidth + 2 * kRingMargin);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kRingMargin + 12, kRingMargin, kRingMargin + 12, kRingMargin);
    layout->setSpacing(8);

    auto *icon = new AppIconView(AppIcon::Search, 16);
    icon->setColor(DS::tertiary());
    layout->addWidget(icon);

    m_edit = new QLineEdit;
    m_edit->setFrame(false);
    m_edit->setFont(DS::caption());
    m_edit->setMinimumWidth(0);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->installEventFilter(this);
    layout->addWidget(m_edit, 1);

    m_clear = new SearchClearButton(this);
    layout->addWidget(m_clear);
    // Needs both m_edit and m_clear, so it comes after they are created.
    setTitles(title, clearLabel);
    // clear() emits textChanged, which hides this button through refresh(); focus then goes to the
    // edit so typing can go on.
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        m_edit->clear();
        m_edit->setFocus(Qt::OtherFocusReason);
    });
    // refresh() runs first, so listeners find the clear button already matching the new text.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &t) {
        refresh();
        emit textChanged(t);
    });
    connect(&Theme::shared(), &Theme::changed, this, &ProductSearchField::refresh);
    refresh();
}

void ProductSearchField::setTitles(const QString &title, const QString &clearLabel)
{
    m_edit->setPlaceholderText(title);
    // The placeholder leaves with the first letter typed; the field keeps its name.
    m_edit->setAccessibleName(title);
    m_clear->setToolTip(clearLabel);
    m_clear->setAccessibleName(clearLabel);
}

QString ProductSearchField::text() const
{
    return m_edit->text();
}

void ProductSearchField::setText(const QString &text)
{
    m_edit->setText(text);
}

QWidget *ProductSearchField::clearButton() const
{
    return m_clear;
}

QRect ProductSearchField::fieldRect() const
{
    return rect().adjusted(kRingMargin, kRingMargin, -kRingMargin, -kRingMargin);
}

// 248 × 44 with the margins, which leaves a fieldRect() of 240 × 36.
QSize ProductSearchField::sizeHint() const
{
    return {240 + 2 * kRingMargin, kMinHeight + 2 * kRingMargin};
}

QSize ProductSearchField::minimumSizeHint() const
{
    return {kMinWidth + 2 * kRingMargin, kMinHeight + 2 * kRingMargin};
}

void ProductSearchField::refresh()
{
    const bool dark = Theme::shared().isDark();
    QPalette pal = m_edit->palette();
    const QColor text = (isEnabled() ? DS::ink() : DS::tertiary()).resolve(dark);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Disabled, QPalette::Text, text);
    pal.setColor(QPalette::PlaceholderText, DS::tertiary().resolve(dark));
    // A transparent base lets the surface painted by paintEvent() show through the edit.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Disabled, QPalette::Base, Qt::transparent);
    m_edit->setPalette(pal);
    m_clear->setVisible(isEnabled() && !m_edit->text().isEmpty());
    update();
}

void ProductSearchField::changeEvent(QEvent *event)
{
    // Also arrives when a parent is enabled or disabled, so the colours and the clear button
    // follow either way.
    if (event->type() == QEvent::EnabledChange)
        refresh();
    QWidget::changeEvent(event);
}

bool ProductSearchField::eventFilter(QObject *watched, QEvent *event)
{
    // Only schedules a repaint; the event is not consumed, so the edit still handles its own focus
    // change.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void ProductSearchField::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF field(fieldRect());
    QPainterPath shape;
    shape.addRoundedRect(field, 8, 8);
    p.fillPath(shape, (isEnabled() ? DS::surface() : DS::surfaceMuted()).resolve(dark));
    QPainterPath border;
    // Moved in by half a pixel, the 1 px stroke fills whole pixels just inside the field's edge;
    // the radius shrinks by the same half, 8 to 7.5.
    border.addRoundedRect(field.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    p.strokePath(border, QPen(DS::inputBorder().resolve(dark), 1));
    if (m_edit->hasFocus()) {
        // Grown by 4 on every side, stroked inside that edge.
        const QRectF ring = field.adjusted(-kRingMargin + 1, -kRingMargin + 1, kRingMargin - 1, kRingMargin - 1);
        // The path lies 3 px outside the field and the pen is 2 px wide, so the ring covers 2 to 4
        // px out and ends at the widget's edge.
        QPainterPath ringPath;
        ringPath.addRoundedRect(ring, 7, 7);
        p.strokePath(ringPath, QPen(DS::action().resolve(dark), 2));
    }
}
