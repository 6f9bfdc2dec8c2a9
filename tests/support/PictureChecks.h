// What a rendered widget tree shows, read back from its picture: colours at places
// mapped from the widget tree, ink inside or outside a widget's place, and labels that show all their text.
#pragma once

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace Picture {

// The widget's place in `top`'s coordinates.
inline QRect placeIn(const QWidget *widget, const QWidget *top)
{
    return QRect(widget->mapTo(top, QPoint(0, 0)), widget->size());
}

// The largest difference over the red, green and blue channels.
inline int distance(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// A translucent colour laid over an opaque one.
inline QColor over(const QColor &top, const QColor &under)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + under.redF() * (1 - a), top.greenF() * a + under.greenF() * (1 - a),
                            top.blueF() * a + under.blueF() * (1 - a));
}

// The colour at a logical point of a grab (whatever its device pixel ratio).
inline QColor at(const QImage &image, QPoint logical)
{
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(logical.x() * ratio), int(logical.y() * ratio));
}

// The colour most pixels of `area` have: what the text or icons there sit on.
inline QColor commonColor(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area & QRect(QPoint(0, 0), image.deviceIndependentSize().toSize());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[at(image, {x, y}).rgb()];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            best = it.key(), most = it.value();
    return QColor::fromRgb(best);
}

// The pixels of `area` further than `tolerance` from `background`.
inline int inkIn(const QImage &image, const QRect &area, const QColor &background, int tolerance = 24)
{
    int ink = 0;
    const QRect inside = area & QRect(QPoint(0, 0), image.deviceIndependentSize().toSize());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ink += distance(at(image, {x, y}), background) > tolerance;
    return ink;
}

// The pixels of `area` lighter than `background` on some channel: a shadow only darkens.
inline int lighterIn(const QImage &image, const QRect &area, const QColor &background)
{
    int lighter = 0;
    const QRect inside = area & QRect(QPoint(0, 0), image.deviceIndependentSize().toSize());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = at(image, {x, y});
            lighter += c.red() > background.red() + 1 || c.green() > background.green() + 1 || c.blue() > background.blue() + 1;
        }
    return lighter;
}

// The pixel of `area` furthest from `background`: the full colour of a stroke.
inline QColor strongest(const QImage &image, const QRect &area, const QColor &background)
{
    QColor best = background;
    int far = -1;
    const QRect inside = area & QRect(QPoint(0, 0), image.deviceIndependentSize().toSize());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (const QColor c = at(image, {x, y}); distance(c, background) > far)
                best = c, far = distance(c, background);
    return best;
}

// Why a label does not show all its text (empty when it does): one line wider than
// its place, or wrapped lines taller than it, as the label itself measures them.
inline QString clipped(const QLabel *label)
{
    const QSize needs = label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : label->sizeHint();
    if (label->width() >= needs.width() && label->height() >= needs.height())
        return {};
    return QStringLiteral("\"%1\" needs %2x%3, has %4x%5")
        .arg(label->text().left(40))
        .arg(needs.width())
        .arg(needs.height())
        .arg(label->width())
        .arg(label->height());
}

// The labels under `top` shown with text.
inline QList<QLabel *> shownLabels(const QWidget *top)
{
    QList<QLabel *> shown;
    for (QLabel *label : top->findChildren<QLabel *>())
        if (label->isVisibleTo(top) && !label->text().isEmpty())
            shown << label;
    return shown;
}

// Every shown label under `under` in `image`, the picture of `pictured`: all its text
// fits its place, and where it is in view it is drawn there in its own colour, one that
// stands out from what it sits on (a colour of the other theme does not).
inline QStringList labelFaults(const QWidget *under, const QWidget *pictured, const QImage &image)
{
    QStringList faults;
    for (const QLabel *label : shownLabels(under)) {
        if (const QString why = clipped(label); !why.isEmpty()) {
            faults << QStringLiteral("clipped: ") + why;
            continue;
        }
        if (label->visibleRegion().boundingRect() != label->rect())
            continue; // scrolled out of view, wholly or in part
        const QRect place = placeIn(label, pictured);
        const QColor ground = commonColor(image, place);
        const QColor text = label->palette().color(label->foregroundRole());
        const QColor drawn = strongest(image, place, ground);
        if (distance(drawn, text) > 48 || distance(drawn, ground) < 64)
            faults << QStringLiteral("\"%1\" drawn in %2 on %3, its colour is %4")
                          .arg(label->text().left(40), drawn.name(), ground.name(), text.name());
    }
    return faults;
}

} // namespace Picture
