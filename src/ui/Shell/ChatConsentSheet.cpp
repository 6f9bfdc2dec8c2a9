#include "ChatConsentSheet.h"
#include "DesignSystem/ButtonLabel.h"

#include "DesignSystem/DS.h"
#include "ShellStore.h"
#include "Texts/AppCopy.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

static QString copy(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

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
    title->setFont(DS::font(20, GeneratedFontWeights::semibold));
    title->setWordWrap(true);
    layout->addWidget(title);

    auto *body = new QLabel(thirdPartyAi ? copy(L::thirdPartyAiBody)
                                         : copy(L::consentBody),
                            this);
    body->setFont(DS::font(14));
    body->setWordWrap(true);
    layout->addWidget(body);

    m_box = new QCheckBox(buttonLabel(thirdPartyAi ? copy(L::privacyConsent) : copy(L::consentCheckbox)), this);
    m_box->setFont(DS::font(13));
    layout->addWidget(m_box);

    m_error = new QLabel(this);
    m_error->setFont(DS::font(13));
    m_error->setWordWrap(true);
    QPalette p = m_error->palette();
    p.setColor(QPalette::WindowText, DS::danger().current());
    m_error->setPalette(p);
    layout->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_decline = new QPushButton(buttonLabel(copy(L::consentDecline)), this);
    m_agree = new QPushButton(buttonLabel(copy(L::consentAgree)), this);
    m_agree->setDefault(true);
    buttons->addWidget(m_decline);
    buttons->addWidget(m_agree);
    layout->addLayout(buttons);

    connect(m_box, &QCheckBox::toggled, this, [this](bool on) {
        m_agreed = on;
        refresh();
    });
    connect(m_agree, &QPushButton::clicked, this, [this] { record(true); });
    connect(m_decline, &QPushButton::clicked, this, [this] { record(false); });
    refresh();
}

void ChatConsentSheet::refresh()
{
    m_agree->setEnabled(m_agreed && !m_isRecording);
    m_decline->setEnabled(!m_isRecording);
    m_box->setEnabled(!m_isRecording);
    m_error->setText(m_errorText);
    m_error->setVisible(!m_errorText.isEmpty());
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

void ChatConsentSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DS::surface().current());
}
