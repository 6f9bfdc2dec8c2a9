/*
 * Gives choice values their look: colour names with accents and labels, a layout that wraps its
 * items into rows, and a tinted pill for one choice. WrapLayout::arrange() works on plain sizes,
 * and the height, the ideal size and the final placement are computed from it, so the space a
 * layout asks for matches where its items land. The chip likewise keeps measure() and paint()
 * static: its widget form goes through them, and so can a caller that paints without a widget.
 * Both need the same font and paddings, so a change to one has to be carried into the other.
 */
#include "TableChoiceStyle.h"

#include "TableEditor/TableGridTextCache.h"

#include "TablePartsKit.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/KitIconButton.h"
#include "DesignSystem/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

constexpr qreal kChipPadX = 8;
constexpr qreal kChipPadY = 1;
constexpr qreal kChipGap = 4;
// Shared by the constructor, measure() and resizeEvent(): the button's size, the room kept for it
// and its position have to agree.
constexpr qreal kRemoveSide = 14;

} // namespace

const QStringList &tableChoicePalette()
{
    // The order is tied to the keys in tableChoiceColorLabel(), which are looked up by position,
    // and gray has to stay first as the fallback there.
    static const QStringList names{QStringLiteral("gray"),  QStringLiteral("red"),    QStringLiteral("orange"),
                                   QStringLiteral("green"), QStringLiteral("blue"),   QStringLiteral("purple"),
                                   QStringLiteral("pink")};
    return names;
}

const ThemedColor &tableChoiceAccent(const QString &name)
{
    // Gray has no branch of its own and ends at the last return, so a name added to the palette
    // without a branch here is drawn gray.
    if (name == u"red")
        return GeneratedColors::documentRed();
    if (name == u"orange")
        return GeneratedColors::warning();
    if (name == u"green")
        return GeneratedColors::documentGreen();
    if (name == u"blue")
        return GeneratedColors::documentBlue();
    if (name == u"purple")
        return GeneratedColors::documentPurple();
    if (name == u"pink")
        return DS::danger();
    return DS::secondary();
}

QString tableChoiceColorLabel(const QString &name)
{
    static const L keys[] = {L::tableChoiceColor_gray,  L::tableChoiceColor_red,    L::tableChoiceColor_orange,
                             L::tableChoiceColor_green, L::tableChoiceColor_blue,   L::tableChoiceColor_purple,
                             L::tableChoiceColor_pink};
    // Position in the palette picks the key: "blue" is at 4 and reads tableChoiceColor_blue, while
    // an unknown name gives -1 and falls back to 0, gray.
    const qsizetype index = tableChoicePalette().indexOf(name);
    return TableParts::copy(keys[index < 0 ? 0 : index]);
}

// ---- WrapLayout ---------------------------------------------------------------

WrapLayout::WrapLayout(int spacing, QWidget *parent) : QLayout(parent)
{
    setSpacing(spacing);
    // The margins stay zero because the arrangement works on the bare width and would not leave
    // room for any.
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout()
{
    // A layout owns its items, though not the widgets inside them; takeAt() returns null once the
    // list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

WrapLayout::Arrangement WrapLayout::arrange(const QList<QSizeF> &sizes, std::optional<qreal> width, qreal spacing)
{
    // With no width the limit is infinite, so nothing wraps.
    const qreal maxWidth = width.value_or(std::numeric_limits<qreal>::infinity());
    Arrangement out;
    qreal x = 0, y = 0, rowHeight = 0;
    // Three 40x20 items at width 100 and spacing 4: the first two start at x 0 and 44, the third
    // would end at 128 and so moves to x 0, y 24, for a total of 100x44. Without a width they
    // share one row of 132x20. The x > 0 test keeps an item wider than the row from leaving an
    // empty row above it.
    for (const QSizeF &s : sizes) {
        // Strictly past the edge: a child ending exactly on it stays in the row.
        if (x > 0 && x + s.width() > maxWidth) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        out.frames.append(QRectF(QPointF(x, y), s));
        x += s.width() + spacing;
        rowHeight = std::max(rowHeight, s.height());
    }
    out.size = QSizeF(width ? *width : x, y + rowHeight);
    return out;
}

void WrapLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *WrapLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *WrapLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // The item now belongs to the caller, who has to delete it.
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<QSizeF> WrapLayout::itemSizes() const
{
    QList<QSizeF> sizes;
    // Hidden items keep a zero-size entry, so index i means the same item here, in the frames and
    // in m_items.
    for (QLayoutItem *item : m_items)
        sizes.append(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

int WrapLayout::heightForWidth(int width) const
{
    return int(std::ceil(arrange(itemSizes(), qreal(width), spacing()).size.height()));
}

QSize WrapLayout::sizeHint() const
{
    const QSizeF s = arrange(itemSizes(), std::nullopt, spacing()).size;
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

QSize WrapLayout::minimumSize() const
{
    // Rows may grow downwards without limit, so only one item's height is certain.
    int h = 0;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            h = std::max(h, item->sizeHint().height());
    // A minimum width of 0 lets the parent narrow the layout, which then wraps into more rows.
    return {0, h};
}

void WrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    QList<QSizeF> sizes = itemSizes();
    const Arrangement a = arrange(sizes, qreal(rect.width()), spacing());
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->isEmpty())
            continue;
        const QRectF f = a.frames.at(i).translated(rect.topLeft());
        // Rounds outwards to whole pixels, so an item never gets less than its frame.
        m_items[i]->setGeometry(f.toAlignedRect());
    }
}

// ---- TableChoiceChip ------------------------------------------------------------

TableChoiceChip::TableChoiceChip(const QString &text, const ThemedColor &accent, std::optional<QString> removeLabel,
                                 std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent), m_text(text), m_accent(accent)
{
    setFont(DS::cardMeta());
    setAccessibleName(text);
    if (removeLabel && onRemove) {
        m_remove = new KitIconButton(AppIcon::Close, 10, QSize(int(kRemoveSide), int(kRemoveSide)), accent, this);
        m_remove->setAccessibleName(*removeLabel);
        m_remove->setToolTip(*removeLabel);
        // Clicking the button leaves the keyboard focus where it was, for example in a text field.
        m_remove->setFocusPolicy(Qt::NoFocus);
        connect(m_remove, &QAbstractButton::clicked, this, [onRemove] { onRemove(); });
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSizeF TableChoiceChip::measure(const QString &text, bool removable)
{
    const QFontMetricsF fm(DS::cardMeta());
    // A text 30.2 wide and 14.5 high gives 31 + 16 = 47 by 15 + 2 = 17; the remove button adds 4 +
    // 14 to the width, making 65.
    qreal w = std::ceil(fm.horizontalAdvance(text)) + 2 * kChipPadX;
    qreal h = std::ceil(fm.height());
    if (removable) {
        w += kChipGap + kRemoveSide;
        h = std::max(h, kRemoveSide);
    }
    return {w, h + 2 * kChipPadY};
}

void TableChoiceChip::paint(QPainter &painter, const QRectF &rect, const QString &text, const ThemedColor &accent,
                            bool dark, TableGridTextCache *texts)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = accent.resolve(dark);
    tint.setAlphaF(0.16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    const qreal r = rect.height() / 2;
    painter.drawRoundedRect(rect, r, r);
    painter.setPen(accent.resolve(dark));
    painter.setFont(DS::cardMeta());
    // The remove button is not considered here: the text starts at the left, and a width from
    // measure() leaves the button's room on the right.
    const QRectF textRect(rect.left() + kChipPadX, rect.top(), rect.width() - 2 * kChipPadX, rect.height());
    if (texts)
        texts->draw(painter, textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    else
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
}

QSize TableChoiceChip::sizeHint() const
{
    return measure(m_text, m_remove != nullptr).toSize();
}

void TableChoiceChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool dark = Theme::shared().isDark();
    const QRectF r(rect());
    TableChoiceChip::paint(p, r, m_text, m_accent, dark);
}

void TableChoiceChip::resizeEvent(QResizeEvent *)
{
    // Mirrors measure(): in a chip 65 wide the button starts at 65 - 8 - 14 = 43, which is the
    // left padding 8, a text of 31 and the gap of 4.
    if (m_remove)
        m_remove->move(int(width() - kChipPadX - kRemoveSide), int((height() - kRemoveSide) / 2));
}
