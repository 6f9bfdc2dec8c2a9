// The onboarding's channel cards and form: picking channels up to the allowed
// number, e-mail and hour of delivery, and what start and cancel send.
#include "DigestOnboarding.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/SettingsControls.h"
#include "DesignSystem/SettingsSelect.h"
#include "DigestWidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using DigestWidgets::copy;
using DigestWidgets::plainLabel;
using DigestWidgets::themedStyle;

DigestChannelCard::DigestChannelCard(const DigestChannel &channel, QWidget *parent)
    : KitButton(parent), m_key(channel.key), m_name(channel.localizedName()),
      m_description(channel.localizedDescription().value_or(QString())), m_icon(digestChannelIcon(channel.icon))
{
    // Checkable only so that a chosen card reads as chosen to assistive technology.
    setCheckable(true);
    setAccessibleName(m_name);
    setAccessibleDescription(m_description);
    // A long channel name is cut to the card's width; the pointer shows it whole.
    setToolTip(m_name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Keeps the painted state and the button's checked state together. A click has already flipped the
// checked state by itself, and the early return leaves that alone, so each click must also change
// the selection; it does because refresh disables the cards that toggle would refuse.
void DigestChannelCard::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    setChecked(selected);
    update();
}

// The fixed parts add up to 66 (16 + 18 + 8 + 8 + 16), plus the name's height and two description
// lines. paintEvent lays out with the same figures and fonts, so change both together. The
// vertical size policy is Fixed, which makes this the card's height.
QSize DigestChannelCard::sizeHint() const
{
    // Icon, name and two lines of description, always: a card without one is as tall as the rest.
    const int h = 16 + 18 + 8 + QFontMetrics(DS::font(15, GeneratedFontWeights::semibold)).height() + 8
                  + 2 * QFontMetrics(DS::font(11)).lineSpacing() + 16;
    return {240, h};
}

void DigestChannelCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    // Inset by 1 so that the outline, at most 1.5 wide and centred on the edge, stays within the
    // widget.
    QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
    // 0.49 is half of 0.98, so the face shrinks about its own centre: a width of 238 becomes
    // 233.24.
    if (isDown()) // pressed: the card gives a little
        face = QRectF(face.center().x() - face.width() * 0.49, face.center().y() - face.height() * 0.49, face.width() * 0.98,
                      face.height() * 0.98);
    QPainterPath shape;
    shape.addRoundedRect(face, 22, 22);
    const bool hovered = isHovering() && isEnabled();
    p.fillPath(shape, (m_selected ? DS::actionMuted() : hovered ? DS::hover() : DS::surface()).current());
    p.setPen(QPen((m_selected ? DS::action() : DS::line()).current(), m_selected ? 1.5 : 1.0));
    p.drawPath(shape);
    const QRectF inner = face.adjusted(20, 16, -20, -16);
    IconRenderer::paint(p, QRectF(inner.left(), inner.top(), 18, 18), m_icon, 18,
                        (m_selected ? DS::action() : DS::secondary()).current());
    qreal y = inner.top() + 18 + 8;
    const QFont nameFont = DS::font(15, GeneratedFontWeights::semibold);
    p.setFont(nameFont);
    p.setPen(DS::ink().current());
    const QFontMetrics nm(nameFont);
    p.drawText(QRectF(inner.left(), y, inner.width(), nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nm.elidedText(m_name, Qt::ElideRight, int(inner.width())));
    y += nm.height() + 8;
    const QFont descFont = DS::font(11);
    p.setFont(descFont);
    p.setPen(DS::tertiary().current());
    const QFontMetrics dm(descFont);
    // The text wraps in a box 200 taller than its room, and the clip cuts it after exactly two
    // lines. The restore must come before the tick and the focus ring, which lie outside the clip.
    p.save();
    p.setClipRect(QRectF(inner.left(), y, inner.width(), 2 * dm.lineSpacing()));
    p.drawText(QRectF(inner.left(), y, inner.width(), 2 * dm.lineSpacing() + 200), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
               m_description);
    p.restore();
    // The tick ends 28 below the top of the face and the name starts at 42, so the two do not meet
    // however long the name is.
    if (m_selected)
        IconRenderer::paint(p, QRectF(face.right() - 10 - 18, face.top() + 10, 18, 18), AppIcon::CheckCircle, 18,
                            DS::action().current(), QFont::Normal, true);
    if (hasFocus())
        paintFocusRing(p, shape);
}

// Builds the form from the given start and sends nothing itself: submitted and cancelled carry the
// outcome out. refresh runs last, as it needs the cards, the counter and the start button.
DigestOnboarding::DigestOnboarding(const QList<DigestChannel> &channels, const DigestLogic::OnboardingStart &start,
                                   bool cancellable, QWidget *parent)
    : QWidget(parent), m_channels(channels), m_selected(start.selected)
{
    setMaximumWidth(720);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 32, 0, 0);
    column->setSpacing(32);
    auto *title = plainLabel(copy(L::digestOnboardingTitle), 22, true, DS::ink(), this);
    title->setAlignment(Qt::AlignCenter);
    auto *intro = plainLabel(copy(L::digestOnboardingIntro), 13, false, DS::secondary(), this);
    intro->setAlignment(Qt::AlignCenter);
    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(title);
    header->addWidget(intro);
    column->addLayout(header);

    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(16);
    m_grid->setVerticalSpacing(16);
    for (const DigestChannel &channel : channels) {
        auto *card = new DigestChannelCard(channel, this);
        // Copied for the lambda, since the channel reference ends with the loop. m_cards finds a
        // card by key, while m_order keeps the given order for the grid.
        const QString key = channel.key;
        connect(card, &QAbstractButton::clicked, this, [this, key] { toggle(key); });
        m_cards.insert(key, card);
        m_order.append(card);
    }
    column->addLayout(m_grid);
    // Places the cards by the width the widget has before it is laid out; resizeEvent places them
    // again if the real width needs another number of columns.
    placeCards();

    auto *delivery = new QVBoxLayout;
    delivery->setSpacing(12);
    delivery->addWidget(plainLabel(copy(L::digestDeliveryTitle), 11, true, DS::ink(), this));
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    const auto box = [this]() {
        auto *frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("digestDeliveryBox"));
        frame->setMinimumHeight(56);
        // The selector names the frame's object name, so the border and background do not spread
        // to the controls inside it.
        themedStyle(frame, [] {
            return QStringLiteral("#digestDeliveryBox { background: %1; border: 1px solid %2; border-radius: 16px; }")
                .arg(DS::surface().current().name(QColor::HexArgb), DS::line().current().name(QColor::HexArgb));
        });
        auto *inner = new QHBoxLayout(frame);
        inner->setContentsMargins(16, 0, 16, 0);
        inner->setSpacing(8);
        return std::pair{frame, inner};
    };
    auto [emailBox, emailRow] = box();
    m_email = new SettingsSwitch(copy(L::digestEmailToggle), start.emailOn, false, emailBox);
    emailRow->addWidget(m_email);
    emailRow->addWidget(plainLabel(copy(L::digestEmailToggle), 13, false, DS::secondary(), emailBox), 1);
    row->addWidget(emailBox, 1);
    auto [hourBox, hourRow] = box();
    hourRow->addWidget(plainLabel(copy(L::digestDeliveryHour), 13, false, DS::secondary(), hourBox));
    hourRow->addStretch(1);
    QList<SettingsSelectOption> hours;
    // The option's value is the plain number that hour() reads back, and the label is padded to
    // two digits: 9 shows as 09:00.
    for (int h = 0; h < 24; ++h)
        hours.append({QVariant(h), QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0'))});
    m_hour = new SettingsSelect(hours, QVariant(start.hour), false, std::nullopt, hourBox);
    m_hour->setSelectorWidth(96);
    hourRow->addWidget(m_hour);
    row->addWidget(hourBox, 1);
    delivery->addLayout(row);
    column->addLayout(delivery);

    m_failure = plainLabel(copy(L::digestLoadError), 13, false, DS::danger(), this);
    m_failure->hide();
    column->addWidget(m_failure);
    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    m_counter = plainLabel(QString(), 13, false, DS::tertiary(), this);
    footer->addWidget(m_counter);
    footer->addStretch();
    if (cancellable) {
        auto *cancel = new CompactButton(CompactButton::Kind::Secondary, copy(L::cancel), std::nullopt, this);
        cancel->setShortcut(QKeySequence::Cancel);
        connect(cancel, &QAbstractButton::clicked, this, &DigestOnboarding::cancelled);
        footer->addWidget(cancel);
    }
    m_start = new CompactButton(CompactButton::Kind::Primary, copy(L::digestOnboardingAction), std::nullopt, this);
    // Delivery in the app is always part of what is sent; with the switch on the list is in_app,
    // email. The click does not mark the form as submitting, so whoever handles the signal has to
    // call setSubmitting to keep a second click from sending again.
    connect(m_start, &QAbstractButton::clicked, this, [this] {
        if (m_submitting || m_selected.isEmpty())
            return;
        QStringList names{QStringLiteral("in_app")};
        if (m_email->isOn())
            names << QStringLiteral("email");
        emit submitted(m_selected, names, hour());
    });
    footer->addWidget(m_start);
    column->addLayout(footer);
    column->addStretch();
    refresh();
}

void DigestOnboarding::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCards();
}

void DigestOnboarding::placeCards()
{
    // As many columns of at least 200 as the width holds.
    const int width = std::max(200, this->width());
    // Each column takes 200 and a gap of 16, and the added 16 makes up for the last column having
    // no gap. A width of 632 gives 648 / 216 = 3 columns, 631 gives 2, and more than 3 are never
    // used.
    const int columns = std::max(1, std::min(3, (width + 16) / (200 + 16)));
    // Most resizes keep the number of columns, and the grid then stretches the cards without being
    // filled again.
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (DigestChannelCard *card : m_order)
        m_grid->removeWidget(card);
    // Fills row by row in the given order: with 3 columns, the card at index 4 goes to row 1,
    // column 1.
    for (int i = 0; i < m_order.size(); ++i)
        m_grid->addWidget(m_order[i], i / columns, i % columns);
}

bool DigestOnboarding::emailOn() const { return m_email->isOn(); }
int DigestOnboarding::hour() const { return m_hour->selection().toInt(); }

// A new attempt hides the last failure. Ending one does not bring a message up; that takes
// setFailed, which in turn leaves the start button disabled until submitting is set to false here.
void DigestOnboarding::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    if (submitting)
        m_failure->hide();
    refresh();
}

void DigestOnboarding::setFailed(bool failed) { m_failure->setVisible(failed); }

// Keys stay in the order they were picked, so one taken off and picked again goes to the end. At
// the limit a further key is ignored, while a chosen one can still be taken off.
void DigestOnboarding::toggle(const QString &key)
{
    if (m_selected.contains(key))
        m_selected.removeAll(key);
    else if (m_selected.size() < DigestLogic::maxChannels)
        m_selected.append(key);
    refresh();
}

void DigestOnboarding::refresh()
{
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        const bool on = m_selected.contains(it.key());
        it.value()->setSelected(on);
        // Chosen cards stay enabled at the limit, or nothing could be taken off to make room. With
        // 3 of 3 picked the others are disabled, and dropping one enables them again.
        it.value()->setEnabled(on || m_selected.size() < DigestLogic::maxChannels);
    }
    m_counter->setText(QStringLiteral("%1/%2").arg(m_selected.size()).arg(DigestLogic::maxChannels));
    m_start->setEnabled(!m_selected.isEmpty() && !m_submitting);
}
