/*
 * Draws one remote picture centred on a solid ground and keeps a column of buttons against its
 * trailing edge. `load` hands the address to the stage's own loader, and each `changed` from that
 * loader runs `relayout` and a repaint, so buttons, dots and picture follow one state.
 * `pictureRect` is the shared geometry: layout, painting and the click test all compute it afresh
 * instead of storing it. The dots and buttons are child widgets, while the ground, the picture and
 * the fallback icon are painted by the stage itself.
 */
#include "ImageStage.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/LoadingDots.h"
#include "DesignSystem/Theme.h"

#include <algorithm>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// A button of the column: the icon on a light translucent plate.
class StageButton : public KitButton {
public:
    StageButton(const ImageStage::Style &style, const ImageStage::Action &action, QWidget *parent)
        : KitButton(parent), m_style(style), m_icon(action.icon)
    {
        setFixedSize(style.buttonSize, style.buttonSize);
        setToolTip(action.label);
        // The button paints an icon and no text, so assistive tools learn its purpose from this
        // name.
        setAccessibleName(action.label);
        connect(this, &KitButton::hoveringChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        if (m_style.roundButtons)
            shape.addEllipse(QRectF(rect()));
        else
            shape.addRoundedRect(QRectF(rect()), m_style.buttonRadius, m_style.buttonRadius);
        // The thin material: a frosted light plate over the dark ground.
        const bool dark = Theme::shared().isDark();
        // Round plates are white at alpha 40, or 64 under the pointer, in either theme. Square
        // ones take the theme's surface colour, at 82% or 95% opacity, and so must resolve it at
        // each paint.
        QColor plate = m_style.roundButtons ? QColor(255, 255, 255, isHovering() ? 64 : 40)
                                            : DS::surface().resolve(dark);
        if (!m_style.roundButtons)
            plate.setAlphaF(isHovering() ? 0.95 : 0.82);
        p.fillPath(shape, plate);
        const QColor ink = m_style.roundButtons ? QColor(Qt::white) : DS::ink().resolve(dark);
        IconRenderer::paint(p, QRectF(rect()), m_icon, m_style.iconSize, ink);
        paintFocusRing(p, shape);
    }

private:
    ImageStage::Style m_style;
    AppIcon m_icon;
};

} // namespace

ImageStage::ImageStage(Style style, Action close, QList<Action> bottom, QWidget *parent)
    : QWidget(parent), m_style(style)
{
    setObjectName(QStringLiteral("imageStage"));
    // Close goes first, so the list holds at least one button and `relayout` can treat index 0 as
    // the top one and the rest as the bottom group.
    bottom.prepend(close);
    for (const Action &action : bottom) {
        auto *button = new StageButton(m_style, action, this);
        // The lambda keeps its own copy of the callback. Calling an empty std::function throws,
        // hence the check before it runs.
        connect(button, &QAbstractButton::clicked, this, [run = action.run] {
            if (run)
                run();
        });
        m_buttons << button;
    }
    m_dots = new LoadingDots(22, DS::action(), this);
    connect(&m_loader, &RecordImageLoader::changed, this, [this] {
        relayout();
        update();
    });
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // Nothing is loaded yet, so this first pass hides the buttons and the dots.
    relayout();
}

void ImageStage::load(const std::optional<QUrl> &url)
{
    // Set before the loader runs, because the loader emits `changed` from inside its `load` and
    // `relayout` then reads this flag through `showsDots`.
    m_hasAddress = url.has_value();
    m_loader.load(url);
    // The loader returns without a signal when asked again for an address it already has, so the
    // layout is brought up to date here too.
    relayout();
}

bool ImageStage::showsDots() const
{
    return m_hasAddress && (m_loader.state() == RecordImageLoader::State::idle
                            || m_loader.state() == RecordImageLoader::State::loading);
}

bool ImageStage::showsFallback() const
{
    return !showsDots() && m_loader.image().isNull();
}

QRectF ImageStage::pictureRect() const
{
    const QImage &image = m_loader.image();
    if (image.isNull())
        return {};
    // The side room counts on both sides, which keeps the picture centred while leaving space for
    // the column. With an inset of 20 and a side room of 50, a stage of 1000 by 600 leaves 860 by
    // 560.
    const QRectF bounds = QRectF(rect()).adjusted(m_style.inset + m_style.sideRoom, m_style.inset,
                                                  -(m_style.inset + m_style.sideRoom), -m_style.inset);
    QSizeF size = fittedImageSize(QSizeF(image.size()), bounds.size());
    // Never above its natural size: a small picture blown up only blurs. One image pixel to one
    // device pixel at most.
    const QSizeF natural = QSizeF(image.size()) / std::max<qreal>(devicePixelRatioF(), 1);
    // Both sizes share one aspect ratio, so comparing widths is enough. At a device pixel ratio of
    // 2, an image of 800 by 600 is drawn at 400 by 300 at most.
    if (size.width() > natural.width())
        size = natural;
    QRectF picture(QPointF(0, 0), size);
    picture.moveCenter(bounds.center());
    return picture;
}

void ImageStage::relayout()
{
    const QRectF picture = pictureRect();
    const bool buttons = !picture.isEmpty();
    for (KitButton *button : m_buttons)
        button->setVisible(buttons);
    if (buttons) {
        // With the picture's right edge at 900, a button size of 34 and a shift of 46, the column
        // starts at 912, a gap of 12.
        const int x = int(picture.right() - m_style.buttonSize + m_style.columnShift);
        m_buttons.first()->move(x, int(picture.top()));
        int y = int(picture.bottom());
        // Stacks upwards from the picture's bottom edge, last action lowest, with gaps of 8. For a
        // bottom of 500 and a size of 34 the tops are 466, then 424. Index 0 is left out, as close
        // was placed above.
        for (int i = int(m_buttons.size()) - 1; i >= 1; --i) {
            y -= m_style.buttonSize;
            m_buttons[i]->move(x, y);
            y -= 8;
        }
    }
    m_dots->setVisible(showsDots());
    const QSize dots = m_dots->sizeHint();
    m_dots->setGeometry(QRect(QPoint((width() - dots.width()) / 2, (height() - dots.height()) / 2), dots));
}

void ImageStage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ImageStage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), m_style.ground);
    const QRectF picture = pictureRect();
    if (!picture.isEmpty()) {
        p.drawImage(picture, m_loader.image());
        return;
    }
    // While the dots show, the ground alone is painted here.
    if (!showsFallback())
        return;
    const QPointF center = QRectF(rect()).center();
    if (m_style.fallbackTile) {
        QRectF tile(0, 0, 220, 160);
        tile.moveCenter(center);
        QColor fill = DS::surfaceMuted().current();
        fill.setAlphaF(fill.alphaF() * 0.2);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(tile, 16, 16);
        QRectF icon(0, 0, 28, 28);
        icon.moveCenter(center);
        IconRenderer::paint(p, icon, AppIcon::Image, 28, QColor(255, 255, 255, 128));
    } else {
        QRectF icon(0, 0, 40, 40);
        icon.moveCenter(center);
        IconRenderer::paint(p, icon, AppIcon::Image, 40, QColor(255, 255, 255, 178));
    }
}

void ImageStage::mouseReleaseEvent(QMouseEvent *event)
{
    // With no picture the rectangle is empty and contains no point, so a click during loading or
    // on the fallback emits nothing.
    if (event->button() == Qt::LeftButton && pictureRect().contains(event->position()))
        emit pictureClicked();
    QWidget::mouseReleaseEvent(event);
}
