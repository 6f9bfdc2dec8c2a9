// The digest's shared pieces: labels and style sheets that follow the theme,
// and the two button kinds its views and its tab strip use.
#include "DigestWidgets.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Theme.h"
#include "Texts/NativeLocalization.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace DigestWidgets {

// Only the WindowText role of the label's palette is replaced, once now and again at each theme
// change. The label is the connection's context, so the connection ends with it.
QLabel *plainLabel(const QString &text, int px, bool bold, const ThemedColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(px);
    f.setBold(bold);
    label->setFont(f);
    // The colour is captured by value, because the reference passed in may be gone by the time the
    // theme changes.
    const auto paint = [label, color] {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color.current());
        label->setPalette(p);
    };
    paint();
    QObject::connect(&Theme::shared(), &Theme::changed, label, paint);
    return label;
}

// The function is copied into the connection and called again at each theme change, long after
// this call returns, so it must not hold references to the caller's locals.
void themedStyle(QWidget *widget, std::function<QString()> sheet)
{
    widget->setStyleSheet(sheet());
    QObject::connect(&Theme::shared(), &Theme::changed, widget, [widget, sheet] { widget->setStyleSheet(sheet()); });
}

} // namespace DigestWidgets

using DigestWidgets::themedStyle;

DigestPillButton::DigestPillButton(const QString &label, QWidget *parent) : QPushButton(label, parent)
{
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(28);
    // The radius of 14 is half the minimum height of 28, which makes the ends full half circles at
    // that height. Colours are written with their alpha, so translucent tokens stay translucent.
    themedStyle(this, [] {
        return QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 2px 16px; background: %2; color: %3; }"
                              "QPushButton:hover { background: %4; color: %5; }")
            .arg(DS::line().current().name(QColor::HexArgb), DS::surface().current().name(QColor::HexArgb),
                 DS::secondary().current().name(QColor::HexArgb), DS::hover().current().name(QColor::HexArgb),
                 DS::ink().current().name(QColor::HexArgb));
    });
}

DigestNavButton::DigestNavButton(AppIcon icon, QWidget *parent, int frame, qreal iconSize, bool hoverFill)
    : KitButton(parent), m_icon(icon), m_iconSize(iconSize), m_hoverFill(hoverFill)
{
    setFixedSize(frame, frame);
}

void DigestNavButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    // A disabled button does not light up under the pointer; it only fades to 0.4.
    const bool lit = isEnabled() && isHovering();
    if (lit && m_hoverFill) {
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(bg, DS::hover().current());
    }
    IconRenderer::paint(p, QRectF(rect()), m_icon, m_iconSize, (lit ? DS::ink() : DS::secondary()).current());
}
