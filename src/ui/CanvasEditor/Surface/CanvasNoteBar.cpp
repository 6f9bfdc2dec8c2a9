/*
 * Builds the floating bar's controls once, then shows, hides, marks and repaints them as the
 * selection changes. sync and syncColors update the colours if the appearance changed, set what is
 * visible, and finish with place, which measures the controls left showing. Clicks run the other
 * way, through clickSwatch, chooseSize and clickStyle to the callbacks; a clicked swatch or toggle
 * gets its mark from a later sync, not from the click. A swatch and its colour share one index in
 * m_swatches and m_colors, and the style toggles are found by key.
 */
#include "CanvasNoteBar.h"

#include "CanvasText.h"
#include "DesignSystem/GeneratedColors.h"
#include "DesignSystem/Shadow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// Room around the bar's body for its shadow; the bar's geometry includes it.
constexpr int kShadowMargin = 10;

QColor tokenColor(const ThemedColor &c, bool dark) { return c.resolve(dark); }

} // namespace

class CanvasNoteBarSwatch : public QAbstractButton {
public:
    CanvasNoteBarSwatch(const CanvasPalette::CanvasColor &color, QWidget *parent)
        : QAbstractButton(parent), m_color(color)
    {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
        // The keyboard stays with the canvas: Space pans and the arrows nudge after a click here.
        setFocusPolicy(Qt::NoFocus);
    }
    // A plain field without a setter: whoever changes it must also call update(), as applyActive
    // does, or the old ring stays on screen.
    bool active = false;
    bool dark = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The ring's outer edge stays at 0.5 to 19.5 in both states: the second inset below is
        // half the pen width, so a pen of 2 grows inwards and the swatch doesn't jump when marked.
        // The radius of 10 is more than half of what is left, and Qt limits it, so the shape is a
        // circle.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(m_color.hue ? QBrush(colorFromHex(m_color.hex)) : QBrush(Qt::NoBrush));
        const double width = active ? 2 : 1;
        p.setPen(QPen(tokenColor(active ? GeneratedColors::textPrimary() : GeneratedColors::borderSubtle(), dark), width));
        p.drawRoundedRect(r.adjusted(width / 2, width / 2, -width / 2, -width / 2), 10, 10);
        // A colour without a hue has nothing to fill with, so a slash from bottom left to top
        // right marks it.
        if (!m_color.hue) {
            p.setPen(QPen(tokenColor(GeneratedColors::textSecondary(), dark), 1.5));
            p.drawLine(QPointF(5, 15), QPointF(15, 5));
        }
    }

private:
    CanvasPalette::CanvasColor m_color;
};

class CanvasNoteBarToggle : public QAbstractButton {
public:
    CanvasNoteBarToggle(const QString &key, const QString &title, QWidget *parent)
        : QAbstractButton(parent), m_key(key)
    {
        setText(title);
        setFixedSize(24, 22);
        setCursor(Qt::PointingHandCursor);
        setToolTip(title);
        setObjectName(key);
        setFocusPolicy(Qt::NoFocus);
    }
    bool on = false;
    bool dark = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tokenColor(on ? GeneratedColors::hoverOverlay() : GeneratedColors::surface(), dark));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        // The letter shows its own style, chosen by key: the same strings that sync uses for the
        // states and clickStyle for the callbacks. A new style needs its key in all of these
        // places.
        QFont font = CanvasText::viewFont(11, m_key == u"bold" ? QFont::Bold : QFont::DemiBold, m_key == u"italic");
        font.setUnderline(m_key == u"underline");
        p.setFont(font);
        p.setPen(tokenColor(on ? GeneratedColors::textPrimary() : GeneratedColors::textSecondary(), dark));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QString m_key;
};

// The controls are children of the bar, so Qt deletes them with it; the pointers in m_swatches and
// m_styles own nothing.
CanvasNoteBar::CanvasNoteBar(QList<CanvasPalette::CanvasColor> colors, bool dark, std::function<QString(L)> t,
                             QWidget *parent)
    : QWidget(parent), m_colors(std::move(colors)), m_t(std::move(t)), m_dark(dark)
{
    // Lets the canvas show through the margin around the body, where the shadow fades out.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kShadowMargin + 6, kShadowMargin + 5, kShadowMargin + 6, kShadowMargin + 5);
    row->setSpacing(5);
    // Ties the widget's size to the layout's size hint, so the bar shrinks when controls are
    // hidden. place relies on the same hint.
    row->setSizeConstraint(QLayout::SetFixedSize);
    for (int i = 0; i < m_colors.size(); ++i) {
        auto *swatch = new CanvasNoteBarSwatch(m_colors[i], this);
        // The index is captured by value, since the loop variable is gone by the time of a click.
        connect(swatch, &QAbstractButton::clicked, this, [this, i] { clickSwatch(i); });
        row->addWidget(swatch);
        m_swatches.append(swatch);
    }
    m_separator = new QWidget(this);
    m_separator->setFixedSize(1, 16);
    // A plain QWidget paints its palette's window colour when this is set; applyChrome supplies
    // that colour.
    m_separator->setAutoFillBackground(true);
    row->addWidget(m_separator);

    m_sizes = new QComboBox(this);
    m_sizes->setFixedSize(62, 22);
    m_sizes->setFont(CanvasText::viewFont(11, QFont::DemiBold));
    m_sizes->setFocusPolicy(Qt::NoFocus);
    // Qt sends activated for a choice by the user, not for setCurrentIndex, so showing another
    // element's size does not call back.
    connect(m_sizes, &QComboBox::activated, this, [this](int index) { chooseSize(m_sizes->itemText(index)); });
    row->addWidget(m_sizes);
    rebuildSizeItems(14);

    // This list sets the order on screen. m_styles is a hash without a fixed order, so later code
    // goes by key and not by position.
    const QList<std::pair<QString, QString>> styles{{QStringLiteral("italic"), QStringLiteral("I")},
                                                   {QStringLiteral("underline"), QStringLiteral("U")},
                                                   {QStringLiteral("bold"), QStringLiteral("B")}};
    for (const auto &[key, title] : styles) {
        auto *toggle = new CanvasNoteBarToggle(key, title, this);
        connect(toggle, &QAbstractButton::clicked, this, [this, key] { clickStyle(key); });
        row->addWidget(toggle);
        m_styles.insert(key, toggle);
    }
    // Both reach into the separator, the size list and the toggles, so they must follow the
    // building of all of these.
    applyChrome();
    applyTexts();
    hide();
}

// Runs at construction and again on a language change, asking m_t afresh for each text, so no
// translated string needs to be kept.
void CanvasNoteBar::applyTexts()
{
    for (int i = 0; i < m_swatches.size(); ++i) {
        const QString name = m_t(m_colors[i].name);
        m_swatches[i]->setToolTip(name);
        m_swatches[i]->setAccessibleName(name);
    }
    m_sizes->setAccessibleName(m_t(L::canvasTextFormat));
    m_sizes->setToolTip(m_t(L::canvasTextSize));
    // The toggle's letter is added to the shared format word because the three would otherwise
    // sound alike to a screen reader.
    for (auto it = m_styles.cbegin(); it != m_styles.cend(); ++it)
        it.value()->setAccessibleName(m_t(L::canvasTextFormat) + QLatin1Char(' ') + it.value()->text());
}

void CanvasNoteBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QWidget::changeEvent(event);
}

// Copies m_dark into the swatches and toggles, which hold their own flag, and repaints them. It
// must run after every change of m_dark.
void CanvasNoteBar::applyChrome()
{
    QPalette p = m_separator->palette();
    p.setColor(QPalette::Window, tokenColor(GeneratedColors::borderSubtle(), m_dark));
    m_separator->setPalette(p);
    for (CanvasNoteBarSwatch *swatch : m_swatches) {
        swatch->dark = m_dark;
        swatch->update();
    }
    for (CanvasNoteBarToggle *toggle : m_styles) {
        toggle->dark = m_dark;
        toggle->update();
    }
    update();
}

void CanvasNoteBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    ShadowPainter::paint(p, body, 12, ShadowToken{QColor(0, 0, 0, int(0.12 * 255)), 8, 0});
    p.setBrush(m_dark ? colorFromHex(u"#232326") : QColor(Qt::white));
    p.setPen(QPen(tokenColor(GeneratedColors::borderSubtle(), m_dark), 1));
    // Half a pixel inwards puts the one-pixel outline on whole pixels instead of blurring it over
    // two.
    p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// Lists the usual sizes plus the current one if it is missing: for 15 the list becomes 12, 14, 15,
// 16 and so on, with 15 selected. The extra size goes again at the next rebuild for another
// element.
void CanvasNoteBar::rebuildSizeItems(double current)
{
    QList<double> sizes = kFontSizes;
    if (std::none_of(sizes.cbegin(), sizes.cend(), [&](double s) { return std::abs(s - current) < 0.001; })) {
        sizes.append(current);
        std::sort(sizes.begin(), sizes.end());
    }
    // While this is set chooseSize returns at once, so refilling the list can't be taken for a
    // choice.
    m_syncingSizes = true;
    m_sizes->clear();
    for (double size : sizes)
        m_sizes->addItem(QString::number(qint64(size)), int(size));
    m_sizes->setCurrentIndex(m_sizes->findText(QString::number(qint64(current))));
    m_syncingSizes = false;
}

// An index of -1 equals no position and so clears every mark.
void CanvasNoteBar::applyActive(int activeIndex)
{
    for (int i = 0; i < m_swatches.size(); ++i) {
        m_swatches[i]->active = i == activeIndex;
        m_swatches[i]->update();
    }
}

// For a bar 32 high and an item from 100 to 140, y is 100 - 28 - 32 = 40 and the bar stays above.
// With the item from 50 to 90, y would be -10, so it goes below at 118. On a surface 600 high it
// goes no lower than 600 - 12 - 32 = 556, even if it then covers part of the item.
QPointF CanvasNoteBar::placement(const QSizeF &bar, const QRectF &rect, double surfaceHeight)
{
    const double x = rect.center().x() - bar.width() / 2;
    double y = rect.top() - kGap - bar.height();
    if (y < kEdge)
        y = std::min(rect.bottom() + kGap, surfaceHeight - kEdge - bar.height());
    return {x, y};
}

void CanvasNoteBar::place(const QRectF &rect, const QSizeF &surface)
{
    // Showing or hiding a control merely marks the layout as outdated; without this the size hint
    // could still be that of the previous set of controls.
    layout()->activate();
    const QSize full = sizeHint();
    // The gap is measured from the visible body, so the shadow margin is taken off here and added
    // back in the final geometry.
    const QSizeF body(full.width() - 2 * kShadowMargin, full.height() - 2 * kShadowMargin);
    const QPointF at = placement(body, rect, surface.height());
    const QRect next(QPoint(int(std::round(at.x())) - kShadowMargin, int(std::round(at.y())) - kShadowMargin), full);
    if (geometry() != next)
        setGeometry(next);
}

void CanvasNoteBar::sync(const std::optional<Target> &target, const std::optional<QString> &background,
                         const QRectF &screenRect, bool dark, const QSizeF &surface)
{
    // Comes before the early return, so a bar that is being hidden follows the appearance too.
    if (dark != m_dark) {
        m_dark = dark;
        applyChrome();
    }
    if (!target) {
        hide();
        return;
    }
    const bool isNote = target->kind == u"note";
    // The swatch without a hue stays hidden here; syncColors can show it through showNone.
    for (int i = 0; i < m_swatches.size(); ++i)
        m_swatches[i]->setVisible(isNote && m_colors[i].hue.has_value());
    int active = -1;
    // The stored colour must equal a swatch's hex string exactly, and the first match wins. A
    // colour outside the palette leaves no swatch marked.
    if (isNote && background)
        for (int i = 0; i < m_colors.size() && active < 0; ++i)
            if (m_colors[i].hex == *background)
                active = i;
    applyActive(active);
    m_separator->setVisible(isNote);
    m_sizes->setVisible(true);
    // Refills the list when the shown text differs, so repeated syncs of the same size leave the
    // list alone.
    if (m_sizes->currentText() != QString::number(qint64(target->fontSize)))
        rebuildSizeItems(target->fontSize);
    const QHash<QString, bool> states{{QStringLiteral("italic"), target->italic},
                                      {QStringLiteral("underline"), target->underline},
                                      {QStringLiteral("bold"), target->bold}};
    for (auto it = m_styles.begin(); it != m_styles.end(); ++it) {
        it.value()->setVisible(true);
        it.value()->on = states.value(it.key());
        it.value()->update();
    }
    show();
    place(screenRect, surface);
}

void CanvasNoteBar::syncColors(int activeIndex, bool showNone, const QRectF &screenRect, bool dark,
                               const QSizeF &surface)
{
    if (dark != m_dark) {
        m_dark = dark;
        applyChrome();
    }
    for (int i = 0; i < m_swatches.size(); ++i)
        m_swatches[i]->setVisible(m_colors[i].hue.has_value() || showNone);
    applyActive(activeIndex < 0 ? -1 : activeIndex);
    m_separator->setVisible(false);
    m_sizes->setVisible(false);
    for (CanvasNoteBarToggle *toggle : m_styles)
        toggle->setVisible(false);
    show();
    place(screenRect, surface);
}

void CanvasNoteBar::hideBar(bool dark)
{
    if (dark != m_dark) {
        m_dark = dark;
        applyChrome();
    }
    hide();
}

// Asks isHidden, not isVisible, because isVisible is also false for a shown control whose bar or
// window is hidden.
QList<bool> CanvasNoteBar::swatchesShown() const
{
    QList<bool> out;
    for (const CanvasNoteBarSwatch *swatch : m_swatches)
        out.append(!swatch->isHidden());
    return out;
}

int CanvasNoteBar::activeSwatch() const
{
    for (int i = 0; i < m_swatches.size(); ++i)
        if (m_swatches[i]->active)
            return i;
    return -1;
}

bool CanvasNoteBar::sizeShown() const { return !m_sizes->isHidden(); }
QString CanvasNoteBar::sizeTitle() const { return m_sizes->currentText(); }
bool CanvasNoteBar::separatorShown() const { return !m_separator->isHidden(); }
// The contains check guards the lookup: for an unknown key the const operator[] gives a null
// pointer.
bool CanvasNoteBar::styleOn(const QString &key) const { return m_styles.contains(key) && m_styles[key]->on; }

QStringList CanvasNoteBar::sizeTitles() const
{
    QStringList out;
    for (int i = 0; i < m_sizes->count(); ++i)
        out.append(m_sizes->itemText(i));
    return out;
}

// Turns the item's text back into a number; text that isn't a number is ignored.
void CanvasNoteBar::chooseSize(const QString &title)
{
    if (m_syncingSizes)
        return;
    bool ok = false;
    const double value = title.toDouble(&ok);
    if (ok && onFontSize)
        onFontSize(value);
}

void CanvasNoteBar::clickSwatch(int index)
{
    if (index >= 0 && index < m_colors.size() && onColor)
        onColor(m_colors[index]);
}

void CanvasNoteBar::clickStyle(const QString &key)
{
    // Points at the callback instead of copying it. An unknown key gives null, and an unset
    // callback is skipped because calling an empty std::function throws.
    const std::function<void()> *action = key == u"italic"      ? &onItalic
                                          : key == u"underline" ? &onUnderline
                                          : key == u"bold"      ? &onBold
                                                                : nullptr;
    if (action && *action)
        (*action)();
}
