/*
 * Shows a small floating card beside a mention chip once the pointer has rested there for a
 * moment. A hover replaces the pending token, records a key for the item and its position, and
 * starts a coroutine that presents the card only if that key is still the active one after the
 * wait. Presenting fills the card before placing it, because the placement reads the size that
 * filling sets. The shadow margin is rounded up the same way for layout, painting and placement,
 * so the three agree on where the card lies inside its larger widget.
 */
#include "DocMentionPreview.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Shadow.h"
#include "Support/Cancellation.h"
#include "Support/Clock.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace {
constexpr int kCardWidth = 320;
constexpr int kGap = 6;
constexpr qreal kRadius = 8;

QLabel *plainLabel(const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The palette stores a fixed colour, so setContent() calls this again on each fill to take the
// theme's present value.
void setInk(QLabel *label, const ThemedColor &color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color.current());
    label->setPalette(p);
}
} // namespace

DocMentionPreviewCard::DocMentionPreviewCard(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("DocMentionPreviewCard"));
    const int m = int(std::ceil(shadowMargin()));
    auto *column = new QVBoxLayout(this);
    // The side padding of 12 on the left and right is the 24 that setContent() subtracts from the
    // card width; change both together.
    column->setContentsMargins(m + 12, m + 10, m + 12, m + 10);
    column->setSpacing(4);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    m_icon = new AppIconView(AppIcon::Document, 13, this);
    m_icon->setColor(DS::ink());
    m_title = plainLabel(DS::font(13), this);
    // An ignored width keeps a long title from widening the layout; setContent() shortens the text
    // itself.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(m_icon, 0, Qt::AlignVCenter);
    head->addWidget(m_title, 1, Qt::AlignVCenter);
    column->addLayout(head);
    m_snippet = plainLabel(DS::font(12), this);
    m_snippet->setWordWrap(true);
    column->addWidget(m_snippet);
    m_updated = plainLabel(DS::font(11), this);
    column->addWidget(m_updated);
}

qreal DocMentionPreviewCard::shadowMargin() const
{
    const ShadowToken t = DS::shadowEmphasized();
    // The vertical offset is added on all four sides, so the card stays centred in the widget: an
    // extent of 20 and an offset of 6 give a margin of 26 everywhere.
    return ShadowPainter::extent(t.radius) + std::abs(t.y);
}

QRect DocMentionPreviewCard::cardRect() const
{
    const int m = int(std::ceil(shadowMargin()));
    return rect().adjusted(m, m, -m, -m);
}

void DocMentionPreviewCard::setContent(const DocMentionPreviewContent &content)
{
    m_icon->setIcon(content.icon);
    setInk(m_title, DS::ink());
    setInk(m_snippet, DS::secondary());
    setInk(m_updated, DS::tertiary());
    // Empty parts are hidden, so they take neither height nor spacing in the height computed
    // below.
    m_snippet->setVisible(!content.snippet.isEmpty());
    m_updated->setVisible(!content.updatedText.isEmpty());
    m_updated->setText(content.updatedText);

    const int m = int(std::ceil(shadowMargin()));
    // 320 less the padding leaves 296 for the snippet; the title also gives up 13 for the icon and
    // 6 for the gap, which leaves 277.
    const int inner = kCardWidth - 24;
    // One line of title, at most five of the snippet.
    m_title->setText(QFontMetrics(m_title->font()).elidedText(content.title, Qt::ElideRight, inner - 13 - 6));
    const QFontMetrics sm(m_snippet->font());
    QString snippet = content.snippet;
    const int maxHeight = sm.lineSpacing() * 5;
    if (sm.boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap, snippet).height() > maxHeight) {
        // Each pass drops a sixteenth of what is left, but at least one character, and measures
        // again with the ellipsis included. A snippet of 320 characters loses 20 first, so the cut
        // is quick but may fall slightly short of the last possible word.
        while (snippet.size() > 1
               && sm.boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap, snippet + QChar(0x2026)).height()
                   > maxHeight)
            snippet.chop(std::max<qsizetype>(1, snippet.size() / 16));
        snippet += QChar(0x2026);
    }
    m_snippet->setText(snippet);
    const int width = kCardWidth + 2 * m;
    // Texts and visibility have just changed, so the layout is brought up to date before it is
    // asked for a height.
    layout()->activate();
    // The wrapping snippet makes the height depend on the width. The full widget width is passed
    // because the layout's margins include the shadow.
    const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : layout()->sizeHint().height();
    resize(width, height);
}

void DocMentionPreviewCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(cardRect());
    ShadowPainter::paint(p, card, kRadius, DS::shadowEmphasized());
    QPainterPath path;
    path.addRoundedRect(card, kRadius, kRadius);
    p.fillPath(path, DS::surface().current());
    p.setPen(QPen(DS::lineStrong().current(), 1));
    p.drawPath(QPainterPath(path).translated(0, 0));
}

DocMentionPreviewPanel &DocMentionPreviewPanel::shared()
{
    // Created on first use and never deleted here, so no destructor of the panel runs during
    // program shutdown.
    static auto *panel = new DocMentionPreviewPanel;
    return *panel;
}

// The position is part of the key, so two chips for the same item count as different targets; item
// "abc" at (10, 20) gives "abc|10|20".
QString DocMentionPreviewPanel::key(const QString &itemId, const QRect &anchor)
{
    return itemId + u'|' + QString::number(anchor.x()) + u'|' + QString::number(anchor.y());
}

QPoint DocMentionPreviewPanel::place(const QRect &anchor, const QSize &size, const QRect &visible)
{
    const int below = anchor.y() + anchor.height() + kGap;
    // For a chip at y 100 with height 20, below is 126. A card 80 high ends at 206: with a visible
    // bottom of 900 it stays at 126, with 200 it goes to 100 - 6 - 80 = 14.
    const int top = below + size.height() <= visible.y() + visible.height() ? below : anchor.y() - kGap - size.height();
    return {std::max(anchor.x(), visible.x()), top};
}

bool DocMentionPreviewPanel::isShown() const
{
    return m_card && m_card->isVisible();
}

void DocMentionPreviewPanel::hideNow()
{
    // The waiting coroutine holds its own reference to the token, so it still sees the
    // cancellation after the member is reset.
    if (m_token) m_token->cancel();
    m_token.reset();
    m_activeKey.reset();
    if (m_card) m_card->hide();
}

void DocMentionPreviewPanel::hover(const DocMentionPreviewContent &content, const QRect &anchor, QWidget *window)
{
    // A card would show nothing beyond the chip itself.
    if (content.unavailable || (content.snippet.isEmpty() && content.updatedText.isEmpty())) {
        hideNow();
        return;
    }
    const QString k = key(content.itemId, anchor);
    // Movement over the same chip leaves a visible card alone. While the card is still pending,
    // the same movement falls through and restarts the wait.
    if (isShown() && m_activeKey == k) return;
    if (m_token) m_token->cancel();
    m_activeKey = k;
    m_token = std::make_shared<CancellationToken>();
    showAfterWait(k, content, anchor, QPointer<QWidget>(window), m_token);
}

// The parameters are taken by value because the coroutine outlives the call to hover(); references
// to the caller's content would dangle after the first suspension. The token copy also keeps the
// pointer given to sleep() valid.
QCoro::Task<> DocMentionPreviewPanel::showAfterWait(QString k, DocMentionPreviewContent content, QRect anchor,
                                                    QPointer<QWidget> window, std::shared_ptr<CancellationToken> token)
{
    co_await Clock::shared().sleep(std::chrono::milliseconds(420), token.get());
    // A newer hover or a hide cancelled this one; the window may have gone meanwhile.
    if (token->isCancelled() || !window || m_activeKey != k) co_return;
    present(content, anchor, window);
}

void DocMentionPreviewPanel::present(const DocMentionPreviewContent &content, const QRect &anchor, QWidget *window)
{
    if (!m_card) {
        // A floating window of its own: it may reach past the document's window
        // (a chip near its edge), never takes the pointer or the keyboard, and
        // draws its own shadow on a clear ground.
        m_card = new DocMentionPreviewCard(nullptr);
        m_card->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint
                               | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
        m_card->setAttribute(Qt::WA_TranslucentBackground);
        m_card->setAttribute(Qt::WA_ShowWithoutActivating);
        m_card->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_card->setFocusPolicy(Qt::NoFocus);
        watchActivation();
    }
    m_card->setContent(content);
    const int m = int(std::ceil(m_card->shadowMargin()));
    const QSize cardSize = m_card->cardRect().size();
    const QRect onScreen(window->mapToGlobal(anchor.topLeft()), anchor.size());
    const QScreen *screen = window->screen();
    // Without a screen the chip's own rectangle serves as the visible area; nothing fits below it
    // then, so the card goes above.
    const QRect visible = screen ? screen->availableGeometry() : onScreen;
    const QPoint at = place(onScreen, cardSize, visible);
    // The position found is that of the card, while move() places the whole widget: a card at
    // (200, 126) with a margin of 26 puts the widget at (174, 100).
    m_card->move(at - QPoint(m, m));
    m_card->show();
    m_card->raise();
}

void DocMentionPreviewPanel::watchActivation()
{
    // m_card is a guarded pointer, so present() can build a new card if the old one is destroyed;
    // the flag prevents a second connection then.
    if (m_watchingActivation) return;
    m_watchingActivation = true;
    // Another program in front: the card goes with the app's windows. The
    // preview keeps its state; the next movement over a chip brings it back.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only the card is hidden and m_activeKey stays. hover() also asks isShown(), so the same
        // key does not stop the card from returning.
        if (state != Qt::ApplicationActive && m_card) m_card->hide();
    });
}
