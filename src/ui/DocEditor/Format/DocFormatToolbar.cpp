/*
 * Draws the floating format bar with its colour and link popovers and turns clicks into signals,
 * changing no text itself. The owner passes the selection's format to setFormat() and the selected
 * line to place(); buttons and swatches only mirror that format. openColors() and openLink() show
 * one popover and hide the other, while m_popoverOpen records what was last announced, so opening
 * and closing are reported in pairs. The popovers are children of the bar's parent, so the bar has
 * to hide them itself when it goes.
 */
#include "DocFormatToolbar.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/Theme.h"
#include "Texts/AppCopy.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString t(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

QString colorName(const QString &key)
{
    static const QHash<QString, L> keys{{u"default"_qs, L::docColorDefault}, {u"gray"_qs, L::docColorGray},
                                        {u"brown"_qs, L::docColorBrown},     {u"red"_qs, L::docColorRed},
                                        {u"orange"_qs, L::docColorOrange},   {u"yellow"_qs, L::docColorYellow},
                                        {u"green"_qs, L::docColorGreen},     {u"blue"_qs, L::docColorBlue},
                                        {u"purple"_qs, L::docColorPurple},   {u"pink"_qs, L::docColorPink}};
    const auto it = keys.constFind(key);
    // A key missing from the table is shown as it is, so its swatch still has a name, only
    // untranslated.
    return it == keys.constEnd() ? key : t(*it);
}

} // namespace

// One 28 × 28 button of the bar.
class DocFormatIconButton : public KitButton {
public:
    DocFormatIconButton(AppIcon icon, const QString &text, QWidget *parent) : KitButton(parent), m_icon(icon)
    {
        setFixedSize(28, 28);
        setToolTip(text);
        setAccessibleName(text);
        // A click leaves the keyboard in the text, so the selection the button works on keeps its
        // focus.
        setFocusPolicy(Qt::NoFocus);
    }
    void setSelected(bool selected)
    {
        // Starts as false, so a button becomes checkable only at its first real selection and a
        // plain action button is not announced as a toggle.
        if (m_selected == selected)
            return;
        m_selected = selected;
        // Assistive tools read the selected trait as a checked state.
        setCheckable(true);
        setChecked(selected);
        update();
    }
    bool selected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        // Selected wins over hovered, so a chosen button looks the same under the pointer.
        if (m_selected)
            p.fillPath(shape, DS::actionMuted().resolve(dark));
        else if (isHovering())
            p.fillPath(shape, DS::hover().resolve(dark));
        const QColor ink = (m_selected || isHovering() ? DS::ink() : DS::secondary()).resolve(dark);
        IconRenderer::paint(p, QRectF(rect()), m_icon, 16, ink);
    }
    void nextCheckState() override {} // the owner decides what is selected

private:
    AppIcon m_icon;
    bool m_selected = false;
};

namespace {

// One colour swatch of the palette.
class Swatch : public KitButton {
public:
    Swatch(const QString &key, bool background, QWidget *parent) : KitButton(parent), m_key(key), m_background(background)
    {
        setFixedSize(20, 20);
        setToolTip(colorName(key));
        setAccessibleName(colorName(key));
        setFocusPolicy(Qt::NoFocus);
        setCheckable(true);
    }
    const QString &key() const { return m_key; }

protected:
    // A click must not flip the check here either; refreshSwatches() sets it from the format.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        // The default key has no colour of its own, so the surface and ink colours step in below.
        const std::optional<ThemedColor> colour = m_key == u"default" ? std::nullopt : TextColorPalette::color(m_key, m_background);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side puts the one-pixel outline on whole pixels: a 20-pixel
        // swatch is drawn from 0.5 to 19.5.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(m_background && colour ? colour->resolve(dark) : DS::surface().resolve(dark));
        p.setPen(QPen((isChecked() ? DS::ink() : DS::line()).resolve(dark), 1));
        p.drawEllipse(r);
        p.setFont(DS::font(12, GeneratedFontWeights::semibold));
        // A text swatch shows its colour in the letter, a highlight swatch in the fill above, so
        // only one of the two is tinted.
        p.setPen(!m_background && colour ? colour->resolve(dark) : DS::ink().resolve(dark));
        p.drawText(rect(), Qt::AlignCenter, m_key == u"default" ? u"–"_qs : u"A"_qs);
    }

private:
    QString m_key;
    bool m_background;
};

// A plain text button of the link editor.
class TextButton : public KitButton {
public:
    TextButton(const QString &title, bool prominent, QWidget *parent) : KitButton(parent), m_prominent(prominent)
    {
        setText(title);
        setFocusPolicy(Qt::NoFocus);
        setFixedHeight(24);
        // Leaves 10 pixels on each side of the title. The font has to be the one paintEvent()
        // draws with, or the text could outgrow the button.
        setMinimumWidth(QFontMetrics(DS::font(12, GeneratedFontWeights::medium)).horizontalAdvance(title) + 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        if (m_prominent)
            p.fillPath(shape, DS::action().resolve(dark));
        else if (isHovering())
            p.fillPath(shape, DS::hover().resolve(dark));
        p.setFont(DS::font(12, GeneratedFontWeights::medium));
        p.setPen((m_prominent ? DS::onAction() : DS::ink()).resolve(dark));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_prominent;
};

} // namespace

// MARK: - Popover

DocFormatPopover::DocFormatPopover(QWidget *parent) : QWidget(parent)
{
    // An explicit hide keeps the popover from appearing along with its parent when that is first
    // shown.
    hide();
    m_shadow = new ShadowUnderlay(this);
    m_shadow->setToken(DS::shadowEmphasized());
    m_shadow->setCornerRadius(10);
}

// Centres the popover 6 pixels below the button, or above it when there is no room, and keeps it 8
// pixels from the edges where the area allows.
void DocFormatPopover::showUnder(QWidget *button)
{
    m_button = button;
    // The size has to be settled first, as the placement below is worked out from it.
    adjustSize();
    QWidget *area = parentWidget();
    const QPoint below = button->mapTo(area, QPoint(button->width() / 2, button->height()));
    int x = below.x() - width() / 2;
    int y = below.y() + 6;
    // In a 600-pixel area a width of 256 allows x from 8 to 336. At 200 the upper bound would be
    // -64, so the inner maximum lifts it to 8 and the bounds stay in order for std::clamp.
    x = std::clamp(x, 8, std::max(8, area->width() - width() - 8));
    // In an area 400 high, a popover 90 high under a button from 292 to 320 would end at 416, past
    // 392, so it moves up to 292 - 90 - 6 = 196.
    if (y + height() > area->height() - 8)
        y = std::max(8, button->mapTo(area, QPoint(0, 0)).y() - height() - 6);
    move(x, y);
    show();
    raise();
    // Watching the whole application is how a press outside the popover is noticed. The filter
    // comes off in hideEvent(), whichever way the popover closes.
    qApp->installEventFilter(this);
}

void DocFormatPopover::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    emit shownChanged(true);
}

void DocFormatPopover::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
    emit shownChanged(false);
}

bool DocFormatPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (!isVisible())
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        // The press may be meant for any widget, so it is compared in global coordinates.
        const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        const bool inside = rect().contains(mapFromGlobal(global));
        // A press on the popover's own button is left alone: hiding here would let the click that
        // follows open it again.
        const bool onButton = m_button && m_button->rect().contains(m_button->mapFromGlobal(global));
        if (!inside && !onButton) {
            // Hidden before the signal, because closePopover() does nothing while a popover is
            // still visible. The press itself goes on to the widget it was meant for.
            hide();
            emit dismissed();
        }
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        QWidget *w = qobject_cast<QWidget *>(watched);
        // Escape counts only inside the popover and is swallowed there, so it closes nothing
        // further out; elsewhere it passes through.
        if (w && (w == this || isAncestorOf(w))) {
            hide();
            emit dismissed();
            return true;
        }
    }
    return false;
}

void DocFormatPopover::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(shape, DS::surfaceRaised().resolve(dark));
    p.setPen(QPen(DS::line().resolve(dark), 1));
    p.drawPath(shape);
}

// MARK: - Toolbar

DocFormatToolbar::DocFormatToolbar(QWidget *parent) : QWidget(parent)
{
    setFixedSize(int(barWidth), int(barHeight));
    m_shadow = new ShadowUnderlay(this);
    m_shadow->setToken(ShadowToken{QColor(0, 0, 0, int(0.14 * 255)), 20, 12});
    m_shadow->setCornerRadius(12);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(0);
    // The order has to match DocFormatTraits::all(), since icon and trait are paired by index here
    // and again in refreshButtons().
    static const std::pair<AppIcon, L> traits[] = {{AppIcon::TextB, L::docFormatBold},
                                                    {AppIcon::TextItalic, L::docFormatItalic},
                                                    {AppIcon::TextUnderline, L::docFormatUnderline},
                                                    {AppIcon::TextStrikethrough, L::docFormatStrike},
                                                    {AppIcon::Code, L::docFormatCode}};
    for (int i = 0; i < 5; ++i) {
        auto *b = new DocFormatIconButton(traits[i].first, t(traits[i].second), this);
        const DocFormatTrait trait = DocFormatTraits::all().at(i);
        connect(b, &QAbstractButton::clicked, this, [this, trait] { emit traitToggled(trait); });
        m_traitButtons.append(b);
        row->addWidget(b);
    }
    row->addSpacing(4);
    auto *divider = new QWidget(this);
    divider->setFixedSize(1, 20);
    // The widget only reserves the place; paintEvent() finds it by this name and draws the line.
    divider->setObjectName(u"divider"_qs);
    row->addWidget(divider, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    m_colorButton = new DocFormatIconButton(AppIcon::Palette, t(L::docFormatColors), this);
    m_askButton = new DocFormatIconButton(AppIcon::Sparkle, t(L::docAgentAsk), this);
    m_linkButton = new DocFormatIconButton(AppIcon::Link, t(L::docFormatLink), this);
    row->addWidget(m_colorButton);
    row->addWidget(m_askButton);
    row->addWidget(m_linkButton);
    connect(m_colorButton, &QAbstractButton::clicked, this, &DocFormatToolbar::openColors);
    connect(m_askButton, &QAbstractButton::clicked, this, &DocFormatToolbar::askAI);
    connect(m_linkButton, &QAbstractButton::clicked, this, &DocFormatToolbar::openLink);
    buildColors();
    buildLink();
    // Comes last because it sets the swatches and the remove button that the two builders make.
    refreshButtons();
}

// Gives the centre of the bar for a line, or nothing when the line lies wholly above or below the
// area. Sideways the bar keeps 8 pixels from the edges; in an area too narrow for that, the centre
// falls back to half the bar's width, so its left edge stays in view.
std::optional<QPointF> DocFormatToolbar::barCenter(const QRectF &line, const QSizeF &area,
                                                   std::optional<qreal> selectionBottom)
{
    const qreal W = area.width(), H = area.height();
    const qreal half = barWidth / 2 + 8;
    const qreal x = std::min(std::max(line.center().x(), half), std::max(W - half, barWidth / 2));
    const qreal top = line.top();
    if (top + line.height() < 0 || top > H)
        return std::nullopt;
    // For a selection over several lines the bar has to clear the last one, not just the line it
    // is placed by.
    const qreal below = std::max(top + line.height(), selectionBottom.value_or(top + line.height()));
    // A line at 100 puts the centre above it at 76. A line from 30 to 50 is too near the top, so
    // the centre goes below to 74, or to 114 when the selection reaches down to 90.
    const qreal y = top > 48 ? top - 24 : below + 24;
    // The centre stays 20 pixels from top and bottom. In an area 30 high the lower limit of 20
    // wins over H - 20 = 10.
    return QPointF(x, std::min(std::max(y, 20.0), std::max(H - 20, 20.0)));
}

const QStringList &DocFormatToolbar::paletteKeys()
{
    static const QStringList keys{u"default"_qs, u"gray"_qs,  u"brown"_qs,  u"red"_qs,    u"orange"_qs,
                                  u"yellow"_qs,  u"green"_qs, u"blue"_qs,   u"purple"_qs, u"pink"_qs};
    return keys;
}

// Gives the colour a click should set, where no value means clearing it. With red in force, red
// clears, blue gives blue and the default key clears.
std::optional<QString> DocFormatToolbar::swatchValue(const QString &key, const std::optional<QString> &current)
{
    const bool selected = current ? *current == key : key == u"default";
    if (key == u"default" || selected)
        return std::nullopt;
    return key;
}

void DocFormatToolbar::setFormat(const DocRunFormat &format)
{
    // The owner calls this on each refresh, so an unchanged format must not cost a repaint of all
    // buttons.
    if (format == m_format)
        return;
    m_format = format;
    refreshButtons();
}

void DocFormatToolbar::place(const QRectF &line, const QSizeF &area, std::optional<qreal> selectionBottom)
{
    const std::optional<QPointF> centre = barCenter(line, area, selectionBottom);
    // Hiding also closes an open popover, through hideEvent().
    if (!centre) {
        hide();
        return;
    }
    move(qRound(centre->x() - barWidth / 2), qRound(centre->y() - barHeight / 2));
    show();
    raise();
}

void DocFormatToolbar::refreshButtons()
{
    for (int i = 0; i < m_traitButtons.size(); ++i)
        m_traitButtons.at(i)->setSelected(DocFormatTraits::get(m_format, DocFormatTraits::all().at(i)));
    m_linkButton->setSelected(m_format.link.has_value());
    if (m_removeLink)
        m_removeLink->setVisible(m_format.link.has_value());
    refreshSwatches();
}

void DocFormatToolbar::refreshSwatches()
{
    for (KitButton *b : m_textSwatches) {
        // The cast holds because buildColors() puts nothing but swatches into these two lists.
        const QString key = static_cast<Swatch *>(b)->key();
        b->setChecked(m_format.textColor ? *m_format.textColor == key : key == u"default");
        b->update();
    }
    for (KitButton *b : m_highlightSwatches) {
        const QString key = static_cast<Swatch *>(b)->key();
        b->setChecked(m_format.backgroundColor ? *m_format.backgroundColor == key : key == u"default");
        b->update();
    }
}

void DocFormatToolbar::buildColors()
{
    // A child widget is clipped to its parent, so inside the small fixed bar the popover could not
    // be seen.
    m_colors = new DocFormatPopover(parentWidget());
    auto *column = new QVBoxLayout(m_colors);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    // Both rows' swatches start at one edge, after the longer of the two labels.
    const QFontMetrics labels(DS::font(12));
    // Labels 32 and 74 pixels wide give 74 for both rows; two short ones still get 40.
    const int labelWidth = std::max({40, labels.horizontalAdvance(t(L::docFormatText)),
                                     labels.horizontalAdvance(t(L::docFormatBackground))});
    for (const bool background : {false, true}) {
        auto *line = new QHBoxLayout();
        line->setSpacing(4);
        auto *label = new QLabel(t(background ? L::docFormatBackground : L::docFormatText), m_colors);
        label->setTextFormat(Qt::PlainText);
        label->setFont(DS::font(12));
        label->setFixedWidth(labelWidth);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, DS::secondary().current());
        label->setPalette(pal);
        line->addWidget(label);
        for (const QString &key : paletteKeys()) {
            auto *swatch = new Swatch(key, background, m_colors);
            // The format is read at the moment of the click, so a second click on the same swatch
            // sees the colour the first one set and clears it.
            connect(swatch, &QAbstractButton::clicked, this, [this, swatch, key, background] {
                emit colorChosen(swatchValue(key, background ? m_format.backgroundColor : m_format.textColor), background);
                Q_UNUSED(swatch);
            });
            (background ? m_highlightSwatches : m_textSwatches).append(swatch);
            line->addWidget(swatch);
        }
        column->addLayout(line);
    }
    connect(m_colors, &DocFormatPopover::dismissed, this, &DocFormatToolbar::closePopover);
    // The palette button is lit while its popover shows. The link button has no such connection,
    // as its lit state means that the selection has a link.
    connect(m_colors, &DocFormatPopover::shownChanged, m_colorButton, &DocFormatIconButton::setSelected);
}

void DocFormatToolbar::buildLink()
{
    m_link = new DocFormatPopover(parentWidget());
    m_link->setFixedWidth(256);
    auto *column = new QVBoxLayout(m_link);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    m_linkField = new QLineEdit(m_link);
    m_linkField->setPlaceholderText(t(L::docFormatLinkPlaceholder));
    m_linkField->setFont(DS::font(13));
    column->addWidget(m_linkField);
    auto *buttons = new QHBoxLayout();
    m_removeLink = new TextButton(t(L::docFormatRemoveLink), false, m_link);
    auto *cancel = new TextButton(t(L::cancel), false, m_link);
    auto *apply = new TextButton(t(L::docFormatApplyLink), true, m_link);
    buttons->addWidget(m_removeLink);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    column->addLayout(buttons);
    connect(m_linkField, &QLineEdit::returnPressed, this, [this] { saveLink(m_linkField->text()); });
    connect(apply, &QAbstractButton::clicked, this, [this] { saveLink(m_linkField->text()); });
    // Removing is a save with no text, so the owner hears of it through linkSaved as well.
    connect(m_removeLink, &QAbstractButton::clicked, this, [this] { saveLink(QString()); });
    connect(cancel, &QAbstractButton::clicked, this, &DocFormatToolbar::closeLink);
    // The popover has already hidden itself here, so only the two announcements of closeLink() are
    // left to make.
    connect(m_link, &DocFormatPopover::dismissed, this, [this] {
        emit linkEditorClosed();
        closePopover();
    });
}

QAbstractButton *DocFormatToolbar::colorButton() const
{
    return m_colorButton;
}

void DocFormatToolbar::openColors()
{
    // Coming from the link editor the flag is already set, and the switch is not announced as a
    // second opening.
    if (!m_popoverOpen) {
        m_popoverOpen = true;
        emit popoverOpenChanged(true);
    }
    m_link->hide();
    // The checks are set again before showing, so they fit the format in force now.
    refreshSwatches();
    m_colors->showUnder(m_colorButton);
}

void DocFormatToolbar::openLink()
{
    // Announced before the field takes the focus, so the owner knows of the popover by the time
    // the text loses the keyboard.
    if (!m_popoverOpen) {
        m_popoverOpen = true;
        emit popoverOpenChanged(true);
    }
    m_colors->hide();
    // Overwrites whatever the field held, so text from an earlier cancelled edit does not come
    // back.
    m_linkField->setText(m_format.link.value_or(QString()));
    m_removeLink->setVisible(m_format.link.has_value());
    m_link->showUnder(m_linkButton);
    // Once the field is on screen it takes the keyboard, with the old link selected so that typing
    // replaces it.
    m_linkField->setFocus(Qt::PopupFocusReason);
    m_linkField->selectAll();
}

bool DocFormatToolbar::isPopoverOpen() const
{
    // Tells what is on screen, whereas m_popoverOpen tells what the owner was last told;
    // closePopover() needs both.
    return m_colors->isVisible() || m_link->isVisible();
}

void DocFormatToolbar::saveLink(const QString &text)
{
    // Sent before closing, while the owner still holds the selection the link is for. Outer blanks
    // are cut, so a field of spaces only counts as empty.
    emit linkSaved(text.trimmed());
    closeLink();
}

void DocFormatToolbar::closeLink()
{
    // The hide has to come first, or closePopover() would find the popover visible and return
    // without announcing anything.
    m_link->hide();
    emit linkEditorClosed();
    closePopover();
}

void DocFormatToolbar::closePopover()
{
    // With the other popover still showing, the bar counts as open and the focus stays there.
    if (isPopoverOpen())
        return;
    if (m_popoverOpen) {
        m_popoverOpen = false;
        emit popoverOpenChanged(false);
    }
    // After the popover has gone, so the focus lands in the text and stays there.
    QTimer::singleShot(0, this, [this] { emit focusBackRequested(); });
}

void DocFormatToolbar::hideEvent(QHideEvent *event)
{
    // The bar going away takes its popovers with it.
    const bool wasOpen = m_popoverOpen;
    // Hiding a popover from here does not emit dismissed, so the closing signals are sent by hand
    // below. closePopover() is not used, as it would also ask for the focus back.
    m_colors->hide();
    // Read before the hide, which would make it false.
    const bool linkShown = m_link->isVisible();
    m_link->hide();
    if (wasOpen) {
        m_popoverOpen = false;
        emit popoverOpenChanged(false);
    }
    if (linkShown)
        emit linkEditorClosed();
    QWidget::hideEvent(event);
}

void DocFormatToolbar::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(shape, DS::surfaceRaised().resolve(dark));
    p.setPen(QPen(DS::line().resolve(dark), 1));
    p.drawPath(shape);
    // Painted by the bar itself, so the line takes the theme's colour at each repaint.
    if (auto *divider = findChild<QWidget *>(u"divider"_qs))
        p.fillRect(divider->geometry(), DS::line().resolve(dark));
}
