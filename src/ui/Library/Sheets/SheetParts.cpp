/*
 * Builds the common frame and controls of the library sheets. A sheet sets up its own layout, then
 * calls addFooter, which adds Cancel and registers the primary button that the Return handling in
 * keyPressEvent clicks. Layout requests from the content pass through event to fitHeight, so
 * showing an error line or rewrapping text resizes the window at its fixed width. The controls
 * paint themselves and read the theme's colours at each paint, so a repaint is enough to follow a
 * theme change.
 */
#include "SheetParts.h"
#include "DesignSystem/ViewUtilities.h"
#include <QHBoxLayout>
#include "DesignSystem/CompactButton.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/ButtonLabel.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/DropdownPanel.h"
#include "DesignSystem/Theme.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace SheetParts {

QString text(L key)
{
    // The language is looked up at each call, so text already handed to a widget stays as it was.
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

QLabel *label(const QString &text, qreal pixelSize, QFont::Weight weight, const ThemedColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Titles of records come from the backend: never read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(DS::font(pixelSize, weight));
    Kit::followThemeColor(l, QPalette::WindowText, color);
    return l;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    return label(text, 11, GeneratedFontWeights::semibold, DS::secondary(), parent);
}

// Starts empty and hidden, so it takes no room in the layout until showError gives it a text.
QLabel *errorLine(QWidget *parent)
{
    QLabel *l = label(QString(), 12, GeneratedFontWeights::regular, DS::danger(), parent);
    l->setWordWrap(true);
    l->hide();
    return l;
}

void showError(QLabel *line, const QString &text)
{
    line->setText(text);
    // Changing the visibility makes the layout ask for a new pass, which is how the sheet grows or
    // shrinks around the message.
    line->setVisible(!text.isEmpty());
}

} // namespace SheetParts

LibrarySheet::LibrarySheet(int width, QWidget *parent) : QDialog(parent), m_width(width)
{
    // The window modality comes first: setModal(true) keeps one that is already set, but would
    // turn a non-modal dialog into an application-modal one.
    setWindowModality(Qt::WindowModal);
    setModal(true);
    setFixedWidth(width);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

bool LibrarySheet::event(QEvent *event)
{
    // QDialog handles the event first, so the height is measured on a widget that is already
    // polished.
    const bool handled = QDialog::event(event);
    // A field that shows or hides (the error line) or a text that wraps anew changes the height.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Polish)
        fitHeight();
    return handled;
}

void LibrarySheet::fitHeight()
{
    QLayout *content = layout();
    if (!content)
        return;
    // An open drop-down may have made the sheet taller to hold it whole; it puts the size back itself.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (DropdownPanel::containing(child))
            return;
    // Pending layout changes are applied now, otherwise the size hints below could still describe
    // the old content.
    content->activate();
    const int wanted = content->hasHeightForWidth() ? content->totalHeightForWidth(m_width)
                                                    : content->totalSizeHint().height();
    // The content's minimum wins over its preferred height: at width 440, wanted 300 and minimum
    // 320 give 440 × 320.
    const QSize size(m_width, std::max(wanted, content->totalMinimumSize().height()));
    // Setting a size only when it differs keeps the resize from causing layout requests without
    // end.
    if (minimumSize() != size || maximumSize() != size)
        setFixedSize(size);
}

void LibrarySheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DS::surface().current());
}

// Plain Return is settled here and never reaches QDialog. Other keys, Escape among them, and
// Return with a modifier go on to the base class.
void LibrarySheet::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && event->modifiers() == Qt::NoModifier) {
        const QWidget *focus = focusWidget();
        if (focus && focus->property(ownsReturnProperty).toBool())
            return;
        // A button the user moved the keyboard to is the one Return presses: Cancel reached by
        // Tab cancels, it does not create.
        if (auto *button = qobject_cast<QAbstractButton *>(focusWidget());
            button && button != m_primary && button->isEnabled() && button->isVisible()) {
            button->click();
            return;
        }
        // A disabled primary button leaves Return inert.
        if (m_primary && m_primary->isEnabled() && m_primary->isVisible())
            m_primary->click();
        // The key ends here even when nothing was clicked, so QDialog cannot press a default
        // button of its own choice.
        return;
    }
    QDialog::keyPressEvent(event);
}

// Without a focus policy the button is skipped by Tab, and clicking it does not take the keyboard
// from a field. The click is not connected here; the sheet does that.
SheetCloseButton::SheetCloseButton(const QString &accessibleName, QWidget *parent)
    : KitIconButton(AppIcon::Close, 16, QSize(36, 36), DS::secondary(), parent)
{
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::NoFocus);
}

SheetTextField::SheetTextField(const QString &placeholder, Style style, QWidget *parent)
    : QLineEdit(parent), m_style(style)
{
    setPlaceholderText(placeholder);
    setFrame(false);
    setFont(DS::font(13));
    setTextMargins(style.padding, 0, style.padding, 0);
    // The base colour is transparent so that QLineEdit's own painting leaves the rounded fill
    // visible.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    // A style height of 0 derives it from the font: a font height of 16 with padding 10 gives 36.
    // With a focus border, 3 px are added on each side for the ring, making 42.
    const int height = style.height > 0 ? style.height : fontMetrics().height() + 2 * style.padding;
    setFixedHeight(height + (style.focusBorder ? 6 : 0));
    if (style.focusBorder)
        setContentsMargins(3, 3, 3, 3);
}

void SheetTextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    update();
}

void SheetTextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A selection is shown only while the field has the keyboard, also when the focus went to
    // another window (the file dialog). A popup (the field's own menu) keeps it for Copy and Cut.
    if (event->reason() != Qt::PopupFocusReason)
        deselect();
    update();
}

void SheetTextField::paintEvent(QPaintEvent *event)
{
    {
        // This painter lives in its own block because it must end before QLineEdit opens another
        // one on the same widget.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF outer = QRectF(rect());
        const QRectF field = m_style.focusBorder ? outer.adjusted(3, 3, -3, -3) : outer;
        QPainterPath shape;
        shape.addRoundedRect(field, m_style.radius, m_style.radius);
        p.fillPath(shape, m_style.fill.current());
        if (!m_style.focusBorder) {
            // The fill matches the sheet in both schemes: a hairline shows where to type.
            p.setPen(QPen(DS::line().current(), 1));
            // The half-pixel inset keeps the whole 1 px line inside the field.
            p.drawRoundedRect(field.adjusted(0.5, 0.5, -0.5, -0.5), m_style.radius, m_style.radius);
        } else {
            const bool focused = hasFocus();
            p.setPen(QPen(focused ? DS::ink().current() : DS::inputBorder().current(), 1));
            p.drawRoundedRect(field.adjusted(0.5, 0.5, -0.5, -0.5), m_style.radius, m_style.radius);
            if (focused) {
                p.setPen(QPen(DS::actionMuted().current(), 3));
                // A 3 px pen centred 1.5 px from the edge exactly fills the margin reserved around
                // the field.
                p.drawRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), m_style.radius + 2, m_style.radius + 2);
            }
        }
    }
    // Text, selection and cursor go on top of the fill and border.
    QLineEdit::paintEvent(event);
}

SheetChip::SheetChip(AppIcon icon, const QString &text, QWidget *parent) : QWidget(parent), m_icon(icon), m_text(text)
{
    setFont(DS::font(11, GeneratedFontWeights::semibold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SheetChip::sizeHint() const
{
    const QFontMetricsF fm(font());
    // Padding 8, icon 11, gap 4, the text and padding 8: a text 40.2 wide gives 71.2, rounded up
    // to 72 so it is not cut. paintEvent uses the same offsets, so change both together.
    return QSize(qCeil(8 + 11 + 4 + fm.horizontalAdvance(m_text) + 8), 24);
}

void SheetChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(DS::surfaceMuted().current());
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    const QColor ink = DS::secondary().current();
    IconRenderer::paint(p, QRectF(8, (height() - 11) / 2.0, 11, 11), m_icon, 11, ink);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(8 + 11 + 4, 0, width() - 23, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

SheetFilledButton::SheetFilledButton(AppIcon icon, const QString &title, ThemedColor fill, ThemedColor disabledFill,
                                     ThemedColor foreground, QWidget *parent)
    : KitButton(parent), m_icon(icon), m_fill(fill), m_disabledFill(disabledFill), m_foreground(foreground)
{
    setText(buttonLabel(title));
    setAccessibleName(title);
    setFont(DS::font(12, GeneratedFontWeights::semibold));
    // Tab reaches the button, but a mouse click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
}

QSize SheetFilledButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    return QSize(qCeil(14 + 11 + 4 + fm.horizontalAdvance(shownText()) + 14), 30);
}

void SheetFilledButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    // Being disabled changes only the fill; icon and title keep their colour.
    p.fillPath(shape, (isEnabled() ? m_fill : m_disabledFill).current());
    const QColor fg = m_foreground.current();
    const QFontMetricsF fm(font());
    const qreal contentWidth = 11 + 4 + fm.horizontalAdvance(shownText());
    // Icon and title are centred as one block: in a width of 120 with a title of 50, the block is
    // 65 wide and starts at 27.5.
    const qreal x = (width() - contentWidth) / 2;
    IconRenderer::paint(p, QRectF(x, (height() - 11) / 2.0, 11, 11), m_icon, 11, fg);
    p.setPen(fg);
    p.setFont(font());
    // The extra pixel keeps rounding from clipping the last letter.
    p.drawText(QRectF(x + 15, 0, contentWidth - 15 + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shownText());
    paintFocusRing(p, shape);
}

// The stretch in front pushes both buttons to the trailing end. Call it once per sheet: another
// call would add a second row and replace the primary button.
QAbstractButton *LibrarySheet::addFooter(QBoxLayout *layout, QAbstractButton *primary)
{
    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addStretch(1);
    auto *cancel = new CompactButton(CompactButton::Kind::Secondary, SheetParts::text(L::cancel), std::nullopt, this);
    footer->addWidget(cancel);
    footer->addWidget(primary);
    layout->addLayout(footer);
    // Tab walks the footer as it reads, Cancel first.
    setTabOrder(cancel, primary);
    setPrimaryButton(primary);
    // Cancel takes the same way out as Escape, so a sheet handles both in one place.
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    return cancel;
}
