#include "ChatConsentSheet.h"
#include "DesignSystem/ButtonLabel.h"

#include "AgentChat/ChatConsent.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/LinkGate.h"
#include "ShellStore.h"
#include "Texts/AppCopy.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// While a text with a link looks for its link, Tab does not leave it (ChatConsentSheet::focusNextPrevChild).
constexpr const char *findingLinkProperty = "quorrelFindingLink";

// A text with one link, one Tab stop: Tab or Shift+Tab reaching it goes straight to the link,
// which shows a focus frame, instead of stopping on the text as a whole, which shows nothing;
// the next Tab or Shift+Tab leaves it.
class LinkText : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QLabel::focusInEvent(event);
        if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason)
            return;
        // The label looks for a link from where its last visit left off, forwards or backwards;
        // one of the two finds the one link there is. A look that finds none would hand the focus
        // on: the sheet keeps it meanwhile.
        setProperty(findingLinkProperty, true);
        for (bool next : {true, false})
            if (!hasSelectedText())
                QLabel::focusNextPrevChild(next);
        setProperty(findingLinkProperty, false);
    }

    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// The agreement's box, drawn from the tokens: a rounded square that fills with the action colour and a
// check when ticked. Space toggles it while it has the keyboard.
class ConsentCheck : public KitButton {
public:
    explicit ConsentCheck(QWidget *parent) : KitButton(parent)
    {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.5);
        const QRectF box = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 4, 4);
        if (isChecked()) {
            p.fillPath(shape, DS::action().current());
            IconRenderer::paint(p, box, AppIcon::Check, 13, DS::onAction().current(), QFont::Bold);
        } else {
            p.fillPath(shape, isHovering() ? DS::hover().current() : DS::surface().current());
            p.strokePath(shape, QPen(DS::inputBorder().current(), 1));
        }
        paintFocusRing(p, shape);
    }
};

// The agreement's sentence with its notice as a link: built here from our own texts, escaped.
QString agreementMarkup(const QString &sentence, const QString &notice, const QUrl &url)
{
    const qsizetype at = notice.isEmpty() ? -1 : sentence.indexOf(notice);
    if (at < 0)
        return sentence.toHtmlEscaped();
    return sentence.left(at).toHtmlEscaped() + QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
                                                   .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                                        DS::link().current().name(), notice.toHtmlEscaped()) +
           sentence.mid(at + notice.size()).toHtmlEscaped();
}

} // namespace

ChatConsentSheet::ChatConsentSheet(ShellStore *appState, bool thirdPartyAi, bool managed, QWidget *parent)
    : QDialog(parent), m_appState(appState), m_thirdPartyAi(thirdPartyAi), m_managed(managed)
{
    setWindowModality(Qt::WindowModal);
    setModal(true);
    setMinimumWidth(460);
    setMaximumWidth(560);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 24);
    layout->setSpacing(14);

    auto *title = new QLabel(thirdPartyAi ? copy(L::thirdPartyAiTitle) : copy(L::consentTitle), this);
    setAccessibleName(title->text());
    title->setFont(DS::font(20, GeneratedFontWeights::semibold));
    title->setWordWrap(true);
    layout->addWidget(title);

    auto *body = new QLabel(thirdPartyAi ? copy(L::thirdPartyAiBody)
                                         : copy(L::consentBody),
                            this);
    body->setFont(DS::font(14));
    body->setWordWrap(true);
    layout->addWidget(body);

    const QString agreement = thirdPartyAi ? copy(L::privacyConsent) : copy(L::consentCheckbox);
    auto *agreeRow = new QHBoxLayout;
    agreeRow->setSpacing(8);
    m_box = new ConsentCheck(this);
    m_box->setAccessibleName(agreement);
    m_boxText = thirdPartyAi ? new LinkText(this) : new QLabel(this);
    m_boxText->setFont(DS::font(13));
    m_boxText->setWordWrap(true);
    if (thirdPartyAi) {
        m_boxText->setTextFormat(Qt::RichText);
        m_boxText->setText(agreementMarkup(agreement, copy(L::privacyConsentNotice), ThirdPartyAiConsent::privacyURL()));
        m_boxText->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(m_boxText, &QLabel::linkActivated, this, [](const QString &link) { LinkGate::openInBrowser(QUrl(link)); });
    } else {
        m_boxText->setTextFormat(Qt::PlainText);
        m_boxText->setText(agreement);
    }
    agreeRow->addWidget(m_box, 0, Qt::AlignTop);
    agreeRow->addWidget(m_boxText, 1);
    layout->addLayout(agreeRow);

    m_error = new QLabel(this);
    m_error->setFont(DS::font(13));
    m_error->setWordWrap(true);
    QPalette p = m_error->palette();
    p.setColor(QPalette::WindowText, DS::danger().current());
    m_error->setPalette(p);
    layout->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_decline = new CompactButton(CompactButton::Kind::Secondary, copy(L::consentDecline), std::nullopt, this);
    m_agree = new CompactButton(CompactButton::Kind::Primary, copy(L::consentAgree), std::nullopt, this);
    buttons->addWidget(m_decline);
    buttons->addWidget(m_agree);
    layout->addLayout(buttons);

    connect(m_box, &QAbstractButton::toggled, this, [this](bool on) {
        m_agreed = on;
        refresh();
    });
    connect(m_agree, &QAbstractButton::clicked, this, [this] { record(true); });
    connect(m_decline, &QAbstractButton::clicked, this, [this] { record(false); });
    refresh();
    fitHeight();
}

void ChatConsentSheet::fitHeight()
{
    // A wrapped text needs more lines the narrower the sheet is: the sheet takes the height its texts
    // need at the width it has (or opens with), so no line of what the user agrees to is cut off.
    const int w = testAttribute(Qt::WA_Resized) ? width() : std::clamp(sizeHint().width(), minimumWidth(), maximumWidth());
    const int h = heightForWidth(w);
    if (h <= 0)
        return;
    setMinimumHeight(h);
    resize(w, h);
}

QAbstractButton *ChatConsentSheet::agreeBox() const
{
    return m_box;
}

QAbstractButton *ChatConsentSheet::agreeButton() const
{
    return m_agree;
}

QAbstractButton *ChatConsentSheet::declineButton() const
{
    return m_decline;
}

void ChatConsentSheet::refresh()
{
    m_agree->setEnabled(m_agreed && !m_isRecording);
    m_decline->setEnabled(!m_isRecording);
    m_box->setEnabled(!m_isRecording);
    m_error->setText(m_errorText);
    const bool showsError = !m_errorText.isEmpty();
    if (showsError != m_error->isVisibleTo(this)) {
        m_error->setVisible(showsError);
        fitHeight();
    }
}

void ChatConsentSheet::record(bool granted)
{
    if (m_isRecording || !m_appState || (granted && !m_agreed))
        return;
    m_isRecording = true;
    m_errorText.clear();
    refresh();
    [](QPointer<ChatConsentSheet> self, QPointer<ShellStore> store, bool thirdPartyAi, bool granted) -> QCoro::Task<void> {
        bool ok = false;
        try {
            if (thirdPartyAi)
                co_await store->recordThirdPartyAiConsent(granted);
            else
                co_await store->recordChatTuningConsent(granted);
            ok = true;
        } catch (...) {
        }
        // The sheet may have been closed with its window meanwhile.
        if (!self)
            co_return;
        self->m_isRecording = false;
        if (ok) {
            self->accept();
            co_return;
        }
        self->m_errorText = copy(L::consentError);
        self->refresh();
    }(QPointer<ChatConsentSheet>(this), m_appState, m_thirdPartyAi, granted);
}

void ChatConsentSheet::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (focusWidget() == m_decline)
            record(false);
        else if (m_agree->isEnabled())
            record(true);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool ChatConsentSheet::focusNextPrevChild(bool next)
{
    if (m_boxText->property(findingLinkProperty).toBool())
        return true;
    return QDialog::focusNextPrevChild(next);
}

void ChatConsentSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DS::surface().current());
}
