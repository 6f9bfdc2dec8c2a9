/*
 * Builds the sign-in page once, with empty labels and buttons, and lets refresh() fill in texts,
 * colours, visibility and focus. The main button starts an attempt on the WebLoginController; the
 * controller's waiting, failed and manual-page signals, the theme and the store all lead back to
 * refresh(), which reads everything anew and keeps no state of its own. When the attempt
 * completes, the callback handed to start() tells the store. Cancel, or hiding the page, ends the
 * attempt through the controller's cancel().
 */
#include "AuthView.h"

#include "DesignSystem/ButtonLabel.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/FocusRings.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Theme.h"
#include "ShellStore.h"
#include "WebLogin/WebLoginController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace {

// The main button: label on an action fill, rounded 16, no platform chrome.
class ActionButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // Replaces the platform's drawing entirely, so each state needs its own look here: disabled
    // drops the fill to 45% opacity and wins over pressed, which darkens it by a factor of 1.15.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        QColor fill = DS::action().current();
        if (!isEnabled())
            fill.setAlphaF(0.45);
        else if (isDown())
            fill = fill.darker(115);
        p.fillPath(path, fill);
        if (hasFocus() && isEnabled() && focusRingsShown()) {
            // Inside the fill, in the fill's own text colour: a ring on the edge would take the
            // page's colour in one theme or the other and read as nothing.
            QPainterPath ring;
            // Radius 12 is the outer 16 less the inset of 4, so the ring runs parallel to the
            // button's corners. The pen is centred on the path: 2 wide, it covers 3 to 5 pixels
            // inside the edge.
            ring.addRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 12, 12);
            p.strokePath(ring, QPen(DS::onAction().current(), 2));
        }
        p.setPen(DS::onAction().current());
        p.setFont(font());
        // refresh() measures this same shownButtonText() result for the button's width; if the two
        // differ, the label no longer fits its padding.
        p.drawText(rect(), Qt::AlignCenter, shownButtonText(text()));
    }
};

} // namespace

// Defined here because the header only forward-declares CompactButton, and the conversion to
// QAbstractButton needs the full class.
QAbstractButton *AuthView::cancelButton() const
{
    return m_cancel;
}

QAbstractButton *AuthView::copyButton() const
{
    return m_copy;
}

// The controller is a child of the view and is deleted with it. The stretches at the top and
// bottom of the layout keep the column vertically centred as parts of it appear and disappear.
AuthView::AuthView(ShellStore *appState, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_login(new WebLoginController(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(24);
    layout->addStretch(1);

    auto *logo = new QLabel(this);
    logo->setPixmap(QIcon(QStringLiteral(":/data/icons/quorrel.svg")).pixmap(48, 48));
    logo->setFixedSize(48, 48);
    layout->addWidget(logo, 0, Qt::AlignHCenter);

    m_title = new QLabel(this);
    m_title->setFont(DS::font(40, GeneratedFontWeights::semibold));
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);

    m_guidance = new QLabel(this);
    m_guidance->setFont(DS::font(16));
    m_guidance->setAlignment(Qt::AlignCenter);
    m_guidance->setWordWrap(true);
    layout->addWidget(m_guidance);

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("signInNotice"));
    // The notice's text comes from the store, so any markup in it is shown as characters instead
    // of being rendered.
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setFont(DS::font(14));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    layout->addWidget(m_notice);

    m_failure = new QLabel(this);
    m_failure->setFont(DS::font(14));
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    layout->addWidget(m_failure);

    m_manual = new QWidget(this);
    auto *manualLayout = new QVBoxLayout(m_manual);
    manualLayout->setContentsMargins(0, 0, 0, 0);
    manualLayout->setSpacing(8);
    m_manualHint = new QLabel(m_manual);
    m_manualHint->setFont(DS::font(14));
    m_manualHint->setAlignment(Qt::AlignCenter);
    m_manualHint->setWordWrap(true);
    manualLayout->addWidget(m_manualHint);
    auto *addressRow = new QHBoxLayout;
    addressRow->setSpacing(8);
    // A one-line field: an address has no spaces to wrap at, and the whole of it stays
    // selectable and scrollable.
    m_manualAddress = new QLineEdit(m_manual);
    m_manualAddress->setObjectName(QStringLiteral("signInAddress"));
    m_manualAddress->setFont(DS::font(12));
    m_manualAddress->setReadOnly(true);
    m_manualAddress->setFixedWidth(420);
    addressRow->addStretch(1);
    addressRow->addWidget(m_manualAddress, 0);
    m_copy = new CompactButton(CompactButton::Kind::Secondary, QString(), std::nullopt, m_manual);
    addressRow->addWidget(m_copy, 0, Qt::AlignVCenter);
    addressRow->addStretch(1);
    manualLayout->addLayout(addressRow);
    layout->addWidget(m_manual);
    connect(m_copy, &QAbstractButton::clicked, this, [this] {
        // Takes the address from the controller at the time of the click, in the same fully
        // encoded form the field shows.
        QGuiApplication::clipboard()->setText(m_login->manualPage().toString(QUrl::FullyEncoded));
    });

    m_action = new ActionButton(this);
    m_action->setObjectName(QStringLiteral("signInAction"));
    m_action->setFont(DS::font(16, GeneratedFontWeights::medium));
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->setMinimumHeight(50);
    layout->addWidget(m_action, 0, Qt::AlignHCenter);

    m_cancel = new CompactButton(CompactButton::Kind::Secondary, QString(), std::nullopt, this);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(m_action, &QPushButton::clicked, this, [this] {
        // The callback may run after the store is gone, so it holds a QPointer by value and checks
        // it. It does not capture the view either.
        QPointer<ShellStore> store = m_appState;
        m_login->start([store] {
            if (store)
                store->completeWebSignIn();
        });
    });
    connect(m_cancel, &QAbstractButton::clicked, m_login, &WebLoginController::cancel);
    connect(m_login, &WebLoginController::waitingChanged, this, &AuthView::refresh);
    connect(m_login, &WebLoginController::failedChanged, this, &AuthView::refresh);
    connect(m_login, &WebLoginController::manualPageChanged, this, &AuthView::refresh);
    // The labels' palettes hold copies of the theme's colours, so a theme switch has to run
    // refresh() to replace them.
    connect(&Theme::shared(), &Theme::changed, this, &AuthView::refresh);
    if (m_appState)
        connect(m_appState, &ShellStore::changed, this, &AuthView::refresh);
    refresh();
}

AuthView::~AuthView() = default;

NativeAppLanguage AuthView::pageLanguage()
{
    return NativeLocalization::currentLanguage();
}

QString AuthView::localized(const QString &key, const QString &english, const QString &chinese, NativeAppLanguage language)
{
    // For the key "copy" the catalog is asked for "auth.handoff.copy"; the two built-in texts
    // count only when it has no entry.
    if (const auto entry = NativeLocalization::entryTranslation(QStringLiteral("auth.handoff.") + key, language))
        return *entry;
    return language.apiCode() == QLatin1String("zh") ? chinese : english;
}

// Stores the colour as it is in the current theme, not the ThemedColor itself, so it must be
// called again after each theme change.
static void setColor(QWidget *w, const ThemedColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c.current());
    w->setPalette(p);
}

// Safe to call at any time and in any number: every value is derived from the controller, the
// store, the language and the theme. The constructor calls it last, since it touches all the
// widgets.
void AuthView::refresh()
{
    const NativeAppLanguage lang = pageLanguage();
    const bool waiting = m_login->waiting();
    // The button the keyboard was on goes away (disabled, hidden) as the attempt starts or
    // ends: the keyboard moves to the one that takes its place.
    const bool keyboardOnButtons = m_action->hasFocus() || m_cancel->hasFocus();
    m_title->setText(localized(QStringLiteral("title"), QStringLiteral("Sign in to Quorrel"), QStringLiteral("登录 Quorrel"), lang));
    m_guidance->setText(waiting ? localized(QStringLiteral("waiting"), QStringLiteral("Finish signing in in your browser, then return here."),
                                            QStringLiteral("请在浏览器中完成登录，然后返回这里。"), lang)
                                : localized(QStringLiteral("description"), QStringLiteral("Sign in or create an account on the Quorrel website."),
                                            QStringLiteral("在 Quorrel 网站登录或创建账号。"), lang));
    m_failure->setText(localized(QStringLiteral("failed"), QStringLiteral("Sign-in could not be completed. Please try again."),
                                 QStringLiteral("未能完成登录，请重试。"), lang));
    m_action->setText(buttonLabel(localized(QStringLiteral("action"), QStringLiteral("Continue on the web"), QStringLiteral("前往网页登录"), lang)));
    m_manualHint->setText(localized(QStringLiteral("browserUnavailable"),
                                    QStringLiteral("Your browser could not be opened. Open this address in a browser to sign in:"),
                                    QStringLiteral("无法打开浏览器。请在浏览器中打开以下地址完成登录："), lang));
    m_manualAddress->setText(m_login->manualPage().toString(QUrl::FullyEncoded));
    // setText() leaves the cursor at the end, which would scroll a long address to its tail;
    // position 0 brings its beginning into view.
    m_manualAddress->setCursorPosition(0);
    m_copy->setTitle(localized(QStringLiteral("copy"), QStringLiteral("Copy"), QStringLiteral("复制"), lang));
    m_manual->setVisible(!m_login->manualPage().isEmpty());
    m_cancel->setTitle(localized(QStringLiteral("cancel"), QStringLiteral("Cancel"), QStringLiteral("取消"), lang));
    // Needs the new label and font to be set already. A text 150 pixels wide gives a button of
    // 198, 24 on either side.
    const int textWidth = QFontMetrics(m_action->font()).horizontalAdvance(shownButtonText(m_action->text()));
    m_action->setFixedWidth(textWidth + 48);
    setColor(m_title, DS::ink());
    setColor(m_guidance, DS::secondary());
    setColor(m_failure, DS::danger());
    setColor(m_notice, DS::ink());
    setColor(m_manualHint, DS::secondary());
    // The failure text is always filled in; only its visibility follows the controller.
    m_failure->setVisible(m_login->failed());
    // What the last step did (the account deleted) stands until the user tries to sign in.
    const std::optional<QString> notice = m_appState ? m_appState->authSuccessMessage() : std::nullopt;
    m_notice->setText(notice.value_or(QString()));
    // The notice gives way to a running or failed attempt, so it never stands beside the failure
    // text.
    m_notice->setVisible(notice && !notice->isEmpty() && !waiting && !m_login->failed());
    m_cancel->setVisible(waiting);
    m_action->setEnabled(!waiting);
    // Comes after the visibility and enabled changes, because a hidden or disabled button cannot
    // take the focus. The question itself was asked before them, as Qt moves the focus away from a
    // button that is hidden or disabled.
    if (keyboardOnButtons)
        (waiting ? static_cast<QWidget *>(m_cancel) : m_action)->setFocus(Qt::OtherFocusReason);
    // The page background is painted by the view itself, so changing the labels' palettes alone
    // would not repaint it in a new theme.
    update();
}

void AuthView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DS::pageBackground().current());
}

void AuthView::keyPressEvent(QKeyEvent *event)
{
    // Return presses the button the keyboard is on, as Space does.
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    auto *button = qobject_cast<QAbstractButton *>(focusWidget());
    // Enter on the number pad carries KeypadModifier, which is masked out; Return with Shift, Ctrl
    // or another modifier goes on to the base class. With no focus widget, or one that is not a
    // button, the cast gives null and the key goes there too.
    if (isReturn && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && button && isAncestorOf(button)
        && button->isEnabled() && button->isVisible()) {
        button->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Runs for each hide, whether or not an attempt is waiting, so cancel() is also called on an idle
// controller.
void AuthView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the page stops the attempt; nothing is stored afterwards. A minimised
    // window (a spontaneous hide) is not leaving: the user is in the browser.
    if (!event->spontaneous())
        m_login->cancel();
}
