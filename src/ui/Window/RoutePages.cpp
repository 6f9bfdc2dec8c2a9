/*
 * Lays out the plain full-window pages: a centred message, a loading view whose line is either
 * fixed or a rotating tip, and a top strip with window buttons that can be added to a page. The
 * loading view ties its timer to being shown and hidden; a tick advances the tip index and, unless
 * motion is reduced, fades the label out and in through one opacity effect. A small object owned
 * by the strip filters the page's events and keeps strip and buttons in place.
 */
#include "RoutePages.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/LoadingDots.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Platform/Appearance.h"
#include "QuorrelWindow.h"
#include "Texts/AppCopy.h"
#include "WindowButtons.h"

#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimerEvent>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace RouteStatusPalette {

const ThemedColor &background()
{
    static const ThemedColor c{QColor(251, 250, 248), QColor(31, 31, 32)};
    return c;
}

const ThemedColor &ink()
{
    static const ThemedColor c{QColor(37, 37, 38), QColor(244, 241, 236)};
    return c;
}

} // namespace RouteStatusPalette

QString WorkspaceLoadingTips::tip(int index, NativeAppLanguage lang)
{
    static constexpr L tips[] = {L::loadingTip1, L::loadingTip2, L::loadingTip3, L::loadingTip4,
                                 L::loadingTip5, L::loadingTip6, L::loadingTip7, L::loadingTip8};
    const int n = int(std::size(tips));
    // The remainder keeps the sign of the index, so it is lifted and taken again: with eight tips,
    // -1 gives -1, then 7, the last tip; 9 gives 1, then 9, then 1.
    return WorkspaceCopy::t(tips[size_t(((index % n) + n) % n)], lang);
}

static QLabel *label(const QString &text, const QFont &font, const ThemedColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    Kit::followThemeColor(l, QPalette::WindowText, color);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

MessagePage::MessagePage(AppIcon icon, const QString &title, const QString &message, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->addStretch(1);
    auto *appIcon = new QLabel(this);
    appIcon->setPixmap(QIcon(QStringLiteral(":/data/icons/quorrel.svg")).pixmap(72, 72));
    appIcon->setFixedSize(72, 72);
    layout->addWidget(appIcon, 0, Qt::AlignHCenter);
    layout->addWidget(label(title, DS::font(20, GeneratedFontWeights::semibold), DS::ink(), this));
    auto *iconView = new AppIconView(icon, 16, this);
    iconView->setColor(DS::secondary());
    layout->addWidget(iconView, 0, Qt::AlignHCenter);
    QLabel *text = label(message, DS::font(13), DS::secondary(), this);
    text->setWordWrap(true);
    text->setMaximumWidth(360);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

RouteStatusView::RouteStatusView(NativeAppLanguage lang, std::optional<QString> message, QWidget *parent)
    : QWidget(parent), m_lang(lang), m_message(std::move(message)), m_tipIndex(int(QRandomGenerator::global()->bounded(8)))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto *dots = new LoadingDots(28, DS::action(), this);
    dots->setFixedSize(64, 56);
    layout->addWidget(dots, 0, Qt::AlignHCenter);
    // Only the optional is tested, so an empty message still counts as given and the random tip
    // index, 0 to 7, goes unused.
    m_label = label(m_message.value_or(WorkspaceLoadingTips::tip(m_tipIndex, m_lang)), DS::font(14), RouteStatusPalette::ink(), this);
    // One line at its full width: a long tip widens the page rather than being cut.
    m_label->setWordWrap(false);
    m_label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_fade = new QGraphicsOpacityEffect(m_label);
    m_fade->setOpacity(1);
    m_label->setGraphicsEffect(m_fade);
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void RouteStatusView::paintEvent(QPaintEvent *)
{
    // A view with a fixed message paints no background of its own; only the rotating tips get the
    // palette's.
    if (m_message)
        return;
    QPainter p(this);
    p.fillRect(rect(), RouteStatusPalette::background().current());
}

void RouteStatusView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Zero means no timer runs, so a repeated show event cannot start a second one; a fixed
    // message needs none.
    if (!m_message && !m_timer)
        m_timer = startTimer(tipIntervalMs);
}

void RouteStatusView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_timer) {
        killTimer(m_timer);
        // Back to zero, or the next show event would take the timer for running and the tips would
        // stand still.
        m_timer = 0;
    }
}

void RouteStatusView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer)
        advanceTip();
}

void RouteStatusView::advanceTip()
{
    if (m_message)
        return;
    // The 8 has to match the number of tips in WorkspaceLoadingTips and the bound of the random
    // start; after 7 comes 0.
    m_tipIndex = (m_tipIndex + 1) % 8;
    const QString next = WorkspaceLoadingTips::tip(m_tipIndex, m_lang);
    if (Theme::shared().reduceMotion() || !isVisible()) {
        m_label->setText(next);
        return;
    }
    // Out with the old line over the first half, in with the new over the second.
    delete m_animation;
    // The former animation is kept after it ends and deleted just before this, so two fades never
    // drive the label at once.
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(fadeMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this, next](const QVariant &v) {
        const qreal t = v.toReal();
        // Frames need not land on 0.5 exactly, so the first one at or past it swaps the text.
        // Opacity is 0.5 at t = 0.25, 0 at 0.5 and 0.5 again at 0.75.
        if (t >= 0.5 && m_label->text() != next)
            m_label->setText(next);
        m_fade->setOpacity(t < 0.5 ? 1 - 2 * t : 2 * t - 1);
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this, next] {
        m_label->setText(next);
        m_fade->setOpacity(1);
    });
    m_animation->start();
}

// Returns the same page. What is added belongs to it, directly or through the strip, so it goes
// with the page and the caller frees nothing.
QWidget *withWindowDragStrip(QWidget *page)
{
    auto *strip = new WindowDragController(page);
    strip->setGeometry(0, 0, page->width(), 44);
    strip->lower();
    // A window without a title bar keeps its buttons on these pages too, where the desktop puts them.
    WindowButtons *groups[2] = {nullptr, nullptr};
    if (QuorrelWindow::platformSupportsFrameless()) {
        groups[0] = new WindowButtons(WindowButtons::Side::left, page);
        groups[1] = new WindowButtons(WindowButtons::Side::right, page);
        for (WindowButtons *group : groups)
            QObject::connect(group, &WindowButtons::triggered, group,
                             [group](WindowButtons::Action action) { performWindowAction(group->window(), action); });
    }
    // Follows the page's width and the desktop's button layout; the strip sits behind the content so clicks
    // on controls still reach them.
    class Follower : public QObject {
    public:
        Follower(QWidget *page, QWidget *strip, WindowButtons *left, WindowButtons *right)
            : QObject(strip), m_page(page), m_strip(strip), m_left(left), m_right(right)
        {
            page->installEventFilter(this);
            // Both button groups exist or neither does, so the left one stands for the pair in the
            // null checks.
            if (m_left)
                connect(&Appearance::shared(), &Appearance::changed, this, &Follower::place);
            place();
        }
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Resize)
                place();
            return false;
        }
        void place()
        {
            m_strip->setGeometry(0, 0, m_page->width(), 44);
            m_strip->lower();
            if (!m_left)
                return;
            const WindowButtonLayout layout = WindowButtonLayout::parse(Appearance::shared().windowButtonLayout());
            m_left->applyButtonLayout(layout);
            m_right->applyButtonLayout(layout);
            m_left->move(0, 0);
            // The width is read after the layout is applied, so a change to it counts: on a page
            // 1000 wide, a group 90 wide goes to x = 910.
            m_right->move(m_page->width() - m_right->width(), 0);
            m_left->setVisible(!m_left->isEmpty());
            m_right->setVisible(!m_right->isEmpty());
            // Raised last, so the buttons lie above the page's content and the strip and get their
            // own clicks.
            m_left->raise();
            m_right->raise();
        }

    private:
        QWidget *m_page;
        QWidget *m_strip;
        WindowButtons *m_left;
        WindowButtons *m_right;
    };
    new Follower(page, strip, groups[0], groups[1]);
    return page;
}
