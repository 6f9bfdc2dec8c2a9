#include "PartText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>

PartText::PartText(const QFont &font, const ThemedColor &color, QWidget *parent)
    : QWidget(parent), m_font(font), m_color(color)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

namespace {
// A tooltip decides by itself whether its text is rich; a title that looks like
// HTML would be read as markup (and its <img> loaded). Escaped into a paragraph,
// it always shows as the characters it is.
QString plainToolTip(const QString &text)
{
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
} // namespace

void PartText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (m_toolTip)
        setToolTip(plainToolTip(text));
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
    setToolTip(on ? plainToolTip(m_text) : QString());
}

void PartText::setMaximumTextWidth(int width)
{
    m_maxWidth = width;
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
