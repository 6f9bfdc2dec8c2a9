/*
 * A close button that can be faded by its owner or switched off while keeping its place in the
 * layout. Opacity affects drawing alone; setShown() also governs clicks and keyboard focus.
 */
#include "DetailTabClose.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/ViewUtilities.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QPainter>
#include <QPainterPath>

DetailTabClose::DetailTabClose(QSize size, QWidget *parent) : KitButton(parent)
{
    setFixedSize(size);
    Kit::followLanguage(this, [this] {
        const QString closeText = WorkspaceCopy::t(L::close, NativeLocalization::currentLanguage());
        setToolTip(closeText);
        setAccessibleName(closeText);
    });
}

void DetailTabClose::setActive(bool active)
{
    m_active = active;
    update();
}

void DetailTabClose::setShown(bool shown)
{
    // The widget stays visible to Qt and merely stops painting. Mouse and focus are therefore
    // turned off separately, or an undrawn button would still take clicks and Tab stops.
    m_shown = shown;
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    setFocusPolicy(shown ? Qt::TabFocus : Qt::NoFocus);
    update();
}

void DetailTabClose::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    update();
}

void DetailTabClose::paintEvent(QPaintEvent *)
{
    // Either condition suppresses the focus ring along with the icon.
    if (!m_shown || m_opacity <= 0)
        return;
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.setRenderHint(QPainter::Antialiasing);
    IconRenderer::paint(p, QRectF(rect()), AppIcon::Close, 11, (m_active ? DS::secondary() : DS::tertiary()).current());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    paintFocusRing(p, shape);
}
