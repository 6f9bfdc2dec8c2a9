/*
 * Turns usage numbers into display texts and a bar fraction, and paints them as a settings row.
 * The UsageFigures functions do the arithmetic without widgets; the two concrete rows only pass
 * their results to UsageRow. UsageRow has no setters for these values, so new figures need a new
 * row. barTrack(), barFill() and paintEvent() share one set of column metrics, which keeps the
 * reported bar and the drawn bar in the same place.
 */
#include "UsageRows.h"

#include "AppIconView.h"
#include "DS.h"
#include "SettingsControls.h"
#include "Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kPadding = 20;
constexpr int kSpacing = 16;
constexpr int kIconFrame = 36;
constexpr int kColumnSpacing = 6;
constexpr int kBarHeight = 5;
constexpr int kLegendSpacing = 12;
// The icon frame with padding above and below: 36 + 2 × 20. Change it together with those two.
constexpr int kMinHeight = 76;

QString grouped(qint64 n)
{
    // The system's grouping, not the interface language's.
    return QLocale().toString(n);
}

// columnMetrics measures with these fonts and paintEvent draws with them, so a change here moves
// both.
QFont titleFont()
{
    return DS::font(15, GeneratedFontWeights::medium);
}

QFont smallFont()
{
    return DS::font(12);
}
} // namespace

namespace UsageFigures {

QString creditsFigure(const AgentCreditUsage &usage)
{
    return grouped(usage.creditsRemaining) + QStringLiteral(" / ") + grouped(usage.creditLimit);
}

qreal creditsFraction(const AgentCreditUsage &usage)
{
    // Guards the division below; a missing limit gives an empty bar, not an absent one.
    if (usage.creditLimit < 1)
        return 0;
    return qBound(0.0, double(usage.creditsRemaining) / double(usage.creditLimit), 1.0);
}

// The order here is the drawing order, and the row drops texts from the end when space runs out.
// The reset text is always present, the other two only when they apply.
QStringList creditsLegend(const AgentCreditUsage &usage, const QString &reservedTitle, const QString &resetLabel,
                          const std::optional<QString> &windowLabel)
{
    QStringList out;
    if (windowLabel)
        out.append(*windowLabel);
    if (usage.creditsReserved >= 1)
        out.append(reservedTitle + u' ' + grouped(usage.creditsReserved));
    out.append(resetLabel);
    return out;
}

// Absent or negative counts read "0 B". KB uses integer division and so rounds down (2047 gives "1
// KB"), while MB and GB keep one decimal (1572864 gives "1.5 MB"). The decimal point does not
// follow the locale.
QString formatBytes(std::optional<qint64> bytes)
{
    const qint64 n = qMax<qint64>(bytes.value_or(0), 0);
    if (n < 1024)
        return QString::number(n) + QStringLiteral(" B");
    if (n < 1048576)
        return QString::number(n / 1024) + QStringLiteral(" KB");
    if (n < 1073741824)
        return QString::asprintf("%.1f MB", double(n) / 1048576.0);
    return QString::asprintf("%.1f GB", double(n) / 1073741824.0);
}

QString storageFigure(const StorageUsage &usage, const QString &unlimitedLabel)
{
    const QString used = formatBytes(usage.storageUsedBytes);
    // An absent flag counts as limited, here and in storageFraction(), so text and bar agree.
    if (usage.storageUnlimited.value_or(false))
        return used + QStringLiteral(" \u00B7 ") + unlimitedLabel;
    return used + QStringLiteral(" / ") + formatBytes(usage.storageLimitBytes.value_or(0));
}

std::optional<qreal> storageFraction(const StorageUsage &usage)
{
    if (usage.storageUnlimited.value_or(false))
        return std::nullopt;
    // Zero is not the same as nullopt: an unknown limit still draws an empty track.
    if (!usage.storageLimitBytes || *usage.storageLimitBytes <= 0)
        return 0.0;
    return qBound(0.0, double(usage.storageUsedBytes) / double(*usage.storageLimitBytes), 1.0);
}

QStringList storageLegend(const StorageUsage &usage, const QString &imagesTitle, const QString &documentsTitle)
{
    return {imagesTitle + u' ' + formatBytes(usage.imageBytes), documentsTitle + u' ' + formatBytes(usage.documentBytes)};
}

} // namespace UsageFigures

UsageRow::UsageRow(AppIcon icon, const QString &title, const QString &figure, std::optional<qreal> fraction,
                   const QStringList &legend, bool showsDivider, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_title(title), m_figure(figure), m_fraction(fraction), m_legend(legend),
      m_showsDivider(showsDivider)
{
    setMinimumHeight(kMinHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Painted, the row would be a nameless frame to a screen reader: it says what it draws.
    setAccessibleName(title);
    // Keeps the full texts, even where painting shortens them with an ellipsis.
    setAccessibleDescription((QStringList{figure} + legend).join(QStringLiteral(", ")));
}

qreal UsageRow::textLeft() const
{
    return kPadding + kIconFrame + kSpacing;
}

QSize UsageRow::sizeHint() const
{
    return {420, kMinHeight};
}

namespace {
struct ColumnMetrics {
    qreal title;
    qreal bar;
    qreal legend;
    qreal total;
};
// Heights of the text column's parts. Without a bar its gap goes too, so the column stays centred:
// fonts 18 and 15 high give 50 with a bar and 39 without.
ColumnMetrics columnMetrics(bool hasBar)
{
    ColumnMetrics m;
    m.title = QFontMetricsF(titleFont()).height();
    m.bar = hasBar ? kBarHeight : 0;
    m.legend = QFontMetricsF(smallFont()).height();
    m.total = m.title + kColumnSpacing + (hasBar ? m.bar + kColumnSpacing : 0) + m.legend;
    return m;
}
} // namespace

QRectF UsageRow::barTrack() const
{
    if (!m_fraction)
        return {};
    const ColumnMetrics m = columnMetrics(true);
    // Must match the y that paintEvent reaches after the title.
    const qreal top = (height() - m.total) / 2 + m.title + kColumnSpacing;
    return QRectF(textLeft(), top, width() - textLeft() - kPadding, kBarHeight);
}

QRectF UsageRow::barFill() const
{
    if (!m_fraction)
        return {};
    QRectF r = barTrack();
    // In a row 420 wide the track is 328, so a fraction of 0.25 fills 82.
    r.setWidth(r.width() * *m_fraction);
    return r;
}

void UsageRow::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    IconRenderer::paint(p, QRectF(kPadding, (height() - kIconFrame) / 2.0, kIconFrame, kIconFrame), m_icon, 20,
                        DS::action().resolve(dark));
    const ColumnMetrics m = columnMetrics(m_fraction.has_value());
    const qreal left = textLeft();
    const qreal right = width() - kPadding;
    qreal y = (height() - m.total) / 2;

    const QFontMetricsF small(smallFont());
    // The figure is measured first and never shortened; the title gets what is left after a gap of
    // 8 and is elided to fit.
    const qreal figureW = small.horizontalAdvance(m_figure);
    p.setFont(smallFont());
    p.setPen(DS::tertiary().resolve(dark));
    p.drawText(QRectF(right - figureW - 1, y, figureW + 1, m.title), Qt::AlignVCenter | Qt::AlignRight, m_figure);
    p.setFont(titleFont());
    p.setPen(DS::ink().resolve(dark));
    const qreal titleW = qMax<qreal>(right - left - figureW - 8, 0);
    p.drawText(QRectF(left, y, titleW, m.title), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(titleFont()).elidedText(m_title, Qt::ElideRight, titleW));
    y += m.title + kColumnSpacing;

    if (m_fraction) {
        const QRectF track = barTrack();
        QPainterPath capsule;
        capsule.addRoundedRect(track, kBarHeight / 2.0, kBarHeight / 2.0);
        p.fillPath(capsule, DS::surfaceMuted().resolve(dark));
        const QRectF fill = barFill();
        // A fraction of 0 leaves only the track visible.
        if (fill.width() > 0) {
            QPainterPath filled;
            // A fill narrower than the bar's height gets a smaller horizontal radius: 3 wide gives
            // 1.5.
            filled.addRoundedRect(fill, qMin(kBarHeight / 2.0, fill.width() / 2), kBarHeight / 2.0);
            p.fillPath(filled, DS::success().resolve(dark));
        }
        y += kBarHeight + kColumnSpacing;
    }

    p.setFont(smallFont());
    p.setPen(DS::tertiary().resolve(dark));
    qreal x = left;
    for (const QString &text : m_legend) {
        // Limits each text to the space left. A text that is cut reaches the right edge, so after
        // the spacing the next width is negative and the loop ends.
        const qreal w = qMin(small.horizontalAdvance(text) + 1, right - x);
        if (w <= 0)
            break;
        p.drawText(QRectF(x, y, w, m.legend), Qt::AlignVCenter | Qt::AlignLeft,
                   small.elidedText(text, Qt::ElideRight, w));
        x += w + kLegendSpacing;
    }
    paintRowDivider(p, rect(), m_showsDivider);
}

SettingsCreditsRow::SettingsCreditsRow(const QString &title, const AgentCreditUsage &usage, const QString &,
                                       const QString &, const QString &, const QString &reservedTitle,
                                       const QString &resetLabel, const std::optional<QString> &windowLabel,
                                       bool showsDivider, QWidget *parent)
    : UsageRow(AppIcon::Sparkle, title, UsageFigures::creditsFigure(usage), UsageFigures::creditsFraction(usage),
               UsageFigures::creditsLegend(usage, reservedTitle, resetLabel, windowLabel), showsDivider, parent)
{
}

SettingsStorageRow::SettingsStorageRow(const QString &title, const StorageUsage &usage, const QString &imagesTitle,
                                       const QString &documentsTitle, const QString &unlimitedLabel, bool showsDivider,
                                       QWidget *parent)
    : UsageRow(AppIcon::HardDrives, title, UsageFigures::storageFigure(usage, unlimitedLabel),
               UsageFigures::storageFraction(usage), UsageFigures::storageLegend(usage, imagesTitle, documentsTitle),
               showsDivider, parent)
{
}
