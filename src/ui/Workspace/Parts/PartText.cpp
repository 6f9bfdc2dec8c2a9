/*
 * Shows one line of text in a themed color, cut with an ellipsis on the right where it does not
 * fit. The setters store their value and ask Qt for a new size, a repaint or both. The size hint
 * measures the full text, while painting elides it afresh for the current width.
 */
#include "PartText.h"

#include <QFontMetricsF>
#include <QPainter>

PartText::PartText(const QFont &font, const ThemedColor &color, QWidget *parent)
    : QWidget(parent), m_font(font), m_color(color)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PartText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (m_toolTip)
        setToolTip(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void PartText::setFont(const QFont &font)
{
    m_font = font;
    updateGeometry();
    update();
}

void PartText::setColor(const ThemedColor &color)
{
    m_color = color;
    update();
}

void PartText::setToolTipFollowsText(bool on)
{
    m_toolTip = on;
    setToolTip(on ? m_text : QString());
}

void PartText::setMaximumTextWidth(int width)
{
    m_maxWidth = width;
    // Zero or less lifts the limit.
    setMaximumWidth(width > 0 ? width : QWIDGETSIZE_MAX);
    updateGeometry();
}

QSize PartText::sizeHint() const
{
    const QFontMetricsF fm(m_font);
    int w = qCeil(fm.horizontalAdvance(m_text)) + 1;
    if (m_maxWidth > 0)
        w = qMin(w, m_maxWidth);
    return {w, qCeil(fm.height())};
}

QSize PartText::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the text, which then elides.
    return {0, sizeHint().height()};
}

void PartText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(m_color.current());
    const QFontMetricsF fm(m_font);
    const QString shown = fm.elidedText(m_text, Qt::ElideRight, width());
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}
