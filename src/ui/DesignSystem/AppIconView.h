#pragma once

#include "GeneratedColors.h"
#include "Texts/AppIcon.h"

#include <QFont>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;

// Finding, rasterizing and tinting the Phosphor images of AppIcon. Images are
// the SVGs embedded at :/icons/Phosphor<Name><Regular|Bold|Fill>.svg.
namespace IconRenderer {

// The weight suffixes tried for an icon, in order: fill → Fill, Regular;
// semibold or bold → Bold, Regular; any other weight → Regular, Bold.
QStringList suffixOrder(QFont::Weight weight, bool fill);
// The resource path of the first form that exists; empty when none does.
QString resolvedImagePath(AppIcon icon, QFont::Weight weight, bool fill);
// The key of the preferred form ("PhosphorStarFill"), even when another form was found.
QString resolvedKey(AppIcon icon, QFont::Weight weight, bool fill);
// key + "@" + the size with its fraction ("@16.0", "@16.5").
QString cacheKey(const QString &key, qreal pointSize);
// Pixels per side of a rendered icon: 3 × size, halves up, at least 1.
int pixelSide(qreal pointSize);

// The icon as an alpha mask (white, with the image's coverage), 3 × size pixels
// per side, from the process-wide raster cache; null when no image resolves.
QImage templateImage(AppIcon icon, qreal size, bool fill, QFont::Weight weight = QFont::Normal);
// The template in one colour.
QImage tinted(const QImage &templateImage, const QColor &color);
// Draws the icon centred in `rect` at `size`; draws nothing when no image resolves.
void paint(QPainter &painter, const QRectF &rect, AppIcon icon, qreal size, const QColor &color,
           QFont::Weight weight = QFont::Normal, bool fill = false);

// Tests replace where images are looked up: the function gets a name such as
// "PhosphorStarFill" and returns a loadable path or nothing. An empty function
// restores the embedded resources. Clears the raster cache.
void setImageLookup(std::function<QString(const QString &name)> lookup);
// Entries in the raster cache (tests).
int cachedCount();

} // namespace IconRenderer

// One icon, `size` × `size`, in a themed colour.
class AppIconView : public QWidget {
    Q_OBJECT
public:
    explicit AppIconView(AppIcon icon, qreal size = 16, QWidget *parent = nullptr);

    void setIcon(AppIcon icon);
    AppIcon icon() const { return m_icon; }
    void setIconSize(qreal size);
    qreal iconSize() const { return m_size; }
    void setWeight(QFont::Weight weight);
    void setFill(bool fill);
    void setColor(const ThemedColor &color);
    // Flips the glyph horizontally (a sidebar icon that points the other way).
    void setMirrored(bool mirrored);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    qreal m_size;
    QFont::Weight m_weight = QFont::Normal;
    bool m_fill = false;
    bool m_mirrored = false;
    ThemedColor m_color;
};
