/*
 * Builds the rows and small controls of settings pages, painted by hand in theme colours. A card
 * stacks rows, and the rows share one layout recipe and one divider. The text block breaks its
 * lines with the same two functions for measuring, painting and tooltips, so those results agree
 * as long as they change together. Rows and buttons that take an action run it on clicked and
 * accept an empty one. The switch derives its knob position from the checked state, and its
 * painting blends colours from that position.
 */
#include "SettingsControls.h"
#include "ButtonLabel.h"

#include "AppIconView.h"
#include "DS.h"
#include "FocusRings.h"
#include "Motion.h"
#include "RoundedClipEffect.h"
#include "SettingsSelect.h"
#include "Shadow.h"
#include "Theme.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>

namespace {
constexpr int kRowPadding = 20;
constexpr int kRowMinHeight = 76;
constexpr int kRowSpacing = 16;

QFont titleFont()
{
    return DS::font(15, GeneratedFontWeights::medium);
}

QFont detailFont()
{
    return DS::font(12);
}

// The layout adds no vertical margin; the minimum height is what keeps a row with little text at
// 76 px.
QHBoxLayout *rowLayout(QWidget *row)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowPadding, 0, kRowPadding, 0);
    layout->setSpacing(kRowSpacing);
    row->setMinimumHeight(kRowMinHeight);
    return layout;
}

// `size` is given to the icon and `frame` is the square it occupies in the layout, such as 20 in
// 36 for a menu row's leading icon.
AppIconView *makeIcon(AppIcon which, qreal size, const ThemedColor &color, int frame)
{
    auto *v = new AppIconView(which, size);
    v->setColor(color);
    v->setFixedSize(frame, frame);
    // Lets presses and hover reach the row button beneath the icon.
    v->setAttribute(Qt::WA_TransparentForMouseEvents);
    return v;
}
} // namespace

void paintRowDivider(QPainter &painter, const QRect &rowRect, bool shows)
{
    if (!shows)
        return;
    // QRect::bottom() is the last row inside the rectangle, so a row 76 px high from y 0 gets its
    // line at y 75, within its own area.
    painter.fillRect(QRect(rowRect.left(), rowRect.bottom(), rowRect.width(), 1), DS::line().current());
}

SettingsRowText::SettingsRowText(const QString &title, const std::optional<QString> &detail, int spacing,
                                 int maxDetailLines, QWidget *parent)
    : QWidget(parent), m_title(title), m_detail(detail), m_spacing(spacing), m_maxDetailLines(maxDetailLines)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth(), so a row can grow when its text wraps.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Keeps the pointer, not a copy: the colour must outlive this widget or be replaced before it
// goes.
void SettingsRowText::setTitleColor(const ThemedColor *color)
{
    m_titleColor = color;
    update();
}

void SettingsRowText::setDetail(const std::optional<QString> &detail)
{
    if (detail == m_detail)
        return;
    m_detail = detail;
    // The number of lines may differ, so the layout has to ask for the height again. Should that
    // resize the widget, resizeEvent() renews the tooltip offer for the new size.
    updateGeometry();
    update();
    offerWholeText();
}

// No detail and an empty one both give an empty list, which also makes heightForWidth() leave out
// the gap under the title.
QStringList SettingsRowText::detailLines(int width) const
{
    QStringList lines;
    if (!m_detail || m_detail->isEmpty())
        return lines;
    QTextLayout layout(*m_detail, detailFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // The lines are gathered before any text is taken, because the cut depends on how many there
    // are in total.
    QList<QTextLine> all;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text a line takes, so it must be set before the next
        // createLine(). The floor of 1 covers a width of zero or less.
        line.setLineWidth(qMax(width, 1));
        all.append(line);
    }
    layout.endLayout();
    const QFontMetricsF fm(detailFont());
    for (int i = 0; i < all.size(); ++i) {
        // With a limit of 2 and five wrapped lines, the second entry starts at line two and runs
        // on through the remaining text before being elided. Exactly two lines are left uncut, and
        // a limit of 0 turns cutting off.
        if (m_maxDetailLines > 0 && i == m_maxDetailLines - 1 && all.size() > m_maxDetailLines) {
            // The last line shown carries the rest of the text, cut with an ellipsis.
            lines.append(fm.elidedText(m_detail->mid(all[i].textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(m_detail->mid(all[i].textStart(), all[i].textLength()).trimmed());
    }
    return lines;
}

QStringList SettingsRowText::titleLines(int width) const
{
    QTextLayout layout(m_title, titleFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax(width, 1));
        lines.append(m_title.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // An empty title still counts as one line, so the list is never empty.
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

void SettingsRowText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    offerWholeText();
}

void SettingsRowText::offerWholeText()
{
    // The text takes no pointer events; the row under the pointer shows the tooltip.
    QWidget *row = parentWidget();
    if (!row)
        return;
    QStringList whole;
    // A title wraps; only a single word wider than the row is cut.
    for (const QString &line : titleLines(width()))
        if (QFontMetricsF(titleFont()).horizontalAdvance(line) > width()) {
            whole << m_title;
            break;
        }
    const QStringList lines = detailLines(width());
    // A cut is recognised by its trailing ellipsis; the last test keeps a detail that ends in one
    // by itself from being taken for cut.
    if (m_detail && !lines.isEmpty() && lines.last().endsWith(QChar(0x2026)) && !m_detail->simplified().endsWith(QChar(0x2026)))
        whole << m_detail->simplified();
    const QString tip = whole.join(QLatin1Char('\n'));
    // A tooltip the row was given for itself stays.
    if (row->toolTip().isEmpty() || row->toolTip() == m_offeredTip)
        row->setToolTip(tip);
    // Remembered so that the next call can tell its own tooltip from one set on the row by others.
    // Once the text fits again, the tip is empty and clears the earlier offer.
    m_offeredTip = tip;
}

// Asks for the width of the whole title on one line, rounded up so that the fraction does not
// force a wrap; a longer detail wraps within that width.
QSize SettingsRowText::sizeHint() const
{
    const int w = qCeil(QFontMetricsF(titleFont()).horizontalAdvance(m_title));
    return {w, heightForWidth(w)};
}

QSize SettingsRowText::minimumSizeHint() const
{
    // Room for the title's longest word, so a narrow row wraps between words instead of inside one.
    const QFontMetricsF fm(titleFont());
    qreal word = 0;
    for (const QString &part : m_title.split(u' ', Qt::SkipEmptyParts))
        word = qMax(word, fm.horizontalAdvance(part));
    return {qCeil(word), QFontMetrics(titleFont()).height()};
}

// The first title line counts its font height and each further one a line spacing: three title
// lines and two detail lines give height + 2 title spacings + m_spacing + 2 detail spacings.
// paintEvent() steps through the same amounts, so change both together.
int SettingsRowText::heightForWidth(int width) const
{
    const QFontMetrics tfm(titleFont());
    int h = tfm.height() + int(titleLines(width).size() - 1) * tfm.lineSpacing();
    const QStringList lines = detailLines(width);
    if (!lines.isEmpty())
        h += m_spacing + int(lines.size()) * QFontMetrics(detailFont()).lineSpacing();
    return h;
}

void SettingsRowText::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    const int total = heightForWidth(width());
    // Centres the block: with a height of 76 and 40 px of text, drawing starts at y 18.
    int y = (height() - total) / 2;
    p.setFont(titleFont());
    p.setPen((m_titleColor ? *m_titleColor : DS::ink()).resolve(dark));
    const QFontMetrics tfm(titleFont());
    const QStringList title = titleLines(width());
    for (int i = 0; i < title.size(); ++i) {
        p.drawText(QRect(0, y, width(), tfm.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   tfm.elidedText(title[i], Qt::ElideRight, width()));
        // Line spacing between title lines but plain height after the last, as heightForWidth()
        // counts it.
        y += i + 1 < title.size() ? tfm.lineSpacing() : tfm.height();
    }
    y += m_spacing;
    p.setFont(detailFont());
    p.setPen(DS::tertiary().resolve(dark));
    const QFontMetrics dfm(detailFont());
    for (const QString &line : detailLines(width())) {
        p.drawText(QRect(0, y, width(), dfm.lineSpacing()), Qt::AlignVCenter | Qt::AlignLeft, line);
        y += dfm.lineSpacing();
    }
}

SettingsCard::SettingsCard(QWidget *parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The clip effect, the shadow and the shape in paintEvent() each receive the radius 22; a
    // change must reach all three.
    setGraphicsEffect(new RoundedClipEffect(22, this));
    auto *shadow = new ShadowUnderlay(this);
    shadow->setToken(DS::tabShadow());
    shadow->setCornerRadius(22);
}

// The layout makes the card the row's parent, so the card then owns it.
void SettingsCard::addRow(QWidget *row)
{
    m_layout->addWidget(row);
}

void SettingsCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 22, 22);
    p.fillPath(shape, DS::surface().current());
}

SettingsRow::SettingsRow(const QString &title, const std::optional<QString> &detail, bool showsDivider,
                         QWidget *control, QWidget *parent)
    : QWidget(parent), m_showsDivider(showsDivider), m_control(control)
{
    auto *layout = rowLayout(this);
    // Gap of 2 px and at most two detail lines. The stretch of 1 gives the text the width that the
    // control leaves over.
    m_text = new SettingsRowText(title, detail, 2, 2);
    layout->addWidget(m_text, 1);
    if (control)
        layout->addWidget(control, 0, Qt::AlignVCenter);
}

void SettingsRow::setDetail(const std::optional<QString> &detail)
{
    m_text->setDetail(detail);
}

qreal SettingsRow::selectorWidth(qreal rowWidth)
{
    // 40 is the padding on both sides. A 400 px row gives 0.42 × 360 = 151.2; a 600 px row would
    // give 235.2 and is held at 190; a row narrower than 40 gives 0.
    const qreal inner = rowWidth - 40;
    return inner < 0 ? 0 : qMin(0.42 * inner, 190.0);
}

void SettingsRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cast yields null for another kind of control, for none, and for one already destroyed,
    // so only a live select follows the row's width.
    if (auto *select = qobject_cast<SettingsSelect *>(m_control.data()))
        select->setSelectorWidth(selectorWidth(width()));
}

void SettingsRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintRowDivider(p, rect(), m_showsDivider);
}

SettingsMenuRow::SettingsMenuRow(AppIcon which, const QString &title, const std::optional<QString> &detail,
                                 bool disabled, bool showsChevron, bool showsDivider, std::function<void()> action,
                                 QWidget *parent)
    : KitButton(parent), m_showsDivider(showsDivider), m_showsChevron(showsChevron)
{
    setFocusPolicy(Qt::StrongFocus);
    // The visible text sits in a child widget, so the button itself needs a name that joins title
    // and detail.
    setAccessibleName(detail ? title + u", " + *detail : title);
    auto *layout = rowLayout(this);
    m_icon = makeIcon(which, 20, disabled ? DS::tertiary() : DS::action(), 36);
    layout->addWidget(m_icon);
    layout->addWidget(new SettingsRowText(title, detail, 4, 0), 1);
    m_chevron = makeIcon(AppIcon::CaretRight, 16, DS::tertiary(), 16);
    layout->addWidget(m_chevron);
    // The chevron is created in either case and only hidden, so m_chevron is never null; a
    // disabled row does not show it even when asked to.
    m_chevron->setVisible(showsChevron && !disabled);
    setEnabled(!disabled);
    if (disabled) {
        // The effect covers the row with its children, so icon and text fade together.
        auto *fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(kDisabledOpacity);
        setGraphicsEffect(fade);
    }
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function would throw, hence the test.
        if (action)
            action();
    });
}

bool SettingsMenuRow::showsChevron() const
{
    // isHidden() reports only the explicit setting, so the answer holds even before the row is on
    // screen, when isVisible() would still be false.
    return !m_chevron->isHidden();
}

void SettingsMenuRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (isHovering() && isEnabled())
        p.fillRect(rect(), DS::hover().current());
    paintRowDivider(p, rect(), m_showsDivider);
    if (hasFocus() && focusRingsShown()) {
        p.setPen(QPen(DS::action().current(), 2));
        // A 2 px pen on a rectangle moved in by 1 keeps the whole ring inside the row.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

std::optional<AppIcon> SettingsActionRow::trailingIcon(std::optional<AppIcon> icon, bool isDanger, bool showsChevron)
{
    if (icon)
        return icon;
    // A danger row loses only the default chevron; an icon passed explicitly has already been
    // returned above.
    if (showsChevron && !isDanger)
        return AppIcon::CaretRight;
    return std::nullopt;
}

SettingsActionRow::SettingsActionRow(const QString &title, const std::optional<QString> &detail,
                                     std::optional<AppIcon> trailing, bool isDanger, bool showsChevron,
                                     bool showsDivider, std::function<void()> action, QWidget *parent)
    : KitButton(parent), m_showsDivider(showsDivider)
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    auto *layout = rowLayout(this);
    auto *text = new SettingsRowText(title, detail, 4, 0);
    // The address is kept by the text widget, so DS::danger() has to refer to an object that
    // lasts.
    if (isDanger)
        text->setTitleColor(&DS::danger());
    layout->addWidget(text, 1);
    // With nothing to show, no widget is added and the text extends to the row's padding.
    if (const auto shown = trailingIcon(trailing, isDanger, showsChevron))
        layout->addWidget(makeIcon(*shown, 16, isDanger ? DS::danger() : DS::tertiary(), 16));
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void SettingsActionRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (isHovering())
        p.fillRect(rect(), DS::hover().current());
    paintRowDivider(p, rect(), m_showsDivider);
    if (hasFocus() && focusRingsShown()) {
        p.setPen(QPen(DS::action().current(), 2));
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

SettingsSwitch::SettingsSwitch(const QString &label, bool on, bool disabled, QWidget *parent) : KitButton(parent)
{
    setCheckable(true);
    setChecked(on);
    m_knob = on ? 1 : 0;
    setAccessibleName(label);
    setFixedSize(40, 24);
    setFocusPolicy(Qt::StrongFocus);
    setEnabled(!disabled);
}

void SettingsSwitch::setOn(bool on)
{
    setChecked(on);
}

// Qt calls this for setChecked() but not when the change comes from within nextCheckState(), so
// both handlers are overridden to move the knob for code and for clicks.
void SettingsSwitch::checkStateSet()
{
    follow();
}

void SettingsSwitch::nextCheckState()
{
    // The base goes first, because follow() reads isChecked() to find its target.
    KitButton::nextCheckState();
    follow();
}

void SettingsSwitch::follow()
{
    const qreal target = isChecked() ? 1 : 0;
    // Stopped before either branch, or a running animation would go on writing m_knob over the new
    // value. Stopping also disposes of it, as it was started with DeleteWhenStopped.
    if (m_animation)
        m_animation->stop();
    if (Theme::shared().reduceMotion()) {
        m_knob = target;
        update();
        return;
    }
    auto *anim = new QVariantAnimation(this);
    // Starts from wherever the knob is, so a switch flipped back at 0.4 returns from 0.4 without a
    // jump.
    anim->setStartValue(m_knob);
    anim->setEndValue(target);
    anim->setDuration(150);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_knob = v.toReal();
        update();
    });
    // A QPointer, so it reads null once the finished animation has deleted itself.
    m_animation = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void SettingsSwitch::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    const QRectF track(0, 0, 40, 24);
    QPainterPath capsule;
    capsule.addRoundedRect(track, 12, 12);
    // The track's colour moves with the knob.
    const QColor off = DS::surfaceMuted().resolve(dark);
    const QColor on = DS::action().resolve(dark);
    // Linear per channel: from 100 to 200 with the knob at 0.5 gives 150. Alpha is blended the
    // same way.
    const auto mix = [&](int a, int b) { return int(a + (b - a) * m_knob); };
    p.fillPath(capsule, QColor(mix(off.red(), on.red()), mix(off.green(), on.green()), mix(off.blue(), on.blue()),
                               mix(off.alpha(), on.alpha())));
    // The travel is 40 − 18 − 6 = 16, so x runs from 3 to 19 and leaves a gap of 3 px at either
    // end.
    const qreal x = 3 + m_knob * (40 - 18 - 6);
    // The muted track and the surface knob stand barely apart from a card (about 1.2:1): an off
    // switch is outlined in the tertiary ink, which reads at 3:1 or more on the card in both
    // themes, and the outline fades as the action fill comes in.
    QColor outline = DS::tertiary().resolve(dark);
    outline.setAlphaF(outline.alphaF() * (1 - m_knob));
    if (outline.alpha() > 0) {
        p.setPen(QPen(outline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    }
    p.setBrush(DS::surface().resolve(dark));
    // The knob shares the track's fading outline and loses it once the switch is fully on.
    p.setPen(outline.alpha() > 0 ? QPen(outline, 1) : QPen(Qt::NoPen));
    p.drawEllipse(QRectF(x, 3, 18, 18).adjusted(0.5, 0.5, -0.5, -0.5));
    paintFocusRing(p, capsule);
}

PillButton::PillButton(const QString &title, bool disabled, std::function<void()> action, QWidget *parent)
    : KitButton(parent)
{
    setText(buttonLabel(title));
    setFont(DS::font(14, GeneratedFontWeights::semibold));
    setEnabled(!disabled);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

// Measures shownText(), the same string that paintEvent() draws. Text 50.2 px wide gives 78.2,
// rounded up to 79; the height is at least 30.
QSize PillButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    return {qCeil(fm.horizontalAdvance(shownText()) + 28), qMax(30, qCeil(fm.height()))};
}

void PillButton::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(shape, DS::surfaceMuted().resolve(dark));
    // Set after the surface is filled, so disabling fades only the label; full opacity returns
    // before the focus ring.
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    p.setPen(DS::secondary().resolve(dark));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, shownText());
    p.setOpacity(1);
    paintFocusRing(p, shape);
}

SettingsBackButton::SettingsBackButton(const QString &label, std::function<void()> action, QWidget *parent)
    : KitButton(parent)
{
    // The button shows only an icon, so the label serves as its accessible name.
    setAccessibleName(label);
    setFixedSize(36, 36);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void SettingsBackButton::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One path serves both the hover fill and the focus ring, so they keep the same outline.
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    if (isHovering())
        p.fillPath(circle, DS::hover().resolve(dark));
    IconRenderer::paint(p, QRectF(rect()), AppIcon::CaretLeft, 20, DS::action().resolve(dark));
    paintFocusRing(p, circle);
}
